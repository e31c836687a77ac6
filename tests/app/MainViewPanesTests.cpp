// The main view's side panes and the centre's docked controls, saved with the layout file and
// restored from it by the console's main content.
#include "DemoDevice.h"
#include "MainContentComponent.h"
#include "MainMenu.h"
#include "StoredPassword.h"
#include "TestSupport.h"
#include "UserFolders.h"
#include <gtest/gtest.h>

namespace
{
// juce::File wants an absolute path in a juce::String, so the standard path goes across as text.
juce::File asFile(const std::filesystem::path& p)
{
    return juce::File(juce::String(p.string()));
}

// Every test gets its own temporary home, so the settings and layout files it writes never meet
// those of another test or of the person running it. A test's content is a local of its body and
// is therefore gone before TearDown takes the framework away.
struct Panes : ::testing::Test
{
    void SetUp() override
    {
        // The skip returns from SetUp, so the test body does not run and nothing below is created.
        // TearDown still runs and only resets a pointer that is already null.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        // The home must be redirected before the first getUserFolder() call and before the
        // framework starts. The last argument 1 overwrites a value that is already set, including
        // the one left by the test before.
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setInstallationKeyFile(asFile(home / ".config" / "keys.json"));
        atoms = std::make_unique<testsupport::WindowAtoms>();
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(getUserFolder().createDirectory().wasOk());
        // The port is picked anew for each test, so the console does not depend on one fixed port
        // being free.
        ASSERT_TRUE(settings().replaceWithText("{\"httpRcvPort\": " + juce::String(testsupport::freeLoopbackPort()) + "}"));
    }
    // Resets the framework by hand, while the window atoms and the temporary home still exist.
    void TearDown() override { framework = nullptr; }
    static juce::File settings() { return getUserFolder().getChildFile("settings.json"); }
    static juce::File layout() { return getUserFolder().getChildFile("defaultlayout.json"); }
    // The arguments are spliced in as raw JSON text, so each must be a complete JSON value. Text
    // that does not parse gives a void var instead of an error here.
    static juce::var mainView(const juce::String& site, const juce::String& tools, const juce::String& controls)
    {
        return juce::JSON::parse(R"({"site": )" + site + R"(, "tools": )" + tools + R"(, "centerPanel": {"plugins": {}, "controls": )" + controls + "}}");
    }
    // Writes the whole layout file with the view under the given key. The ASSERT inside needs a
    // function that returns void, and on failure it leaves only this helper, not the calling test.
    static void writeLayout(const juce::var& view, const juce::String& key = "mainview")
    {
        // The plain new is not a leak: DynamicObject is reference counted, and the var made from
        // root below becomes its owner and frees it.
        auto* root = new juce::DynamicObject();
        root->setProperty("LayoutFile", true);
        root->setProperty("freestyleMode", false);
        root->setProperty(juce::Identifier(key), view);
        ASSERT_TRUE(layout().replaceWithText(juce::JSON::toString(juce::var(root))));
    }

    // Declared first and so destroyed last, after the atoms and the framework.
    testsupport::TempDir home { "panes" };
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
};
} // namespace

