// The site tree built from a real site-database file, in a window under the X display: the rows
// item by item and on screen, camera selection by click, keyboard and drag, and what the rows
// send and what comes back from the database.
#include "SiteTreeTestSupport.h"

#include "JuceTestSupport.h"

#include "CameraItem.h"
#include "DecoderItem.h"
#include "FolderItem.h"
#include "HttpUploadComponent.h"
#include "GroupItem.h"
#include "RenameFolderComponent.h"
#include "SiteEditComponent.h"
#include "SiteDecoderEditComponent.h"
#include "SiteItem.h"

using namespace sitetreetest;

namespace
{
// Folders North > Gates and South; four servers (one filed in North, one in Gates, one without
// cameras, one in the top level with four cameras) and one decoder with a site and a camera.
juce::String databaseText()
{
    const auto camera = [](int alias, const char* title, bool telemetry = false, const char* siteId = "depot") {
        return object({ { "site_id", siteId }, { "title", title }, { "alias_camera_num", alias }, { "phys_camera_num", alias },
                        { "telemetry", telemetry }, { "remote_focus", telemetry }, { "coax_osd", false } });
    };
    const auto file = object({
        { "folders", array({ object({ { "name", "North" }, { "id", "F1" }, { "folderId", "" } }),
                             object({ { "name", "Gates" }, { "id", "F2" }, { "folderId", "F1" } }),
                             object({ { "name", "South" }, { "id", "F3" }, { "folderId", "" } }) }) },
        { "servers", array({ object({ { "id", "S1" }, { "servtype", 0 }, { "name", "Depot" }, { "url", "10.0.0.1" }, { "siteId", "depot" },
                                      { "user", "op" }, { "pass_video", encryptStoredPassword("video-pass") }, { "display_maxcams", 0 },
                                      { "cameraList_v2", array({ camera(1, "Dock", true), camera(2, "Unavailable"), camera(3, "Available"),
                                                                 camera(4, "Yard") }) } }),
                             object({ { "id", "S2" }, { "servtype", 0 }, { "name", "Office" }, { "url", "10.0.0.2" }, { "folderId", "F1" },
                                      { "cameraList_v2", array({ camera(1, "Hall", false, "10.0.0.2") }) } }),
                             object({ { "id", "S3" }, { "servtype", 0 }, { "name", "Gatehouse" }, { "url", "10.0.0.3" }, { "folderId", "F2" },
                                      { "cameraList_v2", array({ camera(1, "Barrier", false, "10.0.0.3") }) } }),
                             object({ { "id", "S4" }, { "servtype", 0 }, { "name", "Empty" }, { "url", "10.0.0.4" } }) }) },
        { "decoders", array({ object({ { "id", "D1" }, { "servtype", 3 }, { "name", "Wall" }, { "url", "10.0.0.9" },
                                       { "siteList", array({ object({ { "url", "10.0.0.1" }, { "site_id", "depot" }, { "connection_https", 0 } }) }) },
                                       { "cameraList_v2", array({ camera(1, "Wall 1", false, "wall") }) } }) }) },
    });
    return juce::JSON::toString(file);
}

struct SiteTree : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        environment = std::make_unique<Environment>();
        file = getUserFolder().getChildFile("tarnwell.json");
        ASSERT_TRUE(file.replaceWithText(databaseText()));
        console = std::make_unique<Console>(file);
        // The rows' requests are read here; no device is asked.
        console->database->setAsyncQueryRunner(nullptr);
    }
    void TearDown() override
    {
        console = nullptr;
        environment = nullptr;
    }

    template <typename Item>
    Item& item(std::initializer_list<const char*> path)
    {
        auto* found = dynamic_cast<Item*>(console->find(path));
        if (found == nullptr)
            throw std::runtime_error("no such row: " + console->rows().joinIntoString("\n").toStdString());
        return *found;
    }

    // Reads the saved file back as the next start would.
    juce::var savedFile() const { return juce::JSON::parse(file); }

    std::unique_ptr<Environment> environment;
    juce::File file;
    std::unique_ptr<Console> console;
};

const char* storedImages = "Stored Image Servers_grp";
} // namespace

TEST_F(SiteTree, GroupsFoldersSitesAndDecodersComeFromTheFile)
{
    EXPECT_EQ(console->rows(), juce::StringArray({ "Stored Image Servers_grp", "  North_folder", "  South_folder", "  Depot_site",
                                                   "  Empty_site", "Kavro Decoders_grp", "  Wall_decoder" }));

    // Opened rows list what they hold: cameras that may be shown, sub-folders before sites.
    item<SiteItem>({ storedImages, "Depot_site" }).setOpen(true);
    item<FolderItem>({ storedImages, "North_folder" }).setOpen(true);
    item<FolderItem>({ storedImages, "North_folder", "Gates_folder" }).setOpen(true);
    item<DecoderItem>({ "Kavro Decoders_grp", "Wall_decoder" }).setOpen(true);
    item<SiteItem>({ storedImages, "Empty_site" }).setOpen(true);
    EXPECT_EQ(console->rows(),
              juce::StringArray({ "Stored Image Servers_grp", "  North_folder", "    Gates_folder", "      Gatehouse_site", "    Office_site",
                                  "  South_folder", "  Depot_site", "    Dock_cam", "    Yard_cam", "  Empty_site", "    Acquiring list_cam",
                                  "Kavro Decoders_grp", "  Wall_decoder", "    depot_dsite", "    Wall 1_cam" }));

    auto& dock = item<CameraItem>({ storedImages, "Depot_site", "Dock_cam" });
    EXPECT_EQ(dock.getText(), "1:Dock");
    EXPECT_EQ(dock.id, "S1") << "a camera row carries its site's id";
    EXPECT_EQ(item<CameraItem>({ storedImages, "Empty_site", "Acquiring list_cam" }).getText(), "0:Acquiring list");
    EXPECT_FALSE(item<FolderItem>({ storedImages, "South_folder" }).mightContainSubItems()) << "an empty folder has no open button";
    EXPECT_EQ(item<GroupItem>({ storedImages }).getItemHeight(), 20);
    EXPECT_EQ(item<FolderItem>({ storedImages, "North_folder" }).getItemHeight(), 22);

    // The site without cameras asked for them once, with its connection.
    // Rows whose device has not answered yet (timestamp 0) asked for their lists once each, with
    // their connection: the site with cameras from the file, the decoder, the site without any.
    const auto asked = console->fromPanel.withAction("server_update");
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(json(asked[0]), R"({"type": "SiteDatabase", "action": "server_update", "id": "S1", "mode": 1, "url": "10.0.0.1", "user": "op", "pass": "video-pass", "connection_https": 0})");
    EXPECT_EQ(asked[1]["id"], juce::var("D1"));
    EXPECT_EQ(asked[1]["mode"], juce::var(8));
    EXPECT_EQ(json(asked[2]), R"({"type": "SiteDatabase", "action": "server_update", "id": "S4", "mode": 1, "url": "10.0.0.4", "user": "", "pass": "", "connection_https": 0})");
    // Closing and opening again within ten seconds, and a rebuild meanwhile, ask no more.
    auto& empty = item<SiteItem>({ storedImages, "Empty_site" });
    empty.setOpen(false);
    empty.setOpen(true);
    console->waitForRebuild();
    EXPECT_EQ(console->fromPanel.withAction("server_update").size(), 3);
}

