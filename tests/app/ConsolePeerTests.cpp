// End to end: the real console, its control server and two simulated devices, in a network
// namespace of the test's own, so that requests come both from the console's host (loopback)
// and from another address. A stored login must never reach a host it was not given for, and
// what other hosts send must not change the site database.
#include "OwnXServer.h"
#include "PrivateTestNetwork.h"
#include "SimulatorClient.h"
#include "TestSupport.h"
#include "Utilities.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{
// Requests name the address they are sent to in Host, as a peer console's do, unless the
// caller gives another Host; further header lines (a program of this host's token) may follow.
std::string post(const std::string& address, int port, const juce::var& command, const std::string& host = {},
                 const std::string& headers = {})
{
    const auto body = juce::JSON::toString(command, true).toStdString();
    return testsupport::httpExchange(port,
                                     "POST /console_control.cgi HTTP/1.1\r\nHost: " + (host.empty() ? address + ":" + std::to_string(port) : host)
                                         + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                                     address);
}

std::string get(const std::string& address, int port, const std::string& target, const std::string& host = {},
                const std::string& headers = {})
{
    return testsupport::httpExchange(
        port, "GET " + target + " HTTP/1.1\r\nHost: " + (host.empty() ? address + ":" + std::to_string(port) : host) + "\r\n" + headers + "\r\n",
        address);
}

juce::var object(std::initializer_list<std::pair<const char*, juce::var>> items)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : items)
        o->setProperty(key, value);
    return juce::var(o);
}

const std::string ok = "HTTP/1.0 200 OK\r\n\r\n";
const std::string refused = "HTTP/1.0 403 Forbidden\r\n\r\n";
const std::string loopback = "127.0.0.1";
const std::string otherHost = testnetwork::interfaceAddress;

struct ConsolePeers : ::testing::Test
{
    void SetUp() override
    {
        REQUIRE_PRIVATE_NETWORK();
        xserver = std::make_unique<testsupport::OwnXServer>();
        ASSERT_TRUE(xserver->ok()) << "Xvfb did not start";
        xserver->makeCurrent();
        // Open at first, so that the demo site learns its cameras before it is given a login.
        vault = std::make_unique<sim::SimulatorProcess>(sim::SimulatorProcess::Options { .auth = "none", .user = "operator", .password = "vault-secret", .fps = 5 });
        // Asks every caller for a login, as any device would: a console holding one for it answers.
        other = std::make_unique<sim::SimulatorProcess>(sim::SimulatorProcess::Options { .auth = "basic", .user = "x", .password = "y", .fps = 5 });
        ASSERT_TRUE(vault->ok() && other->ok());
        port = testsupport::freeLoopbackPort();
        fs::create_directories(folder());
        // The other host is a peer console of this one.
        writeSettings("\"httpPeerHosts\": \"" + otherHost + "\"");
    }
    void TearDown() override
    {
        if (console != nullptr && console->running())
        {
            console->signal(SIGTERM);
            EXPECT_EQ(console->wait(30s), 0) << log();
        }
    }

    fs::path folder() const { return home.path() / "Documents" / "BrackmooreTarnwell_v2"; }
    void writeSettings(const std::string& more) const
    {
        std::ofstream(folder() / "settings.json") << "{\"httpRcvPort\": " << port << (more.empty() ? "" : ", ") << more << "}";
    }
    fs::path sitesFile() const { return folder() / "tarnwell.json"; }
    juce::var sites() const { return juce::JSON::parse(juce::String(testsupport::readFile(sitesFile()))); }
    int serverCount() const
    {
        const auto all = sites();
        const auto* list = all["servers"].getArray();
        return list != nullptr ? list->size() : 0;
    }
    // The first stored site (void while there is none).
    juce::var site() const
    {
        const auto all = sites();
        const auto* list = all["servers"].getArray();
        return list != nullptr && ! list->isEmpty() ? list->getFirst() : juce::var();
    }
    std::string log() const { return testsupport::readFile(home / "console.log"); }
    // A command of a program of this host, with the token the console left for its user.
    std::string postOwn(const juce::var& command) const
    {
        return post(loopback, port, command, {}, testsupport::controlTokenHeader(home.path()));
    }

