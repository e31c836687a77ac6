#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

// The stored playlist (".plst"): one JSON array, UTF-8 without signature bytes, in the
// framework's multi-line form, one object per entry with exactly ten keys in a fixed order.
// Device address, user, password and proxy flag are never written.
namespace PlaylistFile
{
inline constexpr const char* extension = "plst";
// Larger files are refused before they are read: a playlist of many thousand clips stays far below.
inline constexpr int64_t maximumFileSize = 16 * 1024 * 1024;

const juce::StringArray& keys();

// The entry reduced to the ten keys, values copied unchanged, null for a missing key.
juce::var fileEntry(const juce::var& entry);
juce::String toText(const juce::var& entries);

// The target with its extension replaced by (or set to) "plst".
juce::File withPlaylistExtension(const juce::File& chosen);

// Writes the entries to the ".plst" form of the target through a temporary file beside it;
// missing parent folders are created. The file written is returned in written.
juce::Result save(const juce::File& chosen, const juce::var& entries, juce::File* written = nullptr);

// Reads a playlist file (a leading byte-order mark is dropped): an array whose elements are all
// objects. Anything else (no file,
// too large, not UTF-8, not JSON, another top-level value, a non-object element) fails with a
// clear message and gives no list.
juce::Result read(const juce::File& file, juce::var& list);
juce::Result parse(const juce::String& text, juce::var& list);
// The bytes of a file: UTF-8 text of at most maximumFileSize bytes (a leading byte-order mark
// is dropped), then as parse.
juce::Result parseBytes(const void* bytes, size_t size, juce::var& list);

// The "PlaylistChange" message that opens a playlist file into the playlists: "action" as
// asked, "currentDir" the folder of the file and "list" its entries. Void when the file is
// refused; the reason is in error.
juce::var openPlaylistMessage(const juce::File& file, const juce::String& action, juce::Result* error = nullptr);
}

// Names and times shown and used by the playlist download.
namespace PlaylistNames
{
// "%H%M%S-%d%m%y" of the time as a UTC calendar time.
juce::String stamp(int32_t seconds);
// site + "-" + stamp, or "Capture-" + stamp without a site.
juce::String playlistName(const juce::String& siteId, int32_t start);
// "%a, %d %b %Y %H:%M:%S" of the time as a UTC calendar time.
juce::String formatTime(int32_t seconds);
}
