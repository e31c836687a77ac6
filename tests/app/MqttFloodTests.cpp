// Received MQTT messages of a megabyte each through a real mosquitto broker, the real MQTT worker
// and the router into the global store's queue, which no script takes from: what waits for the
// message thread and what the queue keeps stay within the queue's bounds, the oldest going
// first with one line in the log, and the message loop keeps its pace.
#include "FrameworkShutdown.h"
#include "JuceTestSupport.h"
#include "MQTTThreadObject.h"
#include "MessageRouting.h"
#include "SysVarStoreVer2.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <mosquittopp.h>

#include <sys/resource.h>

#include <atomic>
#include <mutex>

using namespace std::chrono_literals;

namespace
{
const auto* const frameworkShutdown = ::testing::AddGlobalTestEnvironment(new testsupport::FrameworkShutdown());

struct LogLines : juce::Logger
{
    LogLines() { juce::Logger::setCurrentLogger(this); }
    ~LogLines() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override
    {
        const std::lock_guard<std::mutex> held(lock);
        lines.add(message);
    }
    int count(const juce::String& part)
    {
        const std::lock_guard<std::mutex> held(lock);
        int n = 0;
        for (const auto& l : lines)
            n += l.contains(part) ? 1 : 0;
        return n;
    }
    std::mutex lock;
    juce::StringArray lines;
};

// The worker as the router reaches it, and the router as the worker's listener, as the main
// content component wires them; the broker's answers are counted on the way.
struct Wiring : routing::Services, routing::MqttService, MQTTThreadObject::Listener
{
    routing::MqttService* mqtt() override { return this; }
    void addCommand(const juce::var& command) override { worker->addCommand(command); }
    void onMqttMessage(const juce::var& message) override
    {
        // Counted once the router has it: what is counted waits in the hand-over.
        router->onMqttMessage(message);
        const auto action = message["action"].toString();
        if (action == "connected")
            ++connected;
        else if (action == "subscribed")
            ++subscribed;
        else if (message.hasProperty("topic"))
            ++received;
    }
    MQTTThreadObject* worker = nullptr;
    routing::MessageRouter* router = nullptr;
    std::atomic<int> connected { 0 }, subscribed { 0 }, received { 0 };
};

juce::String text(std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("type", "mqttMessage");
    for (auto& [k, v] : keys)
        object->setProperty(k, v);
    return juce::JSON::toString(juce::var(object));
}

// Waits on another thread without running the message loop.
bool waitWithoutLoop(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return testsupport::waitFor(done, timeout);
}

// Runs the message loop until what was posted so far, and what that posted, has run.
bool dispatchPosted()
{
    for (int round = 0; round < 3; ++round)
    {
        auto reached = std::make_shared<std::atomic<bool>>(false);
        juce::MessageManager::callAsync([reached] { *reached = true; });
        if (! testsupport::pumpUntil([reached] { return reached->load(); }, 20000))
            return false;
    }
    return true;
}

long peakRssKb()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// What the flood may add to the peak memory: the two bounded queues of 32 MiB, a message on
// its way through the broker's library and the text made of it (the sanitizer's allocator
// keeps freed memory aside for a while).
#if defined(__SANITIZE_ADDRESS__)
constexpr long peakRssGrowthLimitKb = 640 * 1024;
#else
constexpr long peakRssGrowthLimitKb = 128 * 1024;
#endif
}

