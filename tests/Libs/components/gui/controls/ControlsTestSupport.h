#pragma once
// The console around the control plug-ins for tests: one layout (a viewport with its real tile
// owner) in a window on the X display, the main content component's real message router
// between the layout and the program-wide bus, synthetic mouse events through the window's peer,
// and the log.
#include "ControlPlugins.h"
#include "MessageRouting.h"
#include "PluginManagerComponent.h"
#include "TestSupport.h"
#include "UserFolders.h"
#include "ViewportComponent.h"
#include "XInputEvents.h"
#include <gtest/gtest.h>
#include <mutex>

namespace controlstest
{
inline void pump (int ms = 10) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// Runs the message loop until the predicate holds or the time runs out.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump (5);
    }
    return true;
}

inline juce::var parse (const juce::String& text) { return juce::JSON::parse (text); }
inline juce::String json (const juce::var& v) { return juce::JSON::toString (v, true); }

// Collects the log lines written while it lives.
struct LogLines : juce::Logger
{
    LogLines() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (previous); }
    void logMessage (const juce::String& m) override
    {
        std::lock_guard<std::mutex> g (lock);
        lines.add (m);
    }
    int count (const juce::String& fragment)
    {
        std::lock_guard<std::mutex> g (lock);
        int n = 0;
        for (const auto& l : lines)
            n += l.contains (fragment) ? 1 : 0;
        return n;
    }
    juce::Logger* previous;
    std::mutex lock;
    juce::StringArray lines;
};

// Presses, drags and releases of the X server's own pointer (its test extension), so that the
// windows get the events, the pointer position and the keyboard focus changes a real mouse
// gives. Each step waits until the framework has seen its event.
class Mouse : private juce::MouseListener
{
public:
    Mouse() = default;
    ~Mouse() override { jassert (! listening); }
    // Lets go of a held button, leaves the pointer in the screen's far corner (away from the
    // windows of whatever runs next) and stops listening; before the framework shuts down.
    void finish()
    {
        if (! listening)
            return;
        if (held != 0)
            release (held);
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (false);
        xinput::moveTo (screen.getRight() - 1, screen.getBottom() - 1);
        xinput::sync();
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
        listening = false;
    }

    void down (juce::Component& c, juce::Point<int> local, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        reach (c, c.localPointToGlobal (local));
        press (button.isRightButtonDown() ? 3 : 1);
    }
    void move (juce::Component& c, juce::Point<int> local) { moveTo (c.localPointToGlobal (local)); }
    void up (juce::Component& c, juce::Point<int> local)
    {
        moveTo (c.localPointToGlobal (local));
        release (held != 0 ? held : 1);
    }
    void click (juce::Component& c, juce::Point<int> local, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        down (c, local, button);
        up (c, local);
    }
    void click (juce::Component& c) { click (c, c.getLocalBounds().getCentre()); }
    // Press, move in steps, release; the points are where they were on the screen at the press,
    // however the component moves meanwhile.
    void drag (juce::Component& c, juce::Point<int> from, juce::Point<int> to, int steps = 8)
    {
        const auto a = c.localPointToGlobal (from), b = c.localPointToGlobal (to);
        reach (c, a);
        press (1);
        for (int i = 1; i <= steps; ++i)
            moveTo (a + (b - a) * i / steps);
        release (1);
    }

private:
    // The framework's desktop exists only once the test has started the framework.
    void listen()
    {
        if (! listening)
            juce::Desktop::getInstance().addGlobalMouseListener (this);
        listening = true;
    }
    // Moves there until the framework reports the pointer over the component (or over what
    // takes its clicks: a parent, or a child): a window that has just been shown may not take
    // events from the server yet.
    void reach (juce::Component& c, juce::Point<int> screen)
    {
        const auto over = [&] {
            return lastMoveOver != nullptr && (lastMoveOver == &c || c.isParentOf (lastMoveOver) || lastMoveOver->isParentOf (&c));
        };
        moveTo (screen);
        for (int attempt = 0; attempt < 40 && ! over(); ++attempt)
        {
            moveTo (screen + juce::Point<int> (1, 0));
            moveTo (screen);
        }
        EXPECT_TRUE (over()) << "the pointer never came over " << c.getName();
    }
    void moveTo (juce::Point<int> screen)
    {
        listen();
        if (screen == position)
            return;
        const int before = moves;
        xinput::moveTo (screen.x, screen.y);
        xinput::sync();
        // Off every window and without a held button nothing reports the move.
        pumpUntil ([&] { return moves > before; }, held != 0 ? 3000 : 500);
        position = screen;
    }
    void press (int number)
    {
        const int before = downs;
        xinput::button (number, true);
        xinput::sync();
        EXPECT_TRUE (pumpUntil ([&] { return downs > before; }, 3000)) << "the press reached no window";
        held = number;
        pressed = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    }
    void release (int number)
    {
        const int before = ups;
        xinput::button (number, false);
        xinput::sync();
        held = 0;
        // A pressed component that has gone hears no release.
        if (pressed != nullptr)
            pumpUntil ([&] { return ups > before; }, 3000);
        pressed = nullptr;
        pump (5);
    }

