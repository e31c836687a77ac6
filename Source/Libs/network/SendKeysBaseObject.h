#pragma once
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

// A sender of operator key codes to a device's monitor output; the monitor view picks the
// HTTP or the TCP form once and then uses it only through this interface.
class SendKeysBaseObject
{
public:
    virtual ~SendKeysBaseObject() = default;
    virtual void setHost(const juce::String& host, int flag) = 0;
    virtual void setUsername(const juce::String& user) = 0;
    virtual void setPassword(const juce::String& password) = 0;
    virtual void addKey(const juce::var& key) = 0;
};

// The 4 bytes a device reads for one key: the low three bytes of "uvk_code", low first,
// then 0x20.
inline std::array<uint8_t, 4> keyRecord(const juce::var& key)
{
    const auto code = (uint32_t) (juce::int64) key["uvk_code"];
    return { (uint8_t) code, (uint8_t) (code >> 8), (uint8_t) (code >> 16), 0x20 };
}
