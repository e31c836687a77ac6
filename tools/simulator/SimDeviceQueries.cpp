#include "SimDeviceQueries.h"

#include "DeviceQueryParsers.h"

#include <sstream>

namespace sim
{
namespace
{
// A report with one healthy host check, in the device's health-check form.
const char* const defaultHealthReport =
    "{\"CheckList\":[{\"id\":\"host\",\"Check\":[{\"Variable\":\"cam_fail_mask[]\",\"TestValue\":0,\"RetSeverity\":0}]}]}";
}

std::optional<DeviceQueryReply> deviceQueryReply(const std::string& method, const std::string& path,
                                                 const std::map<std::string, std::string>& query, const VariableLookup& variable,
                                                 const std::string& siteId)
{
    auto value = [&](const std::string& name, const std::string& fallback) {
        const auto v = variable(name);
        return v.empty() ? fallback : v;
    };

    if (path == "/")
        return DeviceQueryReply { 200, "text/html", "<html><body>kavro-simulator</body></html>\n" };

    // "varlist=a,b,c": one name=value line per variable the device has.
    if (path == "/variable.cgi")
    {
        const auto list = query.find("varlist");
        if (list == query.end())
            return std::nullopt;
        std::string body;
        std::stringstream names(list->second);
        std::string name;
        while (std::getline(names, name, ','))
            if (const auto v = variable(name); ! name.empty() && ! v.empty())
                body += name + "=" + v + "\r\n";
        return DeviceQueryReply { 200, "text/plain", body };
    }

    if (path == "/health_check.cgi" || path == "/cgi-bin/health_check.cgi")
        return DeviceQueryReply { 200, "application/json", value("health_check", defaultHealthReport) };

    // Written as a console writes it for its peers; the "sitelist" variable stands in for it.
    if (path == "/sitelist.cgi")
        return DeviceQueryReply { 200, "application/json",
                                  value("sitelist", devicequery::siteListDocument(juce::String(siteId), {}).toStdString()) };

    // Decoder commands are JSON posts; the device answers as a console does, with the status
    // alone, and the test reads the recorded body.
    if (path == "/console_control.cgi" && method == "POST")
        return DeviceQueryReply { 200, "text/plain", "" };

    return std::nullopt;
}
}
