#include "ExportedMedia.h"

#include "FileWrite.h"
#include "FolderWalk.h"
#include "Logging.h"
#include "UserFolders.h"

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

PrivateFiles PrivateFiles::ofThisConsole()
{
    return { getUserFolder(), getInstallationConfigFolder() };
}

bool PrivateFiles::contains(const juce::File& file) const
{
    const auto within = [&](const juce::File& folder) { return folder != juce::File() && file.isAChildOf(folder); };
    if (consoleFolder != juce::File() && file.getParentDirectory() == consoleFolder)
        return true;
    return within(configFolder) || within(consoleFolder.getChildFile("scripts")) || within(consoleFolder.getChildFile("streetmaps"));
}

juce::Result writeAutorunInf(const juce::File& folder)
{
    const auto target = folder.getChildFile(autorunName);
    if (! folder.isDirectory() && ! folder.createDirectory())
        return juce::Result::fail("cannot create folder " + folder.getFullPathName());
    const auto text = autorunText();
    return writeFileAtomically(target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
}

void DvdExport::addFolderFiles(const juce::File& folder, const ExportedMedia::PrivateFiles& own)
{
    items.clear();
    leftOut.clear();
    auto walk = walkFolder(folder);
    for (const auto& file : walk.files)
    {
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
    if (items.isEmpty())
        return material;
    material.exportLayout = true;
    material.leftOut = leftOut;
    if (playerFolder.isDirectory())
    {
        material.nodes.add(new TreeObject(playerFolder.getFullPathName()));
        material.madeFilesFolder = madeFilesFolder;
        material.nodes.add(new FileObject(madeFilesFolder.getChildFile(ExportedMedia::autorunName).getFullPathName()));
    }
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
    if (item.isTree() || juce::File(item.path).isDirectory())
        return new TreeObject(item.path);
    if (item.isDir())
        return new DirObject(item.path);
    return new FileObject(item.path);
}
}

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
    return exportItems.prepareBurnMaterial(addPlayer ? playerFolder : juce::File(), madeFilesFolder);
}
}
