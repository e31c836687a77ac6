#pragma once
#include <juce_core/juce_core.h>
#include <sys/types.h>

// What the console keeps of its user (settings, site database, layouts, logs) holds user names,
// enciphered passwords and where the devices are: it is readable by its owner alone, and so
// is the console's folder.
inline constexpr mode_t ownerOnlyFileMode = 0600;
inline constexpr mode_t ownerOnlyFolderMode = 0700;

// Writes the whole content to a temporary file beside the target, flushes it to disk and
// renames it over the target, so a failed write never leaves a half-written file behind and
// the file before it stays whole. A process briefly out of descriptors (a flood of
// connections) is waited out: the temporary file is tried again a few times within about a
// third of a second before the write fails. With replaceExisting false an existing target is
// kept and the call fails.
juce::Result writeFileAtomically(const juce::File& target, const void* data, size_t size,
                                 mode_t mode = 0644, bool replaceExisting = true);
inline constexpr int atomicWriteAttempts = 5;
juce::Result writeTextFileAtomically(const juce::File& target, const juce::String& text, mode_t mode = 0644);

// A file written piece by piece (a download, a recording) goes to a temporary name beside its
// target and takes the target's name only once it is whole, so a cancel or a failure on the way
// leaves a file that was there before as it was. openStagedFile makes the temporary file (never
// one that exists) and returns its descriptor, or -1 with errno set; staged is its name.
// commitStagedFile renames it over the target; on failure the temporary file is removed and
// errno is returned. The descriptor must be closed before either.
int openStagedFile(const juce::File& target, juce::File& staged, mode_t mode = ownerOnlyFileMode);
int commitStagedFile(const juce::File& staged, const juce::File& target);

// Appends the bytes with one write, so that appends of other processes do not interleave; a
// file that does not exist yet is made with the mode. The folder must exist.
juce::Result appendToFile(const juce::File& target, const void* data, size_t size, mode_t modeWhenCreated = ownerOnlyFileMode);

// Makes the folder, and any missing folder above it, with owner-only access; a folder that is
// already there is left as it is.
juce::Result createOwnerOnlyFolder(const juce::File& folder);
// Takes group and other access from a folder that exists.
juce::Result restrictFolderToOwner(const juce::File& folder);

// The folder of key material and tokens is used only as this user's own folder that no one else
// may enter, looked at without following a link. A missing one is made (and any missing folder
// above it); the user's own with wider access is narrowed to owner-only access. One of another
// user, a link or anything but a folder may hold files others put there or can take away: it is
// moved aside ("<name>.untrusted-<yyyymmdd-hhmmss>") and made anew, unless it holds one of the
// files named in `keep` (key material that may be the only key to stored passwords), and then
// it is refused and left as it is. What was done to a folder that was there is said in
// `notice` (empty when nothing was); a refusal says why in the result, in words.
juce::Result prepareOwnPrivateFolder(const juce::File& folder, const juce::StringArray& keep, juce::String& notice);

// Copies a regular file (anything else is refused, in words) with its access rights; with
// replaceExisting false an existing target is kept and the call fails. A failed copy leaves no
// file of its own behind, and a target that was there before as it was.
juce::Result copyRegularFile(const juce::File& source, const juce::File& target, bool replaceExisting = true);

// Copies a file that exists but could not be read aside as "<name>.<yyyymmdd-hhmmss>.bak"
// before anything overwrites it, with the file's own access rights. Returns the copy, or a
// null File when nothing was copied.
juce::File copyAsideAsBackup(const juce::File& file);
