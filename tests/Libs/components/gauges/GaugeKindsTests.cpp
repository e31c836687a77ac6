// The gauge kinds in their frames: what each mode builds, the settings each saves with the
// layout and restores, the dials, bar and wheel against whatever their variable holds, the
// up/down control, the LEDs and the ring targets, writes from other threads, and the palette
// tile.
#include "GaugeKindsTestSupport.h"
#include "GaugePluginComponent.h"
#include "ToolbarContainer.h"

#include <chrono>
#include <thread>
#include <typeindex>

using namespace gaugetest;

namespace
{
struct GaugeKinds : GaugeKindsTest
{
};
} // namespace

TEST_F(GaugeKinds, EveryModeBuildsItsKindWithItsSizePageAndDefaults)
{
    const struct
    {
        int mode;
        std::type_index kind, page;
        int width, height;
        bool onTop;
        const char* window;
        const char* name;
    } cases[] = {
        { 0, typeid(GaugeRotaryComponent), typeid(GaugeRotaryEditComponent), 125, 150, false, "Global", "New" },
        { 1, typeid(GaugeSliderComponent), typeid(GaugeSliderEditComponent), 200, 50, true, "Global", "New" },
        { 2, typeid(GaugeSliderComponent), typeid(GaugeSliderEditComponent), 50, 200, true, "Global", "New" },
        { 3, typeid(GaugeGraphComponent), typeid(GaugeGraphEditComponent), 300, 125, true, "Global", "New" },
        { 4, typeid(GaugeXYPlotComponent), typeid(GaugeXYPlotEditComponent), 300, 125, true, "Global", "New" },
        { 6, typeid(GaugeSteerComponent), typeid(GaugeSteerEditComponent), 125, 150, true, "Global", "New" },
        { 7, typeid(GaugeTtComponent), typeid(GaugeTtEditComponent), 125, 150, true, "Global", "New" },
        { 8, typeid(GaugeTftComponent), typeid(GaugeTftEditComponent), 125, 150, true, "Global", "New" },
        { 9, typeid(GaugeIDSliderComponent), typeid(GaugeIDSliderEditComponent), 200, 75, true, "Global", "New" },
        { 10, typeid(GaugeLedComponent), typeid(GaugeLedEditComponent), 75, 75, true, "Global", "New" },
        { 11, typeid(GaugeDebugComponent), typeid(GaugeDebugEditComponent), 200, 100, false, "Global", "New" },
        { 12, typeid(GaugeVarBoxComponent), typeid(GaugeVarBoxEditComponent), 600, 400, true, "Global", "New" },
        { 13, typeid(GaugeCodeEditComponent), typeid(GaugeScriptEditComponent), 600, 400, false, "Global", "Script" },
        { 14, typeid(GaugeGpsComponent), typeid(GaugeGpsEditComponent), 200, 200, true, "Main", "Track" },
    };
    for (const auto& c : cases)
    {
        auto& f = make(drop(c.mode));
        ASSERT_NE(f.getGauge(), nullptr) << c.mode;
        EXPECT_EQ(std::type_index(typeid(*f.getGauge())), c.kind) << c.mode;
        ASSERT_NE(f.getEditorComponent(), nullptr) << c.mode;
        EXPECT_EQ(std::type_index(typeid(*f.getEditorComponent())), c.page) << c.mode;
        EXPECT_EQ(f.getBounds().getWidth(), c.width) << c.mode;
        EXPECT_EQ(f.getBounds().getHeight(), c.height) << c.mode;
        EXPECT_EQ(f.getGauge()->getBounds(), f.getLocalBounds()) << c.mode;
        EXPECT_EQ(f.getGauge()->isAlwaysOnTop(), c.onTop) << c.mode;
        EXPECT_EQ(f.getGaugeProperty("WindowName"), juce::var(c.window)) << c.mode;
        EXPECT_EQ(f.getGaugeProperty("VarName"), juce::var(c.name)) << c.mode;
        EXPECT_EQ(f.getGaugeProperty("Tracking"), juce::var(false)) << c.mode;
        EXPECT_EQ(f.getGaugeProperty("Opaqueness"), juce::var(1.0)) << c.mode;
        EXPECT_EQ(f.getGaugeProperty("NoSuchSetting"), juce::var(juce::String())) << "an unknown name reads as empty text";
        f.setGaugeProperty("NoSuchSetting", 5);
        // The frame's lock decides whether the widgets get clicks; the gauge itself never does.
        bool self = true, children = false;
        f.getGauge()->getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self) << c.mode;
        EXPECT_TRUE(children) << c.mode << ": the locked frame lets its widgets have their clicks";
        // Deleting the gauge gives its page back.
        remove(f);
    }

    // A layout entry with width 0 gets the kind's size in both directions.
    auto& narrow = make(layout(1, 0, 200));
    EXPECT_EQ(narrow.getBounds(), juce::Rectangle<int>(10, 10, 200, 50));
}