TEST_F(SiteTree, RowsShowHealthAndSelectionOnScreen)
{
    // Health as a health check leaves it: the site's dots and each camera's square.
    auto* depot = console->database->findSiteById("S1");
    depot->hosthealth = 2;
    depot->health = array({ object({ { "health_severity", 2 } }), object({}), object({}), object({ { "health_severity", 1 } }) });
    console->database->findSiteById("S4")->hosthealth = 1;
    console->waitForRebuild();
    const auto text = juce::Colours::white;
    console->panel->setColour(sitetree::rowTextColourId, text);
    console->panel->setColour(sitetree::panelBackgroundColourId, juce::Colour(0xff101820));
    console->treeView().setColour(juce::TreeView::backgroundColourId, juce::Colours::black);
    item<SiteItem>({ storedImages, "Depot_site" }).setOpen(true);
    console->rowPoint(item<CameraItem>({ storedImages, "Depot_site", "Yard_cam" }));
    const auto picture = console->screenshot("sitetree-rows.png");
    ASSERT_TRUE(picture.isValid());

    // Counts pixels of a colour within a row's first `width` pixels after its indent.
    const auto count = [&](juce::TreeViewItem& row, int from, int width, std::function<bool(juce::Colour)> match) {
        const auto inTree = row.getItemPosition(true);
        const auto origin = console->window->getLocalPoint(&console->treeView(), inTree.getPosition());
        int n = 0;
        for (int y = origin.y; y < origin.y + row.getItemHeight(); ++y)
            for (int x = origin.x + from; x < origin.x + from + width; ++x)
                if (match(picture.getPixelAt(x, y)))
                    ++n;
        return n;
    };
    const auto near = [](juce::Colour wanted) {
        return [wanted](juce::Colour c) {
            return std::abs(c.getRed() - wanted.getRed()) < 40 && std::abs(c.getGreen() - wanted.getGreen()) < 40
                   && std::abs(c.getBlue() - wanted.getBlue()) < 40;
        };
    };
    auto& depotRow = item<SiteItem>({ storedImages, "Depot_site" });
    auto& emptyRow = item<SiteItem>({ storedImages, "Empty_site" });
    auto& dock = item<CameraItem>({ storedImages, "Depot_site", "Dock_cam" });
    auto& yard = item<CameraItem>({ storedImages, "Depot_site", "Yard_cam" });
    EXPECT_GT(count(depotRow, 0, 8, near(juce::Colour(0xff0000ff))), 12) << "a faulty site draws filled blue dots";
    EXPECT_GT(count(emptyRow, 0, 8, near(juce::Colour(0xff00ffff))), 12) << "a site with warnings draws filled cyan dots";
    EXPECT_EQ(count(emptyRow, 0, 8, near(juce::Colour(0xff0000ff))), 0);
    EXPECT_GT(count(dock, 0, 14, near(juce::Colour(0xffff0000))), 20) << "a camera with a fault has a red square";
    EXPECT_GT(count(yard, 0, 14, near(juce::Colour(0xffffff00))), 20) << "a camera with a warning has a yellow square";
    EXPECT_EQ(count(yard, 0, 14, near(juce::Colour(0xffff0000))), 0);
    EXPECT_GT(count(dock, 24, 60, near(text)), 10) << "the camera's number and title are drawn";
    EXPECT_GT(count(depotRow, 10, 60, near(text)), 10) << "the site's name is drawn";

    // The banner sits above the tree.
    std::set<uint32_t> bannerColours;
    for (int y = 4; y < 46; y += 2)
        for (int x = 30; x < 250; x += 2)
            bannerColours.insert(picture.getPixelAt(x, y).getARGB());
    EXPECT_GT(bannerColours.size(), 20u) << "the banner picture is drawn";
}

TEST_F(SiteTree, EveryRowIsReadableUnderTheDefaultScheme)
{
    // The Default scheme as the console applies it: white tree, black text, and black for the
    // console's own id 0x1000504 (which the framework also reads as the odd rows' background).
    struct SchemeLook
    {
        explicit SchemeLook(juce::Component& c) : window(c)
        {
            look.setColour(juce::TreeView::backgroundColourId, juce::Colours::white);
            look.setColour(sitetree::rowTextColourId, juce::Colours::black);
            look.setColour(sitetree::selectedRowTextColourId, juce::Colours::black);
            window.setLookAndFeel(&look);
        }
        ~SchemeLook() { window.setLookAndFeel(nullptr); }
        juce::Component& window;
        juce::LookAndFeel_V4 look;
    } schemeLook(*console->window);

    item<SiteItem>({ storedImages, "Depot_site" }).setOpen(true);
    std::vector<juce::TreeViewItem*> rows { &item<GroupItem>({ storedImages }), &item<SiteItem>({ storedImages, "Depot_site" }),
                                            &item<CameraItem>({ storedImages, "Depot_site", "Dock_cam" }),
                                            &item<CameraItem>({ storedImages, "Depot_site", "Yard_cam" }),
                                            &item<SiteItem>({ storedImages, "Empty_site" }) };
    for (auto* row : rows)
        console->rowPoint(*row);
    const auto picture = console->screenshot("sitetree-default-scheme.png");
    ASSERT_TRUE(picture.isValid());

    for (auto* row : rows)
    {
        const auto inTree = row->getItemPosition(true);
        const auto origin = console->window->getLocalPoint(&console->treeView(), inTree.getPosition());
        int dark = 0, light = 0;
        for (int y = origin.y; y < origin.y + row->getItemHeight(); ++y)
            for (int x = origin.x; x < origin.x + 120; ++x)
                (picture.getPixelAt(x, y).getBrightness() < 0.3f ? dark : light) += 1;
        SCOPED_TRACE(row->getUniqueName().toStdString());
        EXPECT_GT(dark, 10) << "the row's text is drawn";
        EXPECT_GT(light, dark * 2) << "the row is drawn over the white tree, not over a black stripe";
    }
}

