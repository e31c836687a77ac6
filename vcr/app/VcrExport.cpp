#include "VcrExport.h"
#include "FileRead.h"
#include "Logging.h"
#include "VcrMedia.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

juce::String autorunText(const juce::String& playerArguments)
{
    juce::String text;
    text << "[autorun]\r\n"
         << "open=" << vcrPlayerFolderName << "/VCR" << playerArguments << "\r\n"
         << "icon=" << vcrPlayerFolderName << "/favicon.ico\r\n"
         << "action=Start ShellRun-CD\r\n";
    return text;
}

juce::StringArray playerFileNames()
{
    return { "VCR", "libavcodec.so", "libavfilter.so", "libavformat.so", "libavutil.so", "libcrypto.so",
             "libz.so", "libswscale.so", "libswresample.so" };
}

namespace
{
void pause100ms()
{
    juce::Thread::sleep(100);
}

juce::Result replaceFolder(const juce::File& folder)
{
    if (folder.exists())
    {
        if (! folder.deleteRecursively())
            return juce::Result::fail("cannot remove " + folder.getFullPathName());
        pause100ms();
    }
    if (! folder.createDirectory())
        return juce::Result::fail("cannot create " + folder.getFullPathName());
    pause100ms();
    return juce::Result::ok();
}
}

juce::Result prepareExportMedia(const juce::File& exportPath, const juce::File& programFolder,
                                const juce::String& playerArguments)
{
    if (! exportPath.isDirectory())
    {
        // Only the last level is made: a destination root that is gone is an error, not a tree to build.
        if (! exportPath.getParentDirectory().isDirectory()
            || ::mkdir(exportPath.getFullPathName().toRawUTF8(), 0755) != 0)
            return juce::Result::fail("cannot create " + exportPath.getFullPathName());
        pause100ms();
    }
    const auto player = exportPath.getChildFile(vcrPlayerFolderName);
    const auto dload = exportPath.getChildFile(vcrDloadFolderName);
    for (const auto& folder : { player, dload })
        if (auto r = replaceFolder(folder); r.failed())
            return r;

    const auto autorun = exportPath.getChildFile(vcrAutorunName);
    if (! autorun.replaceWithText(autorunText(playerArguments), false, false, nullptr))
        return juce::Result::fail("cannot write " + autorun.getFullPathName());

    for (const auto& name : playerFileNames())
    {
        const auto source = programFolder.getChildFile(name);
        if (! source.existsAsFile())
            continue;
        const auto target = player.getChildFile(name);
        if (target.exists())
            return juce::Result::fail(target.getFullPathName() + " exists");
        if (auto r = copyFileReplacing(source, target); r.failed())
            return r;
        if (::access(source.getFullPathName().toRawUTF8(), X_OK) == 0)
            target.setExecutePermission(true);
    }
    return juce::Result::ok();
}

