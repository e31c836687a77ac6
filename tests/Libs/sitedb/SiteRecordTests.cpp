/*
 * Checks how site, folder and preset records are read, written and changed, and how device health
 * reports turn into levels. Small trees built with object() and array() play the part of the site
 * file, a request or a device's answer; a record takes one in, and the tests compare its fields or
 * the tree it gives back. Several written forms are compared with their key order, so adding or
 * moving a key shows up here. The password tests rely on the key file that the shared environment
 * names before the tests run. No database or message loop takes part: the records are driven
 * directly.
 */
#include "SiteDbTestSupport.h"
#include "SiteRecord.h"

#include <chrono>

using namespace sitedbtest;
using juce::var;

namespace
{
// Starts from a default-constructed record, so a key missing from the stored object shows what
// fromFileVar leaves or derives for that field.
SiteRecord fromStored(const var& stored)
{
    SiteRecord r;
    r.fromFileVar(stored);
    return r;
}
} // namespace

TEST(SiteRecordStoredForm, RoundTripKeepsFieldsAndNeverWritesPasswordsInClear)
{
    SiteRecord r;
    r.id = "S1";
    r.site_id = "Depot";
    r.name = "Depot north";
    r.url = "10.0.0.5:8080";
    r.user = "admin";
    r.pass_menu = "menu-secret";
    r.pass_video = "video-secret";
    r.pass_mqtt = "mqtt-secret";
    r.pass_download = "";
    r.connection_https = 1;
    r.auto_health = 1;
    r.append_hi = "&fps=5";
    r.latitude = 51.5;
    r.longitude = -0.12;
    r.static_location = true;
    r.cameraList = array({ object({ { "alias_camera_num", 1 }, { "title", "Gate" }, { "camconfig", "a=1" } }) });
    r.group = sitegroups::storedImageServers;

    const var stored = r.toFileVar();
    // The whole record is searched as one text, so a clear password is found under whichever key
    // it might be written.
    const auto text = json(stored);
    for (const char* secret : { "menu-secret", "video-secret", "mqtt-secret" })
        EXPECT_FALSE(text.contains(secret)) << secret;
    EXPECT_FALSE(stored.hasProperty("pass_download")) << "an empty password writes no key";
    // Joining the keys pins both the set and the order: an added, dropped or moved key fails here.
    EXPECT_EQ(keysOf(stored).joinIntoString(","),
              "id,servtype,folderId,siteId,name,url,user,sw_version,pass_menu,pass_mqtt,pass_video,"
              "connection_https,connection_legacy,display_maxcams,auto_health,allow_redirect,index_mode,db_proxy,"
              "camlist_version,append_hi,latitude,longitude,static_location,cameraList_v2");

    // Through JSON text, as the file carries it.
    const auto back = fromStored(juce::JSON::parse(juce::JSON::toString(stored)));
    EXPECT_EQ(back.id, "S1");
    EXPECT_EQ(back.site_id, "Depot");
    EXPECT_EQ(back.pass_menu, "menu-secret");
    EXPECT_EQ(back.pass_video, "video-secret");
    EXPECT_EQ(back.pass_mqtt, "mqtt-secret");
    EXPECT_EQ(back.pass_download, "");
    EXPECT_EQ(back.connection_https, 1);
    EXPECT_EQ(back.append_hi, "&fps=5");
    EXPECT_DOUBLE_EQ(back.latitude, 51.5);
    EXPECT_DOUBLE_EQ(back.longitude, -0.12);
    EXPECT_TRUE(back.static_location);
    EXPECT_EQ(back.cameraList.size(), 1);
    // Nothing here calls rebuildCamConfigParams, so fromFileVar has to build the lookup from the
    // cameras' camconfig texts itself.
    EXPECT_EQ(back.getCamConfigParam(1, "a"), "1");
}

