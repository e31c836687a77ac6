// A SAP flood against the console's own parts, in a network namespace of the test's own: the
// main content component listens to the SAP group as it does at start, a source on the test
// network sends fifty thousand announcements with ids of their own in five seconds, and a probe
// notes how late the message loop runs meanwhile.
#include "ConsolePartsTest.h"
#include "ConsoleSiteDatabase.h"
#include "JuceTestSupport.h"
#include "MainContentComponent.h"
#include "MainViewComponent.h"
#include "SitePanelComponent.h"
#include "PrivateTestNetwork.h"
#include "TestSupport.h"
#include "UserFolders.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

namespace
{
// Announcements as a source on the test network sends them to the SAP group: session n of
// net m comes from "10.m.x.y" of its own.
class Announcer
{
public:
    Announcer()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        in_addr from {};
        ::inet_pton(AF_INET, testnetwork::interfaceAddress, &from);
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &from, sizeof(from));
        const unsigned char on = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &on, sizeof(on));
        const int big = 8 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
    }
    ~Announcer() { ::close(fd); }

    static juce::String siteOf(int net, int n)
    {
        return "mcast.10." + juce::String(net) + "." + juce::String(n / 250) + "." + juce::String(n % 250 + 1);
    }

    static std::vector<uint8_t> packet(int net, int n)
    {
        const auto origin = siteOf(net, n).fromFirstOccurrenceOf("mcast.", false, false).toStdString();
        const auto sdp = "v=0\r\no=cam " + std::to_string(1000 + n) + " 1 IN IP4 " + origin + "\r\ns=Flood\r\ni=Session " + std::to_string(n)
                         + "\r\nc=IN IP4 239.10.20.30/16\r\nt=0 0\r\nm=video 5004 RTP/AVP 96\r\n";
        std::vector<uint8_t> p = { 0x20, 0, (uint8_t) (n >> 8), (uint8_t) n, 10, (uint8_t) net, (uint8_t) (n / 250), (uint8_t) (n % 250 + 1) };
        const std::string type = "application/sdp";
        p.insert(p.end(), type.begin(), type.end());
        p.push_back(0);
        p.insert(p.end(), sdp.begin(), sdp.end());
        return p;
    }

    void announce(int net, int n)
    {
        const auto p = packet(net, n);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(9875);
        ::inet_pton(AF_INET, "224.2.127.254", &address.sin_addr);
        ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }

private:
    int fd = -1;
};

// The same announcements, each from the source address its session names (10.m.x.y), as a
// host that makes up its source addresses sends them.
class SpoofingAnnouncer
{
public:
    SpoofingAnnouncer()
    {
        fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
        in_addr from {};
        ::inet_pton(AF_INET, testnetwork::interfaceAddress, &from);
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &from, sizeof(from));
        const unsigned char on = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &on, sizeof(on));
    }
    ~SpoofingAnnouncer() { ::close(fd); }
    bool ok() const { return fd >= 0; }

    void announce(int net, int n)
    {
        const auto sap = Announcer::packet(net, n);
        // The kernel fills in the header's checksum and length; a UDP checksum of 0 is none.
        std::vector<uint8_t> p(28);
        p[0] = 0x45;
        p[8] = 1;     // time to live
        p[9] = 17;    // UDP
        const uint8_t source[4] = { 10, (uint8_t) net, (uint8_t) (n / 250), (uint8_t) (n % 250 + 1) };
        std::copy(source, source + 4, p.begin() + 12);
        ::inet_pton(AF_INET, "224.2.127.254", p.data() + 16);
        const uint16_t port = htons(9875), length = htons((uint16_t) (8 + sap.size()));
        std::memcpy(p.data() + 20, &port, 2);
        std::memcpy(p.data() + 22, &port, 2);
        std::memcpy(p.data() + 24, &length, 2);
        p.insert(p.end(), sap.begin(), sap.end());
        sockaddr_in address {};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, "224.2.127.254", &address.sin_addr);
        ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }

private:
    int fd = -1;
};

struct ChangeNotices : SiteDatabase::Listener
{
    void siteDatabaseMessage(const juce::var& m) override
    {
        if (m["type"].toString() == "SiteDatabaseChanged")
            ++count;
    }
    int count = 0;
};

struct SapFlood : ConsolePartsTest
{
    SapFlood() : ConsolePartsTest("sap-flood") {}

    // The console's site tree (the site panel of its main view).
    static SiteTreeComponent* siteTreeOf(MainContentComponent& content)
    {
        auto* view = dynamic_cast<MainViewComponent*>(content.getCentreView());
        auto* panel = view != nullptr ? dynamic_cast<SitePanelComponent*>(view->getSitePanel()) : nullptr;
        return panel != nullptr ? &panel->getSiteTree() : nullptr;
    }

