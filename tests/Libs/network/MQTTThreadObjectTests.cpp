// The MQTT worker against real mosquitto brokers started on free loopback ports.
#include "MQTTThreadObject.h"
#include "NetworkTestSupport.h"
#include "ServicesSiteAccess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <mosquittopp.h>

#include <fcntl.h>
#include <regex>
#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{
// A broker that wants user "cam" with password "s3cret".
struct Broker : testsupport::MosquittoBroker
{
    Broker() : MosquittoBroker("cam", "s3cret") {}
};

class Recorder : public MQTTThreadObject::Listener
{
public:
    void onMqttMessage(const juce::var& message) override
    {
        std::lock_guard<std::mutex> held(lock);
        messages.push_back(message);
    }
    int count(const juce::String& action, const juce::var& code = {})
    {
        std::lock_guard<std::mutex> held(lock);
        int n = 0;
        for (auto& m : messages)
            if (m.getProperty("action", "<none>").toString() == action && (code.isVoid() || m["code"] == code))
                ++n;
        return n;
    }
    std::vector<juce::var> received()
    {
        std::lock_guard<std::mutex> held(lock);
        std::vector<juce::var> out;
        for (auto& m : messages)
            if (m.hasProperty("topic"))
                out.push_back(m);
        return out;
    }

private:
    std::mutex lock;
    std::vector<juce::var> messages;
};

juce::var command(std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("type", "mqttMessage");
    for (auto& [k, v] : keys)
        object->setProperty(k, v);
    return juce::var(object);
}

juce::var connectCommand(int broker, int port, const char* password = "s3cret")
{
    return command({ { "action", "connection" }, { "broker", broker }, { "connect", true }, { "siteid", "" },
                     { "host", "127.0.0.1" }, { "port", port }, { "user", "cam" }, { "pw", password } });
}

class MqttWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The install script installs mosquitto: a broker that does not start is a fault here too.
        for (const auto* broker : { &first, &second })
            ASSERT_TRUE(broker->ok()) << broker->problem();
        worker = std::make_unique<MQTTThreadObject>();
        worker->addListener(&recorder);
    }
    void TearDown() override { worker.reset(); }

    void connectBoth()
    {
        worker->addCommand(connectCommand(1, first.port()));
        worker->addCommand(connectCommand(2, second.port()));
        ASSERT_TRUE(eventually([&] { return recorder.count("connected") == 2; })) << logs.dump();
        worker->addCommand(command({ { "action", "subscribe" }, { "mask", 3 }, { "topic", "bt/#" } }));
        ASSERT_TRUE(eventually([&] { return recorder.count("subscribed") == 2; })) << logs.dump();
    }

    LogCapture logs;
    Broker first, second;
    Recorder recorder;
    std::unique_ptr<MQTTThreadObject> worker;
};
}

TEST_F(MqttWorkerTest, PublishedUtf8PayloadComesBackWhole)
{
    connectBoth();
    const juce::String payload = juce::CharPointer_UTF8("caf\xc3\xa9 \xe2\x82\xac 100");
    worker->addCommand(command({ { "action", "publish" }, { "mask", 1 }, { "topic", "bt/text" }, { "payload", payload }, { "qos", 1 } }));
    ASSERT_TRUE(eventually([&] { return recorder.received().size() == 1; })) << logs.dump();
    const auto message = recorder.received()[0];
    EXPECT_EQ(message["type"].toString(), "MqttMessage");
    EXPECT_EQ(message["topic"].toString(), "bt/text");
    EXPECT_EQ(message["payload"].toString(), payload);
    EXPECT_FALSE(message.hasProperty("action"));
    EXPECT_TRUE(eventually([&] { return recorder.count("published") == 1; }));
    EXPECT_TRUE(logs.contains("Publish succeeded."));

    // The broker knows the client as "Tarnwell" and six random characters, letter first.
    const auto brokerLog = first.log();
    EXPECT_TRUE(std::regex_search(brokerLog, std::regex(" as Tarnwell[A-Za-z][A-Za-z0-9]{5} "))) << brokerLog;
}

TEST_F(MqttWorkerTest, MaskChoosesTheBrokers)
{
    connectBoth();
    // Each broker delivers back what was published on it, so the count tells which brokers got it.
    const struct
    {
        juce::var mask;
        size_t expected;
    } cases[] = { { 1, 1 }, { 2, 1 }, { 3, 2 }, { 0, 0 }, { juce::var(), 0 } };

    const auto payloads = [&](const char* payload) {
        size_t n = 0;
        for (const auto& m : recorder.received())
            n += m["payload"].toString() == payload ? 1 : 0;
        return n;
    };
    size_t total = 0, markers = 0;
    for (const auto& c : cases)
    {
        auto publish = command({ { "action", "publish" }, { "topic", "bt/mask" }, { "payload", "x" }, { "qos", 0 } });
        if (! c.mask.isVoid())
            publish.getDynamicObject()->setProperty("mask", c.mask);
        worker->addCommand(publish);
        total += c.expected;
        // A marker on both brokers after it, on the same topic: once a broker's copy is back,
        // what the publish before it sent on that broker has arrived too.
        worker->addCommand(command({ { "action", "publish" }, { "topic", "bt/mask" }, { "payload", "marker" }, { "qos", 0 }, { "mask", 3 } }));
        markers += 2;
        EXPECT_TRUE(eventually([&] { return payloads("marker") == markers; })) << "mask " << c.mask.toString();
        EXPECT_EQ(payloads("x"), total) << "mask " << c.mask.toString();
    }

    worker->addCommand(command({ { "action", "unsubscribe" }, { "mask", 3 }, { "topic", "bt/#" } }));
    EXPECT_TRUE(eventually([&] { return recorder.count("unsubscribed") == 2; }));
}

