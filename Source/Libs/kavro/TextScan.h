#pragma once
// Number scanning for the text fields of pictures and extension blocks: what "%d" and
// "%d,%d,..." read, but saturating instead of overflowing and never past the text's end.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavro::textscan
{
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Reads a number at `pos` (after blanks); on success `pos` moves past it.
inline bool scanInt(std::string_view s, size_t& pos, int& out)
{
    while (pos < s.size() && isBlank(s[pos]))
        ++pos;
    size_t p = pos;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-'))
        negative = s[p++] == '-';
    if (p >= s.size() || s[p] < '0' || s[p] > '9')
        return false;
    int64_t value = 0;
    for (; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p)
        value = std::min<int64_t>(value * 10 + (s[p] - '0'), (int64_t) INT_MAX + 1);
    out = (int) std::clamp<int64_t>(negative ? -value : value, INT_MIN, INT_MAX);
    pos = p;
    return true;
}

// Up to `count` numbers separated by `separator` (blanks allowed before each number);
// returns how many were read.
inline int scanInts(std::string_view s, char separator, int* out, int count)
{
    size_t pos = 0;
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
        {
            if (pos >= s.size() || s[pos] != separator)
                return i;
            ++pos;
        }
        if (! scanInt(s, pos, out[i]))
            return i;
    }
    return count;
}
}
