// The control server over real HTTP on loopback: exact reply bytes, the route table, the
// store and site-database reads, one request at a time, and hostile requests. What other hosts
// may ask is tried from a second address of the test's own network namespace.
#include "ActionForwarderObject.h"
#include "ControlToken.h"
#include "FileWrite.h"
#include "HttpServerObject.h"
#include "PrivateTestNetwork.h"
#include "NetworkTestSupport.h"
#include "ServicesSiteAccess.h"
#include "SysVarStoreVer2.h"
#include "TestSupport.h"
#include "Utilities.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <functional>
#include <cstring>

using namespace std::chrono_literals;
using tcp = boost::asio::ip::tcp;

namespace
{
// Sends the bytes as they stand to the address (loopback when empty) and reads until the
// server closes.
std::string rawExchange(int port, const std::string& request, const std::string& address = {})
{
    boost::asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    const auto to = address.empty() ? boost::asio::ip::address(boost::asio::ip::address_v4::loopback()) : boost::asio::ip::make_address(address);
    socket.connect(tcp::endpoint(to, (unsigned short) port), ec);
    if (ec)
        return {};
    // The server may close before it has read everything (a refused body).
    boost::asio::write(socket, boost::asio::buffer(request), ec);
    std::string reply;
    char buffer[4096];
    for (;;)
    {
        const size_t n = socket.read_some(boost::asio::buffer(buffer), ec);
        if (ec)
            break;
        reply.append(buffer, n);
    }
    return reply;
}

// The token of this host's programs that the fixture's server is given; the helpers below send
// it, as a program of this host does.
const std::string ownToken = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::string tokenHeader = "X-Tarnwell-Token: " + ownToken + "\r\n";

std::string get(int port, const std::string& target)
{
    return rawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + tokenHeader + "\r\n");
}

std::string post(int port, const std::string& target, const std::string& body)
{
    return rawExchange(port, "POST " + target + " HTTP/1.1\r\nHost: localhost\r\n" + tokenHeader + "Content-Length: " + std::to_string(body.size())
                                 + "\r\n\r\n" + body);
}

class Commands : public HttpServerObject::Listener
{
public:
    void onHttpCommand(const juce::var& command, int reserved) override
    {
        std::unique_lock<std::mutex> held(lock);
        received.push_back(command);
        reservedValues.push_back(reserved);
        changed.notify_all();
        changed.wait(held, [&] { return ! holding; });
    }
    std::vector<juce::var> all()
    {
        std::lock_guard<std::mutex> held(lock);
        return received;
    }
    void hold(bool on)
    {
        std::lock_guard<std::mutex> held(lock);
        holding = on;
        changed.notify_all();
    }
    std::vector<int> reservedValues;

private:
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    std::vector<juce::var> received;
};

class Sites : public ServicesSiteAccess
{
public:
    juce::var getServerDetailsFull(const juce::String&) override { return {}; }
    std::shared_ptr<const std::string> siteListDocument(const juce::String& siteId) override
    {
        return std::make_shared<const std::string>(text(siteId));
    }
    static std::string text(const juce::String& siteId)
    {
        return "{\"camlist_version\": 1, \"site_id\": " + juce::JSON::toString(siteId).toStdString() + ", \"sites\": []}";
    }
};

const std::string shortReply = "HTTP/1.0 200 OK\r\n\r\n";
const std::string documentHeader = "HTTP/1.0 200 Document follows\r\nContent-type:application/json\r\n"
                                   "Server:JXO-Web\r\nX-Frame-Options:SAMEORIGIN\r\n\r\n";

class ControlServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SysVarStoreVer2::setGlobalStore(&store);
        ServicesSiteAccess::setInstance(&sites);
        ASSERT_TRUE(writeFileAtomically(tokenFile, ownToken.data(), ownToken.size(), 0600).wasOk());
        restartWith({});
    }
    // A server on the same port with these settings in place of the one running; it takes
    // the fixture's token file unless the settings name one.
    void restartWith(HttpServerObject::Config config)
    {
        if (config.tokenFile == juce::File())
            config.tokenFile = tokenFile;
        server.reset();
        server = std::make_unique<HttpServerObject>("httpRcv", port, config);
        server->addListener(&commands);
        server->start();
        ASSERT_TRUE(testsupport::waitForPort(port, 5s));
    }
    void TearDown() override
    {
        commands.hold(false);
        server.reset();
        ServicesSiteAccess::setInstance(nullptr);
        SysVarStoreVer2::setGlobalStore(nullptr);
    }

    LogCapture logs;
    SysVarStoreVer2 store;
    Sites sites;
    Commands commands;
    int port = testsupport::freeLoopbackPort();
    // Cases run at once as processes of their own: each has a folder no other is handed.
    testsupport::TempDir folder { "control-server" };
    juce::File tokenFolder { folder.path().string() };
    juce::File tokenFile = tokenFolder.getChildFile("control-token");
    std::unique_ptr<HttpServerObject> server;
};

std::string encodedCommand()
{
    return toHexString(R"({"type":"DecoderView","action":"select","param":"a b&c=d"})").toStdString();
}
}

TEST_F(ControlServerTest, CommandRoutesHandTheCommandOnAndAnswerShortly)
{
    const struct
    {
        const char* method;
        std::string target;
        bool reachesListener;
    } cases[] = {
        { "GET", "/console_control.cgi?" + encodedCommand(), true },
        { "GET", "/console_control.cg?" + encodedCommand(), true },
        { "GET", "/decoder/json?" + encodedCommand(), true },
        { "POST", "/console_control.cgi", true },
        { "POST", "/decoder/json", true },
        { "POST", "/console_control.cg", false },
        { "GET", "/console_control.cgix?" + encodedCommand(), false },
        { "GET", "/decoder/json/extra?" + encodedCommand(), false },
        { "GET", "/nothing/here", false },
        { "POST", "/nothing/here", false },
    };
    size_t expected = 0;
    for (const auto& c : cases)
    {
        const std::string reply = std::string(c.method) == "GET"
                                      ? get(port, c.target)
                                      : post(port, c.target, R"({"type":"DecoderView","action":"select","param":"a b&c=d"})");
        EXPECT_EQ(reply, shortReply) << c.method << " " << c.target;
        expected += c.reachesListener ? 1 : 0;
        ASSERT_TRUE(eventually([&] { return commands.all().size() == expected; }, 2s)) << c.method << " " << c.target;
        if (c.reachesListener)
        {
            const auto command = commands.all().back();
            EXPECT_EQ(command["action"].toString(), "select") << c.target;
            EXPECT_EQ(command["param"].toString(), "a b&c=d") << c.target;
        }
    }
    for (int r : commands.reservedValues)
        EXPECT_EQ(r, 0);
}

