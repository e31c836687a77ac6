#include "Base64Lenient.h"
#include <mutex>

namespace
{
int8_t decodeTable[256];
std::once_flag tableBuilt;

void buildTable()
{
    for (auto& entry : decodeTable)
        entry = -1;
    for (int i = 0; i < 26; ++i)
    {
        decodeTable['A' + i] = (int8_t) i;
        decodeTable['a' + i] = (int8_t) (26 + i);
    }
    for (int i = 0; i < 10; ++i)
        decodeTable['0' + i] = (int8_t) (52 + i);
    decodeTable[(unsigned char) '+'] = decodeTable[(unsigned char) '-'] = 62;
    decodeTable[(unsigned char) '/'] = decodeTable[(unsigned char) '_'] = 63;
}
}

void base64InitTable()
{
    std::call_once(tableBuilt, buildTable);
}

int base64DecodeLenient(const char* input, uint8_t* output, int outputCapacity)
{
    base64InitTable();
    if (input == nullptr || output == nullptr || outputCapacity <= 0)
        return 0;

    uint32_t bits = 0;
    int pendingBits = 0;
    int written = 0;
    for (const char* p = input; *p != 0; ++p)
    {
        if (*p == '%')
        {
            // A URL escape (such as "%3D" for "=") is dropped whole; never step past the end.
            for (int skip = 0; skip < 2 && p[1] != 0; ++skip)
                ++p;
            continue;
        }
        const int value = decodeTable[(unsigned char) *p];
        if (value < 0)
            continue;
        bits = (bits << 6) | (uint32_t) value;
        pendingBits += 6;
        if (pendingBits >= 8)
        {
            pendingBits -= 8;
            output[written++] = (uint8_t) (bits >> pendingBits);
            bits &= (1u << pendingBits) - 1;
            if (written >= outputCapacity)
                break;
        }
    }
    return written;
}
