// The gauge kinds on a layout in windows under the X display: each kind of the palette dragged
// from the palette window onto the layout's window, bound to variables that a script run by
// the interpreter sets and that the device simulator's pictures carry (stream variable lines
// with a position, which the stream's data turns into GPS JSON), its picture checked at chosen
// pixels of the window; the ring display and the variable box from the layout itself; the
// street map following the stream's position over tiles of a local tile server; values that
// are no numbers from the interpreter; the layout saved and restored.
#include "GaugeKindsTestSupport.h"
#include "GaugePluginComponent.h"
#include "KavroTestSource.h"
#include "RealMouse.h"
#include "ScriptSysVarFunctions.h"
#include "SiteDatabase.h"
#include "SimulatorClient.h"
#include "StreetMapGauge.h"
#include "TileServer.h"
#include "ToolbarContainer.h"

#include <cmath>
#include <thread>

using namespace gaugetest;

namespace
{
constexpr const char* layoutTitle = "Gauge kinds layout";

// A video view whose variables are a stream store, filled from a live connection as the video
// view fills its own while it paints.
struct StreamStoreView : FakeVideoView, private juce::Timer
{
    StreamStoreView(const juce::String& id, KavroObject& k) : FakeVideoView(id), source(k) { startTimer(20); }
    ~StreamStoreView() override { stopTimer(); }
    juce::StringArray getVariableNames() override { return store.getVariableNames(); }
    juce::Value& getVariable(const juce::String&, const juce::String& name) override { return store.getVariable(name); }
    void timerCallback() override { source.processEmbeddedData(&store, source.getCamera(), {}); }

    KavroObject& source;
    SysVarStoreVer2 store;
};

struct PaletteWindow : juce::Component
{
    PaletteWindow()
    {
        addAndMakeVisible(palette);
        setBounds(1460, 10, 250, 760);
        palette.setBounds(getLocalBounds());
        addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible(true);
    }
    ToolbarContainer palette;
};

bool isBlue(juce::Colour c)
{
    return c.getBlue() > 180 && c.getRed() < 90 && c.getGreen() < 90;
}
bool isRed(juce::Colour c)
{
    return c.getRed() > 180 && c.getGreen() < 90 && c.getBlue() < 90;
}
bool isBlack(juce::Colour c)
{
    return c.getRed() < 60 && c.getGreen() < 60 && c.getBlue() < 60;
}
bool isGreen(juce::Colour c)
{
    return c.getGreen() > 180 && c.getRed() < 90 && c.getBlue() < 120;
}
bool isGrey(juce::Colour c)
{
    return std::abs(c.getRed() - 0x80) < 16 && std::abs(c.getGreen() - 0x80) < 16 && std::abs(c.getBlue() - 0x80) < 16;
}

struct GaugeKindsLayout : GaugeKindsTest
{
    void SetUp() override
    {
        GaugeKindsTest::SetUp();
        if (IsSkipped())
            return;
        registerGaugePaletteTiles();
    }
    void TearDown() override
    {
        mouse.finish();
        palette = nullptr;
        if (window != nullptr)
            window->clearContentComponent();
        window = nullptr;
        setScriptConsoleHandler(nullptr);
        gaugetiles::setMaker(nullptr);
        GaugeKindsTest::TearDown();
    }
    PluginManagerComponent& owner() { return view->owner(); }
    // Drags from the palette window to the layout's: the X server's own pointer, as the drop
    // test's (events handed to the palette's peer with the pointer elsewhere lost drops under load).
    testsupport::RealMouse mouse;

    void openWindows()
    {
        view->setSize(1400, 950);
        window = std::make_unique<juce::DocumentWindow>(layoutTitle, juce::Colours::black, 0);
        window->setUsingNativeTitleBar(true);
        window->setContentNonOwned(view.get(), true);
        window->setTopLeftPosition(10, 10);
        window->setVisible(true);
        palette = std::make_unique<PaletteWindow>();
    }

