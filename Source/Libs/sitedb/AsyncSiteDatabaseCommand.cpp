#include "AsyncSiteDatabaseCommand.h"

AsyncSiteDatabaseCommand::AsyncSiteDatabaseCommand(juce::Component* t, const juce::String& a, const juce::String& unused)
    : target(t), action(a), second(unused)
{
    startTimer(200);
}

void AsyncSiteDatabaseCommand::timerCallback()
{
    stopTimer();
    if (action == "parentHierarchyChanged" && target != nullptr && target->isVisible())
        target->parentHierarchyChanged();
    delete this;
}
