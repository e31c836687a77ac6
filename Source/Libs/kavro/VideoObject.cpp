/*
 * Keeps the list that callListeners walks. The lock is recursive, so that a callback can add or
 * remove listeners on the thread that is walking the list.
 */
#include "VideoObject.h"
#include <algorithm>

VideoObject::~VideoObject()
{
    std::lock_guard<std::recursive_mutex> guard (listenerLock);
    listeners.clear();
}

void VideoObject::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> guard (listenerLock);
    // A second registration is ignored, so a single removeListener is enough.
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void VideoObject::removeListener (Listener* listener)
{
    std::lock_guard<std::recursive_mutex> guard (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

int VideoObject::getNumListeners() const
{
    std::lock_guard<std::recursive_mutex> guard (listenerLock);
    return (int) listeners.size();
}