    void start()
    {
        console = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string> { BT_CONSOLE_BINARY }, home / "console.log",
            std::vector<std::string> { "HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                       "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                       "BT_DEMO_DEVICE=" + vault->hostPort() });
    }

    std::unique_ptr<testsupport::OwnXServer> xserver;
    testsupport::TempDir home { "console-peers" };
    std::unique_ptr<sim::SimulatorProcess> vault, other;
    std::unique_ptr<testsupport::ChildProcess> console;
    int port = 0;
};
} // namespace

TEST_F(ConsolePeers, AStoredLoginNeverLeavesForAnotherHostAndOtherHostsChangeNoSite)
{
    start();
    const juce::String siteId = vault->hostPort();
    ASSERT_TRUE(testsupport::waitFor([&] { return site()["url"].toString() == siteId; }, 60s)) << log();
    const auto siteKey = site()["id"].toString();
    // The demo tile plays the site's cameras.
    ASSERT_TRUE(testsupport::waitFor([&] { return ! vault->requestsTo("/display_pic.cgi").isEmpty(); }, 60s)) << log();
    vault->setAuth("basic");

    // The operator gives the site its login (the console itself, over loopback).
    EXPECT_EQ(postOwn(object({ { "type", "SiteDatabase" }, { "action", "server_edit" }, { "id", siteKey }, { "user", "operator" },
                                             { "pass_video", "vault-secret" }, { "pass_download", "vault-secret" }, { "pass_menu", "vault-secret" } })),
              ok);
    ASSERT_TRUE(testsupport::waitFor([&] { return site()["user"].toString() == "operator"; }, 30s)) << log();

    // Another host may neither move the site nor add one; the file stays as it was.
    const auto moveToOther = object({ { "type", "SiteDatabase" }, { "action", "server_edit" }, { "id", siteKey }, { "site_id", siteId },
                                      { "name", "Vault" }, { "url", juce::String(other->hostPort()) } });
    const auto stored = testsupport::readFile(sitesFile());
    EXPECT_EQ(post(otherHost, port, moveToOther), refused);
    EXPECT_EQ(post(otherHost, port, object({ { "type", "SiteDatabase" }, { "action", "server_add" }, { "servtype", 0 }, { "name", "Planted" },
                                              { "url", juce::String(other->hostPort()) } })),
              refused);
    EXPECT_EQ(post(otherHost, port, object({ { "type", "SelectionChange" }, { "action", "disconnect" } })), refused);
    // A decoder view's command from that host is still taken.
    EXPECT_EQ(post(otherHost, port, object({ { "type", "PluginModeChange" }, { "origin", "KavroHD" }, { "action", "activeSegment" }, { "activeSegment", 1 } })), ok);
    EXPECT_NE(get(otherHost, port, "/console_layout.cgi").find("200 Document follows"), std::string::npos);
    // A later change from the console itself lands after anything the refused ones could have done.
    EXPECT_EQ(postOwn(object({ { "type", "SiteDatabase" }, { "action", "folder_add" }, { "folder_name", "Marker" } })), ok);
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::readFile(sitesFile()).find("Marker") != std::string::npos; }, 30s)) << log();
    EXPECT_EQ(serverCount(), 1);
    EXPECT_EQ(site()["url"].toString(), siteId);
    EXPECT_EQ(site()["user"].toString(), "operator");
    EXPECT_NE(stored.find("operator"), std::string::npos);
    EXPECT_NE(log().find("HttpServerObject refuses " + otherHost), std::string::npos) << log();

    // The same edit from the console itself moves the site. When the console then refreshes
    // it, the new host asks for a login and is not given the vault's.
    EXPECT_EQ(postOwn(moveToOther), ok);
    ASSERT_TRUE(testsupport::waitFor([&] { return site()["url"].toString() == juce::String(other->hostPort()); }, 30s)) << log();
    EXPECT_EQ(site()["user"].toString(), "");
    EXPECT_EQ(postOwn(object({ { "type", "SiteDatabase" }, { "action", "server_update" }, { "id", siteKey },
                                             { "url", juce::String(other->hostPort()) } })),
              ok);
    ASSERT_TRUE(testsupport::waitFor([&] { return log().find("HttpRequestObject error 401 from " + other->hostPort()) != std::string::npos; }, 60s))
        << log();
    ASSERT_FALSE(other->requestsTo("/").isEmpty());
    const auto vaultLogin = "Basic " + juce::Base64::toBase64("operator:vault-secret");
    for (const auto& r : other->requests())
    {
        EXPECT_NE(r["headers"]["Authorization"].toString(), vaultLogin) << r["target"].toString();
        EXPECT_FALSE(r["headers"]["Authorization"].toString().contains("Digest username=\"operator\"")) << r["target"].toString();
    }
}

