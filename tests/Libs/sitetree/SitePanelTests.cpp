// The site panel's own controls and layout, and the site-tree plug-in frame on a layout: lock
// mode, moving, the layout record and the messages it relays.
#include "SiteTreeTestSupport.h"

#include "SiteTreePluginComponent.h"

using namespace sitetreetest;

namespace
{
// When SetUp skips for want of a display, googletest leaves out the test body but still runs
// TearDown, which then finds both pointers null.
struct Panel : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        environment = std::make_unique<Environment>();
        console = std::make_unique<Console>(getUserFolder().getChildFile("tarnwell.json"), 240, 500);
        console->database->setAsyncQueryRunner(nullptr);
    }
    void TearDown() override
    {
        // The console goes before the environment it was created in, the reverse of SetUp. The
        // members' declaration order would destroy them in the same sequence.
        console = nullptr;
        environment = nullptr;
    }
    std::unique_ptr<Environment> environment;
    std::unique_ptr<Console> console;
};

// The plug-in manager's side: the frames' messages.
struct FrameOwner : GuiPluginComponents::Listener
{
    void pluginComponentMessage(GuiPluginComponents* frame, const juce::var& message) override
    {
        // Both lists grow together, so a frame and its message share an index until a test clears
        // the messages alone; after that the indices no longer match. The frame pointers are not
        // owned.
        frames.add(frame);
        messages.add(message);
    }
    juce::Array<GuiPluginComponents*> frames;
    MessageLog messages;
};

// A layout area holding one frame, in a window.
struct Layout : juce::Component
{
    Layout() { setSize(800, 600); }
};
} // namespace

TEST_F(Panel, AddressBoxAndDisconnectSendTheirMessages)
{
    auto& panel = *console->panel;
    console->fromPanel.clear();
    // triggerClick only posts the click, while the return key's handler is called directly. The
    // click has to be dispatched before the check, or an empty log would say nothing about the
    // button.
    panel.addButton.triggerClick();
    panel.textEditorReturnKeyPressed(panel.addressEditor);
    ASSERT_TRUE(dispatchPosted());   // the click
    EXPECT_TRUE(console->fromPanel.withAction("server_add").isEmpty()) << "an empty address sends nothing";

    panel.addressEditor.setText("10.20.30.40");
    // The direct call sends first, so adds[0] is the return key's message, with "mode": 1, and
    // adds[1] is the button's, without a mode. Both carry the address, so the box still holds its
    // text after the first send.
    panel.textEditorReturnKeyPressed(panel.addressEditor);
    panel.addButton.triggerClick();
    panel.disconnectButton.triggerClick();
    pump(50);
    const auto adds = console->fromPanel.withAction("server_add");
    ASSERT_EQ(adds.size(), 2);
    EXPECT_EQ(json(adds[0]), R"({"type": "SiteDatabase", "origin": "SitePanelComponent", "action": "server_add", "mode": 1, "url": "10.20.30.40", "user": "", "pass": ""})");
    EXPECT_EQ(json(adds[1]), R"({"type": "SiteDatabase", "origin": "SitePanelComponent", "action": "server_add", "url": "10.20.30.40", "user": "", "pass": ""})");
    EXPECT_EQ(json(console->fromPanel.withAction("disconnect")[0]), R"({"type": "SelectionChange", "origin": "SitePanelComponent", "action": "disconnect"})");
}

TEST_F(Panel, LayoutFollowsTheWidth)
{
    auto& panel = *console->panel;
    struct Case { int width, height; bool shown; juce::Rectangle<int> tree, group, editor, add, disconnect; };
    // At 240x500 the group takes the bottom 76 pixels (500 - 76 = 424), and the tree runs from 40
    // to 4 above it, 380 high. The add button ends 8 from the right edge (186 + 46 = 232), and the
    // editor stops 4 before the button (8 + 174 = 182). Width 28 is the narrowest that shows the
    // controls; there the add button shrinks to 8. At height 60 the group would start at -16, so
    // it is held at 0 with the full height, and the tree gets no height.
    const Case cases[] = {
        { 240, 500, true, { 4, 40, 232, 380 }, { 0, 424, 240, 76 }, { 8, 440, 174, 24 }, { 186, 440, 46, 24 }, { 8, 468, 224, 24 } },
        { 28, 500, true, { 4, 40, 20, 380 }, { 0, 424, 28, 76 }, { 8, 440, -38, 24 }, { 12, 440, 8, 24 }, { 8, 468, 12, 24 } },
        { 27, 500, false, {}, {}, {}, {}, {} },
        { 240, 60, true, { 4, 40, 232, 0 }, { 0, 0, 240, 60 }, { 8, 16, 174, 24 }, { 186, 16, 46, 24 }, { 8, 44, 224, 24 } },
    };
    for (const auto& c : cases)
    {
        panel.setSize(c.width, c.height);
        // The stored width follows the panel even at 27, where the controls are hidden.
        EXPECT_EQ(panel.storedWidth, c.width);
        for (juce::Component* child : { (juce::Component*) &panel.getSiteTree(), (juce::Component*) &panel.addressGroup,
                                        (juce::Component*) &panel.addressEditor, (juce::Component*) &panel.addButton,
                                        (juce::Component*) &panel.disconnectButton })
            EXPECT_EQ(child->isVisible(), c.shown) << c.width;
        // The hidden case lists no rectangles, so only its width and visibility are compared.
        if (! c.shown)
            continue;
        EXPECT_EQ(panel.getSiteTree().getBounds(), c.tree) << c.width << "x" << c.height;
        EXPECT_EQ(panel.addressGroup.getBounds(), c.group) << c.width << "x" << c.height;
        // The table keeps the plain arithmetic, 28 - 66 = -38, but a JUCE component turns a
        // negative width into 0, so the expected value is raised to 0 as well.
        EXPECT_EQ(panel.addressEditor.getBounds(), c.editor.withWidth(juce::jmax(0, c.editor.getWidth()))) << c.width << "x" << c.height;
        EXPECT_EQ(panel.addButton.getBounds(), c.add) << c.width << "x" << c.height;
        EXPECT_EQ(panel.disconnectButton.getBounds(), c.disconnect) << c.width << "x" << c.height;
    }
    EXPECT_EQ(SitePanelComponent::getBanner().getWidth(), SitePanelComponent::bannerWidth);
    EXPECT_EQ(SitePanelComponent::getBanner().getHeight(), SitePanelComponent::bannerHeight);
}

