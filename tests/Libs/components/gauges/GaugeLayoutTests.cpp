// Gauge frames and camera maps in a layout, through the tile owner. Under the X display, a
// window with a layout of two dials: one bound to a global variable that a script run by the
// interpreter sets, one bound to a variable of a video tile's stream store that the device
// simulator's pictures fill; the dials' needles are checked in pictures of the window, the
// settings are changed through the gauge's menu, dialog and page, and the layout saved and
// restored.
#include "CameraMapComponent.h"
#include "GaugeTestSupport.h"
#include "KavroTestSource.h"
#include "RealMouse.h"
#include "ScriptSysVarFunctions.h"
#include "SimulatorClient.h"

#include <cmath>
#include <thread>

using namespace gaugetest;

namespace
{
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

struct GaugeLayout : GaugeGuiTest
{
    void SetUp() override
    {
        GaugeGuiTest::SetUp();
        if (IsSkipped())
            return;
        kinds = std::make_unique<TestKinds>();
        view = std::make_unique<TestConsoleView>();
    }
    void TearDown() override
    {
        window = nullptr;
        view = nullptr;
        kinds = nullptr;
        setScriptConsoleHandler(nullptr);
        GaugeGuiTest::TearDown();
    }
    PluginManagerComponent& owner() { return view->owner(); }
    GaugeComponent* gaugeWithId(const juce::String& id)
    {
        for (auto* g : owner().getGaugesSnapshot())
            if (! g->isRemoved() && g->getId() == id)
                return g;
        return nullptr;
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
        std::thread script([&] { result = RunScriptText(text.data(), (int) text.size(), "gauge.c", options); });
        script.join();
        EXPECT_EQ(result, 0) << output.text();
    }

