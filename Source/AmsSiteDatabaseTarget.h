#pragma once
// What the asset-server client's replies change, carried out on the message thread against the
// console's site database (the worker thread waits for each step, and gives up when asked to
// exit). Holds no pointer of its own: the database is looked up when each step runs.
#include "AmsReplies.h"

class AmsSiteDatabaseTarget : public AmsSiteTarget
{
public:
    juce::StringArray getSiteIds() override;
    bool setSiteAvailable(const juce::String& siteId, bool available) override;
    void setSitePosition(const juce::String& siteId, double latitude, double longitude) override;
    void setAllSitesAvailable() override;
    void hierarchyChanged() override;
};
