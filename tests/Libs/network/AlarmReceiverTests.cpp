// The alarm receiver on a real loopback TCP port, and the alarm group exchange on a real
// multicast group inside the test's own network namespace.
#include "AlarmMulticastObject.h"
#include "AlarmPayload.h"
#include "AlarmReceiver.h"
#include "MulticastTestNetwork.h"
#include "NetworkTestSupport.h"
#include "TestSupport.h"

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{
class AlarmSink : public AlmRcvObject::Listener
{
public:
    void onAlarmMessage(const juce::var& message) override
    {
        std::lock_guard<std::mutex> held(lock);
        messages.push_back(message.clone());
    }
    std::vector<juce::var> all()
    {
        std::lock_guard<std::mutex> held(lock);
        return messages;
    }
    size_t count() { return all().size(); }
    std::vector<juce::var> withAction(const juce::String& action)
    {
        std::vector<juce::var> out;
        for (const auto& m : all())
            if (m["action"].toString() == action)
                out.push_back(m);
        return out;
    }

private:
    std::mutex lock;
    std::vector<juce::var> messages;
};

class GroupSink : public AlmMulticastObject::Listener
{
public:
    void onMulticastAlmRcv(const juce::String& text, const juce::String& senderAddress) override
    {
        std::lock_guard<std::mutex> held(lock);
        texts.push_back(text);
        senders.push_back(senderAddress);
    }
    std::vector<juce::String> fromAddresses()
    {
        std::lock_guard<std::mutex> held(lock);
        return senders;
    }
    std::vector<juce::String> all()
    {
        std::lock_guard<std::mutex> held(lock);
        return texts;
    }

private:
    std::mutex lock;
    std::vector<juce::String> texts;
    std::vector<juce::String> senders;
};

// Sends the bytes on one connection and closes it; to this host's other address, the
// connection comes from that address.
bool sendAlarmBytes(int port, const std::vector<uint8_t>& bytes, const juce::String& address = "127.0.0.1")
{
    juce::StreamingSocket s;
    if (! s.connect(address, port, 1000))
        return false;
    const bool ok = s.write(bytes.data(), (int) bytes.size()) == (int) bytes.size();
    juce::Thread::sleep(20);
    s.close();
    return ok;
}

std::vector<uint8_t> bytesOf(const std::string& s)
{
    return { s.begin(), s.end() };
}

juce::var alarm(const juce::String& id, const juce::String& data)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "AlarmMessage");
    o->setProperty("almid", id);
    o->setProperty("data", data);
    return juce::var(o);
}

juce::String alarmList(std::initializer_list<juce::var> alarms)
{
    juce::Array<juce::var> list;
    for (const auto& a : alarms)
        list.add(a);
    return juce::JSON::toString(juce::var(list), true);
}

class AlarmReceiver : public ::testing::Test
{
protected:
    void SetUp() override { juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); }
    void TearDown() override
    {
        pump(50);
        // The framework's timer thread posts into the message queue: it goes before the queue does.
        juce::DeletedAtShutdown::deleteAll();
        juce::MessageManager::deleteInstance();
    }

    static void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

    // Pumps the message loop (finished readers are deleted there) until the predicate holds.
    template <typename F>
    static bool pumpUntil(F&& predicate, std::chrono::milliseconds timeout = 5s)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until)
        {
            if (predicate())
                return true;
            pump(10);
        }
        return predicate();
    }

    std::unique_ptr<AlmRcvObject> startReceiver(AlarmSink& sink, bool enabled, bool multicast, int groupPort = 0,
                                                const juce::String& allowedHosts = {})
    {
        auto r = std::make_unique<AlmRcvObject>("EDP");
        r->allowedHosts = allowedHosts;
        r->almEnabled = enabled;
        r->almPort = testsupport::freeLoopbackPort();
        r->mcEnabled = multicast;
        r->mcPort = groupPort;
        r->setMulticastGroup(multicasttest::testGroup);
        r->addListener(&sink);
        r->startReceiving();
        return r;
    }

    LogCapture log;
};
}

TEST_F(AlarmReceiver, PlainTextAlarmsBecomeActivationMessages)
{
    AlarmSink sink;
    auto receiver = startReceiver(sink, true, false);
    ASSERT_TRUE(receiver->isListening());

    struct Case
    {
        std::string text;
        bool delivered;
    };
    // Six bytes without the framing bytes are a short alarm, not a payload header.
    size_t readers = 0;
    for (const auto& c : { Case { "Door 4 forced open", true }, Case { "FIRE 1", true }, Case { "Gate \xc3\xa9 open", false } })
    {
        const auto before = sink.count();
        ++readers;
        ASSERT_TRUE(sendAlarmBytes(receiver->getListeningPort(), bytesOf(c.text)));
        if (c.delivered)
        {
            ASSERT_TRUE(pumpUntil([&] { return sink.count() == before + 1; })) << c.text << "\n" << log.dump();
            const auto m = sink.all().back();
            EXPECT_EQ(m["type"].toString(), "AlarmMessage");
            EXPECT_EQ(m["action"].toString(), "activation");
            EXPECT_EQ(m["sub_type"].toString(), "dm");
            EXPECT_EQ(m["origin"].toString(), "AlmMulticastObject");
            EXPECT_EQ(m["data"].toString(), juce::String(c.text));
            EXPECT_EQ(m["almid"].toString().length(), 12);
        }
        else
        {
            // A reader is deleted once the receiver has taken its text.
            ASSERT_TRUE(pumpUntil([&] { return log.matching("Alarm Data: delete").size() == readers; })) << c.text << "\n" << log.dump();
            EXPECT_EQ(sink.count(), before) << c.text;
        }
    }
    // Every finished reader is deleted on the message thread.
    EXPECT_TRUE(pumpUntil([&] { return log.matching("Alarm Data: delete").size() == 3; })) << log.dump();
}

TEST_F(AlarmReceiver, AlarmsAreTakenOnlyFromTheHostsOfTheSetting)
{
    REQUIRE_PRIVATE_NETWORK();
    const juce::String otherHost = testnetwork::interfaceAddress;
    const struct
    {
        const char* allowed;
        bool fromOtherHost, fromLoopback;
    } cases[] = {
        { "", true, true },
        { "192.168.77.1", true, false },
        { "10.1.2.3, 127.0.0.1", false, true },
        { "alarm-box", false, false },   // a name matches no connection, and opens nothing to all
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.allowed);
        log.clear();
        AlarmSink sink;
        auto receiver = startReceiver(sink, true, false, 0, c.allowed);
        ASSERT_TRUE(receiver->isListening());
        const int port = receiver->getListeningPort();
        // Only a receiver open to all warns so at start.
        EXPECT_EQ(log.contains("takes alarms from any host"), std::string(c.allowed).empty()) << log.dump();
        size_t expected = 0;
        for (const auto& [from, taken] : { std::pair { otherHost, c.fromOtherHost }, std::pair { juce::String("127.0.0.1"), c.fromLoopback } })
        {
            SCOPED_TRACE(from);
            for (int i = 0; i < 2; ++i)
                ASSERT_TRUE(sendAlarmBytes(port, bytesOf("Door from " + from.toStdString()), from));
            if (taken)
            {
                expected += 2;
                ASSERT_TRUE(pumpUntil([&] { return sink.count() == expected; })) << log.dump();
            }
            else
                ASSERT_TRUE(pumpUntil([&] { return log.contains("Alarm receiver refuses " + from.toStdString()); })) << log.dump();
        }
        pump(50);
        EXPECT_EQ(sink.count(), expected);
        // One line for a refused host, however often it tries.
        EXPECT_EQ(log.matching("Alarm receiver refuses ").size(), (c.fromOtherHost ? 0u : 1u) + (c.fromLoopback ? 0u : 1u)) << log.dump();
        receiver->stopReceiving();
    }
}