TEST_F(GaugeKinds, EachKindSavesItsSettingsWithTheLayoutAndRestoresThem)
{
    const juce::String common = R"("window": "Cam", "tracking": true)";
    const struct
    {
        int mode;
        juce::String keys;   // in the order the kind writes them
    } cases[] = {
        { 0, common + R"(, "Opaqueness": 0.4, "varName": "Speed", "minVal": -20.5, "maxVal": 220.0)" },
        { 1, common + R"(, "Opaqueness": 0.5, "varName": "Level", "minVal": 0.0, "maxVal": 4.0)" },
        { 2, common + R"(, "Opaqueness": 0.75, "varName": "Level", "minVal": 10.0, "maxVal": 20.0)" },
        { 3, common + R"(, "varName": "Temp", "minVal": -40.0, "maxVal": 60.0, "refreshTimer": 4, "Opaqueness": 0.9)" },
        { 4, common + R"(, "varName": "X", "varName2": "Y", "minValX": -1.0, "maxValX": 1.0, "minValY": 0.0, "maxValY": 5.0, "refreshTimer": 2, "Opaqueness": 0.3)" },
        { 6, common + R"(, "varName": "Wheel", "minVal": 0.0, "maxVal": -90.0, "Opaqueness": 0.6)" },
        { 7, common + R"(, "varName": "Rings", "minVal": 3.0, "maxVal": 10.0, "Opaqueness": 0.8)" },
        { 8, common + R"(, "varName": "Rings", "minVal": 0.0, "maxVal": 150.0, "Opaqueness": 1.0)" },
        { 9, common + R"(, "varName": "Count", "minVal": 5.0, "maxVal": 2.0, "IncVal": 5.0, "DecVal": 2.0, "Opaqueness": 0.4)" },
        { 10, common + R"(, "varName": "Bits", "minVal": 10, "Opaqueness": 0.2)" },
        { 11, common + R"(, "varName": "Note", "Opaqueness": 0.7)" },
        { 12, common + R"(, "varName": "Lines", "Opaqueness": 0.7)" },
        { 13, common + R"(, "varName": "Other", "Opaqueness": 0.7)" },
        { 14, common + R"(, "varName": "Route", "varName2": "Lat", "varName3": "Long", "refreshTimer": 5, "Opaqueness": 0.7)" },
    };
    for (const auto& c : cases)
    {
        const auto record = layout(c.mode, 320, 240, c.keys);
        auto& f = make(record);
        const auto saved = juce::JSON::toString(f.saveLayout(), true);
        EXPECT_EQ(saved, juce::JSON::toString(parse(record), true)) << c.mode;
        auto& again = make(saved);
        EXPECT_EQ(juce::JSON::toString(again.saveLayout(), true), saved) << c.mode;
    }

    // What the framework asks of every kind's common keys: an integer opacity is kept as it
    // was, a missing window reads as empty and is written as "Global", a missing number as 0.
    auto& whole = make(layout(0, 125, 150, R"("Opaqueness": 1, "varName": "Speed", "maxVal": 80.0)", false));
    EXPECT_EQ(whole.getGaugeProperty("Opaqueness"), juce::var(1.0));
    EXPECT_EQ(whole.getGaugeProperty("WindowName"), juce::var(juce::String()));
    EXPECT_EQ(whole.getGaugeProperty("minVal"), juce::var(0.0));
    const auto wholeSaved = whole.saveLayout();
    EXPECT_EQ(wholeSaved["window"], juce::var("Global"));
    auto& half = make(layout(9, 200, 75, R"("Opaqueness": 0.5)"));
    EXPECT_EQ(half.getGaugeProperty("Opaqueness"), juce::var(0.5));
    auto* face = half.getGauge();
    const auto halfFace = picture(*face).getPixelAt(2, 30);
    EXPECT_TRUE(near(halfFace, faceColour)) << "a half-transparent face";
    EXPECT_NEAR(halfFace.getAlpha(), 128, 3);

    // The up/down gauge's copies: loaded as they stand, made the dialog's steps on apply.
    auto& copies = make(layout(9, 200, 75, R"("minVal": 5.0, "maxVal": 2.0, "IncVal": 9.0, "DecVal": 8.0)"));
    EXPECT_EQ(copies.saveLayout()["IncVal"], juce::var(5.0));
    EXPECT_EQ(copies.saveLayout()["DecVal"], juce::var(2.0));
}

