// The control server over real HTTP on loopback: exact reply bytes, the route table, the
// store and site-database reads, one request at a time, and hostile requests.
#include "HttpServerObject.h"
#include "NetworkTestSupport.h"
#include "ServicesSiteAccess.h"
#include "SysVarStoreVer2.h"
#include "TestSupport.h"
#include "Utilities.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

using namespace std::chrono_literals;
using tcp = boost::asio::ip::tcp;

namespace
{
// Sends the bytes as they stand and reads until the server closes.
std::string rawExchange(int port, const std::string& request)
{
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), (unsigned short) port));
    boost::system::error_code ec;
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

std::string get(int port, const std::string& target)
{
    return rawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

std::string post(int port, const std::string& target, const std::string& body)
{
    return rawExchange(port, "POST " + target + " HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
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
    juce::String buildSiteListJson(const juce::String& siteId) override
    {
        return "{\"camlist_version\": 1, \"site_id\": " + juce::JSON::toString(siteId) + ", \"sites\": []}";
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
        server = std::make_unique<HttpServerObject>("httpRcv", port);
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
    EXPECT_EQ(post(port, "/decoder/json", std::string(300000, '[')), shortReply);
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
    EXPECT_EQ(get(port, "/camlist.cgi"), documentHeader + Sites().buildSiteListJson(juce::SystemStats::getComputerName()).toStdString());
}

TEST_F(ControlServerTest, SiteListRoutesServeTheSameDocument)
{
    const auto withName = [](const juce::String& id) { return documentHeader + Sites().buildSiteListJson(id).toStdString(); };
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
    EXPECT_EQ(rawExchange(port, "PUT /console_control.cgi HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}"), "");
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
