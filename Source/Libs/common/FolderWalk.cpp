/*
 * Lists a folder tree by recursion, filling one shared result with files, folders and reasons for
 * what was passed over. Each level first reads its entries with their types and closes the
 * directory, then sorts them into the result or descends. An unreadable folder costs one line in
 * the result and the walk goes on, while a stop request ends every level.
 */
#include "FolderWalk.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
// Lets unique_ptr close the handle on each way out of the reading block, the early return
// included.
struct DirectoryClose
{
    void operator()(DIR* d) const { ::closedir(d); }
};

struct Walker
{
    const FolderWalkOptions& options;
    FolderWalkResult& result;

    bool stopNow()
    {
        // Once set, stopped stays set and the callback is not asked again, so the outer levels
        // also return as the recursion unwinds.
        if (! result.stopped && options.shouldStop && options.shouldStop())
            result.stopped = true;
        return result.stopped;
    }

    void leaveOut(const juce::File& what, const juce::String& why)
    {
        result.leftOut.add(what.getFullPathName() + ": " + why);
    }

    // The entries of one folder are read whole before any sub-folder is opened, so that only
    // one directory handle is open at a time however deep the tree is; the depth is bounded.
    void walk(const juce::File& folder, int depth)
    {
        std::vector<std::pair<juce::String, mode_t>> entries;
        {
            std::unique_ptr<DIR, DirectoryClose> dir(::opendir(folder.getFullPathName().toRawUTF8()));
            if (dir == nullptr)
            {
                leaveOut(folder, "cannot be read (" + juce::String(std::strerror(errno)) + ")");
                return;
            }
            // The descriptor belongs to dir and must not be closed separately. Looking entries up
            // relative to it keeps them tied to the folder that was opened.
            const int fd = ::dirfd(dir.get());
            for (;;)
            {
                // readdir returns null both at the end and on an error; only an errno cleared
                // beforehand tells them apart. Entries read before an error are still walked.
                errno = 0;
                const dirent* e = ::readdir(dir.get());
                if (e == nullptr)
                {
                    if (errno != 0)
                        leaveOut(folder, "could not be read to the end (" + juce::String(std::strerror(errno)) + ")");
                    break;
                }
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                    continue;
                struct stat info {};
                // Without AT_SYMLINK_NOFOLLOW a link would show its destination's type and be
                // walked like a real folder.
                if (::fstatat(fd, e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                {
                    leaveOut(folder.getChildFile(juce::String::fromUTF8(e->d_name)), juce::String(std::strerror(errno)));
                    continue;
                }
                entries.emplace_back(juce::String::fromUTF8(e->d_name), info.st_mode);
            }
        }
        for (const auto& [name, mode] : entries)
        {
            if (stopNow())
                return;
            if (! options.includeHidden && name.startsWithChar('.'))
                continue;
            const auto child = folder.getChildFile(name);
            if (S_ISLNK(mode))
                leaveOut(child, "symbolic link, not followed");
            else if (S_ISDIR(mode))
            {
                if (options.includeFolders)
                    result.folders.add(child);
                if (! options.recursive)
                    continue;
                // The start has depth 0. With a maximum of 1, a sub-folder is opened but a folder
                // inside it is only reported, though it still appears in the folder list if
                // folders were asked for.
                if (depth + 1 > options.maximumDepth)
                    leaveOut(child, "folders nested too deeply");
                else
                    walk(child, depth + 1);
            }
            else if (options.includeFiles && (options.pattern == "*" || name.matchesWildcard(options.pattern, true)))
            {
                // A named pipe, a device or a socket is no file any reader takes.
                if (S_ISREG(mode))
                    result.files.add(child);
                else
                    leaveOut(child, "not a regular file");
            }
        }
    }
};
}

FolderWalkResult walkFolder(const juce::File& root, const FolderWalkOptions& options)
{
    FolderWalkResult result;
    // The start itself is opened through opendir, which does follow a link, and it is not added to
    // the folder list.
    Walker { options, result }.walk(root, 0);
    return result;
}

juce::String describeLeftOut(const juce::StringArray& leftOut, int linesShown)
{
    if (leftOut.isEmpty())
        return {};
    juce::String text = juce::String(leftOut.size()) + (leftOut.size() == 1 ? " entry was" : " entries were")
                        + " left out:";
    // With 10 entries and 8 lines allowed, eight are shown, followed by "... and 2 more".
    for (int i = 0; i < juce::jmin(linesShown, leftOut.size()); ++i)
        text << "\n" << leftOut[i];
    if (leftOut.size() > linesShown)
        text << "\n... and " << (leftOut.size() - linesShown) << " more (see the log)";
    return text;
}
