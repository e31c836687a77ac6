#pragma once
#include <juce_core/juce_core.h>

// What the rows of a download dialog's table say about their items, from the download
// object's messages: nothing before a download, then waiting, the progress while an item runs,
// and at the end what happened to it (finished, failed with its reason, cancelled, not
// started, skipped). Message thread only.
class DownloadRows
{
public:
    enum class State
    {
        idle,        // no download yet
        waiting,     // the run has not reached it yet
        running,
        finished,
        failed,
        cancelled,
        notStarted,  // the run ended before it
        skipped      // unticked: the run passes it over
    };

    void clear();
    void add();
    int size() const { return states.size(); }

    // A run starts over every row; skipped rows are passed over by it.
    void start(const juce::Array<bool>& skipped = {});
    // An "itemupdate" for the row: a progress of 0 leaves the bar where it is; the item's
    // last message names its "result".
    void update(int row, double progress, const juce::String& status, const juce::String& result);
    // The run is over: rows it never reached were not started, and one it left without an end
    // (the run was stopped) was cancelled.
    void runEnded();

    State stateOf(int row) const { return states[row]; }
    double progressOf(int row) const { return progress[row]; }
    // The reason a failed row gives; empty for the others.
    juce::String failureOf(int row) const { return failures[row]; }
    // The word the row's progress bar shows in place of its percentage; empty while the
    // percentage says it.
    juce::String wordOf(int row) const;
    int failedCount() const;

private:
    juce::Array<State> states;
    juce::Array<double> progress;
    juce::StringArray failures;
};
