#pragma once
// What travels on the alarm port: a plain 7-bit text, or a 6-byte header (0x02, 32-bit
// big-endian length, 0x03) that the receiver echoes before the peer sends the payload.
#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t alarmPayloadHeaderSize = 6;
constexpr uint8_t alarmPayloadHeaderFirst = 0x02;
constexpr uint8_t alarmPayloadHeaderLast = 0x03;
constexpr uint32_t alarmPayloadMaxLength = 20 * 1024 * 1024;
constexpr size_t alarmPlainTextLimit = 8192;

std::array<uint8_t, alarmPayloadHeaderSize> makeAlarmPayloadHeader(uint32_t length);

enum class AlarmHeaderCheck
{
    notHeader,   // no framing bytes: the six bytes are plain text
    badLength,   // framed, but the length is 0 or above the limit
    good
};

AlarmHeaderCheck checkAlarmPayloadHeader(const uint8_t* bytes, size_t size, uint32_t& length);

// A plain alarm's text: the bytes up to the first zero byte, or empty when any byte is 0x80 or above.
juce::String alarmPlainText(const uint8_t* bytes, size_t size);

// An extended payload's text up to the first zero byte.
juce::String alarmPayloadText(const uint8_t* bytes, size_t size);

// Counts the elements of an alarm list (a JSON array) and, when there are more than
// maxElements, puts the list cut after the first maxElements into head and returns true: what
// a list holds beyond them is never parsed. A text that is not a well-formed array gives
// elements -1 and false (its parse fails anyway).
bool alarmListHead(std::string_view list, int maxElements, int& elements, std::string& head);

// The "AlarmMessage" activation made from a plain alarm text.
juce::var makeAlarmActivation(const juce::String& text);
