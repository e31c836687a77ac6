#include "SiteDatabaseStandIn.h"
#include "Logging.h"

SiteDatabase* theSiteDatabase = nullptr;
ActiveAlarms* theActiveAlarms = nullptr;

SiteDatabase::SiteDatabase(const juce::File& f) : file(f)
{
    logPrintf("SiteDatabase: %s", file.getFullPathName().toRawUTF8());
}

SiteDatabase::~SiteDatabase()
{
    logPrintf("~SiteDatabase");
}

void SiteDatabase::actionListenerCallback(const juce::String&) {}

void SiteDatabase::setMaxReplaySegments(int n)
{
    if (theSiteDatabase != nullptr)
        theSiteDatabase->maxReplaySegments = n;
}

void SiteDatabase::setMaxLiveSegmentsHi(int n)
{
    if (theSiteDatabase != nullptr)
        theSiteDatabase->maxLiveHi = n;
}

void SiteDatabase::setMaxLiveSegmentsMed(int n)
{
    if (theSiteDatabase != nullptr)
        theSiteDatabase->maxLiveMed = n;
}

void SiteDatabase::setMaxLiveSegmentsLo(int n)
{
    if (theSiteDatabase != nullptr)
        theSiteDatabase->maxLiveLo = n;
}

void SiteDatabase::setMaxLiveSegmentsVeryLo(int n)
{
    if (theSiteDatabase != nullptr)
        theSiteDatabase->maxLiveVeryLo = n;
}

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
