#include "ExportedMedia.h"

#include "FileWrite.h"
#include "Logging.h"

#include <filesystem>
#include <system_error>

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

juce::Result writeAutorunInf(const juce::File& folder)
{
    const auto target = folder.getChildFile(autorunName);
    if (! folder.isDirectory() && ! folder.createDirectory())
        return juce::Result::fail("cannot create folder " + folder.getFullPathName());
    const auto text = autorunText();
    return writeFileAtomically(target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
}

void DvdExport::addFolderFiles(const juce::File& folder)
{
    namespace fs = std::filesystem;
    items.clear();
    std::error_code error;
    fs::recursive_directory_iterator it(fs::path(folder.getFullPathName().toStdString()), error);
    if (error)
        return;
    for (; it != fs::recursive_directory_iterator(); it.increment(error))
    {
        if (error)
            break;
        std::error_code kindError;
        if (it->is_regular_file(kindError))
            items.add(new FileObject(juce::String(it->path().string())));
    }
}

BurnMaterial DvdExport::prepareBurnMaterial(const juce::File& playerFolder, const juce::File& madeFilesFolder) const
{
    BurnMaterial material;
    if (items.isEmpty())
        return material;
    material.exportLayout = true;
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
