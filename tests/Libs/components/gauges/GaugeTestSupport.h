#pragma once
// What the gauge framework tests share: HOME in a temporary folder, the framework up, a console
// view of the test's own that owns a real tile owner (video tiles get fake views) and answers
// variable questions from a real global store, and gauge kinds of the test's own that the frame
// builds through the factory's test seam.
#include "CustomLookComponent.h"
#include "FakeVideoView.h"
#include "GaugeComponent.h"
#include "GaugeEditComponent.h"
#include "GaugeEditPages.h"
#include "GaugeFactory.h"
#include "GaugeFormat.h"
#include "JuceTestSupport.h"
#include "MainViewBaseComponent.h"
#include "PluginManagerComponent.h"
#include "SysVarStoreVer2.h"
#include "TestSupport.h"
#include "VideoViewComponent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace gaugetest
{
using testsupport::LogLines;
using testsupport::pumpUntil;

inline juce::var parse(const juce::String& text)
{
    return juce::JSON::parse(text);
}

inline juce::MouseEvent mouseEvent(juce::Component& c, juce::Point<int> at, juce::ModifierKeys mods, juce::Point<int> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods, juce::MouseInputSource::defaultPressure,
                            0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt.toFloat(), now, 1, false);
}
inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

// A gauge kind of the test: a rotary dial drawn by the speedometer look, bound to its variable,
// with the settings page the mode asks for (or none), its properties kept by name. It records
// what the frame asks of it.
class TestGauge : public CustomGaugeComponents, private juce::Value::Listener
{
public:
    TestGauge(GaugeComponent& f, int m) : frame(f), mode(m)
    {
        properties.set("WindowName", "Global");
        properties.set("Tracking", false);
        properties.set("VarName", "New");
        properties.set("Opaqueness", 1.0);
        properties.set("minVal", 0.0);
        properties.set("maxVal", 100.0);
        page = makePage(m);
        if (page != nullptr)
            frame.setEditorComponent(page.get());
        dial.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        dial.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        addAndMakeVisible(dial);
    }
    ~TestGauge() override
    {
        bound.removeListener(this);
        dial.setLookAndFeel(nullptr);
    }

    static std::unique_ptr<CustomGaugeEditComponent> makePage(int m)
    {
        switch (m)
        {
            case 0: return std::make_unique<GaugeRotaryEditComponent>();
            case 1:
            case 2: return std::make_unique<GaugeSliderEditComponent>();
            case 3: return std::make_unique<GaugeGraphEditComponent>();
            case 4: return std::make_unique<GaugeXYPlotEditComponent>();
            case 10: return std::make_unique<GaugeLedEditComponent>();
            case 11: return std::make_unique<GaugeDebugEditComponent>();
            case 13: return std::make_unique<GaugeScriptEditComponent>();
            case 14: return std::make_unique<GaugeGpsEditComponent>();
            default: return nullptr;
        }
    }

    void loadSettings(const juce::var& d) override
    {
        journal.add("loadSettings");
        loaded = d;
        if (d["type"].toString() != "layout")
            return;
        for (const char* key : { "window", "tracking", "varName", "minVal", "maxVal", "Opaqueness" })
            if (d.hasProperty(key))
            {
                const juce::String k(key);
                properties.set(k == "window" ? "WindowName" : k == "tracking" ? "Tracking" : k == "varName" ? "VarName" : k, d[key]);
            }
    }
    void saveSettings(juce::DynamicObject& e) override
    {
        e.setProperty("window", properties["WindowName"]);
        e.setProperty("tracking", properties["Tracking"]);
        e.setProperty("varName", properties["VarName"]);
        e.setProperty("minVal", properties["minVal"]);
        e.setProperty("maxVal", properties["maxVal"]);
        e.setProperty("Opaqueness", properties["Opaqueness"]);
    }
    void rebindSource(const juce::String&, const juce::String&) override {}
    void openSettingsDialog() override
    {
        journal.add("openSettingsDialog");
        window = GaugeEditComponent::launch(frame);
    }
    void applySettings(bool) override
    {
        journal.add("applySettings");
        double min = properties["minVal"], max = properties["maxVal"];
        gaugeformat::checkRange(min, max, "TestGauge");
        looks.setupSpeedometer(dial, 30, 330, 6, 4, max, min, juce::Colours::red, juce::Colours::white);
        dial.setRange(min, max, 0.0);
        bound.removeListener(this);
        bound.referTo(frame.getVariable(properties["WindowName"].toString(), {}, properties["VarName"].toString()));
        bound.addListener(this);
        valueChanged(bound);
        setAlpha(juce::jlimit(0.0f, 1.0f, (float) (double) properties["Opaqueness"]));
        // A new range or look with the same value moves the needle without the slider noticing.
        dial.repaint();
    }
    juce::Rectangle<int>& getDefaultBounds(juce::Rectangle<int>& b) override
    {
        journal.add("getDefaultBounds");
        if (b.getWidth() == 0 || b.getHeight() == 0)
            b.setSize(mode == 1 ? 200 : mode == 2 ? 50 : 125, mode == 1 ? 50 : mode == 2 ? 200 : 150);
        return b;
    }
    juce::var getProperty(const juce::String& name) override
    {
        return properties.contains(name) ? properties[name] : juce::var(juce::String());
    }
    void setProperty(const juce::String& name, const juce::var& value) override
    {
        written.add(name);
        properties.set(name, value);
    }
    void handleMessage(const juce::String& json) override { messages.add(json); }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkblue); }
    void resized() override { dial.setBounds(getLocalBounds()); }

    GaugeComponent& frame;
    int mode;
    juce::NamedValueSet properties;
    juce::StringArray journal, written, messages;
    juce::var loaded;
    juce::DialogWindow* window = nullptr;
    CustomLookComponent looks;   // before the dial: the dial goes first
    juce::Slider dial;
    std::unique_ptr<CustomGaugeEditComponent> page;

