#pragma once
// The console around a layout's plug-ins for tests: HOME in a temporary folder with the
// framework up, and one layout (a viewport with its real tile owner) in a window on the X
// display, the main content component's real message router between the layout and the
// program-wide bus.
#include "JuceTestSupport.h"
#include "MessageRouting.h"
#include "PluginManagerComponent.h"
#include "TestSupport.h"
#include "UserFolders.h"
#include "ViewportComponent.h"
#include <gtest/gtest.h>

namespace layoutwindowtest
{
using testsupport::pump;
using testsupport::pumpUntil;

inline juce::var parse(const juce::String& text) { return juce::JSON::parse(text); }
inline juce::String json(const juce::var& v) { return juce::JSON::toString(v, true); }

// HOME, the window atoms and the framework for one test.
class Environment
{
public:
    explicit Environment(const std::string& tag)
        : home(tag)
    {
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        getUserFolder().createDirectory();
    }
    ~Environment()
    {
        testsupport::finishAnimations();
        pump(30);
        framework = nullptr;
    }
    testsupport::TempDir home;

private:
    testsupport::WindowAtoms atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
};

// One layout in a window. What the layout sends up passes the main content component's router,
// which sends it back down as text to the layout's views, as in the console.
class Console : public MainViewBaseComponent::Listener, public routing::Services
{
public:
    Console(const char* title, juce::Point<int> topLeft, int width, int height)
    {
        viewport = std::make_unique<ViewportComponent>(1);
        viewport->setSize(width, height);
        viewport->addListener(this);
        bus.addActionListener(viewport.get());
        window = std::make_unique<juce::DocumentWindow>(title, juce::Colours::darkgrey, 0);
        window->setUsingNativeTitleBar(true);
        window->setContentNonOwned(viewport.get(), true);
        window->setTopLeftPosition(topLeft);
        window->setVisible(true);
        pumpUntil([this] { return viewport->isShowing(); });
    }
    ~Console() override
    {
        bus.removeActionListener(viewport.get());
        window->setVisible(false);
        window->clearContentComponent();
        window = nullptr;
        viewport->removeListener(this);
        viewport = nullptr;
    }

    PluginManagerComponent& manager() { return viewport->getPluginManager(); }
    ViewportComponent& view() { return *viewport; }

    // A palette drop at the point: the new frame is unlocked and selected.
    template <typename Frame>
    Frame& drop(const char* paletteType, juce::Point<int> at = { 50, 50 })
    {
        auto* d = new juce::DynamicObject();
        d->setProperty("type", paletteType);
        d->setProperty("origin", "GenericPluginComponent");
        manager().itemDropped(juce::DragAndDropTarget::SourceDetails(juce::var(d), &source, at));
        auto* frame = dynamic_cast<Frame*>(lastFrame());
        EXPECT_NE(frame, nullptr) << paletteType;
        return *frame;
    }
    // The manager's newest frame child.
    GuiPluginComponents* lastFrame()
    {
        auto& m = manager();
        for (int i = m.getNumChildComponents(); --i >= 0;)
            if (auto* f = dynamic_cast<GuiPluginComponents*>(m.getChildComponent(i)); f != nullptr && ! f->isRemoved())
                return f;
        return nullptr;
    }
    template <typename Frame>
    Frame* frameOf()
    {
        auto& m = manager();
        for (int i = 0; i < m.getNumChildComponents(); ++i)
            if (auto* f = dynamic_cast<Frame*>(m.getChildComponent(i)); f != nullptr && ! f->isRemoved())
                return f;
        return nullptr;
    }

    // Down the layout, as the main content component broadcasts to the views.
    void broadcast(const juce::var& message) { bus.sendActionMessage(juce::JSON::toString(message, true)); }
    void broadcast(const char* jsonText) { broadcast(parse(jsonText)); }
    void broadcast(const juce::String& jsonText) { broadcast(parse(jsonText)); }

    // Every message that climbed from the layout, in order.
    juce::Array<juce::var> up;

    void processMessage(const juce::var& message) override
    {
        up.add(message.clone());
        if (interceptUp != nullptr && interceptUp(message))
            return;
        router.processMessage(message);
    }
    // Takes a message off the road before the router (true: taken).
    std::function<bool(const juce::var&)> interceptUp;
    void onAudioStreamUnpack(const void*, const void*, int, int) override {}

    juce::ActionBroadcaster bus;
    routing::MessageRouter router { bus, *this };

private:
    juce::Component source;
    std::unique_ptr<ViewportComponent> viewport;
    std::unique_ptr<juce::DocumentWindow> window;
};
}
