#include "AmsSiteDatabaseTarget.h"
#include "SiteDatabase.h"
#include "ConsoleSiteDatabase.h"

#include <juce_events/juce_events.h>
#include <memory>

namespace
{
constexpr int siteIdField = 6;

// Runs the step on the message thread and waits for it; on the message thread itself it runs at once.
template <typename Step>
void onMessageThread(Step&& step)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return;
    if (mm->isThisTheMessageThread())
    {
        step();
        return;
    }
    auto done = std::make_shared<juce::WaitableEvent>();
    auto work = std::make_shared<std::function<void()>>(std::forward<Step>(step));
    if (! juce::MessageManager::callAsync([done, work] {
            (*work)();
            done->signal();
        }))
        return;
    auto* self = juce::Thread::getCurrentThread();
    while (! done->wait(50))
        if (self != nullptr && self->threadShouldExit())
            return;
}
}

juce::StringArray AmsSiteDatabaseTarget::getSiteIds()
{
    auto ids = std::make_shared<juce::StringArray>();
    onMessageThread([ids] {
        if (theSiteDatabase != nullptr)
            *ids = theSiteDatabase->getSiteFieldList(siteIdField);
    });
    return *ids;
}

bool AmsSiteDatabaseTarget::setSiteAvailable(const juce::String& siteId, bool available)
{
    auto result = std::make_shared<bool>(false);
    onMessageThread([result, siteId, available] {
        if (theSiteDatabase != nullptr)
            *result = theSiteDatabase->setSiteFlagBySiteId(siteId, available, false);
    });
    return *result;
}

void AmsSiteDatabaseTarget::setSitePosition(const juce::String& siteId, double latitude, double longitude)
{
    onMessageThread([siteId, latitude, longitude] {
        if (theSiteDatabase == nullptr)
            return;
        theSiteDatabase->setSiteLatitudeBySiteId(latitude, siteId);
        theSiteDatabase->setSiteLongitudeBySiteId(longitude, siteId);
    });
}

void AmsSiteDatabaseTarget::setAllSitesAvailable()
{
    onMessageThread([] {
        if (theSiteDatabase != nullptr)
            theSiteDatabase->setSiteFlagBySiteId({}, true, true);
    });
}

void AmsSiteDatabaseTarget::hierarchyChanged()
{
    onMessageThread([] { SiteDatabase::notifyHierarchyChanged(); });
}
