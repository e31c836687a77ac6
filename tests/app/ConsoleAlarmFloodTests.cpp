// The real console under a flood of alarms from another host, in a network namespace of the
// test's own: eight connections at a time from a listed alarm sender, each alarm for a site of
// its own, or requests for its alarm list on the alarm group, while a probe asks the console's
// window for an answer every 50 ms as a window manager does, and the console's memory is read.
#include "ActiveAlarms.h"
#include "AlarmInbox.h"
#include "AlarmListSending.h"
#include "AlarmPayload.h"
#include "ConsoleProcess.h"
#include "MulticastSupport.h"
#include "PrivateTestNetwork.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{
const char* const sender = testnetwork::interfaceAddress;

// A TCP socket bound to the sender's address, connected to the console's alarm port there.
int connectFromSender(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from {}, to {};
    from.sin_family = to.sin_family = AF_INET;
    ::inet_pton(AF_INET, sender, &from.sin_addr);
    ::inet_pton(AF_INET, sender, &to.sin_addr);
    to.sin_port = htons((uint16_t) port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One plain alarm: the connection, the text, and the close after which the console reads it.
// The console closes at once a connection it does not read (more than eight of one host).
bool sendPlainAlarm(int port, const std::string& text)
{
    const int fd = connectFromSender(port);
    if (fd < 0)
        return false;
    const bool sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == (ssize_t) text.size();
    ::shutdown(fd, SHUT_WR);
    // The reader ends its conversation within about a second of the close; the sender waits
    // for that, so that it keeps about one connection open at a time.
    pollfd p { fd, POLLIN, 0 };
    ::poll(&p, 1, 3000);
    ::close(fd);
    return sent;
}

// Where the console sends its alarm list when asked: an alarm port of the test's own on the
// sender's address, which takes one framed list as a console does.
class AlarmListTaker
{
public:
    AlarmListTaker()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at {};
        at.sin_family = AF_INET;
        ::inet_pton(AF_INET, sender, &at.sin_addr);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 4) != 0)
            return;
        socklen_t size = sizeof at;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
        listeningPort = ntohs(at.sin_port);
        thread = std::thread([this] { take(); });
    }
    ~AlarmListTaker()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
        ::close(fd);
    }
    int port() const { return listeningPort; }
    bool hasList() const { return done.load(); }
    const std::string& list() const { return text; }

private:
    void take()
    {
        while (! stopping)
        {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 100) != 1)
                continue;
            const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            uint8_t header[alarmPayloadHeaderSize] = {};
            uint32_t length = 0;
            pollfd q { c, POLLIN, 0 };
            if (::poll(&q, 1, 5000) == 1 && ::recv(c, header, sizeof header, MSG_WAITALL) == (ssize_t) sizeof header
                && checkAlarmPayloadHeader(header, sizeof header, length) == AlarmHeaderCheck::good
                && ::send(c, header, sizeof header, MSG_NOSIGNAL) == (ssize_t) sizeof header)
            {
                std::string received(length, '\0');
                size_t got = 0;
                while (got < length && ! stopping)
                {
                    q = { c, POLLIN, 0 };
                    if (::poll(&q, 1, 10000) != 1)
                        break;
                    const auto n = ::recv(c, received.data() + got, length - got, 0);
                    if (n <= 0)
                        break;
                    got += (size_t) n;
                }
                if (got == length)
                {
                    text = std::move(received);
                    done = true;
                }
            }
            ::close(c);
            if (done)
                return;
        }
    }

    int fd = -1, listeningPort = 0;
    std::atomic<bool> stopping { false }, done { false };
    std::string text;
    std::thread thread;
};

// An alarm for a site of its own, with a report line that makes it a couple of kilobytes.
std::string floodAlarm(int sender, int n)
{
    const auto id = std::to_string(sender) + "-" + std::to_string(n);
    return "site-id:F" + id + "\rresponse-area:Zone " + id + "\ralarm-time:10:20:30 on 5-6-2024\rrec-julian:1717582830\rreport:"
           + std::string(2000, 'r') + "\r";
}

