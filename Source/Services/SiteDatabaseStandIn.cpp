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

juce::var SiteDatabase::getServerDetailsFull(const juce::String&) const
{
    return {};
}

juce::String SiteDatabase::buildSiteListJson(const juce::String& siteId) const
{
    auto* document = new juce::DynamicObject();
    document->setProperty("camlist_version", "1.1");
    document->setProperty("site_id", siteId);
    document->setProperty("system_type", "KvHD");
    document->setProperty("sw_version", "2.0.0");
    document->setProperty("sites", juce::Array<juce::var>());
    return juce::JSON::toString(juce::var(document));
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
