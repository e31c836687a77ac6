#pragma once
// What the network services may ask of the site database, answered by one database. The
// main content component registers it while that database exists.
#include "ServicesSiteAccess.h"
#include "SiteDatabase.h"

class SiteDatabaseAccess final : public ServicesSiteAccess
{
public:
    explicit SiteDatabaseAccess(const SiteDatabase& d) : database(d) {}

    juce::var getServerDetailsFull(const juce::String& siteId) override { return database.getServerDetailsFull(siteId); }
    juce::String buildSiteListJson(const juce::String& siteId) override { return database.buildSiteListJson(siteId); }

private:
    const SiteDatabase& database;
};
