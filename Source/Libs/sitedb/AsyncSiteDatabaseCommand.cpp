/*
 * Raises the shared pending flag and starts a 200 ms timer; when it fires, the flag drops, a
 * target that still exists and is visible gets parentHierarchyChanged(), and the object deletes
 * itself.
 */
#include "AsyncSiteDatabaseCommand.h"

AsyncSiteDatabaseCommand::AsyncSiteDatabaseCommand(juce::Component* t, const juce::String& a, const juce::String& unused,
                                                   std::shared_ptr<bool> p)
    : target(t), action(a), second(unused), pending(std::move(p))
{
    if (pending != nullptr)
        *pending = true;
    startTimer(200);
}

void AsyncSiteDatabaseCommand::timerCallback()
{
    stopTimer();
    if (pending != nullptr)
        *pending = false;
    if (action == "parentHierarchyChanged" && target != nullptr && target->isVisible())
        target->parentHierarchyChanged();
    delete this;
}