// The console on an X server of its own, in its window of 1200 by 720.
struct FloodedConsole : ::testing::Test
{
    explicit FloodedConsole(const char* folder) : home { folder } {}

    // Starts the console with these settings; it is ready once its log has `ready` and its site
    // tree is built.
    void startConsole(const std::string& settings, const std::string& ready)
    {
        xserver = std::make_unique<testsupport::OwnXServer>();
        ASSERT_TRUE(xserver->ok()) << "Xvfb did not start";
        xserver->makeCurrent();
        // The framework answers WM_TAKE_FOCUS, which the probe asks, only when the atom was there
        // before it started.
        atoms = std::make_unique<testsupport::WindowAtoms>();
        console = std::make_unique<consoletest::ConsoleProcess>(home.path(), "");
        console->writeSettings(settings + ", \"nonFullScreenBounds\": {\"x\": 200, \"y\": 90, \"width\": 1200, \"height\": 720}");
        ASSERT_TRUE(console->start("console"));
        ASSERT_TRUE(console->waitForLog(ready)) << console->logTail();
        ASSERT_TRUE(console->waitForLog("SitePanelComponent")) << "the site tree was not built\n" << console->logTail();
    }

    testsupport::TempDir home;
    std::unique_ptr<testsupport::OwnXServer> xserver;
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    std::unique_ptr<consoletest::ConsoleProcess> console;
};

struct ConsoleAlarmFlood : FloodedConsole
{
    ConsoleAlarmFlood() : FloodedConsole("alarm-flood") {}
    void SetUp() override
    {
        REQUIRE_PRIVATE_NETWORK();
        alarmPort = testsupport::freeLoopbackPort();
        startConsole("\"almenabled\": true, \"almport\": " + std::to_string(alarmPort) + ", \"almAllowedHosts\": \"" + sender + "\"",
                     "Alarm receiver: port " + std::to_string(alarmPort) + " takes alarms from " + sender);
    }

    int alarmPort = 0;
};
} // namespace

