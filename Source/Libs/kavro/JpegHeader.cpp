/*
 * Builds the JPEG header for pictures that arrive as bare entropy data, and finds the Q-factor
 * behind a given luminance table. Both work from one shared set of tables, scaled from the Annex K
 * bases on first use and stored in zigzag order, the order a DQT segment needs. buildJpegHeader
 * writes its segments through Writer, which advances a position in the caller's buffer and checks
 * no limit, so the capacity named in the header is a precondition.
 */
#include "JpegHeader.h"
#include "Logging.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kavro
{
namespace
{
// Walks the 8x8 block along its diagonals: an even row + col moves up and right, an odd one down
// and left, turning at the borders. The first entries come out as 0, 1, 8, 16, 9, 2.
constexpr std::array<uint8_t, 64> makeZigzag()
{
    std::array<uint8_t, 64> order {};
    int row = 0, col = 0;
    for (int k = 0; k < 64; ++k)
    {
        order[(size_t) k] = (uint8_t) (row * 8 + col);
        if (((row + col) & 1) == 0)
        {
            if (col == 7) ++row;
            else if (row == 0) ++col;
            else { --row; ++col; }
        }
        else
        {
            // Row 7 has to be tested before column 0: the bottom left corner meets both, and
            // stepping down from there would leave the block.
            if (row == 7) ++col;
            else if (col == 0) ++row;
            else { ++row; --col; }
        }
    }
    return order;
}

// ITU-T T.81 Annex K, tables K.1 and K.2, row-major.
constexpr uint8_t annexKLuminance[64] = {
    16, 11, 10, 16, 24, 40, 51, 61,
    12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77,
    24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101,
    72, 92, 95, 98, 112, 100, 103, 99
};
constexpr uint8_t annexKChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99,
    18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99
};

// Annex K.3: code counts per length 1..16, then the symbols.
constexpr uint8_t dcLuminanceBits[16] = { 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0 };
// The counts of each bits array add up to the length of its symbol list, here 3 + 9 = 12; a
// decoder reads as many symbols as the counts announce.
constexpr uint8_t dcChrominanceBits[16] = { 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0 };
constexpr uint8_t dcSymbols[12] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };

constexpr uint8_t acLuminanceBits[16] = { 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d };
constexpr uint8_t acLuminanceSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa
};

constexpr uint8_t acChrominanceBits[16] = { 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77 };
constexpr uint8_t acChrominanceSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
    0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0,
    0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
    0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
    0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa
};

// Row q holds the tables for Q-factor q, so a lookup needs no arithmetic. Each entry is q * base /
// 50, rounded by the added 25: base 16 stays 16 at q 50 and becomes 82 at q 255. The clamp is
// needed at both ends, since q 1 would round 16 down to 0, which no divisor may be, and q 255
// takes 99 to 505, too large for a byte. Row 0 repeats row 1.
struct QTables
{
    QuantTable luminance[256];
    QuantTable chrominance[256];

    QTables()
    {
        for (int q = 1; q <= 255; ++q)
            for (size_t k = 0; k < 64; ++k)
            {
                const auto natural = zigzagToNatural[k];
                luminance[q][k] = (uint8_t) std::clamp((q * annexKLuminance[natural] + 25) / 50, 1, 255);
                chrominance[q][k] = (uint8_t) std::clamp((q * annexKChrominance[natural] + 25) / 50, 1, 255);
            }
        luminance[0] = luminance[1];
        chrominance[0] = chrominance[1];
    }
};

const QTables& tables()
{
    static const QTables shared;   // thread-safe one-time construction
    return shared;
}

struct Writer
{
    uint8_t* out;
    int pos = 0;
    void byte(int b) { out[pos++] = (uint8_t) b; }
    // JPEG stores its 16-bit values high byte first, whatever the machine's own order.
    void word(int w) { byte((w >> 8) & 0xFF); byte(w & 0xFF); }
    void bytes(const uint8_t* b, size_t n) { std::memcpy(out + pos, b, n); pos += (int) n; }
};

