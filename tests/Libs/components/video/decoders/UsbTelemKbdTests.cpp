// The USB telemetry keyboard reader, fed with recorded reports through its device seam, and the
// road of its codes through the console's router into the decoder views.
#include "DecoderControlV1.h"
#include "DecoderTestSupport.h"
#include "KavroHD.h"
#include "MessageRouting.h"
#include "SimulatorClient.h"
#include "usbTelemKbd.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

using namespace std::chrono_literals;
using namespace decodertest;
using juce::var;

namespace
{
// Recorded reads of a keyboard, handed out one per read; counts every read.
struct RecordedKeyboard : usbTelemKbd::Device
{
    struct Shared
    {
        std::mutex lock;
        std::deque<std::vector<uint8_t>> reads;
        std::atomic<int> readCalls { 0 };
        std::atomic<bool> gone { false };
        std::atomic<int> readsWhenClosed { -1 };
        std::atomic<bool> unplugged { false };   // every read fails, as hidapi's does then
    };
    explicit RecordedKeyboard(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
    ~RecordedKeyboard() override
    {
        shared->readsWhenClosed = shared->readCalls.load();
        shared->gone = true;
    }
    int read(uint8_t* buffer, size_t size, int) override
    {
        ++shared->readCalls;
        if (shared->unplugged)
            return -1;
        std::lock_guard<std::mutex> held(shared->lock);
        if (shared->reads.empty())
            return 0;
        auto r = shared->reads.front();
        shared->reads.pop_front();
        const size_t n = std::min(size, r.size());
        std::copy(r.begin(), r.begin() + (long) n, buffer);
        return (int) n;
    }
    int inputReportLength() const override { return 3; }
    juce::String productName() const override { return "Recorded Keyboard"; }
    std::shared_ptr<Shared> shared;
};

struct Codes : usbTelemKbd::Listener
{
    void keyReceived(int code) override
    {
        std::lock_guard<std::mutex> held(lock);
        codes.push_back(code);
        onMessageThread = onMessageThread || juce::MessageManager::getInstance()->isThisTheMessageThread();
        threadName = juce::Thread::getCurrentThread() != nullptr ? juce::Thread::getCurrentThread()->getThreadName() : juce::String();
    }
    std::vector<int> all()
    {
        std::lock_guard<std::mutex> held(lock);
        return codes;
    }
    std::mutex lock;
    std::vector<int> codes;
    bool onMessageThread = false;
    juce::String threadName;
};

std::shared_ptr<RecordedKeyboard::Shared> recorded(std::initializer_list<std::vector<uint8_t>> reads)
{
    auto s = std::make_shared<RecordedKeyboard::Shared>();
    for (const auto& r : reads)
        s->reads.push_back(r);
    return s;
}

// What the main content component does with a key: hands it to its router.
struct RouterAdapter : usbTelemKbd::Listener
{
    explicit RouterAdapter(routing::MessageRouter& r) : router(r) {}
    void onTelemetryKey(int code) override { router.onTelemetryKey(code); }
    routing::MessageRouter& router;
};

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (! done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    return true;
}

struct Framework : ::testing::Environment
{
    void SetUp() override { juce::MessageManager::getInstance(); }
    void TearDown() override
    {
        juce::DeletedAtShutdown::deleteAll();
        juce::MessageManager::deleteInstance();
    }
};
const auto* const framework = ::testing::AddGlobalTestEnvironment(new Framework());
}

TEST(UsbTelemKbd, RecordedReportsReachTheListenersInOrderOnTheKeyboardThread)
{
    auto device = recorded({});
    Codes heard;
    usbTelemKbd keyboard("usb", std::make_unique<RecordedKeyboard>(device));
    keyboard.addListener(&heard);
    EXPECT_TRUE(keyboard.isFound());
    EXPECT_TRUE(keyboard.isThreadRunning());
    EXPECT_EQ(keyboard.getProductName(), juce::String("Recorded Keyboard"));
    {
        // One report, two in one read, a read that is not whole reports, one more; then the
        // same keys as hidapi on Linux reads them from a keyboard that does not number its
        // reports: two bytes each, without the report id.
        std::lock_guard<std::mutex> held(device->lock);
        for (const auto& r : std::vector<std::vector<uint8_t>> { { 0x00, 0x34, 0x12 }, { 0x01, 0x08, 0x82, 0x01, 0x08, 0x02 }, { 0x00, 0x34, 0x12, 0x00 },
                                                                 { 0x00, 0x31, 0x04 }, { 0x34, 0x12 }, { 0x08, 0x82 }, { 0x31 }, { 0x31, 0x04 } })
            device->reads.push_back(r);
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return heard.all().size() >= 7; }, 5s));
    EXPECT_EQ(heard.all(), (std::vector<int> { 0x1234, 0x8208, 0x0208, 0x0431, 0x1234, 0x8208, 0x0431 }));
    EXPECT_FALSE(heard.onMessageThread);
    EXPECT_EQ(heard.threadName, juce::String("usb"));
}

