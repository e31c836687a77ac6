// The action forwarder against this console's own control server and against the device
// simulator (authentication, error replies, recorded request bodies).
#include "ActionForwarderObject.h"
#include "HttpServerObject.h"
#include "NetworkTestSupport.h"
#include "SimulatorClient.h"
#include "SysVarStoreVer2.h"
#include "TestSupport.h"
#include "Utilities.h"

#include <gtest/gtest.h>

#include <condition_variable>

using namespace std::chrono_literals;

namespace
{
class Replies : public ActionForwarderObject::Listener
{
public:
    void handleReply(const juce::var& reply) override
    {
        std::lock_guard<std::mutex> held(lock);
        got.push_back(reply);
    }
    std::vector<juce::var> all()
    {
        std::lock_guard<std::mutex> held(lock);
        return got;
    }

private:
    std::mutex lock;
    std::vector<juce::var> got;
};

// Records commands; the first one can be held to let the forwarder's queues fill up.
class HeldCommands : public HttpServerObject::Listener
{
public:
    void onHttpCommand(const juce::var& command, int) override
    {
        std::unique_lock<std::mutex> held(lock);
        got.push_back(command["param"].toString().toStdString());
        // What the layout reads from now on shows which commands had come before it.
        if (auto* store = SysVarStoreVer2::getGlobalStore())
            store->setVariable("decoder_layout", "{\"after\":\"" + command["param"].toString() + "\"}");
        changed.wait(held, [&] { return ! holding; });
    }
    void release()
    {
        std::lock_guard<std::mutex> held(lock);
        holding = false;
        changed.notify_all();
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> held(lock);
        return got;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool holding = true;
    std::vector<std::string> got;
};

// A command of the kind a peer's decoder view forwards: this host's programs send it without
// the token.
std::string message(const char* param)
{
    return std::string(R"({"type":"PluginModeChange","origin":"KavroHD","action":"activeSegment","activeSegment":1,"param":")") + param + "\"}";
}

std::string request(const std::string& path, const char* action)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("type", "HttpRequest");
    object->setProperty("request", juce::String(path));
    object->setProperty("action", action);
    return juce::JSON::toString(juce::var(object), true).toStdString();
}
}

TEST(ActionForwarder, MessagesGoBeforeRequestsAndRepliesComeBack)
{
    SysVarStoreVer2 store;
    SysVarStoreVer2::setGlobalStore(&store);
    store.setVariable("decoder_layout", R"({"layout":9})");
    const int port = testsupport::freeLoopbackPort();
    HeldCommands commands;
    HttpServerObject server("httpRcv", port);
    server.addListener(&commands);
    server.start();
    ASSERT_TRUE(testsupport::waitForPort(port, 5s));

    Replies replies;
    {
        ActionForwarderObject forwarder;
        forwarder.addListener(&replies);
        forwarder.setHost("127.0.0.1:" + juce::String(port), false);
        forwarder.addMessage(message("m0"));
        ASSERT_TRUE(eventually([&] { return commands.all().size() == 1; }, 5s));

        // While the first post is held, a request and then two messages queue up.
        const auto query = "/console_control.cgi?" + toHexString(message("r1")).toStdString();
        forwarder.addRequest(request(query, "control"));
        forwarder.addMessage(message("m1"));
        forwarder.addMessage(message("m2"));
        forwarder.addRequest(request("/console_layout.cgi", "layout"));
        commands.release();

        // (A command in a GET's query is taken from this host's programs with the user's token
        // only: the control request is refused, and a failed request gives no reply.)
        ASSERT_TRUE(eventually([&] { return replies.all().size() == 1; }, 10s));
        EXPECT_EQ(commands.all(), (std::vector<std::string> { "m0", "m1", "m2" }));
        const auto layout = replies.all()[0];
        EXPECT_EQ(layout["type"].toString(), "HttpRequest");
        EXPECT_EQ(layout["origin"].toString(), "ActionForwarderObject");
        EXPECT_EQ(layout["action"].toString(), "layout");
        EXPECT_EQ(layout["reply"].toString(), R"({"after":"m2"})") << "the requests went after the messages queued behind them";
    }
    SysVarStoreVer2::setGlobalStore(nullptr);
}

TEST(ActionForwarder, WithoutHostNothingIsQueued)
{
    LogCapture logs;
    ActionForwarderObject forwarder;
    forwarder.addMessage(message("x"));
    forwarder.addRequest(request("/console_layout.cgi", "layout"));
    EXPECT_TRUE(logs.contains("addMessage Host empty"));
    EXPECT_TRUE(logs.contains("addRequest Host empty"));
}