    void mouseMove (const juce::MouseEvent& e) override { moved (e); }
    void mouseDrag (const juce::MouseEvent& e) override { moved (e); }
    void mouseEnter (const juce::MouseEvent& e) override { moved (e); }
    void mouseExit (const juce::MouseEvent& e) override { moved (e); }
    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    void moved (const juce::MouseEvent& e)
    {
        ++moves;
        lastMoveOver = e.eventComponent;
    }

    juce::Point<int> position { -1, -1 };
    juce::Component::SafePointer<juce::Component> pressed, lastMoveOver;
    int moves = 0, downs = 0, ups = 0, held = 0;
    bool listening = false;
};

// HOME, the window atoms and the framework for one test.
class Environment
{
public:
    Environment()
    {
        setenv ("HOME", home.path().c_str(), 1);
        setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv ("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        getUserFolder().createDirectory();
    }
    ~Environment()
    {
        pump (30);
        framework = nullptr;
    }
    testsupport::TempDir home { "controls" };

private:
    testsupport::WindowAtoms atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
};

// One layout in a window. What the layout sends up passes the main content component's router,
// which sends it back down as text to the layout's views, as in the console.
class Console : public MainViewBaseComponent::Listener, public routing::Services
{
public:
    explicit Console (int width = 800, int height = 600)
    {
        viewport = std::make_unique<ViewportComponent> (1);
        viewport->setSize (width, height);
        viewport->addListener (this);
        bus.addActionListener (viewport.get());
        window = std::make_unique<juce::DocumentWindow> ("Controls test", juce::Colours::darkgrey, 0);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (viewport.get(), true);
        window->setTopLeftPosition (40, 40);
        window->setVisible (true);
        pumpUntil ([this] { return viewport->isShowing(); });
    }
    ~Console() override
    {
        bus.removeActionListener (viewport.get());
        window->setVisible (false);
        window->clearContentComponent();
        window = nullptr;
        viewport->removeListener (this);
        viewport = nullptr;
    }

    PluginManagerComponent& manager() { return viewport->getPluginManager(); }
    ViewportComponent& view() { return *viewport; }

    // A palette drop at the point: the new frame is unlocked and selected.
    template <typename Frame>
    Frame& drop (const char* paletteType, juce::Point<int> at = { 50, 50 })
    {
        auto* d = new juce::DynamicObject();
        d->setProperty ("type", paletteType);
        d->setProperty ("origin", "GenericPluginComponent");
        manager().itemDropped (juce::DragAndDropTarget::SourceDetails (juce::var (d), &source, at));
        auto* frame = dynamic_cast<Frame*> (lastFrame());
        EXPECT_NE (frame, nullptr) << paletteType;
        return *frame;
    }
    // The manager's newest frame child.
    GuiPluginComponents* lastFrame()
    {
        auto& m = manager();
        for (int i = m.getNumChildComponents(); --i >= 0;)
            if (auto* f = dynamic_cast<GuiPluginComponents*> (m.getChildComponent (i)); f != nullptr && ! f->isRemoved())
                return f;
        return nullptr;
    }
    template <typename Frame>
    Frame* frameOf()
    {
        auto& m = manager();
        for (int i = 0; i < m.getNumChildComponents(); ++i)
            if (auto* f = dynamic_cast<Frame*> (m.getChildComponent (i)); f != nullptr && ! f->isRemoved())
                return f;
        return nullptr;
    }

    // Down the layout, as the main content component broadcasts to the views.
    void broadcast (const juce::var& message) { bus.sendActionMessage (juce::JSON::toString (message, true)); }
    void broadcast (const char* jsonText) { broadcast (parse (jsonText)); }
    void broadcast (const juce::String& jsonText) { broadcast (parse (jsonText)); }

    // Every message that climbed from the layout, in order.
    juce::Array<juce::var> up;
    juce::Array<juce::var> sentBy (const juce::String& origin, const juce::String& type = "ControlModeChange")
    {
        juce::Array<juce::var> found;
        for (const auto& m : up)
            if (m["origin"].toString() == origin && m["type"].toString() == type)
                found.add (m);
        return found;
    }
    // The "param" texts of the control messages of an origin.
    juce::StringArray paramsOf (const juce::String& origin)
    {
        juce::StringArray texts;
        for (const auto& m : sentBy (origin))
            texts.add (json (m["param"]));
        return texts;
    }
    bool waitForParams (const juce::String& origin, int count, int timeoutMs = 5000)
    {
        return pumpUntil ([&] { return sentBy (origin).size() >= count; }, timeoutMs);
    }

    void processMessage (const juce::var& message) override
    {
        up.add (message.clone());
        if (interceptUp != nullptr && interceptUp (message))
            return;
        router.processMessage (message);
    }
    // Takes a message off the road before the router (true: taken).
    std::function<bool (const juce::var&)> interceptUp;
    void onAudioStreamUnpack (const void*, const void*, int, int) override {}

    routing::AudioService* audio() override { return audioService; }
    routing::AudioService* audioService = nullptr;

    juce::ActionBroadcaster bus;
    routing::MessageRouter router { bus, *this };

private:
    juce::Component source;
    std::unique_ptr<ViewportComponent> viewport;
    std::unique_ptr<juce::DocumentWindow> window;
};

// The window of a modal dialog with this title that is on the screen now.
inline juce::DialogWindow* dialogTitled (const juce::String& title)
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            if (w->getName() == title && w->isShowing())
                return w;
    return nullptr;
}
}
