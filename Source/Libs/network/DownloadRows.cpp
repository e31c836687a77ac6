/*
 * Tracks the outcome of each download row in three parallel arrays that share the row as index. A
 * run begins with every row waiting or skipped, messages then move single rows on, and the end of
 * the run settles those still waiting or running. The words and the failure count are derived from
 * the states on request.
 */
#include "DownloadRows.h"
#include "HttpDownloadObject.h"

void DownloadRows::clear()
{
    states.clear();
    progress.clear();
    failures.clear();
}

void DownloadRows::add()
{
    states.add(State::idle);
    progress.add(0.0);
    failures.add({});
}

void DownloadRows::start(const juce::Array<bool>& skipped)
{
    for (int row = 0; row < states.size(); ++row)
    {
        // An index past the end of a JUCE array reads as a default value, here false, so an empty
        // or short list leaves the remaining rows waiting.
        states.set(row, skipped[row] ? State::skipped : State::waiting);
        progress.set(row, 0.0);
        failures.set(row, {});
    }
}

void DownloadRows::update(int row, double p, const juce::String& status, const juce::String& result)
{
    // A message for a row the table does not hold is dropped.
    if (! juce::isPositiveAndBelow(row, states.size()))
        return;
    if (result == HttpDownloadObject::resultFinished)
    {
        states.set(row, State::finished);
        progress.set(row, 1.0);
    }
    else if (result == HttpDownloadObject::resultFailed)
    {
        // What a failed transfer counted (an error page, a cut range) is no part of a file.
        states.set(row, State::failed);
        failures.set(row, status);
        progress.set(row, 0.0);
    }
    else if (result == HttpDownloadObject::resultCancelled)
        states.set(row, State::cancelled);   // the bar stays where the transfer was stopped
    else
    {
        // A message without a known result means the item is under way, so the first one takes the
        // row out of waiting.
        if (states[row] != State::running)
            states.set(row, State::running);
        if (p != 0.0)
            progress.set(row, p);
    }
}

void DownloadRows::runEnded()
{
    for (int row = 0; row < states.size(); ++row)
    {
        if (states[row] == State::waiting)
            states.set(row, State::notStarted);
        else if (states[row] == State::running)
            states.set(row, State::cancelled);
    }
}

juce::String DownloadRows::wordOf(int row) const
{
    switch (states[row])
    {
        case State::waiting: return "Waiting";
        case State::finished: return "Finished";
        case State::failed: return "Failed";
        case State::cancelled: return "Cancelled";
        case State::notStarted: return "Not started";
        case State::skipped: return "Skipped";
        case State::idle:
        case State::running: break;
    }
    return {};
}

int DownloadRows::failedCount() const
{
    int n = 0;
    for (const auto s : states)
        n += s == State::failed ? 1 : 0;
    return n;
}
