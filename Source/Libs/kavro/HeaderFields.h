#pragma once
// Range checks of the device-filled fields that receivers calculate with: the UTC offset and
// time of a picture header or comment block, the step between two pictures' millisecond
// counts, and the temperatures of a thermopile block. A value outside its range is ignored
// (the receiver keeps what it had) and named once per source in the log, not with every
// picture: a device that sends a broken field usually sends it in every picture.

#include <atomic>
#include <climits>
#include <cstdint>

namespace kavro
{
enum class CheckedField : uint32_t
{
    utcOffset = 0,
    pictureTime,
    millisecondStep,
    temperature,
    count
};

// No zone lies more than a day from UTC.
constexpr int32_t maxUtcOffsetMinutes = 24 * 60;
// Picture times are kept as signed 32-bit seconds, and a day's offset is added to them.
constexpr uint32_t maxPictureTime = (uint32_t) INT32_MAX - (uint32_t) maxUtcOffsetMinutes * 60;
// Two pictures more than this apart are not paced against each other.
constexpr uint32_t maxMillisecondStep = 10000;
// Thermopile temperatures, tenths of a kelvin.
constexpr int32_t minTemperatureDK = 0;
constexpr int32_t maxTemperatureDK = 100000;

constexpr bool utcOffsetInRange(int64_t minutes) { return minutes >= -maxUtcOffsetMinutes && minutes <= maxUtcOffsetMinutes; }
constexpr bool pictureTimeInRange(uint32_t seconds) { return seconds <= maxPictureTime; }
constexpr bool millisecondStepInRange(uint32_t step) { return step <= maxMillisecondStep; }
constexpr bool temperatureInRange(int64_t dk) { return dk >= minTemperatureDK && dk <= maxTemperatureDK; }

const char* checkedFieldName(CheckedField field);

// Which fields one source has reported; safe from any thread.
class FieldReports
{
public:
    // True the first time a field is reported.
    bool firstReport(CheckedField field) noexcept
    {
        const uint32_t bit = 1u << (uint32_t) field;
        return (reported.fetch_or(bit) & bit) == 0;
    }
    bool wasReported(CheckedField field) const noexcept { return (reported.load() & (1u << (uint32_t) field)) != 0; }

private:
    std::atomic<uint32_t> reported { 0 };
};

// Logs "<where>: <field> <value> out of range, ignored" the first time the field is reported.
void reportOutOfRange(FieldReports& reports, const char* where, CheckedField field, int64_t value);

// The UTC offset in seconds when the header's minutes are in range, else `previous` (reported).
int utcOffsetSecondsOr(int32_t minutes, int previous, FieldReports& reports, const char* where);
// The picture time when in range, else `previous` (reported).
int pictureTimeOr(uint32_t seconds, int previous, FieldReports& reports, const char* where);
}
