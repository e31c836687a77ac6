#pragma once
#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Writing self-playing media: the folder tree, "AUTORUN.INF", the player's files and the
// copy of the partition files of the range, which runs on its own thread.

// The four lines of "AUTORUN.INF" (UTF-8, no preamble, CR LF); the player arguments begin
// with a blank.
juce::String autorunText(const juce::String& playerArguments);

// Files of the program folder that make up the player, each copied when present.
juce::StringArray playerFileNames();

// Steps 4 to 7 of an export: create the export folder (last level only), replace its
// "Player" and "DLOAD" folders, write "AUTORUN.INF" and copy the player files.
juce::Result prepareExportMedia(const juce::File& exportPath, const juce::File& programFolder,
                                const juce::String& playerArguments);

// Copies the listed partition files into "<export path>/DLOAD" by their file names. The
// callbacks run on the copy thread; the dialog carries them over to the message thread.
class CopyThread
{
public:
    struct Callbacks
    {
        std::function<void(const juce::String& status)> status;
        std::function<void(int progress)> progress;            // the bar's new value
        std::function<void(const juce::String& finalStatus)> finished;   // not called when stopped
        std::function<void()> ended;                           // last of all, stopped or not
    };

    // `prepare` (the media tree and the player, when given) runs on the thread before the
    // copy; its failure is reported as "Export Error: ..." and ends the thread without
    // finishing. `earlier` are stopped copy threads of the same dialog: this thread lets
    // them finish the file each is copying before it touches the folders.
    CopyThread(juce::StringArray files, juce::File exportPath, Callbacks callbacks,
               std::function<juce::Result()> prepare = {}, std::vector<std::unique_ptr<CopyThread>> earlier = {});
    // Tells the thread to stop and waits for it; the file being copied is finished first.
    ~CopyThread();
    // Tells the thread to stop without waiting; nothing is reported after it.
    void requestStop() { stopRequested = true; }

    bool isRunning() const { return running.load(); }
    int copiedCount() const { return copied.load(); }
    int failedCount() const { return failed.load(); }

private:
    void execute();
    void finish();

    juce::StringArray files;
    juce::File exportPath;
    Callbacks callbacks;
    std::function<juce::Result()> prepare;
    std::vector<std::unique_ptr<CopyThread>> earlier;
    std::atomic<bool> stopRequested { false }, running { true };
    std::atomic<int> copied { 0 }, failed { 0 };
    std::thread thread;
};

// Copies one file, replacing the target. A failed copy leaves no partial target behind.
juce::Result copyFileReplacing(const juce::File& source, const juce::File& target);