// Eight connections at a time from a listed sender, each alarm for a site of its own, some
// tens of thousands of alarms: the console keeps answering its window within 250 ms, holds no
// more alarms (and no more of their text) than it keeps at most, its memory grows by no more
// than that bounds, its alarm list goes out whole to a console that asks, and it quits at once.
TEST_F(ConsoleAlarmFlood, ThousandsOfAlarmsForSitesOfTheirOwnNeitherFreezeNorFillTheConsole)
{
    const auto pid = console->process->pid();
    testsupport::WindowAnswerProbe probe("BrackmooreTarnwell", pid);
    ASSERT_TRUE(probe.ok());
    ASSERT_TRUE(testsupport::waitFor([&] { return probe.answers() > 0; }, 30s)) << "the window never took the focus";
    // The answers while the console settles after its start are not the flood's.
    testsupport::waitFor([&] { return probe.answers() > 10; }, 10s);
    probe.reset();

    const size_t before = testsupport::residentBytes(pid);
    std::atomic<size_t> largest { before };
    std::atomic<bool> flooding { true };
    std::thread memoryWatch([&] {
        while (flooding)
        {
            largest = std::max(largest.load(), testsupport::residentBytes(pid));
            std::this_thread::sleep_for(100ms);
        }
    });

    constexpr int connections = 8;
    // The request for the list waits behind what the flood left in the inbox (some seconds of
    // alarms at the full pace), which an instrumented build takes in many times slower: it gets a shorter flood and
    // a longer wait for the list.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const auto floodFor = 10s;
    const auto listWait = 300s;
#else
    const auto floodFor = 30s;
    const auto listWait = 120s;
#endif
    std::atomic<int> sent { 0 };
    std::vector<std::thread> senders;
    const auto end = std::chrono::steady_clock::now() + floodFor;
    for (int c = 0; c < connections; ++c)
        senders.emplace_back([&, c] {
            for (int n = 0; std::chrono::steady_clock::now() < end; ++n)
                sent += sendPlainAlarm(alarmPort, floodAlarm(c, n)) ? 1 : 0;
        });
    for (auto& s : senders)
        s.join();
    std::printf("%d alarms sent in %lld s; so far %s\n", sent.load(),
                (long long) std::chrono::duration_cast<std::chrono::seconds>(floodFor).count(), testing::PrintToString(probe.waits()).c_str());

    // The last alarm sent after the flood is among those shown, and a console that asks for
    // the list gets it.
    ASSERT_TRUE(sendPlainAlarm(alarmPort, "site-id:Marker\rresponse-area:After the flood\r"));
    AlarmListTaker taker;
    ASSERT_GT(taker.port(), 0);
    const auto request = "[{\"type\": \"AlarmMessage\", \"origin\": \"AlmMulticastObject\", \"action\": \"almlist\", \"host\": \""
                         + std::string(sender) + "\", \"port\": " + std::to_string(taker.port()) + "}]";
    ASSERT_TRUE(sendAlarmList(alarmPort, request, 10000));
    const bool answered = testsupport::waitFor([&] { return taker.hasList(); }, listWait);
    flooding = false;
    memoryWatch.join();
    const auto waits = probe.waits();
    probe.stop();
    ASSERT_TRUE(answered) << "no alarm list came\n" << console->logTail();

    const auto list = juce::JSON::parse(juce::String::fromUTF8(taker.list().data(), (int) taker.list().size()));
    ASSERT_TRUE(list.isArray());
    const auto* rows = list.getArray();
    EXPECT_GT(rows->size(), 100);
    EXPECT_LE(rows->size(), ActiveAlarms::maxActiveAlarms);
    size_t textBytes = 0;
    for (const auto& row : *rows)
        textBytes += row["data"].toString().getNumBytesAsUTF8();
    EXPECT_LE(textBytes, ActiveAlarms::maxActiveAlarmBytes);
    ASSERT_FALSE(rows->isEmpty());
    EXPECT_TRUE(rows->getLast()["data"].toString().contains("site-id:Marker")) << "the newest alarm is the last of the list";

    const double grownMiB = (double) (largest.load() - before) / (1 << 20);
    std::printf("%d alarms listed (%.1f MiB of text); %s; memory grew by %.0f MiB\n", rows->size(), (double) textBytes / (1 << 20),
                testing::PrintToString(waits).c_str(), grownMiB);
    // The time the message thread ran within one wait of the window is what the flood may cost
    // it (the old console ran for over a second at a time). An instrumented build runs the
    // listeners' reading of each alarm many times slower: it is there to find memory and
    // undefined-behaviour faults, and the release build holds the real limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_TRUE(waits.within(1000.0, testsupport::wallWaitLimitMs)) << waits;
#else
    EXPECT_TRUE(waits.within(250.0, testsupport::wallWaitLimitMs)) << waits;
#endif
    // What the alarms and the alarm messages waiting for the list may hold, twice over for what
    // the console keeps beside each text, and some room for the framework's own. An instrumented
    // build also keeps what was freed, up to 256 MiB, and pads every block.
    double boundMiB = 2.0 * (double) (ActiveAlarms::maxActiveAlarmBytes + AlarmInbox::maxWaitingBytes) / (1 << 20) + 64.0;
#if defined(__SANITIZE_ADDRESS__)
    boundMiB += 384.0;
#endif
    EXPECT_LT(grownMiB, boundMiB);

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(console->quit(30s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "quitting waited behind the flood";
}

namespace
{
// A UDP port nothing is bound to right now.
int freeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    socklen_t size = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

const char* const alarmGroup = "239.192.80.80";

// A member of the alarm group on the sender's address, as another console is: it sends to the
// group, and notes the list rows the console sends there (its alarms as activations).
class GroupMember
{
public:
    explicit GroupMember(int groupPort) : port(groupPort)
    {
        ok = socket.bindToPort(port) && socket.joinGroup(alarmGroup, sender) && socket.setOutgoingInterface(sender);
        if (ok)
            thread = std::thread([this] { take(); });
    }
    ~GroupMember()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }
    bool joined() const { return ok; }
    void send(const juce::var& message)
    {
        const auto text = juce::JSON::toString(message, false);
        socket.write(alarmGroup, port, text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    }
    // The ids of the list rows seen since the last clear, and how many rows came.
    std::set<juce::String> rowIds() const
    {
        const std::lock_guard<std::mutex> held(lock);
        return ids;
    }
    int rowCount() const
    {
        const std::lock_guard<std::mutex> held(lock);
        return rows;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> held(lock);
        ids.clear();
        rows = 0;
    }

private:
    void take()
    {
        char buffer[2048];
        while (! stopping)
        {
            if (socket.waitUntilReadable(50) != 1)
                continue;
            const int n = socket.read(buffer, (int) sizeof buffer);
            // The group also brings back what this member sends: only the console's rows count.
            if (n <= 0 || std::string_view(buffer, (size_t) n).find("ActiveAlarms") == std::string_view::npos)
                continue;
            const auto row = juce::JSON::parse(juce::String(buffer, (size_t) n));
            if (row["origin"].toString() != "ActiveAlarms" || row["action"].toString() != "activation")
                continue;
            const std::lock_guard<std::mutex> held(lock);
            ids.insert(row["almid"].toString());
            ++rows;
        }
    }

    const int port;
    UdpMulticastSocket socket;
    bool ok = false;
    std::atomic<bool> stopping { false };
    mutable std::mutex lock;
    std::set<juce::String> ids;
    int rows = 0;
    std::thread thread;
};

juce::var groupMessage(std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "AlarmMessage");
    o->setProperty("origin", "AlmMulticastObject");
    for (const auto& [key, value] : keys)
        o->setProperty(key, value);
    return juce::var(o);
}

struct ConsoleAlarmGroupFlood : FloodedConsole
{
    ConsoleAlarmGroupFlood() : FloodedConsole("alarm-group-flood") {}
    void SetUp() override
    {
        REQUIRE_PRIVATE_NETWORK();
        groupPort = freeUdpPort();
        ASSERT_GT(groupPort, 0);
        startConsole("\"menabled\": true, \"mcport\": " + std::to_string(groupPort) + ", \"mcip\": \"" + alarmGroup
                         + "\", \"almAllowedHosts\": \"" + sender + "\"",
                     std::string("Multicast join on interface ") + sender);
    }

    int groupPort = 0;
};
} // namespace

// Requests for the alarm list from the group, thousands a second for some seconds: each makes
// the console send every active alarm to the group, one datagram each. The console keeps
// answering its window, grows by little, sends one list at a time, and a single request made
// afterwards still gets every alarm.
TEST_F(ConsoleAlarmGroupFlood, RepeatedListRequestsSendOneListAtATime)
{
    GroupMember member(groupPort);
    ASSERT_TRUE(member.joined());
    constexpr int alarms = 300;
    for (int i = 0; i < alarms; ++i)
    {
        member.send(groupMessage({ { "action", "activation" }, { "almid", "G" + juce::String(i) },
                                   { "data", "site-id:G" + juce::String(i) + "\rresponse-area:Zone " + juce::String(i) + "\r" } }));
        // The console's socket holds a few hundred datagrams; they go at the pace it reads them.
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(console->waitForLog("AlarmMessage activation " + std::to_string(alarms) + "\n", 60s)) << console->logTail();

    const auto pid = console->process->pid();
    testsupport::WindowAnswerProbe probe("BrackmooreTarnwell", pid);
    ASSERT_TRUE(probe.ok());
    ASSERT_TRUE(testsupport::waitFor([&] { return probe.answers() > 10; }, 30s)) << "the window never took the focus";
    probe.reset();
    const size_t before = testsupport::residentBytes(pid);
    size_t largest = before;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const auto floodFor = 5s;
    const auto listWait = 300s;
#else
    const auto floodFor = 10s;
    const auto listWait = 120s;
#endif
    int requests = 0;
    for (const auto end = std::chrono::steady_clock::now() + floodFor; std::chrono::steady_clock::now() < end;)
    {
        for (int i = 0; i < 50; ++i)
            member.send(groupMessage({ { "action", "list" }, { "almid", "L" + juce::String(requests++) } }));
        largest = std::max(largest, testsupport::residentBytes(pid));
        std::this_thread::sleep_for(10ms);
    }
    // An alarm after the flood is taken once every request before it is. The flood overfills the
    // console's socket, which drops what does not fit: the alarm goes again until it is taken.
    const auto marker = groupMessage({ { "action", "activation" }, { "almid", "MARK" }, { "data", "site-id:Marker\rresponse-area:After\r" } });
    auto lastSent = std::chrono::steady_clock::now() - 1s;
    const bool markTaken = testsupport::waitFor([&] {
        if (std::chrono::steady_clock::now() - lastSent >= 500ms)
        {
            member.send(marker);
            lastSent = std::chrono::steady_clock::now();
        }
        largest = std::max(largest, testsupport::residentBytes(pid));
        return console->log().find("AlarmMessage activation " + std::to_string(alarms + 1) + "\n") != std::string::npos;
    }, listWait);
    const auto floodWaits = probe.waits();
    ASSERT_TRUE(markTaken) << console->logTail();

    // Once the last list has gone, one request gets every alarm, each once (the request goes
    // again until the list begins, as the marker did).
    ASSERT_TRUE(testsupport::waitFor([&] {
        const auto now = console->log();
        return consoletest::occurrences(now, "Send to multicast group: a list of") == consoletest::occurrences(now, "messages is sent");
    }, listWait)) << console->logTail();
    const auto log = console->log();
    member.clear();
    const auto request = groupMessage({ { "action", "list" }, { "almid", "ONE" } });
    lastSent = std::chrono::steady_clock::now() - 1s;
    const bool whole = testsupport::waitFor([&] {
        if (member.rowCount() == 0 && std::chrono::steady_clock::now() - lastSent >= 500ms)
        {
            member.send(request);
            lastSent = std::chrono::steady_clock::now();
        }
        return (int) member.rowIds().size() == alarms + 1;
    }, listWait);
    probe.stop();
    EXPECT_TRUE(whole) << member.rowIds().size() << " of " << alarms + 1 << " alarms came\n" << console->logTail();
    EXPECT_EQ(member.rowCount(), alarms + 1) << "one list";
    EXPECT_EQ(member.rowIds().count("MARK"), 1u);

    // The lists went one at a time: each began after the one before was sent, however many
    // requests came meanwhile.
    size_t lists = 0;
    bool alternating = true;
    for (size_t at = log.find("Send to multicast group: a list of"); at != std::string::npos;
         at = log.find("Send to multicast group: a list of", at + 1), ++lists)
    {
        const auto sent = log.find("messages is sent", at);
        const auto next = log.find("Send to multicast group: a list of", at + 1);
        alternating = alternating && sent != std::string::npos && (next == std::string::npos || sent < next);
    }
    std::printf("%d list requests sent in %lld s; %zu lists sent; %s; memory grew by %.0f MiB\n",
                requests, (long long) std::chrono::duration_cast<std::chrono::seconds>(floodFor).count(), lists,
                testing::PrintToString(floodWaits).c_str(),
                (double) (largest - before) / (1 << 20));
    EXPECT_GE(lists, 1u);
    EXPECT_TRUE(alternating) << "a list began while another was being sent";
    EXPECT_GT(consoletest::occurrences(log, "the list asked for before is still being sent"), 0u);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_TRUE(floodWaits.within(1000.0, testsupport::wallWaitLimitMs)) << floodWaits;
#else
    EXPECT_TRUE(floodWaits.within(250.0, testsupport::wallWaitLimitMs)) << floodWaits;
#endif
    // The alarms' list rows share the alarms' texts; what the flood leaves is the inbox's
    // requests and the group's datagrams, some megabytes. An instrumented build also keeps what
    // was freed, up to 256 MiB.
    double boundMiB = 64.0;
#if defined(__SANITIZE_ADDRESS__)
    boundMiB += 256.0;
#endif
    EXPECT_LT((double) (largest - before) / (1 << 20), boundMiB);

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(console->quit(30s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "quitting waited behind the flood";
}
