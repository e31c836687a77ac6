/*
 * Turns address texts into one common spelling so that equal addresses compare equal as strings.
 * The setting's entries, the addresses asked about and those of the local interfaces all pass
 * through the same conversion, on which the comparisons depend.
 */
#include "HostAddressList.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

std::vector<std::string> localInterfaceAddresses()
{
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        // An interface may have no address, and the list also carries other families that have no
        // IP text.
        if (entry->ifa_addr == nullptr || (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6))
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = entry->ifa_addr->sa_family == AF_INET
                              ? (const void*) &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr
                              : (const void*) &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
        if (::inet_ntop(entry->ifa_addr->sa_family, raw, text, sizeof(text)) != nullptr)
            out.push_back(canonicalAddress(text));
    }
    ::freeifaddrs(list);
    return out;
}

bool isLoopbackText(const std::string& address)
{
    const auto canonical = canonicalAddress(address);
    in_addr v4 {};
    if (::inet_pton(AF_INET, canonical.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return canonical == "::1";
}

std::string canonicalAddress(const std::string& text)
{
    char out[INET6_ADDRSTRLEN] = {};
    in_addr v4 {};
    // Parsing and printing again settles the spelling: "0:0:0:0:0:0:0:1" comes out as "::1". IPv4
    // is tried first, and text that fits neither family gives an empty string.
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return ::inet_ntop(AF_INET, &v4, out, sizeof(out)) != nullptr ? std::string(out) : std::string();
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return {};
    if (IN6_IS_ADDR_V4MAPPED(&v6))
    {
        // The IPv4 address is the last 4 of the 16 bytes, in network order on both sides, so a
        // plain copy is enough.
        std::memcpy(&v4, v6.s6_addr + 12, sizeof(v4));
        return ::inet_ntop(AF_INET, &v4, out, sizeof(out)) != nullptr ? std::string(out) : std::string();
    }
    return ::inet_ntop(AF_INET6, &v6, out, sizeof(out)) != nullptr ? std::string(out) : std::string();
}

HostAddressList::HostAddressList(const juce::String& setting)
{
    auto entries = juce::StringArray::fromTokens(setting, ", \t", "");
    entries.removeEmptyStrings();
    for (const auto& entry : entries)
    {
        const auto address = canonicalAddress(entry.toStdString());
        if (address.empty())
            invalid.add(entry);
        else if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    }
}

bool HostAddressList::contains(const std::string& address) const
{
    const auto canonical = canonicalAddress(address);
    // Text that is not an address converts to an empty string and matches nothing.
    return ! canonical.empty() && std::find(addresses.begin(), addresses.end(), canonical) != addresses.end();
}

juce::String HostAddressList::describe() const
{
    juce::StringArray out;
    for (const auto& a : addresses)
        out.add(a);
    return out.joinIntoString(", ");
}
