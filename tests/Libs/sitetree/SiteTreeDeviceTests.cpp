// The site tree against the device simulator: a site added by its address gets its cameras from
// the device, its health check and decoder commands reach the device, and a device asking for a
// login gets the one its own site row holds, by host, port and realm.
#include "SiteTreeTestSupport.h"

#include "DecoderItem.h"
#include "HttpRequestObject.h"
#include "SimulatorClient.h"
#include "SiteItem.h"
#include "SiteEditComponent.h"

using namespace sitetreetest;

namespace
{
const char* storedImages = "Stored Image Servers_grp";

struct DeviceTree : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        ASSERT_TRUE(device.ok());
        environment = std::make_unique<Environment>();
        file = getUserFolder().getChildFile("tarnwell.json");
    }
    void TearDown() override
    {
        console = nullptr;
        environment = nullptr;
    }

    void start(const juce::var& fileObject)
    {
        ASSERT_TRUE(file.replaceWithText(juce::JSON::toString(fileObject)));
        console = std::make_unique<Console>(file);
    }

    juce::var storedSite(const char* id, const char* name, const juce::String& url, const char* passMenu,
                         const char* passVideo = "admin", int servtype = 0)
    {
        return object({ { "id", id }, { "servtype", servtype }, { "name", name }, { "url", url }, { "user", "admin" },
                        { "pass_menu", encryptStoredPassword(passMenu) }, { "pass_video", encryptStoredPassword(passVideo) },
                        { "cameraList_v2", array({ object({ { "title", "Cam" }, { "alias_camera_num", 1 }, { "phys_camera_num", 1 } }) }) } });
    }

    juce::String deviceAddress() const { return juce::String(device.hostPort()); }

    sim::SimulatorProcess device;
    std::unique_ptr<Environment> environment;
    juce::File file;
    std::unique_ptr<Console> console;
};

// The user name of a recorded request's Authorization header.
juce::String authorisedUser(const juce::var& request)
{
    const auto header = request["headers"]["Authorization"].toString() + request["headers"]["authorization"].toString();
    const int at = header.indexOf("username=\"");
    return at < 0 ? juce::String() : header.substring(at + 10).upToFirstOccurrenceOf("\"", false, false);
}
} // namespace