namespace
{
// The soft and hard limits of open descriptors of a process, as /proc shows them.
std::pair<std::string, std::string> descriptorLimits(pid_t pid)
{
    std::istringstream lines(testsupport::readFile("/proc/" + std::to_string(pid) + "/limits"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Max open files", 0) == 0)
        {
            std::istringstream fields(line.substr(std::strlen("Max open files")));
            std::string soft, hard;
            fields >> soft >> hard;
            return { soft, hard };
        }
    return {};
}
} // namespace

TEST_F(ConsolePeers, APageNamingAnotherHostAndHostsThatAreNoPeersChangeNothing)
{
    // No peer console is listed. The console starts with a soft descriptor limit below its hard
    // one (at 8192 or more, which the framework leaves as it is).
    writeSettings({});
    {
        rlimit before {};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
        const rlimit lower { 8192, std::max<rlim_t>(before.rlim_max, 16384) };
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lower), 0) << "the test runs as root in CI";
        start();
        ::setrlimit(RLIMIT_NOFILE, &before);
    }
    const juce::String siteId = vault->hostPort();
    ASSERT_TRUE(testsupport::waitFor([&] { return site()["url"].toString() == siteId; }, 60s)) << log();
    const auto limits = descriptorLimits(console->pid());
    EXPECT_FALSE(limits.first.empty());
    EXPECT_EQ(limits.first, limits.second) << "the console raises its soft descriptor limit to the hard one";
    const auto siteKey = site()["id"].toString();
    const auto name = site()["name"].toString();
    const auto query = [](const juce::var& command) { return "/console_control.cgi?" + toHexString(juce::JSON::toString(command, true)).toStdString(); };
    const auto rename = object({ { "type", "SiteDatabase" }, { "action", "server_edit" }, { "id", siteKey }, { "name", "Renamed by a page" } });
    const auto plant = object({ { "type", "SiteDatabase" }, { "action", "server_add" }, { "servtype", 0 }, { "name", "Planted" },
                                { "url", juce::String(other->hostPort()) } });
    const auto folder = object({ { "type", "SiteDatabase" }, { "action", "folder_add" }, { "folder_name", "Planted folder" } });
    const auto blank = object({ { "type", "SelectionChange" }, { "origin", "KavroHD" }, { "action", "get_camera_group" },
                                { "data", object({ { "type", "SiteDatabase" }, { "action", "get_camera_group" }, { "id", "" }, { "camera_alias_group", "" } }) } });

    // A page's requests through a name that resolves to loopback, as a browser sends them.
    const auto page = "loop.test:" + std::to_string(port);
    for (const auto& command : { rename, plant, folder, blank })
    {
        EXPECT_EQ(get(loopback, port, query(command), page), refused);
        EXPECT_EQ(post(loopback, port, command, page), refused);
        // An image of a page that names loopback in another spelling (no Origin is sent for it),
        // and the tile a layout's street map asks of a tile server that is this console.
        EXPECT_EQ(get(loopback, port, query(command), "[::ffff:7f00:1]:" + std::to_string(port)), refused);
        EXPECT_EQ(get(loopback, port, query(command) + "/3/3/3.png"), refused);
        EXPECT_EQ(get(loopback, port, query(command)), refused);
    }
    // Another host that is no listed peer: not even a decoder view's commands, the layout or the site list.
    for (const auto& command : { blank, object({ { "type", "PluginModeChange" }, { "origin", "KavroHD" }, { "action", "activeSegment" }, { "activeSegment", 1 } }) })
        EXPECT_EQ(post(otherHost, port, command), refused);
    for (const char* path : { "/console_layout.cgi", "/sitelist.cgi", "/camlist.cgi", "/" })
        EXPECT_EQ(get(otherHost, port, path), refused) << path;

    // A GET of a program of this host, with its token, lands after anything the refused ones could have done.
    EXPECT_EQ(get(loopback, port, query(object({ { "type", "SiteDatabase" }, { "action", "folder_add" }, { "folder_name", "Marker" } })),
                  "localhost:" + std::to_string(port), testsupport::controlTokenHeader(home.path())),
              ok);
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::readFile(sitesFile()).find("Marker") != std::string::npos; }, 30s)) << log();
    const auto stored = testsupport::readFile(sitesFile());
    EXPECT_EQ(serverCount(), 1);
    EXPECT_EQ(site()["name"].toString(), name);
    EXPECT_EQ(stored.find("Planted"), std::string::npos);
    const auto text = log();
    EXPECT_NE(text.find("HttpServerObject refuses 127.0.0.1: Host \"" + page + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("HttpServerObject refuses " + otherHost + ": not a peer console listed in httpPeerHosts"), std::string::npos) << text;
}

