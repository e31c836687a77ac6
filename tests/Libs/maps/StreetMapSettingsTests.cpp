// The street map as gauge kind 17 of a gauge frame, and its settings page in the gauge settings
// dialog: the page shows the map's settings, "Ok" writes them, and the new tile server, path
// and zoom level reach the tile loader, which asks a local tile server for its tiles.
#include "GaugeComponent.h"
#include "GaugeEditComponent.h"
#include "StreetMapEditComponent.h"
#include "StreetMapGauge.h"
#include "JuceTestSupport.h"
#include "TestSupport.h"
#include "TileServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Runs the JUCE message loop in 5 ms slices, because a plain sleep on this thread would hold up
// the very dialogs, timers and callbacks being waited for. The condition is checked before the
// clock, so one that already holds returns true at once.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

std::string tilePng()
{
    juce::Image picture(juce::Image::RGB, 256, 256, true);
    juce::Graphics(picture).fillAll(juce::Colours::beige);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(picture, out);
    // Built from pointer and length because PNG data contains zero bytes, at which a plain C
    // string would end.
    return out.toString().toStdString().size() > 0 ? std::string(static_cast<const char*>(out.getData()), out.getDataSize()) : std::string();
}

// Only a window that is modal at this moment counts, so nullptr also stands for a dialog that has
// been closed; the tests wait for that after a click on Ok. The caller does not own the result.
juce::DialogWindow* findDialog(const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (w->getName() == title && w->isCurrentlyModal())
                return w;
    return nullptr;
}

struct StreetMapSettings : ::testing::Test
{
    // The environment is set before JUCE starts, so that whatever looks up the home or config
    // directory from then on finds the temporary one. Without a display the skip returns first and
    // the pointers stay null.
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        atoms = std::make_unique<testsupport::WindowAtoms>();
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        TileServer::Reply tile;
        tile.body = tilePng();
        tiles.setDefault(tile);
        other.setDefault(tile);
    }
    // Takes things down in the reverse order of SetUp: the frame is a component and needs JUCE
    // running while it is destroyed, and the window atoms outlive the framework.
    void TearDown() override
    {
        frame = nullptr;
        framework = nullptr;
        atoms = nullptr;
    }
    // A street-map gauge restored from a layout entry that names the first tile server.
    void makeFrame()
    {
        frame = std::make_unique<GaugeComponent>(nullptr);
        // The raw string is broken off at the address because the server's port is known only at
        // run time. With an empty path and zoom level 15 the tile requests begin with "/15/",
        // which the tests wait for.
        frame->restoreLayout(juce::JSON::parse(juce::String(R"({"type": "layout", "id": "map17", "currentMode": 17, "x": 0, "y": 0,
            "width": 600, "height": 400, "pluginName": "Depot", "server_address": "http://)") + tiles.address() + R"(",
            "server_path": "", "zoom_level": 15, "lat": 51.5, "lon": -0.12, "grid_lines": false})"));
    }
    // rfind with position 0 matches only at the very start of the path: "/15/" fits "/15/3/4" but
    // not "/tiles/15/3/4".
    bool asked(const TileServer& server, const std::string& prefix)
    {
        for (const auto& r : server.requests())
            if (r.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    testsupport::TempDir home { "streetmap-settings" };
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    // The layout names the first server; the second is reached only through the settings page, so
    // a request there shows that a typed address took effect.
    TileServer tiles, other;
    std::unique_ptr<GaugeComponent> frame;
};
} // namespace

TEST_F(StreetMapSettings, TheFrameBuildsTheStreetMapAndHandsItsMessagesOn)
{
    makeFrame();
    auto* gauge = dynamic_cast<StreetMapGaugeComponent*>(frame->getGauge());
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(frame->getBounds(), juce::Rectangle<int>(0, 0, 600, 400));
    EXPECT_EQ(frame->getEditorComponent(), &gauge->getEditPage());
    EXPECT_EQ(gauge->countGaugeListeners(), 1u) << "the frame hears the street map";
    EXPECT_EQ(gauge->getStreetMap().getBounds(), gauge->getLocalBounds());
    // Started by the frame: the first tiles come from the layout's server.
    ASSERT_TRUE(pumpUntil([&] { return asked(tiles, "/15/"); }));
    EXPECT_FALSE(frame->saveLayout().hasProperty("settings"));
    EXPECT_EQ(frame->saveLayout()["server_address"], juce::var("http://" + juce::String(tiles.address())));

    // Lock and unlock go to the map as its messages; a site-database reply for the frame too.
    frame->setLocked(false);
    frame->setLocked(true);
    EXPECT_TRUE(gauge->getStreetMap().isPolling());
}