TEST_F(ControlServerTest, TextThatIsNotJsonReachesListenersAsVoid)
{
    EXPECT_EQ(get(port, "/console_control.cgi?not%20json"), shortReply);
    // Nesting deep enough to exhaust the parser's stack is refused the same way.
    EXPECT_EQ(post(port, "/decoder/json", std::string(200000, '[')), shortReply);
    ASSERT_TRUE(eventually([&] { return commands.all().size() == 2; }, 2s));
    EXPECT_TRUE(commands.all()[0].isVoid());
    EXPECT_TRUE(commands.all()[1].isVoid());
}

TEST_F(ControlServerTest, CommandTextIsUtf8WhenValidElseLatin1)
{
    const juce::String cafe = juce::CharPointer_UTF8("caf\xc3\xa9");
    EXPECT_EQ(post(port, "/console_control.cgi", "{\"param\":\"caf\xc3\xa9\"}"), shortReply);
    EXPECT_EQ(post(port, "/console_control.cgi", "{\"param\":\"caf\xe9\"}"), shortReply);
    EXPECT_EQ(get(port, "/console_control.cgi?%7b%22param%22%3a%22caf%c3%a9%22%7d"), shortReply);
    EXPECT_EQ(get(port, "/console_control.cgi?%7b%22param%22%3a%22caf%e9%22%7d"), shortReply);
    ASSERT_TRUE(eventually([&] { return commands.all().size() == 4; }, 2s));
    for (const auto& command : commands.all())
        EXPECT_EQ(command["param"].toString(), cafe);
}

TEST_F(ControlServerTest, LayoutRoutesServeTheDecoderLayoutVariable)
{
    EXPECT_EQ(get(port, "/layout.cgi"), documentHeader);
    store.setVariable("decoder_layout", R"({"layout":4,"cams":[1,2,3,4]})");
    for (const char* path : { "/layout.cgi", "/decoder/layout.cgi", "/console_layout.cgi" })
        EXPECT_EQ(get(port, path), documentHeader + R"({"layout":4,"cams":[1,2,3,4]})") << path;
    EXPECT_TRUE(commands.all().empty());

    // Without a global store the variables read as empty.
    SysVarStoreVer2::setGlobalStore(nullptr);
    EXPECT_EQ(get(port, "/layout.cgi"), documentHeader);
    EXPECT_EQ(get(port, "/camlist.cgi"), documentHeader + Sites::text(juce::SystemStats::getComputerName()));
}

TEST_F(ControlServerTest, SiteListRoutesServeTheSameDocument)
{
    const auto withName = [](const juce::String& id) { return documentHeader + Sites::text(id); };
    for (const char* path : { "/sitelist.cgi", "/camlist.cgi", "/decoder/camlist.cgi" })
        EXPECT_EQ(get(port, path), withName(juce::SystemStats::getComputerName())) << path;

    store.setVariable("site_id", "console-12");
    EXPECT_EQ(get(port, "/sitelist.cgi"), withName("console-12"));

    // Without a site database nothing at all is written.
    ServicesSiteAccess::setInstance(nullptr);
    EXPECT_EQ(get(port, "/camlist.cgi"), "");
}

TEST_F(ControlServerTest, RequestsAreServedOneAtATime)
{
    commands.hold(true);
    auto first = std::async(std::launch::async, [&] { return get(port, "/console_control.cgi?" + encodedCommand()); });
    ASSERT_TRUE(eventually([&] { return commands.all().size() == 1; }, 2s));
    auto second = std::async(std::launch::async, [&] { return get(port, "/anything"); });
    EXPECT_EQ(second.wait_for(400ms), std::future_status::timeout);
    commands.hold(false);
    EXPECT_EQ(first.get(), shortReply);
    EXPECT_EQ(second.get(), shortReply);
}

TEST_F(ControlServerTest, HostileRequestsCloseTheirConnectionAndTheServerGoesOn)
{
    // A body above the limit is never read whole.
    const std::string huge(HttpServerObject::maxBodyBytes + 10, 'x');
    EXPECT_EQ(post(port, "/console_control.cgi", huge), "");
    // Methods outside the table get no handler.
    EXPECT_EQ(rawExchange(port, "PUT /console_control.cgi HTTP/1.1\r\nHost: localhost\r\n" + tokenHeader + "Content-Length: 2\r\n\r\n{}"), "");
    EXPECT_EQ(rawExchange(port, "garbage\r\n\r\n"), "");
    EXPECT_TRUE(commands.all().empty());
    EXPECT_EQ(get(port, "/layout.cgi"), documentHeader);
    EXPECT_TRUE(logs.contains("HttpServerObject on_error"));
}

TEST_F(ControlServerTest, StartRestartsAndStopEnds)
{
    server->start();
    ASSERT_TRUE(testsupport::waitForPort(port, 5s));
    EXPECT_EQ(get(port, "/x"), shortReply);
    server->stop();
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(testsupport::waitForPort(port, 300ms));

    // A port already taken ends the thread at once.
    HttpServerObject second("httpRcv", port);
    server->start();
    ASSERT_TRUE(testsupport::waitForPort(port, 5s));
    second.start();
    EXPECT_TRUE(eventually([&] { return ! second.isRunning(); }, 2s));
    EXPECT_EQ(get(port, "/x"), shortReply);
}

namespace
{
const std::string peerAddress = testnetwork::interfaceAddress;
const std::string refusedReply = "HTTP/1.0 403 Forbidden\r\n\r\n";

// Requests name the address they are sent to in Host, as a peer console's do.
std::string postFrom(const std::string& address, int port, const std::string& target, const std::string& body,
                     const std::string& moreHeaders = {})
{
    return rawExchange(port, "POST " + target + " HTTP/1.1\r\nHost: " + address + ":" + std::to_string(port) + "\r\n" + moreHeaders
                                 + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, address);
}

std::string getFrom(const std::string& address, int port, const std::string& target, const std::string& moreHeaders = {})
{
    return rawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: " + address + ":" + std::to_string(port) + "\r\n" + moreHeaders + "\r\n",
                       address);
}

struct AccessCase
{
    const char* name;
    const char* method;
    std::string target;
    std::string body;
    bool peerMayAsk;
};