void huffmanSegment(Writer& w, int tableByte, const uint8_t* bits, const uint8_t* symbols, size_t symbolCount)
{
    w.word(0xFFC4);
    // The length counts its own two bytes but not the marker: 31 for a DC table with 12 symbols,
    // 181 for an AC table with 162. The high half of tableByte is 0 for DC and 1 for AC, the low
    // half the table's number.
    w.word((int) (2 + 1 + 16 + symbolCount));
    w.byte(tableByte);
    w.bytes(bits, 16);
    w.bytes(symbols, symbolCount);
}

// 704x288 counts as a field picture, 352x288 does not.
bool isFieldPicture(const PictureHeader& h) { return h.width > 360 && h.height < 480; }
}

const std::array<uint8_t, 64> zigzagToNatural = makeZigzag();

const QuantTable& luminanceTable(int q) { return tables().luminance[std::clamp(q, 1, 255)]; }
const QuantTable& chrominanceTable(int q) { return tables().chrominance[std::clamp(q, 1, 255)]; }

int findQSetting(const uint8_t* table)
{
    int best = 1;
    int bestDistance = -1;
    // Ascending order with the strict comparison below makes the lowest q win a tie. The table
    // passed in must have at least 32 readable bytes.
    for (int q = 1; q <= 255; ++q)
    {
        const auto& candidate = tables().luminance[q];
        int distance = 0;
        for (size_t k = 0; k < 32; ++k)
            distance += std::abs((int) candidate[k] - (int) table[k]);
        if (distance == 0)
            return q;
        if (bestDistance < 0 || distance < bestDistance)
        {
            bestDistance = distance;
            best = q;
        }
    }
    logPrintf("find_q: Unable to match Q setting %d\n", best);
    return best;
}

int buildJpegHeader(uint8_t* out, const PictureHeader& header)
{
    static_assert(jpegHeaderLength <= jpegHeaderCapacity);
    Writer w { out };
    const int q = std::clamp(header.qFactor, 1, 255);

    w.word(0xFFD8);
    w.word(0xFFE0);
    w.word(0x0010);
    // Five bytes, because the identifier includes the terminating zero of the literal.
    w.bytes(reinterpret_cast<const uint8_t*>("JFIF"), 5);
    w.byte(0x01);
    w.byte(0x02);
    w.byte(0x02);   // dots per cm
    w.word(0x0019);
    w.word(isFieldPicture(header) ? 0x0032 : 0x0019);
    w.byte(0);
    w.byte(0);

    w.word(0xFFDB);
    // 67 is 2 length bytes, 1 table number and 64 entries.
    w.word(0x0043);
    w.byte(0x00);
    w.bytes(luminanceTable(q).data(), 64);
    w.word(0xFFDB);
    w.word(0x0043);
    w.byte(0x01);
    w.bytes(chrominanceTable(q).data(), 64);

    w.word(0xFFC0);
    w.word(0x0011);
    w.byte(8);
    // A frame header takes the height before the width.
    w.word(header.height);
    w.word(header.width);
    w.byte(3);
    w.byte(1);
    // Luminance sampling: 0x22 halves the colour planes both ways (4:2:0), 0x21 only across
    // (4:2:2). The two colour components that follow use 0x11 and share table 1.
    w.byte(header.format == 1 ? 0x22 : 0x21);
    w.byte(0);
    w.byte(2);
    w.byte(0x11);
    w.byte(1);
    w.byte(3);
    w.byte(0x11);
    w.byte(1);

    huffmanSegment(w, 0x00, dcLuminanceBits, dcSymbols, sizeof(dcSymbols));
    huffmanSegment(w, 0x10, acLuminanceBits, acLuminanceSymbols, sizeof(acLuminanceSymbols));
    huffmanSegment(w, 0x01, dcChrominanceBits, dcSymbols, sizeof(dcSymbols));
    huffmanSegment(w, 0x11, acChrominanceBits, acChrominanceSymbols, sizeof(acChrominanceSymbols));

    w.word(0xFFDA);
    w.word(0x000C);
    w.byte(3);
    w.byte(1);
    w.byte(0x00);
    w.byte(2);
    w.byte(0x11);
    w.byte(3);
    w.byte(0x11);
    // A baseline scan covers coefficients 0 to 63 in one pass without successive approximation.
    w.byte(0);
    w.byte(63);
    w.byte(0);

    // No segment varies in length with the header's values, so this is 623 for each picture.
    return w.pos;
}
}
