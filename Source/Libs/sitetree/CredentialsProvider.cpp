#include "CredentialsProvider.h"
#include <Utilities.h>

#include <algorithm>
#include <mutex>
#include <map>
#include <unordered_map>

namespace credentials
{
namespace
{
constexpr int httpPort = 80;
constexpr int httpsPort = 443;

// Held while providers are asked, so removal waits for a look-up that may be using the provider.
std::mutex registryLock;
// Every site row of the tree is a provider, a hundred thousand of them in a large estate: they
// come and go by their place in the order of adding (the latest is asked first), never by a walk
// over all of them.
struct Registry
{
    std::map<uint64_t, CredentialsProvider*> byOrder;
    std::unordered_map<CredentialsProvider*, uint64_t> orderOf;
    uint64_t next = 0;
};
Registry& registry()
{
    static Registry providers;
    return providers;
}

juce::String property(const juce::var& object, const char* key)
{
    if (auto* o = object.getDynamicObject())
        return o->getProperty(key).toString();
    return {};
}
} // namespace

Endpoint endpointOf(const juce::String& address, bool https)
{
    juce::String rest = address.trim();
    const int scheme = rest.indexOf("://");
    if (scheme >= 0)
    {
        const auto name = rest.substring(0, scheme).toLowerCase();
        if (name == "https")
            https = true;
        else if (name == "http")
            https = false;
        rest = rest.substring(scheme + 3);
    }
    const int pathStart = rest.indexOfAnyOf("/?#");
    if (pathStart >= 0)
        rest = rest.substring(0, pathStart);
    const int at = rest.lastIndexOfChar('@');
    if (at >= 0)
        rest = rest.substring(at + 1);

    Endpoint e;
    e.port = https ? httpsPort : httpPort;
    juce::String portText;
    if (rest.startsWithChar('['))
    {
        const int close = rest.indexOfChar(']');
        if (close < 0)
            return {};
        e.host = rest.substring(1, close);
        const auto after = rest.substring(close + 1);
        if (after.startsWithChar(':'))
            portText = after.substring(1);
        else if (after.isNotEmpty())
            return {};
    }
    else
    {
        const int colon = rest.indexOfChar(':');
        // More than one colon without brackets is a bare IPv6 address with no port.
        if (colon >= 0 && rest.indexOfChar(colon + 1, ':') < 0)
        {
            e.host = rest.substring(0, colon);
            portText = rest.substring(colon + 1);
        }
        else
        {
            e.host = rest;
        }
    }
    if (portText.isNotEmpty())
    {
        if (! portText.containsOnly("0123456789") || portText.length() > 5)
            return {};
        e.port = leadingInt(portText);
        if (e.port <= 0 || e.port > 65535)
            return {};
    }
    e.host = e.host.toLowerCase();
    return e;
}

SiteLogin siteLoginOf(const juce::var& site)
{
    SiteLogin login;
    const auto httpsText = property(site, "connection_https");
    const bool https = leadingInt(httpsText) != 0 || httpsText.equalsIgnoreCase("true");
    login.endpoint = endpointOf(property(site, "url"), https);
    login.user = property(site, "user");
    login.passMenu = property(site, "pass_menu");
    login.passVideo = property(site, "pass_video");
    login.passDownload = property(site, "pass_download");
    return login;
}

bool answer(const SiteLogin& login, const juce::String& host, int port, const juce::String& realm, juce::String& user,
            juce::String& password)
{
    if (! login.endpoint.isValid() || login.endpoint.port != port || login.endpoint.host != host.trim().toLowerCase())
        return false;
    const juce::String* pass = nullptr;
    if (realm.equalsIgnoreCase("Menu Configuration"))
        pass = &login.passMenu;
    else if (realm.equalsIgnoreCase("Remote Users"))
        pass = &login.passVideo;
    else if (realm.equalsIgnoreCase("Video HTTP"))
        pass = &login.passDownload;
    if (pass == nullptr)
        return false;
    user = login.user;
    password = *pass;
    return true;
}

void addProvider(CredentialsProvider* provider)
{
    if (provider == nullptr)
        return;
    std::lock_guard<std::mutex> held(registryLock);
    auto& r = registry();
    if (r.orderOf.emplace(provider, r.next).second)
        r.byOrder.emplace(r.next++, provider);
}

void removeProvider(CredentialsProvider* provider)
{
    std::lock_guard<std::mutex> held(registryLock);
    auto& r = registry();
    if (const auto found = r.orderOf.find(provider); found != r.orderOf.end())
    {
        r.byOrder.erase(found->second);
        r.orderOf.erase(found);
    }
}

int numProviders()
{
    std::lock_guard<std::mutex> held(registryLock);
    return (int) registry().byOrder.size();
}

bool find(const juce::String& host, int port, const juce::String& realm, const juce::String& path, juce::String& user,
          juce::String& password)
{
    if (realm.isEmpty() || host.isEmpty())
        return false;
    std::lock_guard<std::mutex> held(registryLock);
    const auto& list = registry().byOrder;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->second->getCredentials(host, port, realm, path, user, password))
            return true;
    return false;
}

bool findForRequest(const juce::String& address, bool https, const juce::String& realm, const juce::String& path,
                    juce::String& user, juce::String& password)
{
    const auto e = endpointOf(address, https);
    return e.isValid() && find(e.host, e.port, realm, path, user, password);
}
} // namespace credentials