TEST_F(GaugeKinds, DialsAndBarsShowTheirVariableInRangeAndLeaveWhatItHolds)
{
    auto& rotary = make(layout(0, 125, 150, R"("window": "Global", "varName": "Speed", "minVal": 0.0, "maxVal": 100.0)"));
    auto& bar = make(layout(1, 200, 50, R"("window": "Global", "varName": "Level", "minVal": 20.0, "maxVal": 80.0)"));
    auto& dial = kindOf<GaugeRotaryComponent>(rotary).getSlider();
    auto& level = kindOf<GaugeSliderComponent>(bar).getSlider();
    EXPECT_EQ(level.getSliderStyle(), juce::Slider::LinearBar);

    // What scripts, devices and other gauges wrote stays in the variable; only the picture is
    // held to the range and its steps.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct
    {
        juce::var value;
        double shownDial, shownBar;
    } cases[] = {
        { 123.456, 100.0, 80.0 },
        { 42.04, 42.0, 42.0 },   // snapped to 0.1
        { -5, 0.0, 20.0 },
        { inf, 100.0, 80.0 },
        { -inf, 0.0, 20.0 },
        { 1.0e300, 100.0, 80.0 },
        { "1e999", 100.0, 80.0 },
        { nan, 0.0, 20.0 },      // no number: shown at the minimum
        { "abc", 0.0, 20.0 },    // reads 0, which lies below the bar's range
    };
    for (const auto& c : cases)
    {
        for (auto [slider, name, shown] : { std::tuple { &dial, "Speed", c.shownDial }, std::tuple { &level, "Level", c.shownBar } })
        {
            variable(name) = c.value;
            EXPECT_DOUBLE_EQ(slider->getValue(), shown) << name << " " << c.value.toString();
            const auto now = variable(name).getValue();
            if (c.value.isString())
                EXPECT_EQ(now, c.value) << name;
            else if (std::isnan((double) c.value))
                EXPECT_TRUE(std::isnan((double) now)) << name;
            else
                EXPECT_EQ((double) now, (double) c.value) << name << " " << c.value.toString();
        }
        // Every value draws.
        EXPECT_TRUE(picture(rotary).isValid());
        EXPECT_TRUE(picture(bar).isValid());
    }
    // A new range shows the variable again without touching it.
    variable("Level") = 123.456;
    edit(bar, { { "minVal", 0.0 }, { "maxVal", 200.0 } });
    EXPECT_DOUBLE_EQ(level.getValue(), 123.5);
    EXPECT_EQ((double) variable("Level").getValue(), 123.456);
    edit(bar, { { "minVal", 20.0 }, { "maxVal", 80.0 } });

    // The operator moves them: the variable follows.
    dial.setValue(37.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ((double) variable("Speed").getValue(), 37.0);
    // A double-click sets 15 only where the range holds it.
    EXPECT_TRUE(dial.isDoubleClickReturnEnabled());
    EXPECT_FALSE(level.isDoubleClickReturnEnabled());

    // A range reversed or without span in the dialog is used swapped or widened (named in the
    // log); the settings keep what was typed.
    LogLines log;
    edit(rotary, { { "minVal", 80.0 }, { "maxVal", 20.0 } });
    EXPECT_EQ(dial.getMinimum(), 20.0);
    EXPECT_EQ(dial.getMaximum(), 80.0);
    EXPECT_TRUE(log.all().contains("GaugeRotaryComponent: minimum 80 is above maximum 20")) << log.all();
    EXPECT_EQ(rotary.getGaugeProperty("minVal"), juce::var(80.0));
    edit(bar, { { "minVal", 5.0 }, { "maxVal", 5.0 } });
    EXPECT_EQ(level.getMinimum(), 5.0);
    EXPECT_EQ(level.getMaximum(), 6.0);
    EXPECT_TRUE(picture(bar).isValid());

    // A vertical bar from its mode; the look follows the opacity.
    auto& vertical = make(drop(2));
    EXPECT_EQ(kindOf<GaugeSliderComponent>(vertical).getSlider().getSliderStyle(), juce::Slider::LinearBarVertical);
    vertical.setGaugeProperty("Opaqueness", 0.5);
    EXPECT_EQ(kindOf<GaugeSliderComponent>(vertical).getSlider().findColour(juce::Slider::thumbColourId), juce::Colours::blue.withAlpha(0.5f));
}

TEST_F(GaugeKinds, TheSteeringWheelTurnsByTheSignOfItsEndingDegree)
{
    auto& right = make(layout(6, 125, 150, R"("varName": "SteerA", "minVal": 0.0, "maxVal": 90.0)"));
    auto& left = make(layout(6, 125, 150, R"("varName": "SteerB", "minVal": 0.0, "maxVal": -90.0)"));
    auto& a = kindOf<GaugeSteerComponent>(right);
    auto& b = kindOf<GaugeSteerComponent>(left);
    EXPECT_EQ(a.getSteeringDirection(), 1.0);
    EXPECT_EQ(b.getSteeringDirection(), -1.0);
    for (auto* s : { &a.getSlider(), &b.getSlider() })
    {
        EXPECT_EQ(s->getMinimum(), -90.0);
        EXPECT_EQ(s->getMaximum(), 90.0);
        EXPECT_EQ(s->getInterval(), 0.01);
    }
    // Shown to two decimals within -90 .. 90 (a negative angle survives a starting degree of 0);
    // the variable keeps what was written.
    variable("SteerA") = -12.3456;
    EXPECT_NEAR(a.getSlider().getValue(), -12.35, 1e-9);
    EXPECT_EQ((double) variable("SteerA").getValue(), -12.3456);
    variable("SteerA") = 400;
    EXPECT_EQ(a.getSlider().getValue(), 90.0);
    EXPECT_EQ((double) variable("SteerA").getValue(), 400.0);

    // The same angle draws the two wheels as mirror pictures of each other.
    variable("SteerA") = 45.0;
    variable("SteerB") = 45.0;
    const auto pa = picture(a.getSlider()), pb = picture(b.getSlider());
    int mirrored = 0, differing = 0;
    const int w = pa.getWidth();
    for (int y = 0; y < pa.getHeight(); y += 3)
        for (int x = 0; x < w; x += 3)
        {
            const bool da = pa.getPixelAt(x, y).getBrightness() < 0.2f && pa.getPixelAt(x, y).getAlpha() > 200;
            const bool db = pb.getPixelAt(w - 1 - x, y).getBrightness() < 0.2f && pb.getPixelAt(w - 1 - x, y).getAlpha() > 200;
            const bool same = pb.getPixelAt(x, y).getBrightness() < 0.2f && pb.getPixelAt(x, y).getAlpha() > 200;
            mirrored += da == db ? 1 : 0;
            differing += da != same ? 1 : 0;
        }
    EXPECT_GT(mirrored, (w / 3) * (pa.getHeight() / 3) * 9 / 10);
    EXPECT_GT(differing, 20) << "turned apart";

    // A new ending degree from the dialog: the new range, the direction of the load.
    edit(right, { { "maxVal", -45.0 } });
    EXPECT_EQ(a.getSlider().getMaximum(), 45.0);
    EXPECT_EQ(a.getSteeringDirection(), 1.0);
    EXPECT_EQ((double) variable("SteerA").getValue(), 45.0);
}

TEST_F(GaugeKinds, TheUpDownControlStepsAndStoresWhatIsTyped)
{
    auto& f = make(layout(9, 200, 75, R"("varName": "Count")"));
    auto& control = kindOf<GaugeIDSliderComponent>(f).getControl();
    EXPECT_EQ(control.getTextBox().getWidth(), 95);

    // The dialog's decrement 5 and increment 2.
    edit(f, { { "minVal", 5.0 }, { "maxVal", 2.0 } });
    variable("Count") = "7";
    EXPECT_EQ(control.getTextBox().getText(), "7");
    control.getUpButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return (double) variable("Count").getValue() == 9.0; }));
    control.getDownButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return (double) variable("Count").getValue() == 4.0; }));
    EXPECT_EQ(control.getTextBox().getText(), "4");
    const auto saved = f.saveLayout();
    EXPECT_EQ(saved["IncVal"], juce::var(5.0));
    EXPECT_EQ(saved["DecVal"], juce::var(2.0));

    // Typed text is stored as text; the next step starts from it read as a number.
    control.getTextBox().setText("abc");
    control.textEditorReturnKeyPressed(control.getTextBox());
    EXPECT_EQ(variable("Count").getValue(), juce::var("abc"));
    control.getUpButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return variable("Count").getValue() == juce::var(2.0); }));

    // NaN steps from 0; infinity stays at its end.
    variable("Count") = std::numeric_limits<double>::quiet_NaN();
    control.getUpButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return variable("Count").getValue() == juce::var(2.0); }));
    variable("Count") = 1.0e300;
    EXPECT_EQ(control.getTextBox().getText(), "inf");
}

