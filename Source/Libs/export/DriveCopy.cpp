/*
 * Copies exported files and folders onto a drive, on background threads. ExportToDriveJob::run
 * waits for a start request, then takes its sources in order and gives each to a fresh
 * ExportToDriveThread, which calls copySource. That chooses the place on the drive and hands a
 * single file, or the files found by one walk of a folder, to copyFileSafely. Failures travel back
 * as text: gathered into one Result per source, then into the job's list under its lock. Only the
 * job reads cancel and exit requests, so a source once begun runs to its end.
 */
#include "DriveCopy.h"

#include "ExportedMedia.h"
#include "FileRead.h"
#include "FolderWalk.h"
#include "Logging.h"
#include "Utilities.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DriveCopy
{
namespace
{
void addFailure(juce::StringArray& failures, const juce::String& what, const juce::String& why)
{
    failures.add(what + ": " + why);
}

juce::String errnoText(int code)
{
    return juce::String(std::strerror(code));
}

// A folder is copied from one walk of it: its folders first (so that every file has its
// folder), then its files. Links are not followed (one that points back up would copy the tree
// into itself), and they and the folders that cannot be read are failures the user is told of.
void copyFolderContents(const juce::File& from, const juce::File& to, juce::StringArray& failures, uint64_t& done,
                        const Progress& progress, const ExportedMedia::PrivateFiles& own)
{
    // The walk is complete before anything is written here, so copies that land below the source
    // folder are not picked up and copied again.
    const auto walk = walkFolder(from, [] {
        FolderWalkOptions options;
        options.includeFolders = true;
        return options;
    }());
    for (const auto& line : walk.leftOut)
        failures.add(line);
    // Summed before the first copy so that progress has a fixed end: files of 3 MB and 5 MB give 8
    // MB. Files that will be skipped are not counted, and a negative size is raised to 0 because
    // the unsigned cast would turn it into a huge number.
    uint64_t total = 0;
    for (const auto& file : walk.files)
        if (! own.contains(file))
            total += (uint64_t) juce::jmax((juce::int64) 0, file.getSize());
    if (! to.isDirectory() && ! to.createDirectory())
    {
        // Without the top folder no file could be written, so one failure stands for all of them.
        addFailure(failures, to.getFullPathName(), "cannot create folder");
        return;
    }
    // With from "/rec/site" the folder "/rec/site/cam1" becomes "cam1" below the target. Empty
    // folders are made too. A folder that cannot be created does not end the copy; each file meant
    // for it then reports its own failure.
    for (const auto& folder : walk.folders)
    {
        const auto target = to.getChildFile(folder.getRelativePathFrom(from));
        if (! target.isDirectory() && ! target.createDirectory())
            addFailure(failures, target.getFullPathName(), "cannot create folder");
    }
    for (const auto& file : walk.files)
    {
        if (own.contains(file))
        {
            // Skipping a private file counts as a failure, so the source's result is failed even
            // when everything else was copied.
            addFailure(failures, file.getFullPathName(), "the console's own file, never exported with a folder");
            continue;
        }
        const auto r = copyFileSafely(file, to.getChildFile(file.getRelativePathFrom(from)), done, total, progress);
        if (r.failed())
            failures.add(r.getErrorMessage());
    }
}
}

// "/media/a.rec" gives "a.rec"; a text without a slash comes back unchanged, and one ending in a
// slash gives an empty name.
juce::String sourceName(const juce::String& sourcePath)
{
    const int last = sourcePath.lastIndexOfChar('/');
    return last < 0 ? sourcePath : sourcePath.substring(last + 1);
}

juce::Result copyFileSafely(const juce::File& source, const juce::File& target, uint64_t& done, uint64_t total,
                            const Progress& progress)
{
    const auto what = source.getFullPathName();
    // A regular file only: a named pipe would hold the copy until another program opened it,
    // and a device would fill the drive.
    RegularFile opened;
    if (const auto result = opened.open(source); result.failed())
        return juce::Result::fail(what + ": " + result.getErrorMessage());
    const struct stat info = opened.info();
    // From here the descriptor belongs to this function, which has to close it on the early return
    // as well as after the loop.
    const int in = opened.release();

    // Hidden, short (the final name may already be as long as names get) and not matching the
    // final name, so that a reader of the drive never takes it for a recording.
    const auto temporary = target.getSiblingFile("." + makeRandomString() + ".part");
    // The copy takes over the source's permission bits, and the owner can always read and write
    // it: 0444 becomes 0644, 0755 stays as it is, both before the umask. Set-user-ID and similar
    // bits are dropped by the mask.
    const int out = ::open(temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                           (info.st_mode & 0777) | 0600);
    if (out < 0)
    {
        // Saved first, because close() may overwrite errno.
        const int code = errno;
        ::close(in);
        return juce::Result::fail(target.getFullPathName() + ": " + errnoText(code));
    }
    std::vector<char> buffer(1 << 20);
    juce::String failure;
    for (;;)
    {
        const auto n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            failure = what + ": " + errnoText(errno);
            break;
        }
        if (n == 0)
            break;
        // write() may take fewer bytes than offered. If it takes 700000 of 1048576, the next round
        // offers the remaining 348576 from that offset.
        ssize_t written = 0;
        while (written < n)
        {
            const auto w = ::write(out, buffer.data() + written, (size_t) (n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
            {
                // A write of 0 bytes sets no errno, so it is reported as a full drive; retrying it
                // could loop forever.
                failure = target.getFullPathName() + ": " + errnoText(w < 0 ? errno : ENOSPC);
                break;
            }
            written += w;
        }
        // The break above leaves only the write loop; this one ends the copy.
        if (failure.isNotEmpty())
            break;
        done += (uint64_t) n;
        if (progress)
            progress(done, total);
    }
    ::close(in);
    // The data must reach the drive before the rename, or a power loss could leave the final name
    // on an incomplete file.
    if (failure.isEmpty() && ::fsync(out) != 0)
        failure = target.getFullPathName() + ": " + errnoText(errno);
    // close() stands first in the condition so that it runs after an earlier failure too. Some
    // file systems report a write error only here, but the first failure found is the one kept.
    if (::close(out) != 0 && failure.isEmpty())
        failure = target.getFullPathName() + ": " + errnoText(errno);
    // The rename replaces an existing target in one step, and it works only because the temporary
    // file is on the same file system.
    if (failure.isEmpty() && ::rename(temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        failure = target.getFullPathName() + ": " + errnoText(errno);
    // Whichever step failed, only the temporary file is removed; an older file under the target's
    // name is still there.
    if (failure.isNotEmpty())
    {
        ::unlink(temporary.getFullPathName().toRawUTF8());
        return juce::Result::fail(failure);
    }
    return juce::Result::ok();
}

juce::Result copySource(const juce::File& destination, const juce::String& sourcePath, const Progress& progress,
                        const ExportedMedia::PrivateFiles& own)
{
    juce::StringArray failures;
    const auto dload = destination.getChildFile(ExportedMedia::recordingsFolderName);
    if (! dload.isDirectory() && ! dload.createDirectory())
        return juce::Result::fail(dload.getFullPathName() + ": cannot create folder");

    const juce::File source(sourcePath);
    const auto name = sourceName(sourcePath);
    uint64_t done = 0;
    // Only a link to a folder is refused here; a link to a file goes on to the single-file branch.
    if (const auto link = ExportedMedia::linkedFolderRefusal(source); link.isNotEmpty() && source.isDirectory())
        failures.add(link);
    else if (source.isDirectory())
    {
        // The comparison is case-sensitive: "player" is unpacked into the destination, while
        // "Player" goes to "dload/Player".
        if (name == ExportedMedia::playerFolderName)
            copyFolderContents(source, destination, failures, done, progress, own);
        else
            copyFolderContents(source, dload.getChildFile(name), failures, done, progress, own);
    }
    else
    {
        // A file chosen by itself is not checked against the console's own files; that rule
        // applies to folders taken whole.
        const auto total = (uint64_t) juce::jmax((juce::int64) 0, source.getSize());
        const auto r = copyFileSafely(source, dload.getChildFile(name), done, total, progress);
        if (r.failed())
            failures.add(r.getErrorMessage());
    }
    return failures.isEmpty() ? juce::Result::ok() : juce::Result::fail(failures.joinIntoString("; "));
}

juce::String freeSpaceText(const juce::File& destination)
{
    return "Space remaining on destination drive: " + juce::File::descriptionOfSizeInBytes(destination.getBytesFreeOnVolume());
}
}

ExportToDriveThread::ExportToDriveThread(const juce::String& destinationFolder, const juce::String& sourcePath)
    : juce::Thread("copy file thread"), destination(destinationFolder), source(sourcePath)
{
}

// The wait has no time limit, and run() reads no exit flag, so destroying this object can block
// for as long as the copy takes.
ExportToDriveThread::~ExportToDriveThread()
{
    // Not asked to exit: a copy in progress is always completed.
    stopThread(-1);
}

void ExportToDriveThread::run()
{
    auto r = DriveCopy::copySource(juce::File(destination), source, [this](uint64_t done, uint64_t total) {
        // Two separate atomics: a reader may briefly see the new byte count beside the previous
        // total.
        bytesDone = done;
        bytesTotal = total;
    });
    if (r.failed())
        logPrintf("ExportToDriveThread: %s", r.getErrorMessage().toRawUTF8());
    const juce::ScopedLock held(lock);
    outcome = r;
}

// Reads as ok until run() has stored its outcome, so it means something only after the thread has
// ended.
juce::Result ExportToDriveThread::result() const
{
    const juce::ScopedLock held(lock);
    return outcome;
}

ExportToDriveJob::ExportToDriveJob(const juce::String& threadName, const juce::String& destinationFolder,
                                   const juce::StringArray& sourcePaths, Callbacks handlers)
    : juce::Thread(threadName), destination(destinationFolder), sources(sourcePaths), callbacks(std::move(handlers))
{
}

ExportToDriveJob::~ExportToDriveJob()
{
    stopThread(-1);
}

juce::StringArray ExportToDriveJob::failures() const
{
    const juce::ScopedLock held(lock);
    return failed;
}

void ExportToDriveJob::run()
{
    // Each callback is optional, and calling an empty std::function would throw.
    auto status = [this](const juce::String& s) {
        if (callbacks.status)
            callbacks.status(s);
    };
    auto space = [this](const juce::String& s) {
        if (callbacks.space)
            callbacks.space(s);
    };
    while (! threadShouldExit())
    {
        if (! startRequested)
        {
            // A start request does not wake this wait, so it is noticed within about a second;
            // stopThread() does wake it.
            wait(1000);
            continue;
        }
        int failures = 0;
        for (const auto& source : sources)
        {
            if (threadShouldExit() || cancelRequested)
                break;
            const auto name = DriveCopy::sourceName(source);
            status(juce::File(source).isDirectory() ? "Copying Folder '" + name + "'..." : "Copying File '" + name + "'...");
            auto copy = std::make_unique<ExportToDriveThread>(destination, source);
            copy->startThread();
            // Refreshes the free space about every 100 ms and returns early when the copy ends. A
            // cancel or exit leaves this loop only; the source is still waited for below.
            while (copy->isThreadRunning() && ! threadShouldExit() && ! cancelRequested)
            {
                space(DriveCopy::freeSpaceText(juce::File(destination)));
                copy->waitForThreadToExit(100);
            }
            if (cancelRequested)
            {
                status("Cancelling file copy, please wait...");
                space({});
            }
            copy->waitForThreadToExit(-1);   // a copy in progress is never interrupted
            const auto r = copy->result();
            copy.reset();
            if (r.failed())
            {
                const juce::ScopedLock held(lock);
                failed.add(name + ": " + r.getErrorMessage());
            }
        }
        // Cleared so that the loop goes back to waiting instead of running the same sources again.
        startRequested = false;
        {
            const juce::ScopedLock held(lock);
            // Counts sources, not files: a folder in which three files failed adds one entry.
            failures = failed.size();
        }
        // Read once, so that the status text and the finished callback agree even if a cancel
        // arrives between them.
        const bool cancelled = cancelRequested;
        if (cancelled)
            status("Copying Files Cancelled");
        else if (failures > 0)
            status("Finished Copying Files. " + juce::String(failures) + (failures == 1 ? " item" : " items") + " could not be copied.");
        else
            status("Finished Copying Files.");
        space({});
        if (callbacks.finished)
            callbacks.finished(cancelled, failures);
        cancelRequested = false;
    }
}
