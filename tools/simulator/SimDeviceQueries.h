#pragma once
// The device paths the console's site database asks when it queries a device: the root page,
// variable lists, the health check, the multi-site recorder's site list and decoder commands.
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace sim
{
struct DeviceQueryReply
{
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
};

// The value of one device variable ("" when the device has none).
using VariableLookup = std::function<std::string(const std::string& name)>;

// The reply for a device-query path; nothing for the paths it does not serve. The device's site
// id names it in the site list it serves as a console does.
std::optional<DeviceQueryReply> deviceQueryReply(const std::string& method, const std::string& path,
                                                 const std::map<std::string, std::string>& query, const VariableLookup& variable,
                                                 const std::string& siteId);
}