TEST_F(SiteTree, ACameraIsSelectedByClickOrKeyboardAndDraggedWithoutSelecting)
{
    auto& depot = item<SiteItem>({ storedImages, "Depot_site" });
    depot.setOpen(true);
    pump(50);
    auto& yard = item<CameraItem>({ storedImages, "Depot_site", "Yard_cam" });
    auto& tree = console->treeView();
    Mouse mouse;

    console->fromPanel.clear();
    mouse.click(tree, console->rowPoint(yard));
    auto selections = console->fromPanel.withAction("cameraSelect");
    ASSERT_EQ(selections.size(), 1) << "one click, one selection";
    EXPECT_EQ(json(selections[0]),
              R"({"type": "SelectionChange", "origin": "CameraItem", "action": "cameraSelect", "id": "S1", "servType": 0, "site_id": "depot", "title": "Yard", "timeline": 0, "phys_camera_num": 4, "alias_camera_num": 4})");

    // The arrow key moves the selection to the camera above: one more selection.
    console->fromPanel.clear();
    tree.grabKeyboardFocus();
    pump(30);
    tree.keyPressed(juce::KeyPress(juce::KeyPress::upKey));
    pump(30);
    selections = console->fromPanel.withAction("cameraSelect");
    ASSERT_EQ(selections.size(), 1);
    EXPECT_EQ(selections[0]["title"], juce::var("Dock"));

    // Dragging the camera out of the tree selects nothing and offers the camera.
    struct Target : juce::Component, juce::DragAndDropTarget
    {
        bool isInterestedInDragSource(const SourceDetails&) override { return true; }
        void itemDropped(const SourceDetails& d) override { dropped = d.description; }
        juce::var dropped;
    } target;
    target.setSize(120, 120);
    console->panel->getSiteTree().addAndMakeVisible(target);
    target.setTopLeftPosition(150, 400);
    console->fromPanel.clear();
    mouse.drag(tree, console->rowPoint(yard), target, { 60, 60 });
    ASSERT_TRUE(pumpUntil([&] { return target.dropped.isObject(); }));
    EXPECT_TRUE(console->fromPanel.withAction("cameraSelect").isEmpty());
    EXPECT_EQ(json(target.dropped),
              R"({"type": "CameraItem", "origin": "CameraItem", "action": "cameraDrag", "id": "S1", "servType": 0, "site_id": "depot", "title": "Yard", "timeline": 0, "phys_camera_num": 4, "alias_camera_num": 4})");
    EXPECT_FALSE(yard.isClickPending());
}

TEST_F(SiteTree, SelectionFromTheDatabaseIsShownWithoutBeingSent)
{
    auto& depot = item<SiteItem>({ storedImages, "Depot_site" });
    depot.setOpen(true);
    console->fromPanel.clear();
    // The database selects site and camera (a tile asked for camera 4): first match of the list.
    console->database->selectSite("S1", "0,4,1", 0);
    console->waitForRebuild();
    EXPECT_TRUE(depot.isSiteSelected());
    EXPECT_TRUE(item<CameraItem>({ storedImages, "Depot_site", "Yard_cam" }).isSelected());
    EXPECT_FALSE(item<CameraItem>({ storedImages, "Depot_site", "Dock_cam" }).isSelected());
    EXPECT_TRUE(console->fromPanel.withAction("cameraSelect").isEmpty()) << "a selection shown is not a selection made";

    // A site filed in a folder selects the folder's row.
    item<FolderItem>({ storedImages, "North_folder" }).setOpen(true);
    console->database->selectSite("S2", "1", 0);
    console->waitForRebuild();
    EXPECT_TRUE(item<FolderItem>({ storedImages, "North_folder" }).isSelected());
    console->database->selectSite("S1", "", 0);
    console->waitForRebuild();
    EXPECT_FALSE(item<FolderItem>({ storedImages, "North_folder" }).isSelected());
    EXPECT_FALSE(item<CameraItem>({ storedImages, "Depot_site", "Yard_cam" }).isSelected()) << "no camera named: none selected";
}

