// The site tree's messages and rules, the login registry the HTTP objects ask, and the multicast
// sites made from SAP announcements: plain functions, no window.
#include "ActiveAlarms.h"
#include "CredentialsProvider.h"
#include "MulticastSites.h"
#include "SapSdp.h"
#include "SiteRecord.h"
#include "SiteTreeMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Builds a JSON-like object whose properties keep the order of the list. The order matters
// wherever the result is compared as text through json().
juce::var object(std::initializer_list<std::pair<const char*, juce::var>> items)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : items)
        o->setProperty(k, v);
    // The var takes a counted reference to the raw pointer, so the object is freed with its last
    // var and needs no delete. Copying the var shares the object; only clone() makes a separate
    // one.
    return juce::var(o);
}

juce::var array(std::initializer_list<juce::var> items) { return juce::var(juce::Array<juce::var>(items)); }

// Writes the value on a single line with the keys in insertion order. A comparison with this text
// therefore pins the order of the keys and the type of each value: 1, "1" and true all read
// differently.
std::string json(const juce::var& v) { return juce::JSON::toString(v, true).toStdString(); }

// Gives each caller a new object, so a test can change its copy without touching another's. The
// three passwords differ, which lets an expected message or answer show which of them was picked.
juce::var siteStatus()
{
    return object({ { "id", "S1" }, { "url", "10.0.0.5:8080" }, { "user", "op" }, { "pass_video", "pv" }, { "pass_menu", "pm" },
                    { "pass_download", "pd" }, { "connection_https", 1 }, { "index_mode", false }, { "group", "Stored Image Servers" } });
}
} // namespace

// The https flag only supplies a default: without a port or scheme it picks 443 over 80, a stated
// port wins over it (81 stays 81 with the flag set), and an https scheme gives 443 even when the
// flag is false. User name, path and IPv6 brackets are dropped, and the host comes back in lower
// case.
TEST(SiteTreeCredentials, EndpointsOfTheAddressFormsSitesAreStoredWith)
{
    struct Case { const char* address; bool https; const char* host; int port; };
    // An unbracketed IPv6 address is taken whole as the host, so its last group is not mistaken
    // for a port. Port 0, 99999 and "80x" each refuse the whole address, giving an empty host and
    // port 0 and not a fallback to the default port.
    const Case cases[] = {
        { "10.0.0.5", false, "10.0.0.5", 80 },
        { "10.0.0.5", true, "10.0.0.5", 443 },
        { "Cam.Example:8080", false, "cam.example", 8080 },
        { "http://admin@10.0.0.5:81/display_pic.cgi?cam=1", true, "10.0.0.5", 81 },
        { "https://gate.local/", false, "gate.local", 443 },
        { "[fe80::1]:8443", false, "fe80::1", 8443 },
        { "fe80::1", false, "fe80::1", 80 },
        { " 10.0.0.5:0 ", false, "", 0 },
        { "10.0.0.5:99999", false, "", 0 },
        { "10.0.0.5:80x", false, "", 0 },
        { "", false, "", 80 },
    };
    for (const auto& c : cases)
    {
        const auto e = credentials::endpointOf(c.address, c.https);
        EXPECT_EQ(e.host, juce::String(c.host)) << c.address;
        EXPECT_EQ(e.port, c.port) << c.address;
    }
    // An empty address still gets the default port 80, so a port above zero does not prove an
    // endpoint usable; isValid() has to be asked.
    EXPECT_FALSE(credentials::endpointOf("", false).isValid());
}

