#pragma once
#include "BurnFiles.h"

#include <juce_core/juce_core.h>

#include <memory>

// Names on exported media. The replay tool finds its material by them (matched without
// regard to case), so they are written exactly like this.
namespace ExportedMedia
{
inline constexpr const char* autorunName = "AUTORUN.INF";
inline constexpr const char* playerFolderName = "player";
inline constexpr const char* recordingsFolderName = "dload";

// Four lines, each ended by CR LF, 8-bit text without signature bytes (82 bytes).
juce::String autorunText();

// "path: symbolic link, not followed (...)" when the folder chosen to export is a link, else
// empty: a link is not followed, and the user is told where it leads.
juce::String linkedFolderRefusal(const juce::File& folder);

// (Re)writes "AUTORUN.INF" in the folder through a temporary file that replaces the target.
juce::Result writeAutorunInf(const juce::File& folder);

// The console's own files, which a folder taken whole never carries onto a medium: everything
// directly in the console's folder (settings, site database, variables, layouts, logs, crash
// log, maps; recordings are downloaded into a folder per site below it), its script and map
// tile folders, and the installation's configuration folder with its key material (and the key
// file's folder, where that is another).
struct PrivateFiles
{
    PrivateFiles() = default;
    PrivateFiles(const juce::File& consoleFolder, const juce::File& configFolder, const juce::File& keyFolder = {});

    juce::File consoleFolder, configFolder, keyFolder;
    // The console's folders as the running console has them; nothing is read yet.
    static PrivateFiles ofThisConsole();
    // Whether the file is one of them, by what it is (device and inode), however its path is
    // spelt: through a link to a folder above it, or as another name (a hard link) of a file of
    // the console's folder. It reads the disc (the folders are looked at on the first call):
    // call it off the message thread, from one thread at a time.
    bool contains(const juce::File& file) const;

private:
    struct Known;
    mutable std::shared_ptr<const Known> known;
};
}

// What the burn dialog receives to burn: its own nodes and whether the exported-media layout
// applies (files other than the autorun file and folders other than "player" go under "dload").
struct BurnMaterial
{
    bool exportLayout = false;
    juce::OwnedArray<FileBaseObject> nodes;
    // Where the files made for the disc (the autorun file) are written when a burn or an image
    // starts, not before; none when the disc needs none.
    juce::File madeFilesFolder;
    // What the collection of the material left out ("path: reason"), for the dialog to show
    // before a burn starts.
    juce::StringArray leftOut;
};

// The disc export entry of the main menu: collects the recordings of a folder and puts them
// together with the replay tool and the autorun file for the burn dialog.
class DvdExport
{
public:
    // Replaces the items by one file node for every file below the folder, sub-folders and
    // hidden files included, in the order the file system lists them; nothing sorted or filtered
    // by name. Links are not followed and a folder that cannot be read does not end the walk;
    // both, and the console's own files, are left out and listed in leftOut (and the log).
    // It reads the disc: call it off the message thread.
    void addFolderFiles(const juce::File& folder, const ExportedMedia::PrivateFiles& own = ExportedMedia::PrivateFiles::ofThisConsole());

    // The burn dialog's material, built anew from the item paths; empty (no nodes) when there
    // are no items. With an existing player folder the folder is burned as a tree and the
    // autorun file of madeFilesFolder is added; nothing is written here (the dialog writes it
    // when a burn or an image starts). The image builder skips a file it cannot open.
    BurnMaterial prepareBurnMaterial(const juce::File& playerFolder, const juce::File& madeFilesFolder) const;

    juce::OwnedArray<FileBaseObject> items;
    juce::StringArray leftOut;
};

// What the download dialog's export hand-off passes on once the export list has closed: the
// list's entries, with the replay tool's folder when the list's player toggle asks for it and
// the folder exists.
namespace ExportHandOff
{
// The sources of a copy to a drive (the player folder as a file entry: the copy puts it at the
// destination's top, as exported media have it).
juce::OwnedArray<FileBaseObject> copySources(const juce::OwnedArray<FileBaseObject>& exportList, bool addPlayer,
                                             const juce::File& playerFolder);
// The burn dialog's material in the exported-media layout, as the disc export makes it.
BurnMaterial burnMaterial(const juce::OwnedArray<FileBaseObject>& exportList, bool addPlayer, const juce::File& playerFolder,
                          const juce::File& madeFilesFolder);
}
