#include "ScriptMessageOutbox.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

ScriptMessageOutbox::ScriptMessageOutbox(std::function<void(const juce::String&)> deliverTo)
    : deliver(std::move(deliverTo)), alive(std::make_shared<std::atomic<ScriptMessageOutbox*>>(this))
{
}

ScriptMessageOutbox::~ScriptMessageOutbox()
{
    close();
    cancelPendingUpdate();
    alive->store(nullptr);
    if (const int fd = turnDescriptor.exchange(-1); fd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback(fd);
        ::close(fd);
    }
}

void ScriptMessageOutbox::close()
{
    std::unique_lock<std::mutex> held(lock);
    closed = true;
    waiting.clear();
    replaceable.clear();
    room.notify_all();
    // A sender woken here still reads this object: it leaves before the object may go.
    idle.wait(held, [this] { return sendersInside == 0; });
}

int ScriptMessageOutbox::numWaiting() const
{
    std::lock_guard<std::mutex> held(lock);
    return (int) waiting.size();
}

bool ScriptMessageOutbox::post(const juce::String& text, const juce::String& replaceKey)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    const bool onMessageThread = mm == nullptr || mm->isThisTheMessageThread();
    const auto bytes = text.getNumBytesAsUTF8();
    std::unique_lock<std::mutex> held(lock);
    if (closed)
        return false;
    if (replaceKey.isNotEmpty())
        if (const auto found = replaceable.find(replaceKey); found != replaceable.end())
        {
            auto& entry = waiting[(size_t) (found->second - firstSequence)];
            entry.text = text;
            entry.bytes = bytes;
            return true;
        }
    // The message thread never waits for itself; a script thread waits in short steps, so that
    // a stop of its thread ends the wait even when nobody takes messages any more.
    if (! onMessageThread)
    {
        ++sendersInside;
        while (! closed && (int) waiting.size() >= maxWaiting && ! juce::Thread::currentThreadShouldExit())
            room.wait_for(held, std::chrono::milliseconds(20));
        if (--sendersInside == 0)
            idle.notify_all();
        if (closed || (int) waiting.size() >= maxWaiting)
            return false;
    }
    if (replaceKey.isEmpty())
        replaceable.clear();   // a later write must not move ahead of this message
    else
        replaceable[replaceKey] = firstSequence + waiting.size();
    waiting.push_back({ text, replaceKey, bytes });
    // While a batch is asked for, the message thread comes for this one too.
    const bool ask = ! deliveryDue;
    deliveryDue = true;
    held.unlock();
    if (ask)
        wake();
    return true;
}

void ScriptMessageOutbox::wake()
{
    // Before the descriptor exists, and should it fail, the message thread comes by way of the
    // framework's queue.
    const int fd = turnDescriptor.load();
    if (fd < 0 || ::eventfd_write(fd, 1) != 0)
        triggerAsyncUpdate();
}

void ScriptMessageOutbox::handleAsyncUpdate()
{
    if (! turnTried)
    {
        turnTried = true;
        const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd >= 0)
        {
            juce::LinuxEventLoop::registerFdCallback(fd, [token = alive](int readable) {
                eventfd_t count = 0;
                [[maybe_unused]] const auto ignored = ::eventfd_read(readable, &count);
                if (auto* self = token->load())
                    self->deliverBatch();
            });
            turnDescriptor = fd;
        }
    }
    if (turnDescriptor.load() >= 0 && ::eventfd_write(turnDescriptor.load(), 1) == 0)
        return;
    deliverBatch();
}

void ScriptMessageOutbox::deliverBatch()
{
    std::vector<juce::String> batch;
    bool more = false;
    {
        std::lock_guard<std::mutex> held(lock);
        size_t bytes = 0;
        while (! waiting.empty() && (int) batch.size() < batchSize && (batch.empty() || bytes + waiting.front().bytes <= batchBytes))
        {
            auto& entry = waiting.front();
            if (entry.key.isNotEmpty())
                if (const auto found = replaceable.find(entry.key); found != replaceable.end() && found->second == firstSequence)
                    replaceable.erase(found);
            bytes += entry.bytes;
            batch.push_back(std::move(entry.text));
            waiting.pop_front();
            ++firstSequence;
        }
        more = ! waiting.empty();
        deliveryDue = more;
        room.notify_all();
    }
    for (const auto& text : batch)
        deliver(text);
    if (more)
        wake();
}
