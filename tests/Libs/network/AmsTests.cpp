// The asset-management server client: request paths and reply handling as tables of cases,
// and the component's worker against a real HTTP server on loopback.
#include "AmsReplies.h"
#include "TestSupport.h"
#if BT_AMS_COMPONENT
#include "AmsComponent.h"
#include "TileServer.h"
#endif

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{
// The defaults let a test name a site by id alone: it starts available, at latitude and longitude
// 0.
struct Site
{
    juce::String id;
    bool available = true;
    double latitude = 0, longitude = 0;
};

// Stands in for the list of sites that replies are applied to. The component's worker calls the
// overrides while the test thread reads, so the list is touched only under the lock. Ids need not
// be unique: the setters walk the whole list and change each match.
class RecordingSites : public AmsSiteTarget
{
public:
    explicit RecordingSites(std::vector<Site> s) : sites(std::move(s)) {}
    juce::StringArray getSiteIds() override
    {
        std::lock_guard<std::mutex> held(lock);
        juce::StringArray ids;
        for (const auto& s : sites)
            ids.add(s.id);
        return ids;
    }
    // Returns whether at least one site has the id. The loop does not stop at the first match, so
    // with two sites called S1 both change; an id not in the list, such as S9, changes nothing and
    // returns false.
    bool setSiteAvailable(const juce::String& siteId, bool available) override
    {
        std::lock_guard<std::mutex> held(lock);
        bool found = false;
        for (auto& s : sites)
            if (s.id == siteId)
                s.available = available, found = true;
        return found;
    }
    // An unknown id is ignored without a sign, as there is no result to carry it.
    void setSitePosition(const juce::String& siteId, double latitude, double longitude) override
    {
        std::lock_guard<std::mutex> held(lock);
        for (auto& s : sites)
            if (s.id == siteId)
                s.latitude = latitude, s.longitude = longitude;
    }
    void setAllSitesAvailable() override
    {
        std::lock_guard<std::mutex> held(lock);
        for (auto& s : sites)
            s.available = true;
    }
    // Only counts the calls, so a test can tell one announcement per reply from one per site.
    void hierarchyChanged() override { ++announcements; }

    // Returns a copy taken under the lock, so the caller reads it without holding anything. It
    // does not follow later changes: take a new one after each reply.
    std::vector<Site> snapshot()
    {
        std::lock_guard<std::mutex> held(lock);
        return sites;
    }
    // Atomic because it is raised and read outside the lock.
    std::atomic<int> announcements { 0 };

private:
    // Not recursive, so a method that holds it must not call another that takes it.
    std::mutex lock;
    std::vector<Site> sites;
};
}

TEST(AmsRequests, PathsCarryTheLoginOnlyWithAPassword)
{
    // Pins the digest as lower-case hex, since the paths below contain it literally.
    EXPECT_EQ(ams::md5Hex("secret"), "5eb65d433a752f20d1da4eb86c784c8a");
    struct Case { int kind; const char* user; const char* password; const char* path; };
    // Kind 0 has a user but an empty password, so the whole login is left out, the user name
    // included. Kind 2 shows the escaping: "a&b c" becomes a%26b%20c, as a bare & would end the
    // parameter. Kind 3 has no request and gives an empty path.
    for (const auto& c : {
             Case { 0, "op", "", "/lib/php/manage-assets.php?func=tarnwell-list-servers&filter_param=show_available" },
             Case { 1, "op", "secret", "/lib/php/manage-assets.php?func=tarnwell-list-servers&filter_param=gps"
                                       "&username=op&password=5eb65d433a752f20d1da4eb86c784c8a" },
             Case { 2, "a&b c", "secret", "/lib/php/manage-sysvars.php?func=get&variable=webpage_version"
                                          "&username=a%26b%20c&password=5eb65d433a752f20d1da4eb86c784c8a" },
             Case { 3, "op", "secret", "" } })
        EXPECT_EQ(ams::requestPath(c.kind, c.user, c.password), c.path) << c.kind;
}

