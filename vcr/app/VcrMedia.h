#pragma once
#include <juce_core/juce_core.h>

// Where the replay tool finds exported media, recorder disks and partition files.
//
// Media written by an export hold "AUTORUN.INF" at their root, the player in "Player" and
// the recordings in "DLOAD" (older media: "ARCH"). A recorder disk holds its master index
// at "video/vidctrl.dat" below its root. Media written elsewhere may come with other letter
// case, so every name is matched without regard to case.

inline constexpr const char* vcrAutorunName = "AUTORUN.INF";
inline constexpr const char* vcrPlayerFolderName = "Player";
inline constexpr const char* vcrDloadFolderName = "DLOAD";
inline constexpr const char* vcrArchFolderName = "ARCH";
inline constexpr const char* vcrKeyFileName = "key.txt";

// The child of a folder with the given name in any letter case (the exact name first);
// a non-existing File of the exact name when there is none.
juce::File childIgnoringCase(const juce::File& folder, const juce::String& name);

// The root of the mounted file system that holds a path: its parents are walked up while
// they lie on the same device.
juce::File mountRootOf(const juce::File& path);

// The root of the exported media the program runs from, or a null File. The program sits
// in the media's "Player" folder, so the folder above it is tried first, then the root of
// the mounted medium the program is on.
juce::File findExportedMediaRoot(const juce::File& programFolder);

// The master index of the recorder disk a chosen folder lies on: the chosen folder and its
// parents up to the medium's root are searched for "video/vidctrl.dat"; when none holds it
// the answer is the (missing) index below the medium's root.
juce::File masterIndexForFolder(const juce::File& chosenFolder);

// Every "*.par" file (any letter case) of a folder, with its sub-folders when asked,
// sorted by path. Links are not followed and a folder that cannot be read does not end the
// walk; both are added to leftOut ("path: reason") when it is given.
juce::Array<juce::File> listPartitionFiles(const juce::File& folder, bool recursive, juce::StringArray* leftOut = nullptr);

// Which recordings folder of exported media is to be opened: "DLOAD" when it exists
// (even when it holds nothing loadable), else "ARCH", else none.
juce::File exportedRecordingsFolder(const juce::File& mediaRoot);
