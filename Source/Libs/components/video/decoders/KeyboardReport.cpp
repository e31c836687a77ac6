#include "KeyboardReport.h"

namespace telemkbd
{
std::vector<int> decodeReport(const uint8_t* data, size_t size, int inputReportLength)
{
    std::vector<int> codes;
    if (data == nullptr || size == 0 || inputReportLength <= 0)
        return codes;
    if (inputReportLength == recordBytes && size == (size_t) codeBytes)
    {
        codes.push_back(data[0] + 256 * data[1]);
        return codes;
    }
    if (size % (size_t) inputReportLength != 0)
        return codes;
    for (size_t k = 0; k + recordBytes <= size; k += recordBytes)
        codes.push_back(data[k + 1] + 256 * data[k + 2]);
    return codes;
}
}
