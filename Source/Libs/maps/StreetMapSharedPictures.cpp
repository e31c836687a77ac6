/*
 * Keeps the tile pictures used last within a bound on their number and one on their bytes. A list
 * holds them in order of use and a hash map leads from a cache file's name to its list node; one
 * mutex guards both and the byte total, so the three always change together.
 */
#include "StreetMapSharedPictures.h"

namespace streetmap
{
SharedTilePictures::SharedTilePictures(size_t pictures, size_t bytesAtMost) : maxPictures(pictures), maxBytes(bytesAtMost) {}

size_t SharedTilePictures::bytesOf(const juce::Image& picture)
{
    return picture.isValid() ? (size_t) picture.getWidth() * (size_t) picture.getHeight() * 4 : 0;
}

juce::Image SharedTilePictures::find(const juce::String& cacheFile)
{
    std::lock_guard<std::mutex> held(lock);
    const auto found = index.find(cacheFile);
    if (found == index.end())
        return {};
    // Splicing relinks the node without copying it, and the iterator held in the index stays
    // valid.
    order.splice(order.begin(), order, found->second);
    return found->second->second;
}

void SharedTilePictures::add(const juce::String& cacheFile, const juce::Image& picture)
{
    const auto pictureBytes = bytesOf(picture);
    std::lock_guard<std::mutex> held(lock);
    if (const auto found = index.find(cacheFile); found != index.end())
    {
        heldBytes -= bytesOf(found->second->second);
        order.erase(found->second);
        index.erase(found);
    }
    // The file's former entry is already gone here, so an invalid picture only removes it.
    if (! picture.isValid() || pictureBytes > maxBytes || maxPictures == 0)
        return;
    order.emplace_front(cacheFile, picture);
    index[cacheFile] = order.begin();
    heldBytes += pictureBytes;
    trim();
}

void SharedTilePictures::trim()
{
    while (! order.empty() && (order.size() > maxPictures || heldBytes > maxBytes))
    {
        heldBytes -= bytesOf(order.back().second);
        // The key is read from the node itself, so this has to come before the pop.
        index.erase(order.back().first);
        order.pop_back();
    }
}

size_t SharedTilePictures::size() const
{
    std::lock_guard<std::mutex> held(lock);
    return order.size();
}

size_t SharedTilePictures::bytes() const
{
    std::lock_guard<std::mutex> held(lock);
    return heldBytes;
}
}
