#include "ListReplyText.h"

#include <cstring>

namespace listreply
{
namespace
{
// How many bytes of one line are looked through between two questions whether to stop.
constexpr size_t cancelStep = 1024 * 1024;

juce::String piece(const char* start, const char* end)
{
    return end > start ? juce::String::fromUTF8(start, (int) (end - start)) : juce::String();
}
}

bool forEachLine(const juce::String& text, const std::function<bool()>& cancelled, const std::function<bool(const juce::String&)>& take)
{
    // CR and LF never occur inside a UTF-8 sequence, so the bytes can be searched as they are.
    const char* p = text.toRawUTF8();
    const char* const end = p + text.getNumBytesAsUTF8();
    while (p < end)
    {
        if (cancelled && cancelled())
            return false;
        const char* lineEnd = p;
        for (;;)
        {
            const char* const stepEnd = lineEnd + std::min(cancelStep, (size_t) (end - lineEnd));
            while (lineEnd < stepEnd && *lineEnd != '\n' && *lineEnd != '\r')
                ++lineEnd;
            if (lineEnd < stepEnd || lineEnd == end)
                break;
            if (cancelled && cancelled())
                return false;
        }
        if (lineEnd == end)
        {
            take(piece(p, lineEnd));
            return true;
        }
        if (! take(piece(p, lineEnd)))
            return true;
        p = lineEnd + (*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n' ? 2 : 1);
    }
    return true;
}

juce::StringArray splitColumns(const juce::String& line, int maxColumns)
{
    juce::StringArray columns;
    const char* p = line.toRawUTF8();
    const char* const end = p + line.getNumBytesAsUTF8();
    for (;;)
    {
        const auto* comma = columns.size() + 1 < maxColumns ? static_cast<const char*>(std::memchr(p, ',', (size_t) (end - p))) : nullptr;
        if (comma == nullptr)
        {
            columns.add(piece(p, end));
            return columns;
        }
        columns.add(piece(p, comma));
        p = comma + 1;
    }
}
}
