#include "Utilities.h"
#include "TextBuilder.h"
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <limits>
#include <sys/time.h>

const juce::StringArray qualityNames { "lo", "med", "hi" };

namespace
{
constexpr const char* identifierTable = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

int64_t millisecondsNow()
{
    timeval tv {};
    gettimeofday(&tv, nullptr);
    return (int64_t) tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

// Items of a channel list, each as an inclusive range; an empty item is the number 0.
template <typename Visitor>
void forEachListedNumber(const juce::String& list, Visitor&& visit)
{
    const auto text = list + ",";
    int64_t start = 0, end = 0;
    bool range = false;
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const char c = *p;
        if (c >= '0' && c <= '9')
        {
            auto& target = range ? end : start;
            // Clamp: a number far beyond any channel must not overflow.
            target = juce::jmin<int64_t>(target * 10 + (c - '0'), 1000000000);
        }
        else if (c == '-' || c == '_')
        {
            range = true;
        }
        else if (c == ',' || c == ';')
        {
            const int64_t last = range ? end : start;
            for (int64_t n = start; n <= last; ++n)
                if (! visit((int) n))
                    break;
            start = end = 0;
            range = false;
        }
    }
}
}

juce::String makeRandomString()
{
    juce::String result;
    for (int i = 0; i < 6; ++i)
    {
        juce::Random random;
        random.setSeedRandomly();
        result += juce::String::charToString((juce::juce_wchar) identifierTable[random.nextInt(i == 0 ? 52 : 62)]);
    }
    return result;
}

int32_t currentTimeMillis()
{
    return (int32_t) (uint32_t) (uint64_t) millisecondsNow();
}

int64_t currentTimeMillis64()
{
    return millisecondsNow();
}

int64_t currentTimeSeconds64()
{
    return juce::Time::currentTimeMillis() / 1000;
}

int32_t deadlineFromNow(int32_t delayMs)
{
    if (delayMs == 0)
        return 0;
    return (int32_t) ((uint32_t) currentTimeMillis() + (uint32_t) delayMs);
}

bool isDeadlineDue(int32_t deadline)
{
    const auto difference = (int32_t) ((uint32_t) deadline - (uint32_t) currentTimeMillis());
    return difference < 51;
}

int getCurrentDateTimeFields()
{
    const auto now = juce::Time::getCurrentTime();
    const auto seconds = (int) ((juce::Time::currentTimeMillis() / 1000) % 60);
    const juce::Time asLocal(now.getYear(), now.getMonth(), now.getDayOfMonth(), now.getHours(), now.getMinutes(), seconds, 0, true);
    const juce::Time asUtc(now.getYear(), now.getMonth(), now.getDayOfMonth(), now.getHours(), now.getMinutes(), seconds, 0, false);
    return (int) (asUtc.toMilliseconds() / 1000 - asLocal.toMilliseconds() / 1000);
}

int64_t localTimeFieldsToTimeCount(std::time_t moment)
{
    std::tm fields {};
    localtime_r(&moment, &fields);
    // Keep the daylight-saving flag localtime gave: forcing it to 0 puts summer times an
    // hour late, and -1 lets mktime guess wrong in the repeated hour of the autumn change.
    return (int64_t) std::mktime(&fields);
}

int32_t getLocalTimeFields()
{
    return (int32_t) localTimeFieldsToTimeCount(std::time(nullptr));
}

static bool isUnitedStates(const juce::String& region)
{
    return region == "US" || region.contains("USA");
}

juce::String getDateOrderForRegion(const juce::String& region)
{
    return isUnitedStates(region) ? "mm-dd-yyyy" : "dd-mm-yyyy";
}

juce::String formatDateForRegion(const juce::String& region)
{
    return isUnitedStates(region) ? "%m-%d-%Y" : "%d-%m-%Y";
}

static juce::String userRegion()
{
    auto region = juce::SystemStats::getUserRegion();
    return region.isEmpty() ? juce::String("US") : region;
}

juce::String getDateOrder()
{
    return getDateOrderForRegion(userRegion());
}

juce::String formatDateForLocale()
{
    return formatDateForRegion(userRegion());
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return (int) juce::CharacterFunctions::toLowerCase((juce::juce_wchar) (unsigned char) c) - 87;
}

