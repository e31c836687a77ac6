// The MQTT worker against real mosquitto brokers started on free loopback ports.
#include "MQTTThreadObject.h"
#include "NetworkTestSupport.h"
#include "ServicesSiteAccess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <mosquittopp.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <thread>
#include <sys/resource.h>
#include <sys/socket.h>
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
        // A flood is counted, not kept.
        if (message["topic"].toString().startsWith("flood/"))
        {
            ++flood;
            return;
        }
        std::lock_guard<std::mutex> held(lock);
        messages.push_back(message);
    }
    std::atomic<int> flood { 0 };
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

namespace
{
// A publisher of the test's own on a broker, with its connection served until what it sent
// has gone out.
class Publisher : public mosqpp::mosquittopp
{
public:
    explicit Publisher(int port, const char* id = "bt-test-publisher") : mosqpp::mosquittopp(id, true)
    {
        username_pw_set("cam", "s3cret");
        connected = connect("127.0.0.1", port, 60) == MOSQ_ERR_SUCCESS;
    }
    ~Publisher() override { disconnect(); }
    bool send(const std::string& topic, const void* bytes, size_t size)
    {
        return publish(nullptr, topic.c_str(), (int) size, bytes, 0, false) == MOSQ_ERR_SUCCESS;
    }
    bool send(const std::string& topic, const std::string& text) { return send(topic, text.data(), text.size()); }
    // Until every queued byte has been written.
    bool flush()
    {
        return eventually([&] {
            loop(10, 1);
            return ! want_write();
        }, 60s);
    }
    bool connected = false;
};

// The client id the broker's log gives the console's connection.
std::string consoleClientId(const testsupport::MosquittoBroker& broker)
{
    std::smatch found;
    const auto log = broker.log();
    return std::regex_search(log, found, std::regex(" as (Tarnwell[A-Za-z0-9]{6}) ")) ? found[1].str() : std::string();
}
}

// A payload of a megabyte that is not UTF-8 is made into text at once: made a character at a
// time it held the worker half a minute, the broker missed the keep-alive and dropped the
// console ("Disconnected with code 7").
TEST_F(MqttWorkerTest, AMegabyteOfBinaryPayloadIsTakenAtOnceAndTheBrokerKeepsTheConsole)
{
    connectBoth();
    std::string payload(1 << 20, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = (char) (0x80 + i % 128);
    Publisher publisher(first.port());
    ASSERT_TRUE(publisher.connected);
    ASSERT_TRUE(publisher.send("bt/binary", payload));
    ASSERT_TRUE(publisher.send("bt/after", "next"));
    ASSERT_TRUE(publisher.flush());
    ASSERT_TRUE(eventually([&] { return recorder.received().size() == 2; }, 10s)) << logs.dump();
    const auto text = recorder.received()[0]["payload"].toString();
    ASSERT_EQ(text.length(), (int) payload.size());
    auto c = text.getCharPointer();
    for (size_t i = 0; i < payload.size(); ++i)
        ASSERT_EQ((juce::juce_wchar) c.getAndAdvance(), (juce::juce_wchar) (uint8_t) payload[i]) << "at " << i;
    EXPECT_EQ(recorder.received()[1]["payload"].toString(), "next");
    EXPECT_EQ(recorder.count("disconnect"), 0) << logs.dump();
}

// A broker that drops the console (here: another client takes over its id, as after a
// broker restart or a lost network) is connected to again, and the topics the console had
// subscribed are delivered again.
TEST_F(MqttWorkerTest, ABrokerThatDropsTheConsoleIsConnectedToAgainWithItsTopics)
{
    connectBoth();
    const auto id = consoleClientId(first);
    ASSERT_FALSE(id.empty()) << first.log();
    {
        Publisher takeover(first.port(), id.c_str());
        ASSERT_TRUE(takeover.connected);
        ASSERT_TRUE(takeover.flush());
        ASSERT_TRUE(eventually([&] { return recorder.count("disconnect", MOSQ_ERR_CONN_LOST) == 1; }, 20s)) << logs.dump();
        // Broker 1 took the console back (dropping the other client) and delivers its topic.
        ASSERT_TRUE(eventually([&] { return recorder.count("connected") == 3; }, 20s)) << logs.dump();
    }
    EXPECT_TRUE(logs.contains("MQTT broker 1: connecting again after the connection was lost")) << logs.dump();
    Publisher publisher(first.port());
    ASSERT_TRUE(publisher.connected);
    ASSERT_TRUE(eventually([&] {
        publisher.send("bt/again", "back");
        publisher.flush();
        return ! recorder.received().empty();
    }, 20s)) << logs.dump();
    EXPECT_EQ(recorder.received()[0]["topic"].toString(), "bt/again");
    // Broker 2 went on meanwhile, untouched.
    EXPECT_EQ(recorder.count("disconnect"), 1);
}

// A busy publisher's messages are taken as they come, not one each turn of the worker (about
// twenty a second): the broker, whose queue for the console holds a thousand of them, would
// drop the rest.
TEST_F(MqttWorkerTest, EveryMessageOfABusyPublisherIsTaken)
{
    connectBoth();
    worker->addCommand(command({ { "action", "subscribe" }, { "mask", 1 }, { "topic", "flood/#" } }));
    ASSERT_TRUE(eventually([&] { return recorder.count("subscribed") == 3; })) << logs.dump();
    Publisher publisher(first.port());
    ASSERT_TRUE(publisher.connected);
    // 10,000 messages at 2,000 a second.
    constexpr int batches = 100, perBatch = 100;
    const std::string body(64, 'm');
    for (int b = 0; b < batches; ++b)
    {
        for (int i = 0; i < perBatch; ++i)
            ASSERT_TRUE(publisher.send("flood/" + std::to_string(i % 8), body));
        const auto until = std::chrono::steady_clock::now() + 50ms;
        while (std::chrono::steady_clock::now() < until)
            publisher.loop(5, 1);
    }
    ASSERT_TRUE(publisher.flush());
    EXPECT_TRUE(eventually([&] { return recorder.flood == batches * perBatch; }, 30s)) << recorder.flood << " taken\n" << first.log();
    EXPECT_EQ(recorder.count("disconnect"), 0);
}

namespace
{
// A broker of the test's own that takes one client and publishes to it without pause, at a
// steady rate, from the moment it is taken; its answer to a keep-alive ping goes behind what
// it has queued, as a broker's does. It notes the pings and whether the client closed.
class FloodingBroker
{
public:
    explicit FloodingBroker(int messagesPerSecond) : rate(messagesPerSecond)
    {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(listenFd, 4) == 0
            && ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            listenPort = ntohs(address.sin_port);
        server = std::thread([this] { serve(); });
    }
    ~FloodingBroker()
    {
        stop = true;
        server.join();
        ::close(listenFd);
    }
    int port() const { return listenPort; }
    std::atomic<int> pings { 0 }, sent { 0 };
    std::atomic<bool> clientClosed { false };

private:
    static void addPublish(std::string& out, int serial)
    {
        const std::string topic = "flood/" + std::to_string(serial % 16);
        const std::string payload = "{\"n\":" + std::to_string(serial) + ",\"pad\":\"................................\"}";
        const size_t remaining = 2 + topic.size() + payload.size();
        out += '\x30';
        out += (char) (remaining & 0x7f);   // below 128
        out += '\0';
        out += (char) topic.size();
        out += topic + payload;
    }

    void serve()
    {
        pollfd accepting { listenFd, POLLIN, 0 };
        while (! stop && ::poll(&accepting, 1, 50) <= 0)
        {
        }
        if (stop)
            return;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        std::string in, out("\x20\x02\x00\x00", 4);   // CONNACK: accepted
        bool connected = false;
        const auto started = std::chrono::steady_clock::now();
        int serial = 0;
        while (! stop)
        {
            pollfd watched { fd, (short) (POLLIN | (out.empty() ? 0 : POLLOUT)), 0 };
            ::poll(&watched, 1, 5);
            char buffer[4096];
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n == 0)
            {
                clientClosed = true;
                break;
            }
            if (n > 0)
                in.append(buffer, (size_t) n);
            // The client sends CONNECT first and then only PINGREQ (two bytes each).
            if (! connected && in.size() >= 2 && in.size() >= 2 + (size_t) (uint8_t) in[1])
            {
                in.erase(0, 2 + (size_t) (uint8_t) in[1]);
                connected = true;
            }
            while (connected && in.size() >= 2 && (uint8_t) in[0] == 0xc0)
            {
                in.erase(0, 2);
                ++pings;
                out.append("\xd0\x00", 2);
            }
            if (connected)
            {
                const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count() * rate / 1000;
                // Nothing more is made while a second's worth is still unsent.
                while (serial < due && out.size() < (size_t) rate * 64)
                    addPublish(out, serial++);
            }
            if (! out.empty())
            {
                const auto written = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
                if (written > 0)
                    out.erase(0, (size_t) written);
            }
            sent = serial;
        }
        ::close(fd);
    }

    const int rate;
    int listenFd = -1, listenPort = 0;
    std::atomic<bool> stop { false };
    std::thread server;
};
}

