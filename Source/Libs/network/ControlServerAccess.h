#pragma once
// Who may ask the control server what. A request whose Host header names something other
// than this console is refused whoever sent it: a web page that has a name of its own resolve
// to this machine (DNS rebinding) reaches the console through loopback, but keeps that name
// in Host. A program of this host (loopback, not a web page) that sends the user's token
// (ControlToken.h) may send any command; without it, it gets what a listed peer gets. The
// peer consoles a setting lists get only what a peer console needs to use this console as its
// HD decoder: the commands its decoder view forwards, the layout the view mirrors, and the
// reachability probe and site list its site database reads of a decoder site. Site-database changes (sites, folders, logins) and "disconnect" are never
// taken from them. Every other host gets nothing, and so does a web page from any host, a
// listed peer's included.
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace controlaccess
{
// Whether a Host header names this console: "localhost", "127.0.0.1", "[::1]", the address the
// connection came in on or another address of this host's interfaces other than loopback, with
// or without a port. Addresses count only in their usual spelling; letters are compared
// without regard to case.
bool hostNamesThisConsole(const std::string& host, const std::string& localAddress);

// The addresses of this host's interfaces (IPv4 and IPv6), in their usual text.
std::vector<std::string> interfaceAddresses();

// 127.0.0.0/8, ::1 and IPv4 loopback mapped into IPv6, in their textual forms.
bool isLoopbackAddress(const std::string& address);

// A browser names the page that made a request in "Origin" or "Sec-Fetch-Site" (other than
// "none", a URL the user typed): any page the operator visits could otherwise drive the
// console through its loopback address.
bool isFromWebPage(const std::string& origin, const std::string& fetchSite);

// The commands a peer console's decoder view forwards to "/console_control.cgi":
// {"type": "usbTelemKbd"}; "SelectionChange" with "cameraSelect", "playlist_select",
// "event_select", or "get_camera_group" whose "data" is a site-database "get_camera_group"
// request; "ControlModeChange" whose "param"."type" is 0 to 3 (state, time, playback,
// telemetry); "PluginModeChange" with "activeSegment" or "change"; "DisplayOptions" with
// "change".
bool isForwardedCommand(const juce::var& command);

// Whether a request of a listed peer console may be served: POST "/console_control.cgi" with a
// forwarded command (parsed from the body), GET "/console_layout.cgi", "/camlist.cgi",
// "/sitelist.cgi" and "/".
bool peerMayAsk(const std::string& method, const std::string& path, const juce::var& command);

// Whether a request only reads: a GET of the layout, the site list or the reachability probe.
bool onlyReads(const std::string& method, const std::string& path);
} // namespace controlaccess
