/*
 * Builds and checks the framing of the alarm port, turns received bytes into text and prepares
 * alarm lists and plain alarms for the receiver. The sender makes a header, and the reader checks
 * it, echoes one built from the same length and collects the payload. The finished bytes then
 * become text, which alarmListHead shortens before the parse if it is a long list. The functions
 * keep no state between calls.
 */
#include "AlarmPayload.h"

#include "Utilities.h"

#include <cstring>

std::array<uint8_t, alarmPayloadHeaderSize> makeAlarmPayloadHeader(uint32_t length)
{
    // A length of 300 (0x12C) gives 02 00 00 01 2C 03.
    return { alarmPayloadHeaderFirst, (uint8_t) (length >> 24), (uint8_t) (length >> 16),
             (uint8_t) (length >> 8), (uint8_t) length, alarmPayloadHeaderLast };
}

AlarmHeaderCheck checkAlarmPayloadHeader(const uint8_t* bytes, size_t size, uint32_t& length)
{
    length = 0;
    // The size must be exact: the reader passes what its first read brought, and a longer plain
    // text could begin with the same byte.
    if (bytes == nullptr || size != alarmPayloadHeaderSize || bytes[0] != alarmPayloadHeaderFirst
        || bytes[5] != alarmPayloadHeaderLast)
        return AlarmHeaderCheck::notHeader;
    // Widened before the shift, since a byte of 0x80 or more moved up 24 bits does not fit a
    // signed int. A bad length is still handed back, for the caller's log.
    length = ((uint32_t) bytes[1] << 24) | ((uint32_t) bytes[2] << 16) | ((uint32_t) bytes[3] << 8) | bytes[4];
    return length >= 1 && length <= alarmPayloadMaxLength ? AlarmHeaderCheck::good : AlarmHeaderCheck::badLength;
}

juce::String alarmPlainText(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr)
        return {};
    // Looks at all the bytes, so one of 0x80 or above after the first zero byte also empties the
    // text.
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] >= 0x80)
            return {};
    const auto* end = static_cast<const uint8_t*>(std::memchr(bytes, 0, size));
    const size_t n = end == nullptr ? size : (size_t) (end - bytes);
    return juce::String(reinterpret_cast<const char*>(bytes), n);
}

juce::String alarmPayloadText(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr)
        return {};
    const auto* end = static_cast<const uint8_t*>(std::memchr(bytes, 0, size));
    // Unlike a plain alarm, a payload may hold bytes of 0x80 and above; textFromBytes deals with
    // them.
    return textFromBytes(bytes, end == nullptr ? size : (size_t) (end - bytes));
}

bool alarmListHead(std::string_view list, int maxElements, int& elements, std::string& head)
{
    elements = -1;
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t i = 0;
    while (i < list.size() && isBlank(list[i]))
        ++i;
    if (i == list.size() || list[i] != '[')
        return false;
    ++i;
    int depth = 1, count = 0;
    bool inString = false, inElement = false;
    size_t cut = std::string_view::npos;
    for (; i < list.size() && depth > 0; ++i)
    {
        const char c = list[i];
        if (inString)
        {
            // Skips the escaped character, so that \" does not end the string and brackets or
            // commas inside it stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (isBlank(c))
            continue;
        if (depth == 1 && (c == ',' || c == ']'))
        {
            // Counted only if something stood before the separator, so [] has 0 elements.
            if (inElement)
                ++count;
            inElement = false;
            // Marks the end of the last element allowed. For [1,2,3] and a maximum of 2 this is
            // the second comma, and head becomes [1,2].
            if (count == maxElements && cut == std::string_view::npos)
                cut = i;
            if (c == ']')
                depth = 0;
            continue;
        }
        inElement = true;
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            ++depth;
        else if (c == ']' || c == '}')
            --depth;
    }
    // The text ended inside a string or an open bracket.
    if (depth != 0)
        return false;
    elements = count;
    // A list of exactly maxElements also sets cut, at its closing bracket, but needs no cutting.
    if (cut == std::string_view::npos || count <= maxElements)
        return false;
    head.assign(list.substr(0, cut));
    head += ']';
    return true;
}

juce::var makeAlarmActivation(const juce::String& text)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("type", "AlarmMessage");
    object->setProperty("origin", "AlmMulticastObject");
    object->setProperty("action", "activation");
    object->setProperty("sub_type", "dm");
    // A plain text brings no id, so each activation gets a random one of its own.
    object->setProperty("almid", makeRandomString() + makeRandomString());
    object->setProperty("data", text);
    return juce::var(object);
}
