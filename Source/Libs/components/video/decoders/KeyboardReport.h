#pragma once
// The reports of the USB telemetry keyboard: records of three bytes, a report id and a 16-bit
// key code, low byte first. No GUI, no device.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace telemkbd
{
constexpr uint16_t vendorId = 0xD0D9;
constexpr uint16_t productId = 0x0002;
// Report id byte and two code bytes.
constexpr int recordBytes = 3;

// The key codes of one read, in the order of their records. A read whose length is not a whole
// number of input reports is dropped (no codes); so is an empty one or a report length below one.
std::vector<int> decodeReport(const uint8_t* data, size_t size, int inputReportLength);
}