TEST_F(AlarmReceiver, PayloadHeadersWithALengthOutOfRangeAreRefused)
{
    AlarmSink sink;
    auto receiver = startReceiver(sink, true, false);
    for (uint32_t length : { 0u, alarmPayloadMaxLength + 1 })
    {
        const auto header = makeAlarmPayloadHeader(length);
        ASSERT_TRUE(sendAlarmBytes(receiver->getListeningPort(), { header.begin(), header.end() }));
        const auto expected = "payload type (extended)(" + std::to_string(length) + ") error";
        EXPECT_TRUE(pumpUntil([&] { return log.contains(expected); })) << log.dump();
    }
    // A reader is deleted once the receiver has taken what it read.
    ASSERT_TRUE(pumpUntil([&] { return log.matching("Alarm Data: delete").size() == 2; })) << log.dump();
    EXPECT_EQ(sink.count(), 0u);
}

TEST_F(AlarmReceiver, ExtendedConversationEchoesTheHeaderAndDeliversEachListedAlarmOnce)
{
    AlarmSink sink;
    auto receiver = startReceiver(sink, true, false);
    const auto text = alarmList({ alarm("A1", "north fence"), alarm("A1", "north fence"), alarm("B2", juce::String::fromUTF8("cash desk \xc3\xa9")) }).toStdString();

    juce::StreamingSocket peer;
    ASSERT_TRUE(peer.connect("127.0.0.1", receiver->getListeningPort(), 1000));
    const auto header = makeAlarmPayloadHeader((uint32_t) text.size());
    ASSERT_EQ(peer.write(header.data(), 6), 6);
    uint8_t echo[6] = {};
    ASSERT_EQ(peer.waitUntilReady(true, 2000), 1);
    ASSERT_EQ(peer.read(echo, 6, true), 6);
    EXPECT_EQ(std::vector<uint8_t>(echo, echo + 6), std::vector<uint8_t>(header.begin(), header.end()));
    // The payload may pause between its pieces.
    const size_t half = text.size() / 2;
    ASSERT_EQ(peer.write(text.data(), (int) half), (int) half);
    juce::Thread::sleep(400);
    ASSERT_EQ(peer.write(text.data() + half, (int) (text.size() - half)), (int) (text.size() - half));

    ASSERT_TRUE(pumpUntil([&] { return sink.count() == 2; })) << log.dump();
    // The receiver logs how many alarms it queued from the list and hands them on in turn:
    // once that many have come, nothing of the list is left.
    ASSERT_TRUE(log.contains("Alarms: new(2)")) << log.dump();
    const auto got = sink.all();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["almid"].toString(), "A1");
    EXPECT_EQ(got[1]["almid"].toString(), "B2");
    EXPECT_EQ(got[1]["data"].toString(), juce::String::fromUTF8("cash desk \xc3\xa9"));
    EXPECT_TRUE(log.contains("payload type (extended)(" + std::to_string(text.size()) + ") captured"));
    EXPECT_TRUE(log.contains("Alarms: received(3)"));

    // A payload that is not a list is dropped.
    juce::StreamingSocket other;
    ASSERT_TRUE(other.connect("127.0.0.1", receiver->getListeningPort(), 1000));
    const std::string object = "{\"almid\": \"C3\"}";
    const auto h2 = makeAlarmPayloadHeader((uint32_t) object.size());
    other.write(h2.data(), 6);
    ASSERT_EQ(other.read(echo, 6, true), 6);
    other.write(object.data(), (int) object.size());
    EXPECT_TRUE(pumpUntil([&] { return log.matching("captured").size() == 2; }));
    // Its reader is deleted once the receiver has taken the payload.
    ASSERT_TRUE(pumpUntil([&] { return log.matching("Alarm Data: delete").size() == 2; })) << log.dump();
    for (const auto& m : sink.all())
        EXPECT_NE(m["almid"].toString(), "C3");
}

namespace
{
bool sendPayloadConversation(int port, const juce::String& payload)
{
    juce::StreamingSocket peer;
    if (! peer.connect("127.0.0.1", port, 1000))
        return false;
    const auto text = payload.toStdString();
    const auto header = makeAlarmPayloadHeader((uint32_t) text.size());
    uint8_t echo[6];
    return peer.write(header.data(), 6) == 6 && peer.read(echo, 6, true) == 6
           && peer.write(text.data(), (int) text.size()) == (int) text.size();
}
}

TEST_F(AlarmReceiver, AListRequestInsideAFramedListGoesBackToThatConnectionOnly)
{
    AlarmSink sink;
    auto receiver = startReceiver(sink, true, false);
    auto request = alarm("R1", "");
    request.getDynamicObject()->setProperty("action", "almlist");
    request.getDynamicObject()->setProperty("host", "192.168.77.9");
    request.getDynamicObject()->setProperty("port", 2323);
    const auto text = alarmList({ request, alarm("A1", "north fence") }).toStdString();

    juce::StreamingSocket peer;
    ASSERT_TRUE(peer.connect("127.0.0.1", receiver->getListeningPort(), 1000));
    const auto header = makeAlarmPayloadHeader((uint32_t) text.size());
    ASSERT_EQ(peer.write(header.data(), 6), 6);
    uint8_t echo[6] = {};
    ASSERT_EQ(peer.waitUntilReady(true, 2000), 1);
    ASSERT_EQ(peer.read(echo, 6, true), 6);
    ASSERT_EQ(peer.write(text.data(), (int) text.size()), (int) text.size());

    ASSERT_TRUE(pumpUntil([&] { return sink.count() == 2; })) << log.dump();
    const auto asked = sink.withAction("almlist");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["host"].toString(), "127.0.0.1") << "the named host is replaced by the peer's address";
    EXPECT_EQ((int) asked[0]["port"], 2323);
}

TEST_F(AlarmReceiver, AlarmsStillWaitingFromAnEarlierListAreNotQueuedAgain)
{
    AlarmSink sink;
    auto receiver = startReceiver(sink, true, false);
    // The receiver hands on one listed alarm per cycle (about 20 ms), so most of a list of
    // 40 still waits when the same list comes again at once.
    juce::Array<juce::var> alarms;
    for (int i = 0; i < 40; ++i)
        alarms.add(alarm("L" + juce::String(i), "zone " + juce::String(i)));
    const auto list = juce::JSON::toString(juce::var(alarms), true);
    ASSERT_TRUE(sendPayloadConversation(receiver->getListeningPort(), list));
    ASSERT_TRUE(sendPayloadConversation(receiver->getListeningPort(), list));
    ASSERT_TRUE(eventually([&] { return log.matching("Alarms: received(40)").size() == 2; })) << log.dump();

    ASSERT_TRUE(pumpUntil([&] { return log.matching("Alarm Data: delete").size() == 2; })) << log.dump();
    // The queue hands alarms on in the order they came: a list of one more alarm sent now
    // comes out after everything the two lists left waiting.
    ASSERT_TRUE(sendPayloadConversation(receiver->getListeningPort(), alarmList({ alarm("END", "marker") })));
    const auto markerArrived = [&] {
        const auto all = sink.all();
        return ! all.empty() && all.back()["almid"].toString() == "END";
    };
    ASSERT_TRUE(pumpUntil(markerArrived, 10s)) << log.dump();
    const auto listed = sink.count() - 1;
    std::map<juce::String, int> times;
    for (const auto& m : sink.all())
        if (m["almid"].toString() != "END")
            ++times[m["almid"].toString()];
    ASSERT_EQ(times.size(), 40u);
    // Alarms already handed on may come twice; those still waiting come once.
    for (int i = 20; i < 40; ++i)
        EXPECT_EQ(times["L" + juce::String(i)], 1) << i;
    EXPECT_LT(listed, 60u);
}