TEST(AmsReplies, AvailabilityAndPositionsChangeOnlyTheSitesNamed)
{
    // S1 appears twice to show that one entry reaches both. S3 starts unavailable and with a
    // position, so switching it on and leaving its position alone can both be seen.
    RecordingSites sites({ { "S1" }, { "S2" }, { "S1" }, { "S3", false, 1.5, 2.5 } });
    // Availability arrives as a number, a boolean or a string, and all three forms must be read.
    // S9 matches no site.
    ams::applyAvailabilityReply(ams::parseListReply(R"({"servers": [
        {"siteId": "S1", "available": 0}, {"siteId": "S3", "available": true}, {"siteId": "S9", "available": 1},
        {"siteId": "S2", "available": "1"}]})"), sites);
    // The copy keeps the order of construction: 0 and 2 are the two S1, 1 is S2 and 3 is S3.
    auto s = sites.snapshot();
    EXPECT_FALSE(s[0].available);
    EXPECT_FALSE(s[2].available) << "every site with the id";
    EXPECT_TRUE(s[1].available);
    EXPECT_TRUE(s[3].available);
    // Several sites were set, but the reply as a whole is announced once.
    EXPECT_EQ(sites.announcements.load(), 1);

    ams::applyGpsReply(ams::parseListReply(R"({"servers": [
        {"siteId": "S1", "latitude": "51.5", "longitude": "-0.12"}, {"siteId": "S2", "latitude": "0", "longitude": "3"},
        {"siteId": "S3", "latitude": "", "longitude": "4"}]})"), sites);
    s = sites.snapshot();
    EXPECT_DOUBLE_EQ(s[0].latitude, 51.5);
    EXPECT_DOUBLE_EQ(s[2].longitude, -0.12);
    EXPECT_EQ(s[1].latitude, 0.0) << "a position of 0 is no position";
    // The empty latitude must not be read as 0 and written over the 1.5 that S3 started with.
    EXPECT_EQ(s[3].latitude, 1.5);
    EXPECT_EQ(sites.announcements.load(), 1) << "positions announce nothing";

    // Replies that are not JSON or have no server list change nothing.
    for (const char* broken : { "", "<html>", R"({"servers": 5})", R"({"other": []})", "[1,2]" })
    {
        ams::applyAvailabilityReply(ams::parseListReply(broken), sites);
        ams::applyGpsReply(ams::parseListReply(broken), sites);
    }
    // Still the one from the first good reply: ten calls with broken replies added none.
    EXPECT_EQ(sites.announcements.load(), 1);
    // Even text that cannot be parsed yields an array, so the code that applies a reply can loop
    // over it without a separate failure case.
    EXPECT_TRUE(ams::parseListReply("not json").isArray());
}

TEST(AmsReplies, ConnectionCheckMessages)
{
    struct Case { const char* reply; const char* message; };
    // A value gives the success text and an errorMessage is passed on. Well-formed XML with
    // neither, or with an empty value, is "Unknown". An empty reply gives the question about the
    // address, and other text is quoted back as received.
    for (const auto& c : {
             Case { "<KavroSysVars><value>4.2.1</value></KavroSysVars>", "Connection Successful: Software Version, 4.2.1" },
             Case { "<KavroSysVars><errorMessage>bad login</errorMessage></KavroSysVars>", "Error: bad login" },
             Case { "<KavroSysVars><value/></KavroSysVars>", "Unknown" },
             Case { "<KavroSysVars/>", "Unknown" },
             Case { "", "Failed to connect to AMS. Error: Is the AMS online and the address specified correct?" },
             Case { "<html>404</html>", "Failed to connect to AMS. Error: <html>404</html>" } })
        EXPECT_EQ(ams::connectionCheckMessage(c.reply), c.message) << c.reply;
}

