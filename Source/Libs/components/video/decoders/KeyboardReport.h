#pragma once
// The reports of the USB telemetry keyboard: a 16-bit key code, low byte first, after a report id
// byte when the reader hands the id on. hidapi on Linux leaves the id out for a device that does
// not number its reports, so a read there is the two code bytes alone. No GUI, no device.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace telemkbd
{
constexpr uint16_t vendorId = 0xD0D9;
constexpr uint16_t productId = 0x0002;
// Report id byte and two code bytes.
constexpr int recordBytes = 3;
constexpr int codeBytes = 2;

// The key codes of one read, in the order of their reports. A read of whole input reports
// (report id included) gives one code a report; a read of exactly one report without its id (the
// input report length less one) gives its code. Any other length is dropped (no codes); so is an
// empty read or a report length below one.
std::vector<int> decodeReport(const uint8_t* data, size_t size, int inputReportLength);
}
