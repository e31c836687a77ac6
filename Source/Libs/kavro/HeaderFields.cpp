/*
 * Replaces device-sent header values that are out of range with the receiver's earlier ones and
 * logs the first case of each field.
 */
#include "HeaderFields.h"
#include "Logging.h"

namespace kavro
{
const char* checkedFieldName(CheckedField field)
{
    switch (field)
    {
        case CheckedField::utcOffset: return "UTC offset";
        case CheckedField::pictureTime: return "picture time";
        case CheckedField::millisecondStep: return "millisecond step";
        case CheckedField::temperature: return "thermopile temperature";
        case CheckedField::count: break;
    }
    return "field";
}

void reportOutOfRange(FieldReports& reports, const char* where, CheckedField field, int64_t value)
{
    // firstReport sets the field's bit and tells whether it was clear before, so two threads can't
    // both log it.
    if (reports.firstReport(field))
        logPrintf("%s: %s %lld out of range, ignored", where, checkedFieldName(field), (long long) value);
}

int utcOffsetSecondsOr(int32_t minutes, int previous, FieldReports& reports, const char* where)
{
    // 120 minutes become 7200 seconds; 1500 lies past the limit of 1440 and leaves previous.
    if (utcOffsetInRange(minutes))
        return minutes * 60;
    reportOutOfRange(reports, where, CheckedField::utcOffset, minutes);
    return previous;
}

int pictureTimeOr(uint32_t seconds, int previous, FieldReports& reports, const char* where)
{
    // The limit lies below INT32_MAX, so the cast can't turn negative.
    if (pictureTimeInRange(seconds))
        return (int) seconds;
    reportOutOfRange(reports, where, CheckedField::pictureTime, seconds);
    return previous;
}
}
