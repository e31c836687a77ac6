#pragma once
// The devices that have asked for a Digest login. Once a device (host, port and scheme) has
// asked for Digest, the HTTP objects never answer it with a weaker method again: a challenge
// changed into Basic on the way would otherwise get the password in clear. The site database
// keeps the mark with its sites, so it outlives the run.
#include "CredentialsProvider.h"

#include <utility>
#include <vector>

namespace credentials
{
// Marks the device; true when it was not marked before. Thread-safe, from any thread.
bool noteDigestAsked(const Endpoint& device, bool https);
// True for a device that asked for Digest before or that is set to Digest only.
bool digestRequired(const Endpoint& device, bool https);
// Only the first: the device itself asked for Digest in this run or in one before.
bool digestAskedBefore(const Endpoint& device, bool https);

// The devices a site list has set to Digest logins only; each owner (a site database) keeps
// its own list, replaced whole by each call, and clears it when it goes.
void setDigestOnlyDevices(const void* owner, const std::vector<std::pair<Endpoint, bool>>& devices);
void addDigestOnlyDevice(const void* owner, const Endpoint& device, bool https);

// What the HTTP objects tell the site database, on their own threads.
class DigestLoginListener
{
public:
    // A device asked for Digest for the first time.
    virtual void digestAsked(const Endpoint& device, bool https) = 0;
    // A device marked for Digest asked for a weaker login (`method`, such as "Basic") and was
    // refused: its password was not sent.
    virtual void weakerLoginRefused(const Endpoint& device, bool https, const juce::String& method) = 0;

protected:
    ~DigestLoginListener() = default;
};

// Listeners are called under the registry's lock, so one is never called after its removal has
// returned; a listener must not call back into the registry from its callbacks.
void addDigestLoginListener(DigestLoginListener* listener);
void removeDigestLoginListener(DigestLoginListener* listener);
void reportWeakerLoginRefused(const Endpoint& device, bool https, const juce::String& method);
} // namespace credentials