TEST_F(MqttWorkerTest, RefusedClientKeepsItsSlotUntilDisconnected)
{
    worker->addCommand(connectCommand(1, first.port(), "wrong"));
    ASSERT_TRUE(eventually([&] { return logs.contains("Connected with code 5."); })) << logs.dump();

    // The slot still holds the refused client: a second connect does nothing. The worker logs
    // each connection command as it takes it; a client it made would connect at once.
    const auto handled = [&] { return logs.matching("MQTTThreadObject connectTo").size(); };
    worker->addCommand(connectCommand(1, first.port()));
    ASSERT_TRUE(eventually([&] { return handled() == 2; })) << logs.dump();
    EXPECT_EQ(recorder.count("connected"), 0);

    worker->addCommand(command({ { "action", "connection" }, { "broker", 1 }, { "connect", 0 } }));
    worker->addCommand(connectCommand(1, first.port()));
    EXPECT_TRUE(eventually([&] { return recorder.count("connected") == 1; })) << logs.dump();
    // Only the refused client and the last one ever reached the broker.
    EXPECT_EQ(logs.matching("Connected with code").size(), 2u) << logs.dump();

    // Broker numbers other than 1 and 2 are ignored: a subscription on both brokers made after
    // it is answered by broker 1 alone.
    worker->addCommand(connectCommand(3, second.port()));
    worker->addCommand(command({ { "action", "subscribe" }, { "mask", 3 }, { "topic", "bt/#" } }));
    ASSERT_TRUE(eventually([&] { return recorder.count("subscribed") == 1; })) << logs.dump();
    EXPECT_EQ(handled(), 5u);
    EXPECT_EQ(recorder.count("connected"), 1);
    for (const auto& line : logs.all())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(MqttWorkerTest, PayloadIsCutAtItsFirstZeroByte)
{
    connectBoth();
    mosqpp::mosquittopp sender("bt-test-sender");
    sender.username_pw_set("cam", "s3cret");
    ASSERT_EQ(sender.connect("127.0.0.1", first.port(), 10), MOSQ_ERR_SUCCESS);
    const char bytes[] = { 'a', 'b', '\0', 'c', 'd' };
    ASSERT_EQ(sender.publish(nullptr, "bt/zero", (int) sizeof(bytes), bytes, 1, false), MOSQ_ERR_SUCCESS);
    for (int i = 0; i < 20 && recorder.received().empty(); ++i)
        sender.loop(100, 1);
    ASSERT_TRUE(eventually([&] { return recorder.received().size() == 1; }));
    EXPECT_EQ(recorder.received()[0]["payload"].toString(), "ab");
    sender.disconnect();
}

namespace
{
class FakeSites : public ServicesSiteAccess
{
public:
    juce::var getServerDetailsFull(const juce::String& siteId) override
    {
        if (siteId != "site-7" && siteId != "site-8")
            return {};
        auto* object = new juce::DynamicObject();
        object->setProperty("url", siteId == "site-7" ? "127.0.0.1" : "mqtt://op:hunter2@127.0.0.1");
        object->setProperty("user", "cam");
        object->setProperty("pass_mqtt", "s3cret");
        return juce::var(object);
    }
    std::shared_ptr<const std::string> siteListDocument(const juce::String&) override { return std::make_shared<const std::string>(); }
};
}

TEST_F(MqttWorkerTest, SiteIdTakesBrokerAndCredentialsFromTheSiteDatabase)
{
    FakeSites sites;
    ServicesSiteAccess::setInstance(&sites);
    auto bySite = [](int broker, const char* site, int port) {
        return command({ { "action", "connection" }, { "broker", broker }, { "connect", 1 }, { "siteid", site },
                         { "host", "ignored.invalid" }, { "port", port } });
    };
    worker->addCommand(bySite(1, "site-7", first.port()));
    EXPECT_TRUE(eventually([&] { return recorder.count("connected") == 1; })) << logs.dump();

    // An unknown site has no broker to connect to: nothing is connected, the listeners hear
    // of it, and the broker's slot stays free for the next connect.
    worker->addCommand(bySite(2, "site-unknown", second.port()));
    ASSERT_TRUE(eventually([&] { return recorder.count("disconnect", MOSQ_ERR_NOT_FOUND) == 1; })) << logs.dump();
    EXPECT_TRUE(logs.contains("MQTT broker 2: site site-unknown has no broker address")) << logs.dump();
    worker->addCommand(command({ { "action", "subscribe" }, { "mask", 3 }, { "topic", "bt/#" } }));
    ASSERT_TRUE(eventually([&] { return recorder.count("subscribed") == 1; })) << logs.dump();
    worker->addCommand(bySite(2, "site-7", second.port()));
    EXPECT_TRUE(eventually([&] { return recorder.count("connected") == 2; })) << logs.dump();

    // Neither the user name nor credentials in a broker address reach the log.
    worker->addCommand(command({ { "action", "connection" }, { "broker", 2 }, { "connect", 0 } }));
    worker->addCommand(bySite(2, "site-8", second.port()));
    EXPECT_TRUE(eventually([&] { return logs.contains("mqtt_kavro site site-8"); })) << logs.dump();
    ServicesSiteAccess::setInstance(nullptr);
    EXPECT_TRUE(logs.contains("site-7 user *** broker 127.0.0.1")) << logs.dump();
    EXPECT_TRUE(logs.contains("site-8 user *** broker mqtt://op:***@127.0.0.1")) << logs.dump();
    for (const auto& line : logs.all())
        for (const char* secret : { "s3cret", "hunter2", "user cam" })
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(MqttWorkerTest, ABrokerThatNeverAnswersHoldsUpNeitherTheQueueNorTheOtherBroker)
{
    testsupport::BlackHoleListener hole;
    ASSERT_TRUE(hole.ok()) << "the black-hole listener's queue could not be filled";
    // Long enough that broker 2 is served well within it on a loaded machine; what broker 2
    // gets before broker 1's connect is given up shows that the queue did not wait for it.
    const int limitMs = MQTTThreadObject::defaultConnectTimeLimitMs;
    worker->setConnectTimeLimit(limitMs);

    worker->addCommand(connectCommand(1, hole.port()));
    ASSERT_TRUE(eventually([&] { return hole.requestsTurnedAway() > 0; })) << logs.dump();
    // Commands queued behind the hanging connect: a publish on it, and broker 2, which
    // connects, subscribes and hears its own message while broker 1's connect still waits.
    worker->addCommand(command({ { "action", "publish" }, { "mask", 1 }, { "topic", "bt/lost" }, { "payload", "x" }, { "qos", 0 } }));
    worker->addCommand(connectCommand(2, second.port()));
    worker->addCommand(command({ { "action", "subscribe" }, { "mask", 2 }, { "topic", "bt/#" } }));
    worker->addCommand(command({ { "action", "publish" }, { "mask", 2 }, { "topic", "bt/here" }, { "payload", "y" }, { "qos", 0 } }));
    ASSERT_TRUE(eventually([&] { return recorder.received().size() == 1; })) << logs.dump();
    EXPECT_EQ(recorder.received()[0]["topic"].toString(), "bt/here");
    EXPECT_EQ(recorder.count("disconnect"), 0) << "broker 1's connect was still waiting meanwhile\n" << logs.dump();
    EXPECT_EQ(recorder.count("connected"), 1) << "only broker 2 has answered";

    // The connect that nobody answers ends after its time limit, in words and as a message,
    // and frees the slot: the next connect for broker 1 is carried out.
    ASSERT_TRUE(eventually([&] { return recorder.count("disconnect", MOSQ_ERR_TIMEOUT) == 1; }, std::chrono::milliseconds(limitMs) + 30s))
        << logs.dump();
    EXPECT_TRUE(logs.contains("MQTT broker 1: no answer within " + std::to_string(limitMs) + " ms; the connect is given up")) << logs.dump();
    worker->addCommand(connectCommand(1, first.port()));
    EXPECT_TRUE(eventually([&] { return recorder.count("connected") == 2; })) << logs.dump();
}

TEST_F(MqttWorkerTest, ABrokerConnectionNumberedAbove1024IsServedAsAnyOther)
{
    // A console with its descriptor limit raised may give a broker connection any number; the
    // numbers below 1100 are taken here, so both connections get higher ones.
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit raised = before;
    raised.rlim_cur = raised.rlim_max = std::max<rlim_t>(before.rlim_max, 4096);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0) << "the test runs as root in CI";
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0 && fd < 1100;)
        taken.push_back(fd);

    connectBoth();
    worker->addCommand(command({ { "action", "publish" }, { "mask", 3 }, { "topic", "bt/high" }, { "payload", "up there" }, { "qos", 1 } }));
    EXPECT_TRUE(eventually([&] { return recorder.received().size() == 2; })) << logs.dump();
    EXPECT_TRUE(eventually([&] { return recorder.count("published") == 2; })) << logs.dump();

    worker.reset();
    for (int fd : taken)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &before);
}
