#pragma once
#include "ExportedMedia.h"
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>

// Copying exported recordings to a drive or folder: recordings under "dload", the replay tool's
// files directly in the destination, no autorun file. Every file is written to a temporary file
// beside its target and renamed over it when complete, so a failed or full copy never leaves a
// half-written file under the final name.
namespace DriveCopy
{
// Bytes copied so far and in all of the current source.
using Progress = std::function<void(uint64_t done, uint64_t total)>;

// The text after the last separator.
juce::String sourceName(const juce::String& sourcePath);

// Copies one source: a folder named exactly "player" has its contents (sub-folders included)
// copied into the destination itself; another folder goes whole to dload/<name>; a file to
// dload/<name>, replacing a file of that name. "dload" is created first in any case. Copying
// goes on past a file that fails; the result names every failure. Links are not followed, and
// the console's own files in a folder are not copied; both are named among the failures.
juce::Result copySource(const juce::File& destination, const juce::String& sourcePath, const Progress& progress = {},
                        const ExportedMedia::PrivateFiles& own = ExportedMedia::PrivateFiles::ofThisConsole());

// Copies one file through a temporary file beside the target.
juce::Result copyFileSafely(const juce::File& source, const juce::File& target, uint64_t& done, uint64_t total,
                            const Progress& progress);

juce::String freeSpaceText(const juce::File& destination);
}

// One source copied on a thread of its own, "copy file thread". It is never interrupted: its
// destructor waits until the copy has ended.
class ExportToDriveThread : public juce::Thread
{
public:
    ExportToDriveThread(const juce::String& destination, const juce::String& source);
    ~ExportToDriveThread() override;

    void run() override;
    juce::Result result() const;

    std::atomic<uint64_t> bytesDone { 0 }, bytesTotal { 0 };

private:
    juce::String destination, source;
    mutable juce::CriticalSection lock;
    juce::Result outcome = juce::Result::ok();
};

// The copy run of the export-to-drive dialog on the dialog's own thread: one copy thread per
// source in order, status and free-space texts through the callbacks (called on this thread),
// cancel honoured between two sources. The dialog shows the texts under the message-thread lock.
class ExportToDriveJob : public juce::Thread
{
public:
    struct Callbacks
    {
        std::function<void(const juce::String&)> status;
        std::function<void(const juce::String&)> space;
        // The run ended; Ok may be enabled.
        std::function<void(bool cancelled, int failures)> finished;
    };

    ExportToDriveJob(const juce::String& threadName, const juce::String& destination,
                     const juce::StringArray& sources, Callbacks callbacks);
    // Asks the thread to stop and waits for it; a source in progress is finished first.
    ~ExportToDriveJob() override;

    // Each job performs one copy run.
    void requestStart() { startRequested = true; }
    void requestCancel() { cancelRequested = true; }

    void run() override;

    juce::StringArray failures() const;

    std::atomic<bool> startRequested { false }, cancelRequested { false };

private:
    juce::String destination;
    juce::StringArray sources;
    Callbacks callbacks;
    mutable juce::CriticalSection lock;
    juce::StringArray failed;
};