// The realm chooses the password: the menu realm takes pass_menu, the remote users realm
// pass_video and the video realm pass_download. "VIDEO http" shows that the case of the letters
// does not matter. An unknown or empty realm is refused even when host and port match.
TEST(SiteTreeCredentials, ARealmIsAnsweredOnlyForTheSitesOwnHostAndPort)
{
    const auto login = credentials::siteLoginOf(siteStatus());
    struct Case { const char* host; int port; const char* realm; bool answered; const char* password; };
    const Case cases[] = {
        { "10.0.0.5", 8080, "Menu Configuration", true, "pm" },
        { "10.0.0.5", 8080, "remote users", true, "pv" },
        { "10.0.0.5", 8080, "VIDEO http", true, "pd" },
        { "10.0.0.5", 8080, "Other", false, "" },
        { "10.0.0.5", 8080, "", false, "" },
        // The same realm from another device (another port, another host) gets nothing.
        { "10.0.0.5", 80, "Video HTTP", false, "" },
        { "10.0.0.6", 8080, "Video HTTP", false, "" },
    };
    for (const auto& c : cases)
    {
        // Both outputs start with a marker because a refusal must leave them as they were.
        // Starting from empty strings would hide an answer that cleared them.
        juce::String user = "unchanged", password = "unchanged";
        EXPECT_EQ(credentials::answer(login, c.host, c.port, c.realm, user, password), c.answered) << c.host << ":" << c.port << " " << c.realm;
        EXPECT_EQ(user, c.answered ? juce::String("op") : juce::String("unchanged"));
        EXPECT_EQ(password, c.answered ? juce::String(c.password) : juce::String("unchanged"));
    }
}

namespace
{
// A provider with one fixed login that counts how often it is asked. It answers through the same
// credentials::answer as the test above, so the registry is tested with the real matching of host,
// port and realm.
struct FixedProvider : CredentialsProvider
{
    // Only the menu password is filled in, which is why the look-ups below that should succeed
    // name the "Menu Configuration" realm.
    FixedProvider(const char* url, const char* pass) : login(credentials::siteLoginOf(object({ { "url", url }, { "user", "u" }, { "pass_menu", pass } }))) {}
    bool getCredentials(const juce::String& host, int port, const juce::String& realm, const juce::String&, juce::String& user,
                        juce::String& password) override
    {
        // Counted before the match is tried, so a question that ends in a refusal shows up too.
        ++calls;
        return credentials::answer(login, host, port, realm, user, password);
    }
    credentials::SiteLogin login;
    // Atomic because the asking threads raise it while the test thread reads it.
    std::atomic<int> calls { 0 };
};
} // namespace