TEST_F(ConsolePeers, NoLogLineOfAStartWithAStoredLoginHoldsItsPasswords)
{
    const char* const secrets[] = { "video-7Qx", "menu-7Qx", "download-7Qx", "mqtt-7Qx" };
    start();
    ASSERT_TRUE(testsupport::waitFor([&] { return site()["url"].toString() == juce::String(vault->hostPort()); }, 60s)) << log();
    const auto siteKey = site()["id"].toString();
    EXPECT_EQ(postOwn(object({ { "type", "SiteDatabase" }, { "action", "server_edit" }, { "id", siteKey }, { "user", "operator" },
                                             { "pass_video", secrets[0] }, { "pass_menu", secrets[1] }, { "pass_download", secrets[2] },
                                             { "pass_mqtt", secrets[3] } })),
              ok);
    ASSERT_TRUE(testsupport::waitFor([&] { return site()["user"].toString() == "operator"; }, 30s)) << log();
    ASSERT_TRUE(console->signal(SIGTERM));
    ASSERT_EQ(console->wait(30s), 0) << log();
    const auto firstRun = log();

    // The second start is an existing user's: the demo layout's tile asks for the site's cameras
    // (the reply carries the login) and plays them.
    const int before = vault->requests().size();
    start();
    ASSERT_TRUE(testsupport::waitFor([&] {
        const auto requests = vault->requests();
        for (int i = before; i < requests.size(); ++i)
            if (requests[i]["target"].toString().startsWith("/display_pic.cgi"))
                return true;
        return false;
    }, 60s)) << log();
    ASSERT_TRUE(console->signal(SIGTERM));
    ASSERT_EQ(console->wait(30s), 0) << log();
    for (const auto& run : { firstRun, log() })
        for (const char* secret : secrets)
            EXPECT_EQ(run.find(secret), std::string::npos) << secret << "\n" << run;
}

namespace
{
// SAP announcements as a source on the test network sends them: to the SAP group through the
// network's second address, or to one host alone.
class Announcer
{
public:
    Announcer()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        in_addr from {};
        ::inet_pton(AF_INET, testnetwork::interfaceAddress, &from);
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &from, sizeof(from));
        const unsigned char on = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &on, sizeof(on));
        // Thousands of datagrams in a burst must reach the console, not the floor.
        const int big = 8 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
    }
    ~Announcer() { ::close(fd); }

    // Session n of its own source "10.<net>.x.y".
    void announce(const std::string& to, int net, int n)
    {
        const auto origin = "10." + std::to_string(net) + "." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
        const auto sdp = "v=0\r\no=cam " + std::to_string(1000 + n) + " 1 IN IP4 " + origin + "\r\ns=Flood\r\ni=Session " + std::to_string(n)
                         + "\r\nc=IN IP4 239.10.20.30/16\r\nt=0 0\r\nm=video 5004 RTP/AVP 96\r\n";
        std::vector<uint8_t> p = { 0x20, 0, (uint8_t) (n >> 8), (uint8_t) n, 10, (uint8_t) net, (uint8_t) (n / 250), (uint8_t) (n % 250 + 1) };
        const std::string type = "application/sdp";
        p.insert(p.end(), type.begin(), type.end());
        p.push_back(0);
        p.insert(p.end(), sdp.begin(), sdp.end());
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(9875);
        ::inet_pton(AF_INET, to.c_str(), &address.sin_addr);
        ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }

private:
    int fd = -1;
};
} // namespace

