// Drags from the plug-in palette window onto a layout in another window, made with the X
// server's test extension as an operator's mouse would make them, and the tiles they create.
#include "DecoderViewComponent.h"
#include "FakeVideoView.h"
#include "MonitorViewComponent.h"
#include "OwnXServer.h"
#include "PluginManagerComponent.h"
#include "RealMouse.h"
#include "TestSupport.h"
#include "ToolbarContainer.h"
#include "ToolsPanelComponent.h"
#include "VideoViewComponent.h"
#include <gtest/gtest.h>

namespace
{
struct Drop : ::testing::Test
{
    // An X server of the test's own, so that no other test's window stands under the pointer.
    static void SetUpTestSuite()
    {
        display = std::make_unique<testsupport::OwnXServer>(std::vector<std::string> { "-screen", "0", "1600x900x24" });
        display->makeCurrent();
    }
    static void TearDownTestSuite() { display = nullptr; }

    void SetUp() override
    {
        ASSERT_TRUE(display->ok()) << "Xvfb did not start";
        ASSERT_TRUE(xinput::available()) << "the X server has no XTest extension";
        atoms = std::make_unique<testsupport::WindowAtoms>();
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        VideoViewComponent::setViewFactory([](const juce::String& id) { return std::make_unique<FakeVideoView>(id); });
        palette = std::make_unique<ToolbarContainer>();
        palette->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        palette->setTopLeftPosition(40, 40);
        palette->setVisible(true);
        layoutWindow = std::make_unique<juce::Component>();
        owner = std::make_unique<PluginManagerComponent>(nullptr, 0);
        layoutWindow->addAndMakeVisible(owner.get());
        layoutWindow->addToDesktop(0);
        layoutWindow->setBounds(400, 40, 700, 600);
        owner->setBounds(0, 0, 700, 600);
        layoutWindow->setVisible(true);
    }
    void TearDown() override
    {
        mouse.finish();
        if (owner != nullptr)
            owner->stopAllTiles();
        owner = nullptr;
        layoutWindow = nullptr;
        palette = nullptr;
        VideoViewComponent::setViewFactory(nullptr);
        testsupport::finishAnimations();
        framework = nullptr;
    }
    static void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

    juce::Component* tileCaptioned(const juce::String& caption, int group)
    {
        for (auto* t : palette->getGroups()[(size_t) group].tiles)
            if (auto* tip = dynamic_cast<juce::TooltipClient*>(t); tip != nullptr && tip->getTooltip() == caption)
                return t;
        return nullptr;
    }
    // Presses on the tile, moves in small steps to the point of the layout and lets go there.
    void drag(juce::Component& tile, juce::Point<int> layoutPoint, int steps = 20)
    {
        mouse.drag(tile, tile.getLocalBounds().getCentre(), tile.getLocalPoint(owner.get(), layoutPoint), steps);
    }
    bool waitForTiles(int n)
    {
        return testsupport::waitFor([&] {
            pump(20);
            return owner->getTileCount() == n;
        }, std::chrono::seconds(5));
    }

    static inline std::unique_ptr<testsupport::OwnXServer> display;
    testsupport::RealMouse mouse;
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    std::unique_ptr<ToolbarContainer> palette;
    std::unique_ptr<juce::Component> layoutWindow;
    std::unique_ptr<PluginManagerComponent> owner;
};
} // namespace

TEST_F(Drop, PaletteTilesDroppedOnALayoutCreateTheirTiles)
{
    struct Case
    {
        const char* caption;
        int group;
        juce::Point<int> at;
        const char* kind;   // the tile class made
        juce::Rectangle<int> bounds;
    };
    const Case cases[] = {
        { "Decoder", 1, { 300, 300 }, "decoder", { 200, 200, 200, 200 } },
        { "Monitor", 1, { 650, 560 }, "monitor", { 500, 400, 200, 200 } },   // kept inside the layout
        { "Quad", 0, { 120, 120 }, "kavro", { 20, 20, 200, 200 } },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        auto* tile = tileCaptioned(c.caption, c.group);
        ASSERT_NE(tile, nullptr) << c.caption;
        drag(*tile, c.at);
        ASSERT_TRUE(waitForTiles(++n)) << c.caption << " dropped";
        auto* made = owner->getTilesSnapshot().back();
        juce::var record;
        made->getLayout(record);
        EXPECT_EQ(record["type"].toString(), c.kind) << c.caption;
        EXPECT_EQ(made->getBounds(), c.bounds) << c.caption;
        EXPECT_TRUE(made->isSelected()) << c.caption;
    }
    auto* quad = dynamic_cast<VideoViewComponent*>(owner->getTilesSnapshot().back());
    ASSERT_NE(quad, nullptr);
    auto* view = dynamic_cast<FakeVideoView*>(quad->getView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->restored["mode"], juce::var(1)) << "the Quad tile's drop names its view mode";

    // A press that moves less than 5 pixels drags nothing (the last drop's drag ends first).
    ASSERT_TRUE(testsupport::waitFor([&] {
        pump(20);
        return ! palette->isDragAndDropActive();
    }, std::chrono::seconds(5)));
    auto* decoder = tileCaptioned("Decoder", 1);
    const auto at = decoder->getLocalBounds().getCentre();
    mouse.down(*decoder, at);
    mouse.move(*decoder, at + juce::Point<int>(3, 2));
    mouse.up(*decoder, at + juce::Point<int>(3, 2));
    EXPECT_FALSE(palette->isDragAndDropActive());
    EXPECT_EQ(owner->getTileCount(), n);
}

// A press held still is a click however long it lasts (the framework marks a press of 300 ms or
// more as a drag); a press that moves away is no click.
TEST_F(Drop, AToolsPanelTileHeldStillIsAClickHoweverLong)
{
    struct Heard : ToolsPaletteComponent::Listener
    {
        juce::Array<juce::var> messages;
        void paletteMessage(const juce::var& m) override { messages.add(m); }
    } heard;
    // The tools panel's view-mode section, in a window of its own.
    ScreenPropertyComponent screen;
    screen.addListener(&heard);
    screen.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    screen.setBounds(1150, 40, 310, 200);
    screen.setVisible(true);
    auto* nine = screen.getTiles()[3];
    ASSERT_NE(nine, nullptr);
    const auto centre = nine->getLocalBounds().getCentre();

    for (const int heldMs : { 50, 600 })
    {
        heard.messages.clear();
        mouse.down(*nine, centre);
        const auto pressed = juce::Time::getMillisecondCounter();
        pump(10);
        mouse.move(*nine, centre + juce::Point<int>(2, 1));   // a hand's tremor, not a drag
        while (juce::Time::getMillisecondCounter() - pressed < (juce::uint32) heldMs)
            pump(10);
        mouse.up(*nine, centre + juce::Point<int>(2, 1));
        ASSERT_TRUE(testsupport::waitFor([&] {
            pump(10);
            return heard.messages.size() == 1;
        }, std::chrono::seconds(5))) << "held " << heldMs << " ms";
        EXPECT_EQ(heard.messages[0]["type"], juce::var("PluginModeChange"));
        EXPECT_EQ(heard.messages[0]["mode"], juce::var(3));
    }

    // Moved away and back before the release: a drag, not a click.
    heard.messages.clear();
    mouse.down(*nine, centre);
    for (int i = 1; i <= 6; ++i)
        mouse.move(*nine, centre + juce::Point<int>(0, 20 * i));
    mouse.move(*nine, centre);
    mouse.up(*nine, centre);
    pump(200);
    EXPECT_TRUE(heard.messages.isEmpty());
    screen.removeListener(&heard);
    screen.removeFromDesktop();
}
