#pragma once
// The pictures of the tiles that arrived, shared by every street map: a layout of many maps over
// the same place decodes and holds each tile once instead of once a map. The pictures used last
// stay, up to a number of pictures and of bytes (what their pixels take), whichever comes
// first. Any thread.
#include <juce_graphics/juce_graphics.h>

#include <list>
#include <mutex>
#include <unordered_map>

namespace streetmap
{
class SharedTilePictures
{
public:
    // 512 tiles of 256 x 256 pixels.
    static constexpr size_t defaultMaxPictures = 512;
    static constexpr size_t defaultMaxBytes = 128u * 1024u * 1024u;

    explicit SharedTilePictures(size_t maxPictures = defaultMaxPictures, size_t maxBytes = defaultMaxBytes);

    // The picture kept for a tile's cache file; an invalid picture when none is.
    juce::Image find(const juce::String& cacheFile);
    // Keeps the picture (in place of one kept for the file), the oldest going beyond the bounds.
    // A picture larger than the byte bound by itself is not kept.
    void add(const juce::String& cacheFile, const juce::Image& picture);

    size_t size() const;
    size_t bytes() const;
    // What a picture counts for.
    static size_t bytesOf(const juce::Image& picture);

private:
    using Entry = std::pair<juce::String, juce::Image>;
    void trim();

    const size_t maxPictures;
    const size_t maxBytes;
    mutable std::mutex lock;
    std::list<Entry> order;   // last used first
    std::unordered_map<juce::String, std::list<Entry>::iterator> index;
    size_t heldBytes = 0;
};
}