TEST_F(SiteTree, FolderActionsRoundTripThroughTheSavedFile)
{
    // A sub-folder of North, renamed through its dialog.
    auto& north = item<FolderItem>({ storedImages, "North_folder" });
    north.handleMenuResult(FolderItem::newFolderId);
    console->waitForRebuild();
    north.setOpen(true);
    auto& fresh = item<FolderItem>({ storedImages, "North_folder", "New Folder_folder" });
    const auto freshId = fresh.getId();

    fresh.handleMenuResult(FolderItem::renameId);
    auto* dialog = waitForDialog<RenameFolderComponent>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameEditor->getText(), "New Folder");
    EXPECT_TRUE(dialog->nameEditor->hasKeyboardFocus(true)) << "the name is ready to be typed over";
    dialog->nameEditor->setText("Barrier Gate");
    dialog->okButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return ! console->fromPanel.withAction("folder_rename").isEmpty(); }));
    console->waitForRebuild();
    EXPECT_NE(console->find({ storedImages, "North_folder", "Barrier Gate_folder" }), nullptr) << console->rows().joinIntoString("\n");

    // A cancelled rename sends nothing.
    item<FolderItem>({ storedImages, "North_folder", "Barrier Gate_folder" }).handleMenuResult(FolderItem::renameId);
    dialog = waitForDialog<RenameFolderComponent>();
    ASSERT_NE(dialog, nullptr);
    console->fromPanel.clear();
    dialog->cancelButton.triggerClick();
    // The dialog has closed and its result has been handed on.
    ASSERT_TRUE(pumpUntil([] { return findOpenDialog<RenameFolderComponent>() == nullptr; }));
    ASSERT_TRUE(dispatchPosted());
    EXPECT_TRUE(console->fromPanel.withAction("folder_rename").isEmpty());

    // A top-level folder from the group's menu, shown among the top-level folders (the folder
    // list also holds the sub-folders before it), above the group's sites.
    item<GroupItem>({ storedImages }).handleMenuResult(GroupItem::newFolderId);
    console->waitForRebuild();
    ASSERT_NE(console->find({ storedImages, "New Folder_folder" }), nullptr) << console->rows().joinIntoString("\n");
    auto& group = item<GroupItem>({ storedImages });
    juce::StringArray children;
    for (int i = 0; i < group.getNumSubItems(); ++i)
        children.add(group.getSubItem(i)->getUniqueName());
    EXPECT_EQ(children, juce::StringArray({ "North_folder", "South_folder", "New Folder_folder", "Depot_site", "Empty_site" }));

    // The file holds the new folders as soon as the save has run.
    ASSERT_TRUE(pumpUntil([&] { return ! console->database->isSavePending(); }));
    auto saved = savedFile();
    juce::StringArray names;
    for (const auto& f : *saved["folders"].getArray())
        names.add(f["name"].toString() + "<" + f["folderId"].toString());
    EXPECT_EQ(names, juce::StringArray({ "North<", "Gates<F1", "South<", "Barrier Gate<F1", "New Folder<" }));

    // Deleting North keeps what it held reachable: its sub-folders and its site move up.
    item<FolderItem>({ storedImages, "North_folder" }).handleMenuResult(FolderItem::deleteId);
    console->waitForRebuild();
    EXPECT_EQ(console->find({ storedImages, "North_folder" }), nullptr);
    for (const char* row : { "Gates_folder", "Barrier Gate_folder", "Office_site" })
        EXPECT_NE(console->find({ storedImages, row }), nullptr) << row << "\n" << console->rows().joinIntoString("\n").toStdString();
    ASSERT_TRUE(pumpUntil([&] { return ! console->database->isSavePending(); }));
    saved = savedFile();
    for (const auto& f : *saved["folders"].getArray())
        EXPECT_EQ(f["folderId"].toString(), "") << f["name"].toString();
    for (const auto& s : *saved["servers"].getArray())
    {
        if (s["id"] == juce::var("S2"))
        {
            EXPECT_EQ(s["folderId"].toString(), "");
        }
    }

    // The saved file rebuilds the same tree.
    console = nullptr;
    console = std::make_unique<Console>(file);
    console->database->setAsyncQueryRunner(nullptr);
    EXPECT_EQ(console->rows(), juce::StringArray({ "Stored Image Servers_grp", "  Gates_folder", "  South_folder", "  Barrier Gate_folder",
                                                   "  New Folder_folder", "  Depot_site", "  Office_site", "  Empty_site",
                                                   "Kavro Decoders_grp", "  Wall_decoder" }));
    EXPECT_EQ(item<FolderItem>({ storedImages, "Barrier Gate_folder" }).getId(), freshId);
}

TEST_F(SiteTree, ASiteDraggedOntoAFolderIsFiledThereAndSaved)
{
    auto& tree = console->treeView();
    auto& south = item<FolderItem>({ storedImages, "South_folder" });
    auto& depot = item<SiteItem>({ storedImages, "Depot_site" });
    Mouse mouse;
    mouse.drag(tree, console->rowPoint(depot), tree, console->rowPoint(south));
    ASSERT_TRUE(pumpUntil([&] { return ! console->fromPanel.withAction("itemDropped").isEmpty(); }));
    EXPECT_EQ(json(console->fromPanel.withAction("itemDropped")[0]),
              R"({"type": "SiteDatabase", "origin": "FolderItem", "action": "itemDropped", "id": "S1", "folderid": "F3", "insert": ""})");
    console->waitForRebuild();
    EXPECT_EQ(console->find({ storedImages, "Depot_site" }), nullptr);
    south.setOpen(true);
    EXPECT_NE(console->find({ storedImages, "South_folder", "Depot_site" }), nullptr) << console->rows().joinIntoString("\n");
    ASSERT_TRUE(pumpUntil([&] { return ! console->database->isSavePending(); }));
    const auto saved = savedFile();
    for (const auto& s : *saved["servers"].getArray())
    {
        if (s["id"] == juce::var("S1"))
        {
            EXPECT_EQ(s["folderId"].toString(), "F3");
        }
    }

    // Dropped on the group's gap after its last row, it goes back to the top level, last.
    auto& group = item<GroupItem>({ storedImages });
    const auto description = sitetree::siteDrag("S1", sitegroups::storedImageServers);
    console->fromPanel.clear();
    group.itemDropped({ description, &tree, {} }, group.getNumSubItems());
    EXPECT_EQ(json(console->fromPanel.messages[0]),
              R"({"type": "SiteDatabase", "origin": "GroupItem", "action": "itemDropped", "id": "S1", "folderid": "", "group": "Stored Image Servers", "insert": ""})");
    // Dropped on a folder row of the group, no "insert".
    console->fromPanel.clear();
    group.itemDropped({ description, &tree, {} }, 0);
    EXPECT_FALSE(console->fromPanel.messages[0].hasProperty("insert"));
}

