#include "AlarmInbox.h"

#include <vector>

namespace
{
// What a message other than an activation holds, near enough: the texts of its own keys (a
// list's element may carry anything).
size_t approximateBytes(const juce::var& message)
{
    size_t bytes = 64;
    if (auto* o = message.getDynamicObject())
        for (const auto& p : o->getProperties())
            bytes += 16 + (size_t) p.value.toString().getNumBytesAsUTF8();
    return bytes;
}
} // namespace

AlarmInbox::AlarmInbox(Deliver deliverEntry) : deliver(std::move(deliverEntry)), anchor(std::make_shared<Anchor>())
{
    anchor->inbox = this;
}

AlarmInbox::~AlarmInbox()
{
    stopTimer();
    anchor->inbox = nullptr;
}

int AlarmInbox::getNumWaiting() const
{
    const std::lock_guard<std::mutex> held(lock);
    return (int) waiting.size();
}

void AlarmInbox::post(const juce::var& message)
{
    if (! message.isObject() || message["type"].toString() != "AlarmMessage")
        return;
    Entry entry;
    if (message["action"].toString() == "activation")
    {
        entry.activation = ActiveAlarms::prepareActivation(message);
        entry.bytes = (size_t) entry.activation->messageJson.getNumBytesAsUTF8()
                      + (entry.activation->entry != nullptr ? entry.activation->entry->textBytes : 0);
    }
    else
    {
        entry.message = message.clone();
        entry.bytes = approximateBytes(entry.message);
    }

    int dropped = 0;
    bool wake = false;
    {
        const std::lock_guard<std::mutex> held(lock);
        waitingBytes += entry.bytes;
        waiting.push_back(std::move(entry));
        while (waiting.size() > 1 && ((int) waiting.size() > maxWaiting || waitingBytes > maxWaitingBytes))
        {
            waitingBytes -= std::min(waitingBytes, waiting.front().bytes);
            waiting.pop_front();
            ++dropped;
        }
        wake = ! std::exchange(woken, true);
    }
    if (dropped > 0)
        logThrottled(dropLog, "dropped", "AlarmInbox: %d waiting alarm message%s dropped: at most %d (%d MiB) wait, and about %d a second are taken",
                     dropped, dropped == 1 ? "" : "s", maxWaiting, (int) (maxWaitingBytes >> 20), messagesPerTurn * 1000 / turnMs);
    if (wake)
        juce::MessageManager::callAsync([keep = anchor] {
            if (keep->inbox != nullptr)
                keep->inbox->takeTurn();
        });
}

void AlarmInbox::timerCallback()
{
    // The framework's timer thread may count the time it was idle against a timer just started,
    // and call it at once: the pace is kept here.
    if (juce::Time::getMillisecondCounterHiRes() - lastTurnMs >= turnMs * 0.9)
        takeTurn();
}

void AlarmInbox::takeTurn()
{
    lastTurnMs = juce::Time::getMillisecondCounterHiRes();
    std::vector<Entry> turn;
    bool more = false;
    {
        const std::lock_guard<std::mutex> held(lock);
        size_t payload = 0;
        while (! waiting.empty() && (int) turn.size() < messagesPerTurn && payload < payloadBytesPerTurn)
        {
            payload += waiting.front().bytes;
            waitingBytes -= std::min(waitingBytes, waiting.front().bytes);
            turn.push_back(std::move(waiting.front()));
            waiting.pop_front();
        }
        more = ! waiting.empty();
        woken = more;
    }
    // The anchor is cleared by the destructor, on this thread: an inbox deleted by a delivery
    // (the console closing) stops here.
    const auto keep = anchor;
    for (auto& entry : turn)
    {
        if (keep->inbox == nullptr)
            return;
        deliver(entry);
    }
    if (keep->inbox == nullptr)
        return;
    if (more)
    {
        if (! isTimerRunning())
            startTimer(turnMs);
    }
    else
        stopTimer();
}