// What a peer console's decoder view sends, in the shapes it sends them, and what it never does.
std::vector<AccessCase> accessCases()
{
    const auto control = std::string("/console_control.cgi");
    return {
        { "camera select", "POST", control, R"({"type":"SelectionChange","origin":"KavroHD","action":"cameraSelect","site_id":"CAMS","alias_camera_num":2,"utc":0})", true },
        { "playlist select", "POST", control, R"({"type":"SelectionChange","origin":"KavroHD","action":"playlist_select","site_id":"CAMS","alias_camera_num":1,"utc":1700000000})", true },
        { "event select", "POST", control, R"({"type":"SelectionChange","origin":"KavroHD","action":"event_select","site_id":"CAMS","alias_camera_num":1,"utc":1700000000})", true },
        { "camera group", "POST", control, R"({"type":"SelectionChange","origin":"KavroHD","action":"get_camera_group","data":{"type":"SiteDatabase","action":"get_camera_group","id":"CAMS","camera_alias_group":"1"}})", true },
        { "keyboard key", "POST", control, R"({"type":"usbTelemKbd","origin":"MainContentComponent","uvk_code":709})", true },
        { "playback", "POST", control, R"({"type":"ControlModeChange","origin":"Controls","action":"change","param":{"type":0,"action":"play"}})", true },
        { "telemetry", "POST", control, R"({"type":"ControlModeChange","origin":"Controls","action":"change","param":{"type":3,"group":"movement","speed":4,"action":2}})", true },
        { "active window", "POST", control, R"({"type":"PluginModeChange","origin":"KavroHD","action":"activeSegment","activeSegment":3})", true },
        { "display mode", "POST", control, R"({"type":"PluginModeChange","origin":"KavroHD","action":"change","mode":1})", true },
        { "display options", "POST", control, R"({"type":"DisplayOptions","origin":"KavroHD","action":"change","displayVmd":true})", true },
        { "layout", "GET", "/console_layout.cgi", "", true },
        { "site list", "GET", "/sitelist.cgi", "", true },
        { "camera list", "GET", "/camlist.cgi", "", true },
        { "reachability probe", "GET", "/", "", true },

        { "site edit", "POST", control, R"({"type":"SiteDatabase","action":"server_edit","id":"vault","url":"127.0.0.1:34580"})", false },
        { "site add", "POST", control, R"({"type":"SiteDatabase","action":"server_add","servtype":0,"url":"10.9.9.9","user":"u","pass":"p"})", false },
        { "folder add", "POST", control, R"({"type":"SiteDatabase","action":"folder_add","folder_name":"X"})", false },
        { "decoder site push", "POST", control, R"({"type":"SiteDatabase","action":"decoder_server_add","details":{}})", false },
        { "a change dressed as a camera group", "POST", control, R"({"type":"SelectionChange","origin":"KavroHD","action":"get_camera_group","data":{"type":"SiteDatabase","action":"server_remove","id":"vault"}})", false },
        { "disconnect", "POST", control, R"({"type":"SelectionChange","origin":"KavroHD","action":"disconnect"})", false },
        { "talk-back", "POST", control, R"({"type":"ControlModeChange","origin":"AudioComponent","action":"change","param":{"type":"challenge","action":"start","host":"10.9.9.9"}})", false },
        { "script variable", "POST", control, R"({"type":"ScriptChange","action":"setValue","name":"Gate","value":3})", false },
        { "not JSON", "POST", control, "not json", false },
        { "a command in the query", "GET", control + "?" + toHexString(R"({"type":"SelectionChange","action":"cameraSelect"})").toStdString(), "", false },
        { "the decoder route", "POST", "/decoder/json", R"({"type":"SelectionChange","action":"cameraSelect"})", false },
        { "another layout route", "GET", "/layout.cgi", "", false },
        { "another path", "GET", "/anything", "", false },
    };
}

std::string exchange(const AccessCase& c, const std::string& address, int port, const std::string& headers = {})
{
    return std::string(c.method) == "GET" ? getFrom(address, port, c.target, headers) : postFrom(address, port, c.target, c.body, headers);
}
}

TEST_F(ControlServerTest, AListedPeerGetsOnlyWhatAPeerConsolesDecoderViewSends)
{
    REQUIRE_PRIVATE_NETWORK();
    restartWith({ .peerHosts = juce::String("10.20.30.40, ") + peerAddress.c_str() });
    store.setVariable("decoder_layout", R"({"displayMode":1})");
    const auto cases = accessCases();
    size_t commandsSeen = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool command = std::string(c.method) == "POST";
        const auto reply = exchange(c, peerAddress, port);
        if (! c.peerMayAsk)
            EXPECT_EQ(reply, refusedReply);
        else if (c.target == "/" || command)
            EXPECT_EQ(reply, shortReply);
        else
            EXPECT_EQ(reply.substr(0, documentHeader.size()), documentHeader);
        commandsSeen += c.peerMayAsk && command ? 1 : 0;
        ASSERT_TRUE(eventually([&] { return commands.all().size() == commandsSeen; }, 2s));
    }
    EXPECT_EQ(getFrom(peerAddress, port, "/console_layout.cgi"), documentHeader + R"({"displayMode":1})");
    // One line names the peer, however often it was refused.
    EXPECT_EQ(logs.matching("HttpServerObject refuses " + peerAddress).size(), 1u) << logs.dump();

    // A program of this host with the token is refused nothing; the not-JSON text reaches the listeners as void.
    size_t before = commands.all().size();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NE(exchange(c, "127.0.0.1", port, tokenHeader), refusedReply);
        before += std::string(c.method) == "POST" || c.target.rfind("/console_control.cgi?", 0) == 0 ? 1 : 0;
    }
    EXPECT_TRUE(eventually([&] { return commands.all().size() == before; }, 2s));
    EXPECT_FALSE(logs.contains("HttpServerObject refuses 127.0.0.1"));
}