juce::Result copyFileReplacing(const juce::File& source, const juce::File& target)
{
    auto failWith = [&](const char* what, int err) {
        return juce::Result::fail(juce::String(what) + " " + target.getFullPathName() + ": " + juce::String(std::strerror(err)));
    };
    // A regular file only: a named pipe would hold the copy until another program opened it,
    // and a device would fill the medium.
    RegularFile opened;
    if (const auto result = opened.open(source); result.failed())
        return juce::Result::fail("cannot read " + source.getFullPathName() + ": " + result.getErrorMessage());
    const int in = opened.release();
    // Written beside the target and renamed over it, so a full or failing medium leaves
    // neither a cut-short copy nor a damaged earlier one.
    const auto temp = target.getSiblingFile("." + target.getFileName() + ".part");
    const int out = ::open(temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
    {
        const int err = errno;
        ::close(in);
        return failWith("cannot write", err);
    }
    char buffer[1 << 16];
    for (;;)
    {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n == 0)
            break;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(in);
            ::close(out);
            ::unlink(temp.getFullPathName().toRawUTF8());
            return juce::Result::fail("cannot read " + source.getFullPathName() + ": " + juce::String(std::strerror(err)));
        }
        for (ssize_t done = 0; done < n;)
        {
            const ssize_t w = ::write(out, buffer + done, (size_t) (n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
            {
                const int err = w < 0 ? errno : ENOSPC;
                ::close(in);
                ::close(out);
                ::unlink(temp.getFullPathName().toRawUTF8());
                return failWith("cannot write", err);
            }
            done += w;
        }
    }
    ::close(in);
    if (::fsync(out) != 0 || ::close(out) != 0)
    {
        const int err = errno;
        ::unlink(temp.getFullPathName().toRawUTF8());
        return failWith("cannot write", err);
    }
    if (::rename(temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        const int err = errno;
        ::unlink(temp.getFullPathName().toRawUTF8());
        return failWith("cannot write", err);
    }
    return juce::Result::ok();
}

CopyThread::CopyThread(juce::StringArray f, juce::File path, Callbacks c, std::function<juce::Result()> p,
                       std::vector<std::unique_ptr<CopyThread>> e)
    : files(std::move(f)), exportPath(std::move(path)), callbacks(std::move(c)), prepare(std::move(p)), earlier(std::move(e))
{
    thread = std::thread([this] { execute(); });
}

CopyThread::~CopyThread()
{
    logPrintf("CopyThread: ~CopyThread");
    logPrintf("CopyThread: Terminate");
    stopRequested = true;
    logPrintf("CopyThread: Wait");
    if (thread.joinable())
        thread.join();
    juce::Thread::sleep(10);
    logPrintf("CopyThread: Terminate Exit");
}

void CopyThread::execute()
{
    // A stopped export finishes the file it is copying; the folders are replaced only after.
    earlier.clear();
    if (prepare && ! stopRequested)
    {
        if (auto r = prepare(); r.failed())
        {
            logPrintf("Export Error");
            logPrintf("%s", r.getErrorMessage().toRawUTF8());
            if (! stopRequested && callbacks.status)
                callbacks.status("Export Error: " + r.getErrorMessage());
            finish();
            return;
        }
        if (! stopRequested && callbacks.progress)
            callbacks.progress(1);
    }
    logPrintf("CopyThread: start");
    const int count = files.size();
    logPrintf("CopyThread: copy %d fies", count);
    const auto dload = exportPath.getChildFile(vcrDloadFolderName);
    int progress = 1;
    juce::StringArray usedNames;
    for (int i = 0; i < count && ! stopRequested; ++i)
    {
        const juce::File source(files[i]);
        // Recordings of different folders may share a name; a later one must not replace an
        // earlier one on the media, so it gets a numbered name.
        auto name = source.getFileName();
        for (int n = 1; usedNames.contains(name, true); ++n)
            name = source.getFileNameWithoutExtension() + "_" + juce::String(n) + source.getFileExtension();
        usedNames.add(name);
        const auto target = dload.getChildFile(name);
        logPrintf("CopyThread: copy %s -> %s", source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8());
        if (callbacks.status && ! stopRequested)
            callbacks.status("Copying " + source.getFileName());
        if (source.existsAsFile())
        {
            if (auto r = copyFileReplacing(source, target); r.failed())
            {
                logPrintf("CopyThread: Copy Error %s", r.getErrorMessage().toRawUTF8());
                ++failed;
            }
            else
                ++copied;
        }
        else
        {
            logPrintf("CopyThread: Error %s does not exist", source.getFullPathName().toRawUTF8());
            ++failed;
        }
        progress += 100 / count;
        if (callbacks.progress && ! stopRequested)
            callbacks.progress(progress);
    }
    if (! stopRequested)
    {
        juce::String finalStatus = "Finished Export";
        if (failed > 0)
            finalStatus = "Export Error: " + juce::String(failed.load()) + " of " + juce::String(count)
                          + " files not copied";
        if (callbacks.finished)
            callbacks.finished(finalStatus);
    }
    logPrintf("CopyThread: end");
    finish();
}

void CopyThread::finish()
{
    running = false;
    if (callbacks.ended)
        callbacks.ended();
}
