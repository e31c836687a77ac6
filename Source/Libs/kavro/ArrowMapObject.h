#pragma once
// Map arrows of a device's channels: parsed from the "map_hotspot_arrow[0]=" system variable
// on the stream thread, drawn and hit-tested from the message thread. The queries only try
// the lock, so painting and clicks never wait for a decode in progress.
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A screen rectangle; plain so the map needs no graphics module (callers hand over a
// juce::Rectangle<int>'s x, y, width and height).
struct ArrowBounds
{
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ArrowBounds&) const = default;
};

struct HotspotArrow
{
    float x = 0.0f;       // percent of the picture width
    float y = 0.0f;       // percent of the picture height
    uint32_t size = 0;
    uint32_t angle = 0;   // degrees
    uint32_t target = 0;  // what a hit yields; 0 never drawn
    ArrowBounds bounds;   // where the arrow was last drawn
};

class ArrowMapObject
{
public:
    static constexpr int maxChannels = 64;
    static constexpr const char* variableName = "map_hotspot_arrow[0]=";

    ArrowMapObject() = default;
    ~ArrowMapObject() = default;

    void decodeSvars(const juce::String& text);
    void createHotspots(int channelIndex, const juce::String& text);

    // Channels 1-64 (0 reads as 1).
    unsigned getHotspots(int channel, int px, int py);
    void updateHotspot(int arrowIndex, int channel, float x, float y, const ArrowBounds& bounds);
    bool getHotspotTarget(int arrowIndex, int channel, float& x, float& y, float& angle, float& size);

    // How many arrows a channel index holds (waits for the lock); for the owner's checks.
    int arrowCount(int channelIndex) const;
    // A copy of one arrow (waits for the lock); false when there is none.
    bool arrowAt(int channelIndex, int arrowIndex, HotspotArrow& out) const;

private:
    static int indexOfChannel(int channel);
    void createHotspotsFromBytes(int channelIndex, const std::string& text);

    mutable juce::CriticalSection lock;
    std::array<std::vector<HotspotArrow>, maxChannels> channels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ArrowMapObject)
};