TEST(ActionForwarder, AgainstTheSimulator)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/missing.cgi" }, { "status", "404" } });
    device.addRule({ { "path", "/layout_here.cgi" }, { "body", "{\"cams\":[3]}" } });

    LogCapture logs;
    Replies replies;
    ActionForwarderObject forwarder;
    forwarder.addListener(&replies);
    forwarder.setHost(juce::String(device.hostPort()), false);
    forwarder.setUsername("admin");
    forwarder.setPassword("admin");

    forwarder.addMessage(message("first"));
    forwarder.addMessage("");   // taken from the queue, no transfer
    forwarder.addMessage(message("second"));
    forwarder.addRequest(request("/missing.cgi", "missing"));
    forwarder.addRequest(R"({"type":"Other","request":"/layout_here.cgi","action":"other"})");
    forwarder.addRequest("not json");
    forwarder.addRequest(request("/layout_here.cgi", "good"));
    ASSERT_TRUE(eventually([&] { return replies.all().size() == 1; }, 15s)) << logs.dump();
    EXPECT_EQ(replies.all()[0]["action"].toString(), "good");
    EXPECT_EQ(replies.all()[0]["reply"].toString(), "{\"cams\":[3]}");

    // The posts carry the messages unchanged, in order, and were authenticated.
    std::vector<std::string> bodies;
    for (const auto& r : device.requestsTo("/console_control.cgi"))
        if (r["method"].toString() == "POST" && r["body"].toString().isNotEmpty())
            bodies.push_back(r["body"].toString().toStdString());
    // Digest authentication sends each post twice: once to learn the challenge.
    bodies.erase(std::unique(bodies.begin(), bodies.end()), bodies.end());
    EXPECT_EQ(bodies, (std::vector<std::string> { message("first"), message("second") }));
    EXPECT_EQ(device.requestsTo("/layout_here.cgi").size(), 2);   // challenge + authorised, "Other" dropped
    EXPECT_EQ(logs.matching("ActionForwarderObject connect to").size(), 3u);

    // A wrong password ends in 401: no reply.
    forwarder.setPassword("wrong");
    forwarder.addRequest(request("/layout_here.cgi", "refused"));
    // The device saw the challenge and the try with the wrong password; a message queued now is
    // posted only once that request has been dealt with (one thread takes them in turn).
    ASSERT_TRUE(eventually([&] { return device.requestsTo("/layout_here.cgi").size() == 4; }, 15s)) << logs.dump();
    forwarder.addMessage(message("after"));
    ASSERT_TRUE(eventually(
        [&] {
            for (const auto& r : device.requestsTo("/console_control.cgi"))
                if (r["body"].toString().toStdString() == message("after"))
                    return true;
            return false;
        },
        15s))
        << logs.dump();
    EXPECT_EQ(replies.all().size(), 1u);
    for (const auto& line : logs.all())
        EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
}

TEST(ActionForwarder, AMessageAskedToBeConfirmedIsAnsweredWithThePeersStatus)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    const juce::String reachable(device.hostPort()), unreachable("127.0.0.1:" + juce::String(testsupport::freeLoopbackPort()));
    struct Case
    {
        const char* name;
        const char* ruleStatus;   // scripted status of the control path, or none
        const juce::String& host;
        int status;
    } cases[] = {
        { "taken", nullptr, reachable, 200 },
        { "refused", "503", reachable, 503 },
        { "no peer", nullptr, unreachable, 0 },
    };
    for (const auto& c : cases)
    {
        device.control("/sim/rules/clear");
        if (c.ruleStatus != nullptr)
            device.addRule({ { "path", "/console_control.cgi" }, { "status", c.ruleStatus } });
        Replies replies;
        ActionForwarderObject forwarder;
        forwarder.addListener(&replies);
        forwarder.setHost(c.host, false);
        forwarder.setUsername("admin");
        forwarder.setPassword("admin");
        EXPECT_TRUE(forwarder.addMessage(message("plain")));
        EXPECT_TRUE(forwarder.addMessage(message("confirmed"), "state"));
        ASSERT_TRUE(eventually([&] { return replies.all().size() == 1; }, 15s)) << c.name;
        const auto reply = replies.all()[0];
        EXPECT_EQ(reply["type"].toString(), "HttpRequest") << c.name;
        EXPECT_EQ(reply["action"].toString(), "state") << c.name;
        EXPECT_EQ((int) reply["status"], c.status) << c.name;
        EXPECT_EQ(reply["message"].toString().toStdString(), message("confirmed")) << c.name;
    }

    // Without a host a message is not queued, and the caller is told so.
    ActionForwarderObject idle;
    EXPECT_FALSE(idle.addMessage(message("nowhere"), "state"));
    EXPECT_FALSE(idle.addRequest(request("/console_layout.cgi", "layout")));
}