#if BT_AMS_COMPONENT
TEST(AmsComponentTest, TimerQueuesPollsByIntervalAndTheWorkerAppliesRepliesFromTheServer)
{
    AmsComponent client("amsComp");
    client.pollServerAvailability = true;
    client.pollServerIntervalSeconds = 60;
    // The worker is not started yet, so nothing drains the queue and the counts are exact. With an
    // interval of 60, ticks 1 to 60 queue nothing.
    for (int tick = 0; tick < 60; ++tick)
        client.timerCallback();
    EXPECT_EQ(client.getNumQueuedRequests(), 0);
    // This poll stays queued and is the request that later makes S1 unavailable. It is queued
    // before the address and login are set, so those must be read when the request is sent.
    client.timerCallback();
    EXPECT_EQ(client.getNumQueuedRequests(), 1) << "the 61st tick polls";

    TileServer server;
    const std::string base = "/ams/lib/php/manage-assets.php?func=tarnwell-list-servers&filter_param=";
    const std::string login = "&username=op&password=" + ams::md5Hex("pw").toStdString();
    server.set(base + "show_available" + login, { 200, R"({"servers":[{"siteId":"S1","available":0}]})" });
    server.set(base + "gps" + login, { 200, R"({"servers":[{"siteId":"S1","latitude":"10.5","longitude":"20.25"}]})" });
    server.set("/ams/lib/php/manage-sysvars.php?func=get&variable=webpage_version&username=other&password="
                   + ams::md5Hex("x").toStdString(),
               { 200, "<KavroSysVars><value>7.0</value></KavroSysVars>" });

    RecordingSites sites({ { "S1" } });
    client.setSiteTarget(&sites);
    client.setAddress(juce::String(server.address()) + "/ams");
    client.setUser("op");
    client.setPassword("pw");
    std::mutex lock;
    juce::StringArray checks;
    // The handler adds to the list and the end of the test reads it, both under this mutex.
    client.setCheckResultHandler([&](const juce::String& m) {
        std::lock_guard<std::mutex> held(lock);
        checks.add(m);
    });
    // Empty address, user and password mean the client's own settings: the reply is registered
    // under the op login. The connection checks below carry their own, so settings can be tried
    // before they are saved.
    client.queueRequest(ams::gpsPositions, {}, {}, {});
    client.queueRequest(ams::connectionCheck, juce::String(server.address()) + "/ams", "other", "x");
    // Port 1 on loopback is expected to refuse, which gives the failure message without leaving
    // the machine.
    client.queueRequest(ams::connectionCheck, "127.0.0.1:1/ams", "other", "x");
    // Started only once all four requests are queued, so they run in a known order: availability,
    // positions, then the two checks. The order of the messages compared at the end depends on it.
    client.startThread();

    // The results are read straight after this, so a request has to count as queued until its
    // reply has been applied, not just until the worker picks it up.
    ASSERT_TRUE(testsupport::waitFor([&] { return client.getNumQueuedRequests() == 0; }, 30s));
    const auto s = sites.snapshot();
    EXPECT_FALSE(s[0].available);
    EXPECT_DOUBLE_EQ(s[0].latitude, 10.5);
    EXPECT_DOUBLE_EQ(s[0].longitude, 20.25);
    std::lock_guard<std::mutex> held(lock);
    EXPECT_EQ(checks, juce::StringArray({ "Connection Successful: Software Version, 7.0",
                                          "Failed to connect to AMS. Error: Is the AMS online and the address specified correct?" }));
}

// The client goes at once while its request waits on a server that does not answer (as the
// console's end does): its worker waited for the request's time-out of twenty seconds.
TEST(AmsComponentTest, TheClientGoesAtOnceWhileItsServerIsSilent)
{
    testsupport::SilentDevice server;
    auto client = std::make_unique<AmsComponent>("amsComp");
    client->queueRequest(ams::connectionCheck, juce::String(server.hostPort()) + "/ams", "op", "pw");
    client->setCheckResultHandler([](const juce::String&) {});
    client->startThread();
    // Waits until the request has reached the server. Without this the client could be destroyed
    // before its worker had begun, and the time measured would prove nothing.
    ASSERT_TRUE(testsupport::waitFor([&] { return server.requests("GET /ams") > 0; }, 30s)) << "the server was not asked";

    const auto start = std::chrono::steady_clock::now();
    client.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // Five seconds leaves room for a slow machine but is far below the twenty of the time-out, so
    // waiting that out fails here.
    EXPECT_LT(took, 5s) << "the client took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms to go";
}
#endif

#if BT_AMS_COMPONENT
#include "AmsSettingsComponent.h"

