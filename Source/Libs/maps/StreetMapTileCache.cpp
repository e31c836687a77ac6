#include "StreetMapTileCache.h"
#include "FileRead.h"
#include "FileWrite.h"
#include "StreetMapTileLoader.h"
#include "StreetMapTileMath.h"
#include "UserFolders.h"

namespace streetmap
{
juce::File tileCacheRoot()
{
    return getUserFolder().getChildFile("streetmaps");
}

namespace
{
// What tells two tile servers apart: the scheme as the loader reads it, the host (any case) and
// the path. "tile.example.org" and "http://tile.example.org/" are the same server.
juce::String serverIdentity(const juce::String& serverAddress, const juce::String& serverPath)
{
    const auto target = tileServerTarget(serverAddress.trim());
    const auto host = target.host.trim().toLowerCase().trimCharactersAtEnd("/");
    const auto path = serverPath.trim().trimCharactersAtStart("/").trimCharactersAtEnd("/");
    return (target.secure ? "https://" : "http://") + host + (path.isEmpty() ? juce::String() : "/" + path);
}
} // namespace

juce::File tileServerCacheFolder(const juce::File& root, const juce::String& serverAddress, const juce::String& serverPath)
{
    const auto identity = serverIdentity(serverAddress, serverPath);
    if (identity == serverIdentity(defaultTileServer, {}))
        return root;
    // One plain file name: letters, digits, '.', '-' and '_' of the address, cut short, and a
    // hash of the whole, which keeps servers apart that read the same once cut.
    std::string name;
    for (auto c : identity.fromFirstOccurrenceOf("://", false, false))
    {
        if (name.size() == 64)
            break;
        name += (juce::CharacterFunctions::isLetterOrDigit(c) || c == '.' || c == '-') && c < 128 ? (char) c : '_';
    }
    name += "-" + juce::String::toHexString((juce::int64) identity.hashCode64()).toStdString();
    return root.getChildFile("servers").getChildFile(juce::String(name));
}

juce::File tileCacheFile(const juce::File& serverFolder, int zoom, int tileX, int tileY)
{
    return serverFolder.getChildFile(juce::String(zoom)).getChildFile(juce::String(tileX) + "_" + juce::String(tileY) + ".png");
}

bool prepareTileCacheFolders(const juce::File& serverFolder)
{
    bool ok = createOwnerOnlyFolder(serverFolder).wasOk();
    for (int z = minZoomLevel; z <= maxZoomLevel; ++z)
        ok = createOwnerOnlyFolder(serverFolder.getChildFile(juce::String(z))).wasOk() && ok;
    return ok;
}

bool readCachedTile(const juce::File& file, juce::MemoryBlock& data)
{
    // A regular file only: a named pipe in the cache would hold the tile loader until another
    // program opened it.
    juce::MemoryBlock bytes;
    if (readRegularFile(file, bytes, maxTileBytes).failed())
        return false;
    data = std::move(bytes);
    return true;
}

juce::Result writeCachedTile(const juce::File& file, const void* data, size_t size)
{
    if (! file.getParentDirectory().isDirectory())
        return juce::Result::fail("no folder " + file.getParentDirectory().getFullPathName());
    return writeFileAtomically(file, data, size, ownerOnlyFileMode);
}
}