TEST_F(StreetMapSettings, ThePageShowsTheMapsSettingsAndOkSendsThemToTheLoader)
{
    makeFrame();
    ASSERT_TRUE(pumpUntil([&] { return asked(tiles, "/15/"); }));

    // The frame's "Settings" opens the dialog under the map's own title with its page.
    frame->handleMenuResult(1);
    auto* window = findDialog("Street Map Settings");
    ASSERT_NE(window, nullptr);
    auto* dialog = dynamic_cast<GaugeEditComponent*>(window->getContentComponent());
    ASSERT_NE(dialog, nullptr);
    auto* page = dynamic_cast<StreetMapEditComponent*>(dialog->getPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->getHeight(), 300);
    EXPECT_EQ(page->getNameField().getText(), "Depot");
    EXPECT_EQ(page->getServerField().getText(), "http://" + juce::String(tiles.address()) + "/") << "address, a slash, the path";
    EXPECT_EQ(page->getZoomField().getText(), "15");
    EXPECT_EQ(page->getLatitudeField().getText().getDoubleValue(), 51.5);
    EXPECT_EQ(page->getLongitudeField().getText().getDoubleValue(), -0.12);
    EXPECT_GT(page->getTileCountField().getText().getIntValue(), 0);
    EXPECT_TRUE(page->getTileCountField().isReadOnly());
    EXPECT_FALSE(page->getGridSwitch().getToggleState());
    EXPECT_EQ(page->getServerField().getBounds(), juce::Rectangle<int>(148, 72 + 24, 184, 24));

    // New server, path, zoom (a number the text begins with), position and grid; Ok.
    page->getNameField().setText("Harbour");
    // One field holds address and path together, and Ok has to split it: the part up to the port
    // becomes server_address, and "/tiles/v1/" becomes server_path "tiles/v1" without its outer
    // slashes.
    page->getServerField().setText("http://" + juce::String(other.address()) + "/tiles/v1/");
    page->getZoomField().setText("12abc");
    page->getLatitudeField().setText("53.4");
    page->getLongitudeField().setText("-2.9");
    page->getGridSwitch().setToggleState(true, juce::dontSendNotification);
    // triggerClick only posts the click, so the dialog is still open when it returns and the
    // message loop must run before anything can be checked.
    dialog->getOkButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return findDialog("Street Map Settings") == nullptr; }));

    // The loader asks the new server, under the new path, at the new zoom level.
    ASSERT_TRUE(pumpUntil([&] { return asked(other, "/tiles/v1/12/"); })) << "asked: " << other.requests().size();

    // Read only after the new server was asked: fetching server_address stops the loader, so a
    // read before the wait could keep the request from being sent.
    EXPECT_EQ(frame->getGaugeProperty("pluginName"), juce::var("Harbour"));
    EXPECT_EQ(frame->getGaugeProperty("server_path"), juce::var("tiles/v1"));
    EXPECT_EQ((int) frame->getGaugeProperty("zoom_level"), 12);
    EXPECT_TRUE((bool) frame->getGaugeProperty("grid_lines"));
    EXPECT_DOUBLE_EQ((double) frame->getGaugeProperty("lat"), 53.4);
    // (Reading "server_address" stops the loader, as the page does when it opens.)
    EXPECT_EQ(frame->getGaugeProperty("server_address"), juce::var("http://" + juce::String(other.address())));
    const auto saved = frame->saveLayout();
    EXPECT_EQ(saved["server_path"], juce::var("tiles/v1"));
    EXPECT_EQ(saved["zoom_level"], juce::var(12));
    EXPECT_EQ(saved["pluginName"], juce::var("Harbour"));
}

