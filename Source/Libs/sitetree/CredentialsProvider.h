#pragma once
// How an HTTP object finds a device's login when the device asks for one. Each site and decoder
// row of the site tree provides the login of its own device; the HTTP objects ask the registry
// below with the host, port and realm of the challenge, from their own threads.
//
// A login goes only to the device it belongs to: a provider answers only for the host and port
// of its own device, whatever the realm, so one device cannot collect another's passwords by
// naming the same realm.
#include <juce_core/juce_core.h>

class CredentialsProvider
{
public:
    // host and port of the device that asked, the realm of its challenge and the request path.
    // True, with user and password set, when this provider holds that device's login for the
    // realm; otherwise both stay as they were.
    virtual bool getCredentials(const juce::String& host, int port, const juce::String& realm, const juce::String& path,
                                juce::String& user, juce::String& password) = 0;

protected:
    // Providers are never deleted through this interface.
    ~CredentialsProvider() = default;
};

namespace credentials
{
// Where a request goes: the host as written (lower case) and the port (80 or 443 when the
// address names none).
struct Endpoint
{
    juce::String host;
    int port = 0;

    bool operator==(const Endpoint& other) const { return port == other.port && host == other.host; }
    bool isValid() const { return host.isNotEmpty() && port > 0; }
};

// "host", "host:port", "http://user@host:port/path", "[fe80::1]:8080" and the like; an
// "https://" scheme or the flag selects 443 as the default port.
Endpoint endpointOf(const juce::String& address, bool https);

// The login of one device as the site database holds it.
struct SiteLogin
{
    Endpoint endpoint;
    juce::String user, passMenu, passVideo, passDownload;
};

// From a site's status (or details) var: "url", "connection_https", "user", "pass_menu",
// "pass_video", "pass_download".
SiteLogin siteLoginOf(const juce::var& site);

// The password a realm stands for, compared ignoring case: "Menu Configuration" is pass_menu,
// "Remote Users" pass_video, "Video HTTP" pass_download. False for any other realm and for a
// host or port other than the login's own.
bool answer(const SiteLogin& login, const juce::String& host, int port, const juce::String& realm, juce::String& user,
            juce::String& password);

// The program-wide registry. Thread-safe; a provider is never called after removeProvider has
// returned, so an owner removes itself before it goes.
void addProvider(CredentialsProvider* provider);
void removeProvider(CredentialsProvider* provider);
int numProviders();

// Asks the providers, the last added first, until one answers.
bool find(const juce::String& host, int port, const juce::String& realm, const juce::String& path, juce::String& user,
          juce::String& password);
// The same for a request addressed as the HTTP objects hold it ("127.0.0.1:8080", "cam.local").
bool findForRequest(const juce::String& address, bool https, const juce::String& realm, const juce::String& path,
                    juce::String& user, juce::String& password);
} // namespace credentials