TEST(UsbTelemKbd, DeletingTheKeyboardEndsItsThreadWithinOneWait)
{
    auto device = recorded({});
    auto keyboard = std::make_unique<usbTelemKbd>("usb", std::make_unique<RecordedKeyboard>(device));
    ASSERT_TRUE(testsupport::waitFor([&] { return device->readCalls.load() >= 3; }, 5s));
    const auto before = std::chrono::steady_clock::now();
    keyboard.reset();
    // The reader's waits are 50 ms and its reads do not block, so any end is quick; the limit
    // tells an end from a reader that never stops, far from what a busy machine adds.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_TRUE(device->gone.load());
    // The reader ended before its device was closed: no read came after the close.
    EXPECT_EQ(device->readCalls.load(), device->readsWhenClosed.load());
}

// An unplugged keyboard fails its reads: the reader closes it, says so, asks for it again once
// a second, and reads on once it is back.
TEST(UsbTelemKbd, AKeyboardThatFailsAReadIsClosedAndOpenedAgainOnceASecond)
{
    struct Changes : Codes
    {
        void keyboardChanged(const juce::String& name) override
        {
            std::lock_guard<std::mutex> held(lock);
            names.add(name);
        }
        juce::StringArray allNames()
        {
            std::lock_guard<std::mutex> held(lock);
            return names;
        }
        juce::StringArray names;
    };
    LogLines log;
    auto first = recorded({ { 0x00, 0x31, 0x04 } });
    auto second = recorded({ { 0x32, 0x04 } });
    std::mutex attemptsLock;
    std::vector<std::chrono::steady_clock::time_point> attempts;
    std::atomic<bool> pluggedIn { false };
    auto opener = [&]() -> std::unique_ptr<usbTelemKbd::Device> {
        {
            std::lock_guard<std::mutex> held(attemptsLock);
            attempts.push_back(std::chrono::steady_clock::now());
        }
        if (! pluggedIn)
            return nullptr;
        return std::make_unique<RecordedKeyboard>(second);
    };
    Changes heard;
    usbTelemKbd keyboard("usb", std::make_unique<RecordedKeyboard>(first), opener);
    keyboard.addListener(&heard);
    ASSERT_TRUE(testsupport::waitFor([&] { return heard.all().size() == 1; }, 5s));

    first->unplugged = true;
    ASSERT_TRUE(testsupport::waitFor([&] { return first->gone.load(); }, 5s)) << "the failed keyboard is closed";
    EXPECT_FALSE(keyboard.isFound());
    EXPECT_EQ(keyboard.getProductName(), juce::String(usbTelemKbd::notFoundText));
    EXPECT_TRUE(log.contains("usbTelemKbd: reading Recorded Keyboard failed")) << log.dump();
    EXPECT_EQ(first->readCalls.load(), first->readsWhenClosed.load()) << "no read after the close";

    auto attemptCount = [&] {
        std::lock_guard<std::mutex> held(attemptsLock);
        return attempts.size();
    };
    ASSERT_TRUE(testsupport::waitFor([&] { return attemptCount() >= 3; }, 10s));
    {
        std::lock_guard<std::mutex> held(attemptsLock);
        for (size_t i = 1; i < attempts.size(); ++i)
            EXPECT_GE(attempts[i] - attempts[i - 1], 900ms) << i;
    }
    pluggedIn = true;
    ASSERT_TRUE(testsupport::waitFor([&] { return heard.all().size() == 2; }, 5s)) << "read on once it is back";
    EXPECT_EQ(heard.all(), (std::vector<int> { 0x0431, 0x0432 }));
    EXPECT_TRUE(keyboard.isFound());
    EXPECT_EQ(keyboard.getProductName(), juce::String("Recorded Keyboard"));
    EXPECT_EQ(heard.allNames(), juce::StringArray({ usbTelemKbd::notFoundText, "Recorded Keyboard" }));
}

