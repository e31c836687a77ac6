/*
 * Turns system variable text into one arrow list per channel and answers drawing and hit queries
 * on those lists. decodeSvars finds the line and cuts its value at commas into channels;
 * createHotspotsFromBytes cuts each channel at '*' into arrows. A new arrow has an empty
 * rectangle: the caller reads it with getHotspotTarget, hands back its screen place through
 * updateHotspot, and only then can getHotspots hit it. One lock guards all the lists, and a list
 * is replaced whole.
 */
#include "ArrowMapObject.h"
#include "CrashLog.h"
#include "Logging.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{
// Parsing works on the text's bytes: a device may send bytes that are not valid UTF-8.

// One pair of enclosing quotes, single or double, is not part of an entry.
std::string unquote(const std::string& piece)
{
    if (piece.size() >= 2)
    {
        const char first = piece.front();
        const char last = piece.back();
        // The two ends need not be the same kind of quote. A lone quote is shorter than two bytes
        // and stays as it is.
        if ((first == '"' || first == '\'') && (last == '"' || last == '\''))
            return piece.substr(1, piece.size() - 2);
    }
    return piece;
}

// Empty pieces are kept because a piece's position is its channel index: "a,,b" gives three
// pieces, so b stays at index 2. Empty text gives one empty piece.
std::vector<std::string> splitKeepingEmpty(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;)
    {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos)
        {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}
}

// Maps a channel number to an array index, or -1 when out of range: 0 and 1 give 0, 64 gives 63,
// 65 gives -1.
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
        for (auto line : splitKeepingEmpty(text.toStdString(), '\n'))
        {
            if (! line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.find(variableName) == std::string::npos)
                continue;
            const size_t equals = line.find('=');
            if (equals == 0 || equals == std::string::npos)
                continue;
            const auto value = line.substr(equals + 1);
            if (value.empty())
                continue;
            // An empty piece empties its channel's list, while channels beyond the last piece keep
            // the arrows they had.
            const auto pieces = splitKeepingEmpty(value, ',');
            for (size_t j = 0; j < pieces.size(); ++j)
                createHotspotsFromBytes((int) std::min<size_t>(j, 1u << 30), pieces[j]);
            // Only the first matching line with a value is used.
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
    createHotspotsFromBytes(channelIndex, text.toStdString());
}

void ArrowMapObject::createHotspotsFromBytes(int channelIndex, const std::string& text)
{
    if (channelIndex < 0 || channelIndex >= maxChannels)
    {
        logPrintf("createHotspots chan %d error", channelIndex);
        return;
    }
    std::vector<HotspotArrow> rebuilt;
    for (const auto& piece : splitKeepingEmpty(text, '*'))
    {
        const auto entry = unquote(piece);
        if (entry.empty())
            continue;
        HotspotArrow a;
        unsigned size = 0, angle = 0, target = 0;
        // "50.5x20x3x90x7" reads as x 50.5, y 20, size 3, angle 90, target 7. Reading stops at the
        // first part that does not fit and the rest stay 0, so a cut-off entry still takes a place
        // in the list, with target 0.
        std::sscanf(entry.c_str(), "%fx%fx%ux%ux%u", &a.x, &a.y, &size, &angle, &target);
        a.size = size;
        a.angle = angle;
        a.target = target;
        rebuilt.push_back(a);
    }
    // The parsing is done before the lock is taken, so the try-locks of the queries fail only
    // during this short exchange.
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
    // The edges do not count: x 10 with width 20 is hit from 11 to 29, and an empty rectangle
    // never is. Where arrows overlap, the first in the list wins.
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
    // The list may have been replaced since the caller read the arrow, so the index alone does not
    // identify it. The position does, by exact comparison, as long as the caller passes back the
    // unchanged x and y from getHotspotTarget.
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
    // On false the output arguments are left untouched.
    if ((size_t) arrowIndex >= list.size() || list[(size_t) arrowIndex].target == 0)
        return false;
    const auto& a = list[(size_t) arrowIndex];
    x = a.x;
    y = a.y;
    angle = (float) a.angle;
    size = (float) a.size;
    return true;
}

// Takes the index from 0 to 63, not the channel number that the queries take.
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
