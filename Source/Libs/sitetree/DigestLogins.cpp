#include "DigestLogins.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace credentials
{
namespace
{
std::mutex devicesLock;
std::set<std::string>& digestDevices()
{
    static std::set<std::string> devices;
    return devices;
}

// What each owner set to Digest only (guarded by devicesLock too).
std::map<const void*, std::set<std::string>>& chosenDevices()
{
    static std::map<const void*, std::set<std::string>> chosen;
    return chosen;
}

std::mutex listenersLock;
std::vector<DigestLoginListener*>& listeners()
{
    static std::vector<DigestLoginListener*> list;
    return list;
}

std::string keyOf(const Endpoint& device, bool https)
{
    return (https ? "https://" : "http://") + device.host.toStdString() + ":" + std::to_string(device.port);
}
} // namespace

bool noteDigestAsked(const Endpoint& device, bool https)
{
    if (! device.isValid())
        return false;
    bool added = false;
    {
        std::lock_guard<std::mutex> held(devicesLock);
        added = digestDevices().insert(keyOf(device, https)).second;
    }
    if (added)
    {
        std::lock_guard<std::mutex> held(listenersLock);
        for (auto* l : listeners())
            l->digestAsked(device, https);
    }
    return added;
}

bool digestAskedBefore(const Endpoint& device, bool https)
{
    if (! device.isValid())
        return false;
    std::lock_guard<std::mutex> held(devicesLock);
    return digestDevices().count(keyOf(device, https)) > 0;
}

bool digestRequired(const Endpoint& device, bool https)
{
    if (! device.isValid())
        return false;
    const auto key = keyOf(device, https);
    std::lock_guard<std::mutex> held(devicesLock);
    if (digestDevices().count(key) > 0)
        return true;
    for (const auto& [owner, devices] : chosenDevices())
        if (devices.count(key) > 0)
            return true;
    return false;
}

void setDigestOnlyDevices(const void* owner, const std::vector<std::pair<Endpoint, bool>>& devices)
{
    std::set<std::string> keys;
    for (const auto& [device, https] : devices)
        if (device.isValid())
            keys.insert(keyOf(device, https));
    std::lock_guard<std::mutex> held(devicesLock);
    if (keys.empty())
        chosenDevices().erase(owner);
    else
        chosenDevices()[owner] = std::move(keys);
}

void addDigestOnlyDevice(const void* owner, const Endpoint& device, bool https)
{
    if (! device.isValid())
        return;
    std::lock_guard<std::mutex> held(devicesLock);
    chosenDevices()[owner].insert(keyOf(device, https));
}

void addDigestLoginListener(DigestLoginListener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard<std::mutex> held(listenersLock);
    auto& list = listeners();
    if (std::find(list.begin(), list.end(), listener) == list.end())
        list.push_back(listener);
}

void removeDigestLoginListener(DigestLoginListener* listener)
{
    std::lock_guard<std::mutex> held(listenersLock);
    auto& list = listeners();
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

void reportWeakerLoginRefused(const Endpoint& device, bool https, const juce::String& method)
{
    std::lock_guard<std::mutex> held(listenersLock);
    for (auto* l : listeners())
        l->weakerLoginRefused(device, https, method);
}
} // namespace credentials