// Both providers share a host and differ only in port, so a look-up that ignored the port could
// return the wrong password. The second half runs look-ups against a provider that is registered
// and removed over and over.
TEST(SiteTreeCredentials, TheRegistryFindsTheProviderOfTheDeviceAndLetsProvidersGoSafely)
{
    FixedProvider a("10.0.0.5:8080", "a-pass"), b("10.0.0.5:9090", "b-pass");
    credentials::addProvider(&a);
    credentials::addProvider(&b);
    // Adding the same provider twice must leave one entry: the count stays at 2, and the single
    // removal of b at the end is enough to bring it to 0.
    credentials::addProvider(&b);
    EXPECT_EQ(credentials::numProviders(), 2);

    juce::String user, password;
    ASSERT_TRUE(credentials::findForRequest("10.0.0.5:8080", false, "Menu Configuration", "/console_control.cgi", user, password));
    EXPECT_EQ(password, "a-pass");
    // The address may carry a scheme; port 9090 then leads to b, although a has the same host. The
    // password left by the previous look-up is overwritten.
    ASSERT_TRUE(credentials::findForRequest("http://10.0.0.5:9090", false, "Menu Configuration", "/", user, password));
    EXPECT_EQ(password, "b-pass");
    EXPECT_FALSE(credentials::findForRequest("10.0.0.5", false, "Menu Configuration", "/", user, password)) << "port 80 is neither";
    // Host and port match provider a here, so it is the empty realm alone that makes the look-up
    // fail.
    EXPECT_FALSE(credentials::findForRequest("10.0.0.5:8080", false, "", "/", user, password));

    // Look-ups from other threads while a provider comes and goes: one that was removed is
    // never asked afterwards.
    std::atomic<bool> stop { false };
    std::vector<std::thread> askers;
    for (int t = 0; t < 4; ++t)
        askers.emplace_back([&stop] {
            // The result is ignored because either outcome is right, depending on whether the
            // provider is registered at that instant. What counts is that the call is made while
            // the main thread adds and removes.
            while (! stop)
            {
                juce::String u, p;
                // Port 80 is stated here, while the provider below is made from an address without
                // a port. Both resolve to the same endpoint, so a registered provider really can
                // be reached by these threads.
                credentials::findForRequest("10.0.0.7:80", false, "Menu Configuration", "/", u, p);
            }
        });
    for (int round = 0; round < 200; ++round)
    {
        // Each round has its own provider, destroyed when the round ends. If the registry still
        // used the pointer after the removal, an asker would be working on freed memory.
        auto passing = std::make_unique<FixedProvider>("10.0.0.7", "x");
        credentials::addProvider(passing.get());
        credentials::removeProvider(passing.get());
        // Read after removeProvider has returned. Calls made earlier may be included, but from
        // here the number must stand still, so a removal may not return while a look-up is still
        // about to ask this provider.
        const int seen = passing->calls;
        // Gives the askers a chance to run between the two readings of the counter; without it a
        // late call would be less likely to show.
        std::this_thread::yield();
        EXPECT_EQ(passing->calls.load(), seen);
    }
    // Has to come before the joins, since the threads loop until they see it. They hold stop by
    // reference, so they must also be joined before it goes out of scope.
    stop = true;
    for (auto& t : askers)
        t.join();
    // The registry outlives this test while a and b are locals, so both are taken out before they
    // are destroyed. The final count of 0 also shows that no passing provider was left behind.
    credentials::removeProvider(&a);
    credentials::removeProvider(&b);
    EXPECT_EQ(credentials::numProviders(), 0);
}

// The flag turns the same fields into a drag description: type and action change, origin and all
// the camera fields stay. Timeline 7, physical number 5 and alias 3 differ so that swapped fields
// would show in the text.
TEST(SiteTreeMessages, CameraSelectionAndDragCarryTheCameraInOrder)
{
    sitetree::CameraFields c;
    c.id = "S1";
    c.servType = 0;
    c.site_id = "gate";
    c.title = "North";
    c.timeline = 7;
    c.phys_camera_num = 5;
    c.alias_camera_num = 3;
    EXPECT_EQ(json(sitetree::cameraSelection(c, false)),
              R"({"type": "SelectionChange", "origin": "CameraItem", "action": "cameraSelect", "id": "S1", "servType": 0, "site_id": "gate", "title": "North", "timeline": 7, "phys_camera_num": 5, "alias_camera_num": 3})");
    EXPECT_EQ(json(sitetree::cameraSelection(c, true)),
              R"({"type": "CameraItem", "origin": "CameraItem", "action": "cameraDrag", "id": "S1", "servType": 0, "site_id": "gate", "title": "North", "timeline": 7, "phys_camera_num": 5, "alias_camera_num": 3})");

    // The arguments are alias, physical number and title. A nonzero alias is shown, otherwise the
    // physical number: (0, 5) gives 5 and (3, 5) gives 3. With both at zero the row still begins
    // with "0:".
    EXPECT_EQ(sitetree::cameraRowText(0, 5, "Yard"), "5:Yard");
    EXPECT_EQ(sitetree::cameraRowText(3, 5, "Yard"), "3:Yard");
    EXPECT_EQ(sitetree::cameraRowText(0, 0, "Acquiring list"), "0:Acquiring list");
}