TEST(UsbTelemKbd, WithoutHidapiOrKeyboardTheConsoleRunsOnAndSaysSoOnce)
{
    LogLines log;
    usbTelemKbd::setHidLibraryNames({ "libhidapi-not-installed.so.0" });
    {
        usbTelemKbd first("usb");
        usbTelemKbd second("usb");
        EXPECT_FALSE(first.isFound());
        EXPECT_FALSE(first.isThreadRunning());
        EXPECT_EQ(first.getProductName(), juce::String(usbTelemKbd::notFoundText));
        EXPECT_EQ(second.getProductName(), juce::String("Telemetry Keyboard Not Found"));
    }
    EXPECT_EQ(log.count("usbTelemKbd: no hidapi library could be loaded"), 1);

    // With the real library and no keyboard plugged in, the search ends quietly now.
    usbTelemKbd::setHidLibraryNames({ "libhidapi-hidraw.so.0", "libhidapi-libusb.so.0" });
    usbTelemKbd plain;
    EXPECT_FALSE(plain.openDevice());
    EXPECT_EQ(log.count("usbTelemKbd:"), 1) << log.dump();
}

TEST(UsbTelemKbd, KeysTravelThroughTheRouterIntoPtzAndDecoderCommands)
{
    sim::SimulatorProcess device({ .auth = "none" });
    ASSERT_TRUE(device.ok());
    juce::DatagramSocket receiver(false);
    ASSERT_TRUE(receiver.bindToPort(0, "127.0.0.1"));

    // The first-generation view aims its telemetry at camera 2 of the simulated server.
    DecoderControlV1 v1("T1");
    v1.getTelemetry().setUdpPort(receiver.getBoundPort());
    v1.actionListenerCallback(json(object({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "get_camera_list" },
                                            { "pid", "T1" }, { "data", object({ { "site_id", "CAMS" }, { "url", juce::String(device.hostPort()) },
                                                                                { "cameraList", juce::Array<var> { object({ { "alias_camera_num", 2 } }) } } }) } })));
    // The HD view forwards every key to its decoder.
    KavroHD hd("H1");
    hd.actionListenerCallback(json(object({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "get_decoder_details" },
                                            { "pid", "H1" }, { "data", object({ { "url", juce::String(device.hostPort()) }, { "user", "" } }) } })));

    routing::Services services;
    juce::ActionBroadcaster bus;
    routing::MessageRouter router(bus, services);
    bus.addActionListener(&v1);
    bus.addActionListener(&hd);
    RouterAdapter adapter(router);

    // Pan right at speed 2 (key going up), stop (going down), then 1, 2, store, preset.
    auto reports = recorded({ { 0x00, 0x92, 0x0F }, { 0x00, 0x80, 0x8F }, { 0x00, 0x31, 0x04, 0x00, 0x32, 0x04, 0x00, 0x2A, 0x04, 0x00, 0x94, 0x82 } });
    std::vector<std::vector<uint8_t>> pending(reports->reads.begin(), reports->reads.end());
    reports->reads.clear();
    usbTelemKbd keyboard("usb", std::make_unique<RecordedKeyboard>(reports));
    keyboard.addListener(&adapter);
    {
        std::lock_guard<std::mutex> held(reports->lock);
        for (auto& r : pending)
            reports->reads.push_back(r);
    }

    juce::StringArray datagrams;
    ASSERT_TRUE(pumpUntil([&] {
        char buffer[256] = {};
        while (receiver.waitUntilReady(true, 0) == 1)
        {
            const int n = receiver.read(buffer, sizeof(buffer) - 1, false);
            datagrams.add(juce::String(buffer, (size_t) juce::jmax(0, n)));
        }
        return datagrams.size() >= 3;
    })) << datagrams.joinIntoString(" | ");
    EXPECT_EQ(datagrams, juce::StringArray({ "*202~~m6~~", "*202~~#~~", "*202~~*712~~" }));

    ASSERT_TRUE(pumpUntil([&] {
        const auto keys = juce::JSON::parse(juce::String(device.control("/sim/decoder")))["hd"]["keys"];
        return keys.size() == 6;
    })) << device.control("/sim/decoder");
    const auto keys = juce::JSON::parse(juce::String(device.control("/sim/decoder")))["hd"]["keys"];
    const int expected[] = { 0x0F92, 0x8F80, 0x0431, 0x0432, 0x042A, 0x8294 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ((int) keys[i], expected[i]) << i;
    bus.removeAllActionListeners();
}