TEST_F(ConsolePeers, AFloodOfAnnouncementsLeavesTheConsoleAnsweringAndQuickToQuit)
{
    start();
    ASSERT_TRUE(testsupport::waitFor([&] { return log().find("HttpServerObject " + std::to_string(port) + "\n") != std::string::npos; }, 60s)) << log();
    ASSERT_NE(log().find(std::string("Multicast join on interface ") + testnetwork::interfaceAddress), std::string::npos) << log();
    ASSERT_TRUE(testsupport::waitFor([&] { return serverCount() == 1; }, 60s)) << log();
    // The site ids the control server lists, and how long it takes to answer.
    std::chrono::milliseconds slowest {};
    const auto listedSites = [&] {
        const auto begin = std::chrono::steady_clock::now();
        const auto reply = get(loopback, port, "/sitelist.cgi");
        slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin));
        juce::StringArray ids;
        const auto body = reply.substr(std::min(reply.find("\r\n\r\n"), reply.size()));
        const auto document = juce::JSON::parse(juce::String(body));
        if (const auto* sites = document.getProperty("sites", {}).getArray())
            for (const auto& site : *sites)
                ids.add(site["site_id"].toString());
        return ids;
    };
    const auto listedFrom = [](const juce::StringArray& ids, const char* prefix) {
        int n = 0;
        for (const auto& id : ids)
            n += id.startsWith(prefix) ? 1 : 0;
        return n;
    };

    // Sent to this host alone, announcements make no site: a marker sent to the group after
    // them comes, and nothing else.
    Announcer announcer;
    for (int n = 0; n < 3000; ++n)
        announcer.announce(testnetwork::interfaceAddress, 40, n);
    // (The marker is sent again while it is awaited: a burst may overflow the receiving socket.)
    juce::StringArray ids;
    ASSERT_TRUE(testsupport::waitFor([&] {
        announcer.announce("224.2.127.254", 41, 0);
        return (ids = listedSites()).contains("mcast.10.41.0.1");
    }, 60s)) << log();
    EXPECT_EQ(listedFrom(ids, "mcast.10.40."), 0);
    EXPECT_NE(log().find("SAP: announcements from 192.168.77.1 sent to 192.168.77.1, not to the group, are dropped"), std::string::npos);

    // Three thousand sessions through the group, then a marker: the table keeps 256 sessions,
    // and the console keeps answering while it takes them.
    for (int n = 0; n < 3000; ++n)
        announcer.announce("224.2.127.254", 42, n);
    slowest = {};
    ASSERT_TRUE(testsupport::waitFor([&] {
        announcer.announce("224.2.127.254", 43, 0);
        return (ids = listedSites()).contains("mcast.10.43.0.1");
    }, 120s)) << log().substr(0, 20000);
    EXPECT_NE(log().find("SAP: 256 sessions announced"), std::string::npos);
    EXPECT_LE(listedFrom(ids, "mcast."), 256);
    EXPECT_GE(listedFrom(ids, "mcast.10.42."), 200) << "the newest sessions stay";
    EXPECT_LT(slowest, 2s) << "the site list took " << slowest.count() << " ms to answer";

    // Quitting does not wait behind the flood.
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(console->signal(SIGTERM));
    EXPECT_EQ(console->wait(30s), 0) << log().substr(0, 20000);
    const auto quitting = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(quitting, 10s) << std::chrono::duration_cast<std::chrono::milliseconds>(quitting).count() << " ms";
}

TEST_F(ConsolePeers, WhatTheConsoleKeepsIsReadableByItsOwnerAlone)
{
    // The folder as an older version (or the umask) left it: readable to all. What is in it
    // is then out of others' reach even before the console rewrites it.
    ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
    start();
    ASSERT_TRUE(testsupport::waitFor([&] { return site()["url"].toString() == juce::String(vault->hostPort()); }, 60s)) << log();
    ASSERT_TRUE(console->signal(SIGTERM));
    ASSERT_EQ(console->wait(30s), 0) << log();
    const auto permissions = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };
    EXPECT_EQ(permissions(folder()), fs::perms::owner_all);
    for (const char* file : { "tarnwell.json", "defaultlayout.json" })
    {
        ASSERT_TRUE(fs::exists(folder() / file)) << file;
        EXPECT_EQ(permissions(folder() / file), fs::perms::owner_read | fs::perms::owner_write) << file;
    }
}

