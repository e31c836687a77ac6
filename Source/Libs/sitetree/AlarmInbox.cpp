#include "AlarmInbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

AlarmInbox::AlarmInbox(Deliver deliverEntry) : deliver(std::move(deliverEntry)), anchor(std::make_shared<Anchor>())
{
    anchor->inbox = this;
    // The framework's event loop exists with its message manager, and takes no descriptor before.
    juce::MessageManager::getInstance();
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd >= 0)
        // The loop may call a callback of the pass it is in after its removal: the anchor tells.
        juce::LinuxEventLoop::registerFdCallback(wakeFd, [keep = anchor](int) {
            if (keep->inbox != nullptr)
                keep->inbox->onEventLoopPass();
        });
}

AlarmInbox::~AlarmInbox()
{
    stopTimer();
    anchor->inbox = nullptr;
    if (wakeFd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback(wakeFd);
        ::close(wakeFd);
    }
}

int AlarmInbox::getNumWaiting() const
{
    const std::lock_guard<std::mutex> held(lock);
    return (int) waiting.size();
}

void AlarmInbox::wake() const
{
    if (wakeFd >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
        return;
    }
    juce::MessageManager::callAsync([keep = anchor] {
        if (keep->inbox != nullptr)
            keep->inbox->onEventLoopPass();
    });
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
    bool due = false;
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
        if (stage == Stage::idle)
        {
            stage = Stage::due;
            due = true;
        }
    }
    if (dropped > 0)
        logThrottled(dropLog, "dropped",
                     "AlarmInbox: %d waiting alarm message%s dropped: at most %d (%d MiB) wait, and at most about %d a second are taken",
                     dropped, dropped == 1 ? "" : "s", maxWaiting, (int) (maxWaitingBytes >> 20), messagesPerTurn * 1000 / turnMs);
    if (due)
        wake();
}

void AlarmInbox::onEventLoopPass()
{
    if (wakeFd >= 0)
    {
        uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(wakeFd, &count, sizeof count);
    }
    Stage now;
    {
        const std::lock_guard<std::mutex> held(lock);
        now = stage;
    }
    switch (now)
    {
        case Stage::due:
            takeTurn();
            break;
        case Stage::settling:
        {
            // The loop calls its callbacks in the order of their descriptors, so the messages of
            // the turn may be handled after this call in the same pass: the next pass is after.
            {
                const std::lock_guard<std::mutex> held(lock);
                stage = Stage::settled;
            }
            wake();
            break;
        }
        case Stage::settled:
        {
            const double busyMs = nowMs() - turnStartMs;
            if (busyMs > busyTurnMs)
                perTurn = std::max(1, perTurn / 2);
            else if (busyMs < busyTurnMs / 2)
                perTurn = std::min(messagesPerTurn, perTurn + 1);
            {
                const std::lock_guard<std::mutex> held(lock);
                stage = Stage::pausing;
            }
            // As long again as the turn kept the thread, for everything else it has to do.
            pauseMs = std::max((double) turnMs, busyMs);
            startTimer(std::max(1, (int) pauseMs));
            break;
        }
        case Stage::idle:
        case Stage::pausing:
            break;
    }
}

void AlarmInbox::timerCallback()
{
    // The framework's timer thread may count the time it was idle against a timer just started,
    // and call it early: the pause is kept here.
    if (nowMs() - turnStartMs < pauseMs * 0.9)
        return;
    stopTimer();
    bool due = false;
    {
        const std::lock_guard<std::mutex> held(lock);
        due = ! waiting.empty();
        stage = due ? Stage::due : Stage::idle;
    }
    if (due)
        wake();
}

void AlarmInbox::takeTurn()
{
    turnStartMs = nowMs();
    std::vector<Entry> turn;
    {
        const std::lock_guard<std::mutex> held(lock);
        size_t payload = 0;
        while (! waiting.empty() && (int) turn.size() < perTurn && payload < payloadBytesPerTurn)
        {
            payload += waiting.front().bytes;
            waitingBytes -= std::min(waitingBytes, waiting.front().bytes);
            turn.push_back(std::move(waiting.front()));
            waiting.pop_front();
        }
        stage = Stage::settling;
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
    if (keep->inbox != nullptr)
        wake();
}