TEST(SiteTreeMessages, WhichCamerasAndHealthRecordsShow)
{
    struct Case { const char* title; int maxcams; bool hidden; };
    // "Unavailable" and "Restricted" hide the row even when maxcams is 1, while "Available" hides
    // it only when maxcams is 0. An ordinary title such as "Gate" stays visible with maxcams 0.
    for (const auto& c : { Case { "Unavailable", 1, true }, Case { "Restricted", 1, true }, Case { "Available", 0, true },
                           Case { "Available", 1, false }, Case { "Gate", 0, false } })
        EXPECT_EQ(sitetree::cameraRowHidden(object({ { "title", c.title } }), c.maxcams), c.hidden) << c.title << " " << c.maxcams;

    // The severity may arrive as a number or as numeric text. Empty text, a record without the
    // field and a void record all read as 0, so callers need no check of their own.
    EXPECT_EQ(sitetree::healthSeverityOf(object({ { "health_severity", 2 } })), 2);
    EXPECT_EQ(sitetree::healthSeverityOf(object({ { "health_severity", "1" } })), 1);
    EXPECT_EQ(sitetree::healthSeverityOf(object({ { "health_severity", "" } })), 0);
    EXPECT_EQ(sitetree::healthSeverityOf(object({ { "other", 2 } })), 0);
    EXPECT_EQ(sitetree::healthSeverityOf(juce::var()), 0);
}

TEST(SiteTreeMessages, CameraDataCountsAsChangedUnlessEveryEntryReadsTheSame)
{
    // Each list holds two entries. The variants below change one thing at a time, the timestamp,
    // an entry or the length, so each expectation has a single cause.
    const auto cams = array({ object({ { "title", "A" } }), object({ { "title", "B" } }) });
    const auto health = array({ object({ { "health_severity", 0 } }), object({ { "health_severity", 1 } }) });
    const auto otherCams = array({ object({ { "title", "A" } }), object({ { "title", "C" } }) });
    // The clones are separate objects with equal content, so this holds only if entries are
    // compared by what they contain. A comparison of object references would report a change here.
    EXPECT_FALSE(sitetree::cameraDataChanged(cams, health, 5, cams.clone(), health.clone(), 5));
    // The lists are the very same objects, so the step from 5 to 6 alone must count as a change.
    EXPECT_TRUE(sitetree::cameraDataChanged(cams, health, 5, cams, health, 6)) << "new timestamp";
    EXPECT_TRUE(sitetree::cameraDataChanged(cams, health, 5, otherCams, health, 5)) << "another entry";
    EXPECT_TRUE(sitetree::cameraDataChanged(juce::var(), juce::var(), 0, juce::var(), juce::var(), 0)) << "empty lists always count";
    // The cameras and the timestamp agree; only the health list went from two entries to one. Both
    // lists therefore need their lengths compared, not just the cameras.
    EXPECT_TRUE(sitetree::cameraDataChanged(cams, health, 5, cams, array({ object({}) }), 5)) << "another length";

    // Splits at the commas, tolerates the space before 7, drops the 0 and keeps the order of the
    // rest, so the text yields 7 and then 3.
    EXPECT_EQ(sitetree::selectedCameraNumbers("0, 7,3"), juce::Array<int>({ 7, 3 }));
    EXPECT_TRUE(sitetree::selectedCameraNumbers("").isEmpty());
}

// The time of a request is wall-clock milliseconds cut to 32 bits, so it wraps every 49.7 days
// and reads as a negative int for half of them: ten seconds are counted across the wrap.
TEST(SiteTreeMessages, ACameraListIsAskedForAgainOnlyTenSecondsAfterTheLastRequest)
{
    constexpr uint32_t top = 0xffffffffu;
    // Both times are written unsigned so the rows near the wrap stay readable. The request time is
    // cast to int in the call, which turns values from 0x80000000 upwards negative, the form in
    // which the function receives it.
    struct Case { uint32_t now, asked; bool due; };
    // The rows "past the wrap" catch a deadline computed in advance: top - 2000 plus 10000 wraps
    // to 7999, which is far below now, so a plain comparison would call the request due after one
    // second.
    const Case cases[] = {
        { 1000000, 995000, false },         // 5 s
        { 1000000, 989999, true },          // 10.001 s
        { top - 1000, top - 2000, false },  // 1 s, the period ending past the wrap
        { top - 1000, top - 9000, false },  // 8 s, likewise
        { 2000, top - 3000, false },        // 5 s across the wrap
        { 9000, top - 3000, true },         // 12 s across the wrap
        { 0x80000100u, 0x7fffff00u, false }, // 0.5 s from a positive int to a negative one
        { 0x80000100u, 0x7fff0000u, true },  // 65 s
    };
    // Unsigned subtraction gives the true age in every row: 2000 - (top - 3000) is 5001, not yet
    // due, and 9000 - (top - 3000) is 12001, due. From 0x7fffff00 to 0x80000100 it is 0x200, or
    // 512 ms.
    for (const auto& c : cases)
        EXPECT_EQ(sitetree::cameraListRequestDue(c.now, (int) c.asked), c.due) << c.now << " after " << c.asked;
}

