#include "HostAddressList.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

std::string canonicalAddress(const std::string& text)
{
    char out[INET6_ADDRSTRLEN] = {};
    in_addr v4 {};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return ::inet_ntop(AF_INET, &v4, out, sizeof(out)) != nullptr ? std::string(out) : std::string();
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return {};
    if (IN6_IS_ADDR_V4MAPPED(&v6))
    {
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
    return ! canonical.empty() && std::find(addresses.begin(), addresses.end(), canonical) != addresses.end();
}

juce::String HostAddressList::describe() const
{
    juce::StringArray out;
    for (const auto& a : addresses)
        out.add(a);
    return out.joinIntoString(", ");
}
