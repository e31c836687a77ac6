/*
 * Decides what goes onto exported media and what stays off them. DvdExport::addFolderFiles walks a
 * folder and drops links and the console's own files, each with a reason; PrivateFiles::contains
 * recognises the latter by device and inode. prepareBurnMaterial then turns the remaining items
 * into fresh nodes behind the player folder and the autorun file. ExportHandOff sends a ready-made
 * list through that same step, or turns it into plain file entries for a drive copy. Nodes hold
 * paths only, so writeAutorunInf must have written the autorun file before an image reads it.
 */
#include "ExportedMedia.h"

#include "FileWrite.h"
#include "FolderWalk.h"
#include "Logging.h"
#include "StoredPassword.h"
#include "UserFolders.h"

#include <cstdlib>
#include <optional>
#include <set>

#include <sys/stat.h>

namespace ExportedMedia
{
juce::String autorunText()
{
    const juce::String arguments;
    return juce::String("[autorun]\r\n")
         + "open=player\\Vcr.exe " + arguments + "\r\n"
         + "icon=player\\Vcr.exe,0\r\n"
         + "action=Start ShellRun-CD\r\n";
}

namespace
{
using Identity = std::pair<dev_t, ino_t>;

// stat() follows links, so a link and its target give the same identity. A path that is empty or
// cannot be examined has none and therefore matches nothing.
std::optional<Identity> identityOf(const juce::String& path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(path.toRawUTF8(), &info) != 0)
        return std::nullopt;
    return Identity { info.st_dev, info.st_ino };
}
}

struct PrivateFiles::Known
{
    // Empty when the console's folder is unset or cannot be examined; the comparison with it is
    // then skipped.
    std::optional<Identity> consoleFolder;
    std::set<Identity> wholeFolders;   // everything below them is the console's
    std::set<Identity> consoleFiles;   // the files directly in the console's folder
};

PrivateFiles::PrivateFiles(const juce::File& console, const juce::File& config, const juce::File& keys)
    : consoleFolder(console), configFolder(config), keyFolder(keys)
{
}

PrivateFiles PrivateFiles::ofThisConsole()
{
    return { getUserFolder(), getInstallationConfigFolder(), getInstallationKeyFile().getParentDirectory() };
}

// Checks the file's own identity first, then climbs from its real folder to the root. With the
// console's folder at "/c", "/c/a.cfg" is private and so is "/c/scripts/x/y", but "/c/site1/b.rec"
// is not, unless it is a hard link to a file directly in "/c".
bool PrivateFiles::contains(const juce::File& file) const
{
    // Built once without a lock and then kept: changing the folder fields after the first call has
    // no effect. Copies made later share the result.
    if (known == nullptr)
    {
        auto made = std::make_shared<Known>();
        if (consoleFolder != juce::File())
        {
            made->consoleFolder = identityOf(consoleFolder.getFullPathName());
            FolderWalkOptions options;
            // Files in sub-folders must not enter this set, since the recordings kept there are
            // meant to be exported.
            options.recursive = false;
            for (const auto& own : walkFolder(consoleFolder, options).files)
                if (const auto id = identityOf(own.getFullPathName()))
                    made->consoleFiles.insert(*id);
        }
        // The root is excluded because every climb ends there, which would make all files private.
        for (const auto& folder : { configFolder, keyFolder, consoleFolder.getChildFile("scripts"), consoleFolder.getChildFile("streetmaps") })
            if (folder != juce::File() && folder != juce::File("/"))
                if (const auto id = identityOf(folder.getFullPathName()))
                    made->wholeFolders.insert(*id);
        known = std::move(made);
    }
    if (const auto id = identityOf(file.getFullPathName()); id && known->consoleFiles.count(*id) > 0)
        return true;
    // The folders the file really lies in, each looked up by what it is.
    char* real = ::realpath(file.getParentDirectory().getFullPathName().toRawUTF8(), nullptr);
    if (real == nullptr)
        return false;
    juce::File folder(juce::String::fromUTF8(real));
    // realpath() allocated this buffer, and the caller has to free it.
    std::free(real);
    for (bool first = true;; first = false)
    {
        if (const auto id = identityOf(folder.getFullPathName()))
        {
            // Only the file's immediate folder is compared with the console's folder. This also
            // catches files created there after the set of identities was built.
            if (first && known->consoleFolder && *id == *known->consoleFolder)
                return true;
            if (known->wholeFolders.count(*id) > 0)
                return true;
        }
        const auto parent = folder.getParentDirectory();
        // The root is its own parent, which ends the climb.
        if (parent == folder)
            return false;
        folder = parent;
    }
}

