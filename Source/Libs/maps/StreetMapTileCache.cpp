#include "StreetMapTileCache.h"
#include "FileWrite.h"
#include "StreetMapTileMath.h"
#include "UserFolders.h"

namespace streetmap
{
juce::File tileCacheRoot()
{
    return getUserFolder().getChildFile("streetmaps");
}

juce::File tileCacheFile(const juce::File& root, int zoom, int tileX, int tileY)
{
    return root.getChildFile(juce::String(zoom)).getChildFile(juce::String(tileX) + "_" + juce::String(tileY) + ".png");
}

bool prepareTileCacheFolders(const juce::File& root)
{
    bool ok = root.isDirectory() || root.createDirectory().wasOk();
    for (int z = minZoomLevel; z <= maxZoomLevel; ++z)
    {
        const auto folder = root.getChildFile(juce::String(z));
        if (! folder.isDirectory())
            ok = folder.createDirectory().wasOk() && ok;
    }
    return ok;
}

bool readCachedTile(const juce::File& file, juce::MemoryBlock& data)
{
    juce::FileInputStream in(file);
    if (! in.openedOk())
        return false;
    const int64_t size = file.getSize();
    if (size < 0 || size > maxTileBytes)
        return false;
    juce::MemoryBlock bytes((size_t) size);
    if (size > 0 && in.read(bytes.getData(), (int) size) != (int) size)
        return false;
    data = std::move(bytes);
    return true;
}

juce::Result writeCachedTile(const juce::File& file, const void* data, size_t size)
{
    if (! file.getParentDirectory().isDirectory())
        return juce::Result::fail("no folder " + file.getParentDirectory().getFullPathName());
    return writeFileAtomically(file, data, size);
}
}