// A page in a browser makes its requests with the rights of the machine the browser runs on;
// it always names itself (Origin, or Sec-Fetch-Site other than "none"), and nothing else that
// may ask does. Such a request is refused from every host: this one with the token, and a
// listed peer's, whose decoder-view commands are otherwise taken.
TEST_F(ControlServerTest, AWebPageIsRefusedFromEveryHostListedPeersIncluded)
{
    REQUIRE_PRIVATE_NETWORK();
    restartWith({ .peerHosts = juce::String("127.0.0.1, ") + peerAddress.c_str() });
    store.setVariable("decoder_layout", R"({"displayMode":1})");
    const auto edit = accessCases()[14];
    const auto select = accessCases()[0];
    const auto layout = accessCases()[10];
    ASSERT_STREQ(edit.name, "site edit");
    ASSERT_STREQ(layout.name, "layout");
    const std::string pageHeaders[] = { "Origin: http://attacker.example\r\n", "Origin: null\r\n", "Sec-Fetch-Site: cross-site\r\n",
                                        "Sec-Fetch-Site: same-site\r\n", "Sec-Fetch-Site: same-origin\r\n",
                                        "Sec-Fetch-Site: none\r\nOrigin: http://attacker.example\r\n" };
    for (const auto& header : pageHeaders)
    {
        SCOPED_TRACE(header);
        for (const auto& c : { select, layout })
        {
            EXPECT_EQ(exchange(c, peerAddress, port, header), refusedReply) << c.name;
            EXPECT_EQ(exchange(c, "127.0.0.1", port, header), refusedReply) << c.name;
        }
        EXPECT_EQ(exchange(edit, "127.0.0.1", port, header + tokenHeader), refusedReply);
    }
    EXPECT_TRUE(commands.all().empty());
    EXPECT_EQ(logs.matching("HttpServerObject refuses " + peerAddress + " (a web page): a request a web page makes").size(), 1u)
        << logs.dump();
    EXPECT_EQ(logs.matching("HttpServerObject refuses 127.0.0.1 (a web page)").size(), 1u) << logs.dump();

    // An address the user typed into the browser is the user's own request; the peer console
    // and this host's programs, which send neither header, are served as before.
    EXPECT_EQ(exchange(edit, "127.0.0.1", port, "Sec-Fetch-Site: none\r\n" + tokenHeader), shortReply);
    EXPECT_EQ(exchange(select, peerAddress, port, "Sec-Fetch-Site: none\r\n"), shortReply);
    EXPECT_EQ(exchange(select, peerAddress, port), shortReply);
    EXPECT_EQ(exchange(layout, peerAddress, port), documentHeader + R"({"displayMode":1})");
    ASSERT_TRUE(eventually([&] { return commands.all().size() == 3; }, 2s));
    EXPECT_EQ(commands.all()[0]["type"].toString(), "SiteDatabase");
}

namespace
{
// One exchange over an IPv6 socket, as a browser that was given an IPv6 spelling of an
// address makes it: to "::ffff:127.0.0.1" the connection reaches the IPv4 listener from 127.0.0.1.
std::string exchangeOverIpv6(const std::string& address, int port, const std::string& request)
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 to {};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons((uint16_t) port);
    std::string reply;
    if (fd >= 0 && ::inet_pton(AF_INET6, address.c_str(), &to.sin6_addr) == 1
        && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0
        && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t) request.size())
    {
        char buffer[4096];
        for (pollfd p { fd, POLLIN, 0 }; ::poll(&p, 1, 10000) == 1;)
        {
            const auto n = ::read(fd, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            reply.append(buffer, (size_t) n);
        }
    }
    if (fd >= 0)
        ::close(fd);
    return reply;
}
}

