#pragma once
// The street-map tile cache on disk: <settings folder>/streetmaps/<zoom>/<x>_<y>.png, each file
// the server's reply byte for byte. Files never expire; a tile whose file exists is never
// fetched again.
#include <juce_core/juce_core.h>

namespace streetmap
{
// Tiles larger than this are not tiles: a reply or cache file above it is refused before any
// buffer is made for it.
constexpr int64_t maxTileBytes = 8 * 1024 * 1024;

// "streetmaps" in the console's settings folder.
juce::File tileCacheRoot();
// The tile server that maps use unless a layout names another.
inline constexpr const char* defaultTileServer = "http://tile.openstreetmap.org";

// The cache folder of one tile server (its address and path as the map holds them): the root
// itself for the default server, where earlier versions kept its tiles, and
// "servers/<address and path as one plain file name>-<hash>" below it for any other, so that a
// layout naming another server never puts its pictures where other maps read theirs.
juce::File tileServerCacheFolder(const juce::File& root, const juce::String& serverAddress, const juce::String& serverPath);

// A tile's file in a server's cache folder.
juce::File tileCacheFile(const juce::File& serverFolder, int zoom, int tileX, int tileY);

// Creates a server's cache folder and its zoom-level folders "0" to "18" where missing, for its
// owner alone. False when one of them could not be made.
bool prepareTileCacheFolders(const juce::File& serverFolder);

// The whole file: false (and `data` untouched) when it cannot be opened, is larger than
// maxTileBytes or cannot be read to its end.
bool readCachedTile(const juce::File& file, juce::MemoryBlock& data);

// Replaces the file through a temporary beside it, so a failed or interrupted write never
// leaves a cut-short tile that the cache would then serve for ever. The zoom-level folder must
// exist (it is not created here).
juce::Result writeCachedTile(const juce::File& file, const void* data, size_t size);
}