TEST_F(Panes, ToolsControlsAndSiteStateTravelWithTheLayout)
{
    writeLayout(mainView(R"({"width": 220})",
                         R"({"Layouts": true, "Plugins": false, "Misc": true, "Display Objects": 200, "Events": 100, "Playlist": 150, "width": 320,
                             "eventlist": {"overlap": 45}})",
                         R"({"height": 120, "gotoControls": {"layout": "layout", "x": 4, "y": 2, "w": 200, "h": 90, "visible": true}})"));
    // The layout file has to be on disk before this line, because the content restores its panes
    // while it is being constructed.
    auto content = std::make_unique<MainContentComponent>(settings());
    auto* view = dynamic_cast<MainViewComponent*>(content->getCentreView());
    ASSERT_NE(view, nullptr);
    auto* tools = view->getToolsPanel();
    auto* centre = view->getCentre();
    ASSERT_NE(view->getSitePanel(), nullptr) << "the site panel stands in the site pane";
    EXPECT_EQ(view->getSitePanel()->getWidth(), 220);
    EXPECT_EQ(tools->getWidth(), 320);
    EXPECT_EQ(centre->getControls()->getHeight(), 120);
    // Panes side by side: site, 4-pixel edge, centre, 4-pixel edge, tools.
    EXPECT_EQ(centre->getX(), 224);
    // The tools pane is 320 wide and ends at the view's right side, and the edge takes another 4
    // pixels before the centre's end.
    EXPECT_EQ(centre->getRight(), view->getWidth() - 320 - 4);
    EXPECT_EQ(tools->getRight(), view->getWidth());
    EXPECT_EQ(centre->getLayoutArea()->getBottom(), centre->getHeight() - 120 - 4);

    // Moving the left side 20 to the right and cutting the width from 320 to 300 leaves the right
    // side where it was, as a drag of the edge would.
    tools->setBounds(tools->getX() + 20, 0, 300, tools->getHeight());   // the operator drags the edge
    // Two steps: the view's state goes into the layout document first, and only then is the
    // document written to disk. Saving alone would write the old width.
    content->storeViewLayout();
    ASSERT_TRUE(content->getLayoutDocument()->saveToFile().wasOk());
    // Destroyed before the second start, since assigning a new object directly would build it
    // while the old one still lived. The pointers view, tools and centre dangle from here on; view
    // is fetched again below and the other two are not used again.
    content = nullptr;

    const auto stored = juce::JSON::parse(layout().loadFileAsString())["mainview"];
    EXPECT_EQ(stored["site"]["width"], juce::var(220));
    EXPECT_EQ(stored["tools"]["width"], juce::var(300));
    EXPECT_EQ(stored["tools"]["Plugins"], juce::var(false));
    EXPECT_EQ(stored["tools"]["eventlist"]["overlap"], juce::var(45)) << "the event list's own settings";
    EXPECT_EQ(stored["centerPanel"]["controls"]["height"], juce::var(120));
    EXPECT_EQ(stored["centerPanel"]["controls"]["gotoControls"]["x"], juce::var(4)) << "the docked goto panel's place";
    EXPECT_EQ(stored["centerPanel"]["controls"]["gotoControls"]["w"], juce::var(200));

    // The next start shows what was stored.
    content = std::make_unique<MainContentComponent>(settings());
    view = dynamic_cast<MainViewComponent*>(content->getCentreView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getToolsPanel()->getWidth(), 300);
    EXPECT_EQ(view->getToolsPanel()->getStoredWidth(), 300);
}

TEST_F(Panes, TheDemoLayoutOpensTheToolsSectionsAsANewUsersLayoutDoes)
{
    // The demo device supplies the complete layout document, so it is written as it stands and not
    // wrapped by writeLayout.
    ASSERT_TRUE(layout().replaceWithText(juce::JSON::toString(DemoDevice::buildLayout("127.0.0.1:8090"))));
    auto content = std::make_unique<MainContentComponent>(settings());
    auto* view = dynamic_cast<MainViewComponent*>(content->getCentreView());
    ASSERT_NE(view, nullptr);
    auto* tools = view->getToolsPanel();
    // Each section shows its palettes, event list or playlist below its header, not the header alone.
    for (int i = 0; i < 3; ++i)
    {
        auto* section = tools->getSectionPanel(i);
        ASSERT_NE(section, nullptr);
        EXPECT_GT(section->getHeight(), 100) << section->getName();
    }
    EXPECT_EQ(tools->getWidth(), 320);
    EXPECT_EQ(view->getSitePanel()->getWidth(), 200);
}