TEST_F(Panel, PluginFrameFollowsTheLayoutLockAndReportsMoves)
{
    FrameOwner owner;
    Layout layout;
    // Adding the frame to the layout does not pass ownership. Locals are destroyed in reverse
    // order, so the window goes first, then the frame, and the layout and the owner outlive the
    // frame that refers to them.
    auto frame = std::make_unique<SiteTreePluginComponent>(nullptr, &owner);
    EXPECT_EQ(frame->getWidth(), SiteTreePluginComponent::defaultWidth);
    EXPECT_EQ(frame->getHeight(), SiteTreePluginComponent::defaultHeight);
    layout.addAndMakeVisible(*frame);
    frame->setTopLeftPosition(100, 100);
    PanelWindow window("Plug-in frame test", layout);
    ASSERT_TRUE(pumpUntil([&] { return frame->isShowing(); }));
    // A new frame is locked, as a layout is used; the layout's unlock (the palette opened) frees it.
    EXPECT_TRUE(frame->isLocked());
    EXPECT_FALSE(frame->getResizer().isVisible());
    frame->actionListenerCallback(R"({"type": "LayoutChanged", "origin": "MainContentComponent", "action": "lock", "mode": false})");
    EXPECT_FALSE(frame->isLocked());
    // getLocalPoint turns a point inside the button into frame coordinates, and getComponentAt
    // gives the component that would receive a click there.
    EXPECT_EQ(frame->getComponentAt(frame->getLocalPoint(&frame->getPanel().addButton, juce::Point<int>(10, 10))), frame.get())
        << "unlocked, clicks on the panel reach the frame";
    // The frame is 200 square: a border of 4 on each side leaves 192 for the panel, and the corner
    // ends 2 short of the edge (188 + 10 = 198).
    EXPECT_EQ(frame->getPanel().getBounds(), juce::Rectangle<int>(4, 4, 192, 192));
    EXPECT_EQ(frame->getResizer().getBounds(), juce::Rectangle<int>(188, 188, 10, 10));
    EXPECT_TRUE(frame->getResizer().isVisible());

    Mouse mouse;
    // A click without movement reports nothing; a drag moves the frame and reports once.
    mouse.click(*frame, { 100, 100 });
    EXPECT_TRUE(owner.messages.messages.isEmpty());
    mouse.drag(*frame, { 100, 100 }, *frame, { 130, 120 });
    EXPECT_EQ(frame->getPosition(), juce::Point<int>(130, 120));
    ASSERT_EQ(owner.messages.messages.size(), 1);
    // The report carries neither position nor id, so the receiver has to tell the frame by the
    // pointer passed with it.
    EXPECT_EQ(json(owner.messages.messages[0]), R"({"type": "LayoutChanged", "origin": "SiteTreePluginComponent"})");
    EXPECT_EQ(owner.frames[0], frame.get());

    // Dragging keeps the whole frame inside the layout.
    mouse.drag(*frame, { 100, 100 }, layout, { 1200, 900 });
    // Held at (100, 100), the frame would land at (1100, 800); the limits are 800 - 200 = 600 and
    // 600 - 200 = 400.
    EXPECT_EQ(frame->getBounds(), juce::Rectangle<int>(600, 400, 200, 200));

    // Locked: no moving, no resize corner, the panel's controls take the clicks, "Delete" is off.
    frame->actionListenerCallback(R"({"type": "LayoutChanged", "action": "lock", "mode": true})");
    EXPECT_TRUE(frame->isLocked());
    EXPECT_FALSE(frame->getResizer().isVisible());
    const auto before = frame->getPosition();
    // The press at (2, 2) falls in the 4 pixel border outside the panel, so it reaches the frame
    // even while locked, and it is the lock that stops the move.
    mouse.drag(*frame, { 2, 2 }, layout, { 100, 100 });
    EXPECT_EQ(frame->getPosition(), before);
    EXPECT_EQ(describeMenu(frame->buildPopupMenu()), juce::StringArray({ "Locked[t]", "-", "Settings", "Delete[d]" }));
    const auto onButton = frame->getLocalPoint(&frame->getPanel().addButton, juce::Point<int>(10, 10));
    EXPECT_EQ(frame->getComponentAt(onButton), &frame->getPanel().addButton) << "locked, the panel's controls take clicks";
    owner.messages.clear();
    frame->getPanel().addressEditor.setText("10.9.9.9");
    frame->getPanel().addButton.triggerClick();
    pump(30);
    ASSERT_EQ(owner.messages.withAction("server_add").size(), 1) << "the panel's messages leave through the frame";

    // Other "LayoutChanged" messages and the frame's own are not acted on.
    frame->actionListenerCallback(R"({"type": "LayoutChanged", "action": "move", "mode": false})");
    frame->actionListenerCallback(R"({"type": "LayoutChanged", "origin": "SiteTreePluginComponent", "action": "lock", "mode": false})");
    EXPECT_TRUE(frame->isLocked());
    // The menu's "Locked" unlocks again and "Delete" asks the owner.
    frame->handleMenuResult(SiteTreePluginComponent::lockedId);
    EXPECT_FALSE(frame->isLocked());
    EXPECT_EQ(frame->getComponentAt(onButton), frame.get()) << "unlocked, clicks fall through to the frame";
    owner.messages.clear();
    // Settings is chosen before Delete, so the single message counted below also shows that
    // Settings sends the owner nothing.
    frame->handleMenuResult(SiteTreePluginComponent::settingsId);
    frame->handleMenuResult(SiteTreePluginComponent::deleteId);
    ASSERT_EQ(owner.messages.messages.size(), 1);
    EXPECT_EQ(json(owner.messages.messages[0]), R"({"type": "DeleteComponent", "origin": "SiteTreePluginComponent"})");

    layout.removeChildComponent(frame.get());
}

