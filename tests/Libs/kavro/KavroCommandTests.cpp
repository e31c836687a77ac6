// Device requests that the live source starts on behalf of its tiles, as the device simulator
// receives them: raw commands with the right password, and event-list pages.
#include "KavroTestSource.h"

#include <SimulatorClient.h>
#include <TestSupport.h>
#include <WorkerEnd.h>
#include <gtest/gtest.h>

using namespace kavrotest;
using namespace std::chrono_literals;

namespace
{
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // The var holds the object by reference count, and copies of the var share it. The tests rely
    // on that: what getEvents writes into a request shows in the caller's var.
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        o->setProperty (key, value);
    return juce::var (o);
}

juce::String header (const juce::var& request, const char* name)
{
    const auto headers = request["headers"];
    const auto value = headers[juce::Identifier (name)].toString();
    // Tries the name as given, then in lower case; if neither is there, the result is an empty
    // string.
    return value.isNotEmpty() ? value : headers[juce::Identifier (juce::String (name).toLowerCase())].toString();
}

// The user and password of the first request to the target that carried basic credentials.
juce::String loginOf (const sim::SimulatorProcess& device, const std::string& target)
{
    juce::String login;
    testsupport::waitFor (
        [&] {
            // Each poll goes through the requests to the target from the start and skips those
            // without basic credentials. If none turns up in 15 seconds, login stays empty and the
            // caller's comparison fails.
            for (const auto& r : device.requestsTo (target))
            {
                const auto value = header (r, "Authorization");
                if (value.startsWith ("Basic "))
                {
                    juce::MemoryOutputStream decoded;
                    juce::Base64::convertFromBase64 (decoded, value.fromFirstOccurrenceOf ("Basic ", false, false));
                    login = decoded.toString();
                    return true;
                }
            }
            return false;
        },
        15s);
    return login;
}

void connect (KavroObject& k, const sim::SimulatorProcess& device)
{
    k.setSiteId ("site-3");
    k.setHost (device.hostPort());
    k.setUsername ("admin");
    k.setPassword ("admin");
}
}

TEST (KavroDeviceCommands, RawCommandsCarryTheMenuPasswordOnlyWhenAskedFor)
{
    sim::SimulatorProcess::Options options;
    // Basic credentials carry the password merely encoded, so loginOf can read which one was sent.
    options.auth = "basic";
    sim::SimulatorProcess device (options);
    ASSERT_TRUE (device.ok());

    TestKavro k;
    connect (k, device);
    k.setMenuPassword ("menu-secret");
    // The case part of the URL tells the two requests apart. Without passmode the connection's
    // password goes out, with it the menu password, both under the user admin.
    k.processAsyncCommand (object ({ { "url", "/cgi-bin/raw.cgi?case=stream" } }));
    k.processAsyncCommand (object ({ { "url", "/cgi-bin/raw.cgi?case=menu" }, { "passmode", true } }));
    EXPECT_EQ (loginOf (device, "/cgi-bin/raw.cgi?case=stream"), "admin:admin");
    EXPECT_EQ (loginOf (device, "/cgi-bin/raw.cgi?case=menu"), "admin:menu-secret");
}

