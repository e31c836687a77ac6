#pragma once
// The messages scripts send through the global store (variable writes, action messages) on
// their way to the message thread. A script in a loop sends far more than the message thread
// can take, and a message posted for each one filled the framework's queue, whose front is
// taken by moving the whole queue: the console froze for seconds and a quit waited behind the
// flood. Here they wait in a bounded queue instead: the message thread takes them in small
// batches, a write to a variable whose earlier write is still waiting replaces that one, and a
// script thread that finds the queue full waits (never the message thread) until there is room,
// the queue closes or its thread is asked to stop.
//
// The framework's queue is handled until it is empty before the event loop looks at its X
// connection or any other descriptor again; a batch posted into that queue, and what its
// messages post in turn, kept the window from ever hearing its events while a script sent
// without pause, and a quit signal was never seen. Each batch is therefore taken at a turn of
// the event loop of its own (a descriptor the loop watches, set up on the message thread at the
// first message), and a batch holds at most batchSize messages and batchBytes of text (at least
// one message), so that what the console's parts do with one batch stays short.
#include "JuceIncludes.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

class ScriptMessageOutbox : private juce::AsyncUpdater
{
public:
    // Each message is handed to `deliver` on the message thread, in the order sent.
    explicit ScriptMessageOutbox(std::function<void(const juce::String&)> deliver);
    // Closes the queue; the messages still waiting are dropped.
    ~ScriptMessageOutbox() override;

    // From any thread. A non-empty key marks a write that a later one with the same key may
    // replace while it waits, as long as no message without a key was sent in between. False
    // when the message was dropped: the queue is closed or the sending thread is to stop.
    bool post(const juce::String& text, const juce::String& replaceKey = {});
    // Wakes every waiting sender and takes no more messages.
    void close();
    int numWaiting() const;

    static constexpr int maxWaiting = 256;         // a script thread waits beyond this
    static constexpr int batchSize = 32;           // taken by the message thread at once
    static constexpr size_t batchBytes = 64 * 1024;

private:
    // Message thread: sets up the descriptor, or without one hands a batch on at once.
    void handleAsyncUpdate() override;
    // Message thread: hands one batch on and, when more wait, asks for the loop's next turn.
    void deliverBatch();
    // Any thread: a batch at the event loop's next turn.
    void wake();

    std::function<void(const juce::String&)> deliver;
    mutable std::mutex lock;
    std::condition_variable room, idle;
    struct Entry
    {
        juce::String text, key;
        size_t bytes = 0;
    };
    std::deque<Entry> waiting;
    uint64_t firstSequence = 0;                               // the sequence number of waiting.front()
    std::unordered_map<juce::String, uint64_t> replaceable;    // key -> sequence of its waiting write
    int sendersInside = 0;
    bool closed = false;
    bool deliveryDue = false;   // a batch is asked for (an async update or the loop's next turn)

    // The descriptor the event loop watches for the next batch, written from any thread; made
    // and registered on the message thread. The loop's callback finds this object through
    // `alive`, which the destructor clears before the descriptor goes.
    std::atomic<int> turnDescriptor { -1 };
    bool turnTried = false;   // message thread
    std::shared_ptr<std::atomic<ScriptMessageOutbox*>> alive;

    JUCE_DECLARE_NON_COPYABLE(ScriptMessageOutbox)
};
