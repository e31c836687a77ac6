#pragma once
#include <algorithm>
#include <mutex>
#include <vector>

// Listeners of a service or a view: added once, called last-added first, safe to change from any
// thread.
template <typename Listener>
class ListenerSet
{
public:
    void add(Listener* l)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (l != nullptr && std::find(items.begin(), items.end(), l) == items.end())
            items.push_back(l);
    }
    void remove(Listener* l)
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = std::find(items.begin(), items.end(), l);
        if (it == items.end())
            return;
        auto position = static_cast<size_t>(it - items.begin());
        items.erase(it);
        // Walks under way keep their place: an entry removed below a walk's position moves it
        // down by one, so nothing is skipped or called twice.
        for (auto* walk : walks)
            if (position < *walk)
                --*walk;
    }

    // Walks the live list from the last entry to the first: a listener may remove itself or
    // others during the call (one removed meanwhile is not called), and one added meanwhile is
    // not called by this walk.
    template <typename Call>
    void call(Call&& c)
    {
        size_t next;
        {
            std::lock_guard<std::mutex> guard(lock);
            next = items.size();
            walks.push_back(&next);
        }
        struct Done
        {
            ListenerSet& set;
            size_t* walk;
            ~Done()
            {
                std::lock_guard<std::mutex> guard(set.lock);
                set.walks.erase(std::find(set.walks.begin(), set.walks.end(), walk));
            }
        } done { *this, &next };
        for (;;)
        {
            Listener* l = nullptr;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (next == 0)
                    break;
                l = items[--next];
            }
            c(*l);
        }
    }
    size_t size()
    {
        std::lock_guard<std::mutex> guard(lock);
        return items.size();
    }

private:
    std::mutex lock;
    std::vector<Listener*> items;
    std::vector<size_t*> walks;
};
