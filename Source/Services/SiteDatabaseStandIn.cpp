#include "SiteDatabaseStandIn.h"
#include "Logging.h"
#include "SiteDatabaseQueries.h"

SiteDatabase* theSiteDatabase = nullptr;
ActiveAlarms* theActiveAlarms = nullptr;

namespace
{
// The console's database answers device queries and the camera, decoder and directory requests
// too: every database made in this program gets them at construction.
const bool deviceQueriesRegistered = [] {
    registerSiteDatabaseQueries();
    return true;
}();
} // namespace

ActiveAlarms::ActiveAlarms()
{
    logPrintf("ActiveAlarms: ");
}

ActiveAlarms::~ActiveAlarms()
{
    logPrintf("~ActiveAlarms");
}

void ActiveAlarms::handleMessage(const juce::var&) {}

void ActiveAlarms::selectAlarmCamera(const juce::String&) {}

void ActiveAlarms::removeAlarm(const juce::String& almId)
{
    auto* m = new juce::DynamicObject();
    m->setProperty("type", "AlarmMessage");
    m->setProperty("origin", "ActiveAlarms");
    m->setProperty("action", "remove");
    m->setProperty("almid", almId);
    handleMessage(juce::var(m));
}