TEST_F(GaugeKinds, LedsShowTheVariablesBitsAndAClickSwitchesOne)
{
    auto& f = make(layout(10, 75, 75, R"("varName": "Bits", "minVal": 5)"));
    auto& strip = kindOf<GaugeLedComponent>(f).getStrip();
    ASSERT_EQ(strip.getCount(), 2);
    variable("Bits") = 4;
    EXPECT_FALSE(strip.isLit(0));
    EXPECT_TRUE(strip.isLit(1));

    // Blue when lit, light grey when not, at each LED's centre (65 x 45 strip: cells of 32).
    EXPECT_EQ(pixelOf(f, strip, { 16.0f, 22.0f }), juce::Colours::lightgrey);
    EXPECT_EQ(pixelOf(f, strip, { 48.0f, 22.0f }), juce::Colours::blue);

    // A click on the first LED is handled by the next paint: the variable becomes 5.
    strip.mouseDown(mouseEvent(strip, { 16, 22 }, leftButton, { 16, 22 }));
    EXPECT_EQ((int) variable("Bits").getValue(), 4) << "not before the paint";
    EXPECT_EQ(pixelOf(f, strip, { 16.0f, 22.0f }), juce::Colours::blue);
    EXPECT_EQ((int) variable("Bits").getValue(), 5);
    // A click beside the LEDs is spent by that paint.
    strip.mouseDown(mouseEvent(strip, { 64, 1 }, leftButton, { 64, 1 }));
    picture(f);
    picture(f);
    EXPECT_EQ((int) variable("Bits").getValue(), 5);
    // A right click does nothing.
    strip.mouseDown(mouseEvent(strip, { 48, 22 }, rightButton, { 48, 22 }));
    picture(f);
    EXPECT_EQ((int) variable("Bits").getValue(), 5);

    const struct
    {
        juce::var value;
        bool first, second;
    } cases[] = { { -1, true, true }, { 0, false, false }, { "abc", false, false }, { 1.0e300, true, true }, { "1", true, false },
                  { std::numeric_limits<double>::quiet_NaN(), false, false } };
    for (const auto& c : cases)
    {
        variable("Bits") = c.value;
        EXPECT_EQ(strip.isLit(0), c.first) << c.value.toString();
        EXPECT_EQ(strip.isLit(1), c.second) << c.value.toString();
    }

    // "BitMask:" 10 gives the LEDs of bits 2 and 8; 0 gives none.
    edit(f, { { "minVal", 10.0 } });
    variable("Bits") = 8;
    EXPECT_EQ(strip.getCount(), 2);
    EXPECT_FALSE(strip.isLit(0));
    EXPECT_TRUE(strip.isLit(1));
    edit(f, { { "minVal", 0.0 } });
    EXPECT_EQ(strip.getCount(), 0);
    EXPECT_TRUE(picture(f).isValid());
}