// In all three requests that log in, "pass" is the site's pass_video. The health check adds
// pass_menu as "passmenu", while the removal and the drag carry no login at all.
TEST(SiteTreeMessages, SiteRequestsCarryTheSitesConnection)
{
    auto status = siteStatus();
    EXPECT_EQ(json(sitetree::siteCameraListRequest(status)),
              R"({"type": "SiteDatabase", "action": "server_update", "id": "S1", "mode": 1, "url": "10.0.0.5:8080", "user": "op", "pass": "pv", "connection_https": 1})");
    // Changes the object that status refers to, so the two requests built afterwards see it. With
    // index_mode at 1 the refresh asks for mode 6, while the health check shows no trace of the
    // setting.
    status.getDynamicObject()->setProperty("index_mode", 1);
    EXPECT_EQ(json(sitetree::siteRefresh(status)),
              R"({"type": "SiteDatabase", "origin": "SiteItem", "action": "server_update", "mode": 6, "id": "S1", "url": "10.0.0.5:8080", "user": "op", "pass": "pv", "connection_https": 1})");
    EXPECT_EQ(json(sitetree::siteHealthCheck(status)),
              R"({"type": "SiteDatabase", "origin": "SiteItem", "action": "health_check", "id": "S1", "url": "10.0.0.5:8080", "user": "op", "pass": "pv", "passmenu": "pm", "connection_https": 1})");
    EXPECT_EQ(json(sitetree::siteDelete("S1")), R"({"type": "SiteDatabase", "origin": "SiteItem", "action": "server_remove", "id": "S1"})");
    EXPECT_EQ(json(sitetree::siteDrag("S1", "Temporary Servers")),
              R"({"type": "SiteItem", "origin": "SiteItem", "action": "siteDrag", "id": "S1", "group": "Temporary Servers"})");
}