// A list is cut after its first elements before it is parsed; what looks like the list's own
// commas and brackets inside texts and nested values is not.
TEST(AlarmListHead, CutsAfterTheFirstElementsOutsideTextsAndNestedValues)
{
    struct Case
    {
        const char* list;
        int elements;
        const char* head;   // nullptr: not cut
    };
    const Case cases[] = {
        { R"([{"almid":"a,]"},{"almid":"b\"],"},{"x":[1,2,{"y":"]"}]},3])", 4, R"([{"almid":"a,]"},{"almid":"b\"],"}])" },
        { " [ 1 , 2 ] ", 2, nullptr },
        { "[]", 0, nullptr },
        { "[1,2,3", -1, nullptr },
        { "{\"almid\":1}", -1, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.list);
        int elements = 0;
        std::string head;
        EXPECT_EQ(alarmListHead(c.list, 2, elements, head), c.head != nullptr);
        EXPECT_EQ(elements, c.elements);
        if (c.head != nullptr)
        {
            EXPECT_EQ(head, c.head);
            EXPECT_EQ(juce::JSON::parse(juce::String(head)).size(), 2);
        }
    }
}

TEST_F(AlarmReceiver, QueuedPayloadReachesTheConsoleThatAskedForIt)
{
    AlarmSink requesterSink, senderSink;
    auto requester = startReceiver(requesterSink, true, false);
    auto sender = startReceiver(senderSink, true, false);

    auto* command = new juce::DynamicObject();
    command->setProperty("host", "127.0.0.1");
    command->setProperty("port", requester->getListeningPort());
    command->setProperty("payload", alarmList({ alarm("K7", "loading bay"), alarm("K8", "roof") }));
    sender->addPayload(juce::var(command));

    ASSERT_TRUE(pumpUntil([&] { return requesterSink.count() == 2; })) << log.dump();
    EXPECT_TRUE(log.contains("sendPlayload reply match"));
    EXPECT_EQ(requesterSink.all()[1]["data"].toString(), "roof");
    EXPECT_EQ(senderSink.count(), 0u);

    // Nobody listening: one attempt, logged, then dropped.
    const int deadPort = testsupport::freeLoopbackPort();
    auto* lost = new juce::DynamicObject();
    lost->setProperty("host", "127.0.0.1");
    lost->setProperty("port", deadPort);
    lost->setProperty("payload", "[]");
    sender->addPayload(juce::var(lost));
    EXPECT_TRUE(pumpUntil([&] { return log.contains(":" + std::to_string(deadPort) + " error"); }));

    // A receiver that is not enabled queues nothing.
    AlarmSink idleSink;
    auto idle = startReceiver(idleSink, false, false);
    const auto before = log.matching("AddPayload").size();
    idle->addPayload(juce::var(new juce::DynamicObject()));
    EXPECT_EQ(log.matching("AddPayload").size(), before);
    EXPECT_FALSE(idle->isListening());
}

namespace
{
using testsupport::residentBytes;

// A TCP connection to the receiver from a loopback address of its own (any 127.x address is
// this host), which sends the header of a list of the given length.
int sendListHeaderFrom(const char* from, int port, uint32_t length)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &a.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << from;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    a.sin_port = htons((uint16_t) port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << from;
    const auto header = makeAlarmPayloadHeader(length);
    EXPECT_EQ(::send(fd, header.data(), header.size(), MSG_NOSIGNAL), (ssize_t) header.size());
    return fd;
}

// Whether the receiver echoed the header (true) or closed the connection without a word
// (false). Meanwhile the message loop runs (a finished reader is deleted there) and the held
// connections get a byte now and then, so that none falls silent.
bool headerEchoed(int fd, const std::vector<int>& held)
{
    uint8_t echo[alarmPayloadHeaderSize];
    size_t got = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (got < sizeof echo && std::chrono::steady_clock::now() < until)
    {
        for (int h : held)
            ::send(h, "x", 1, MSG_NOSIGNAL);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 100) != 1)
            continue;
        const auto n = ::recv(fd, echo + got, sizeof echo - got, 0);
        if (n <= 0)
            return false;
        got += (size_t) n;
    }
    return got == sizeof echo;
}
}

// A header claims no memory until the list's bytes come, and the lists being read may have
// announced only so much at once, overall and from one host: 64 connections announcing 20 MiB
// each would otherwise be let send 1.25 GiB, all held until each list is parsed.
TEST_F(AlarmReceiver, AnnouncedListsClaimNoMemoryUntilTheirBytesComeAndAreBoundedInAll)
{
    AlarmSink sink;
    auto receiver = startReceiver(sink, true, false);
    ASSERT_TRUE(receiver->isListening());
    const int port = receiver->getListeningPort();
    constexpr uint32_t largest = alarmPayloadMaxLength;
    static_assert(AlmRcvObject::maxReceivingListBytesPerPeer == largest && AlmRcvObject::maxReceivingListBytes == 3 * largest + (4 << 20));
    const size_t before = residentBytes();
    std::vector<int> open;
    const struct
    {
        const char* from;
        uint32_t length;
        bool echoed;
    } conversations[] = {
        { "127.0.0.2", largest, true },
        { "127.0.0.2", 1000, false },   // that host has one list of the largest size under way
        { "127.0.0.3", largest, true },
        { "127.0.0.4", largest, true },
        { "127.0.0.5", largest, false },   // overall, 60 MiB are under way
        { "127.0.0.5", 4 << 20, true },    // ... and 64 MiB may be
        { "127.0.0.6", 1, false },
    };
    for (const auto& c : conversations)
    {
        const int fd = sendListHeaderFrom(c.from, port, c.length);
        EXPECT_EQ(headerEchoed(fd, open), c.echoed) << c.from << " announcing " << c.length << "\n" << log.dump();
        if (c.echoed)
            open.push_back(fd);
        else
            ::close(fd);
    }
    EXPECT_TRUE(log.contains("payload type (extended)(1000) refused: lists of 20 MiB are being read already (at most 64 MiB, 20 MiB from one host)"))
        << log.dump();
    const size_t grown = residentBytes() > before ? residentBytes() - before : 0;
    EXPECT_LT(grown, (size_t) 32 << 20) << "headers alone took " << (grown >> 20) << " MiB";

    // A list that ends gives back what it claimed.
    ::close(open[0]);
    open.erase(open.begin());
    ASSERT_TRUE(pumpUntil([&] {
        const int fd = sendListHeaderFrom("127.0.0.2", port, 1000);
        const bool echoed = headerEchoed(fd, open);
        ::close(fd);
        return echoed;
    }, 20s)) << log.dump();
    for (int fd : open)
        ::close(fd);
    receiver->stopReceiving();
}