TEST_F(GaugeKinds, RingTargetsShowBandsOrReachedRingsAndAClickSetsTheValue)
{
    // A new ring display: 100 rings, only the green centre disc at 0.
    auto& display = make(layout(8, 125, 150, R"("varName": "Rings", "maxVal": 100.0)"));
    auto& bands = kindOf<GaugeTftComponent>(display).getTarget();
    variable("Rings") = 0;
    const juce::Point<float> centre((float) (bands.getWidth() / 2), (float) (bands.getHeight() / 2));
    EXPECT_EQ(pixelOf(display, bands, centre), juce::Colour(0xff00ff00u));
    EXPECT_TRUE(near(pixelOf(display, bands, centre.translated(30.0f, 0.0f)), faceColour, 8)) << "no band beyond the disc";
    variable("Rings") = 1000;   // beyond the ring count: every band
    EXPECT_FALSE(near(pixelOf(display, bands, centre.translated(30.0f, 0.0f)), faceColour, 8));

    // More than 200 rings leave the face empty; 10 draw again.
    edit(display, { { "maxVal", 201.0 } });
    EXPECT_FALSE(bands.isEnabled());
    EXPECT_TRUE(near(pixelOf(display, bands, centre), faceColour, 8));
    edit(display, { { "maxVal", 10.0 } });
    EXPECT_TRUE(bands.isEnabled());
    variable("Rings") = 3;
    EXPECT_EQ(pixelOf(display, bands, centre), juce::Colour(0xff00ff00u));

    // Interactive: rings 1 to 3 red, the rest light grey.
    auto& interactive = make(layout(7, 125, 150, R"("varName": "Aim", "maxVal": 10.0)"));
    auto& target = kindOf<GaugeTtComponent>(interactive).getTarget();
    variable("Aim") = 3;
    const auto g = gaugekinds::targetGeometry(target.getWidth(), target.getHeight(), 10);
    auto ringPixel = [&](int ring) { return pixelOf(interactive, target, { g.cx + g.radius(ring), g.cy }); };
    for (int ring = 1; ring <= 3; ++ring)
        EXPECT_TRUE(near(ringPixel(ring), juce::Colours::red, 12)) << ring;
    EXPECT_TRUE(near(ringPixel(4), juce::Colours::lightgrey, 12));
    EXPECT_TRUE(near(ringPixel(9), juce::Colours::lightgrey, 12));

    // A click just inside ring 6 reaches rings 1 to 5.
    const auto click = juce::Point<float>(g.cx + g.radius(6) - 1.0f, g.cy).roundToInt();
    target.mouseDown(mouseEvent(target, click, leftButton, click));
    picture(interactive);
    EXPECT_EQ((int) variable("Aim").getValue(), 5);
    EXPECT_TRUE(near(ringPixel(5), juce::Colours::red, 12));
    EXPECT_TRUE(near(ringPixel(6), juce::Colours::lightgrey, 12));
    // Outside every ring: all of them; the centre disc: none.
    const auto outside = juce::Point<int>(target.getWidth() - 1, (int) g.cy);
    target.mouseDown(mouseEvent(target, outside, leftButton, outside));
    picture(interactive);
    EXPECT_EQ((int) variable("Aim").getValue(), 10);
    const auto middle = juce::Point<float>(g.cx, g.cy).roundToInt();
    target.mouseDown(mouseEvent(target, middle, leftButton, middle));
    picture(interactive);
    EXPECT_EQ((int) variable("Aim").getValue(), 0);

    // "Current value:" 4 from the dialog shows until the variable changes.
    edit(interactive, { { "minVal", 4.0 } });
    picture(interactive);
    EXPECT_EQ(target.getCurrent(), 4);
    EXPECT_TRUE(near(ringPixel(4), juce::Colours::red, 12));
    variable("Aim") = 2;
    EXPECT_TRUE(near(ringPixel(3), juce::Colours::lightgrey, 12));

    // Ring counts the spacing cannot use and values that are no numbers draw without trouble.
    for (double rings : { 1.0, 0.0, -3.0, 1.0e30 })
    {
        edit(interactive, { { "maxVal", rings } });
        variable("Aim") = std::numeric_limits<double>::quiet_NaN();
        EXPECT_TRUE(picture(interactive).isValid()) << rings;
        variable("Aim") = std::numeric_limits<double>::infinity();
        EXPECT_TRUE(picture(interactive).isValid()) << rings;
    }
}