TEST_F(ControlServerTest, AProgramOfThisHostProvesItselfWithTheTokenOfItsUser)
{
    store.setVariable("decoder_layout", R"({"displayMode":1})");
    const std::string wrongToken = "X-Tarnwell-Token: " + std::string(ownToken.rbegin(), ownToken.rend()) + "\r\n";
    // Without the token (or with another) a request of this host gets what a listed peer gets,
    // and the reads.
    for (const auto& headers : { std::string(), wrongToken, "X-Tarnwell-Token: \r\n" + std::string(), tokenHeader + tokenHeader })
    {
        SCOPED_TRACE(headers);
        const auto before = commands.all().size();
        size_t served = 0;
        for (const auto& c : accessCases())
        {
            SCOPED_TRACE(c.name);
            const auto reply = exchange(c, "127.0.0.1", port, headers);
            EXPECT_EQ(reply == refusedReply, ! c.peerMayAsk && c.target != "/layout.cgi") << reply;
            served += c.peerMayAsk && std::string(c.method) == "POST" ? 1 : 0;
        }
        ASSERT_TRUE(eventually([&] { return commands.all().size() == before + served; }, 2s));
        for (size_t i = before; i < commands.all().size(); ++i)
            EXPECT_NE(commands.all()[i]["type"].toString(), "SiteDatabase");
    }
    EXPECT_TRUE(logs.contains("HttpServerObject refuses 127.0.0.1: a command of this host needs the X-Tarnwell-Token header with the token of "
                              + tokenFile.getFullPathName().toStdString()))
        << logs.dump();

    // A web page that names this machine in a spelling of its own, its image loaded through an
    // IPv6 socket, and a map tile of a layout whose tile server is this console: each a GET with
    // a command, from 127.0.0.1, with no Origin.
    const auto folderAdd = toHexString(R"({"type":"SiteDatabase","action":"folder_add","folder_name":"X"})").toStdString();
    const auto p = std::to_string(port);
    EXPECT_EQ(exchangeOverIpv6("::ffff:127.0.0.1", port,
                               "GET /console_control.cgi?" + folderAdd + " HTTP/1.1\r\nHost: [::ffff:7f00:1]:" + p + "\r\nAccept: image/*\r\n\r\n"),
              refusedReply);
    EXPECT_EQ(exchangeOverIpv6("::ffff:127.0.0.1", port,
                               "GET /console_control.cgi?" + folderAdd + " HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nAccept: image/*\r\n\r\n"),
              refusedReply);
    EXPECT_EQ(getFrom("127.0.0.1", port, "/console_control.cgi?" + folderAdd + "/3/3/3.png"), refusedReply);
    const auto before = commands.all().size();

    // With the token, the same command from this host is served, over IPv6 too; a web page
    // is refused even with it.
    EXPECT_EQ(exchangeOverIpv6("::ffff:127.0.0.1", port,
                               "GET /console_control.cgi?" + folderAdd + " HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + tokenHeader + "\r\n"),
              shortReply);
    EXPECT_EQ(getFrom("127.0.0.1", port, "/console_control.cgi?" + folderAdd, "Origin: http://10.1.1.1\r\n" + tokenHeader), refusedReply);
    ASSERT_TRUE(eventually([&] { return commands.all().size() == before + 1; }, 2s));
    EXPECT_EQ(commands.all().back()["folder_name"].toString(), "X");
}

TEST_F(ControlServerTest, TheTokenFileIsMadeForItsUserAloneAndKeptAcrossStarts)
{
    const auto folder = tokenFolder.getChildFile("config").getChildFile("console");
    const auto file = folder.getChildFile("control-token");
    const auto tokenOf = [&] { return file.loadFileAsString().toStdString(); };
    const auto mode = [](const juce::File& f) {
        struct stat info {};
        return ::lstat(f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    };
    const auto served = [&](const std::string& token) {
        return rawExchange(port, "POST /console_control.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Tarnwell-Token: " + token
                                     + "\r\nContent-Length: 2\r\n\r\n{}")
               == shortReply;
    };
    restartWith({ .tokenFile = file });
    const auto first = tokenOf();
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_EQ(mode(file), 0600);
    EXPECT_EQ(mode(folder), 0700);
    EXPECT_TRUE(served(first));

    // A restart keeps it, so that programs already told go on working.
    restartWith({ .tokenFile = file });
    EXPECT_EQ(tokenOf(), first);
    EXPECT_TRUE(served(first));

    // One that others could read, or one put there as a link, proves nothing: a new one replaces it.
    for (const auto& spoil : { std::function<void()>([&] { ::chmod(file.getFullPathName().toRawUTF8(), 0644); }),
                               std::function<void()>([&] {
                                   const auto elsewhere = tokenFolder.getChildFile("elsewhere");
                                   ASSERT_TRUE(writeFileAtomically(elsewhere, ownToken.data(), ownToken.size(), 0600).wasOk());
                                   file.deleteFile();
                                   ASSERT_EQ(::symlink(elsewhere.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
                               }) })
    {
        const auto before = tokenOf();
        spoil();
        restartWith({ .tokenFile = file });
        const auto fresh = tokenOf();
        EXPECT_EQ(fresh.size(), 64u);
        EXPECT_NE(fresh, before);
        EXPECT_NE(fresh, ownToken);
        EXPECT_EQ(mode(file), 0600);
        EXPECT_FALSE(served(before));
        EXPECT_TRUE(served(fresh));
    }
}

// The token's folder made by another user before the first start, open to all: the token was
// written into it, where that user renamed it away. Such a folder is moved aside and made anew;
// one that holds a key file is left alone, and no token is written into it.
TEST_F(ControlServerTest, TheTokenIsNeverWrittenIntoAFolderOfAnotherUser)
{
    for (const bool withKeys : { false, true })
    {
        const auto folder = tokenFolder.getChildFile(withKeys ? "withkeys" : "empty").getChildFile("BrackmooreTarnwell");
        ASSERT_TRUE(folder.createDirectory());
        const auto path = folder.getFullPathName().toStdString();
        if (withKeys)
        {
            ASSERT_TRUE(folder.getChildFile("installation-keys.json").replaceWithText("{}"));
        }
        ::chmod(path.c_str(), 0777);
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        const auto file = folder.getChildFile("control-token");
        restartWith({ .tokenFile = file });

        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        if (! withKeys)
        {
            EXPECT_EQ(info.st_uid, ::geteuid());
            EXPECT_EQ(info.st_mode & 07777, 0700u);
            EXPECT_EQ(file.loadFileAsString().length(), 64);
            EXPECT_EQ(folder.getParentDirectory().findChildFiles(juce::File::findDirectories, false, "BrackmooreTarnwell.untrusted-*").size(), 1);
        }
        else
        {
            EXPECT_EQ(info.st_uid, 65534u);
            EXPECT_FALSE(file.exists());
            EXPECT_TRUE(logs.contains("HttpServerObject has no token for this host's programs (the folder " + path + " cannot be trusted"));
        }
    }
}

TEST_F(ControlServerTest, APeerConsolesForwarderStillDrivesThisConsole)
{
    REQUIRE_PRIVATE_NETWORK();
    restartWith({ .peerHosts = peerAddress.c_str() });
    store.setVariable("decoder_layout", R"({"displayMode":5})");
    struct Replies : ActionForwarderObject::Listener
    {
        void handleReply(const juce::var& reply) override
        {
            std::lock_guard<std::mutex> held(lock);
            received.add(reply);
        }
        juce::Array<juce::var> all()
        {
            std::lock_guard<std::mutex> held(lock);
            return received;
        }
        std::mutex lock;
        juce::Array<juce::var> received;
    } replies;
    ActionForwarderObject forwarder;
    forwarder.addListener(&replies);
    forwarder.setHost(juce::String(peerAddress) + ":" + juce::String(port), false);
    int posted = 0;
    for (const auto& c : accessCases())
        if (std::string(c.method) == "POST" && c.target == "/console_control.cgi" && (c.peerMayAsk || std::string(c.name) == "disconnect"))
            posted += forwarder.addMessage(c.body, c.name) ? 1 : 0;
    forwarder.addRequest(R"({"type":"HttpRequest","action":"layout","request":"/console_layout.cgi"})");
    ASSERT_TRUE(eventually([&] { return replies.all().size() == posted + 1; }, 20s)) << logs.dump();
    forwarder.removeListener(&replies);

    for (const auto& reply : replies.all())
    {
        SCOPED_TRACE(reply["action"].toString());
        if (reply["action"].toString() == "layout")
            EXPECT_EQ(reply["reply"].toString(), R"({"displayMode":5})");
        else
            EXPECT_EQ((int) reply["status"], reply["action"].toString() == "disconnect" ? 403 : 200);
    }
    EXPECT_EQ(commands.all().size(), (size_t) posted - 1);
}

TEST(ControlServerBinding, ListensOnlyOnTheAddressOfItsSetting)
{
    REQUIRE_PRIVATE_NETWORK();
    LogCapture logs;
    const int port = testsupport::freeLoopbackPort();
    {
        HttpServerObject server("httpRcv", port, "127.0.0.1");
        EXPECT_EQ(server.getBindAddress(), "127.0.0.1");
        server.start();
        ASSERT_TRUE(testsupport::waitForPort(port, 5s));
        EXPECT_EQ(get(port, "/"), shortReply);
        EXPECT_EQ(getFrom(peerAddress, port, "/"), "") << "nothing listens on the other address";
    }
    HttpServerObject broken("httpRcv", port, "not an address");
    broken.start();
    EXPECT_TRUE(eventually([&] { return ! broken.isRunning(); }, 2s));
    EXPECT_TRUE(logs.contains("HttpServerObject cannot listen on not an address"));
}

TEST_F(ControlServerTest, OnlyRequestsWhoseHostNamesThisConsoleAreServed)
{
    // The request a web page makes through a name of its own that resolves to loopback.
    const auto edit = "/console_control.cgi?"
                      + toHexString(R"({"type":"SiteDatabase","action":"server_edit","id":"vault","url":"10.9.9.9"})").toStdString();
    const auto p = std::to_string(port);
    const bool ownAddress = testnetwork::privateNetwork().ready;
    const struct
    {
        std::string hostLines;   // the Host header lines as sent
        bool served;
    } cases[] = {
        { "Host: localhost\r\n", true },
        { "Host: localhost:" + p + "\r\n", true },
        { "Host: LocalHost:" + p + "\r\n", true },
        { "Host: 127.0.0.1\r\n", true },
        { "Host: 127.0.0.1:" + p + "\r\n", true },
        { "Host: [::1]\r\n", true },
        { "Host: [::1]:" + p + "\r\n", true },
        { "Host: 127.0.0.1:8080\r\n", true },   // through a port forward
        { "Host: " + peerAddress + ":" + p + "\r\n", ownAddress },

        { "Host: loop.test:" + p + "\r\n", false },
        { "Host: loop.test\r\n", false },
        { "Host: 127.0.0.1.nip.io:" + p + "\r\n", false },
        { "Host: localhost.:" + p + "\r\n", false },
        { "Host: localhost.loop.test\r\n", false },
        { "Host: 127.0.0.2:" + p + "\r\n", false },
        { "Host: 2130706433:" + p + "\r\n", false },
        { "Host: 10.9.9.9:" + p + "\r\n", false },
        { "Host: [::2]:" + p + "\r\n", false },
        { "Host: [127.0.0.1]:" + p + "\r\n", false },
        { "Host: 127.0.0.1:" + p + ":1\r\n", false },
        { "Host: 127.0.0.1:http\r\n", false },
        { "Host: 127.0.0.1:\r\n", false },
        { "Host: [::1\r\n", false },
        { "Host: user@127.0.0.1\r\n", false },
        { "Host:\r\n", false },
        { "", false },
        { "Host: localhost\r\nHost: loop.test\r\n", false },
        // Other spellings of loopback are other origins to a browser, which sends such a page's
        // requests as it would any web site's.
        { "Host: [::ffff:7f00:1]:" + p + "\r\n", false },
        { "Host: [::ffff:127.0.0.1]\r\n", false },
        { "Host: [0:0:0:0:0:0:0:1]:" + p + "\r\n", false },
        { "Host: [::0001]\r\n", false },
        { "Host: 127.000.000.001\r\n", false },
    };
    size_t served = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hostLines);
        EXPECT_EQ(rawExchange(port, "GET " + edit + " HTTP/1.1\r\n" + c.hostLines + tokenHeader + "\r\n"), c.served ? shortReply : refusedReply);
        EXPECT_EQ(rawExchange(port, "POST /console_control.cgi HTTP/1.1\r\n" + c.hostLines + tokenHeader + "Content-Length: 2\r\n\r\n{}"),
                  c.served ? shortReply : refusedReply);
        served += c.served ? 2 : 0;
        ASSERT_TRUE(eventually([&] { return commands.all().size() == served; }, 2s));
    }
    // One line for the peer, however often it was refused.
    EXPECT_EQ(logs.matching("HttpServerObject refuses 127.0.0.1:").size(), 1u) << logs.dump();
    EXPECT_TRUE(logs.contains("HttpServerObject refuses 127.0.0.1: Host \"loop.test:" + p + "\" is not this console")) << logs.dump();
}

TEST_F(ControlServerTest, AHostOutsideHttpPeerHostsGetsNothing)
{
    REQUIRE_PRIVATE_NETWORK();
    store.setVariable("decoder_layout", R"({"displayMode":1})");
    for (const char* peers : { "", "10.20.30.40, 192.168.77.10, console-b" })
    {
        SCOPED_TRACE(peers);
        logs.clear();
        restartWith({ .peerHosts = peers });
        for (const auto& c : accessCases())
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(exchange(c, peerAddress, port), refusedReply);
        }
        EXPECT_TRUE(commands.all().empty());
        EXPECT_EQ(logs.matching("HttpServerObject refuses " + peerAddress).size(), 1u) << logs.dump();
        EXPECT_TRUE(logs.contains("HttpServerObject refuses " + peerAddress + ": not a peer console listed in httpPeerHosts"));
        // The console itself is not held to the list.
        EXPECT_EQ(getFrom("127.0.0.1", port, "/console_layout.cgi"), documentHeader + R"({"displayMode":1})");
    }
    EXPECT_TRUE(logs.contains("httpPeerHosts entry \"console-b\" is not an IP address"));
}

namespace
{
// Connections that send nothing, from the address they are made to (this host's loopback or
// its other address), held open until destroyed.
class IdleClients
{
public:
    // With `from`, the connections come from that address of this host (the test network's
    // whole range is local).
    IdleClients(const std::string& address, int port, int count, const std::string& from = {})
    {
        for (int i = 0; i < count; ++i)
        {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons((uint16_t) port);
            ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
            sockaddr_in source {};
            source.sin_family = AF_INET;
            ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
            if (fd >= 0 && (from.empty() || ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) == 0)
                && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0)
                fds.push_back(fd);
            else if (fd >= 0)
                ::close(fd);
        }
    }
    // Sends the request on a connection at last and reads the reply until the server closes.
    std::string ask(size_t index, const std::string& request)
    {
        std::string reply;
        if (index >= fds.size() || ::send(fds[index], request.data(), request.size(), MSG_NOSIGNAL) != (ssize_t) request.size())
            return reply;
        char buffer[4096];
        for (pollfd p { fds[index], POLLIN, 0 }; ::poll(&p, 1, 10000) == 1;)
        {
            const auto n = ::read(fds[index], buffer, sizeof(buffer));
            if (n <= 0)
                break;
            reply.append(buffer, (size_t) n);
        }
        return reply;
    }
    ~IdleClients()
    {
        for (int fd : fds)
            ::close(fd);
    }
    size_t size() const { return fds.size(); }
    // One letter per connection, oldest first: 'x' for one the server has closed, '-' for one
    // still open.
    std::string closedByServer() const
    {
        std::string out;
        for (int fd : fds)
        {
            pollfd p { fd, POLLIN | POLLRDHUP, 0 };
            out += ::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP)) != 0 ? 'x' : '-';
        }
        return out;
    }

