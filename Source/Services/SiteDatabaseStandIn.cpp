#include "SiteDatabaseStandIn.h"
#include "Logging.h"

SiteDatabase* theSiteDatabase = nullptr;
ActiveAlarms* theActiveAlarms = nullptr;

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