private:
    void valueChanged(juce::Value& v) override
    {
        const double value = v.getValue().toString().getDoubleValue();
        dial.setValue(juce::jlimit(dial.getMinimum(), dial.getMaximum(), value), juce::dontSendNotification);
    }
    juce::Value bound;
};

// Builds TestGauges for the modes of the test (and for no others) while it lives.
struct TestKinds
{
    explicit TestKinds(std::vector<int> m = { 0, 1, 2, 3, 4, 10, 11, 13, 14, 30 }) : modes(std::move(m))
    {
        gaugefactory::setTestCreator([this](int mode, GaugeComponent& f) -> std::unique_ptr<CustomGaugeComponents> {
            if (std::find(modes.begin(), modes.end(), mode) == modes.end())
                return nullptr;
            auto g = std::make_unique<TestGauge>(f, mode);
            made.add(g.get());
            return g;
        });
    }
    ~TestKinds() { gaugefactory::setTestCreator(nullptr); }
    std::vector<int> modes;
    juce::Array<TestGauge*> made;   // not owned
};

// The console as far as the gauges see it: the global store for "Global", the tiles of its
// tile owner for their window names, and "Global" with the tile names as the window list.
class TestConsoleView : public MainViewBaseComponent
{
public:
    TestConsoleView()
    {
        SysVarStoreVer2::setGlobalStore(&store);
        store.addActionListener(&scriptChanges);
        manager = std::make_unique<PluginManagerComponent>(this, 0);
        addAndMakeVisible(*manager);
        setSize(800, 600);
    }
    ~TestConsoleView() override
    {
        manager = nullptr;
        store.removeActionListener(&scriptChanges);
        SysVarStoreVer2::setGlobalStore(nullptr);
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    void resized() override { manager->resizeToFitTiles(getWidth(), getHeight()); }
    void saveState(juce::var& state) override { state = manager->saveLayout(); }
    void loadState(const juce::var& state) override { manager->restoreLayout(state); }

    juce::StringArray getScopeVariableList() override
    {
        juce::StringArray list("Global");
        list.addArray(manager->getTileList());
        list.sort(true);
        return list;
    }
    juce::StringArray getScopeVariableNames(const juce::String& scope) override
    {
        if (scope == "Global")
            return store.getVariableNames();
        if (auto* tile = manager->findTile(scope))
            return tile->getVariableNames();
        return {};
    }
    juce::Value& getScopeVariable(const juce::String& scope, const juce::String& group, const juce::String& name) override
    {
        if (scope == "Global")
            return store.getVariable(name);
        if (auto* tile = manager->findTile(scope))
            return tile->getVariable(group, name);
        return placeholder;
    }

    PluginManagerComponent& owner() { return *manager; }

    SysVarStoreVer2 store;
    ScriptStoreListener scriptChanges;
    std::unique_ptr<PluginManagerComponent> manager;
};

// Hears what the tile owner sends up and broadcasts.
struct Upward : PluginManagerComponent::Listener, juce::ActionListener
{
    void processMessage(const juce::var& m) override { messages.add(m); }
    void onAudioStreamUnpack(const void*, const void*, int, int) override {}
    void actionListenerCallback(const juce::String& text) override { broadcasts.add(text); }
    int count(const juce::String& type) const
    {
        int n = 0;
        for (const auto& m : messages)
            n += m["type"].toString() == type ? 1 : 0;
        return n;
    }
    juce::Array<juce::var> messages;
    juce::StringArray broadcasts;
};

// A frame's own listener: the messages the frame sends, in order.
struct FrameMessages : GaugeComponent::Listener
{
    void gaugeFrameMessage(GaugeComponent* f, const juce::var& m) override
    {
        frames.add(f);
        messages.add(m);
    }
    juce::StringArray types() const
    {
        juce::StringArray t;
        for (const auto& m : messages)
            t.add(m["type"].toString());
        return t;
    }
    juce::Array<GaugeComponent*> frames;
    juce::Array<juce::var> messages;
};

// HOME in a temporary folder and the framework with fake video views for the tiles.
struct GaugeGuiTest : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        atoms = std::make_unique<testsupport::WindowAtoms>();
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        VideoViewComponent::setViewFactory([this](const juce::String& id) {
            auto view = std::make_unique<FakeVideoView>(id);
            views.add(view.get());
            return view;
        });
    }
    void TearDown() override
    {
        VideoViewComponent::setViewFactory(nullptr);
        testsupport::finishAnimations();
        framework = nullptr;
        atoms = nullptr;
    }

    testsupport::TempDir home { "gauges" };
    std::unique_ptr<testsupport::WindowAtoms> atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    juce::Array<FakeVideoView*> views;
};
}
