#pragma once
// The little the network services need of the site database: a site's full record (MQTT
// broker credentials) and the site-list document (control server). The console registers
// an adapter over its site database while that database exists.
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

class ServicesSiteAccess
{
public:
    virtual ~ServicesSiteAccess() = default;
    // The site's record as an object with "user", "pass_mqtt", "url", ... (passwords in the
    // clear); void when the site is unknown.
    virtual juce::var getServerDetailsFull(const juce::String& siteId) = 0;
    // The JSON site-list document ("camlist_version", "site_id", "system_type", "sw_version",
    // "sites"), shared by its readers; answered on the caller's thread, never null.
    virtual std::shared_ptr<const std::string> siteListDocument(const juce::String& siteId) = 0;

    // Null clears it. Clearing waits until a call that is using the old one has returned, so
    // the site database may be deleted right after it has been unregistered.
    static void setInstance(ServicesSiteAccess* access);
    // Runs the call with the registered instance; false (and no call) when none is registered.
    static bool use(const std::function<void(ServicesSiteAccess&)>& call);
};