// A list whose pieces come often enough never falls silent for long, and a byte each 300 ms
// would keep the reader (and what the list claimed) for days: the list has a time limit.
TEST_F(AlarmReceiver, AListThatTricklesInIsGivenUpAtItsTimeLimit)
{
    AlarmSink sink;
    auto receiver = std::make_unique<AlmRcvObject>("EDP");
    receiver->almEnabled = true;
    receiver->almPort = testsupport::freeLoopbackPort();
    receiver->listTimeLimitMs = 2000;
    receiver->addListener(&sink);
    receiver->startReceiving();
    const int fd = sendListHeaderFrom("127.0.0.2", receiver->getListeningPort(), 100000);
    ASSERT_TRUE(headerEchoed(fd, {}));
    const auto started = std::chrono::steady_clock::now();
    bool closed = false;
    while (! closed && std::chrono::steady_clock::now() - started < 30s)
    {
        closed = ::send(fd, "x", 1, MSG_NOSIGNAL) != 1;
        pollfd p { fd, POLLIN, 0 };
        char byte;
        if (::poll(&p, 1, 300) == 1 && ::recv(fd, &byte, 1, 0) <= 0)
            closed = true;
        pump(1);
    }
    ::close(fd);
    EXPECT_TRUE(closed) << log.dump();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_TRUE(log.contains("payload type (extended)(100000) not received within 2 s")) << log.dump();
    EXPECT_EQ(sink.count(), 0u);
}

// What lists leave waiting to be handed on is bounded in bytes as well as in alarms: lists of
// some large alarms each, coming faster than they are handed on, would hold gigabytes within
// the 40,000 alarms that may wait.
TEST_F(AlarmReceiver, AlarmsWaitingFromListsAreBoundedInBytes)
{
    // The listener holds the receiver's thread at its first alarm, so nothing more is handed on.
    struct HeldSink : AlmRcvObject::Listener
    {
        void onAlarmMessage(const juce::var&) override
        {
            std::unique_lock<std::mutex> held(lock);
            opened.wait(held, [this] { return open; });
        }
        void release()
        {
            {
                const std::lock_guard<std::mutex> held(lock);
                open = true;
            }
            opened.notify_all();
        }
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
    } sink;
    auto receiver = std::make_unique<AlmRcvObject>("EDP");
    receiver->almEnabled = true;
    receiver->almPort = testsupport::freeLoopbackPort();
    receiver->addListener(&sink);
    receiver->startReceiving();
    const struct Release
    {
        HeldSink& sink;
        ~Release() { sink.release(); }
    } release { sink };

    // Two lists of 39 alarms of 512 KiB, 19.5 MiB each, from two hosts, both under way before
    // the first is handed on (the receiver's thread, held, accepts no more connections).
    const auto listOf = [](const char* prefix) {
        juce::Array<juce::var> alarms;
        for (int i = 0; i < 39; ++i)
            alarms.add(alarm(prefix + juce::String(i), juce::String::repeatedString("d", 512 * 1024)));
        return juce::JSON::toString(juce::var(alarms), true).toStdString();
    };
    const std::string lists[] = { listOf("A"), listOf("B") };
    int fds[2];
    for (int i = 0; i < 2; ++i)
    {
        fds[i] = sendListHeaderFrom(i == 0 ? "127.0.0.2" : "127.0.0.3", receiver->getListeningPort(), (uint32_t) lists[i].size());
        ASSERT_TRUE(headerEchoed(fds[i], {})) << log.dump();
    }
    // Both at once: a reader that waits a second for its list's next piece gives it up.
    std::atomic<int> whole { 0 };
    std::vector<std::thread> senders;
    for (int i = 0; i < 2; ++i)
        senders.emplace_back([&, i] {
            const timeval limit { 30, 0 };
            ::setsockopt(fds[i], SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            size_t sent = 0;
            for (ssize_t n = 1; n > 0 && sent < lists[i].size(); sent += n > 0 ? (size_t) n : 0)
                n = ::send(fds[i], lists[i].data() + sent, lists[i].size() - sent, MSG_NOSIGNAL);
            whole += sent == lists[i].size() ? 1 : 0;
        });
    for (auto& t : senders)
        t.join();
    ASSERT_EQ(whole.load(), 2) << log.dump();
    ASSERT_TRUE(eventually([&] { return log.matching("Alarms: new(").size() == 2; }, 90s)) << log.dump();
    EXPECT_LE(receiver->getQueuedAlarmBytes(), AlmRcvObject::maxQueuedAlarmBytes);
    EXPECT_GT(receiver->getQueuedAlarmBytes(), AlmRcvObject::maxQueuedAlarmBytes - (1 << 20));
    EXPECT_LT(receiver->getQueuedAlarms(), 2 * 39 - 1);
    // The list parsed second lost what did not fit.
    EXPECT_EQ(log.matching("alarms of a list from 127.0.0.").size(), 1u) << log.dump();
    for (int fd : fds)
        ::close(fd);
}

TEST_F(AlarmReceiver, PeerThatHangsUpDuringThePayloadEndsOnlyThatSend)
{
    juce::StreamingSocket server;
    const int port = testsupport::freeLoopbackPort();
    ASSERT_TRUE(server.createListener(port, "127.0.0.1"));
    std::thread peer([&] {
        std::unique_ptr<juce::StreamingSocket> c(server.waitForNextConnection());
        if (c == nullptr)
            return;
        uint8_t header[6];
        if (c->read(header, 6, true) == 6)
            c->write(header, 6);
        c->close();   // gone before the payload
    });
    AlmRcvObject sender("EDP");
    const auto big = juce::String::repeatedString("[{\"almid\": \"x\"}]", 200000);
    const auto start = std::chrono::steady_clock::now();
    sender.sendPlayload("127.0.0.1", port, big);   // a write after the hang-up must not raise SIGPIPE
    peer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(log.contains("sendPlayload reply match"));

    // A peer that does not echo the header gets no payload.
    std::thread mute([&] {
        std::unique_ptr<juce::StreamingSocket> c(server.waitForNextConnection());
        if (c != nullptr)
            juce::Thread::sleep(400);
    });
    const auto matches = log.matching("reply match").size();
    sender.sendPlayload("127.0.0.1", port, "[]");
    mute.join();
    EXPECT_EQ(log.matching("reply match").size(), matches);
}

namespace
{
// A console's alarm port of the test's own that echoes each list's header and then takes the
// list as it is told: never, or a kilobyte each 100 ms. Its small receive buffer fills at once.
class ListTaker
{
public:
    enum class Pace
    {
        never,
        slowly
    };
    explicit ListTaker(Pace p) : pace(p)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        socklen_t size = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 8) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            listeningPort = ntohs(a.sin_port);
        thread = std::thread([this] { run(); });
    }
    ~ListTaker()
    {
        stopping = true;
        thread.join();
        for (int c : connections)
            ::close(c);
        ::close(fd);
    }
    int port() const { return listeningPort; }

private:
    void run()
    {
        while (! stopping)
        {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 20) == 1)
            {
                const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                uint8_t header[alarmPayloadHeaderSize];
                pollfd q { c, POLLIN, 0 };
                if (c >= 0 && ::poll(&q, 1, 2000) == 1 && ::recv(c, header, sizeof header, MSG_WAITALL) == (ssize_t) sizeof header)
                    ::send(c, header, sizeof header, MSG_NOSIGNAL);
                if (c >= 0)
                    connections.push_back(c);
            }
            if (pace == Pace::slowly && std::chrono::steady_clock::now() - lastRead >= 100ms)
            {
                char bytes[1024];
                for (int c : connections)
                    ::recv(c, bytes, sizeof bytes, MSG_DONTWAIT);
                lastRead = std::chrono::steady_clock::now();
            }
        }
    }

    const Pace pace;
    int fd = -1, listeningPort = 0;
    std::vector<int> connections;   // the taker's thread only, until it ends
    std::chrono::steady_clock::time_point lastRead {};
    std::atomic<bool> stopping { false };
    std::thread thread;
};