TEST_F(Panel, PluginFrameSavesAndRestoresItsPlace)
{
    FrameOwner owner;
    SiteTreePluginComponent frame(nullptr, &owner);
    frame.setBounds(30, 40, 250, 300);
    const auto saved = frame.saveLayout();
    // The id is read from the frame because it is not fixed by the test. The comparison is on
    // text, so the order of the properties counts too.
    EXPECT_EQ(json(saved), "{\"id\": \"" + frame.getId().toStdString() + R"(", "type": 12, "action": "layout", "x": 30, "y": 40, "width": 250, "height": 300})");

    struct Case { juce::var record; juce::Rectangle<int> bounds; const char* id; };
    // The records are applied in turn to one frame, so an id that is not replaced carries over. A
    // width of 0 discards the valid height too and gives 200x200, while the position is still
    // taken. A record with another action puts the frame at (0, 0) in its default size and leaves
    // the id alone. Numbers may come as text or fractions: "12" becomes 12 and 13.6 is cut to 13.
    const Case cases[] = {
        { object({ { "id", "abc123" }, { "type", 12 }, { "action", "layout" }, { "x", 5 }, { "y", 6 }, { "width", 300 }, { "height", 310 } }), { 5, 6, 300, 310 }, "abc123" },
        { object({ { "action", "layout" }, { "x", 7 }, { "y", 8 }, { "width", 0 }, { "height", 310 } }), { 7, 8, 200, 200 }, "abc123" },
        { object({ { "id", 5 }, { "action", "other" }, { "x", 7 }, { "y", 8 }, { "width", 300 }, { "height", 310 } }), { 0, 0, 200, 200 }, "abc123" },
        { object({ { "id", "x9" }, { "action", "layout" }, { "x", "12" }, { "y", 13.6 }, { "width", 222 }, { "height", 233 } }), { 12, 13, 222, 233 }, "x9" },
    };
    for (const auto& c : cases)
    {
        frame.restoreLayout(c.record);
        EXPECT_EQ(frame.getBounds(), c.bounds) << json(c.record);
        EXPECT_EQ(frame.getId(), juce::String(c.id)) << json(c.record);
    }

    // Other components' broadcasts reach the panel's tree: a database change rebuilds it.
    console->database->getFolderList().add(new FolderRecord())->setName("Relayed");
    frame.actionListenerCallback(R"({"type": "SiteDatabaseChanged", "origin": "SiteDatabase", "action": "folder_add"})");
    auto& root = frame.getPanel().getSiteTree().getRoot();
    // The group is looked up afresh on each pass and may be null until the rebuild has run.
    EXPECT_TRUE(pumpUntil([&] {
        auto* group = root.findGroup(sitegroups::storedImageServers);
        return group != nullptr && group->getNumSubItems() == 1;
    }));
}
