/*
 * Turns a folder or the program's place on disk into the media root, master index, recordings
 * folder or partition files to open. Names are looked up through childIgnoringCase, and
 * mountRootOf sets how high an upward search may climb. Apart from the partition list, which is
 * empty on failure, a failed search answers a File that the caller must test for existence.
 */
#include "VcrMedia.h"
#include "FolderWalk.h"
#include <sys/stat.h>

juce::File childIgnoringCase(const juce::File& folder, const juce::String& name)
{
    const auto exact = folder.getChildFile(name);
    // The exact name saves a scan of the folder; without it the first entry the iterator delivers
    // in another letter case wins.
    if (exact.exists() || ! folder.isDirectory())
        return exact;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*",
                                                           juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        if (entry.getFile().getFileName().equalsIgnoreCase(name))
            return entry.getFile();
    return exact;
}

juce::File mountRootOf(const juce::File& path)
{
    struct stat st {};
    auto current = path;
    // A path that does not exist has no device number, so its nearest existing parent is measured
    // instead.
    while (! current.exists() && current.getParentDirectory() != current)
        current = current.getParentDirectory();
    if (::stat(current.getFullPathName().toRawUTF8(), &st) != 0)
        return current;
    const dev_t device = st.st_dev;
    for (;;)
    {
        const auto parent = current.getParentDirectory();
        if (parent == current)
            return current;
        struct stat parentStat {};
        if (::stat(parent.getFullPathName().toRawUTF8(), &parentStat) != 0 || parentStat.st_dev != device)
            return current;
        current = parent;
    }
}

juce::File findExportedMediaRoot(const juce::File& programFolder)
{
    const juce::File candidates[] = { programFolder.getParentDirectory(), mountRootOf(programFolder) };
    for (const auto& root : candidates)
        if (childIgnoringCase(root, vcrAutorunName).existsAsFile())
            return root;
    return {};
}

juce::File masterIndexForFolder(const juce::File& chosenFolder)
{
    const auto root = mountRootOf(chosenFolder);
    auto indexBelow = [](const juce::File& folder) {
        return childIgnoringCase(childIgnoringCase(folder, "video"), "vidctrl.dat");
    };
    for (auto folder = chosenFolder;; folder = folder.getParentDirectory())
    {
        // The index is tested before the root check, so the root itself is searched too.
        const auto index = indexBelow(folder);
        if (index.existsAsFile())
            return index;
        if (folder == root || folder.getParentDirectory() == folder)
            break;
    }
    return indexBelow(root);
}

juce::Array<juce::File> listPartitionFiles(const juce::File& folder, bool recursive, juce::StringArray* leftOut)
{
    juce::Array<juce::File> files;
    if (! folder.isDirectory())
        return files;
    FolderWalkOptions options;
    options.recursive = recursive;
    const auto walk = walkFolder(folder, options);
    for (const auto& file : walk.files)
        if (file.getFileExtension().equalsIgnoreCase(".par"))
            files.add(file);
    // Entries are appended, so a caller can collect the leftovers of several folders in one array.
    if (leftOut != nullptr)
        leftOut->addArray(walk.leftOut);
    files.sort();
    return files;
}

juce::File exportedRecordingsFolder(const juce::File& mediaRoot)
{
    for (auto name : { vcrDloadFolderName, vcrArchFolderName })
    {
        // A plain file with the name does not count, and the next name is tried.
        const auto folder = childIgnoringCase(mediaRoot, name);
        if (folder.isDirectory())
            return folder;
    }
    return {};
}
