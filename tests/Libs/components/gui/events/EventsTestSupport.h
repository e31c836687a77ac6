#pragma once
// The console around the event and playlist plug-ins for tests: one layout (a viewport with its
// real tile owner) in a window on the X display, the main content component's real message
// router between the layout and the program-wide bus, mouse events through the window's peer,
// and the log.
#include "EventPlugins.h"
#include "MessageRouting.h"
#include "PlaylistPlugins.h"
#include "PluginManagerComponent.h"
#include "TestSupport.h"
#include "UserFolders.h"
#include "ViewportComponent.h"
#include <gtest/gtest.h>
#include <mutex>

namespace eventstest
{
inline void pump (int ms = 10) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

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
inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : keys)
        o->setProperty (k, v);
    return juce::var (o);
}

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

// Presses and releases through the peer of the component's window, as the X server's events
// would arrive.
class Mouse
{
public:
    void click (juce::Component& c, juce::Point<int> local, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        buttons = button;
        send (c, local);
        pump (5);
        buttons = {};
        send (c, local);
        pump (5);
    }
    void drag (juce::Component& c, juce::Point<int> from, juce::Point<int> to, juce::ModifierKeys button, int steps = 8)
    {
        buttons = button;
        send (c, from);
        for (int i = 1; i <= steps; ++i)
        {
            send (c, from + (to - from) * i / steps);
            pump (5);
        }
        buttons = {};
        send (c, to);
        pump (5);
    }

private:
    void send (juce::Component& c, juce::Point<int> local)
    {
        auto* peer = c.getPeer();
        ASSERT_NE (peer, nullptr) << "the component is not on screen";
        juce::ModifierKeys::currentModifiers = buttons;
        time += 40;
        const auto screen = c.localPointToGlobal (local).toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screen), buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    juce::ModifierKeys buttons;
    juce::int64 time = juce::Time::currentTimeMillis();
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

// Dismisses every modal dialog that is open (they delete themselves).
inline void closeDialogs()
{
    auto anyOpen = [] {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr)
                return true;
        return false;
    };
    // One at a time from the top: each is deleted once its modal state has ended.
    for (int round = 0; round < 20 && anyOpen(); ++round)
    {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            {
                w->exitModalState (0);
                break;
            }
        pump (50);
    }
}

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
    testsupport::TempDir home { "events" };

private:
    testsupport::WindowAtoms atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
};

// A component in a window of its own on the display.
class Shown
{
public:
    explicit Shown (juce::Component& c, const char* title = "Events test")
    {
        window = std::make_unique<juce::DocumentWindow> (title, juce::Colours::darkgrey, 0);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (&c, true);
        // Away from the corner where other suites' windows take real pointer input.
        window->setTopLeftPosition (1200, 520);
        window->setVisible (true);
        pumpUntil ([&] { return c.isShowing(); });
    }
    ~Shown()
    {
        window->setVisible (false);
        window->clearContentComponent();
    }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};

// Collects what a content hands its host.
struct Sent : GuiComponents::Listener
{
    void guiComponentMessage (const juce::var& m) override { messages.add (m.clone()); }
    juce::Array<juce::var> ofType (const juce::String& type) const
    {
        juce::Array<juce::var> found;
        for (const auto& m : messages)
            if (m["type"].toString() == type)
                found.add (m);
        return found;
    }
    juce::Array<juce::var> messages;
};

// One layout in a window. What the layout sends up passes the main content component's router,
// which sends it back down as text to the layout's views, as in the console.
class Console : public MainViewBaseComponent::Listener, public routing::Services
{
public:
    explicit Console (int width = 900, int height = 640)
    {
        viewport = std::make_unique<ViewportComponent> (1);
        viewport->setSize (width, height);
        viewport->addListener (this);
        bus.addActionListener (viewport.get());
        window = std::make_unique<juce::DocumentWindow> ("Events test", juce::Colours::darkgrey, 0);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (viewport.get(), true);
        window->setTopLeftPosition (1000, 420);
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

    template <typename Frame>
    Frame& drop (const char* paletteType, juce::Point<int> at = { 50, 50 })
    {
        auto* d = new juce::DynamicObject();
        d->setProperty ("type", paletteType);
        d->setProperty ("origin", "GenericPluginComponent");
        manager().itemDropped (juce::DragAndDropTarget::SourceDetails (juce::var (d), &source, at));
        Frame* frame = nullptr;
        auto& m = manager();
        for (int i = m.getNumChildComponents(); --i >= 0 && frame == nullptr;)
            if (auto* f = dynamic_cast<GuiPluginComponents*> (m.getChildComponent (i)); f != nullptr && ! f->isRemoved())
                frame = dynamic_cast<Frame*> (f);
        EXPECT_NE (frame, nullptr) << paletteType;
        return *frame;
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

    void broadcast (const juce::var& message) { bus.sendActionMessage (juce::JSON::toString (message, true)); }

    juce::Array<juce::var> up;
    juce::Array<juce::var> sent (const juce::String& type, const juce::String& origin = {})
    {
        juce::Array<juce::var> found;
        for (const auto& m : up)
            if (m["type"].toString() == type && (origin.isEmpty() || m["origin"].toString() == origin))
                found.add (m);
        return found;
    }

    void processMessage (const juce::var& message) override
    {
        up.add (message.clone());
        router.processMessage (message);
    }
    void onAudioStreamUnpack (const void*, const void*, int, int) override {}

    juce::ActionBroadcaster bus;
    routing::MessageRouter router { bus, *this };

private:
    juce::Component source;
    std::unique_ptr<ViewportComponent> viewport;
    std::unique_ptr<juce::DocumentWindow> window;
};
}