TEST(MqttFlood, MessagesNobodyTakesAreKeptWithinTheQueueBoundsTheOldestGoingFirst)
{
    juce::MessageManager::getInstance();
    LogLines log;
    testsupport::MosquittoBroker broker;
    ASSERT_TRUE(broker.ok()) << broker.problem();

    SysVarStoreVer2 global;
    SysVarStoreVer2::setGlobalStore(&global);
    juce::ActionBroadcaster bus;
    Wiring wiring;
    routing::MessageRouter router(bus, wiring);
    auto worker = std::make_unique<MQTTThreadObject>();
    wiring.worker = worker.get();
    wiring.router = &router;
    worker->addListener(&wiring);

    // As a script asks for them: through the global store's bus to the router.
    router.actionListenerCallback(text({ { "action", "connection" }, { "broker", 1 }, { "connect", 1 }, { "host", "127.0.0.1" },
                                    { "port", broker.port() } }));
    ASSERT_TRUE(waitWithoutLoop([&] { return wiring.connected == 1; }, 20s)) << broker.log();
    router.actionListenerCallback(text({ { "action", "subscribe" }, { "mask", 1 }, { "topic", "bt/#" } }));
    ASSERT_TRUE(waitWithoutLoop([&] { return wiring.subscribed == 1; }, 20s)) << broker.log();

    mosqpp::mosquittopp publisher("bt-flood-publisher");
    ASSERT_EQ(publisher.connect("127.0.0.1", broker.port(), 60), MOSQ_ERR_SUCCESS);
    constexpr int messages = 200;
    // A few messages ahead of what the worker has taken: a broker holding more for the console
    // than it takes in during a keep-alive period (10 s; the sanitizer build is slow) keeps the
    // answer to its ping behind them, and the client gives the connection up.
    constexpr int ahead = 16;
    const auto publish = [&](int first) {
        std::string payload(1 << 20, 'x');
        for (int i = first; i < first + messages; ++i)
        {
            if (! testsupport::waitFor([&] { return wiring.received >= i - ahead; }, 60s))
                return false;
            const auto serial = std::to_string(i);
            payload.replace(0, serial.size() + 1, serial + ";");
            if (publisher.publish(nullptr, "bt/flood", (int) payload.size(), payload.data(), 0, false) != MOSQ_ERR_SUCCESS)
                return false;
            while (publisher.want_write())
                publisher.loop(10, 1);
        }
        return true;
    };

    // The message thread is held up meanwhile: the messages wait for it in the hand-over.
    const auto rssBefore = peakRssKb();
    ASSERT_TRUE(publish(0));
    ASSERT_TRUE(waitWithoutLoop([&] { return wiring.received == messages; }, 120s)) << wiring.received << " of " << messages << "\n"
                                                                                     << broker.log();
    EXPECT_LT(peakRssKb() - rssBefore, peakRssGrowthLimitKb) << "kB";
    EXPECT_EQ(global.getNumMqttMessages(), 0) << "the queue is only filled on the message thread";

    ASSERT_TRUE(testsupport::pumpUntil([&] { return global.getNumMqttMessages() > 0; }, 20000));
    ASSERT_TRUE(dispatchPosted());
    EXPECT_LE(global.getMqttMessageBytes(), SysVarStoreVer2::maxMqttMessageBytes);
    // A message of a megabyte is a little more as the queue's text: 31 fit in 32 MiB.
    EXPECT_GT(global.getNumMqttMessages(), 16);
    EXPECT_EQ(log.count("the oldest are dropped"), 1) << log.lines.joinIntoString("\n");

    // A second flood, the message loop running: it keeps its pace, and the queue keeps the newest.
    testsupport::LatenessProbe probe;
    std::atomic<bool> sent { false };
    std::thread second([&] { sent = publish(messages); });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return wiring.received == 2 * messages; }, 120000))
        << wiring.received << "\n" << broker.log();
    second.join();
    ASSERT_TRUE(dispatchPosted());
    EXPECT_TRUE(sent);
    EXPECT_TRUE(probe.waits().within(250.0, testsupport::wallWaitLimitMs)) << probe.waits();
    EXPECT_LE(global.getMqttMessageBytes(), SysVarStoreVer2::maxMqttMessageBytes);
    EXPECT_EQ(log.count("the oldest are dropped"), 1) << "one line for the flood that goes on";

    int expected = 2 * messages - global.getNumMqttMessages();
    while (global.getNumMqttMessages() > 0)
    {
        const auto taken = juce::JSON::parse(global.mqttGetMessage());
        const auto payload = taken["payload"].toString();
        EXPECT_TRUE(payload.startsWith(juce::String(expected++) + ";")) << payload.substring(0, 16);
    }
    EXPECT_EQ(expected, 2 * messages) << broker.log();

    worker.reset();
    SysVarStoreVer2::setGlobalStore(nullptr);
    publisher.disconnect();
}
