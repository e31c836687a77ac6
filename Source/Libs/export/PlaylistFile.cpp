/*
 * Converts playlists between entry lists in memory and JSON text on disk, and formats the names
 * and times used with them. Saving reduces the entries to a fixed set of keys before writing.
 * Reading goes from file or bytes through size and UTF-8 checks to parse(), which hands out a list
 * only after checking each element. openPlaylistMessage() wraps such a list in the message that
 * PlaylistModel opens.
 */
#include "PlaylistFile.h"

#include "FileRead.h"
#include "FileWrite.h"
#include "Utilities.h"

#include <ctime>

namespace PlaylistFile
{
const juce::StringArray& keys()
{
    // fileEntry() adds properties in this order and a DynamicObject keeps insertion order, so
    // reordering the names changes the written files.
    static const juce::StringArray k { "action", "utc", "offset", "overlap", "site_id", "phys_camera_num",
                                       "alias_camera_num", "ctitle", "details", "duration" };
    return k;
}

juce::var fileEntry(const juce::var& entry)
{
    auto* o = new juce::DynamicObject();
    // An entry that is not an object has no source and yields an object with ten nulls.
    const auto* source = entry.getDynamicObject();
    for (const auto& key : keys())
    {
        const juce::Identifier id(key);
        o->setProperty(id, source != nullptr && source->hasProperty(id) ? source->getProperty(id) : juce::var());
    }
    return juce::var(o);
}

// Reduces the entries again even if the caller has done so, so that full entries with user and
// password do not reach the file. Anything but an array gives an empty list.
juce::String toText(const juce::var& entries)
{
    juce::Array<juce::var> out;
    if (const auto* a = entries.getArray())
        for (const auto& e : *a)
            out.add(fileEntry(e));
    return juce::JSON::toString(juce::var(out), false);
}

juce::File withPlaylistExtension(const juce::File& chosen)
{
    return chosen.withFileExtension(extension);
}

juce::Result save(const juce::File& chosen, const juce::var& entries, juce::File* written)
{
    const auto target = withPlaylistExtension(chosen);
    // Set before anything is written, so the caller learns the target name on failure as well.
    if (written != nullptr)
        *written = target;
    const auto folder = target.getParentDirectory();
    // The folder is created only when missing; one that exists keeps its permissions.
    if (! folder.isDirectory() && createOwnerOnlyFolder(folder).failed())
        return juce::Result::fail("cannot create folder " + folder.getFullPathName());
    return writeTextFileAtomically(target, toText(entries), ownerOnlyFileMode);
}

namespace
{
// The framework's parser descends once per nesting level; a file of a few megabytes of "["
// would run it out of stack. A playlist nests two levels (list, entry) plus what its values hold.
constexpr int maximumNesting = 32;
}

juce::Result parse(const juce::String& text, juce::var& list)
{
    // Cleared first and filled at the very end, so a failure at any step leaves the caller with a
    // void list, not an old or partly checked one.
    list = juce::var();
    juce::var parsed;
    const auto r = parseUntrustedJson(text, parsed, maximumNesting);
    if (r.failed())
        return juce::Result::fail("not a playlist: " + r.getErrorMessage());
    const auto* entries = parsed.getArray();
    if (entries == nullptr)
        return juce::Result::fail("not a playlist: the file holds no list of entries");
    for (int i = 0; i < entries->size(); ++i)
        if (! entries->getReference(i).isObject())
            return juce::Result::fail("not a playlist: entry " + juce::String(i + 1) + " is not an object");
    list = parsed;
    return juce::Result::ok();
}

namespace
{
// The common last stage of read() and parseBytes(). The size is tested here because parseBytes()
// has no limit of its own.
juce::Result parseUtf8(const char* data, size_t size, juce::var& list)
{
    if (size > (size_t) maximumFileSize)
        return juce::Result::fail("playlist file too large");
    // Empty input skips this test, since its data pointer may be null.
    if (size > 0 && ! isStrictUtf8(data, size))
        return juce::Result::fail("not a playlist: the file is not UTF-8 text");
    return parse(validUtf8Text(data, (size_t) size), list);
}
} // namespace

juce::Result read(const juce::File& file, juce::var& list)
{
    list = juce::var();
    if (! file.existsAsFile())
        return juce::Result::fail("playlist file not found: " + file.getFullPathName());
    // Refuses by size before loading. The limit is passed to the read as well, because the file
    // can grow in between.
    if (file.getSize() > maximumFileSize)
        return juce::Result::fail("playlist file too large: " + file.getFullPathName());
    juce::MemoryBlock bytes;
    if (const auto r = readOwnFile(file, bytes, maximumFileSize); r.failed())
        return juce::Result::fail("cannot read " + file.getFullPathName() + ": " + r.getErrorMessage());
    return parseUtf8(static_cast<const char*>(bytes.getData()), bytes.getSize(), list);
}

juce::var openPlaylistMessage(const juce::File& file, const juce::String& action, juce::Result* error)
{
    juce::var list;
    const auto r = read(file, list);
    // Set on success too, so the caller can test it either way.
    if (error != nullptr)
        *error = r;
    if (r.failed())
        return {};
    auto* m = new juce::DynamicObject();
    m->setProperty("type", "PlaylistChange");
    m->setProperty("origin", "MainActions");
    m->setProperty("action", action);
    m->setProperty("currentDir", file.getParentDirectory().getFullPathName());
    m->setProperty("list", list);
    return juce::var(m);
}

juce::Result parseBytes(const void* bytes, size_t size, juce::var& list)
{
    list = juce::var();
    // The mark is cut off before the checks, so the size limit counts the text alone.
    const size_t mark = utf8ByteOrderMarkLength(bytes, size);
    return parseUtf8(static_cast<const char*>(bytes) + mark, size - mark, list);
}
}

namespace PlaylistNames
{
namespace
{
juce::String formatUtc(int32_t seconds, const char* format)
{
    const std::time_t t = (std::time_t) seconds;
    std::tm fields {};
    // A time that cannot be split into calendar fields gives an empty text.
    if (gmtime_r(&t, &fields) == nullptr)
        return {};
    char text[80] = {};
    std::strftime(text, sizeof(text), format, &fields);
    return juce::String(text);
}
}

juce::String stamp(int32_t seconds)
{
    // For example, 0 gives "000000-010170" and 86399 gives "235959-010170".
    return formatUtc(seconds, "%H%M%S-%d%m%y");
}

juce::String playlistName(const juce::String& siteId, int32_t start)
{
    return (siteId.isNotEmpty() ? siteId : juce::String("Capture")) + "-" + stamp(start);
}

juce::String formatTime(int32_t seconds)
{
    return formatUtc(seconds, "%a, %d %b %Y %H:%M:%S");
}
}