TEST_F(Panes, StoredSizesAreKeptWithinThePanesLimits)
{
    struct Case
    {
        const char* site;
        const char* tools;
        const char* controls;
        int siteWidth, toolsWidth, controlsHeight;
    };
    // The first row asks for more than the panes allow and lands on their upper limits, for
    // example a site width of 650 becoming 400. The second row shows that negative sizes end at 0
    // and that a stored 0 is accepted.
    const Case cases[] = {
        { R"({"width": 650})", R"({"width": 600})", R"({"height": 300})", 400, 510, 200 },
        { R"({"width": -5})", R"({"width": 0})", R"({"height": -1})", 0, 0, 0 },
        // Not integers: the panes keep what they had (the site panel its own 200, the tools
        // panel 300, the controls 150).
        { R"({"width": 220.0})", R"({"width": "250"})", R"({"height": "90"})", 200, 300, 150 },
    };
    for (const auto& c : cases)
    {
        // Each pass replaces the layout file and builds a fresh content, which goes out of scope
        // before the next pass. The JSON text streamed into the checks tells which case failed.
        writeLayout(mainView(c.site, c.tools, c.controls));
        auto content = std::make_unique<MainContentComponent>(settings());
        auto* view = dynamic_cast<MainViewComponent*>(content->getCentreView());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->getSitePanel()->getWidth(), c.siteWidth) << c.site;
        EXPECT_EQ(view->getToolsPanel()->getWidth(), c.toolsWidth) << c.tools;
        EXPECT_EQ(view->getCentre()->getControls()->getHeight(), c.controlsHeight) << c.controls;
    }
}

TEST_F(Panes, OnlyTheOperatorsDragOfTheControlsEdgeIsALayoutChange)
{
    // Counts only the layout changes sent by the centre itself; messages of another type or origin
    // are ignored. It is declared before the centre, so it outlives the component that it listens
    // to.
    struct Heard : MainViewBaseComponent::Listener
    {
        void processMessage(const juce::var& m) override
        {
            if (m["type"].toString() == "LayoutChanged" && m["origin"].toString() == "CenterViewComponent")
                ++changes;
        }
        void onAudioStreamUnpack(const void*, const void*, int, int) override {}
        int changes = 0;
    } heard;
    CenterViewComponent centre;
    // Attached before the bounds and the state are set, so that a change wrongly reported by
    // either would be counted.
    centre.addListener(&heard);
    centre.setBounds(0, 0, 800, 600);
    centre.loadState(juce::JSON::parse(R"({"plugins": {}, "controls": {"height": 120}})"));
    centre.setBounds(0, 0, 900, 700);
    EXPECT_EQ(centre.getControls()->getHeight(), 120);
    EXPECT_EQ(heard.changes, 0) << "a restore and a window resize are no change to store";

    // The edge takes the mouse as the framework hands it over, through its component base.
    juce::Component* edge = nullptr;
    for (auto* c : centre.getChildren())
        if (dynamic_cast<juce::ResizableEdgeComponent*>(c) != nullptr)
            edge = c;
    ASSERT_NE(edge, nullptr);
    // The edge sits directly above the controls: 700 - 120 - 4 puts its top at 576.
    EXPECT_EQ(edge->getBounds(), juce::Rectangle<int>(0, 700 - 120 - 4, 900, 4));
    // Builds a mouse event dy pixels from a press at (10, 2), a point inside the 4-pixel edge. The
    // distance is always counted from the press and not from the previous event, and a negative dy
    // means upwards.
    auto event = [&](float dy, bool dragged) {
        const juce::Point<float> start(10.0f, 2.0f);
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), start.translated(0.0f, dy), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, edge, edge,
                                juce::Time::getCurrentTime(), start, juce::Time::getCurrentTime(), 1, dragged);
    };
    edge->mouseDown(event(0.0f, false));
    edge->mouseDrag(event(-30.0f, true));
    // Dragging up makes the controls taller: 120 + 30 = 150 at the first step, then 120 + 50 = 170
    // here, not 200. The release at the same place brings no new height and so no third change.
    edge->mouseDrag(event(-50.0f, true));
    edge->mouseUp(event(-50.0f, true));
    EXPECT_EQ(centre.getControls()->getHeight(), 170);
    EXPECT_EQ(heard.changes, 2) << "one change for each new height while dragging";
    edge->mouseDown(event(0.0f, false));
    // Starts from 170, so the drag asks for 370 and is held at the limit.
    edge->mouseDrag(event(-200.0f, true));
    edge->mouseUp(event(-200.0f, true));
    EXPECT_EQ(centre.getControls()->getHeight(), 200) << "at most 200";
}

