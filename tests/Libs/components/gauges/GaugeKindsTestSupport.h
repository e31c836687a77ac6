#pragma once
// What the gauge kind tests share: the framework up with HOME in a temporary folder, a console
// view whose tile owner answers variable questions from a real global store, the scheme's
// gauge colours set to known values, and frames of the real kinds made from JSON records.
#include "GaugeCodeEditComponent.h"
#include "GaugeGpsComponent.h"
#include "GaugeGraphKinds.h"
#include "GaugeTargetKinds.h"
#include "GaugeTestSupport.h"
#include "GaugeTextKinds.h"
#include "GaugeValueKinds.h"
#include "UserFolders.h"

namespace gaugetest
{
// The scheme's gauge colours in these tests.
inline const juce::Colour faceColour { 0xff404040u };
inline const juce::Colour outlineColour { 0xff000000u };
inline const juce::Colour captionBarColour { 0xff202020u };
inline const juce::Colour captionTextColour { 0xffffffffu };

inline bool near(juce::Colour a, juce::Colour b, int tolerance = 40)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
           && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// Mouse input through a window's peer, as the X server delivers it: the window the press was in
// keeps every event of the gesture, and the framework's drags follow it.
class PeerMouse
{
public:
    void down(juce::Component& c, juce::Point<int> local, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        buttons = button;
        send(c, c.localPointToGlobal(local).toFloat());
    }
    void move(juce::Component& c, juce::Point<int> local) { send(c, c.localPointToGlobal(local).toFloat()); }
    void up(juce::Component& c, juce::Point<int> local)
    {
        buttons = {};
        send(c, c.localPointToGlobal(local).toFloat());
    }
    // Press on `from`, move in steps over to `to` (the press's window keeps the events), release.
    void drag(juce::Component& from, juce::Point<int> start, juce::Component& to, juce::Point<int> end, int steps = 12)
    {
        down(from, start);
        const auto a = from.localPointToGlobal(start).toFloat();
        const auto b = to.localPointToGlobal(end).toFloat();
        for (int i = 1; i <= steps; ++i)
        {
            send(from, a + (b - a) * ((float) i / (float) steps));
            pump(15);
        }
        buttons = {};
        send(from, b);
        pump(20);
    }
    static void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

private:
    void send(juce::Component& c, juce::Point<float> screen)
    {
        auto* peer = c.getPeer();
        if (peer == nullptr)
        {
            ADD_FAILURE() << "the component is not on screen";
            return;
        }
        juce::ModifierKeys::currentModifiers = buttons;
        time += 40;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal(screen), buttons,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    juce::ModifierKeys buttons;
    juce::int64 time = juce::Time::currentTimeMillis();
};

struct GaugeKindsTest : GaugeGuiTest
{
    void SetUp() override
    {
        GaugeGuiTest::SetUp();
        if (IsSkipped())
            return;
        auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
        look.setColour(GaugeKindComponent::backgroundColourId, faceColour);
        look.setColour(GaugeKindComponent::outlineColourId, outlineColour);
        look.setColour(GaugeKindComponent::captionBarColourId, captionBarColour);
        look.setColour(GaugeKindComponent::captionTextColourId, captionTextColour);
        view = std::make_unique<TestConsoleView>();
        view->setBounds(0, 0, 1600, 1000);
    }
    void TearDown() override
    {
        frames.clear();
        view = nullptr;
        GaugeGuiTest::TearDown();
    }

    // A frame of the tile owner built from a record, as the owner builds a dropped or restored
    // one (without the owner's own bookkeeping).
    GaugeComponent& make(const juce::String& record)
    {
        auto frame = std::make_unique<GaugeComponent>(&view->owner());
        view->owner().addAndMakeVisible(*frame);
        frame->restoreLayout(parse(record));
        frames.push_back(std::move(frame));
        return *frames.back();
    }
    // A layout entry of the mode with the given size and further keys; without a "window" key
    // of its own it is given the global store's (unless asked not to).
    static juce::String layout(int mode, int width, int height, juce::String keys = {}, bool globalWindow = true)
    {
        if (globalWindow && ! keys.contains("\"window\""))
            keys = R"("window": "Global")" + (keys.isEmpty() ? juce::String() : ", " + keys);
        return R"({"id": "G)" + juce::String(mode) + R"(", "type": "layout", "currentMode": )" + juce::String(mode)
               + R"(, "x": 10, "y": 10, "width": )" + juce::String(width) + R"(, "height": )" + juce::String(height)
               + (keys.isEmpty() ? juce::String() : ", " + keys) + "}";
    }
    static juce::String drop(int mode)
    {
        return R"({"type": "GaugePlugin", "origin": "GaugePluginComponent", "mode": )" + juce::String(mode) + "}";
    }
    void remove(GaugeComponent& frame)
    {
        for (auto it = frames.begin(); it != frames.end(); ++it)
            if (it->get() == &frame)
            {
                frames.erase(it);
                return;
            }
    }

    template <typename Kind>
    static Kind& kindOf(GaugeComponent& frame)
    {
        auto* kind = dynamic_cast<Kind*>(frame.getGauge());
        if (kind == nullptr)
            throw std::runtime_error("the frame holds another kind");
        return *kind;
    }

    juce::Value& variable(const juce::String& name) { return view->store.getVariable(name); }
    static juce::Image picture(juce::Component& c) { return c.createComponentSnapshot(c.getLocalBounds()); }
    // A widget's pixel in a picture of the whole frame.
    static juce::Colour pixelOf(GaugeComponent& frame, juce::Component& widget, juce::Point<float> local)
    {
        const auto image = picture(frame);
        const auto at = frame.getLocalPoint(&widget, local).roundToInt();
        return image.getPixelAt(at.x, at.y);
    }

    // The dialog's way of changing settings: properties, then the frame applies them.
    static void edit(GaugeComponent& frame, std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        for (const auto& p : properties)
            frame.setGaugeProperty(p.first, p.second);
        frame.settingsChanged();
    }

    static juce::File userFile(const juce::String& name) { return getUserFolder().getChildFile(name); }

    // The settings dialog a gauge opened, found among the top-level windows.
    static juce::DialogWindow* openDialog()
    {
        for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
            if (auto* w = dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
                if (w->getName() == "Gauge Edit" && w->isCurrentlyModal(false))
                    return w;
        return nullptr;
    }
    // Closes it as Escape does (no Ok) and waits until it is gone.
    static bool closeDialog(juce::DialogWindow* window)
    {
        if (window == nullptr)
            return false;
        juce::Component::SafePointer<juce::DialogWindow> alive(window);
        static_cast<juce::Component*>(window)->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
        // The window goes after its callbacks (the frame's settingsChanged among them) ran.
        return pumpUntil([&] { return alive == nullptr; });
    }

    std::unique_ptr<TestConsoleView> view;
    std::vector<std::unique_ptr<GaugeComponent>> frames;
};
} // namespace gaugetest