private:
    std::vector<int> fds;
};
}

TEST_F(ControlServerTest, SessionsAreCappedPerPeerAndInAllMakingRoomFromUnlistedHosts)
{
    REQUIRE_PRIVATE_NETWORK();
    restartWith({ .maxSessions = 6, .maxSessionsPerPeer = 4 });
    IdleClients local("127.0.0.1", port, 10);
    ASSERT_EQ(local.size(), 10u);
    // A peer keeps its newest four.
    EXPECT_TRUE(eventually([&] { return local.closedByServer() == "xxxxxx----"; }, 5s)) << local.closedByServer();
    // Four of an unlisted host would make eight in all: it makes room from its own, never from
    // this host's.
    IdleClients other(peerAddress, port, 4);
    EXPECT_TRUE(eventually([&] { return other.closedByServer() == "xx--"; }, 5s)) << other.closedByServer();
    EXPECT_EQ(local.closedByServer(), "xxxxxx----");

    // A proper request of this host is served all the same, in the place of its own oldest idle
    // session, as this host is at its cap.
    EXPECT_EQ(get(port, "/layout.cgi"), documentHeader);
    EXPECT_TRUE(eventually([&] { return local.closedByServer() == "xxxxxxx---"; }, 5s)) << local.closedByServer();
    EXPECT_EQ(other.closedByServer(), "xx--");
    EXPECT_EQ(logs.matching("HttpServerObject closes the oldest idle session").size(), 1u) << logs.dump();
}