// A drop is judged by the type of the dragged item and the group it came from. A site from the
// stored group may go to the stored or temporary group, a folder or a decoder, but a site from the
// local or multicast group is refused by all of them.
TEST(SiteTreeMessages, WhatGroupsFoldersAndDecodersTake)
{
    const auto site = object({ { "type", "SiteItem" }, { "id", "S1" }, { "group", "Stored Image Servers" } });
    const auto localSite = object({ { "type", "SiteItem" }, { "id", "L" }, { "group", "Local Files" } });
    const auto multicastSite = object({ { "type", "SiteItem" }, { "id", "M" }, { "group", "Multicast Servers" } });
    const auto decoder = object({ { "type", "DecoderItem" }, { "id", "D" }, { "group", "Kavro Decoders" } });
    const auto decoderSite = object({ { "type", "DecoderSiteItem" }, { "id", "DS" } });
    const auto camera = object({ { "type", "CameraItem" }, { "id", "S1" } });
    // Only groupAccepts looks at the target. The folder and decoder answers depend on the
    // description alone, so they are the same in every row that drags the same item.
    struct Case { const char* target; juce::var description; bool group, folder, decoderRow; };
    const Case cases[] = {
        { "Stored Image Servers", site, true, true, true },
        { "Temporary Servers", site, true, true, true },
        { "Local Files", site, false, true, true },
        { "Multicast Servers", site, false, true, true },
        { "Kavro Decoders", site, false, true, true },
        { "Stored Image Servers", localSite, false, false, false },
        { "Stored Image Servers", multicastSite, false, false, false },
        { "Kavro Decoders", decoder, true, false, false },
        { "Stored Image Servers", decoder, false, false, false },
        { "Stored Image Servers", decoderSite, false, false, true },
        { "Stored Image Servers", camera, false, false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(sitetree::groupAccepts(c.target, c.description), c.group) << c.target << " " << json(c.description);
        EXPECT_EQ(sitetree::folderAccepts(c.description), c.folder) << json(c.description);
        EXPECT_EQ(sitetree::decoderAccepts(c.description), c.decoderRow) << json(c.description);
    }

    // Having a menu and being deletable are separate answers: the temporary group has a menu but
    // cannot be deleted, and the decoder group is the reverse. An empty name behaves like the
    // temporary group, and a name outside the fixed set, such as "Gates", gets both.
    struct Menu { const char* group; bool menu, deletable; };
    for (const auto& m : { Menu { "Stored Image Servers", true, true }, Menu { "Temporary Servers", true, false }, Menu { "", true, false },
                           Menu { "Local Files", false, false }, Menu { "Multicast Servers", false, false }, Menu { "Kavro Decoders", false, true },
                           Menu { "Gates", true, true } })
    {
        EXPECT_EQ(sitetree::groupHasMenu(m.group), m.menu) << m.group;
        EXPECT_EQ(sitetree::groupIsDeletable(m.group), m.deletable) << m.group;
    }

    // filed and top name the same group and differ only in the folder id, so that id alone decides
    // whether the group shows the site itself or leaves it to the folder.
    SiteRecord filed, top, decoderRecord;
    filed.group = top.group = "Stored Image Servers";
    filed.folderId = "F1";
    decoderRecord.group = "Kavro Decoders";
    decoderRecord.servtype = servtypes::decoder;
    EXPECT_FALSE(sitetree::siteBelongsToGroup(filed, "Stored Image Servers")) << "a filed site is its folder's";
    EXPECT_TRUE(sitetree::siteBelongsToGroup(top, "Stored Image Servers"));
    // The group name matches, so the refusal comes from the server type. Sites and decoders are
    // sorted by two separate checks, and this record passes only the decoder one.
    EXPECT_FALSE(sitetree::siteBelongsToGroup(decoderRecord, "Kavro Decoders"));
    EXPECT_TRUE(sitetree::decoderBelongsToGroup(decoderRecord, "Kavro Decoders"));
}

TEST(SiteTreeMessages, GroupFolderDecoderAndPanelRequests)
{
    const auto site = object({ { "type", "SiteItem" }, { "id", "S1" }, { "group", "Stored Image Servers" } });
    // https is 0 here, and the requests built from this object must still write
    // "connection_https": 0 and not leave the key out.
    const auto decoder = object({ { "id", "D1" }, { "url", "10.0.0.9" }, { "user", "du" }, { "pass_video", "dv" }, { "connection_https", 0 } });
    struct Case { juce::var message; const char* expected; };
    // An empty string and a void insert are different: the first writes "insert": "", the second
    // leaves the key out. The flag of panelServerAdd likewise decides whether "mode": 1 appears.
    // The manual and the automatic decoder refresh both use mode 8, but the automatic one has no
    // origin and puts the id before the mode.
    const Case cases[] = {
        { sitetree::groupFolderAdd(), R"({"type": "SiteDatabase", "origin": "GroupItem", "action": "folder_add"})" },
        { sitetree::groupDelete("Gates"), R"({"type": "SiteDatabase", "origin": "GroupItem", "action": "group_delete", "name": "Gates"})" },
        { sitetree::groupDrop(site, "Gates", juce::String()),
          R"({"type": "SiteDatabase", "origin": "GroupItem", "action": "itemDropped", "id": "S1", "folderid": "", "group": "Gates", "insert": ""})" },
        { sitetree::groupDrop(site, "Gates", juce::var()),
          R"({"type": "SiteDatabase", "origin": "GroupItem", "action": "itemDropped", "id": "S1", "folderid": "", "group": "Gates"})" },
        { sitetree::folderAddSubFolder("F1"), R"({"type": "SiteDatabase", "origin": "FolderItem", "action": "folder_add_sub_folder", "folderId": "F1"})" },
        { sitetree::folderDelete("F1"), R"({"type": "SiteDatabase", "origin": "FolderItem", "action": "folder_delete", "id": "F1"})" },
        { sitetree::folderRename("F1", "Yard"), R"({"type": "SiteDatabase", "origin": "FolderItem", "action": "folder_rename", "id": "F1", "name": "Yard"})" },
        { sitetree::folderDrop(site, "F1", "S2"),
          R"({"type": "SiteDatabase", "origin": "FolderItem", "action": "itemDropped", "id": "S1", "folderid": "F1", "insert": "S2"})" },
        { sitetree::decoderDrop("D1", site), R"({"type": "SiteDatabase", "origin": "DecoderItem", "action": "decoder_server_add", "id": "D1", "site_uid": "S1"})" },
        { sitetree::decoderRefresh(decoder),
          R"({"type": "SiteDatabase", "origin": "DecoderItem", "action": "server_update", "mode": 8, "id": "D1", "url": "10.0.0.9", "user": "du", "pass": "dv", "connection_https": 0})" },
        { sitetree::decoderAutoRefresh(decoder),
          R"({"type": "SiteDatabase", "action": "server_update", "id": "D1", "mode": 8, "url": "10.0.0.9", "user": "du", "pass": "dv", "connection_https": 0})" },
        { sitetree::decoderStoreLayout("D1"), R"({"type": "SiteDatabase", "origin": "DecoderItem", "action": "decoder_store_layout", "id": "D1"})" },
        { sitetree::decoderDelete("D1"), R"({"type": "SiteDatabase", "origin": "DecoderItem", "action": "server_remove", "id": "D1"})" },
        { sitetree::decoderDrag("D1", "Kavro Decoders"),
          R"({"type": "DecoderItem", "origin": "DecoderItem", "action": "decoderDrag", "id": "D1", "group": "Kavro Decoders"})" },
        { sitetree::decoderSiteRequest("decoder_site_refresh", "D1", "gate"),
          R"({"type": "SiteDatabase", "origin": "DecoderSiteItem", "action": "decoder_site_refresh", "id": "D1", "site_id": "gate"})" },
        { sitetree::decoderSiteUpdate("D1"), R"({"type": "SiteDatabase", "origin": "DecoderSiteItem", "action": "decoder_site_update", "id": "D1"})" },
        { sitetree::panelServerAdd("10.1.1.1", true),
          R"({"type": "SiteDatabase", "origin": "SitePanelComponent", "action": "server_add", "mode": 1, "url": "10.1.1.1", "user": "", "pass": ""})" },
        { sitetree::panelServerAdd("10.1.1.1", false),
          R"({"type": "SiteDatabase", "origin": "SitePanelComponent", "action": "server_add", "url": "10.1.1.1", "user": "", "pass": ""})" },
        { sitetree::panelDisconnectAll(), R"({"type": "SelectionChange", "origin": "SitePanelComponent", "action": "disconnect"})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(json(c.message), c.expected);
}

// The system camera is used only when it is a positive number. Empty, "0" and "-2" fall back to
// the activating channel, here "4", while "3" replaces it.
TEST(SiteTreeMessages, AlarmSelectionNamesTheAlarmsCamera)
{
    AlarmEntry alarm;
    alarm.siteId = "7";
    alarm.activatingChannel = "4";
    alarm.recJulian = "1700000000";
    struct Case { const char* systemCamera; const char* camera; };
    for (const auto& c : { Case { "", "4" }, Case { "0", "4" }, Case { "-2", "4" }, Case { "3", "3" } })
    {
        alarm.systemCamera = c.systemCamera;
        // The alarm keeps its values as text, and they reach the message as JSON strings;
        // recJulian is passed on unchanged as "utc". The leading std::string is needed because two
        // character literals cannot be joined with +.
        EXPECT_EQ(json(sitetree::alarmSelection(alarm)),
                  std::string(R"({"type": "SelectionChange", "origin": "AlarmItem", "action": "event_select", "site_id": "7", "alias_camera_num": ")")
                      + c.camera + R"(", "utc": "1700000000"})")
            << c.systemCamera;
    }
    EXPECT_EQ(sitetree::alarmGroupTitleFor(3), "Active Alarms (3)");
}

namespace
{
// Wraps the SDP text in a complete SAP packet, so the tests go through the real parser and do not
// fill in an announcement by hand. The result is null when the parser rejects the packet, so it
// has to be checked before use.
std::unique_ptr<SapAnnouncement> announcement(const std::string& sdp)
{
    std::vector<uint8_t> packet = { 0x20, 0, 0x12, 0x34, 10, 0, 0, 5 };
    const std::string type = "application/sdp";
    packet.insert(packet.end(), type.begin(), type.end());
    // The zero byte ends the payload type; the SDP text starts right after it.
    packet.push_back(0);
    packet.insert(packet.end(), sdp.begin(), sdp.end());
    return sapsdp::parseSapPacket(packet.data(), packet.size(), 1000);
}
} // namespace

TEST(MulticastSites, AnAnnouncedSessionIsOneSiteWithOneCamera)
{
    // Name and url come from the address in the "o=" line, not from the packet header or the
    // session name "Gate". The title is the "i=" line, the "/127" is cut from the multicast
    // address, the port comes from the video line, and the attributes lose their "a=".
    const auto full = announcement("v=0\r\no=cam7 1 1 IN IP4 10.1.2.3\r\ns=Gate\r\ni=North gate\r\nc=IN IP4 239.10.20.30/127\r\nt=0 0\r\n"
                                   "m=video 5004 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=framerate:25\r\n");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(json(multicastsites::siteMessage(*full, "server_add")),
              R"({"type": "SiteDatabase", "origin": "MainContentComponent", "action": "server_add", "servtype": 2, "name": "10.1.2.3", "url": "mcast.10.1.2.3", "user": "", "pass": "", "cameraList": [{"site_id": "mcast.10.1.2.3", "phys_camera_num": 0, "alias_camera_num": 0, "title": "North gate", "data": {"join": "239.10.20.30", "port": 5004, "attribs": ["rtpmap:96 H264/90000", "framerate:25"]}, "telemetry": false, "remote_focus": 0, "coax_osd": 0}]})");

    // No video line: port 2000; no "i=" line: an empty title. The removal carries the same
    // url and title as the addition.
    const auto bare = announcement("v=0\r\no=- 2 1 IN IP4 10.1.2.4\r\ns=Yard\r\nc=IN IP4 239.1.1.1\r\nt=0 0\r\n");
    ASSERT_NE(bare, nullptr);
    const auto added = multicastsites::siteMessage(*bare, "server_add");
    const auto removed = multicastsites::siteMessage(*bare, "server_remove");
    EXPECT_EQ(added["cameraList"][0]["data"]["port"], juce::var(2000));
    EXPECT_EQ(added["cameraList"][0]["title"], juce::var(""));
    EXPECT_EQ(removed["action"], juce::var("server_remove"));
    EXPECT_EQ(removed["url"], added["url"]);
    // Compared as text because two object vars are equal only when they refer to the same object,
    // and each message builds its own camera list.
    EXPECT_EQ(json(removed["cameraList"]), json(added["cameraList"]));

    // An announcement with nothing filled in yields a void value and not a half-empty message, so
    // a caller can test the result before sending it.
    SapAnnouncement empty;
    EXPECT_TRUE(multicastsites::siteMessage(empty, "server_add").isVoid());
}