TEST_F(GaugeKinds, WritesOnOtherThreadsReachTheWidgetsOnTheMessageThread)
{
    auto& rotary = make(layout(0, 125, 150, R"("varName": "Speed", "maxVal": 100.0)"));
    auto& leds = make(layout(10, 75, 75, R"("varName": "Bits", "minVal": 3)"));
    auto& dial = kindOf<GaugeRotaryComponent>(rotary).getSlider();
    auto& strip = kindOf<GaugeLedComponent>(leds).getStrip();
    auto* store = &view->store;
    std::thread writer([store] {
        for (int i = 1; i <= 101; ++i)
        {
            store->getVariable("Speed") = (double) i / 2.0;
            store->getVariable("Bits") = i;
        }
    });
    writer.join();
    // The widgets were not touched on the writing thread; the message thread brings them up to
    // date with the last value (101: bit 1 set, bit 2 clear).
    EXPECT_EQ(dial.getValue(), 0.0);
    EXPECT_FALSE(strip.isLit(0));
    ASSERT_TRUE(pumpUntil([&] { return dial.getValue() == 50.5 && strip.isLit(0); }));
    EXPECT_FALSE(strip.isLit(1));
    EXPECT_EQ((double) view->store.getVariable("Speed").getValue(), 50.5);
    // On the message thread a write shows at once.
    view->store.getVariable("Bits") = 3;
    EXPECT_TRUE(strip.isLit(0) && strip.isLit(1));
}