    // Runs a script on a thread of its own, as the script thread does, and waits for it.
    void runScript(const juce::String& body)
    {
        setScriptConsoleHandler([this](int id, ScriptBuiltinCall& call) { return handleSysVarScriptCall(id, call, environment); });
        const auto text = ("#include <qnc.h>\nint main()\n{\n" + body + "\n}\n").toStdString();
        ScriptRunOptions options;
        options.systemIncludeFolder = juce::File(BT_SCRIPT_SYSTEM_INCLUDES);
        options.scriptsFolder = juce::File(juce::String(home.path().string()));
        options.writeDump = false;
        CollectingOutputSink output;
        options.output = &output;
        int result = -1;
        std::thread script([&] { result = RunScriptText(text.data(), (int) text.size(), "gauges.c", options); });
        script.join();
        EXPECT_EQ(result, 0) << output.text();
    }

    juce::Image screenshot()
    {
        const auto png = home / "layout.png";
        if (! testsupport::saveWindowScreenshot(layoutTitle, png))
            return {};
        return juce::ImageFileFormat::loadFrom(juce::File(juce::String(png.string())));
    }

    // Waits for a picture of the window in which the check finds nothing wrong (an empty
    // text); on a time-out the last finding is in `finding` and the picture is kept in the
    // test folder of the build tree. The pictures wait on the device's live stream and the
    // map's tiles, and each look is a capture of the whole window through ImageMagick, so a
    // busy machine gets a long while.
    bool waitForPicture(const std::function<juce::String(const juce::Image&)>& check, int timeoutMs = 60000)
    {
        juce::Image last;
        const bool ok = pumpUntil(
            [&] {
                last = screenshot();
                finding = last.isValid() ? check(last) : juce::String("no picture of the window");
                return finding.isEmpty();
            },
            timeoutMs);
        if (! ok && last.isValid())
            if (const auto* tmp = std::getenv("BT_TEST_TMP"))
            {
                juce::FileOutputStream out(juce::File(tmp).getChildFile("gauge-kinds-layout.png"));
                if (out.openedOk())
                    juce::PNGImageFormat().writeImageToStream(last, out);
            }
        return ok;
    }
    juce::String finding;

    // A point of a gauge's widget in the window's picture.
    juce::Point<int> inWindow(juce::Component& c, juce::Point<float> local)
    {
        return view->getLocalPoint(&c, local).roundToInt();
    }

    GaugeComponent* frameAt(juce::Point<int> topLeft)
    {
        for (auto* g : owner().getGaugesSnapshot())
            if (! g->isRemoved() && g->getPosition() == topLeft)
                return g;
        return nullptr;
    }

    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<PaletteWindow> palette;
    ScriptSysVarEnvironment environment;
};
} // namespace