TEST_F(DeviceTree, ASiteAddedByItsAddressListsTheDevicesCameras)
{
    device.setAuth("none");
    start(object({}));
    console->panel->addressEditor.setText(deviceAddress());
    console->panel->textEditorReturnKeyPressed(console->panel->addressEditor);
    ASSERT_TRUE(pumpUntil([&] { return console->database->findSiteById(deviceAddress()) != nullptr; }, 20s))
        << "the device answered the details query";
    console->waitForRebuild();

    auto* site = console->database->findSiteById(deviceAddress());
    // Typed in, it is a temporary server.
    auto* row = dynamic_cast<SiteItem*>(console->find({ "Temporary Servers_grp", (site->name + "_site").toRawUTF8() }));
    ASSERT_NE(row, nullptr) << console->rows().joinIntoString("\n");
    row->setOpen(true);
    // The device's four cameras, numbered and titled as its camera list says.
    juce::StringArray cameras, listed;
    for (int i = 0; i < row->getNumSubItems(); ++i)
        if (auto* camera = dynamic_cast<CameraItem*>(row->getSubItem(i)))
            cameras.add(camera->getText());
    HttpRequestObject camlist(deviceAddress(), "", "", false);
    const auto document = juce::JSON::parse(camlist.performRequest("/camlist.cgi", 5));
    for (const auto& c : *document["cameras"].getArray())
        listed.add(c["camera_num"].toString() + ":" + c["title"].toString());
    EXPECT_EQ(listed.size(), 4);
    EXPECT_EQ(cameras, listed);
    // A camera row, clicked or dropped onto a tile, names the site the database reaches it
    // under; the camera's answer keeps that id, so a tile's saved cameras come back.
    for (int i = 0; i < row->getNumSubItems(); ++i)
        if (auto* camera = dynamic_cast<CameraItem*>(row->getSubItem(i)))
        {
            SCOPED_TRACE(camera->getText().toStdString());
            const auto dragged = camera->getDragSourceDescription();
            const auto siteId = dragged["site_id"].toString();
            EXPECT_TRUE(siteId.isNotEmpty());
            EXPECT_EQ(console->database->findSiteById(siteId), site);
            const auto answer = console->database->getCamera(siteId, (int) dragged["alias_camera_num"], 0, 0);
            ASSERT_EQ(answer["cameraList"].size(), 1);
            EXPECT_EQ(answer["cameraList"][0]["site_id"].toString(), siteId);
            EXPECT_EQ(answer["cameraList"][0]["title"].toString(), camera->getText().fromFirstOccurrenceOf(":", false, false));
        }

    // The row's health check asks the device; its report colours the site and the camera.
    device.control("/sim/variable?name=health_check&value="
                   + sim::SimulatorProcess::encode(R"({"CheckList":[{"id":"host","Check":[{"RetSeverity":0}]},{"id":"2","Check":[{"RetSeverity":1}]}]})"));
    EXPECT_EQ(describeMenu(row->buildPopupMenu()),
              juce::StringArray({ "File Upload", "-", "Refresh", "-", "Health Check", "-", "Delete", "-", "Properties" }));
    row->handleMenuResult(SiteItem::healthCheckId);
    ASSERT_TRUE(pumpUntil([&] { return ! device.requestsTo("/health_check.cgi").isEmpty(); }, 10s));
    ASSERT_TRUE(pumpUntil([&] { return console->database->findSiteById(deviceAddress())->hosthealth == 2; }, 10s));
    console->waitForRebuild();
    EXPECT_EQ(row->getHostHealth(), 2);
    auto* second = dynamic_cast<CameraItem*>(row->getSubItem(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getHealthSeverity(), 2);
    EXPECT_EQ(dynamic_cast<CameraItem*>(row->getSubItem(0))->getHealthSeverity(), 0);

    // "Delete" takes the site out of the database and the tree (and its record with it).
    const auto siteRow = (site->name + "_site").toStdString();
    row->handleMenuResult(SiteItem::deleteId);
    console->waitForRebuild();
    EXPECT_EQ(console->database->findSiteById(deviceAddress()), nullptr);
    EXPECT_EQ(console->find({ "Temporary Servers_grp", siteRow.c_str() }), nullptr);
}

TEST_F(DeviceTree, ADeviceAskingForALoginGetsTheOneOfItsOwnSiteByHostPortAndRealm)
{
    device.control("/sim/user?realm=" + sim::SimulatorProcess::encode("Menu Configuration") + "&user=admin&pass=menu-secret");
    device.control("/sim/user?realm=" + sim::SimulatorProcess::encode("Remote Users") + "&user=admin&pass=video-secret");
    // Two sites on the same host: the device's own, and one on another port whose passwords
    // are different; both realms named alike.
    const auto otherPort = testsupport::freeLoopbackPort();
    start(object({ { "servers", array({ storedSite("OWN", "Own", deviceAddress(), "menu-secret", "video-secret"),
                                        storedSite("OTHER", "Other", "127.0.0.1:" + juce::String(otherPort), "other-menu", "other-video") }) } }));
    console->database->findSiteById("OTHER")->user = "other-user";
    console->waitForRebuild();
    ASSERT_NE(console->find({ storedImages, "Own_site" }), nullptr);
    ASSERT_NE(console->find({ storedImages, "Other_site" }), nullptr);

    // A request made without a login: refused, then answered with the site's menu password.
    {
        HttpRequestObject request(deviceAddress(), "", "", false);
        request.postRequest("/console_control.cgi", "{\"type\": \"SiteDatabase\"}", 5);
        EXPECT_EQ(request.responseCode(), 200);
        EXPECT_EQ(request.realm(), "Menu Configuration");
    }
    const auto posts = device.requestsTo("/console_control.cgi");
    ASSERT_GE(posts.size(), 2) << "refused first, then sent with the site's login";
    EXPECT_EQ(authorisedUser(posts[0]), "");
    EXPECT_EQ(authorisedUser(posts.getLast()), "admin");
    EXPECT_EQ(posts.getLast()["body"].toString(), "{\"type\": \"SiteDatabase\"}") << "the body goes again with the login";
    // Another realm of the same device: its own password.
    {
        HttpRequestObject request(deviceAddress(), "", "", false);
        EXPECT_TRUE(request.performRequest("/camlist.cgi", 5).contains("camlist_version"));
        EXPECT_EQ(request.realm(), "Remote Users");
    }

    // Without its own row, nobody answers for the device: the other site's login is not offered.
    auto* own = dynamic_cast<SiteItem*>(console->find({ storedImages, "Own_site" }));
    own->handleMenuResult(SiteItem::deleteId);
    console->waitForRebuild();
    ASSERT_EQ(console->find({ storedImages, "Own_site" }), nullptr);
    device.reset();
    {
        HttpRequestObject request(deviceAddress(), "", "", false);
        request.postRequest("/console_control.cgi", "{}", 5);
        EXPECT_EQ(request.responseCode(), 401);
    }
    for (const auto& r : device.requestsTo("/console_control.cgi"))
        EXPECT_NE(authorisedUser(r), "other-user") << "another device's login is never offered";
}

// A site whose stored password the device refuses: "Ok" in its Properties with the right one
// tries it at once, as Refresh does, and the device's cameras arrive.
TEST_F(DeviceTree, OkInASitesPropertiesTriesTheEditedLogin)
{
    device.control("/sim/user?realm=" + sim::SimulatorProcess::encode("Remote Users") + "&user=admin&pass=video-secret");
    start(object({ { "servers", array({ storedSite("YARD", "Yard", deviceAddress(), "menu-secret", "wrong") }) } }));
    console->waitForRebuild();
    auto* row = dynamic_cast<SiteItem*>(console->find({ storedImages, "Yard_site" }));
    ASSERT_NE(row, nullptr) << console->rows().joinIntoString("\n");
    const auto cameras = [&] { return console->database->findSiteById("YARD")->getCameraListVar().size(); };
    ASSERT_EQ(cameras(), 1) << "the stored list";

    row->handleMenuResult(SiteItem::propertiesId);
    auto* dialog = waitForDialog<SiteEditComponent>();
    ASSERT_NE(dialog, nullptr);
    dialog->editor("pass_video").setText("video-secret");
    device.reset();
    dialog->okButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return cameras() == 4; }, 20s)) << cameras() << " cameras";
    ASSERT_FALSE(device.requestsTo("/camlist.cgi").isEmpty());
    EXPECT_EQ(authorisedUser(device.requestsTo("/camlist.cgi").getLast()), "admin");
}

