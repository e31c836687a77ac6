#pragma once
// A framework string made a piece at a time, in time linear in its length. The framework's own
// append looks for the end of the text and grows its buffer by no more than what is added, so a
// text grown one character at a time costs a copy of itself per character: a line of a few
// megabytes from a device, a file or a peer then takes minutes. Here the characters collect as
// UTF-8 in a buffer that grows by doubling, and the string is made once.
#include <juce_core/juce_core.h>

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

class TextBuilder
{
public:
    TextBuilder() = default;
    explicit TextBuilder(size_t reservedBytes) { bytes.reserve(reservedBytes); }

    // A zero is left out (a framework string ends there); what is no Unicode character
    // (a surrogate, a value past U+10FFFF) becomes U+FFFD.
    TextBuilder& add(juce::juce_wchar c)
    {
        const auto code = (uint32_t) c;
        if (code == 0)
            return *this;
        if (code < 0x80)
        {
            bytes.push_back((char) code);
            return *this;
        }
        const uint32_t v = (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF ? 0xFFFDu : code;
        if (v < 0x800)
        {
            bytes.push_back((char) (0xC0 | (v >> 6)));
        }
        else if (v < 0x10000)
        {
            bytes.push_back((char) (0xE0 | (v >> 12)));
            bytes.push_back((char) (0x80 | ((v >> 6) & 0x3F)));
        }
        else
        {
            bytes.push_back((char) (0xF0 | (v >> 18)));
            bytes.push_back((char) (0x80 | ((v >> 12) & 0x3F)));
            bytes.push_back((char) (0x80 | ((v >> 6) & 0x3F)));
        }
        bytes.push_back((char) (0x80 | (v & 0x3F)));
        return *this;
    }

    TextBuilder& add(const juce::String& text)
    {
        bytes.append(text.toRawUTF8(), text.getNumBytesAsUTF8());
        return *this;
    }

    // Text that is valid UTF-8 already (ASCII included).
    TextBuilder& addUtf8(std::string_view utf8)
    {
        bytes.append(utf8.data(), utf8.size());
        return *this;
    }

    bool isEmpty() const { return bytes.empty(); }
    size_t sizeInBytes() const { return bytes.size(); }
    void clear() { bytes.clear(); }

    juce::String toString() const
    {
        return juce::String::fromUTF8(bytes.data(), (int) std::min(bytes.size(), (size_t) INT_MAX));
    }

private:
    std::string bytes;
};