// A quick-added device lands in "Temporary Servers"; the operator files it by dropping it on the
// header of the open "Stored Image Servers" group, above or below the header's middle.
TEST_F(SiteTree, ASiteDroppedOnAnOpenGroupsHeaderJoinsThatGroup)
{
    auto& tree = console->treeView();
    for (const int offset : { -4, 4 })
    {
        auto* visitor = new SiteRecord();
        visitor->id = "T" + juce::String(offset);
        visitor->name = "Visitor" + juce::String(offset);
        visitor->url = "10.0.0." + juce::String(60 + offset);
        visitor->group = sitegroups::temporaryServers;
        console->database->addSite(std::unique_ptr<SiteRecord>(visitor));
        console->waitForRebuild();
        const auto rowName = visitor->name + "_site";
        auto& row = item<SiteItem>({ "Temporary Servers_grp", rowName.toRawUTF8() });
        auto& stored = item<GroupItem>({ storedImages });
        ASSERT_TRUE(stored.isOpen() && stored.getNumSubItems() > 0) << "an open group with rows";
        console->fromPanel.clear();
        Mouse mouse;
        mouse.drag(tree, console->rowPoint(row), tree, console->rowPoint(stored) + juce::Point<int>(0, offset));
        ASSERT_TRUE(pumpUntil([&] { return ! console->fromPanel.withAction("itemDropped").isEmpty(); })) << "offset " << offset;
        const auto dropped = console->fromPanel.withAction("itemDropped")[0];
        EXPECT_EQ(dropped["origin"].toString(), "GroupItem") << offset;
        EXPECT_EQ(dropped["id"].toString(), visitor->id) << offset;
        EXPECT_EQ(dropped["group"].toString(), sitegroups::storedImageServers) << offset;
        console->waitForRebuild();
        EXPECT_NE(console->find({ storedImages, rowName.toRawUTF8() }), nullptr) << console->rows().joinIntoString("\n");
    }
}

TEST_F(SiteTree, DecoderRowsSendTheirRequestsAndTheirDialogsEditTheSavedDecoder)
{
    auto& wall = item<DecoderItem>({ "Kavro Decoders_grp", "Wall_decoder" });
    EXPECT_EQ(describeMenu(wall.buildPopupMenu()), juce::StringArray({ "Refresh", "-", "Store Layout", "-", "Delete", "-", "Properties" }));

    console->fromPanel.clear();
    wall.handleMenuResult(DecoderItem::storeLayoutId);
    wall.handleMenuResult(DecoderItem::refreshId);
    auto& depot = item<SiteItem>({ storedImages, "Depot_site" });
    EXPECT_TRUE(wall.isInterestedInDragSource({ depot.getDragSourceDescription(), nullptr, {} }));
    wall.itemDropped({ depot.getDragSourceDescription(), nullptr, {} }, 0);
    ASSERT_EQ(console->fromPanel.messages.size(), 3);
    EXPECT_EQ(json(console->fromPanel.messages[0]), R"({"type": "SiteDatabase", "origin": "DecoderItem", "action": "decoder_store_layout", "id": "D1"})");
    EXPECT_EQ(console->fromPanel.messages[1]["mode"], juce::var(8));
    EXPECT_EQ(json(console->fromPanel.messages[2]), R"({"type": "SiteDatabase", "origin": "DecoderItem", "action": "decoder_server_add", "id": "D1", "site_uid": "S1"})");

    wall.setOpen(true);
    auto& entry = item<DecoderSiteItem>({ "Kavro Decoders_grp", "Wall_decoder", "depot_dsite" });
    console->fromPanel.clear();
    entry.handleMenuResult(DecoderSiteItem::refreshId);
    entry.handleMenuResult(DecoderSiteItem::deleteId);
    EXPECT_EQ(json(console->fromPanel.messages[0]),
              R"({"type": "SiteDatabase", "origin": "DecoderSiteItem", "action": "decoder_site_refresh", "id": "D1", "site_id": "depot"})");
    EXPECT_EQ(console->fromPanel.messages[1]["action"], juce::var("decoder_server_remove"));

    // "Properties": the decoder's own dialog, its edits saved in the file.
    wall.handleMenuResult(DecoderItem::propertiesId);
    auto* dialog = waitForDialog<SiteDecoderEditComponent>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameEditor->getText(), "Wall");
    dialog->nameEditor->setText("Control Room");
    dialog->okButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return ! console->fromPanel.withAction("server_edit").isEmpty(); }));
    console->waitForRebuild();
    EXPECT_NE(console->find({ "Kavro Decoders_grp", "Control Room_decoder" }), nullptr) << console->rows().joinIntoString("\n");
    ASSERT_TRUE(pumpUntil([&] { return ! console->database->isSavePending(); }));
    EXPECT_EQ(savedFile()["decoders"][0]["name"], juce::var("Control Room"));

    // "Delete" removes the decoder from the tree and the file.
    item<DecoderItem>({ "Kavro Decoders_grp", "Control Room_decoder" }).handleMenuResult(DecoderItem::deleteId);
    console->waitForRebuild();
    EXPECT_EQ(console->rows(), juce::StringArray({ "Stored Image Servers_grp", "  North_folder", "  South_folder", "  Depot_site",
                                                   "  Empty_site", "Kavro Decoders_grp" }));
    ASSERT_TRUE(pumpUntil([&] { return ! console->database->isSavePending(); }));
    EXPECT_TRUE(savedFile()["decoders"].isVoid());
}

TEST_F(SiteTree, ADialogOfARowThatWentSendsNothing)
{
    auto& depot = item<SiteItem>({ storedImages, "Depot_site" });
    depot.handleMenuResult(SiteItem::propertiesId);
    auto* dialog = waitForDialog<SiteEditComponent>();
    ASSERT_NE(dialog, nullptr);
    // The site goes (another console, a script) while its dialog is open.
    console->database->handleRequest(object({ { "type", "SiteDatabase" }, { "action", "server_remove" }, { "id", "S1" } }));
    console->waitForRebuild();
    ASSERT_EQ(console->find({ storedImages, "Depot_site" }), nullptr);
    console->fromPanel.clear();
    dialog->okButton.triggerClick();
    // The dialog has closed and its result has been handed on.
    ASSERT_TRUE(pumpUntil([] { return findOpenDialog<SiteEditComponent>() == nullptr; }));
    ASSERT_TRUE(dispatchPosted());
    EXPECT_TRUE(console->fromPanel.withAction("server_edit").isEmpty());

    // While it exists, the accepted dialog sends what it shows.
    auto& empty = item<SiteItem>({ storedImages, "Empty_site" });
    empty.handleMenuResult(SiteItem::propertiesId);
    dialog = waitForDialog<SiteEditComponent>();
    ASSERT_NE(dialog, nullptr);
    dialog->editor("name").setText("Empty yard");
    dialog->okButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return ! console->fromPanel.withAction("server_edit").isEmpty(); }));
    const auto edit = console->fromPanel.withAction("server_edit")[0];
    EXPECT_EQ(edit["id"], juce::var("S4"));
    EXPECT_EQ(edit["name"], juce::var("Empty yard"));
    console->waitForRebuild();
    EXPECT_NE(console->find({ storedImages, "Empty yard_site" }), nullptr);
}

