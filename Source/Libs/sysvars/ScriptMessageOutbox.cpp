#include "ScriptMessageOutbox.h"

#include <vector>

ScriptMessageOutbox::ScriptMessageOutbox(std::function<void(const juce::String&)> deliverTo) : deliver(std::move(deliverTo)) {}

ScriptMessageOutbox::~ScriptMessageOutbox()
{
    close();
    cancelPendingUpdate();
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
    std::unique_lock<std::mutex> held(lock);
    if (closed)
        return false;
    if (replaceKey.isNotEmpty())
        if (const auto found = replaceable.find(replaceKey); found != replaceable.end())
        {
            waiting[(size_t) (found->second - firstSequence)].text = text;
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
    waiting.push_back({ text, replaceKey });
    held.unlock();
    triggerAsyncUpdate();
    return true;
}

void ScriptMessageOutbox::handleAsyncUpdate()
{
    std::vector<juce::String> batch;
    bool more = false;
    {
        std::lock_guard<std::mutex> held(lock);
        while (! waiting.empty() && (int) batch.size() < batchSize)
        {
            auto& entry = waiting.front();
            if (entry.key.isNotEmpty())
                if (const auto found = replaceable.find(entry.key); found != replaceable.end() && found->second == firstSequence)
                    replaceable.erase(found);
            batch.push_back(std::move(entry.text));
            waiting.pop_front();
            ++firstSequence;
        }
        more = ! waiting.empty();
        room.notify_all();
    }
    for (const auto& text : batch)
        deliver(text);
    // The next batch comes after what this one posted, so the framework's queue stays short.
    if (more)
        triggerAsyncUpdate();
}
