#include "SiteDbTestSupport.h"

using namespace sitedbtest;
using juce::var;

namespace
{
struct CameraAnswers : ::testing::Test
{
    testsupport::TempDir dir { "sitedb-cam" };
    std::unique_ptr<SiteDatabase> db = std::make_unique<SiteDatabase>(asFile(dir / "tarnwell.json"));

    SiteRecord& addSite(const char* id, const char* url, int aliasesUpTo = 0)
    {
        auto* r = db->getSiteList().add(new SiteRecord());
        r->id = id;
        r->url = url;
        r->site_id = url;
        juce::Array<var> cameras;
        for (int a = 1; a <= aliasesUpTo; ++a)
            cameras.add(object({ { "alias_camera_num", a }, { "title", "Cam " + juce::String(a) } }));
        r->cameraList = var(cameras);
        return *r;
    }

    static juce::String ids(const var& group)
    {
        juce::StringArray list;
        if (auto* cameras = group["cameraList"].getArray())
            for (const auto& c : *cameras)
                list.add(c.isVoid() ? juce::String("void") : c["id"].toString());
        return list.joinIntoString(",");
    }
};
} // namespace

TEST_F(CameraAnswers, CameraGroupIdsOrderAndPresets)
{
    auto& s = addSite("S", "10.0.0.1", 4);
    s.connection_legacy = 1;
    auto& m = addSite("M", "239.0.0.1");
    m.servtype = 2;
    m.cameraList = array({ object({ { "title", "T" }, { "alias_camera_num", 1 } }), object({ { "title", "U" }, { "id", "own" }, { "alias_camera_num", 2 } }) });

    EXPECT_EQ(ids(db->buildCameraGroup("S", { 3, 1, 9 }, {}, 0)), "3_S,1_S,void") << "requested order; one element per position";
    EXPECT_EQ(ids(db->buildCameraGroup("M", {}, {}, 0)), "T_M,own") << "multicast cameras by title; an own id stays";
    EXPECT_EQ(ids(db->buildCameraGroup("S", { 0 }, {}, 0)), "1_S") << "alias 0 is the first camera";
    EXPECT_EQ(ids(db->buildCameraGroup(addSite("E", "empty").id, { 0 }, {}, 0)), "void");
    EXPECT_TRUE(db->buildCameraGroup("nobody", { 1 }, {}, 0).isVoid());
    // A site listing two cameras under one alias still answers one camera per asked position,
    // so the tile's segments and the presets stay in step.
    auto& d = addSite("D", "10.0.0.2");
    d.cameraList = array({ object({ { "alias_camera_num", 1 }, { "id", "first" } }), object({ { "alias_camera_num", 1 }, { "id", "again" } }),
                           object({ { "alias_camera_num", 2 }, { "id", "second" } }) });
    const auto twoPositions = db->buildCameraGroup("D", { 1, 2 }, { object({ { "preset", 5 }, { "z", 1.0 } }), object({ { "preset", 6 }, { "z", 2.0 } }) }, 0);
    EXPECT_EQ(ids(twoPositions), "first,second");
    EXPECT_EQ(twoPositions["cameraList"][1]["ptz"]["preset"], var(6));

    const auto group = db->buildCameraGroup("S", { 1 }, {}, 0);
    EXPECT_EQ(group["url"], var("10.0.0.1")) << "the group carries the site's full details";
    EXPECT_EQ(group["cameraList"][0]["connection_legacy"], var(1));
    EXPECT_TRUE(group["cameraList"][0]["ptz"].isVoid());
    EXPECT_FALSE(s.cameraList[0].hasProperty("id")) << "entries are copies";

    // An explicit position is taken as given; without "z" the stored one is looked up.
    db->storePtzPreset(object({ { "id", "S" }, { "camera_alias", 2 }, { "param", object({ { "preset", 4 }, { "z", 3.0 } }) } }));
    const auto explicitPtz = object({ { "preset", 1 }, { "z", 2.5 }, { "x", 0.5 } });
    const auto withPresets = db->buildCameraGroup("S", { 1, 2 }, { explicitPtz, object({ { "preset", 4 } }) }, 0);
    EXPECT_EQ(json(withPresets["cameraList"][0]["ptz"]), json(explicitPtz));
    EXPECT_EQ(withPresets["cameraList"][1]["ptz"]["z"], var(3.0));
    EXPECT_EQ(withPresets["cameraList"][1]["preset"], var(4));

    const auto one = db->getCamera("S", 2, 4, 0);
    EXPECT_EQ(ids(one), "2_S");
    EXPECT_EQ(one["cameraList"][0]["ptz"]["preset"], var(4));
}