TEST_F(StreetMapSettings, APositionOrZoomTheMapCannotShowIsHeldWithAMessage)
{
    makeFrame();
    ASSERT_TRUE(pumpUntil([&] { return asked(tiles, "/15/"); }));
    frame->handleMenuResult(1);
    auto* window = findDialog("Street Map Settings");
    ASSERT_NE(window, nullptr);
    auto* dialog = dynamic_cast<GaugeEditComponent*>(window->getContentComponent());
    auto* page = dynamic_cast<StreetMapEditComponent*>(dialog->getPage());
    ASSERT_NE(page, nullptr);
    // 123 is past the northern limit, -500 is below -180 and 99 is above zoom level 18, so each of
    // the three fields has to be corrected on its own and named in the one message.
    page->getLatitudeField().setText("123");
    page->getLongitudeField().setText("-500");
    page->getZoomField().setText("99");
    // Collecting starts before the click, so that no line logged from then on is missed.
    testsupport::LogLines log;
    dialog->getOkButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return findDialog("Street Map Settings") == nullptr; }));

    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (alert = testsupport::alertTitled(StreetMapEditComponent::heldSettingsTitle)) != nullptr; }));
    for (const char* named : { "Latitude 123", "Longitude -500", "Zoom level 99" })
        EXPECT_TRUE(alert->getDescription().contains(named)) << named << " in " << alert->getDescription();
    EXPECT_TRUE(log.all().contains("Zoom level 99 is outside 0 to 18")) << log.all();
    // Answered only after its text has been read, because the pointer must not be used once the
    // window has closed.
    ASSERT_TRUE(testsupport::answerAlert(StreetMapEditComponent::heldSettingsTitle, "Ok"));

    EXPECT_EQ((double) frame->getGaugeProperty("lat"), streetmap::maxLatitude);
    // The longitude is held at the edge, not wrapped round the globe: -500 gives -180, where
    // wrapping would give -140.
    EXPECT_EQ((double) frame->getGaugeProperty("lon"), -180.0);
    EXPECT_EQ((int) frame->getGaugeProperty("zoom_level"), streetmap::maxZoomLevel);
    // The map starts again at the held level, on tiles the server has.
    ASSERT_TRUE(pumpUntil([&] { return asked(tiles, "/18/"); }));
    for (const auto& r : tiles.requests())
        if (r.rfind("/18/", 0) == 0)
        {
            // Takes the number between "/18/" and the next slash: "/18/131072/87" gives 131072.
            // The upper bound is 2 to the power 18. By the usual tile formula the typed longitude
            // would give (-500 + 180) / 360 * 262144, about -233017, which the lower bound
            // catches.
            const auto x = juce::String(r).fromFirstOccurrenceOf("/18/", false, false).upToFirstOccurrenceOf("/", false, false).getLargeIntValue();
            EXPECT_TRUE(x >= 0 && x <= 262144) << r;
        }

    // Settings within range ask nothing.
    frame->handleMenuResult(1);
    window = findDialog("Street Map Settings");
    ASSERT_NE(window, nullptr);
    // The page now opens on the held values, so Ok is pressed without touching a field and nothing
    // is left to correct.
    dynamic_cast<GaugeEditComponent*>(window->getContentComponent())->getOkButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return findDialog("Street Map Settings") == nullptr; }));
    // An alert that must not appear cannot be waited for, so the loop runs for a while to give one
    // time to show.
    testsupport::pump(100);
    EXPECT_EQ(testsupport::alertTitled(StreetMapEditComponent::heldSettingsTitle), nullptr);
}

TEST_F(StreetMapSettings, ClosingWithoutOkWritesNothingButStartsTheMapAgain)
{
    makeFrame();
    ASSERT_TRUE(pumpUntil([&] { return asked(tiles, "/15/"); }));
    frame->handleMenuResult(1);
    auto* window = findDialog("Street Map Settings");
    ASSERT_NE(window, nullptr);
    auto* page = dynamic_cast<StreetMapEditComponent*>(dynamic_cast<GaugeEditComponent*>(window->getContentComponent())->getPage());
    page->getServerField().setText("http://" + juce::String(other.address()) + "/x");
    auto* gauge = dynamic_cast<StreetMapGaugeComponent*>(frame->getGauge());
    EXPECT_FALSE(gauge->getStreetMap().isPolling()) << "map and timer stop while the dialog is open";
    // Ends the dialog without a click on Ok. What follows arrives through the message loop, so
    // polling is waited for and not checked at once.
    window->exitModalState(0);
    ASSERT_TRUE(pumpUntil([&] { return gauge->getStreetMap().isPolling(); })) << "the frame's start message";
    EXPECT_EQ(frame->getGaugeProperty("server_address"), juce::var("http://" + juce::String(tiles.address())));
    EXPECT_TRUE(other.requests().empty());
}