char hexDigitChar(int value)
{
    return "0123456789abcdef"[value & 15];
}

void hexEncode16(const uint8_t* bytes, char* out)
{
    constexpr const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i)
    {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
}

namespace
{
// The length of the well-formed UTF-8 sequence at p (of at most `left` bytes), 0 if there is none.
size_t utf8SequenceAt(const unsigned char* p, size_t left)
{
    const unsigned char c = p[0];
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || length > left)
        return 0;
    if (length == 1)
        return 1;
    juce::juce_wchar code = c & (0x7f >> length);
    for (size_t k = 1; k < length; ++k)
    {
        if ((p[k] & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (p[k] & 0x3f);
    }
    // Overlong forms, surrogates and values past Unicode are not valid UTF-8 either.
    static const juce::juce_wchar smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    return code >= smallest[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff) ? length : 0;
}
}

bool isStrictUtf8(const char* bytes, size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size && p[i] != 0;)
    {
        const size_t length = utf8SequenceAt(p + i, size - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

juce::String textFromBytes(const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    if (size == 0)
        return {};
    if (size < (size_t) std::numeric_limits<int>::max() && isStrictUtf8(bytes, size))
        return juce::String::fromUTF8(bytes, (int) size);
    // Grown a character at a time, the framework's string copies itself for every byte: a
    // megabyte of binary payload took half a minute.
    TextBuilder text(size * 2);
    for (size_t i = 0; i < size && bytes[i] != 0; ++i)
        text.add((juce::juce_wchar) (uint8_t) bytes[i]);
    return text.toString();
}

juce::String validUtf8Text(const char* bytes, size_t size)
{
    if (bytes == nullptr || size == 0)
        return {};
    if (size < (size_t) std::numeric_limits<int>::max() && std::memchr(bytes, 0, size) == nullptr && isStrictUtf8(bytes, size))
        return juce::String::fromUTF8(bytes, (int) size);

    TextBuilder out(size + size / 2);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < size)
    {
        const unsigned char c = p[i];
        const size_t length = utf8SequenceAt(p + i, size - i);
        if (length > 1)
        {
            out.addUtf8(std::string_view(bytes + i, length));
            i += length;
            continue;
        }
        if (c != 0)
            out.add((juce::juce_wchar) c);   // ASCII, or a stray byte read as Latin-1
        ++i;
    }
    return out.toString();
}

juce::String validUtf8Text(const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    return validUtf8Text(raw, std::strlen(raw));
}

juce::String urlDecode(const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    const auto length = std::strlen(bytes);
    juce::MemoryOutputStream out;
    for (size_t i = 0; i < length; ++i)
    {
        const char c = bytes[i];
        if (c == '%')
        {
            if (i + 2 < length)
            {
                const auto value = (uint8_t) ((hexDigitValue(bytes[i + 1]) << 4) + hexDigitValue(bytes[i + 2]));
                if (value != 0)
                    out.writeByte((char) value);
                i += 2;
            }
        }
        else if (c == '+')
        {
            out.writeByte(' ');
        }
        else
        {
            out.writeByte(c);
        }
    }
    return textFromBytes(out.getData(), out.getDataSize());
}

juce::String toHexString(const juce::String& text)
{
    std::string result;
    for (auto* p = reinterpret_cast<const uint8_t*>(text.toRawUTF8()); *p != 0; ++p)
    {
        const auto c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            result += (char) c;
        else if (c == '-' || c == '.' || c == '_' || c == '~')
            result += (char) c;
        else if (c == ' ')
            result += '+';
        else
        {
            result += '%';
            result += hexDigitChar(c >> 4);
            result += hexDigitChar(c);
        }
    }
    return juce::String(result);
}

uint32_t parseCommaMask(const juce::String& list, bool lowHalf)
{
    const int first = lowHalf ? 1 : 33;
    uint32_t mask = 0;
    forEachListedNumber(list, [&](int n) {
        if (n >= first && n < first + 32)
            mask |= 1u << (n - first);
        return n < first + 32;   // nothing above the half can set a bit
    });
    return mask;
}

juce::StringArray parseIntList(const juce::String& list)
{
    juce::StringArray numbers;
    forEachListedNumber(list, [&](int n) {
        numbers.add(juce::String(n));
        return numbers.size() < 100000;   // a huge range from outside must not exhaust memory
    });
    return numbers;
}

double parseTimeOfDay(const char* text)
{
    // Places: three groups of integer part, fraction numerator and fraction denominator.
    std::array<double, 9> place { 0, 0, 1, 0, 0, 1, 0, 0, 1 };
    size_t position = 0;
    size_t step = 3;
    bool negative = false;

    for (auto* p = text; p != nullptr && *p != 0; ++p)
    {
        const char c = *p;
        if (c >= '0' && c <= '9')
        {
            if (position < place.size())
            {
                place[position] = place[position] * 10 + (c - '0');
                if (position % 3 == 1)
                    place[position + 1] *= 10;
            }
        }
        else if (c == '.')
        {
            if (position % 3 == 0)
                position += 1;
            step = 2;
        }
        else if (c == 'S' || c == 'W')
        {
            negative = true;
        }
        else
        {
            position += step;
            step = 3;
        }
    }

    const auto fraction = [&](int group) { return place[(size_t) group * 3 + 1] / place[(size_t) group * 3 + 2]; };
    const double value = (place[0] * 3600 + place[3] * 60 + place[6]
                          + fraction(0) * 3600 + fraction(1) * 60 + fraction(2)) / 3600.0;
    return negative ? -value : value;
}

juce::StringArray splitOutsideQuotes(const juce::String& text, juce::juce_wchar separator)
{
    juce::StringArray pieces;
    if (text.isEmpty())
        return pieces;
    // Each piece is copied once from the text: growing a piece a character at a time costs a
    // copy of the piece per character, which a long text (an alarm, a reply) makes endless.
    bool quoted = false;
    auto start = text.getCharPointer();
    auto p = start;
    for (; ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '"')
            quoted = ! quoted;
        if (c == separator && ! quoted)
        {
            pieces.add(juce::String(start, p));
            start = p + 1;
        }
    }
    pieces.add(juce::String(start, p));
    return pieces;
}

juce::StringArray splitAtEvery(const juce::String& text, juce::juce_wchar separator)
{
    juce::StringArray pieces;
    if (text.isEmpty())
        return pieces;
    auto start = text.getCharPointer();
    auto p = start;
    for (; ! p.isEmpty(); ++p)
        if (*p == separator)
        {
            pieces.add(juce::String(start, p));
            start = p + 1;
        }
    pieces.add(juce::String(start, p));
    return pieces;
}

double leadingDouble(const juce::String& text)
{
    const char* p = text.toRawUTF8();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    // Only the plain decimal form reaches strtod: it would also read "inf", "nan" and hex
    // numbers, which the framework's reading takes as 0.
    const char* end = p;
    if (*end == '+' || *end == '-')
        ++end;
    const char* digits = end;
    while (*end >= '0' && *end <= '9')
        ++end;
    if (*end == '.')
        for (++end; *end >= '0' && *end <= '9';)
            ++end;
    if (end == digits || (end == digits + 1 && *digits == '.'))
        return 0.0;
    if (*end == 'e' || *end == 'E')
    {
        const char* e = end + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (*e >= '0' && *e <= '9')
        {
            while (*e >= '0' && *e <= '9')
                ++e;
            end = e;
        }
    }
    const std::string number(p, end);
    static const locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t) nullptr);
    return strtod_l(number.c_str(), nullptr, c);
}

int64_t leadingInt64(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    // Gathered as a magnitude that stops one past the largest value, so both ends of the range
    // are reached without overflow.
    const uint64_t limit = (uint64_t) std::numeric_limits<int64_t>::max() + 1u;
    uint64_t value = 0;
    while (! p.isEmpty() && juce::CharacterFunctions::isDigit(*p))
    {
        const auto digit = (uint64_t) (*p - '0');
        value = value > (limit - digit) / 10u ? limit : value * 10u + digit;
        ++p;
    }
    if (negative)
        return value >= limit ? std::numeric_limits<int64_t>::min() : -(int64_t) value;
    return value >= limit ? std::numeric_limits<int64_t>::max() : (int64_t) value;
}

int leadingInt(const juce::String& text)
{
    return (int) std::clamp<int64_t>(leadingInt64(text), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}