    static int multicastSites()
    {
        int n = 0;
        for (auto* site : theSiteDatabase->getSiteList())
            n += site->servtype == servtypes::multicast ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_F(SapFlood, FiftyThousandAnnouncementsInFiveSecondsKeepTheMessageLoopOnTimeAndTheQuitQuick)
{
    const auto settings = getUserFolder().getChildFile("settings.json");
    ASSERT_TRUE(settings.replaceWithText("{\"httpRcvPort\": " + juce::String(testsupport::freeLoopbackPort()) + "}"));
    auto content = std::make_unique<MainContentComponent>(settings);
    ASSERT_NE(theSiteDatabase, nullptr);
    ChangeNotices notices;
    theSiteDatabase->addListener(&notices);

    // The listener hears the group. (A first session is sent again while it is awaited: the
    // listener joins the group a moment after it starts.)
    Announcer announcer;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        announcer.announce(41, 0);
        return theSiteDatabase->findSiteById(Announcer::siteOf(41, 0)) != nullptr;
    }, 30000));
    testsupport::pumpUntil([] { return false; }, 2 * MulticastSiteFeed::batchIntervalMs);

    const int noticesBefore = notices.count;
    testsupport::LatenessProbe probe;
    std::atomic<bool> sent { false };
    const auto started = std::chrono::steady_clock::now();
    std::thread flood([&] {
        constexpr int total = 50000;
        for (int n = 0; n < total; ++n)
        {
            announcer.announce(42, n);
            if (n % 100 == 99)
                std::this_thread::sleep_until(started + std::chrono::microseconds((int64_t) (n + 1) * 5000000 / total));
        }
        sent = true;
    });
    const bool floodEnded = testsupport::pumpUntil([&] { return sent.load(); }, 60000);
    flood.join();
    ASSERT_TRUE(floodEnded);
    const auto floodMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();

    // A session announced after the flood arrives, while the flood's sessions are in.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        announcer.announce(43, 0);
        return theSiteDatabase->findSiteById(Announcer::siteOf(43, 0)) != nullptr;
    }, 30000)) << multicastSites() << " multicast sites";
    const auto gaps = probe.waits();
    EXPECT_TRUE(gaps.within(1000.0, testsupport::wallWaitLimitMs)) << gaps;
    EXPECT_GT(multicastSites(), 100);
    EXPECT_LE(multicastSites(), (int) SapSessionTable::maxSessions);
    // At most one batch of changes per quarter of a second reached the site database's listeners.
    const auto batches = notices.count - noticesBefore;
    EXPECT_LE(batches, (int) (floodMs / MulticastSiteFeed::batchIntervalMs) + 4) << floodMs << " ms of flood";

    std::printf("%s; %d batches in %lld ms of flood; %d multicast sites\n", testing::PrintToString(gaps).c_str(), batches,
                (long long) floodMs, multicastSites());

    theSiteDatabase->removeListener(&notices);
    const auto asked = std::chrono::steady_clock::now();
    content = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "quitting waited behind the flood";
}

// Announcements from ever new source addresses: each would come with a sender's full burst,
// so all senders together are held to a rate of their own. Of the flood's last sessions only
// the few the total rate lets through become sites, the drops are logged, and a source heard
// after the flood is taken again.
TEST_F(SapFlood, AnnouncementsFromMadeUpSourcesAreHeldToTheRateOfAllSenders)
{
    SpoofingAnnouncer spoofer;
    ASSERT_TRUE(spoofer.ok()) << "a raw socket needs root or CAP_NET_RAW";
    testsupport::LogLines log;
    const auto settings = getUserFolder().getChildFile("settings.json");
    ASSERT_TRUE(settings.replaceWithText("{\"httpRcvPort\": " + juce::String(testsupport::freeLoopbackPort()) + "}"));
    auto content = std::make_unique<MainContentComponent>(settings);
    ASSERT_NE(theSiteDatabase, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        spoofer.announce(51, 0);
        return theSiteDatabase->findSiteById(Announcer::siteOf(51, 0)) != nullptr;
    }, 30000)) << "made-up sources reach the listener";

    testsupport::LatenessProbe probe;
    constexpr int total = 20000;
    std::atomic<bool> sent { false };
    const auto started = std::chrono::steady_clock::now();
    std::thread flood([&] {
        for (int n = 0; n < total; ++n)
        {
            spoofer.announce(52, n);
            if (n % 100 == 99)
                std::this_thread::sleep_until(started + std::chrono::microseconds((int64_t) (n + 1) * 2000000 / total));
        }
        sent = true;
    });
    const bool floodEnded = testsupport::pumpUntil([&] { return sent.load(); }, 60000);
    flood.join();
    ASSERT_TRUE(floodEnded);

    ASSERT_TRUE(testsupport::pumpUntil([&] {
        spoofer.announce(53, 0);
        return theSiteDatabase->findSiteById(Announcer::siteOf(53, 0)) != nullptr;
    }, 30000)) << multicastSites() << " multicast sites";
    EXPECT_TRUE(testsupport::pumpUntil([&] { return log.count("beyond the rate of all senders together were dropped") > 0; }, 30000));
    // Ten thousand a second came, a couple of hundred a second are taken.
    int lastOnes = 0;
    for (int n = total - (int) SapSessionTable::maxSessions; n < total; ++n)
        lastOnes += theSiteDatabase->findSiteById(Announcer::siteOf(52, n)) != nullptr ? 1 : 0;
    EXPECT_LE(lastOnes, (int) SapSessionTable::maxSessions / 2);
    const auto gaps = probe.waits();
    EXPECT_TRUE(gaps.within(1000.0, testsupport::wallWaitLimitMs)) << gaps;
    std::printf("%s; %d of the flood's last %d sessions are sites\n", testing::PrintToString(gaps).c_str(), lastOnes,
                (int) SapSessionTable::maxSessions);

    const auto asked = std::chrono::steady_clock::now();
    content = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "quitting waited behind the flood";
}

