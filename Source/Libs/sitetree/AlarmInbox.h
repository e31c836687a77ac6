#pragma once
// Alarm messages on their way from the alarm receiver's threads to the active-alarm list. An
// activation is cut and parsed on the thread that posts it; the message thread takes what waits
// in turns, a few messages and a few kilobytes of payload a turn, so that a flood of alarms
// never holds it: each alarm it takes goes out to a hundred listeners or so (the tree, the
// scripts, the tiles), which read it one by one. Beyond what may wait, in messages or bytes,
// the oldest waiting messages go, with one log line for a run of them.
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
    static constexpr int turnMs = 50;
    // A turn takes at most this many messages, and stops after the one that brings its payloads
    // to payloadBytesPerTurn (it takes one at least): about 200 small alarms a second.
    static constexpr int messagesPerTurn = 10;
    static constexpr size_t payloadBytesPerTurn = 16 * 1024;
    static constexpr int maxWaiting = 2000;
    static constexpr size_t maxWaitingBytes = 16 * 1024 * 1024;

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
    void takeTurn();
    void timerCallback() override;

    // Lets the wake-up posted to the message thread find out whether the inbox still exists.
    struct Anchor
    {
        AlarmInbox* inbox = nullptr;
    };

    const Deliver deliver;
    std::shared_ptr<Anchor> anchor;
    mutable std::mutex lock;
    // Handed from the posting threads to the message thread under the lock.
    std::deque<Entry> waiting;
    size_t waitingBytes = 0;
    bool woken = false;   // a turn is posted or the timer runs
    double lastTurnMs = 0.0;   // message thread
    LogThrottle dropLog { 10000, 1 };
};