TEST_F(DeviceTree, ALoginIsNeverCarriedAcrossARedirectToAnotherHost)
{
    sim::SimulatorProcess elsewhere;
    ASSERT_TRUE(elsewhere.ok());
    device.control("/sim/user?realm=" + sim::SimulatorProcess::encode("Remote Users") + "&user=admin&pass=video-secret");
    start(object({ { "servers", array({ storedSite("OWN", "Own", deviceAddress(), "m", "video-secret") }) } }));
    device.addRule({ { "path", "/moved" }, { "status", "302" }, { "location", "http://" + elsewhere.hostPort() + "/moved" } });

    HttpRequestObject request(deviceAddress(), "", "", false);
    // The request ends with the device's answer: a redirect it followed would have been made by then.
    request.performRequest("/moved", 5);
    EXPECT_EQ(request.responseCode(), 302);
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the other host saw nothing, the login least of all";
}

TEST_F(DeviceTree, DecoderRowsCommandTheDecoder)
{
    auto decoder = storedSite("D1", "Wall", deviceAddress(), "admin", "admin", 3);
    decoder.getDynamicObject()->setProperty("siteList", array({ object({ { "url", "10.0.0.1" }, { "site_id", "depot" }, { "connection_https", 0 } }) }));
    auto depot = storedSite("S1", "Depot", "10.0.0.1", "m");
    depot.getDynamicObject()->setProperty("siteId", "depot");
    auto gate = storedSite("S2", "Gate", "10.0.0.2", "m");
    gate.getDynamicObject()->setProperty("siteId", "gate");
    start(object({ { "servers", array({ depot, gate }) }, { "decoders", array({ decoder }) } }));

    auto* wall = dynamic_cast<DecoderItem*>(console->find({ "Kavro Decoders_grp", "Wall_decoder" }));
    ASSERT_NE(wall, nullptr) << console->rows().joinIntoString("\n");

    // The decoder-site row's "Delete" tells the decoder to drop that server. (Opening the row
    // also asks the decoder for its lists once, which may change the rows when it answers.)
    wall->setOpen(true);
    auto* entry = dynamic_cast<DecoderSiteItem*>(console->find({ "Kavro Decoders_grp", "Wall_decoder", "depot_dsite" }));
    ASSERT_NE(entry, nullptr) << console->rows().joinIntoString("\n");
    entry->handleMenuResult(DecoderSiteItem::deleteId);
    const auto commands = [&] {
        juce::StringArray bodies;
        for (const auto& r : device.requestsTo("/console_control.cgi"))
            bodies.add(json(juce::JSON::parse(r["body"].toString())));
        return bodies;
    };
    const std::string removal = R"({"type": "SiteDatabase", "action": "decoder_server_remove", "details": {"site_id": "depot"}})";
    ASSERT_TRUE(pumpUntil([&] { return commands().contains(removal); }, 10s)) << commands().joinIntoString("\n");

    // A site dropped on the decoder is assigned to it: the decoder is told which server to add.
    console->waitForRebuild();
    wall = dynamic_cast<DecoderItem*>(console->find({ "Kavro Decoders_grp", "Wall_decoder" }));
    auto* gateRow = dynamic_cast<SiteItem*>(console->find({ storedImages, "Gate_site" }));
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(gateRow, nullptr);
    // Onto the closed decoder row (on an open one the tree view drops between its rows).
    wall->setOpen(false);
    Mouse mouse;
    mouse.drag(console->treeView(), console->rowPoint(*gateRow), console->treeView(), console->rowPoint(*wall));
    const std::string addition = R"({"type": "SiteDatabase", "action": "decoder_server_add", "details": {"url": "10.0.0.2", "site_id": "gate", "connection_https": 0}})";
    ASSERT_TRUE(pumpUntil([&] { return commands().contains(addition); }, 10s))
        << commands().joinIntoString("\n") << "\nfrom the tree: " << json(console->fromPanel.messages) << "\n" << console->rows().joinIntoString("\n");

    // "Store Layout" reaches the decoder too.
    wall = dynamic_cast<DecoderItem*>(console->find({ "Kavro Decoders_grp", "Wall_decoder" }));
    ASSERT_NE(wall, nullptr);
    wall->handleMenuResult(DecoderItem::storeLayoutId);
    const std::string store = R"({"type": "SiteDatabase", "action": "decoder_store_layout", "details": {"action": "decoder_store_layout"}})";
    ASSERT_TRUE(pumpUntil([&] { return commands().contains(store); }, 10s)) << commands().joinIntoString("\n");
    for (const auto& r : device.requestsTo("/console_control.cgi"))
    {
        if (authorisedUser(r).isNotEmpty())
        {
            EXPECT_EQ(authorisedUser(r), "admin") << "with the decoder's own login";
        }
    }
}