    // A picture of the window as the X server shows it, raised first: other test programs share
    // the display and their windows may lie over it for a while.
    juce::Image screenshot()
    {
        if (window != nullptr)
            window->toFront(false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        const auto png = home / "window.png";
        if (! testsupport::saveWindowScreenshot("Gauge layout", png))
            return {};
        return juce::ImageFileFormat::loadFrom(juce::File(juce::String(png.string())));
    }

    // The needle of a dial in a frame points at a proportion of its range: its colour lies along
    // the needle and not on the opposite side of the centre.
    static bool needleAt(const juce::Image& picture, juce::Rectangle<int> frame, double proportion)
    {
        if (! picture.isValid())
            return false;
        const double degrees = 210.0 + proportion * 300.0;
        const double a = degrees * juce::MathConstants<double>::pi / 180.0;
        const double cx = frame.getX() + frame.getWidth() * 0.5, cy = frame.getY() + frame.getHeight() * 0.5;
        const double outer = juce::jmin(frame.getWidth() / 2, frame.getHeight() / 2) - 2;
        auto redAt = [&](double along) {
            const int x = juce::roundToInt(cx + std::sin(a) * along), y = juce::roundToInt(cy - std::cos(a) * along);
            const auto c = picture.getPixelAt(x, y);
            return c.getRed() > 180 && c.getGreen() < 90 && c.getBlue() < 90;
        };
        return redAt(outer * 0.35) && redAt(outer * 0.7) && ! redAt(-outer * 0.35) && ! redAt(-outer * 0.7);
    }

    bool waitForNeedle(juce::Rectangle<int> frame, double proportion)
    {
        return pumpUntil([&] { return needleAt(screenshot(), frame, proportion); }, 10000);
    }

    std::unique_ptr<TestKinds> kinds;
    std::unique_ptr<TestConsoleView> view;
    std::unique_ptr<juce::DocumentWindow> window;
    ScriptSysVarEnvironment environment;
    juce::Component source;
};
} // namespace

TEST_F(GaugeLayout, DialsInALayoutShowWhatAScriptAndADeviceStreamGiveThem)
{
    // The device: its pictures carry "Number: 2" for camera 2 in their comment blocks.
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    kavrotest::TestKavro stream("kavro", false);
    stream.setSiteId("SIM");
    stream.setHost(juce::String(device.hostPort()));
    stream.setUsername("admin");
    stream.setPassword("admin");
    stream.selectCamera(2);
    stream.live();
    VideoViewComponent::setViewFactory([&stream](const juce::String& id) { return std::make_unique<StreamStoreView>(id, stream); });

    window = std::make_unique<juce::DocumentWindow>("Gauge layout", juce::Colours::black, 0);
    window->setUsingNativeTitleBar(true);
    window->setContentNonOwned(view.get(), true);
    window->setTopLeftPosition(10, 10);
    window->setVisible(true);

    view->loadState(parse(R"({
        "videoplugins": [{"type": "kavro", "layout": "layout", "window": "Cam", "x": 420, "y": 20, "width": 360, "height": 270}],
        "gaugeplugins": [
            {"type": "layout", "id": "speed1", "currentMode": 0, "x": 20, "y": 20, "width": 160, "height": 160,
             "window": "Global", "varName": "Speed", "minVal": 0.0, "maxVal": 100.0},
            {"type": "layout", "id": "camera1", "currentMode": 0, "x": 20, "y": 220, "width": 160, "height": 160,
             "window": "Cam", "varName": "Number", "minVal": 0.0, "maxVal": 4.0}],
        "guiplugins": [{"id": "map1", "type": 8, "action": "layout", "x": 200, "y": 400, "width": 200, "height": 150,
                        "mapnum": "1", "window": "HotspotMap"}]})"));
    auto* speed = gaugeWithId("speed1");
    auto* camera = gaugeWithId("camera1");
    ASSERT_NE(speed, nullptr);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(speed->isLocked()) << "frames from a layout stay locked";

    // The script sets the global variable; the store's listener carries it out on the message
    // thread and the dial follows.
    runScript("setfloatsysvar(\"Speed\", 100.0);");
    ASSERT_TRUE(pumpUntil([&] { return view->store.getVariable("Speed").toString().getDoubleValue() == 100.0; }));
    EXPECT_TRUE(waitForNeedle(speed->getBounds(), 1.0)) << "full scale: lower right";
    runScript("setfloatsysvar(\"Speed\", 0.0);");
    ASSERT_TRUE(pumpUntil([&] { return view->store.getVariable("Speed").toString().getDoubleValue() == 0.0; }));
    EXPECT_TRUE(waitForNeedle(speed->getBounds(), 0.0)) << "the minimum: lower left";

    // The device's pictures fill the tile's store: camera 2 of 0 to 4 stands straight up.
    EXPECT_TRUE(waitForNeedle(camera->getBounds(), 0.5)) << "state " << stream.getConnectionStateText();
    EXPECT_EQ(dynamic_cast<TestGauge*>(camera->getGauge())->dial.getValue(), 2.0);

    // New settings through the frame's menu, the dialog and the gauge's page: the range to 200.
    runScript("setfloatsysvar(\"Speed\", 100.0);");
    ASSERT_TRUE(waitForNeedle(speed->getBounds(), 1.0));
    speed->handleMenuResult(1);
    auto* gauge = dynamic_cast<TestGauge*>(speed->getGauge());
    ASSERT_NE(gauge->window, nullptr);
    auto* dialog = dynamic_cast<GaugeEditComponent*>(gauge->window->getContentComponent());
    ASSERT_NE(dialog, nullptr);
    auto& page = *dynamic_cast<GaugeRowsEditComponent*>(speed->getEditorComponent());
    EXPECT_EQ(page.getCombo(0)->getText(), "Speed");
    page.getEditor(2)->setText("200");
    dialog->getOkButton().triggerClick();
    EXPECT_TRUE(waitForNeedle(speed->getBounds(), 0.5)) << "100 of 0 to 200: straight up";

    // Saved with the layout, and a new view restores the same.
    juce::var saved;
    view->saveState(saved);
    ASSERT_EQ(saved["gaugeplugins"].size(), 2);
    EXPECT_EQ(saved["gaugeplugins"][0]["id"], juce::var("speed1"));
    EXPECT_DOUBLE_EQ((double) saved["gaugeplugins"][0]["maxVal"], 200.0);
    EXPECT_EQ(saved["gaugeplugins"][1]["window"], juce::var("Cam"));
    ASSERT_EQ(saved["guiplugins"].size(), 1);
    EXPECT_EQ(saved["guiplugins"][0]["type"], juce::var(8));
    EXPECT_EQ(saved["guiplugins"][0]["id"], juce::var("map1"));

    window->clearContentComponent();
    view = std::make_unique<TestConsoleView>();
    view->loadState(saved);
    juce::var again;
    view->saveState(again);
    EXPECT_EQ(juce::JSON::toString(again["gaugeplugins"]), juce::JSON::toString(saved["gaugeplugins"]));
    EXPECT_EQ(juce::JSON::toString(again["guiplugins"]), juce::JSON::toString(saved["guiplugins"]));
    stream.stop();
}

TEST_F(GaugeLayout, TheTileOwnerMakesCameraMapsFromDropsAndLayouts)
{
    view->setBounds(0, 0, 800, 600);
    Upward upward;
    owner().addListener(&upward);
    auto* description = new juce::DynamicObject();
    description->setProperty("type", "CMapPlugin");
    description->setProperty("origin", "PluginComponent");
    owner().itemDropped(juce::DragAndDropTarget::SourceDetails(juce::var(description), &source, { 50, 300 }));
    juce::var saved;
    view->saveState(saved);
    ASSERT_EQ(saved["guiplugins"].size(), 1);
    const auto entry = saved["guiplugins"][0];
    EXPECT_EQ(entry["type"], juce::var(8));
    EXPECT_EQ(entry["x"], juce::var(-50)) << "centred on the drop point, not held inside the owner";
    EXPECT_EQ(entry["y"], juce::var(200));
    EXPECT_EQ(entry["width"], juce::var(200));
    EXPECT_EQ(entry["window"], juce::var("HotspotMap"));
    EXPECT_EQ(upward.count("LayoutChanged"), 1);

    CameraMapComponent* map = nullptr;
    for (auto* c : owner().getChildren())
        if (auto* m = dynamic_cast<CameraMapComponent*>(c))
            map = m;
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->isSelected());
    EXPECT_FALSE(map->isLocked());