TEST(SiteRecordStoredForm, LegacyKeysAndDefaults)
{
    // Enciphered with this installation's key, so fromStored can decode both and the two sources
    // stay distinguishable by their clear text.
    const auto enciphered = encryptStoredPassword("from-pass");
    const auto other = encryptStoredPassword("from-pass-video");

    // Legacy password key wins over the current one.
    auto r = fromStored(object({ { "url", "h" }, { "pass", enciphered }, { "pass_video", other } }));
    EXPECT_EQ(r.pass_video, "from-pass");

    // Empty siteId and name come from the url, which a legacy "ip" replaces first.
    r = fromStored(object({ { "url", "old-host" }, { "ip", "10.1.1.1" }, { "siteId", "" } }));
    // The order matters: if siteId and name were filled in before "ip" replaced the url, they
    // would read "old-host". An empty siteId and a missing name are treated alike.
    EXPECT_EQ(r.url, "10.1.1.1");
    EXPECT_EQ(r.site_id, "10.1.1.1");
    EXPECT_EQ(r.name, "10.1.1.1");

    // A servtype written as text is not taken.
    r = fromStored(object({ { "servtype", "3" }, { "url", "d" } }));
    // The text "3" leaves servtype at 0, and the group follows that 0; the number 3 below selects
    // the decoders group instead.
    EXPECT_EQ(r.servtype, 0);
    EXPECT_EQ(r.group, sitegroups::storedImageServers);
    r = fromStored(object({ { "servtype", 3 }, { "url", "d" } }));
    EXPECT_EQ(r.group, sitegroups::decoders);

    // Without an id every load makes a fresh one.
    const auto a = fromStored(object({ { "url", "x" } }));
    const auto b = fromStored(object({ { "url", "x" } }));
    // Both loads start from identical stored objects, so the difference can come from nothing but
    // the generated id.
    EXPECT_TRUE(a.id.isNotEmpty());
    EXPECT_NE(a.id, b.id);

    // Limits of older files are read, but never written back.
    r = fromStored(object({ { "url", "x" }, { "max_replay_multiway_segs", 8 }, { "multiway_mode", 1 } }));
    EXPECT_EQ(r.max_replay_multiway_segs, 8);
    EXPECT_FALSE(r.toFileVar().hasProperty("max_replay_multiway_segs"));

    // Latitude 0 writes neither coordinate.
    SiteRecord z;
    // A longitude of 3.0 is not enough to have the pair written while latitude is still 0.
    z.longitude = 3.0;
    EXPECT_FALSE(z.toFileVar().hasProperty("latitude"));
    EXPECT_FALSE(z.toFileVar().hasProperty("longitude"));
}

// A site database moved to another installation (or whose key file was lost): the passwords do
// not decode with the key at hand. They read as empty, and their stored texts go back into
// the file unchanged until a new password is entered, so that putting the old key file back
// makes them readable again.
TEST(SiteRecordStoredForm, PasswordsOfAnotherKeyAreKeptAsStored)
{
    // Passed explicitly to the encryption, so the two texts made with it do not decode with the
    // key that fromStored uses.
    const StoredPasswordKeyPair otherInstallation { { "10001", "ffe000ff" }, { "57edf941", "ffe000ff" } };
    const auto foreignVideo = encryptStoredPassword("video-secret", otherInstallation);
    const auto foreignMenu = encryptStoredPassword("menu-secret", otherInstallation);
    const auto own = encryptStoredPassword("mqtt-secret");

    // Mixes two undecodable passwords, one of them under the legacy key "pass", with one that
    // decodes, so the handling must be per password and not per record.
    auto r = fromStored(object({ { "url", "h" }, { "name", "Depot" }, { "pass", foreignVideo }, { "pass_menu", foreignMenu },
                                 { "pass_mqtt", own } }));
    EXPECT_EQ(r.pass_video, "");
    EXPECT_EQ(r.pass_menu, "");
    EXPECT_EQ(r.pass_mqtt, "mqtt-secret");
    // Empty fields alone would look like passwords that were not set; this flag tells the two
    // apart.
    EXPECT_TRUE(r.needsPasswordEntry());

    auto stored = r.toFileVar();
    EXPECT_EQ(stored["pass_video"].toString(), foreignVideo) << "written under the current key";
    EXPECT_EQ(stored["pass_menu"].toString(), foreignMenu);
    // Compared after decoding, so the test does not depend on the stored text itself being
    // identical. A failed decode becomes "" and shows as a mismatch.
    EXPECT_EQ(tryDecryptStoredPassword(stored["pass_mqtt"].toString()).value_or(""), "mqtt-secret");

    // Read again and written again: still the same texts.
    auto back = fromStored(juce::JSON::parse(juce::JSON::toString(stored)));
    // The second cycle starts from pass_video instead of the legacy "pass", and would show a
    // stored text that was enciphered once more or dropped on the way.
    EXPECT_EQ(back.toFileVar()["pass_video"].toString(), foreignVideo);

    // With the other installation's key the password is there.
    EXPECT_EQ(tryDecryptStoredPassword(back.toFileVar()["pass_video"].toString(), otherInstallation).value_or(""), "video-secret");

    // A record whose passwords all decode needs nothing.
    EXPECT_FALSE(fromStored(object({ { "url", "h" }, { "pass_video", own } })).needsPasswordEntry());
}