TEST_F(GaugeKinds, RebindingFollowsANewSourceOnlyInTheGaugesOwnWindow)
{
    auto& f = make(layout(0, 125, 150, R"("window": "Global", "varName": "Speed", "maxVal": 100.0)"));
    auto& dial = kindOf<GaugeRotaryComponent>(f).getSlider();
    variable("Speed") = 30.0;
    const auto before = juce::JSON::toString(f.saveLayout());
    f.getGauge()->rebindSource("Cam", "other");
    EXPECT_EQ(dial.getValue(), 30.0);
    EXPECT_EQ(kindOf<GaugeRotaryComponent>(f).getSourceKey(), "G0");
    f.getGauge()->rebindSource("Global", "S2");
    EXPECT_EQ(kindOf<GaugeRotaryComponent>(f).getSourceKey(), "S2");
    variable("Speed") = 60.0;
    EXPECT_EQ(dial.getValue(), 60.0);
    EXPECT_EQ(juce::JSON::toString(f.saveLayout()), before) << "the key is not saved by the gauge";
}

//==============================================================================
namespace
{
// A palette of the test's own around tiles, as the palettes are drag containers.
struct Palette : juce::Component, juce::DragAndDropContainer
{
    void dragOperationStarted(const juce::DragAndDropTarget::SourceDetails& details) override { started.add(details.description); }
    juce::Array<juce::var> started;
};
} // namespace