namespace
{
// What the log hands to the framework logger, from any thread.
struct LogLines : juce::Logger
{
    // The framework keeps a plain pointer and does not own the logger, so the destructor has to
    // unregister it before the object goes.
    LogLines() { juce::Logger::setCurrentLogger(this); }
    ~LogLines() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // Keeps only what follows the first " :", which drops the prefix of the line. A message
        // without that mark is stored as an empty string.
        lines.add(message.fromFirstOccurrenceOf(" :", false, false));
    }
    bool contains(const juce::String& text)
    {
        std::lock_guard<std::mutex> guard(lock);
        // Compares whole stored lines, case included; a part of a line does not match.
        return lines.contains(text);
    }
    std::mutex lock;
    juce::StringArray lines;
};
} // namespace

TEST_F(Panes, AnOlderLayoutWithOnlyATopPanelFillsTheMainView)
{
    writeLayout(mainView(R"({"width": 250})", R"({"width": 333})", R"({"height": 110})"), "topPanel");
    // Installed before the content is built, because the expected line is logged during
    // construction. Being declared first, it also outlives the content.
    LogLines log;
    auto content = std::make_unique<MainContentComponent>(settings());
    auto* view = dynamic_cast<MainViewComponent*>(content->getCentreView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getSitePanel()->getWidth(), 250);
    EXPECT_EQ(view->getToolsPanel()->getWidth(), 333);
    EXPECT_EQ(view->getCentre()->getControls()->getHeight(), 110);
    EXPECT_TRUE(log.contains("Import old layout"));
}

TEST_F(Panes, FreestyleAndBackStoresEachViewUnderItsOwnKeyAndRestoresTheMainView)
{
    writeLayout(mainView(R"({"width": 220})", R"({"width": 330})", R"({"height": 120})"));
    auto content = std::make_unique<MainContentComponent>(settings());
    auto* view = dynamic_cast<MainViewComponent*>(content->getCentreView());
    ASSERT_NE(view, nullptr);
    auto* tools = view->getToolsPanel();
    // Keeps the right side in place while the width goes from 330 to 280. The new width differs
    // from the one in the file, so the later checks can tell the two apart.
    tools->setBounds(tools->getRight() - 280, 0, 280, tools->getHeight());   // the operator drags the edge

    // The same menu item toggles the mode, so it is selected once to enter freestyle and once more
    // to leave. The switch replaces the centre view, so view and tools must not be used after it
    // until fetched again.
    content->menuItemSelected(MainMenu::freestyleMode, 1);
    ASSERT_EQ(content->getMainViewKey(), "freestyle");
    EXPECT_EQ(dynamic_cast<MainViewComponent*>(content->getCentreView()), nullptr) << "freestyle shows a bare viewport";
    // Looks at the layout document in memory; this test never saves it to the file.
    const auto& stored = content->getLayoutDocument()->getValue();
    EXPECT_EQ(stored["freestyleMode"], juce::var(true)) << "the layout reopens in the mode now chosen";
    EXPECT_EQ(stored["mainview"]["tools"]["width"], juce::var(280)) << "the main view is stored before it goes";
    EXPECT_FALSE(stored.hasProperty("freestyle")) << "nothing of the new view is stored yet";

    content->menuItemSelected(MainMenu::freestyleMode, 1);
    ASSERT_EQ(content->getMainViewKey(), "mainview");
    view = dynamic_cast<MainViewComponent*>(content->getCentreView());
    ASSERT_NE(view, nullptr) << "a new main view";
    // A width of 330 here would mean that the view came from the file's old value.
    EXPECT_EQ(view->getToolsPanel()->getWidth(), 280) << "restored from what the switch stored";
    EXPECT_EQ(view->getSitePanel()->getWidth(), 220);
    const auto& after = content->getLayoutDocument()->getValue();
    EXPECT_TRUE(after["freestyle"].isObject()) << "the freestyle view is stored at the switch back";
    EXPECT_EQ(after["freestyleMode"], juce::var(false));
}