// An estate of a hundred thousand stored sites under SAP churn: one host announces four
// thousand sessions, each of an origin of its own, at 200 a second (what all senders together
// may send) for 20 s, so that every batch adds sites and, once the session table is full, drops
// those heard longest ago. Only the multicast part of the tree changes, and the message loop
// keeps its pace while it does.
TEST_F(SapFlood, ChurnBesideAHundredThousandStoredSitesKeepsTheMessageLoopOnTime)
{
    // An instrumented debug tree runs the same work many times slower: it gets a fifth of the
    // estate, so that a pass over it still shows, and a wider limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int siteCount = 20000;
    constexpr double gapLimitMs = 1000.0;
#else
    constexpr int siteCount = 100000;
    constexpr double gapLimitMs = 250.0;
#endif
    {
        juce::MemoryOutputStream text;
        text << R"({"servers": [)";
        for (int s = 0; s < siteCount; ++s)
            text << (s == 0 ? "" : ",") << R"({"id": "S)" << s << R"(", "servtype": 0, "name": "Site )" << s << R"(", "url": "10.)"
                 << (s / 65536) << "." << (s / 256 % 256) << "." << (s % 256) << R"("})";
        text << "]}";
        ASSERT_TRUE(getUserFolder().getChildFile("tarnwell.json").replaceWithText(text.toString()));
    }
    const auto settings = getUserFolder().getChildFile("settings.json");
    ASSERT_TRUE(settings.replaceWithText("{\"httpRcvPort\": " + juce::String(testsupport::freeLoopbackPort()) + "}"));
    auto content = std::make_unique<MainContentComponent>(settings);
    ASSERT_NE(theSiteDatabase, nullptr);
    ASSERT_EQ(theSiteDatabase->getSiteList().size(), siteCount);
    auto* tree = siteTreeOf(*content);
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return tree->getRoot().findGroup(sitegroups::storedImageServers) != nullptr
                                                    && tree->getRoot().findGroup(sitegroups::storedImageServers)->getNumSubItems() == siteCount; },
                                       120000));

    Announcer announcer;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        announcer.announce(44, 0);
        return theSiteDatabase->findSiteById(Announcer::siteOf(44, 0)) != nullptr;
    }, 30000));
    // The tree has shown the first multicast site before the churn starts.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        auto* group = tree->getRoot().findGroup(sitegroups::multicastServers);
        return group != nullptr && group->getNumSubItems() == 1;
    }, 30000));

    testsupport::LatenessProbe probe;
    const int rebuildsBefore = tree->getRoot().getRebuildCount();
    constexpr int total = 4000, perSecond = 200;
    std::atomic<bool> sent { false };
    const auto started = std::chrono::steady_clock::now();
    std::thread churn([&] {
        for (int n = 1; n <= total; ++n)
        {
            announcer.announce(44, n);
            std::this_thread::sleep_until(started + std::chrono::microseconds((int64_t) n * 1000000 / perSecond));
        }
        sent = true;
    });
    const bool churnEnded = testsupport::pumpUntil([&] { return sent.load(); }, 120000);
    churn.join();
    ASSERT_TRUE(churnEnded);
    // A session announced after the churn reaches the database and the tree's multicast group.
    const auto after = Announcer::siteOf(45, 0);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        announcer.announce(45, 0);
        return theSiteDatabase->findSiteById(after) != nullptr;
    }, 30000)) << multicastSites() << " multicast sites";
    const auto afterId = theSiteDatabase->findSiteById(after)->id;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        auto* group = tree->getRoot().findGroup(sitegroups::multicastServers);
        for (int i = 0; group != nullptr && i < group->getNumSubItems(); ++i)
            if (auto* row = dynamic_cast<SiteItem*>(group->getSubItem(i)); row != nullptr && row->getId() == afterId)
                return true;
        return false;
    }, 30000));
    const auto gaps = probe.waits();
    const int rebuilds = tree->getRoot().getRebuildCount() - rebuildsBefore;
    EXPECT_LE(multicastSites(), (int) SapSessionTable::maxSessions);
    EXPECT_EQ(tree->getRoot().findGroup(sitegroups::storedImageServers)->getNumSubItems(), siteCount);
    EXPECT_GT(rebuilds, 10) << "the tree followed the churn";
    EXPECT_TRUE(gaps.within(gapLimitMs, testsupport::wallWaitLimitMs)) << gaps;
    std::printf("%s, over %d rebuilds of the tree; %d multicast sites\n", testing::PrintToString(gaps).c_str(), rebuilds, multicastSites());
    content = nullptr;
}
