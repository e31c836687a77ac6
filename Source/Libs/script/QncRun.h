#pragma once
#include "ScriptInterpreter.h"
#include <atomic>
#include <vector>

// The thread "Script" that runs the console's start-up script and restarts it on request. Each
// run's start and end are published for the screen (ScriptRunStatus).
class QncRun : public juce::Thread
{
public:
    explicit QncRun(const juce::String& scriptPath, const ScriptRunOptions& options = {});
    ~QncRun() override;

    void run() override;
    // Message thread: stop the running script at its next statement and run the file again.
    void restartScript();
    bool isScriptRunning() const { return running.load() != 0; }
    // The error number of the last finished run (0: none).
    int lastResult() const { return result.load(); }

    // The one instance the console keeps (the code editor reaches it here).
    static QncRun* instance();

private:
    static constexpr size_t sourceBufferSize = 0x40000;
    static constexpr size_t stackSize = 32u * 1024u * 1024u;

    juce::String scriptPath;
    ScriptRunOptions runOptions;
    std::atomic<uint8_t> running { 0 };
    std::atomic<uint8_t> restart { 0 };
    std::atomic<int> result { 0 };
    // Set by restart and shutdown; also stops a run that was not yet reachable by the request.
    std::atomic<bool> stopRequested { false };
    bool firstRun = true;   // script thread only
    std::vector<char> source;

    JUCE_DECLARE_NON_COPYABLE(QncRun)
};