// A broker publishing thousands of messages a second keeps its connection: its answers to the
// keep-alive pings are read in time, since the worker reads whatever has arrived (reading one
// packet each turn, it took 434 of 287,000 in 23 s and gave the connection up 10 s after its
// first ping). The other broker is served meanwhile.
TEST_F(MqttWorkerTest, ThePingsOfAFloodingBrokerAreAnsweredAndTheOtherBrokerIsServed)
{
    FloodingBroker flooding(5000);
    ASSERT_NE(flooding.port(), 0);
    worker->addCommand(connectCommand(1, flooding.port()));
    worker->addCommand(connectCommand(2, second.port()));
    ASSERT_TRUE(eventually([&] { return recorder.count("connected") == 2; })) << logs.dump();
    worker->addCommand(command({ { "action", "subscribe" }, { "mask", 2 }, { "topic", "bt/#" } }));
    ASSERT_TRUE(eventually([&] { return recorder.count("subscribed") == 1; })) << logs.dump();
    Publisher publisher(second.port());
    ASSERT_TRUE(publisher.connected);
    ASSERT_TRUE(publisher.send("bt/meanwhile", "here"));
    ASSERT_TRUE(publisher.flush());
    EXPECT_TRUE(eventually([&] { return recorder.received().size() == 1; })) << "broker 2 was not served beside the flood";

    // The client pings after 10 s without sending; a second ping comes only once the answer to
    // the first has been read, else the client closes the connection at that time instead.
    EXPECT_TRUE(eventually([&] { return flooding.pings >= 2 || flooding.clientClosed; }, 60s));
    EXPECT_GE(flooding.pings, 2);
    EXPECT_FALSE(flooding.clientClosed) << logs.dump();
    EXPECT_EQ(recorder.count("disconnect"), 0) << logs.dump();
    // Most of it was taken; what was sent last may still be on its way.
    EXPECT_GT(recorder.flood, flooding.sent / 2) << "of " << flooding.sent;
}
