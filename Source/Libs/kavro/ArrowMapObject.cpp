#include "ArrowMapObject.h"
#include "CrashLog.h"
#include "Logging.h"

#include <cstdio>

namespace
{
// One pair of enclosing quotes, single or double, is not part of an entry.
juce::String unquote(const juce::String& piece)
{
    if (piece.length() >= 2)
    {
        const auto first = piece[0];
        const auto last = piece[piece.length() - 1];
        if ((first == '"' || first == '\'') && (last == '"' || last == '\''))
            return piece.substring(1, piece.length() - 1);
    }
    return piece;
}

juce::StringArray splitKeepingEmpty(const juce::String& text, juce::juce_wchar separator)
{
    juce::StringArray pieces;
    int start = 0;
    for (;;)
    {
        const int at = text.indexOfChar(start, separator);
        if (at < 0)
        {
            pieces.add(text.substring(start));
            return pieces;
        }
        pieces.add(text.substring(start, at));
        start = at + 1;
    }
}
}

int ArrowMapObject::indexOfChannel(int channel)
{
    if (channel < 0 || channel > maxChannels)
        return -1;
    return channel == 0 ? 0 : channel - 1;
}

void ArrowMapObject::decodeSvars(const juce::String& text)
{
    try
    {
        juce::StringArray lines;
        lines.addLines(text);
        for (const auto& line : lines)
        {
            if (! line.contains(variableName))
                continue;
            const int equals = line.indexOfChar('=');
            if (equals <= 0)
                continue;
            const auto value = line.substring(equals + 1);
            if (value.isEmpty())
                continue;
            const auto pieces = splitKeepingEmpty(value, ',');
            for (int j = 0; j < pieces.size(); ++j)
                createHotspots(j, pieces[j]);
            return;
        }
    }
    catch (const std::exception& e)
    {
        sendUnhandledException(&e, "Source/Libs/kavro/arrowmap", 60, "ArrowMapObject::decodeSvars");
    }
    catch (...)
    {
        sendUnhandledException(nullptr, "Source/Libs/kavro/arrowmap", 60, "ArrowMapObject::decodeSvars");
    }
}

void ArrowMapObject::createHotspots(int channelIndex, const juce::String& text)
{
    if (channelIndex < 0 || channelIndex >= maxChannels)
    {
        logPrintf("createHotspots chan %d error", channelIndex);
        return;
    }
    const auto pieces = splitKeepingEmpty(text, '*');
    std::vector<HotspotArrow> rebuilt;
    for (const auto& piece : pieces)
    {
        const auto entry = unquote(piece);
        if (entry.isEmpty())
            continue;
        HotspotArrow a;
        unsigned size = 0, angle = 0, target = 0;
        std::sscanf(entry.toRawUTF8(), "%fx%fx%ux%ux%u", &a.x, &a.y, &size, &angle, &target);
        a.size = size;
        a.angle = angle;
        a.target = target;
        rebuilt.push_back(a);
    }
    const juce::ScopedLock held(lock);
    channels[(size_t) channelIndex] = std::move(rebuilt);
}

unsigned ArrowMapObject::getHotspots(int channel, int px, int py)
{
    const int index = indexOfChannel(channel);
    if (index < 0)
        return 0;
    const juce::ScopedTryLock held(lock);
    if (! held.isLocked())
        return 0;
    for (const auto& a : channels[(size_t) index])
        if (a.bounds.x < px && px < a.bounds.x + a.bounds.width && a.bounds.y < py && py < a.bounds.y + a.bounds.height)
            return a.target;
    return 0;
}

void ArrowMapObject::updateHotspot(int arrowIndex, int channel, float x, float y, const ArrowBounds& bounds)
{
    const int index = indexOfChannel(channel);
    if (index < 0 || arrowIndex < 0)
        return;
    const juce::ScopedTryLock held(lock);
    if (! held.isLocked())
        return;
    auto& list = channels[(size_t) index];
    if ((size_t) arrowIndex >= list.size())
        return;
    auto& a = list[(size_t) arrowIndex];
    if (a.x == x && a.y == y)
        a.bounds = bounds;
}

bool ArrowMapObject::getHotspotTarget(int arrowIndex, int channel, float& x, float& y, float& angle, float& size)
{
    const int index = indexOfChannel(channel);
    if (index < 0 || arrowIndex < 0)
        return false;
    const juce::ScopedTryLock held(lock);
    if (! held.isLocked())
        return false;
    const auto& list = channels[(size_t) index];
    if ((size_t) arrowIndex >= list.size() || list[(size_t) arrowIndex].target == 0)
        return false;
    const auto& a = list[(size_t) arrowIndex];
    x = a.x;
    y = a.y;
    angle = (float) a.angle;
    size = (float) a.size;
    return true;
}

int ArrowMapObject::arrowCount(int channelIndex) const
{
    if (channelIndex < 0 || channelIndex >= maxChannels)
        return 0;
    const juce::ScopedLock held(lock);
    return (int) channels[(size_t) channelIndex].size();
}

bool ArrowMapObject::arrowAt(int channelIndex, int arrowIndex, HotspotArrow& out) const
{
    if (channelIndex < 0 || channelIndex >= maxChannels || arrowIndex < 0)
        return false;
    const juce::ScopedLock held(lock);
    const auto& list = channels[(size_t) channelIndex];
    if ((size_t) arrowIndex >= list.size())
        return false;
    out = list[(size_t) arrowIndex];
    return true;
}
