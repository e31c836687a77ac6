// Drags from the plug-in palette window onto a layout in another window, made with the X
// server's test extension as an operator's mouse would make them, and the tiles they create.
#include "DecoderViewComponent.h"
#include "FakeVideoView.h"
#include "MonitorViewComponent.h"
#include "PluginManagerComponent.h"
#include "TestSupport.h"
#include "ToolbarContainer.h"
#include "VideoViewComponent.h"
#include "XTestPointer.h"
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
// An X server of the test's own, so that no other test's window stands under the pointer.
class OwnDisplay
{
public:
    OwnDisplay()
    {
        using namespace std::chrono_literals;
        for (int n = 300 + (int) (getpid() % 600), tries = 0; tries < 600; ++tries, n = 300 + (n - 300 + 1) % 600)
        {
            const auto socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (std::filesystem::exists(socket) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            server = std::make_unique<testsupport::ChildProcess>(
                std::vector<std::string> { "Xvfb", ":" + std::to_string(n), "-screen", "0", "1600x900x24", "-nolisten", "tcp" }, dir / "xvfb.log");
            if (testsupport::waitFor([&] { return std::filesystem::exists(socket) || ! server->running(); }, 10s) && server->running())
            {
                name = ":" + std::to_string(n);
                return;
            }
            server.reset();
        }
    }
    std::string name;

private:
    testsupport::TempDir dir { "xvfb-drop" };
    std::unique_ptr<testsupport::ChildProcess> server;
};

// The X pointer, taking the framework's screen points.
struct Pointer : XTestPointer
{
    void moveTo(juce::Point<int> p) { XTestPointer::moveTo(p.x, p.y); }
};

struct Drop : ::testing::Test
{
    static void SetUpTestSuite()
    {
        display = std::make_unique<OwnDisplay>();
        if (! display->name.empty())
            setenv("DISPLAY", display->name.c_str(), 1);
    }
    static void TearDownTestSuite() { display = nullptr; }

    void SetUp() override
    {
        ASSERT_FALSE(display->name.empty()) << "Xvfb did not start";
        pointer = std::make_unique<Pointer>();
        ASSERT_TRUE(pointer->ok()) << "the X server has no XTest extension";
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
        pump(300);
    }
    void TearDown() override
    {
        if (owner != nullptr)
            owner->stopAllTiles();
        owner = nullptr;
        layoutWindow = nullptr;
        palette = nullptr;
        VideoViewComponent::setViewFactory(nullptr);
        framework = nullptr;
        pointer = nullptr;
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
        const auto from = tile.getScreenBounds().getCentre();
        const auto to = owner->localPointToGlobal(layoutPoint);
        pointer->moveTo(from);
        pump(60);
        pointer->button(true);
        pump(60);
        for (int i = 1; i <= steps; ++i)
        {
            pointer->moveTo(from + (to - from) * i / steps);
            pump(25);
        }
        pump(100);
        pointer->button(false);
        pump(200);
    }
    bool waitForTiles(int n)
    {
        return testsupport::waitFor([&] {
            pump(20);
            return owner->getTileCount() == n;
        }, std::chrono::seconds(5));
    }

    static inline std::unique_ptr<OwnDisplay> display;
    std::unique_ptr<Pointer> pointer;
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

    // A press that moves less than 5 pixels drags nothing.
    auto* decoder = tileCaptioned("Decoder", 1);
    const auto at = decoder->getScreenBounds().getCentre();
    pointer->moveTo(at);
    pump(50);
    pointer->button(true);
    pump(50);
    pointer->moveTo(at + juce::Point<int>(3, 2));
    pump(50);
    pointer->button(false);
    pump(200);
    EXPECT_FALSE(palette->isDragAndDropActive());
    EXPECT_EQ(owner->getTileCount(), n);
}