TEST_F(SiteTree, StatusTextsAndEmptyListsShowOneRowOrNone)
{
    // A device status, a set of recording files without cameras, a multicast server without
    // cameras, a decoder knowing nothing yet and one with a status of its own.
    auto* depot = console->database->findSiteById("S1");
    depot->status = "Authentication error";
    auto* files = new SiteRecord();
    files->id = "L1";
    files->name = "Recordings";
    files->url = "file-set";
    files->servtype = servtypes::localFiles;
    files->group = sitegroups::localFiles;
    console->database->addSite(std::unique_ptr<SiteRecord>(files));
    auto* multicast = new SiteRecord();
    multicast->id = "M1";
    multicast->name = "Stream";
    multicast->url = "mcast.10.9.9.9";
    multicast->servtype = servtypes::multicast;
    multicast->group = sitegroups::multicastServers;
    console->database->addSite(std::unique_ptr<SiteRecord>(multicast));
    auto* bare = new SiteRecord();
    bare->id = "D2";
    bare->name = "Spare";
    bare->url = "10.0.0.10";
    bare->servtype = servtypes::decoder;
    bare->group = sitegroups::decoders;
    console->database->addSite(std::unique_ptr<SiteRecord>(bare));
    console->database->findSiteById("D1")->status = "Connection error";
    console->waitForRebuild();

    for (auto path : { std::vector<const char*> { storedImages, "Depot_site" }, { "Local Files_grp", "Recordings_site" },
                       { "Multicast Servers_grp", "Stream_site" }, { "Kavro Decoders_grp", "Spare_decoder" },
                       { "Kavro Decoders_grp", "Wall_decoder" } })
    {
        auto* row = console->find({ path[0], path[1] });
        ASSERT_NE(row, nullptr) << path[1] << "\n" << console->rows().joinIntoString("\n");
        row->setOpen(true);
    }
    const auto children = [&](const char* group, const char* row) {
        juce::StringArray out;
        auto* item = console->find({ group, row });
        for (int i = 0; i < item->getNumSubItems(); ++i)
            out.add(dynamic_cast<CameraItem*>(item->getSubItem(i))->getText());
        return out;
    };
    EXPECT_EQ(children(storedImages, "Depot_site"), juce::StringArray({ "0:Authentication error" })) << "the status, whatever the list";
    // A refused login says in words what is missing and where to give it, on the row and the site.
    {
        auto* depotRow = console->find({ storedImages, "Depot_site" });
        auto* refused = dynamic_cast<CameraItem*>(depotRow->getSubItem(0));
        ASSERT_NE(refused, nullptr);
        for (const auto& tip : { refused->getTooltip(), depotRow->getTooltip() })
        {
            EXPECT_TRUE(tip.contains("login")) << tip;
            EXPECT_TRUE(tip.contains("Properties")) << tip;
        }
        auto* wall = console->find({ "Kavro Decoders_grp", "Wall_decoder" });
        EXPECT_FALSE(dynamic_cast<CameraItem*>(wall->getSubItem(0))->getTooltip().contains("login")) << "a connection error is no login matter";
    }
    EXPECT_EQ(children("Local Files_grp", "Recordings_site"), juce::StringArray({ "0:Parfile Error" }));
    EXPECT_TRUE(children("Multicast Servers_grp", "Stream_site").isEmpty());
    EXPECT_EQ(children("Kavro Decoders_grp", "Spare_decoder"), juce::StringArray({ "0:Refresh required" }));
    EXPECT_EQ(children("Kavro Decoders_grp", "Wall_decoder"), juce::StringArray({ "0:Connection error" }));
    EXPECT_EQ(describeMenu(item<SiteItem>({ "Local Files_grp", "Recordings_site" }).buildPopupMenu()), juce::StringArray({ "Delete" }));
    EXPECT_EQ(describeMenu(item<GroupItem>({ storedImages }).buildPopupMenu()), juce::StringArray({ "New Folder", "Delete", "-", "Properties" }));

    // The depot's status clears: its cameras come back.
    depot->status = {};
    console->waitForRebuild();
    EXPECT_EQ(children(storedImages, "Depot_site"), juce::StringArray({ "1:Dock", "4:Yard" }));
}

// A site whose device's certificate the console refused shows that, and not its cameras, and
// says on the row and on the site what the operator can do about it.
TEST_F(SiteTree, ARefusedCertificateIsTheSitesRowWithWhatToDo)
{
    auto* depot = console->database->findSiteById("S1");
    depot->status = "Certificate refused: not from an authority this console trusts";
    console->waitForRebuild();
    auto* site = console->find({ storedImages, "Depot_site" });
    ASSERT_NE(site, nullptr) << console->rows().joinIntoString("\n");
    site->setOpen(true);
    ASSERT_EQ(site->getNumSubItems(), 1);
    auto* row = dynamic_cast<CameraItem*>(site->getSubItem(0));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->getText(), juce::String("0:Certificate refused: not from an authority this console trusts"));
    for (const auto& tip : { row->getTooltip(), site->getTooltip() })
        EXPECT_TRUE(tip.contains("certificate") && tip.contains("BT_TLS_CA_FILE")) << tip;
}

TEST_F(SiteTree, FileUploadOpensTheUploadDialogOfTheSite)
{
    item<SiteItem>({ storedImages, "Depot_site" }).handleMenuResult(SiteItem::fileUploadId);
    auto* dialog = waitForDialog<HttpUploadComponent>();
    ASSERT_NE(dialog, nullptr);
    auto* window = dialog->findParentComponentOfClass<juce::DialogWindow>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "File Upload");
    EXPECT_EQ(dialog->getLocationEditor().getText(), HttpUploadComponent::defaultLocation);
    window->exitModalState(0);
    pump(50);
}