juce::String linkedFolderRefusal(const juce::File& folder)
{
    struct stat info {};
    // lstat() looks at the link itself, where stat() would describe the folder behind it. A path
    // that cannot be examined gives an empty text, as a plain folder does.
    if (::lstat(folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISLNK(info.st_mode))
        return {};
    return folder.getFullPathName() + ": symbolic link, not followed (it leads to " + folder.getLinkedTarget().getFullPathName()
           + "; choose that folder to export what it holds)";
}

juce::Result writeAutorunInf(const juce::File& folder)
{
    const auto target = folder.getChildFile(autorunName);
    if (! folder.isDirectory() && ! folder.createDirectory())
        return juce::Result::fail("cannot create folder " + folder.getFullPathName());
    // The text stays in a local because toRawUTF8() points into it. The byte count excludes the
    // terminating zero, so none is written.
    const auto text = autorunText();
    return writeFileAtomically(target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
}

void DvdExport::addFolderFiles(const juce::File& folder, const ExportedMedia::PrivateFiles& own)
{
    // Cleared before the link check, so a refused folder does not leave the items of an earlier
    // call behind.
    items.clear();
    leftOut.clear();
    // A folder reached through a link would take files the user may not know are there (the
    // console's own folder below a link to the documents folder): it is not followed, in words.
    if (const auto link = ExportedMedia::linkedFolderRefusal(folder); link.isNotEmpty())
    {
        leftOut.add(link);
        logPrintf("DvdExport: left out %s", link.toRawUTF8());
        return;
    }
    auto walk = walkFolder(folder);
    for (const auto& file : walk.files)
    {
        // Added to the walk's own list, so that these files are reported together with its links
        // and unreadable folders.
        if (own.contains(file))
            walk.leftOut.add(file.getFullPathName() + ": the console's own file, never exported with a folder");
        else
            items.add(new FileObject(file.getFullPathName()));
    }
    leftOut = walk.leftOut;
    for (const auto& line : leftOut)
        logPrintf("DvdExport: left out %s", line.toRawUTF8());
}

BurnMaterial DvdExport::prepareBurnMaterial(const juce::File& playerFolder, const juce::File& madeFilesFolder) const
{
    BurnMaterial material;
    // Without items not even the player or the autorun file is added, so an empty node list means
    // there is nothing to burn.
    if (items.isEmpty())
        return material;
    material.exportLayout = true;
    material.leftOut = leftOut;
    if (playerFolder.isDirectory())
    {
        material.nodes.add(new TreeObject(playerFolder.getFullPathName()));
        material.madeFilesFolder = madeFilesFolder;
        // Only the path is noted; the file need not exist yet.
        material.nodes.add(new FileObject(madeFilesFolder.getChildFile(ExportedMedia::autorunName).getFullPathName()));
    }
    // Each node is made anew because both arrays delete what they hold; sharing a pointer would
    // delete it twice.
    for (auto* item : items)
    {
        if (item->isDir())
            material.nodes.add(new DirObject(item->getName()));
        else if (item->isTree())
            material.nodes.add(new TreeObject(item->path));
        else if (item->isFile())
            material.nodes.add(new FileObject(item->path));
    }
    return material;
}

namespace ExportHandOff
{
namespace
{
// A folder dropped on the export list is an entry like a file; on a disc it is the whole tree.
FileBaseObject* copyOf(const FileBaseObject& item)
{
    // The disk is asked as well as the node's type: a file entry whose path is an existing folder
    // becomes a tree.
    if (item.isTree() || juce::File(item.path).isDirectory())
        return new TreeObject(item.path);
    if (item.isDir())
        return new DirObject(item.path);
    return new FileObject(item.path);
}
}

// Every entry becomes a file node, folders included, because DriveCopy::copySource looks at the
// disk itself to tell them apart. The player folder comes last.
juce::OwnedArray<FileBaseObject> copySources(const juce::OwnedArray<FileBaseObject>& exportList, bool addPlayer,
                                             const juce::File& playerFolder)
{
    juce::OwnedArray<FileBaseObject> sources;
    for (auto* item : exportList)
        sources.add(new FileObject(item->path));
    if (addPlayer && playerFolder.isDirectory())
        sources.add(new FileObject(playerFolder.getFullPathName()));
    return sources;
}

BurnMaterial burnMaterial(const juce::OwnedArray<FileBaseObject>& exportList, bool addPlayer, const juce::File& playerFolder,
                          const juce::File& madeFilesFolder)
{
    DvdExport exportItems;
    for (auto* item : exportList)
        exportItems.items.add(copyOf(*item));
    // An empty File is not a directory, so without the toggle both the player and the autorun file
    // are left out.
    return exportItems.prepareBurnMaterial(addPlayer ? playerFolder : juce::File(), madeFilesFolder);
}
}