// A flood of idle connections from 21 addresses of one unlisted host, while a program of this
// host and a listed peer console each hold a connection they have not sent their request on yet.
TEST_F(ControlServerTest, AFloodFromManyAddressesShedsItsOwnSessionsOnly)
{
    REQUIRE_PRIVATE_NETWORK();
    restartWith({ .peerHosts = peerAddress.c_str(), .maxSessions = 6, .maxSessionsPerPeer = 4 });
    IdleClients local("127.0.0.1", port, 1);
    IdleClients listed(peerAddress, port, 1);
    IdleClients most(peerAddress, port, 3, "192.168.77.2");
    IdleClients fewer(peerAddress, port, 1, "192.168.77.3");
    ASSERT_EQ(local.size() + listed.size() + most.size() + fewer.size(), 6u);
    // Full: the next one of the host holding fewer makes room from the one holding most.
    IdleClients next(peerAddress, port, 1, "192.168.77.3");
    EXPECT_TRUE(eventually([&] { return most.closedByServer() == "x--"; }, 20s)) << most.closedByServer();
    EXPECT_EQ(fewer.closedByServer() + next.closedByServer(), "--");

    std::vector<std::unique_ptr<IdleClients>> flood;
    for (int i = 0; i < 21; ++i)
        flood.push_back(std::make_unique<IdleClients>(peerAddress, port, 4, "192.168.77." + std::to_string(10 + i)));
    // Every connection of the flood is taken in its turn, the last ones stay.
    EXPECT_TRUE(eventually([&] { return flood.back()->closedByServer() == "xx--" || flood.back()->closedByServer() == "x---"
                                        || flood.back()->closedByServer() == "----"; }, 20s))
        << flood.back()->closedByServer();
    EXPECT_TRUE(eventually([&] { return most.closedByServer() == "xxx" && fewer.closedByServer() == "x"; }, 20s));
    EXPECT_EQ(local.closedByServer(), "-");
    EXPECT_EQ(listed.closedByServer(), "-");

    // Both send their requests at last and are served.
    EXPECT_EQ(local.ask(0, "GET /console_layout.cgi HTTP/1.1\r\nHost: localhost\r\n\r\n"), documentHeader);
    const std::string body = R"({"type":"PluginModeChange","origin":"KavroHD","action":"activeSegment","activeSegment":3})";
    EXPECT_EQ(listed.ask(0, "POST /console_control.cgi HTTP/1.1\r\nHost: " + peerAddress + ":" + std::to_string(port)
                                + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body),
              shortReply);
    ASSERT_TRUE(eventually([&] { return commands.all().size() == 1; }, 2s));

    // With every session this host's or a listed peer's, an unlisted host's connection is refused.
    restartWith({ .peerHosts = peerAddress.c_str(), .maxSessions = 2, .maxSessionsPerPeer = 4 });
    IdleClients ownAgain("127.0.0.1", port, 1);
    IdleClients listedAgain(peerAddress, port, 1);
    IdleClients stranger(peerAddress, port, 1, "192.168.77.40");
    EXPECT_TRUE(eventually([&] { return stranger.closedByServer() == "x"; }, 20s));
    EXPECT_EQ(ownAgain.closedByServer() + listedAgain.closedByServer(), "--");
    EXPECT_TRUE(logs.contains("HttpServerObject refuses a connection of 192.168.77.40: every session is busy")) << logs.dump();
}

// The sanitizer build checks the type of an object at its first virtual call by probing memory
// through a pipe of its own: in a process left without descriptors that probe fails, and the
// check ends the program. The tests that take every descriptor away run in the other builds.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_IN_THE_SANITIZER_BUILD() \
    GTEST_SKIP() << "the sanitizer's own type checks need descriptors this test takes away"
#else
#define SKIP_IN_THE_SANITIZER_BUILD() \
    do                                \
    {                                 \
    } while (false)
#endif

namespace
{
// Lowers this process's soft limit of open descriptors while it lives.
class LoweredDescriptorLimit
{
public:
    explicit LoweredDescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &before);
        rlimit lowered = before;
        lowered.rlim_cur = std::min(soft, before.rlim_max);
        set = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~LoweredDescriptorLimit()
    {
        if (set)
            ::setrlimit(RLIMIT_NOFILE, &before);
    }
    bool ok() const { return set; }

private:
    rlimit before {};
    bool set = false;
};