juce::var payloadFor(int port, const juce::String& payload)
{
    auto* command = new juce::DynamicObject();
    command->setProperty("host", "127.0.0.1");
    command->setProperty("port", port);
    command->setProperty("payload", payload);
    return juce::var(command);
}
}

// A console that asked for the list and then takes nothing of it, or takes it too slowly, is
// given up with one log line, and meanwhile the receiver goes on taking alarms; the sender then
// goes on with the next list.
TEST_F(AlarmReceiver, AConsoleThatDoesNotTakeItsListIsGivenUpWhileAlarmsAreStillTaken)
{
    AlarmSink sink, requesterSink;
    auto receiver = startReceiver(sink, true, false);
    auto requester = startReceiver(requesterSink, true, false);
    // More than the two sockets' buffers hold, so that the sender has to wait for the taker.
    const auto large = juce::String::repeatedString("x", 16 << 20);
    const struct
    {
        ListTaker::Pace pace;
        int timeLimitMs;
        const char* givenUp;
    } cases[] = {
        { ListTaker::Pace::never, receiver->payloadTimeLimitMs, "given up: the peer took nothing for 5 s" },
        // A kilobyte now and then never falls silent for long, and would take hours.
        { ListTaker::Pace::slowly, 3000, "bytes in 3 s" },
    };
    int alarms = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.givenUp);
        ListTaker taker(c.pace);
        ASSERT_GT(taker.port(), 0);
        receiver->payloadTimeLimitMs = c.timeLimitMs;
        const auto matched = log.matching("sendPlayload reply match").size();
        receiver->addPayload(payloadFor(taker.port(), large));
        ASSERT_TRUE(pumpUntil([&] { return log.matching("sendPlayload reply match").size() > matched; })) << log.dump();
        const auto started = std::chrono::steady_clock::now();

        const auto text = "Door " + std::to_string(++alarms);
        ASSERT_TRUE(sendAlarmBytes(receiver->getListeningPort(), bytesOf(text)));
        EXPECT_TRUE(pumpUntil([&] { return ! sink.all().empty() && sink.all().back()["data"].toString() == juce::String(text); }))
            << "an alarm waited behind the list\n" << log.dump();

        const auto line = std::string("sendPlayload 127.0.0.1:") + std::to_string(taker.port()) + " given up";
        ASSERT_TRUE(pumpUntil([&] { return log.contains(line); }, 60s)) << log.dump();
        EXPECT_EQ(log.matching(line).size(), 1u);
        EXPECT_TRUE(log.contains(c.givenUp)) << log.dump();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    }
    receiver->payloadTimeLimitMs = 120000;

    // The sender goes on: a console that takes its list gets it.
    receiver->addPayload(payloadFor(requester->getListeningPort(), alarmList({ alarm("K7", "loading bay") })));
    ASSERT_TRUE(pumpUntil([&] { return requesterSink.count() == 1; })) << log.dump();
}

// Lists wait for their sender only so many at a time, the newest for a console taking the place
// of its older one; a stop ends the send under way at once, however the console behaves.
TEST_F(AlarmReceiver, ListsWaitingForTheirConsolesAreBoundedAndAStopEndsTheSendAtOnce)
{
    AlarmSink sink;
    auto receiver = startReceiver(sink, true, false);
    ListTaker taker(ListTaker::Pace::never);
    receiver->addPayload(payloadFor(taker.port(), juce::String::repeatedString("x", 16 << 20)));
    ASSERT_TRUE(pumpUntil([&] { return log.contains("sendPlayload reply match"); })) << log.dump();

    // The sender is held by that console; lists for others pile up behind it.
    constexpr int others = AlmRcvObject::maxQueuedPayloads + 4;
    for (int i = 0; i < others; ++i)
        receiver->addPayload(payloadFor(40000 + i, "[]"));
    EXPECT_EQ(receiver->getQueuedPayloads(), AlmRcvObject::maxQueuedPayloads);
    EXPECT_EQ(log.matching("waiting to be sent dropped, the oldest").size(), 1u) << "one line for the run\n" << log.dump();
    // A list for a console whose list still waits takes its place.
    const int newest = 40000 + others - 1;
    receiver->addPayload(payloadFor(newest, "[1]"));
    EXPECT_EQ(receiver->getQueuedPayloads(), AlmRcvObject::maxQueuedPayloads);
    EXPECT_TRUE(log.contains("AddPayload: a newer list takes the place of the one waiting for 127.0.0.1:" + std::to_string(newest)))
        << log.dump();
    // Eight lists of the largest size would be 160 MiB.
    for (int i = 0; i < 4; ++i)
        receiver->addPayload(payloadFor(41000 + i, juce::String::repeatedString("y", (int) alarmPayloadMaxLength - 16)));
    EXPECT_EQ(receiver->getQueuedPayloads(), 1) << "the bytes take a list of the largest size alone";

    const auto asked = std::chrono::steady_clock::now();
    receiver->stopReceiving();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_TRUE(log.contains("sendPlayload 127.0.0.1:" + std::to_string(taker.port()) + " stopped")) << log.dump();
    EXPECT_EQ(receiver->getQueuedPayloads(), 0);
}