TEST_F(SiteTree, RootFollowsTheGroupsOfTheDatabase)
{
    // A second tree, told of a change right after this one: its rebuild shows that this one's
    // deferred rebuild, if any was started, has come due too.
    SitePanelComponent witness;
    const juce::String change = R"({"type": "SiteDatabaseChanged", "origin": "SiteDatabase", "action": "server_remove"})";
    const auto afterWitness = [&] {
        const int before = witness.getSiteTree().getRoot().getRebuildCount();
        witness.getSiteTree().actionListenerCallback(change);
        return pumpUntil([&] { return witness.getSiteTree().getRoot().getRebuildCount() > before; });
    };

    // A change the tree itself announced, and other messages, start no rebuild.
    const int rebuilds = console->root().getRebuildCount();
    console->panel->actionListenerCallback(R"({"type": "SiteDatabaseChanged", "origin": "SiteTreeComponent"})");
    console->panel->actionListenerCallback(R"({"type": "Other", "origin": "SiteDatabase"})");
    console->panel->actionListenerCallback("not json");
    ASSERT_TRUE(afterWitness());
    EXPECT_EQ(console->root().getRebuildCount(), rebuilds);

    // A new group appears at its list position.
    auto* temporary = new SiteRecord();
    temporary->id = "T1";
    temporary->name = "Visitor";
    temporary->url = "10.0.0.50";
    temporary->group = sitegroups::temporaryServers;
    console->database->addSite(std::unique_ptr<SiteRecord>(temporary));
    console->waitForRebuild();
    EXPECT_EQ(console->rows()[console->rows().size() - 2], "Temporary Servers_grp") << "the group's list position: last";
    EXPECT_NE(console->find({ "Temporary Servers_grp", "Visitor_site" }), nullptr);

    // A hidden tree does not rebuild; shown again, it does.
    console->database->getSiteList().removeObject(console->database->findSiteById("S4"));
    auto& hidden = console->panel->getSiteTree();
    hidden.setVisible(false);
    const int hiddenBefore = hidden.getRoot().getRebuildCount();
    hidden.actionListenerCallback(change);
    ASSERT_TRUE(afterWitness());
    EXPECT_EQ(hidden.getRoot().getRebuildCount(), hiddenBefore);
    EXPECT_NE(console->find({ storedImages, "Empty_site" }), nullptr);
    hidden.setVisible(true);
    console->waitForRebuild();
    EXPECT_EQ(console->find({ storedImages, "Empty_site" }), nullptr);

    // A burst of notices (sites announced or expiring together): one rebuild takes them all.
    const int burst = console->root().getRebuildCount();
    for (int i = 0; i < 300; ++i)
        console->panel->actionListenerCallback(change);
    EXPECT_TRUE(pumpUntil([&] { return console->root().getRebuildCount() == burst + 1; }));
    ASSERT_TRUE(afterWitness());
    EXPECT_EQ(console->root().getRebuildCount(), burst + 1);
    // A notice after that rebuild gets one of its own.
    console->panel->actionListenerCallback(change);
    EXPECT_TRUE(pumpUntil([&] { return console->root().getRebuildCount() == burst + 2; }));

    // A tree that is gone before its deferred rebuild fires is simply not rebuilt.
    SiteDatabase::notifyHierarchyChanged();
    console->window = nullptr;
    console->panel = nullptr;
    ASSERT_TRUE(afterWitness());
}

// Announced sites come and go several times a second: a change of the multicast sites alone
// brings only their group up to date, while a change of the stored estate, or a notice the
// database did not send, brings every group up to date as before. (A stored site renamed
// behind the tree's back shows which rows were brought up to date.)
TEST_F(SiteTree, AChangeOfTheMulticastSitesAloneBringsOnlyTheirGroupUpToDate)
{
    const auto announced = [](const char* origin, const char* action) {
        const auto url = juce::String("mcast.") + origin;
        const auto camera = object({ { "site_id", url }, { "phys_camera_num", 0 }, { "alias_camera_num", 0 }, { "title", "Session" },
                                     { "data", object({ { "join", "239.1.2.3" }, { "port", 5004 }, { "attribs", array({}) } }) },
                                     { "telemetry", false }, { "remote_focus", 0 }, { "coax_osd", 0 } });
        return object({ { "type", "SiteDatabase" }, { "origin", "MainContentComponent" }, { "action", action }, { "servtype", 2 },
                        { "name", origin }, { "url", url }, { "user", "" }, { "pass", "" }, { "cameraList", array({ camera }) } });
    };
    const auto rebuiltAfter = [&](const std::function<void()>& change) {
        const int before = console->root().getRebuildCount();
        change();
        return pumpUntil([&] { return console->root().getRebuildCount() > before; });
    };
    const auto renameBehindTheTreesBack = [&](const char* name) { console->database->findSiteById("S4")->name = name; };
    const char* multicast = "Multicast Servers_grp";

    // The notices of the start have been saved.
    ASSERT_TRUE(pumpUntil([&] { return ! console->database->isSavePending() && ! console->database->hasChangedSinceSaved(); }, 10s));
    renameBehindTheTreesBack("Renamed");
    ASSERT_TRUE(rebuiltAfter([&] { console->database->handleRequests({ announced("10.1.1.1", "server_add") }); }));
    EXPECT_NE(console->find({ multicast, "10.1.1.1_site" }), nullptr) << console->rows().joinIntoString("\n");
    EXPECT_NE(console->find({ storedImages, "Empty_site" }), nullptr) << "the stored rows were left alone";
    EXPECT_FALSE(console->database->hasChangedSinceSaved()) << "the file keeps no multicast site";
    ASSERT_TRUE(rebuiltAfter([&] { console->database->handleRequests({ announced("10.1.1.1", "server_remove") }); }));
    EXPECT_EQ(console->find({ multicast, "10.1.1.1_site" }), nullptr);
    EXPECT_NE(console->find({ storedImages, "Empty_site" }), nullptr);

    // A batch that changes a stored site too brings both groups up to date.
    ASSERT_TRUE(rebuiltAfter([&] {
        console->database->handleRequests({ announced("10.2.2.2", "server_add"),
                                            object({ { "type", "SiteDatabase" }, { "action", "server_edit" }, { "id", "S1" }, { "name", "Depot 2" } }) });
    }));
    EXPECT_NE(console->find({ multicast, "10.2.2.2_site" }), nullptr);
    EXPECT_NE(console->find({ storedImages, "Depot 2_site" }), nullptr);
    EXPECT_NE(console->find({ storedImages, "Renamed_site" }), nullptr) << console->rows().joinIntoString("\n");

    // So does a notice of another part, which may stand for any change.
    renameBehindTheTreesBack("Again");
    ASSERT_TRUE(rebuiltAfter([&] {
        console->panel->actionListenerCallback(R"({"type": "SiteDatabaseChanged", "origin": "MainContentComponent", "action": "databaseloaded"})");
    }));
    EXPECT_NE(console->find({ storedImages, "Again_site" }), nullptr);
}