TEST_F(GaugeKindsLayout, EveryKindFromThePaletteShowsTheStoresValuesInTheWindow)
{
    // The device: camera 2's pictures carry a position besides their own lines.
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.control("/sim/stream_text?cam=2&text=" + sim::SimulatorProcess::encode("Site-Id: SIM\nLat: 53.305\nLong: 2.535W"));
    kavrotest::TestKavro stream("kavro", false);
    stream.setSiteId("SIM");
    stream.setHost(juce::String(device.hostPort()));
    stream.setUsername("admin");
    stream.setPassword("admin");
    stream.selectCamera(2);
    stream.live();
    VideoViewComponent::setViewFactory([&stream](const juce::String& id) { return std::make_unique<StreamStoreView>(id, stream); });

    // The street map places its icons only while the console's site database exists.
    SiteDatabase database(userFile("tarnwell.json"));

    // The street map's tiles: one plain picture for every tile.
    TileServer tiles;
    juce::MemoryOutputStream png;
    juce::Image tileImage(juce::Image::ARGB, 256, 256, true);
    juce::Graphics(tileImage).fillAll(juce::Colour(0xffe8e0d0u));
    juce::PNGImageFormat().writeImageToStream(tileImage, png);
    tiles.setDefault({ 200, std::string(static_cast<const char*>(png.getData()), png.getDataSize()), 0 });

    // The route of the GPS gauge and the script it opens.
    userFile("Track.map").getParentDirectory().createDirectory();
    ASSERT_TRUE(userFile("Track.map").replaceWithText("time,latitude,longitude,GPS Quality\n-\n-\n-\n0,53.300,-2.540,1\n1,53.310,-2.540,1\n"
                                                      "2,53.310,-2.530,1\n3,53.300,-2.530,1\n"));
    userFile("scripts").createDirectory();
    ASSERT_TRUE(userFile("scripts/Script.c").replaceWithText("int main() { return 0; }\n", false, false, "\n"));

    openWindows();
    // The video tile and the two kinds without a palette tile come from the layout, the street
    // map too (its palette tile would start it on the public tile server).
    view->loadState(parse(R"({
        "videoplugins": [{"type": "kavro", "layout": "layout", "window": "Cam", "x": 1080, "y": 20, "width": 300, "height": 225}],
        "gaugeplugins": [
            {"id": "rings8", "type": "layout", "currentMode": 8, "x": 1100, "y": 270, "width": 125, "height": 150,
             "window": "Cam", "tracking": false, "varName": "Number", "minVal": 0.0, "maxVal": 10.0, "Opaqueness": 1.0},
            {"id": "box12", "type": "layout", "currentMode": 12, "x": 1080, "y": 700, "width": 300, "height": 200,
             "window": "Cam", "tracking": false, "varName": "Cam Embedded", "Opaqueness": 1.0},
            {"id": "map17", "type": "layout", "currentMode": 17, "x": 660, "y": 460, "width": 400, "height": 300,
             "window": "Cam", "zoom_level": 15, "server_address": "http://)" + juce::String(tiles.address()) + R"("}]})"));

    // Each gauge tile of the palette dragged to its place on the layout.
    const struct
    {
        int mode;
        juce::Point<int> at;
    } drops[] = {
        { 0, { 20, 20 } },   { 1, { 160, 20 } },  { 2, { 380, 20 } },   { 3, { 450, 20 } },   { 4, { 770, 20 } },  { 6, { 20, 200 } },
        { 7, { 160, 200 } }, { 9, { 300, 240 } }, { 10, { 520, 240 } }, { 14, { 620, 200 } }, { 11, { 840, 200 } }, { 13, { 20, 450 } },
    };
    const auto& groups = palette->palette.getGroups();
    ASSERT_GE(groups.size(), 2u);
    std::map<int, GaugePluginComponent*> tilesByMode;
    for (auto* t : groups[1].tiles)
        if (auto* tile = dynamic_cast<GaugePluginComponent*>(t))
            tilesByMode[tile->getMode()] = tile;
    ASSERT_EQ(tilesByMode.size(), 13u);
    ASSERT_TRUE(xinput::available()) << "the X server has no test extension";
    std::map<int, GaugeComponent*> dropped;
    for (const auto& d : drops)
    {
        const auto before = owner().getGaugesSnapshot().size();
        auto& tile = *tilesByMode[d.mode];
        mouse.drag(tile, { 20, 20 }, tile.getLocalPoint(&owner(), d.at), 12);
        ASSERT_TRUE(pumpUntil([&] { return owner().getGaugesSnapshot().size() == before + 1; })) << "mode " << d.mode;
        auto* f = frameAt(d.at);
        ASSERT_NE(f, nullptr) << "mode " << d.mode;
        EXPECT_EQ(f->getMode(), d.mode);
        EXPECT_FALSE(f->isLocked()) << "a dropped frame is unlocked";
        dropped[d.mode] = f;
    }

    // Their settings, as the settings dialog writes them.
    edit(*dropped[0], { { "VarName", "Speed" }, { "minVal", 0.0 }, { "maxVal", 100.0 } });
    edit(*dropped[1], { { "VarName", "Level" }, { "minVal", 0.0 }, { "maxVal", 100.0 } });
    edit(*dropped[2], { { "VarName", "Level" }, { "minVal", 0.0 }, { "maxVal", 100.0 } });
    edit(*dropped[3], { { "VarName", "Speed" }, { "minVal", 0.0 }, { "maxVal", 100.0 }, { "refreshTimer", 10 } });
    edit(*dropped[4], { { "VarName", "Speed" }, { "VarName2", "Level" }, { "refreshTimer", 10 } });
    edit(*dropped[6], { { "VarName", "Steer" }, { "maxVal", 90.0 } });
    edit(*dropped[7], { { "VarName", "Rings" }, { "maxVal", 10.0 } });
    edit(*dropped[9], { { "VarName", "Count" }, { "minVal", 1.0 }, { "maxVal", 1.0 } });
    edit(*dropped[10], { { "VarName", "Bits" }, { "minVal", 15.0 } });
    edit(*dropped[14], { { "WindowName", "Cam" }, { "VarName2", "Lat" }, { "VarName3", "Long" } });
    edit(*dropped[11], { { "VarName", "Note" } });

    // The global variables from a script run by the interpreter.
    runScript(R"(setfloatsysvar("Speed", 75.0);
setfloatsysvar("Level", 25.0);
setfloatsysvar("Steer", 0.0);
setintsysvar("Rings", 3);
setintsysvar("Bits", 5);
setstrsysvar("Count", "7");
setstrsysvar("Note", "hello gauges");)");
    ASSERT_TRUE(pumpUntil([&] { return variable("Note").toString() == "hello gauges"; }));

    auto& dial = kindOf<GaugeRotaryComponent>(*dropped[0]).getSlider();
    auto dialCentre = [&] {
        const auto area = dial.getLookAndFeel().getSliderLayout(dial).sliderBounds.toFloat();
        return std::make_pair(inWindow(dial, area.getCentre()), (float) juce::jmin(area.getWidth(), area.getHeight()) / 2.0f - 2.0f);
    };
    auto needleAt = [&](const juce::Image& image, double proportion) {
        const auto [centre, radius] = dialCentre();
        const double a = (210.0 + proportion * 300.0) * juce::MathConstants<double>::pi / 180.0;
        // The needle narrows towards its tip: a blue pixel next to each point along it will do.
        auto blueAt = [&](double along) {
            const int x = juce::roundToInt(centre.x + std::sin(a) * along), y = juce::roundToInt(centre.y - std::cos(a) * along);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (isBlue(image.getPixelAt(x + dx, y + dy)))
                        return true;
            return false;
        };
        return blueAt(radius * 0.35) && blueAt(radius * 0.7) && ! blueAt(-radius * 0.4) && ! blueAt(-radius * 0.7);
    };
    auto& level = kindOf<GaugeSliderComponent>(*dropped[1]).getSlider();
    auto& levelUp = kindOf<GaugeSliderComponent>(*dropped[2]).getSlider();
    auto barArea = [](juce::Slider& s) { return s.getLookAndFeel().getSliderLayout(s).sliderBounds.toFloat(); };
    auto& graph = kindOf<GaugeGraphComponent>(*dropped[3]);
    auto& plot = kindOf<GaugeXYPlotComponent>(*dropped[4]);
    auto& wheel = kindOf<GaugeSteerComponent>(*dropped[6]).getSlider();
    auto& aim = kindOf<GaugeTtComponent>(*dropped[7]).getTarget();
    auto& leds = kindOf<GaugeLedComponent>(*dropped[10]).getStrip();
    auto& gps = kindOf<GaugeGpsComponent>(*dropped[14]).getTrackView();
    auto* rings = frameAt({ 1100, 270 });
    ASSERT_NE(rings, nullptr);
    auto& bands = kindOf<GaugeTftComponent>(*rings).getTarget();

    const bool shown = waitForPicture([&](const juce::Image& image) -> juce::String {
        // Rotary: 75 of 0 .. 100.
        if (! needleAt(image, 0.75))
            return "rotary";
        // Bars: a quarter filled, from the left and from the bottom.
        const auto h = barArea(level), v = barArea(levelUp);
        const auto filled = inWindow(level, { h.getX() + h.getWidth() * 0.15f, h.getCentreY() });
        const auto empty = inWindow(level, { h.getX() + h.getWidth() * 0.6f, h.getCentreY() });
        if (! isBlue(image.getPixelAt(filled.x, filled.y)) || isBlue(image.getPixelAt(empty.x, empty.y)))
            return "horizontal bar";
        const auto low = inWindow(levelUp, { v.getCentreX(), v.getBottom() - v.getHeight() * 0.1f });
        const auto high = inWindow(levelUp, { v.getCentreX(), v.getY() + v.getHeight() * 0.3f });
        if (! isBlue(image.getPixelAt(low.x, low.y)) || isBlue(image.getPixelAt(high.x, high.y)))
            return "vertical bar";
        // Graph: its newest samples at 75 % of its height range, at the right.
        const auto g = inWindow(graph, { (float) graph.getWidth() - 8.0f, gaugekinds::graphSampleY(0.75f, graph.getHeight()) });
        if (! isBlue(image.getPixelAt(g.x, g.y)))
            return "graph";
        // XY plot: the newest pair (75, 25) in blue.
        const auto pair = gaugekinds::plotPoint(75.0f, 25.0f, plot.ranges(), plot.getWidth(), plot.getHeight());
        const auto p = inWindow(plot, { (float) pair.x + 2.0f, (float) pair.y + 2.0f });
        if (! isBlue(image.getPixelAt(p.x, p.y)))
            return "XY plot";
        // Wheel: upright, its lower spoke below the centre and nothing above it.
        const auto w = wheel.getLookAndFeel().getSliderLayout(wheel).sliderBounds.toFloat();
        const float r = juce::jmin(w.getWidth(), w.getHeight()) / 2.0f;
        const auto below = inWindow(wheel, w.getCentre().translated(0.0f, r * 0.6f)), above = inWindow(wheel, w.getCentre().translated(0.0f, -r * 0.6f));
        if (! isBlack(image.getPixelAt(below.x, below.y)) || isBlack(image.getPixelAt(above.x, above.y)))
            return "wheel";
        // Interactive target: rings 1 to 3 in red, the fifth in light grey.
        const auto tg = gaugekinds::targetGeometry(aim.getWidth(), aim.getHeight(), 10);
        const auto ring2 = inWindow(aim, { tg.cx + tg.radius(2), tg.cy }), ring5 = inWindow(aim, { tg.cx + tg.radius(5), tg.cy });
        if (! isRed(image.getPixelAt(ring2.x, ring2.y)) || isRed(image.getPixelAt(ring5.x, ring5.y)))
            return "interactive target";
        // LEDs 1 and 3 of four lit by 5.
        for (int i = 0; i < 4; ++i)
        {
            const auto led = inWindow(leds, { 16.0f * (float) i + 8.0f, 22.0f });
            if (isBlue(image.getPixelAt(led.x, led.y)) != (i % 2 == 0))
                return "LED " + juce::String(i);
        }
        // GPS: the route in grey, the stream's position (53.305, 2.535 W) as a blue dot.
        const auto side = gaugekinds::trackPoint(53.305, -2.540, gps.getLimits(), gps.getWidth(), gps.getHeight());
        const auto dot = gaugekinds::trackPoint(53.305, -2.535, gps.getLimits(), gps.getWidth(), gps.getHeight());
        const auto sidePixel = inWindow(gps, { side.x, side.y }), dotPixel = inWindow(gps, { dot.x + 4.0f, dot.y });
        if (! isGrey(image.getPixelAt(sidePixel.x, sidePixel.y)))
            return "GPS route";
        if (! isBlue(image.getPixelAt(dotPixel.x, dotPixel.y)))
            return "GPS position";
        // Ring display: camera 2 of the stream fills bands 0 to 2 from the centre.
        const auto bg = gaugekinds::targetGeometry(bands.getWidth(), bands.getHeight(), 10);
        const auto band2 = inWindow(bands, { bg.cx + (bg.radius(1) + bg.radius(2)) / 2.0f, bg.cy });
        const auto beyond = inWindow(bands, { bg.cx + bg.radius(4), bg.cy });
        if (image.getPixelAt(band2.x, band2.y) != juce::Colour(gaugekinds::targetColours(10)[2]) || ! near(image.getPixelAt(beyond.x, beyond.y), faceColour, 8))
            return "ring display";
        return {};
    });
    EXPECT_TRUE(shown) << finding << "; stream state " << stream.getConnectionStateText();

    // The text gauges and the script show what they hold.
    auto& control = kindOf<GaugeIDSliderComponent>(*dropped[9]).getControl();
    EXPECT_EQ(control.getTextBox().getText(), "7");
    EXPECT_EQ(kindOf<GaugeDebugComponent>(*dropped[11]).getDisplay().getEditor()->getText(), "hello gauges");
    EXPECT_EQ(kindOf<GaugeCodeEditComponent>(*dropped[13]).getEditor().getDocument().getAllContent(), "int main() { return 0; }\n");
    auto* box = frameAt({ 1080, 700 });
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return kindOf<GaugeVarBoxComponent>(*box).getBox().getLines().contains("Lat: 53.305"); }));
    EXPECT_TRUE(kindOf<GaugeVarBoxComponent>(*box).getBox().getLines().contains("Number: 2"));

    // The street map follows the stream's position: its green icon in the middle of the map.
    auto* map = frameAt({ 660, 460 });
    ASSERT_NE(map, nullptr);
    auto& street = kindOf<StreetMapGaugeComponent>(*map);
    EXPECT_TRUE(waitForPicture([&](const juce::Image& image) -> juce::String {
        const auto centre = inWindow(street, street.getLocalBounds().getCentre().toFloat());
        int green = 0;
        for (int y = centre.y - 24; y <= centre.y + 24; ++y)
            for (int x = centre.x - 24; x <= centre.x + 24; ++x)
                green += isGreen(image.getPixelAt(x, y)) ? 1 : 0;
        return green > 40 ? juce::String() : "street map icon (" + juce::String(green) + " green pixels)";
    })) << finding << "; tiles asked for: " << tiles.requests().size();

    // Values that are no numbers: texts from the interpreter, NaN and infinities from a writer
    // on another thread. Nothing breaks; the dial stands at its minimum for NaN, the bar full
    // for infinity, the wheel at its end for minus infinity.
    runScript(R"(setstrsysvar("Bits", "no number");
setstrsysvar("Rings", "many");)");
    ASSERT_TRUE(pumpUntil([&] { return variable("Bits").toString() == "no number"; }));
    std::thread writer([store = &view->store] {
        store->getVariable("Speed") = std::numeric_limits<double>::quiet_NaN();
        store->getVariable("Level") = std::numeric_limits<double>::infinity();
        store->getVariable("Steer") = -std::numeric_limits<double>::infinity();
    });
    writer.join();
    EXPECT_TRUE(waitForPicture([&](const juce::Image& image) -> juce::String {
        const auto h = barArea(level);
        const auto right = inWindow(level, { h.getX() + h.getWidth() * 0.95f, h.getCentreY() });
        if (! needleAt(image, 0.0))
            return "rotary at NaN";
        return isBlue(image.getPixelAt(right.x, right.y)) ? juce::String() : "bar at infinity";
    })) << finding;
    // The gauges show them held to their ranges and write nothing back.
    EXPECT_TRUE(std::isnan((double) variable("Speed").getValue()));
    EXPECT_EQ((double) variable("Level").getValue(), std::numeric_limits<double>::infinity());
    EXPECT_EQ((double) variable("Steer").getValue(), -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(leds.isLit(0));

    // The layout saved and restored in a new view gives the same entries.
    juce::var saved;
    view->saveState(saved);
    ASSERT_EQ(saved["gaugeplugins"].size(), 15);
    auto withoutMapCentre = [](juce::var entries) {
        juce::StringArray out;
        for (const auto& e : *entries.getArray())
        {
            auto copy = juce::JSON::parse(juce::JSON::toString(e));
            if (auto* o = copy.getDynamicObject())
            {
                // The map saves where its view stands, which follows the position.
                o->removeProperty("lat");
                o->removeProperty("lon");
            }
            out.add(juce::JSON::toString(copy, true));
        }
        return out.joinIntoString("\n");
    };
    palette = nullptr;
    window->clearContentComponent();
    frames.clear();
    view = std::make_unique<TestConsoleView>();
    view->setSize(1400, 950);
    window->setContentNonOwned(view.get(), true);
    view->loadState(saved);
    juce::var again;
    view->saveState(again);
    EXPECT_EQ(withoutMapCentre(again["gaugeplugins"]), withoutMapCentre(saved["gaugeplugins"]));
    stream.stop();
}