    // The map hears the other views' camera requests through the owner and asks the database.
    owner().actionListenerCallback(R"({"type": "SiteDatabase", "origin": "StreamVideo", "action": "get_camera", "id": "S9"})");
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& m : upward.messages)
            if (m["action"].toString() == "get_camera_map_details" && m["id"].toString() == "S9")
                return true;
        return false;
    }));

    // Restored from a layout it is locked; restoring twice makes one map.
    view->loadState(saved);
    view->loadState(saved);
    juce::var again;
    view->saveState(again);
    ASSERT_EQ(again["guiplugins"].size(), 1);
    EXPECT_EQ(juce::JSON::toString(again["guiplugins"][0]), juce::JSON::toString(entry));
}

// Return in a field of the settings dialog does what Ok does: a name typed into the variable's
// combo, or a number into its field, is taken and the dialog closes. Typed and pressed on the X
// server's own keyboard, as an operator does.
TEST_F(GaugeLayout, ReturnInAFieldOfTheSettingsDialogTakesWhatItShowsAsOkDoes)
{
    ASSERT_TRUE(xinput::available()) << "no XTest extension";
    view->loadState(parse(R"({"gaugeplugins": [{"type": "layout", "id": "speed1", "currentMode": 0, "x": 20, "y": 20,
        "width": 160, "height": 160, "window": "Global", "varName": "Speed", "minVal": 0.0, "maxVal": 100.0}]})"));
    window = std::make_unique<juce::DocumentWindow>("Gauge layout", juce::Colours::black, 0);
    window->setUsingNativeTitleBar(true);
    window->setContentNonOwned(view.get(), true);
    window->setTopLeftPosition(10, 10);
    window->setVisible(true);
    auto* speed = gaugeWithId("speed1");
    ASSERT_NE(speed, nullptr);
    auto* gauge = dynamic_cast<TestGauge*>(speed->getGauge());
    auto& page = *dynamic_cast<GaugeRowsEditComponent*>(speed->getEditorComponent());
    testsupport::RealMouse mouse;

    const struct
    {
        const char* field;
        juce::Component* target;
        int erase;   // characters the field holds before the typing
        const char* typed;
        const char* property;
        juce::var taken;
    } cases[] = { { "the variable's name", page.getCombo(0), 0, "Rpm", "VarName", juce::var("Rpm") },
                  { "the maximum", page.getEditor(2), 5, "250", "maxVal", juce::var(250.0) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.field);
        speed->handleMenuResult(1);
        juce::Component::SafePointer<juce::Component> dialog(gauge->window);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return dialog->isShowing() && c.target->isShowing(); }));
        testsupport::focusWindow("Gauge Edit");
        // A click on the combo's text edits all of it; one in the number field puts the caret
        // at its end.
        mouse.click(*c.target, { c.target->getWidth() - 40, c.target->getHeight() / 2 });
        const auto editor = [] { return dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent()); };
        ASSERT_TRUE(mouse.seen([&] { return editor() != nullptr && (editor() == c.target || c.target->isParentOf(editor())); }, 10000))
            << "the click gave the field no keyboard focus";
        for (int i = 0; i < c.erase; ++i)
            xinput::key("BackSpace");
        xinput::type(c.typed);
        ASSERT_TRUE(mouse.seen([&] { return editor() != nullptr && editor()->getText() == c.typed; }, 10000))
            << "the field shows \"" << (editor() != nullptr ? editor()->getText() : juce::String()) << "\"";
        xinput::key("Return");
        EXPECT_TRUE(mouse.seen([&] { return dialog == nullptr || ! dialog->isShowing(); }, 10000)) << "Return left the dialog open";
        EXPECT_EQ(gauge->properties[c.property].toString(), c.taken.toString());
        if (dialog != nullptr)
            dialog->exitModalState(0);
        ASSERT_TRUE(pumpUntil([&] { return dialog == nullptr; }));
    }
}