TEST_F(CameraAnswers, CameraListRangesAndAccess)
{
    addSite("S", "h", 6);
    struct Case { int first; int count; const char* expected; };
    const Case cases[] = {
        { 5, 4, "5_S,6_S" }, { 9, 4, "1_S,2_S,3_S,4_S" }, { 0, 2, "1_S,2_S" }, { 2, 0, "" }, { 2, -1, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(db->getCameraList("S", c.first, c.count, 0)), c.expected) << c.first << "/" << c.count;

    const auto entry = db->getCameraList("S", 3, 1, 0)["cameraList"][0];
    EXPECT_EQ(entry["camera_alias"], var(3));
    EXPECT_EQ(entry["servtype"], var(0));
    EXPECT_TRUE(entry.hasProperty("ptz"));

    // Cameras the device restricts are left out: access 2 only with display_maxcams set.
    auto& r = addSite("R", "r");
    r.cameraList = array({ object({ { "alias_camera_num", 1 }, { "cam_access", 0 } }), object({ { "alias_camera_num", 2 }, { "cam_access", 2 } }),
                           object({ { "alias_camera_num", 3 }, { "cam_access", "1" } }) });
    EXPECT_EQ(ids(db->getCameraList("R", 0, 9, 0)), "3_R");
    r.display_maxcams = 4;
    EXPECT_EQ(ids(db->getCameraList("R", 0, 9, 0)), "2_R,3_R");
    EXPECT_TRUE(db->getCameraList("nobody", 0, 9, 0).isVoid());
}

TEST_F(CameraAnswers, MapDetailsAndCredentialFreeDescription)
{
    auto& s = addSite("S", "h");
    s.user = "admin";
    s.pass_menu = "pm";
    s.pass_video = "pv";
    s.pass_download = "pd";
    s.pass_mqtt = "pq";
    s.map_hotspot_graphics = "a.png,b.png";
    s.map_hotspots = "1!2!3,4!5";

    const auto map = db->getCameraMapDetails("S", 1);
    EXPECT_EQ(keysOf(map).joinIntoString(","), "camlist_version,site_id,name,url,user,pass_menu,pass_video,pass_download,map_hotspot_graphic,map_hotspots");
    EXPECT_EQ(map["map_hotspot_graphic"], var("b.png"));
    EXPECT_EQ(map["map_hotspots"], var("4,5"));
    EXPECT_EQ(db->getCameraMapDetails("S", 7)["map_hotspot_graphic"], var("b.png")) << "the map number is held in range";
    EXPECT_EQ(db->getCameraMapDetails("S", -3)["map_hotspots"], var("1,2,3"));

    const auto text = db->getServerDetailsJsonWithoutCredentials("S");
    for (const char* secret : { "admin", "\"pm\"", "\"pv\"", "\"pd\"", "\"pq\"", "pass_", "\"user\"" })
        EXPECT_FALSE(text.contains(secret)) << secret;
    EXPECT_TRUE(text.contains("\"url\""));
    EXPECT_EQ(db->getServerDetailsJsonWithoutCredentials("nobody"), "");
}

TEST_F(CameraAnswers, SiteLookupPasses)
{
    auto local = [this](const char* id, int from, int length) -> SiteRecord& {
        auto& r = addSite(id, (juce::String("Local_") + id).toRawUTF8());
        r.site_id = "S1";
        r.group = sitegroups::localFiles;
        r.servtype = 1;
        r.timeline = from;
        r.duration = length;
        r.folderId = "imports"; // so the later passes are told apart
        return r;
    };
    local("L1", 100, 60);
    local("L2", 160, 60);
    auto& inFolder = addSite("F1", "f");
    inFolder.site_id = "S1";
    inFolder.folderId = "folder";
    auto& top = addSite("T1", "t");
    top.site_id = "S1";

    EXPECT_EQ(db->findSiteById("S1", 160)->id, "L2");
    EXPECT_EQ(db->findSiteById("S1", 159)->id, "L1");
    EXPECT_EQ(db->findSiteById("S1", 220)->id, "T1") << "no file covers the time: the top-level site";
    EXPECT_EQ(db->findSiteById("t", 0)->id, "T1") << "by url";
    EXPECT_EQ(db->findSiteById("F1", 0)->id, "F1") << "by id first";
    EXPECT_EQ(db->findSiteById("nobody", 0), nullptr);
    top.site_id = "other";
    EXPECT_EQ(db->findSiteById("S1", 0)->id, "L1") << "any site of that site id last";

    EXPECT_EQ(db->getSiteField("T1", 9), var("t"));
    EXPECT_TRUE(db->getSiteField("nobody", 9).isVoid());
}

TEST_F(CameraAnswers, FolderContentsSiteListAndCamConfig)
{
    auto folder = std::make_unique<FolderRecord>();
    folder->id = "F";
    folder->name = "Yard";
    db->addFolder(std::move(folder));
    auto sub = std::make_unique<FolderRecord>();
    sub->id = "G";
    sub->name = "Gate";
    sub->folderId = "F";
    db->addFolder(std::move(sub));
    addSite("S1", "a").folderId = "F";
    addSite("S2", "b");

    const auto contents = db->getFolderContents("F");
    EXPECT_EQ(keysOf(contents).joinIntoString(","), "id,name,siteList,folderList");
    EXPECT_EQ(contents["siteList"].size(), 1);
    EXPECT_EQ(contents["folderList"][0]["id"], var("G"));
    EXPECT_TRUE(db->getFolderContents("G")["siteList"].isVoid());
    EXPECT_TRUE(db->getFolderContents("none").isVoid());

    EXPECT_EQ(json(juce::JSON::parse(db->buildSiteListJson("X"))),
              R"({"camlist_version": "1.1", "site_id": "X", "system_type": "KvHD", "sw_version": "2.0.0", "sites": [{"site_id": "a"}, {"site_id": "b"}]})");
    db->getSiteList().clear();
    EXPECT_TRUE(juce::JSON::parse(db->buildSiteListJson("X"))["sites"].isArray());

    // The parameter comes from the top-level site of that site id before one in a folder.
    auto& inFolder = addSite("A", "x");
    inFolder.site_id = "SITE";
    inFolder.folderId = "F";
    inFolder.cameraList = array({ object({ { "alias_camera_num", 1 }, { "camconfig", "p=folder" } }) });
    inFolder.rebuildCamConfigParams();
    EXPECT_EQ(db->getCamConfigParameter("SITE", 1, "p"), "folder");
    auto& topLevel = addSite("B", "y");
    topLevel.site_id = "SITE";
    topLevel.cameraList = array({ object({ { "alias_camera_num", 1 }, { "camconfig", "p=top" } }) });
    topLevel.rebuildCamConfigParams();
    EXPECT_EQ(db->getCamConfigParameter("SITE", 1, "p"), "top");
    EXPECT_EQ(db->getCamConfigParameter("NONE", 1, "p"), "");

    // Availability by site id, or of every site.
    EXPECT_TRUE(db->setSiteFlagBySiteId("anything", false, true));
    for (auto* site : db->getSiteList())
        EXPECT_FALSE(site->available);
    EXPECT_FALSE(db->setSiteFlagBySiteId("nobody", true, false));
}