TEST_F(AlarmReceiver, StoppingWhileAReaderWaitsDeletesItWithoutAReport)
{
    AlarmSink sink;
    auto receiver = startReceiver(sink, true, false);
    // A reader answers a payload header as soon as it has the connection, then waits for
    // the payload, which comes a byte at a time: the reader would not end by itself for as long
    // as the bytes come, so a stop that waited for it would wait out the whole trickle.
    juce::StreamingSocket quiet;
    ASSERT_TRUE(quiet.connect("127.0.0.1", receiver->getListeningPort(), 1000));
    const auto header = makeAlarmPayloadHeader(1000);
    ASSERT_EQ(quiet.write(header.data(), (int) header.size()), (int) header.size());
    uint8_t echo[6] = {};
    ASSERT_EQ(quiet.waitUntilReady(true, 2000), 1);
    ASSERT_EQ(quiet.read(echo, 6, true), 6);
    std::atomic<bool> stopped { false };
    std::thread trickle([&] {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (! stopped && std::chrono::steady_clock::now() < until)
        {
            const char byte = 'x';
            if (::send(quiet.getRawSocketHandle(), &byte, 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for(200ms);
        }
    });

    const auto start = std::chrono::steady_clock::now();
    receiver->stopReceiving();
    const auto stopping = std::chrono::steady_clock::now() - start;
    stopped = true;
    trickle.join();
    EXPECT_LT(stopping, 10s) << "the stop waited for the reader";
    EXPECT_FALSE(receiver->isListening());
    EXPECT_EQ(sink.count(), 0u);
    EXPECT_FALSE(log.contains("Alarm Data: delete"));
    EXPECT_TRUE(log.contains("almrcv: exit"));

    // Started again: a peer that sends nothing is given up after about a second.
    receiver->startReceiving();
    juce::StreamingSocket silent;
    ASSERT_TRUE(silent.connect("127.0.0.1", receiver->getListeningPort(), 1000));
    EXPECT_TRUE(pumpUntil([&] { return log.contains("Alarm Data: delete"); }, 3s));
    char byte = 0;
    EXPECT_EQ(silent.waitUntilReady(true, 1000), 1);
    EXPECT_LE(silent.read(&byte, 1, false), 0);   // the receiver closed the connection
    EXPECT_EQ(sink.count(), 0u);
    // A deletion of the stopped reader would have been posted long before this one.
    EXPECT_EQ(log.matching("Alarm Data: delete").size(), 1u) << log.dump();
}

// One host, and all hosts together, get a bounded number of readers: a connection beyond
// either cap is closed at once, while the open ones are still read to their end.
TEST_F(AlarmReceiver, ConnectionsAreCappedPerHostAndOverall)
{
    AlarmSink sink;
    auto receiver = startReceiver(sink, true, false);
    const int port = receiver->getListeningPort();
    // A connection from a loopback address of its own, which has sent an extended payload's
    // header and then trickles its bytes.
    const auto open = [&](const char* from) { return sendListHeaderFrom(from, port, 100000); };
    // A reader took the header as one when it echoes it; bytes sent before that would have
    // been read with it, as a plain alarm.
    const auto echoed = [](int fd) {
        uint8_t echo[alarmPayloadHeaderSize];
        size_t got = 0;
        pollfd p { fd, POLLIN, 0 };
        while (got < sizeof echo && ::poll(&p, 1, 10000) == 1)
        {
            const auto n = ::recv(fd, echo + got, sizeof echo - got, 0);
            if (n <= 0)
                return false;
            got += (size_t) n;
        }
        return got == sizeof echo;
    };
    std::vector<int> held;
    // Every held connection gets a byte, so that none falls silent; false once one was closed.
    const auto trickle = [&] {
        bool allOpen = true;
        for (int fd : held)
            allOpen = ::send(fd, "x", 1, MSG_NOSIGNAL) == 1 && allOpen;
        return allOpen;
    };
    // Whether the receiver closes the connection (the echo of its header may come first).
    const auto closedByTheReceiver = [&](int fd) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until)
        {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 100) == 1)
            {
                char bytes[64];
                if (::recv(fd, bytes, sizeof bytes, 0) <= 0)
                    return true;
            }
            EXPECT_TRUE(trickle()) << "a held connection was closed";
        }
        return false;
    };

    for (int i = 0; i < AlmRcvObject::maxConnectionsPerPeer; ++i)
    {
        held.push_back(open("127.0.0.2"));
        ASSERT_TRUE(echoed(held.back()) && trickle()) << log.dump();
    }
    int extra = open("127.0.0.2");
    EXPECT_TRUE(closedByTheReceiver(extra)) << "a ninth connection from one host was read";
    ::close(extra);
    EXPECT_TRUE(log.contains("Alarm receiver: a connection from 127.0.0.2 is closed: 8 connections are open, 8 from that host"))
        << log.dump();

    // Other hosts fill the table to its overall cap.
    for (int host = 3; (int) held.size() < AlmRcvObject::maxConnections; ++host)
        for (int i = 0; i < AlmRcvObject::maxConnectionsPerPeer && (int) held.size() < AlmRcvObject::maxConnections; ++i)
        {
            held.push_back(open(("127.0.0." + std::to_string(host)).c_str()));
            ASSERT_TRUE(echoed(held.back()) && trickle()) << log.dump();
        }
    extra = open("127.0.0.100");
    EXPECT_TRUE(closedByTheReceiver(extra)) << "a connection beyond the overall cap was read";
    ::close(extra);

    // Once the held ones have gone, an alarm is read again.
    for (int fd : held)
        ::close(fd);
    ASSERT_TRUE(pumpUntil([&] {
        sendAlarmBytes(port, bytesOf("Door 4"));
        return ! sink.withAction("activation").empty();
    }, 20s)) << log.dump();
    EXPECT_EQ(sink.withAction("activation")[0]["data"].toString(), "Door 4");
}

// The senders' setting also holds for the alarm group: a datagram from a host not listed is
// dropped with one log line, while the console's own alarms still come back to it.
TEST_F(AlarmReceiver, TheGroupTakesAlarmsOnlyFromTheHostsOfTheSetting)
{
    REQUIRE_PRIVATE_NETWORK();
    // A datagram to the group from a socket bound to 127.0.0.1: it comes from that address.
    const auto sendFromLoopback = [](int groupPort, const juce::var& message) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::inet_pton(AF_INET, multicasttest::testGroup, &a.sin_addr);
        a.sin_port = htons((uint16_t) groupPort);
        const auto text = juce::JSON::toString(message, true).toStdString();
        EXPECT_EQ(::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a), (ssize_t) text.size());
        ::close(fd);
    };
    for (const auto& [allowed, taken] : { std::pair { "", true }, std::pair { "10.1.2.3", false }, std::pair { "127.0.0.1", true } })
    {
        SCOPED_TRACE(allowed);
        log.clear();
        const int groupPort = multicasttest::freeUdpPortPair();
        AlarmSink sink;
        auto receiver = startReceiver(sink, false, true, groupPort, allowed);
        sendFromLoopback(groupPort, alarm("L1", "from loopback"));
        if (taken)
            EXPECT_TRUE(pumpUntil([&] { return sink.count() == 1; })) << log.dump();
        else
            EXPECT_TRUE(pumpUntil([&] { return log.contains("Alarm receiver refuses 127.0.0.1: not listed in almAllowedHosts"); }))
                << log.dump();
        // The console's own alarm, sent to the group, comes back from its own interface.
        receiver->sendToGroup(alarm("O1", "own"));
        ASSERT_TRUE(pumpUntil([&] { return ! sink.all().empty() && sink.all().back()["almid"].toString() == "O1"; })) << log.dump();
        EXPECT_EQ(sink.count(), taken ? 2u : 1u);
        receiver->stopReceiving();
    }
}