// Two consoles: the second one's HD decoder tile stands for the first (added by its address,
// with Digest logins only, as every site added is), and what it sends is taken whole. A command
// the first refuses is told on the second, not only mirrored.
TEST_F(ConsolePeers, APeerConsolesDecoderViewDrivesThisConsoleAndIsToldWhatItRefuses)
{
    start();
    ASSERT_TRUE(testsupport::waitFor([&] { return site()["url"].toString() == juce::String(vault->hostPort()); }, 60s)) << log();
    // This console's quad publishes its layout once its tile is up.
    const auto displayMode = [&] {
        const auto reply = get(loopback, port, "/console_layout.cgi");
        const auto body = reply.substr(std::min(reply.find("\r\n\r\n"), reply.size()));
        const auto layout = juce::JSON::parse(juce::String(body));
        return layout.getProperty("displayMode", {}).isVoid() ? -1 : (int) layout["displayMode"];
    };
    ASSERT_TRUE(testsupport::waitFor([&] { return displayMode() >= 0; }, 60s)) << log();
    const int wanted = displayMode() == 2 ? 3 : 2;

    testsupport::TempDir peerHome { "peer-console" };
    const auto peerFolder = peerHome.path() / "Documents" / "BrackmooreTarnwell_v2";
    fs::create_directories(peerFolder);
    const int peerPort = testsupport::freeLoopbackPort();
    const auto thisConsole = otherHost + ":" + std::to_string(port);
    std::ofstream(peerFolder / "settings.json") << "{\"httpRcvPort\": " << peerPort << "}";
    std::ofstream(peerFolder / "tarnwell.json")
        << R"({"servers": [], "decoders": [{"id": "con1", "servtype": 3, "folderId": "", "siteId": "CON1", "name": "Console 1", "url": ")"
        << thisConsole << R"(", "user": "", "pass_menu": "", "pass_video": "", "connection_https": 0, "digest_only": 1}]})";
    std::ofstream(peerFolder / "defaultlayout.json") << R"({"LayoutFile": true, "freestyleMode": false, "mainview": {"centerPanel": {"plugins": {"videoplugins": [
        {"type": "decoder", "window": "Console 1", "id": "dec001", "layout": "layout", "x": 0, "y": 0, "width": 400, "height": 300,
         "fullscreen": false, "decoder_site_id": "CON1", "decoder_output": 1, "decoder_type": 2}]}}}})";
    const auto peerLog = [&] { return testsupport::readFile(peerHome / "console.log"); };
    testsupport::ChildProcess peer({ BT_CONSOLE_BINARY }, peerHome / "console.log",
                                   { "HOME=" + peerHome.path().string(), "XDG_CONFIG_HOME=" + (peerHome / ".config").string(),
                                     "XDG_DATA_HOME=" + (peerHome / ".local/share").string(),
                                     "XDG_CACHE_HOME=" + (peerHome / ".cache").string() });
    const auto layoutRead = "HttpRequestObject code 200 from " + thisConsole;
    ASSERT_TRUE(testsupport::waitFor([&] { return peerLog().find(layoutRead) != std::string::npos; }, 60s)) << peerLog();
    const auto tellPeer = [&](const juce::var& command) {
        return post(loopback, peerPort, command, {}, testsupport::controlTokenHeader(peerHome.path()));
    };

    // The operator selects the peer's decoder tile and picks a display mode on it: this
    // console's tile takes it.
    ASSERT_EQ(tellPeer(object({ { "type", "ScriptChange" }, { "origin", "Operator" }, { "action", "pluginSelect" }, { "name", "Console 1" } })), ok);
    ASSERT_EQ(tellPeer(object({ { "type", "PluginModeChange" }, { "origin", "Operator" }, { "action", "change" }, { "mode", wanted } })), ok);
    EXPECT_TRUE(testsupport::waitFor([&] { return displayMode() == wanted; }, 30s)) << peerLog();
    EXPECT_EQ(log().find("HttpServerObject refuses"), std::string::npos) << log();
    EXPECT_EQ(peerLog().find("did not take"), std::string::npos) << peerLog();

    // A disconnect is never taken from another host: the peer's view says so.
    ASSERT_EQ(tellPeer(object({ { "type", "SelectionChange" }, { "origin", "Operator" }, { "action", "disconnect" } })), ok);
    const auto told = "KavroHD: " + thisConsole + " did not take \"disconnect\": refused (HTTP 403)";
    EXPECT_TRUE(testsupport::waitFor([&] { return peerLog().find(told) != std::string::npos; }, 30s)) << peerLog();
    EXPECT_NE(log().find("HttpServerObject refuses " + otherHost + ": from another host only a peer console's decoder commands are taken"),
              std::string::npos)
        << log();
    EXPECT_EQ(displayMode(), wanted);

    ASSERT_TRUE(peer.signal(SIGTERM));
    EXPECT_EQ(peer.wait(30s), 0) << peerLog();
}
