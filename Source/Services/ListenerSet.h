/*
 * Keeps a list of listener pointers behind a mutex and calls them from a copy. The set does not
 * own its listeners.
 */
#pragma once
#include <algorithm>
#include <mutex>
#include <vector>

// Listeners of a service: added once, called last-added first, safe to change from any thread.
template <typename Listener>
class ListenerSet
{
public:
    void add(Listener* l)
    {
        std::lock_guard<std::mutex> guard(lock);
        // Null and repeated listeners are ignored, so one remove is enough.
        if (l != nullptr && std::find(items.begin(), items.end(), l) == items.end())
            items.push_back(l);
    }
    void remove(Listener* l)
    {
        std::lock_guard<std::mutex> guard(lock);
        items.erase(std::remove(items.begin(), items.end(), l), items.end());
    }
    template <typename Call>
    void call(Call&& c)
    {
        // The lock is released before the calls, because a callback that adds or removes a
        // listener would otherwise block on this non-recursive mutex. Such changes take effect
        // from the next round.
        std::vector<Listener*> copy;
        {
            std::lock_guard<std::mutex> guard(lock);
            copy = items;
        }
        for (auto it = copy.rbegin(); it != copy.rend(); ++it)
            c(**it);
    }
    size_t size()
    {
        std::lock_guard<std::mutex> guard(lock);
        return items.size();
    }

private:
    std::mutex lock;
    std::vector<Listener*> items;
};