// A flood of datagrams to the alarm group: a sender that is not taken costs no log at all,
// whatever it sends (alarms, empty datagrams), and a taken sender's flood is logged at its
// rate, not a line for each datagram.
TEST_F(AlarmReceiver, AGroupFloodWritesTheLogAtMostAtItsRate)
{
    REQUIRE_PRIVATE_NETWORK();
    const auto bulky = juce::JSON::toString(alarm("F1", juce::String::repeatedString("x", 1200)), true).toStdString();
    for (const auto& [allowed, taken] : { std::pair { "10.1.2.3", false }, std::pair { "", true } })
    {
        SCOPED_TRACE(allowed);
        log.clear();
        const int groupPort = multicasttest::freeUdpPortPair();
        AlarmSink sink;
        auto receiver = startReceiver(sink, false, true, groupPort, allowed);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::inet_pton(AF_INET, multicasttest::testGroup, &a.sin_addr);
        a.sin_port = htons((uint16_t) groupPort);
        const auto started = std::chrono::steady_clock::now();
        constexpr int datagrams = 20000;
        for (int i = 0; i < datagrams; ++i)
        {
            const bool empty = i % 4 == 3;
            ::sendto(fd, bulky.data(), empty ? 0 : bulky.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
            // The group's socket buffer holds a few hundred; the flood goes on as it drains.
            if (i % 200 == 199)
                pumpUntil([&] { return false; }, 1ms);
        }
        ::close(fd);
        // The console's own alarm, read after the flood, tells that the flood was read.
        receiver->sendToGroup(alarm("O1", "own"));
        ASSERT_TRUE(pumpUntil([&] { return ! sink.all().empty() && sink.all().back()["almid"].toString() == "O1"; }, 30s));
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        receiver->stopReceiving();

        size_t bytes = 0;
        const auto lines = log.all();
        for (const auto& line : lines)
            bytes += line.size();
        const auto withItsText = log.matching("xxxxxxxxxx").size();
        if (taken)
        {
            EXPECT_GT(sink.count(), 100u) << "the flood was read";
            // Fifty lines a second for each kind of line a datagram is logged with (read, empty,
            // handed on).
            EXPECT_LE((double) lines.size(), 20 + 3 * 50 * (seconds + 1)) << "over " << seconds << " s";
            EXPECT_LT(bytes, (size_t) 256 << 10);
        }
        else
        {
            EXPECT_EQ(sink.count(), 1u);
            EXPECT_EQ(withItsText, 0u);
            EXPECT_EQ(log.matching("Alarm receiver refuses 127.0.0.1").size(), 1u);
            EXPECT_LT(bytes, (size_t) 4 << 10);
        }
        std::printf("%zu lines, %zu bytes of log\n", lines.size(), bytes);
        EXPECT_LT(bytes, (size_t) 1 << 20);
    }
}

TEST_F(AlarmReceiver, WithTheGroupPlainAlarmsComeBackThroughIt)
{
    REQUIRE_PRIVATE_NETWORK();
    const int groupPort = multicasttest::freeUdpPortPair();
    AlarmSink sink;
    auto receiver = startReceiver(sink, true, true, groupPort);
    ASSERT_NE(receiver->getMulticastObject(), nullptr);
    // At start the console asks the group for alarm lists; its own request is skipped.
    EXPECT_TRUE(pumpUntil([&] { return log.contains("received almlist(skip)"); })) << log.dump();
    EXPECT_TRUE(log.contains(std::string("AlarmRsvr Host Ip ") + multicasttest::interfaceAddress));

    ASSERT_TRUE(sendAlarmBytes(receiver->getListeningPort(), bytesOf("Smoke in hall B")));
    // It comes once, through the group.
    ASSERT_TRUE(pumpUntil([&] { return sink.count() == 1 && log.contains("onMulticastAlmRcv:AlarmMessage, activation"); })) << log.dump();
    ASSERT_EQ(sink.count(), 1u);
    EXPECT_EQ(sink.all()[0]["data"].toString(), "Smoke in hall B");
    EXPECT_TRUE(log.contains("onMulticastAlmRcv:AlarmMessage, activation"));

    // Another console's request reaches the listener, with where to send the list: its port,
    // and the host the request came from, whatever host the request names.
    AlmMulticastObject other("peer", multicasttest::testGroup, groupPort);
    other.sendAlarmList("192.168.77.9", 2323);
    ASSERT_TRUE(pumpUntil([&] { return sink.withAction("almlist").size() == 1; })) << log.dump();
    const auto request = sink.withAction("almlist")[0];
    EXPECT_EQ(request["host"].toString(), juce::String(multicasttest::interfaceAddress));
    EXPECT_TRUE(log.contains(std::string("almlist names host 192.168.77.9 but came from ") + multicasttest::interfaceAddress)) << log.dump();
    EXPECT_EQ((int) request["port"], 2323);
    EXPECT_EQ(request["sender"].toString(), other.getSenderId());
    EXPECT_TRUE(log.contains("received almlist(process)"));
    // The group's thread handled the alarm before this request: no second copy came.
    EXPECT_EQ(sink.withAction("activation").size(), 1u);

    // A message for the group goes out through the receiver's own group object.
    receiver->sendToGroup(alarm("Z1", "acknowledged"));
    EXPECT_TRUE(pumpUntil([&] { return sink.count() == 3; })) << log.dump();
}

TEST_F(AlarmReceiver, DisabledReceiverStillTakesGroupMessages)
{
    REQUIRE_PRIVATE_NETWORK();
    const int groupPort = multicasttest::freeUdpPortPair();
    AlarmSink sink;
    auto receiver = startReceiver(sink, false, true, groupPort);
    EXPECT_FALSE(receiver->isListening());

    AlmMulticastObject other("peer", multicasttest::testGroup, groupPort);
    other.sendDatagram(alarm("G1", "from another console"));
    auto notAlarm = alarm("G2", "ignored");
    notAlarm.getDynamicObject()->setProperty("type", "BroadcastMessage");
    other.sendDatagram(notAlarm);
    // The group's thread logs each datagram as it reads it, once it is done with the one
    // before: when a third is read, the second was handled.
    auto marker = alarm("G3", "read after the second");
    marker.getDynamicObject()->setProperty("type", "BroadcastMessage");
    other.sendDatagram(marker);
    ASSERT_TRUE(pumpUntil([&] { return sink.count() == 1 && log.contains("read after the second"); })) << log.dump();
    EXPECT_EQ(sink.count(), 1u);
    EXPECT_EQ(sink.all()[0]["almid"].toString(), "G1");
    EXPECT_FALSE(log.contains("AlarmRsvr Host Ip"));
}

TEST(AlarmGroup, MessagesReachEveryMemberIncludingTheSender)
{
    REQUIRE_PRIVATE_NETWORK();
    LogCapture log;
    const int port = multicasttest::freeUdpPortPair();
    GroupSink sinkA, sinkB;
    AlmMulticastObject a("AlmCast", multicasttest::testGroup, port);
    AlmMulticastObject b("AlmCast", multicasttest::testGroup, port);
    ASSERT_TRUE(a.isBound());
    EXPECT_EQ(a.getJoinedInterfaces(), juce::StringArray(multicasttest::interfaceAddress));
    EXPECT_TRUE(log.contains(std::string("Multicast join on interface ") + multicasttest::interfaceAddress));
    a.addListener(&sinkA);
    b.addListener(&sinkB);
    a.startThread();
    b.startThread();

    // Text outside ASCII travels escaped, so the datagram stays 7-bit.
    auto message = alarm("M1", juce::String::fromUTF8("Zone \xc3\xa9st"));
    const auto sent = std::chrono::steady_clock::now();
    a.queueMessage(message);
    // The group's thread sends at its next 20 ms look at the socket; the limit tells that from a
    // message held back for seconds, far from anything a busy machine adds.
    ASSERT_TRUE(eventually([&] { return sinkA.all().size() == 1 && sinkB.all().size() == 1; }, 20s)) << log.dump();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s);
    EXPECT_TRUE(log.contains("Send to multicast group"));
    for (auto* sink : { &sinkA, &sinkB })
    {
        const auto parsed = juce::JSON::parse(sink->all()[0]);
        EXPECT_EQ(parsed["data"].toString(), juce::String::fromUTF8("Zone \xc3\xa9st"));
    }

    // A datagram with bytes of 0x80 and above is dropped; the next one comes through.
    UdpMulticastSocket raw;
    ASSERT_TRUE(raw.setOutgoingInterface(multicasttest::interfaceAddress));
    const std::string high = "{\"type\": \"AlarmMessage\", \"data\": \"\xc3\xa9\"}";
    raw.write(multicasttest::testGroup, port, high.data(), (int) high.size());
    const std::string plain = "not json at all";
    raw.write(multicasttest::testGroup, port, plain.data(), (int) plain.size());
    ASSERT_TRUE(eventually([&] { return sinkB.all().size() == 2; }, 3s));
    EXPECT_EQ(sinkB.all()[1], juce::String(plain));

    // One sender id for the life of an object; a new object makes its own.
    EXPECT_EQ(a.getSenderId().length(), 6);
    EXPECT_TRUE(a.isOwnSender(a.getSenderId()));
    EXPECT_FALSE(a.isOwnSender(b.getSenderId()));
    a.sendAlarmList("192.168.77.1", 23);
    a.sendAlarmList("192.168.77.1", 23);
    ASSERT_TRUE(eventually([&] { return sinkB.all().size() == 4; }, 3s));
    EXPECT_EQ(juce::JSON::parse(sinkB.all()[2])["sender"].toString(), a.getSenderId());
    EXPECT_EQ(juce::JSON::parse(sinkB.all()[3])["sender"].toString(), a.getSenderId());
    EXPECT_EQ(juce::JSON::parse(sinkB.all()[3])["action"].toString(), "almlist");
    EXPECT_EQ(sinkB.fromAddresses()[3], juce::String(multicasttest::interfaceAddress)) << "each datagram comes with its sender";
}

