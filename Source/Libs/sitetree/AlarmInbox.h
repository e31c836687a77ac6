#pragma once
// Alarm messages on their way from the alarm receiver's threads to the active-alarm list. An
// activation is cut and parsed on the thread that posts it; the message thread takes what waits
// in turns, so that a flood of alarms never holds it. Each alarm it takes goes out to a hundred
// listeners or so (the tree, the scripts, the tiles), which read it one by one after the turn,
// and the framework reads the window's events only once all its posted messages are done: a
// turn is therefore taken from the event loop itself, once the messages of the last turn have
// all been handled, and the next one follows at least as long after as that took. A turn that
// made the message thread busy for long makes the next ones smaller. Beyond what may wait, in
// messages or bytes, the oldest waiting messages go, with one log line for a run of them.
#include "ActiveAlarms.h"
#include "Logging.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class AlarmInbox : private juce::Timer
{
public:
    // A turn takes at most messagesPerTurn messages, and stops after the one that brings its
    // payloads to payloadBytesPerTurn (it takes one at least); turns are turnMs apart at the
    // least: about 200 small alarms a second. A turn whose messages kept the message thread
    // longer than busyTurnMs halves the next turns, down to one message.
    static constexpr int turnMs = 50;
    static constexpr int messagesPerTurn = 10;
    static constexpr size_t payloadBytesPerTurn = 16 * 1024;
    static constexpr double busyTurnMs = 50.0;
    // What may wait: some seconds of alarms at the full pace, far more than a burst of real ones.
    static constexpr int maxWaiting = 500;
    static constexpr size_t maxWaitingBytes = 8 * 1024 * 1024;

    struct Entry
    {
        juce::var message;                        // any other message, a copy of its own
        std::shared_ptr<PreparedAlarm> activation; // an activation, prepared
        size_t bytes = 0;
    };
    // Called on the message thread for each message, in the order they were posted.
    using Deliver = std::function<void(Entry& entry)>;

    // Made on the message thread.
    explicit AlarmInbox(Deliver deliver);
    // On the message thread; what still waits is dropped.
    ~AlarmInbox() override;

    // Any thread; only "AlarmMessage" objects are taken.
    void post(const juce::var& message);
    int getNumWaiting() const;

private:
    // Where the turns stand. Posting threads only ever move idle to due.
    enum class Stage
    {
        idle,      // nothing waits
        due,       // a turn is to be taken at the next pass of the event loop
        settling,  // a turn was taken; its messages are being handled
        settled,   // ... and were, unless they came after this stage's pass
        pausing    // the timer runs until the next turn is due
    };
    void onEventLoopPass();
    void takeTurn();
    void timerCallback() override;
    void wake() const;

    // Lets the event loop's callback, and a wake-up posted instead, find out whether the inbox
    // still exists (both run on the message thread, where the destructor clears it).
    struct Anchor
    {
        AlarmInbox* inbox = nullptr;
    };

    const Deliver deliver;
    std::shared_ptr<Anchor> anchor;
    // An event counter the event loop watches: written, it makes the loop call onEventLoopPass
    // in its next pass, after the messages posted before the pass.
    int wakeFd = -1;
    mutable std::mutex lock;
    // Handed from the posting threads to the message thread under the lock.
    std::deque<Entry> waiting;
    size_t waitingBytes = 0;
    Stage stage = Stage::idle;   // under the lock
    // The pace (message thread): messages a turn, when the last turn began and the pause after.
    int perTurn = messagesPerTurn;
    double turnStartMs = 0.0, pauseMs = 0.0;
    LogThrottle dropLog { 10000, 1 };
};