int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// The CPU time a thread of this process uses, read from a file opened at the start, so that
// it can be read while no descriptor is left.
class ThreadCpuWatch
{
public:
    explicit ThreadCpuWatch(const std::string& name)
    {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        {
            std::string comm = testsupport::readFile(task.path() / "comm");
            while (! comm.empty() && comm.back() == '\n')
                comm.pop_back();
            if (comm == name)
                fd = ::open((task.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
        }
    }
    ~ThreadCpuWatch()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool ok() const { return fd >= 0; }

    // How much of the thread's time goes on the CPU over the window: a server that keeps
    // trying to accept spends a whole core on it, one that waits almost nothing.
    double busyShare(std::chrono::milliseconds window) const
    {
        const long before = ticks();
        const auto start = std::chrono::steady_clock::now();
        // An observation period, not a wait for a sign: what is measured is that nothing happens.
        std::this_thread::sleep_for(window);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long after = ticks();
        if (before < 0 || after < 0)
            return 1.0;
        return (double) (after - before) / (double) ::sysconf(_SC_CLK_TCK) / seconds;
    }

private:
    // utime + stime in clock ticks; -1 when unreadable. Read without streams: with no
    // descriptor left, the sanitizer build cannot check their virtual calls.
    long ticks() const
    {
        char text[1024] = {};
        const auto n = ::pread(fd, text, sizeof(text) - 1, 0);
        const char* close = n > 0 ? std::strrchr(text, ')') : nullptr;
        if (close == nullptr)
            return -1;
        // After the name: state, ppid, ...; utime and stime are the 12th and 13th fields.
        const char* field = close + 1;
        for (int skipped = 0; skipped < 12 && field != nullptr; ++skipped)
            field = std::strchr(field + 1, ' ');
        if (field == nullptr)
            return -1;
        char* end = nullptr;
        const long user = std::strtol(field, &end, 10);
        return user + std::strtol(end, nullptr, 10);
    }

    int fd = -1;
};

// A GET of the layout over a socket made at the start, so that it can be sent while this
// process has no descriptor left; the raw reply, empty when none came within the time limit.
class PreparedClient
{
public:
    PreparedClient() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~PreparedClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Connects and sends; the reply is read by reply().
    bool send(int port)
    {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons((uint16_t) port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string request = "GET /layout.cgi HTTP/1.1\r\nHost: localhost\r\n\r\n";
        return fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0
               && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t) request.size();
    }
    std::string reply(std::chrono::milliseconds timeout = 10s)
    {
        std::string out;
        char buffer[4096];
        for (pollfd p { fd, POLLIN, 0 }; ::poll(&p, 1, (int) timeout.count()) == 1;)
        {
            const auto n = ::read(fd, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            out.append(buffer, (size_t) n);
        }
        return out;
    }

private:
    int fd = -1;
};

// A second process holding idle connections to the server from an address of the test
// network: it has a descriptor limit of its own, so it can hold more than the server may.
// Asked over a socket pair, it counts those the server has closed, and closes them all.
class FloodProcess
{
public:
    FloodProcess(const std::string& address, int port, int count)
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        child = ::fork();
        if (child == 0)
        {
            ::close(pair[0]);
            serve(pair[1], address.c_str(), port, count);
            ::_exit(0);
        }
        ::close(pair[1]);
        control = pair[0];
        connected = ask('n');
    }
    ~FloodProcess()
    {
        if (control >= 0)
        {
            ask('q');
            ::close(control);
        }
        if (child > 0)
            ::waitpid(child, nullptr, 0);
    }
    int connectedCount() const { return connected; }
    int closedByServer() { return ask('c'); }
    // Closes every connection; returns once they are closed.
    void dropAll() { ask('d'); }

private:
    int ask(char what)
    {
        if (::write(control, &what, 1) != 1)
            return -1;
        int answer = -1;
        pollfd p { control, POLLIN, 0 };
        if (::poll(&p, 1, 30000) != 1 || ::read(control, &answer, sizeof(answer)) != (ssize_t) sizeof(answer))
            return -1;
        return answer;
    }

    // Runs in the child: system calls only, no allocation (the parent has other threads).
    [[noreturn]] static void serve(int control, const char* address, int port, int count)
    {
        rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        static int fds[4096];
        count = std::min(count, 4096);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons((uint16_t) port);
        ::inet_pton(AF_INET, address, &to.sin_addr);
        int made = 0;
        for (int i = 0; i < count; ++i)
        {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0)
                break;
            fds[made++] = fd;
        }
        for (;;)
        {
            char what = 0;
            if (::read(control, &what, 1) != 1)
                ::_exit(1);
            int answer = made;
            if (what == 'c')
            {
                answer = 0;
                for (int i = 0; i < made; ++i)
                {
                    pollfd p { fds[i], POLLIN | POLLRDHUP, 0 };
                    answer += ::poll(&p, 1, 0) == 1 ? 1 : 0;
                }
            }
            else if (what == 'd' || what == 'q')
            {
                for (int i = 0; i < made; ++i)
                    ::close(fds[i]);
                made = 0;
            }
            if (::write(control, &answer, sizeof(answer)) != (ssize_t) sizeof(answer) || what == 'q')
                ::_exit(0);
        }
    }

    pid_t child = -1;
    int control = -1;
    int connected = 0;
};
}

TEST_F(ControlServerTest, AFloodOfIdleConnectionsLeavesTheServerCalmAndServing)
{
    REQUIRE_PRIVATE_NETWORK();
    SKIP_IN_THE_SANITIZER_BUILD();
    const ThreadCpuWatch serverThread("httpRcv");
    ASSERT_TRUE(serverThread.ok());
    PreparedClient during, after;
    // The server may open a few descriptors only, as in a console whose devices and files hold
    // the rest.
    const LoweredDescriptorLimit limit((rlim_t) openDescriptors() + 24);
    ASSERT_TRUE(limit.ok());
    FloodProcess flood(peerAddress, port, 1100);
    ASSERT_EQ(flood.connectedCount(), 1100);
    // The server closes its oldest sessions for the newer ones; no more than a peer may hold stay.
    ASSERT_TRUE(eventually([&] { return flood.closedByServer() >= 1100 - HttpServerObject::defaultMaxSessionsPerPeer; }, 20s))
        << flood.closedByServer() << " closed\n" << logs.dump().substr(0, 4000);
    EXPECT_LT(serverThread.busyShare(1s), 0.25);
    // A proper client is served while the flood holds on, and once it has gone.
    ASSERT_TRUE(during.send(port));
    EXPECT_EQ(during.reply(), documentHeader);
    flood.dropAll();
    ASSERT_TRUE(after.send(port));
    EXPECT_EQ(after.reply(), documentHeader);
    EXPECT_LT(logs.all().size(), 20u) << logs.dump().substr(0, 4000);
}

TEST_F(ControlServerTest, WithNoDescriptorLeftAcceptingPausesUntilOneIsFree)
{
    SKIP_IN_THE_SANITIZER_BUILD();
    const ThreadCpuWatch serverThread("httpRcv");
    ASSERT_TRUE(serverThread.ok());
    PreparedClient clients[3];
    const LoweredDescriptorLimit limit((rlim_t) openDescriptors() + 64);
    ASSERT_TRUE(limit.ok());
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    for (auto& client : clients)
        ASSERT_TRUE(client.send(port));
    // The connections wait; the server neither spins nor fills the log.
    EXPECT_LT(serverThread.busyShare(1s), 0.25);
    EXPECT_LE(logs.matching("HttpServerObject on_error").size(), 2u) << logs.dump().substr(0, 4000);
    EXPECT_TRUE(logs.contains("HttpServerObject on_error 24"));

    for (int fd : taken)
        ::close(fd);
    for (auto& client : clients)
        EXPECT_EQ(client.reply(), documentHeader);
}