// What waits to go to the group is bounded: beyond its messages or bytes the oldest go, with one
// log line for the run, and one list of messages goes at a time, in its turn among the others.
TEST(AlarmGroup, TheSendQueueKeepsItsNewestMessagesAndOneListAtATime)
{
    REQUIRE_PRIVATE_NETWORK();
    LogCapture log;
    const int port = multicasttest::freeUdpPortPair();
    GroupSink sink;
    AlmMulticastObject member("member", multicasttest::testGroup, port);
    AlmMulticastObject sender("AlmCast", multicasttest::testGroup, port);
    member.addListener(&sink);
    member.startThread();

    struct Rows : OutgoingMessages
    {
        explicit Rows(const char* p) : prefix(p) {}
        int size() const override { return 20; }
        juce::var message(int index) const override { return alarm(prefix + juce::String(index), "row"); }
        const juce::String prefix;
    };
    // Queued before the sender's thread starts, so that nothing goes yet.
    constexpr int queued = AlmMulticastObject::maxQueuedMessages + 50;
    for (int i = 0; i < queued; ++i)
    {
        sender.queueMessage(alarm("M" + juce::String(i), "queued"));
        if (i == 99)
        {
            EXPECT_TRUE(sender.queueList(new Rows("R")));
        }
    }
    EXPECT_EQ(sender.getQueuedMessages(), AlmMulticastObject::maxQueuedMessages);
    EXPECT_EQ(log.matching("waiting to be sent dropped, the oldest").size(), 1u) << "one line for the run\n" << log.dump();
    EXPECT_TRUE(sender.isSendingList());
    EXPECT_FALSE(sender.queueList(new Rows("S")));
    EXPECT_FALSE(sender.queueList(new Rows("T")));
    EXPECT_EQ(log.matching("is not sent: another list is still being sent").size(), 1u) << log.dump();

    // Bytes: messages of 64 KiB each, sixteen of which fill what may wait.
    AlmMulticastObject bulky("AlmCast", multicasttest::testGroup, port);
    for (int i = 0; i < 40; ++i)
        bulky.queueMessage(alarm("B" + juce::String(i), juce::String::repeatedString("b", 64 * 1024)));
    EXPECT_LT(bulky.getQueuedMessages(), 16);
    EXPECT_GE(bulky.getQueuedMessages(), 14);

    sender.startThread();
    const size_t expected = AlmMulticastObject::maxQueuedMessages + 20;
    ASSERT_TRUE(eventually([&] { return sink.all().size() >= expected; }, 60s)) << sink.all().size() << "\n" << log.dump();
    const auto texts = sink.all();
    std::vector<juce::String> ids;
    for (const auto& t : texts)
        ids.push_back(juce::JSON::parse(t)["almid"].toString());
    // The oldest fifty went; the list, queued after the first hundred, stayed in its place.
    ASSERT_EQ(ids.size(), expected);
    EXPECT_EQ(ids.front(), "M50");
    EXPECT_EQ(ids[50], "R0");
    EXPECT_EQ(ids[69], "R19");
    EXPECT_EQ(ids[70], "M100");
    EXPECT_EQ(ids.back(), "M" + juce::String(queued - 1));
    EXPECT_TRUE(eventually([&] { return log.contains("Send to multicast group: the list of 20 messages is sent"); }, 10s));
    EXPECT_FALSE(sender.isSendingList());
    EXPECT_TRUE(sender.queueList(new Rows("U"))) << "a list is taken again once the one before is sent";
}

TEST(AlarmGroup, PortTakenByAnotherProgramLeavesTheObjectUnboundButSending)
{
    REQUIRE_PRIVATE_NETWORK();   // its unbound sends go out through the default route
    LogCapture log;
    // The other program holds the port alone, and is a member of the group: it counts what the
    // unbound object sends there.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    socklen_t len = sizeof(a);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ip_mreq membership {};
    ::inet_pton(AF_INET, multicasttest::testGroup, &membership.imr_multiaddr);
    ::inet_pton(AF_INET, multicasttest::interfaceAddress, &membership.imr_interface);
    ASSERT_EQ(::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership), 0);
    const auto nextDatagram = [fd] {
        pollfd p { fd, POLLIN, 0 };
        char bytes[AlmMulticastObject::datagramLimit + 1] = {};
        const auto n = ::poll(&p, 1, 3000) == 1 ? ::recv(fd, bytes, sizeof bytes - 1, 0) : -1;
        return n > 0 ? juce::JSON::parse(juce::String(bytes, (size_t) n)) : juce::var();
    };
    {
        AlmMulticastObject blocked("AlmCast", multicasttest::testGroup, ntohs(a.sin_port));
        EXPECT_FALSE(blocked.isBound());
        EXPECT_TRUE(blocked.getJoinedInterfaces().isEmpty());
        blocked.startThread();
        blocked.queueMessage(alarm("U1", "unbound"));
        blocked.queueMessage(alarm("U2", "unbound"));
        // One datagram per message: the host has one interface that qualifies.
        EXPECT_EQ(nextDatagram()["almid"].toString(), "U1") << log.dump();
        EXPECT_EQ(nextDatagram()["almid"].toString(), "U2") << log.dump();
        EXPECT_TRUE(eventually([&] { return log.matching("Send to multicast group").size() == 2; }, 2s)) << log.dump();
        EXPECT_FALSE(log.contains("Nothing sent"));
    }
    ::close(fd);
    EXPECT_TRUE(log.contains("Multicast bind error"));
    EXPECT_TRUE(log.contains("multicast: exit"));
}