TEST_F(GaugeKinds, APaletteTileStartsOneDragPerPressPastFivePixels)
{
    Palette palette;
    palette.setBounds(200, 200, 200, 200);
    GaugePluginComponent graph(3, "Graph");
    graph.setBounds(10, 10, 40, 40);
    palette.addAndMakeVisible(graph);
    palette.addToDesktop(0);
    palette.setVisible(true);
    EXPECT_EQ(graph.getTooltip(), "Graph");
    PeerMouse mouse;

    mouse.down(graph, { 20, 20 });
    mouse.move(graph, { 24, 20 });
    EXPECT_TRUE(palette.started.isEmpty()) << "4 pixels are no drag";
    mouse.move(graph, { 25, 20 });
    ASSERT_EQ(palette.started.size(), 1);
    EXPECT_EQ(juce::JSON::toString(palette.started[0], true), R"({"type": "GaugePlugin", "origin": "GaugePluginComponent", "mode": 3})");
    EXPECT_TRUE(palette.started[0]["mode"].isInt());
    EXPECT_TRUE(graph.hasStartedDrag());
    mouse.move(graph, { 40, 20 });
    mouse.up(graph, { 40, 20 });
    EXPECT_EQ(palette.started.size(), 1) << "one drag per press";
    ASSERT_TRUE(pumpUntil([&] { return ! palette.isDragAndDropActive(); }));

    mouse.down(graph, { 20, 20 }, juce::ModifierKeys::rightButtonModifier);
    mouse.move(graph, { 30, 20 });
    mouse.up(graph, { 30, 20 });
    EXPECT_EQ(palette.started.size(), 1) << "no drag with the right button";
    mouse.down(graph, { 20, 20 });
    mouse.move(graph, { 30, 20 });
    EXPECT_EQ(palette.started.size(), 2) << "the next press allows the next drag";
    mouse.up(graph, { 30, 20 });
    ASSERT_TRUE(pumpUntil([&] { return ! palette.isDragAndDropActive(); }));
    palette.removeFromDesktop();

    // Pictures: 32 x 32 with alpha, one per kind of the palettes, one default for the rest.
    for (int mode : { 0, 1, 2, 3, 4, 6, 7, 9, 10, 11, 13, 14, 17, 5, 15 })
    {
        const auto image = GaugePluginComponent::pictureFor(mode);
        EXPECT_EQ(image.getWidth(), 32);
        EXPECT_TRUE(image.hasAlphaChannel());
    }
    EXPECT_EQ(GaugePluginComponent::pictureFor(15).getPixelData(), GaugePluginComponent::pictureFor(99).getPixelData());
    EXPECT_NE(GaugePluginComponent::pictureFor(0).getPixelData(), GaugePluginComponent::pictureFor(15).getPixelData());
    for (auto [mode, text] : { std::pair { 5, "ACT" }, { 8, "TFT" }, { 12, "VB" }, { 16, "N/A" }, { 7, "" }, { 15, "" } })
        EXPECT_EQ(GaugePluginComponent::textFor(mode), text) << mode;

    // The tile of mode 7 shows its picture and has no tooltip; the tile paints its picture
    // over the scheme's tile colour.
    GaugePluginComponent rings(7, {});
    rings.setSize(40, 40);
    EXPECT_EQ(rings.getTooltip(), "");
    juce::LookAndFeel::getDefaultLookAndFeel().setColour(GaugePluginComponent::backgroundColourId, juce::Colours::yellow);
    const auto tile = picture(rings);
    EXPECT_EQ(tile.getPixelAt(1, 1), juce::Colours::yellow);
    int drawn = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            drawn += tile.getPixelAt(x, y) != juce::Colours::yellow ? 1 : 0;
    EXPECT_GT(drawn, 100) << "the rings drawn over the tile";

    // Registered, the palettes make these tiles in their order.
    registerGaugePaletteTiles();
    ToolbarContainer container;
    juce::StringArray tiles;
    for (auto* child : container.getChildren())
        if (auto* t = dynamic_cast<GaugePluginComponent*>(child))
            tiles.add(juce::String(t->getMode()) + ":" + t->getTooltip());
    EXPECT_EQ(tiles.joinIntoString(","), "0:Rotary Gauge,1:Slider,2:Slider,3:Graph,4:Plot,6:Wheel,7:,9:Up Down,10:Leds,14:GPS,11:Debug,13:Script,17:StreetMap");
    gaugetiles::setMaker(nullptr);
}

// A variable's name of a megabyte becomes a file name in milliseconds: the name was grown a
// character at a time, a copy of it for each.
TEST(GaugeKindFileNames, AMegabyteNameBecomesAPlainNameInLinearTime)
{
    const auto name = juce::String::repeatedString("n\t", 2 * 1024 * 1024);
    const auto started = std::chrono::steady_clock::now();
    const auto plain = GaugeKindComponent::plainFileName("dir/" + name);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(plain, juce::String::repeatedString("n", 2 * 1024 * 1024));
    EXPECT_LT(took, std::chrono::seconds(10));
}