TEST (KavroDeviceCommands, EventPagesStartFromTheEdgesTheListShowed)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE (device.ok());
    TestKavro k;
    connect (k, device);

    auto request = [] (int direction, int earliest, int latest, juce::var eventTime = {}) {
        auto r = object ({ { "cgitype", "events" }, { "direction", direction }, { "eventEarliestTime", earliest },
                           { "eventLatestTime", latest }, { "eventNumberOfEvents", 10 } });
        if (! eventTime.isVoid())
            r.getDynamicObject()->setProperty ("eventTime", eventTime);
        return r;
    };

    // Without an edge to page from nothing is asked, either way.
    for (int direction : { 0, 1 })
    {
        auto none = request (direction, -1, -1);
        k.getEvents (none);
        EXPECT_FALSE (none.hasProperty ("eventTime")) << direction;
        EXPECT_EQ (none["host"].toString(), juce::String (device.hostPort())) << "the request is completed in place";
    }

    struct Case { juce::var request; int time, start; const char* target; };
    // Direction 0 goes back from just before the earliest event: 1000 gives time 999 and
    // listlength -10. Direction 1 goes forward from the latest, 5000, unchanged. A given
    // eventTime, 1234, wins over the edges; a start of -1 in the table means that no
    // eventStarttime may be set.
    const Case cases[] = {
        { request (0, 1000, 5000), 999, 0, "/events.cgi?format=csv&time=999&listlength=-10" },
        { request (1, 1000, 5000), 5000, 5000, "/events.cgi?format=csv&time=5000&listlength=10" },
        { request (1, 1000, 5000, 1234), 1234, -1, "/events.cgi?format=csv&time=1234&listlength=10" },
    };
    for (const auto& c : cases)
    {
        // c is const, yet getEvents can fill in its request: the constness of a var does not reach
        // the object it shares.
        k.getEvents (c.request);
        EXPECT_EQ ((int) c.request["eventTime"], c.time) << c.target;
        if (c.start >= 0)
            EXPECT_EQ ((int) c.request["eventStarttime"], c.start) << c.target;
        else
            EXPECT_FALSE (c.request.hasProperty ("eventStarttime")) << "a given time keeps the caller's start";
        EXPECT_EQ (c.request["site_id"].toString(), "site-3");
        EXPECT_EQ (c.request["user"].toString(), "admin");
    }
    // The requests arrive at the device in their own time, so the pages are awaited after all
    // three have been started.
    for (const auto& c : cases)
        EXPECT_TRUE (testsupport::waitFor ([&] { return ! device.requestsTo (c.target).isEmpty(); }, 15s)) << c.target;
    EXPECT_TRUE (device.requestsTo ("/events.cgi?format=csv&time=&").isEmpty()) << "no page without a time";
}

// A tile that goes (its source deleted on the message thread) while the source's event query
// reads the device's reply of one 64 MiB line: the deletion does not wait for the reading.
TEST (KavroDeviceCommands, ASourceGoesAtOnceWhileItsEventQueryReadsAHugeReply)
{
    // The logged size is the sign that the reply is in. The number is replyBytes below, 67108864 -
    // 4096, so the two have to change together. The flag is atomic because the message may come
    // from another thread.
    struct Lines : juce::Logger
    {
        Lines() { juce::Logger::setCurrentLogger (this); }
        ~Lines() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& message) override
        {
            if (message.contains ("HttpRequestObject reply_size 67104768"))
                replyIn = true;
        }
        std::atomic<bool> replyIn { false };
    } log;

    sim::SimulatorProcess device;
    ASSERT_TRUE (device.ok());
    constexpr int64_t replyBytes = 64 * 1024 * 1024 - 4096;
    // Two bytes repeated 33552384 times give that size without a line break anywhere.
    device.addRule ({ { "path", "/events.cgi" }, { "body", "x," }, { "repeat", std::to_string (replyBytes / 2) } });
    auto k = std::make_unique<TestKavro>();
    connect (*k, device);
    auto request = object ({ { "cgitype", "events" }, { "direction", 1 }, { "eventTime", 1000 }, { "eventNumberOfEvents", 10 } });
    k->getEvents (request);
    ASSERT_TRUE (testsupport::waitFor ([&] { return log.replyIn.load(); }, 60s)) << "the reply did not arrive";

    const auto start = std::chrono::steady_clock::now();
    // Deleted as soon as the reply is in, with the clock around the destructor alone.
    k.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT (took, 1s) << "the source waited " << std::chrono::duration_cast<std::chrono::milliseconds> (took).count()
                         << " ms for its event query";
    // The query may outlive its source, so its end is awaited while device and log still exist.
    EXPECT_TRUE (workerend::waitUntilAllEnded (30000)) << "the query did not end";
}
