// Sessions announced by SAP on a multicast group (in a network namespace of the test's own) become
// multicast sites in the site tree, one camera per session, and leave it once their
// announcements stop for a minute.
#include "SiteTreeTestSupport.h"

#include "MulticastSites.h"
#include "MulticastTestNetwork.h"
#include "SapSdpObject.h"
#include "SiteItem.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace sitetreetest;

namespace
{
// The console's path for announced sessions: the listener's thread hands them to the feed,
// whose batches the site database takes on the message thread.
struct SapRoute : SapSdpObject::Listener
{
    explicit SapRoute(SiteDatabase& database)
        : feed([&database](const juce::Array<juce::var>& requests) { database.handleRequests(requests); })
    {
    }
    void sessionAnnounced(SapAnnouncement* a) override { feed.sessionAnnounced(*a); }
    void sessionExpired(SapAnnouncement* a) override { feed.sessionExpired(*a); }
    MulticastSiteFeed feed;
};

class Announcer
{
public:
    Announcer()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        in_addr from {};
        ::inet_pton(AF_INET, multicasttest::interfaceAddress, &from);
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &from, sizeof(from));
        const unsigned char on = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &on, sizeof(on));
    }
    ~Announcer() { ::close(fd); }
    void announce(const std::string& group, int port, const std::string& sdp, uint16_t hash)
    {
        std::vector<uint8_t> p = { 0x20, 0, (uint8_t) (hash >> 8), (uint8_t) hash, 10, 1, 2, 3 };
        const std::string type = "application/sdp";
        p.insert(p.end(), type.begin(), type.end());
        p.push_back(0);
        p.insert(p.end(), sdp.begin(), sdp.end());
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons((uint16_t) port);
        ::inet_pton(AF_INET, group.c_str(), &to.sin_addr);
        ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }

private:
    int fd = -1;
};

std::string session(const char* id, const char* information, bool video)
{
    std::string s = std::string("v=0\r\no=cam ") + id + " 1 IN IP4 10.1.2.3\r\ns=Gate\r\ni=" + information
                    + "\r\nc=IN IP4 239.10.20.30/16\r\nt=0 0\r\n";
    if (video)
        s += "m=video 5004 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
    return s;
}
} // namespace

TEST(MulticastSiteTree, AnnouncedSessionsAppearAsCamerasAndExpire)
{
    REQUIRE_PRIVATE_NETWORK();
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (CI runs Xvfb)";
    Environment environment;
    Console console(getUserFolder().getChildFile("tarnwell.json"));
    console.database->setAsyncQueryRunner(nullptr);
    SapRoute route(*console.database);

    const std::string group = "239.195.1.1";
    const int port = multicasttest::freeUdpPortPair();
    ASSERT_GT(port, 0);
    SapSdpObject::Config config;
    config.group = group;
    config.port = port;
    config.interfaces = { multicasttest::interfaceAddress };
    SapSdpObject listener("SAPSDP", config);
    ASSERT_TRUE(listener.isBound());
    listener.addListener(&route);

    // Two sessions of one source: one site with two cameras, in "Multicast Servers".
    Announcer announcer;
    announcer.announce(group, port, session("100", "North gate", true), 1);
    announcer.announce(group, port, session("200", "South gate", false), 2);
    SiteItem* site = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        console.waitForRebuild();
        site = dynamic_cast<SiteItem*>(console.find({ "Multicast Servers_grp", "10.1.2.3_site" }));
        return site != nullptr && console.database->findSiteById("mcast.10.1.2.3") != nullptr
               && console.database->findSiteById("mcast.10.1.2.3")->cameraList.size() == 2;
    }, 10s)) << console.rows().joinIntoString("\n");
    console.waitForRebuild();
    site = dynamic_cast<SiteItem*>(console.find({ "Multicast Servers_grp", "10.1.2.3_site" }));
    ASSERT_NE(site, nullptr);
    site->setOpen(true);
    juce::StringArray cameras;
    for (int i = 0; i < site->getNumSubItems(); ++i)
        cameras.add(dynamic_cast<CameraItem*>(site->getSubItem(i))->getText());
    EXPECT_EQ(cameras, juce::StringArray({ "0:North gate", "2:South gate" }));
    const auto& list = console.database->findSiteById("mcast.10.1.2.3")->cameraList;
    EXPECT_EQ(list[0]["data"]["port"], juce::var(5004));
    EXPECT_EQ(list[1]["data"]["port"], juce::var(2000)) << "no video line: the default port";
    EXPECT_EQ(describeMenu(site->buildPopupMenu()), juce::StringArray({ "Delete" }));

    // A camera of a multicast site is selected like any other.
    console.fromPanel.clear();
    Mouse mouse;
    mouse.click(console.treeView(), console.rowPoint(*site->getSubItem(0)));
    ASSERT_EQ(console.fromPanel.withAction("cameraSelect").size(), 1);
    EXPECT_EQ(console.fromPanel.withAction("cameraSelect")[0]["site_id"], juce::var("mcast.10.1.2.3"));

    // A minute without announcements: both sessions expire, the site and its rows go.
    ASSERT_TRUE(pumpUntil([&] { return console.database->findSiteById("mcast.10.1.2.3") == nullptr; }, 90s));
    console.waitForRebuild();
    EXPECT_EQ(console.database->findSiteById("mcast.10.1.2.3"), nullptr);
    EXPECT_EQ(console.find({ "Multicast Servers_grp", "10.1.2.3_site" }), nullptr) << console.rows().joinIntoString("\n");

    // Announced again, it comes back.
    announcer.announce(group, port, session("100", "North gate", true), 1);
    ASSERT_TRUE(pumpUntil([&] {
        console.waitForRebuild();
        return console.find({ "Multicast Servers_grp", "10.1.2.3_site" }) != nullptr;
    }, 10s));
    listener.removeListener(&route);
}