TEST(SiteRecordFieldIndex, TableOfFields)
{
    SiteRecord r;
    r.id = "I";
    r.servtype = 2;
    r.site_id = "SID";
    r.pass_mqtt = "pm";
    r.connection_https = 1;
    r.static_location = true;
    // The five limits appear in this order at indexes 43 to 47, provided the record has no limit
    // of its own.
    r.setProgramLimits({ 16, 9, 6, 4, 1 });

    struct Case { int index; var expected; };
    const Case cases[] = {
        { 1, "I" }, { 2, 2 }, { 3, "Stored Image Servers" }, { 6, "SID" }, { 12, "pm" }, { 19, "" },
        { 30, "0.0" }, { 33, 1 }, { 36, true }, { 43, 16 }, { 44, 9 }, { 45, 6 }, { 46, 4 }, { 47, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.getFieldByIndex(c.index), c.expected) << "index " << c.index;
    // 42 is a gap inside the table, while the others lie outside it; both kinds answer void
    // instead of failing.
    for (int voidIndex : { 0, -1, 42, 49, 1000 })
        EXPECT_TRUE(r.getFieldByIndex(voidIndex).isVoid()) << "index " << voidIndex;

    // The record's own limit goes before the program's: index 43 gave 16 above and gives 8 now.
    r.max_replay_multiway_segs = 8;
    EXPECT_EQ(r.getFieldByIndex(43), var(8));
}

TEST(SiteRecordForms, FullDetailsAndStatusKeysInOrder)
{
    SiteRecord r;
    // Multiway mode 1 with a legacy flag of 0 gives 0 | 1 = 1 in the full form, although the field
    // itself is set to 0.
    r.multiway_mode = 1;
    r.connection_legacy = 0;
    const var full = r.toFullVar();
    EXPECT_EQ(full["connection_legacy"], var(1)) << "multiway mode or-ed into the legacy flag";
    EXPECT_EQ(full["static_location"], var(0));
    EXPECT_EQ(keysOf(full).joinIntoString(","),
              "camlist_version,id,servtype,group,sw_version,status,timestamp,site_id,name,url,user,pass_menu,"
              "pass_mqtt,pass_video,pass_download,display_maxcams,auto_health,connection_legacy,pause_mode,"
              "connection_https,allow_redirect,index_mode,db_proxy,append_all,append_hi,append_med,append_lo,"
              "latitude,longitude,static_location,max_cameras,live_camera_mask,replay_camera_mask,recorded_cam_mask,"
              "max_replay_multiway_segs,max_live_multiway_hi,max_live_multiway_med,max_live_multiway_lo");
    EXPECT_FALSE(full.hasProperty("files"));

    // "files" belongs to the full form of local file records; the default servtype above leaves it
    // out.
    r.servtype = servtypes::localFiles;
    EXPECT_TRUE(r.toFullVar().hasProperty("files"));
    // The check covers the tail of the key list, so keys added in front of it do not fail here.
    EXPECT_TRUE(keysOf(r.toStatusVar()).joinIntoString(",").endsWith(
        "files,selected,cams_selected,available,siteList,cameraList,hosthealth,health"));
    EXPECT_TRUE(keysOf(r.toDetailsVar()).joinIntoString(",").endsWith("pass_download,connection_https,siteList,cameraList"));
}

// A camera configuration of a megabyte from a device is read in milliseconds: its pieces grew
// a character at a time, a copy of the piece for each, which took most of a minute.
TEST(SiteRecordCamConfig, AMegabyteOfConfigurationReadsInLinearTime)
{
    const auto value = juce::String::repeatedString("v", 1024 * 1024);
    const auto started = std::chrono::steady_clock::now();
    // One bare and one quoted value, each of 1048576 characters, so both ways of reading a value
    // are timed.
    const auto p = parseCamConfig("name=" + value + "&x=\"" + value + "\"");
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(p.names.size(), 2);
    EXPECT_EQ(p.values[0], value);
    EXPECT_EQ(p.values[1], "\"" + value + "\"");
    // A wide limit: linear reading stays far below it even on a slow or busy machine, while
    // copying the growing piece for each character does not.
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(SiteRecordCamConfig, QuotedSeparatorsAndLookup)
{
    // Splits into three pieces: the "&" between the quotes belongs to the label's value, and
    // "flag", having no "=", gets an empty value.
    const auto p = parseCamConfig("ptz=1&label=\"a&b\"&flag");
    ASSERT_EQ(p.names.size(), 3);
    EXPECT_EQ(p.names[0], "ptz");
    EXPECT_EQ(p.values[0], "1");
    EXPECT_EQ(p.names[1], "label");
    EXPECT_TRUE(p.values[1].contains("a&b"));
    EXPECT_EQ(p.names[2], "flag");
    EXPECT_EQ(p.values[2], "");

    SiteRecord r;
    r.cameraList = array({ object({ { "alias_camera_num", 1 } }),
                           object({ { "alias_camera_num", 2 }, { "camconfig", "Mode=day&mode=night" } }) });
    // cameraList was assigned directly, so the lookup has to be rebuilt by hand before
    // getCamConfigParam can answer from it.
    r.rebuildCamConfigParams();
    EXPECT_EQ(r.camconfigParams.size(), 2) << "one parameter record per camera, empty or not";
    EXPECT_EQ(r.getCamConfigParam(2, "Mode"), "day");
    EXPECT_EQ(r.getCamConfigParam(2, "mode"), "night") << "names compare case-sensitively";
    EXPECT_EQ(r.getCamConfigParam(1, "Mode"), "");
    // Camera 3 is not in the list; the answer is the same empty text as for camera 1, which has no
    // camconfig.
    EXPECT_EQ(r.getCamConfigParam(3, "Mode"), "");
}

TEST(SiteRecordFromRequest, GroupNameAndUrlByServtype)
{
    struct Case { var servtype; const char* group; const char* name; const char* url; };
    // Servtypes 0 and 3 take the url as their name, 2 keeps the url but leaves the name empty, and
    // the unknown 7 falls back to the stored group and drops the url.
    const Case cases[] = {
        { 0, "Temporary Servers", "10.0.0.9", "10.0.0.9" },
        { 3, "Temporary Servers", "10.0.0.9", "10.0.0.9" },
        { 2, "Multicast Servers", "", "10.0.0.9" },
        { 7, "Stored Image Servers", "", "" },
    };
    for (const auto& c : cases)
    {
        SiteRecord r(object({ { "servtype", c.servtype }, { "url", "10.0.0.9" } }), {});
        EXPECT_EQ(r.group, c.group) << json(c.servtype);
        EXPECT_EQ(r.name, c.name) << json(c.servtype);
        EXPECT_EQ(r.url, c.url) << json(c.servtype);
    }
    // A local files request carries no url, so one is made from the id: "L1" gives "Local_L1",
    // which also serves as site_id. The last of the five limits becomes
    // default_max_live_multiway_vlo.
    SiteRecord local(object({ { "servtype", 1 }, { "id", "L1" }, { "files", array({ "a.par" }) }, { "timeline", 100 } }),
                     { 1, 2, 3, 4, 5 });
    EXPECT_EQ(local.url, "Local_L1");
    EXPECT_EQ(local.group, "Local Files");
    EXPECT_EQ(local.site_id, "Local_L1");
    EXPECT_EQ(local.timeline, 100);
    EXPECT_EQ(local.default_max_live_multiway_vlo, 5);

    // A group and name in the request go before the derived ones; servtype 0 would otherwise give
    // "Temporary Servers" and the name "h".
    SiteRecord grouped(object({ { "servtype", 0 }, { "url", "h" }, { "group", "Stored Image Servers" }, { "name", "N" } }), {});
    EXPECT_EQ(grouped.group, "Stored Image Servers");
    EXPECT_EQ(grouped.name, "N");
}

TEST(SiteRecordMulticast, AppendingACameraRenumbersIt)
{
    SiteRecord a(object({ { "servtype", 2 }, { "url", "m" }, { "cameraList", array({ object({ { "title", "one" } }) }) } }), {});
    SiteRecord b(object({ { "servtype", 2 }, { "url", "m" }, { "cameraList", array({ object({ { "title", "two" } }) }) } }), {});
    // The added camera gets its position in the list as both numbers: one camera is there already,
    // so it becomes 2.
    a.appendFirstCameraOf(b);
    ASSERT_EQ(a.cameraList.size(), 2);
    EXPECT_EQ(a.cameraList[1]["title"], var("two"));
    EXPECT_EQ(a.cameraList[1]["alias_camera_num"], var(2));
    EXPECT_EQ(a.cameraList[1]["phys_camera_num"], var(2));
    // Copying a juce::var that holds an object shares that object, so numbering the appended
    // camera without cloning it first would change b too.
    EXPECT_FALSE(b.cameraList[0].hasProperty("alias_camera_num")) << "the other record is left alone";
}

TEST(SiteRecordDetails, ApplyingADetailsResult)
{
    // Each value set here differs from what the plain server result should leave behind, so a step
    // that is skipped shows up below.
    SiteRecord r;
    r.available = false;
    r.timestamp = 77;
    r.map_hotspots = "keep";
    r.cameraList = array({ object({ { "alias_camera_num", 1 }, { "camconfig", "x=old" } }) });
    r.rebuildCamConfigParams();

    // A plain server: "available" comes back, timestamp resets, the cameras' parameters follow the
    // new camera list.
    r.applyServerDetails(object({ { "site_id", "" }, { "sw_version", "5.1" }, { "max_live_multiway_hi", "9" },
                                  { "cameraList", array({ object({ { "alias_camera_num", 4 }, { "camconfig", "x=new" } }) }) } }));
    EXPECT_TRUE(r.available);
    EXPECT_EQ(r.timestamp, 0);
    EXPECT_EQ(r.sw_version, "5.1");
    // The limit arrives as the text "9" and has to be converted to a number.
    EXPECT_EQ(r.max_live_multiway_hi, 9);
    EXPECT_EQ(r.getCamConfigParam(4, "x"), "new");
    // Camera 1 has gone with the old list; parameters added to the lookup without a rebuild would
    // still answer "old" here.
    EXPECT_EQ(r.getCamConfigParam(1, "x"), "");

    // A decoder: its site list changes, map and proxy fields stay.
    r.applyServerDetails(object({ { "servtype", 3 }, { "sites", array({ object({ { "site_id", "A" } }) }) },
                                  { "map_hotspots", "new" }, { "db_proxy", 1 }, { "timestamp", 5 } }));
    EXPECT_EQ(r.servtype, 3);
    EXPECT_EQ(r.siteList.size(), 1);
    EXPECT_EQ(r.map_hotspots, "keep");
    EXPECT_EQ(r.db_proxy, 0);
    EXPECT_EQ(r.timestamp, 5);

    // A result that is not an object changes nothing. Handled as an empty plain server result, it
    // would set timestamp back to 0.
    r.applyServerDetails(var("not an object"));
    EXPECT_EQ(r.timestamp, 5);
}

TEST(SiteHealth, SeverityLevels)
{
    // Low severities are the worse ones: 1 and 2 give level 2, 3 to 5 give level 1. Values outside
    // 1 to 5, negative ones included, give 0.
    const std::pair<int, int> levels[] = { { 0, 0 }, { 1, 2 }, { 2, 2 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 0 }, { -1, 0 } };
    for (const auto& [severity, level] : levels)
        EXPECT_EQ(healthLevelFromSeverity(severity), level) << severity;
}

namespace
{
// These three build a health report from the outside in: a CheckList of entries, each with an id
// and its checks. The id is "host" or a camera number as text.
var report(std::initializer_list<var> entries) { return object({ { "CheckList", var(juce::Array<var>(entries)) } }); }
var entry(const char* id, std::initializer_list<var> checks) { return object({ { "id", id }, { "Check", var(juce::Array<var>(checks)) } }); }
var check(const char* variable, var testValue, int severity)
{
    return object({ { "Variable", variable }, { "TestValue", testValue }, { "RetSeverity", severity } });
}
} // namespace

TEST(SiteHealth, CameraFailureBits)
{
    // Camera n is bit n - 1 of the mask, so 0b100 marks camera 3. The disk check has a worse
    // severity but does not count towards a camera's result.
    const auto r = report({ entry("host", { check("cam_fail_mask[]", 0b100, 4), check("disk", 1, 1) }) });
    struct Case { int camera; var report; int expected; };
    // A set bit gives the level of the mask check's severity, so 4 gives 1. Without a camera or a
    // host entry the answer is 2, not good. A mask of -1 widened to 64 bits has bit 39 set, which
    // is camera 40, whereas camera 65 would need bit 64, and C++ does not define a 64-bit shift
    // that far.
    const Case cases[] = {
        { 3, r, 1 },                                                   // bit 2 set, severity 4
        { 1, r, 0 },                                                   // bit clear, host entry seen
        { 0, r, 2 },                                                   // no camera
        { 3, report({ entry("2", { check("cam_fail_mask[]", 4, 4) }) }), 2 },   // no host entry
        { 3, var(), 2 },
        { 40, report({ entry("host", { check("cam_fail_mask[]", -1, 2) }) }), 2 }, // sign-widened mask
        { 65, report({ entry("host", { check("cam_fail_mask[]", -1, 2) }) }), 0 }, // beyond 64: no bit
        { 3, report({ entry("host", { check("cam_fail_mask[]", 4, 0) }) }), 0 },  // severity 0 is not tested
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeCamfailHealth(c.camera, c.report), c.expected) << c.camera << " " << json(c.report);
}

TEST(SiteHealth, HealthCheckResultRatesHostAndCameras)
{
    SiteRecord r;
    r.cameraList = array({ object({ { "alias_camera_num", 3 } }), object({ { "alias_camera_num", 4 } }) });
    // The report travels as JSON text inside "data", so applyHealthCheck has to parse it before
    // rating anything.
    const auto data = juce::JSON::toString(report({ entry("host", { check("temp", 1, 4) }), entry("3", { check("video", 0, 1) }),
                                                    entry("4", { check("video", 0, 6), check("x", 0, 0) }) }));
    r.applyHealthCheck(object({ { "data", data } }));
    // The host takes the worst level of the whole report, cameras included: its own severity 4
    // would give 1, but camera 3's severity 1 gives 2.
    EXPECT_EQ(r.hosthealth, 2);
    ASSERT_EQ(r.health.size(), 2);
    // health follows the order of cameraList, so index 0 is camera 3 and index 1 is camera 4.
    EXPECT_EQ(r.health[0]["health_severity"], var(2));
    EXPECT_EQ(r.health[1]["health_severity"], var(0));

    // A device that could not be asked: the host is a fault (never good), the cameras keep their
    // last health.
    r.applyHealthCheck(object({ { "data", juce::JSON::toString(report({ entry("3", { check("video", 0, 4) }) })) } }));
    // This report has no host entry; camera 3's severity 4 alone sets the host to 1. It also
    // leaves camera 3 at 1, the value that must survive the next result.
    EXPECT_EQ(r.hosthealth, 1);
    r.applyHealthCheck(object({ { "data", "Unavailable" } }));
    EXPECT_EQ(r.hosthealth, 2);
    EXPECT_EQ(r.health[0]["health_severity"], var(1));

    // A report that is not JSON rates everything good.
    r.applyHealthCheck(object({ { "data", "{broken" } }));
    // Unlike "Unavailable", this overwrites the earlier levels: the host goes from 2 to 0 and
    // camera 3 from 1 to 0.
    EXPECT_EQ(r.hosthealth, 0);
    EXPECT_EQ(r.health[0]["health_severity"], var(0));
}

TEST(SiteRecordValues, IntegerConversionIsSafeForOutsideValues)
{
    // Text is read up to the first character that is not part of the number. Doubles lose their
    // fraction and are clamped, since C++ leaves converting an out-of-range double to int
    // undefined. Overlong digit texts are clamped as well, but a 64-bit integer keeps its low 32
    // bits: 4294967297 is 2^32 + 1 and gives 1.
    const std::pair<var, int> cases[] = {
        { var(12), 12 }, { var("12abc"), 12 }, { var(" -7"), -7 }, { var(""), 0 }, { var(), 0 }, { var(true), 1 },
        { var(2.9), 2 }, { var(1e300), std::numeric_limits<int>::max() }, { var(-1e300), std::numeric_limits<int>::min() },
        { var("99999999999999999999999"), std::numeric_limits<int>::max() }, { var((juce::int64) 4294967297LL), 1 },
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(varToInt(value), expected) << json(value);
}

TEST(FolderRecords, NewFoldersHaveDistinctIdsAndNoParent)
{
    juce::StringArray ids;
    for (int i = 0; i < 50; ++i)
    {
        // The default constructor alone has to supply the id; nothing is assigned to the folder
        // afterwards.
        const FolderRecord folder;
        const auto stored = folder.toVar();
        EXPECT_EQ(keysOf(stored).joinIntoString(","), "name,id,folderId");
        EXPECT_EQ(stored["folderId"].toString(), juce::String()) << "a new folder is a top-level one";
        EXPECT_EQ(stored["name"].toString(), juce::String());
        const auto id = folder.id;
        // The checks below fix the form as a letter followed by five letters or digits, which
        // leaves 52 * 62^5, about 47.6 billion, possible ids.
        ASSERT_EQ(id.length(), 6) << id;
        EXPECT_TRUE(juce::CharacterFunctions::isLetter(id[0])) << id;
        EXPECT_TRUE(id.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")) << id;
        // A repeated id is not added, so the count after the loop falls below 50. The comparison
        // is case-sensitive.
        ids.addIfNotAlreadyThere(id);
    }
    EXPECT_EQ(ids.size(), 50) << "two folders with one id would be refused by the database";
}

TEST(StoredPresetRecords, StoredFormReadsBackInOrderAndAnswersInMessageForm)
{
    StoredPtzEntry entry("Depot");
    // Presets come in nested under "param" with the short keys z, x and y; the stored form below
    // calls them zoom, offsetX and offsetY.
    auto store = [&entry](int camera, int preset, double z, double x, double y) {
        entry.setPreset(object({ { "camera_alias", camera }, { "param", object({ { "preset", preset }, { "z", z }, { "x", x }, { "y", y } }) } }));
    };
    // The numbers are stored out of order, so the result shows that cameras and presets keep the
    // order of first arrival: 7 before 2, and 4 before 1.
    store(7, 4, 2.0, 0.25, -0.5);
    store(2, 1, 1.5, 0.0, 0.0);
    store(7, 1, 3.0, 0.5, 0.5);
    store(7, 4, 2.5, 0.75, -0.25); // the same camera and preset again: changed, not added

    const auto stored = entry.toVar();
    // Preset 4 of camera 7 holds the values of the last call but stays in first place, so a change
    // neither moves nor duplicates an entry.
    EXPECT_EQ(json(stored), R"({"site_id": "Depot", "channels": [{"alias_camera_num": 7, "presets": [{"preset": 4, "zoom": 2.5, "offsetX": 0.75, "offsetY": -0.25}, )"
                            R"({"preset": 1, "zoom": 3.0, "offsetX": 0.5, "offsetY": 0.5}]}, {"alias_camera_num": 2, "presets": [{"preset": 1, "zoom": 1.5, "offsetX": 0.0, "offsetY": 0.0}]}]})");

    StoredPtzEntry readBack;
    readBack.fromVar(juce::JSON::parse(juce::JSON::toString(stored)));
    // Comparing the texts covers order, key names and number format together, after a trip through
    // JSON.
    EXPECT_EQ(json(readBack.toVar()), json(stored));
    // Here the preset number sits beside camera_alias instead of under "param", and the answer
    // uses the short keys again.
    EXPECT_EQ(json(readBack.findChannel(object({ { "camera_alias", 7 }, { "preset", 1 } }))), R"({"preset": 1, "z": 3.0, "x": 0.5, "y": 0.5})");
    EXPECT_TRUE(readBack.findChannel(object({ { "camera_alias", 7 }, { "preset", 5 } })).isVoid()) << "no such preset";
    EXPECT_TRUE(readBack.findChannel(object({ { "camera_alias", 3 }, { "preset", 1 } })).isVoid()) << "no such camera";
}