namespace
{
// Looks at direct children only. The count drops only when type and name both match, as && stops
// earlier otherwise: with which = 1 the first match lowers it to 0 and the second is returned.
// Null if there are too few.
juce::TextEditor* editorNamed(juce::Component& c, const juce::String& name, int which = 0)
{
    for (auto* child : c.getChildren())
        if (auto* e = dynamic_cast<juce::TextEditor*>(child); e != nullptr && e->getName() == name && which-- == 0)
            return e;
    return nullptr;
}

juce::ToggleButton* toggleNamed(juce::Component& c, const juce::String& text)
{
    for (auto* child : c.getChildren())
        if (auto* t = dynamic_cast<juce::ToggleButton*>(child); t != nullptr && t->getButtonText() == text)
            return t;
    return nullptr;
}
}

TEST(AmsSettingsDialog, ShowsAndSavesTheEightValues)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (CI runs Xvfb)";
    // Must come before the dialog, so that the message manager exists before any component and
    // goes after the last one.
    juce::ScopedJuceInitialiser_GUI gui;
    RecordingSites sites({ { "S1", false }, { "S2", false } });
    AmsSettingsComponent dialog(nullptr, &sites);
    EXPECT_EQ(dialog.getWidth(), 400);
    EXPECT_EQ(dialog.getHeight(), 300);
    // Centred, as (400 - 50) / 2 = 175, with its lower edge at 295, five pixels above the bottom.
    EXPECT_EQ(dialog.getSaveButton().getBounds(), juce::Rectangle<int>(175, 270, 50, 25));

    // Intervals are held in seconds. 299 shows as 4 whole minutes with the rest dropped; 3725 is
    // 62 minutes and 5 seconds, shown in two editors that share one name and are told apart by
    // position.
    dialog.pollServerIntervalSeconds = 299;
    dialog.pollGpsIntervalSeconds = 3725;
    dialog.loadSettings();
    EXPECT_EQ(editorNamed(dialog, "txtPollInterval")->getText(), "4");
    EXPECT_EQ(editorNamed(dialog, "txtPollAmsServerGpsInterval", 0)->getText(), "62");
    EXPECT_EQ(editorNamed(dialog, "txtPollAmsServerGpsInterval", 1)->getText(), "5");

    struct Case { const char* typed; bool toggle; const char* saved; bool https; };
    for (const auto& c : { Case { "http://Server:8080", false, "Server:8080/ams", false },
                           Case { "http://Server:8080", true, "Server:8080/ams", true },
                           Case { "HTTPS://server", false, "server/ams", false },
                           Case { "https://server/ams", false, "server/ams", true },
                           Case { "server/", false, "server/", false },
                           Case { "\"a/b\"", false, "\"a/b\"/ams", false },
                           Case { "", false, "", false } })
    {
        editorNamed(dialog, "txtServer")->setText(c.typed);
        toggleNamed(dialog, "HTTPS")->setToggleState(c.toggle, juce::dontSendNotification);
        // triggerClick only posts a message, so the loop has to run before the saved values can be
        // read.
        dialog.getSaveButton().triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        EXPECT_EQ(dialog.address, c.saved) << c.typed;
        EXPECT_EQ(dialog.https, c.https) << c.typed;
    }
    EXPECT_EQ(dialog.pollServerIntervalSeconds, 240) << "4 minutes as shown";

    // The two parts are limited separately: -3 minutes becomes 0 and 75 seconds becomes 59, giving
    // 59 in all. The availability interval has no such limit: "  -2x" reads as -2, and -2 * 60 =
    // -120.
    editorNamed(dialog, "txtPollAmsServerGpsInterval", 0)->setText("-3");
    editorNamed(dialog, "txtPollAmsServerGpsInterval", 1)->setText("75");
    editorNamed(dialog, "txtPollInterval")->setText("  -2x");
    dialog.getSaveButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(dialog.pollGpsIntervalSeconds, 59);
    EXPECT_EQ(dialog.pollServerIntervalSeconds, -120) << "taken as typed";
    for (const auto& s : sites.snapshot())
        EXPECT_TRUE(s.available) << "availability polling off: every site available";
    EXPECT_GE(sites.announcements.load(), 1);
}
#endif