// An estate of a hundred thousand sites: the tree comes up within seconds, and a site added,
// renamed or removed holds the message loop for a moment only, not for a pass over every row
// per row, the save of the file a second later included.
TEST(SiteTreeOfALargeEstate, OpensQuicklyAndTakesAChangeWithoutHoldingTheLoop)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (CI runs Xvfb)";
    // On a quiet machine the release build opens the window in about 5 s and holds the loop
    // for 150 ms at a change, then some tens of milliseconds for the copy the save takes. The
    // limits are on the time the message thread runs, which a machine that runs the whole suite
    // at once beside a build hardly changes, and stay far below what the faults took: a pass
    // over every row for each row (372 s to open, 40 to 72 s a change) and a save built and
    // written on the message thread (540 ms). The wall-clock time of each wait only has to stay
    // short of a thread that blocks.
    // An instrumented debug tree runs this work forty times slower: it gets a fifth of the
    // estate (a pass over all rows for each row would still take minutes there) and wider limits.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr double openLimitMs = 120000.0, changeLimitMs = 10000.0, saveLimitMs = 2500.0;
    constexpr int siteCount = 20000;
#else
    constexpr double openLimitMs = 60000.0, changeLimitMs = 1500.0, saveLimitMs = 400.0;
    constexpr int siteCount = 100000;
#endif
    Environment environment;
    const auto file = getUserFolder().getChildFile("tarnwell.json");
    {
        juce::MemoryOutputStream text;
        text << R"({"folders": [{"name": "North", "id": "F1", "folderId": ""}], "servers": [)";
        for (int s = 0; s < siteCount; ++s)
            text << (s == 0 ? "" : ",") << R"({"id": "S)" << s << R"(", "servtype": 0, "name": "Site )" << s << R"(", "url": "10.)"
                 << (s / 65536) << "." << (s / 256 % 256) << "." << (s % 256) << R"(")" << (s % 100 == 0 ? R"(, "folderId": "F1")" : "")
                 << "}";
        text << "]}";
        ASSERT_TRUE(file.replaceWithText(text.toString()));
    }

    const auto started = std::chrono::steady_clock::now();
    const auto runningBefore = testsupport::threadRunningMs(::getpid(), testsupport::currentThreadId());
    Console console(file);
    const double openRunningMs = testsupport::threadRunningMs(::getpid(), testsupport::currentThreadId()) - runningBefore;
    const double openMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    console.database->setAsyncQueryRunner(nullptr);
    EXPECT_LE(openRunningMs, openLimitMs) << openMs << " ms in all";
    EXPECT_LE(openMs, 3 * openLimitMs) << openRunningMs << " ms of it running";
    const auto lastRow = "Site " + std::to_string(siteCount - 1) + "_site";
    ASSERT_NE(console.find({ storedImages, lastRow.c_str() }), nullptr);
    ASSERT_NE(console.find({ storedImages, "North_folder" }), nullptr);

    // The loop's largest gap while the change is taken and the tree rebuilt, and while the
    // file is saved.
    const auto rebuiltAfter = [&](const juce::var& request, const std::function<bool()>& shown) {
        auto rebuildProbe = std::make_unique<testsupport::LatenessProbe>();
        const int before = console.root().getRebuildCount();
        console.database->handleRequest(request);
        EXPECT_TRUE(pumpUntil([&] { return console.root().getRebuildCount() > before; }, 60s)) << json(request);
        pump(20);
        const auto rebuildGaps = rebuildProbe->waits();
        rebuildProbe.reset();
        testsupport::LatenessProbe saveProbe;
        EXPECT_TRUE(console.database->isSavePending()) << json(request);
        EXPECT_TRUE(pumpUntil([&] { return ! console.database->isSavePending(); }, 60s)) << json(request);
        pump(50);
        const auto saveGaps = saveProbe.waits();
        EXPECT_TRUE(shown()) << json(request);
        EXPECT_FALSE(console.database->hasChangedSinceSaved()) << json(request);
        EXPECT_TRUE(saveGaps.within(saveLimitMs, testsupport::wallWaitLimitMs)) << saveGaps << "\n" << json(request);
        return rebuildGaps;
    };
    const auto saved = [&] { return file.loadFileAsString(); };
    const double changeWallLimitMs = std::max(testsupport::wallWaitLimitMs, 2 * changeLimitMs);
    const juce::var added = object({ { "type", "SiteDatabase" }, { "action", "server_add" }, { "id", "NEW" }, { "servtype", 0 },
                                     { "name", "Newcomer" }, { "url", "10.9.9.9" },
                                     { "group", sitegroups::storedImageServers } });
    const auto addedGaps = rebuiltAfter(added, [&] { return console.find({ storedImages, "Newcomer_site" }) != nullptr; });
    EXPECT_TRUE(addedGaps.within(changeLimitMs, changeWallLimitMs)) << addedGaps;
    EXPECT_TRUE(saved().contains("\"Newcomer\""));
    const juce::var renamed = object({ { "type", "SiteDatabase" }, { "action", "server_edit" }, { "id", "S5001" }, { "name", "Renamed" } });
    const auto renamedGaps = rebuiltAfter(renamed, [&] { return console.find({ storedImages, "Renamed_site" }) != nullptr; });
    EXPECT_TRUE(renamedGaps.within(changeLimitMs, changeWallLimitMs)) << renamedGaps;
    EXPECT_TRUE(saved().contains("\"Renamed\""));
    const juce::var removed = object({ { "type", "SiteDatabase" }, { "action", "server_remove" }, { "id", "S7" } });
    const auto removedGaps = rebuiltAfter(removed, [&] { return console.find({ storedImages, "Site 7_site" }) == nullptr; });
    EXPECT_TRUE(removedGaps.within(changeLimitMs, changeWallLimitMs)) << removedGaps;
    EXPECT_NE(console.find({ storedImages, "Site 8_site" }), nullptr);
    EXPECT_FALSE(saved().contains("\"Site 7\""));
    EXPECT_TRUE(saved().contains("\"Site 8\""));
}
