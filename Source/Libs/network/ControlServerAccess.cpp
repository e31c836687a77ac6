/*
 * Decides from plain strings and a parsed command whether a request to the control server is
 * acceptable, keeping no state between calls. The Host check reduces an address to its canonical
 * spelling before comparing it with this machine's own addresses. The peer check settles method
 * and path first and hands only a POST body to the command whitelist. Whatever no branch
 * recognises ends in false, so a new command or path stays refused until it is listed here.
 */
#include "ControlServerAccess.h"
#include "HostAddressList.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

namespace
{
// A missing key yields an empty string, which equals none of the names tested below, so an
// incomplete command is refused without a check of its own.
juce::String text(const juce::var& v, const char* key) { return v.getProperty(key, {}).toString(); }

bool isOneOf(const juce::String& value, std::initializer_list<const char*> names)
{
    for (const auto* n : names)
        if (value == n)
            return true;
    return false;
}
}

namespace controlaccess
{
bool hostNamesThisConsole(const std::string& host, const std::string& localAddress)
{
    std::string name, port;
    // "[::1]:8080" gives close = 4, name "::1" and port "8080"; "[::1]" leaves the port empty and
    // passes, while "[::1]:" is refused.
    if (! host.empty() && host.front() == '[')
    {
        const auto close = host.find(']');
        if (close == std::string::npos)
            return false;
        name = host.substr(1, close - 1);
        if (close + 1 < host.size())
        {
            if (host[close + 1] != ':')
                return false;
            port = host.substr(close + 2);
            if (port.empty())
                return false;
        }
        // Only an IPv6 address goes in brackets.
        if (name.find(':') == std::string::npos)
            return false;
    }
    else
    {
        // The first colon splits, so an IPv6 address without brackets fails: "::1" gives an empty
        // name and the port ":1".
        const auto colon = host.find(':');
        name = host.substr(0, colon);
        if (colon != std::string::npos)
        {
            port = host.substr(colon + 1);
            if (port.empty())
                return false;
        }
    }
    // An empty port gets this far only when the header had none, and all_of accepts the empty
    // range.
    if (name.empty() || port.size() > 5 || ! std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;

    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return (char) std::tolower(c); });
    if (lower == "localhost" || lower == "127.0.0.1" || lower == "::1")
        return true;
    // An address only in its usual spelling: a page that names this machine some other way
    // ("[::ffff:7f00:1]", "2130706433") is a different origin to the browser, which then
    // treats it as an ordinary web site. A name other than localhost could be anybody's.
    const auto address = canonicalAddress(name);
    if (address.empty() || address != lower || isLoopbackAddress(address))
        return false;
    if (address == canonicalAddress(localAddress))
        return true;
    const auto own = interfaceAddresses();
    return std::find(own.begin(), own.end(), address) != own.end();
}

std::vector<std::string> interfaceAddresses()
{
    return localInterfaceAddresses();
}

bool isLoopbackAddress(const std::string& address)
{
    in_addr v4 {};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    // A mapped address holds its IPv4 part in bytes 12 to 15, so byte 12 is the first octet, as in
    // ::ffff:127.0.0.1.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool isFromWebPage(const std::string& origin, const std::string& fetchSite)
{
    return ! origin.empty() || (! fetchSite.empty() && fetchSite != "none");
}

bool isForwardedCommand(const juce::var& command)
{
    if (command.getDynamicObject() == nullptr)
        return false;
    const auto type = text(command, "type");
    const auto action = text(command, "action");
    if (type == "usbTelemKbd")
        return true;
    if (type == "SelectionChange")
    {
        if (isOneOf(action, { "cameraSelect", "playlist_select", "event_select" }))
            return true;
        // The tiles pass the wrapped request on to the site database: it must be the read
        // the view forwards, not a change dressed up as one.
        const auto data = command.getProperty("data", {});
        return action == "get_camera_group" && data.getDynamicObject() != nullptr && text(data, "type") == "SiteDatabase"
               && text(data, "action") == "get_camera_group";
    }
    if (type == "ControlModeChange")
    {
        const auto kind = command.getProperty("param", {}).getProperty("type", {});
        // Checked before the cast, which would convert other kinds: the string "2" or a missing
        // "param" is refused instead of becoming a number.
        if (! kind.isInt() && ! kind.isInt64())
            return false;
        const auto value = static_cast<juce::int64>(kind);
        return value >= 0 && value <= 3;
    }
    if (type == "PluginModeChange")
        return isOneOf(action, { "activeSegment", "change" });
    if (type == "DisplayOptions")
        return action == "change";
    return false;
}

bool peerMayAsk(const std::string& method, const std::string& path, const juce::var& command)
{
    if (method == "POST")
        return path == "/console_control.cgi" && isForwardedCommand(command);
    if (method == "GET")
        return path == "/console_layout.cgi" || path == "/camlist.cgi" || path == "/sitelist.cgi" || path == "/";
    return false;
}
bool onlyReads(const std::string& method, const std::string& path)
{
    return method == "GET"
           && (path == "/" || path == "/layout.cgi" || path == "/decoder/layout.cgi" || path == "/console_layout.cgi" || path == "/camlist.cgi"
               || path == "/decoder/camlist.cgi" || path == "/sitelist.cgi");
}
} // namespace controlaccess
