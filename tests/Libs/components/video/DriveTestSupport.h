#pragma once
// For the tests that drive a video view as an operator does: a recording source that also
// answers the arrow map, embedded texts and Draw lines and records event requests whole, its
// factory, and a window under the X display whose pointer events reach the view the way the
// host tile hands them on.
#include "TileTestSupport.h"
#include <TestSupport.h>
#include <algorithm>
#include <map>

namespace juce
{
inline void PrintTo (const StringArray& a, std::ostream* os) { *os << "[" << a.joinIntoString (" | ") << "]"; }
}

namespace tiletest
{
class DriveFactory;

class DriveSource : public FakeSource
{
public:
    DriveSource (juce::String sourceName, bool multi, DriveFactory* owner)
        : FakeSource (std::move (sourceName), multi, nullptr), factory (owner)
    {
    }
    ~DriveSource() override;

    struct Arrow
    {
        float x, y, angle, size;
        int target;
        juce::Rectangle<int> drawn;   // where the last paint put it
    };

    void setArrows (std::vector<Arrow> a)
    {
        const std::lock_guard<std::mutex> g (driveLock);
        arrows = std::move (a);
    }
    std::vector<Arrow> getArrows()
    {
        const std::lock_guard<std::mutex> g (driveLock);
        return arrows;
    }
    void setEmbedded (juce::String text)
    {
        const std::lock_guard<std::mutex> g (driveLock);
        embedded = std::move (text);
    }
    void setVsd (juce::StringArray lines)
    {
        const std::lock_guard<std::mutex> g (driveLock);
        vsd = std::move (lines);
    }
    juce::Array<juce::var> eventRequests()
    {
        const std::lock_guard<std::mutex> g (driveLock);
        return events;
    }

    juce::String getEmbeddedData (int) override
    {
        const std::lock_guard<std::mutex> g (driveLock);
        return embedded;
    }
    juce::StringArray getVsdData (int) override
    {
        const std::lock_guard<std::mutex> g (driveLock);
        return vsd;
    }
    bool getHotspotTarget (int index, int, float& x, float& y, float& angle, float& size) override
    {
        const std::lock_guard<std::mutex> g (driveLock);
        if (index < 0 || index >= (int) arrows.size())
            return false;
        const auto& a = arrows[(size_t) index];
        x = a.x;
        y = a.y;
        angle = a.angle;
        size = a.size;
        return true;
    }
    void updateHotspot (int index, int, float, float, const juce::Rectangle<int>& area) override
    {
        const std::lock_guard<std::mutex> g (driveLock);
        if (index >= 0 && index < (int) arrows.size())
            arrows[(size_t) index].drawn = area;
    }
    int getHotspots (int, int px, int py) override
    {
        const std::lock_guard<std::mutex> g (driveLock);
        for (const auto& a : arrows)
            if (a.drawn.contains (px, py))
                return a.target;
        return 0;
    }
    void getEvents (juce::var request) override
    {
        const std::lock_guard<std::mutex> g (driveLock);
        events.add (request);
    }

private:
    DriveFactory* const factory;
    std::mutex driveLock;
    std::vector<Arrow> arrows;
    juce::String embedded;
    juce::StringArray vsd;
    juce::Array<juce::var> events;
};

class DriveFactory : public TileSourceFactory
{
public:
    std::unique_ptr<VideoObject> createSource (Kind kind, bool multiChannel) override
    {
        const char* name = kind == Kind::device ? "kavro" : kind == Kind::multicast ? "multicast" : "vcr";
        auto s = std::make_unique<DriveSource> (name, multiChannel, this);
        s->showPicture (1, 640, 480);
        const std::lock_guard<std::mutex> g (lock);
        made.push_back (s.get());
        return s;
    }
    // Null once the view has released it.
    DriveSource* source (int i)
    {
        const std::lock_guard<std::mutex> g (lock);
        return i >= 0 && i < (int) made.size() ? made[(size_t) i] : nullptr;
    }
    int created()
    {
        const std::lock_guard<std::mutex> g (lock);
        return (int) made.size();
    }

    void forget (DriveSource* s)
    {
        const std::lock_guard<std::mutex> g (lock);
        std::replace (made.begin(), made.end(), s, (DriveSource*) nullptr);
    }

private:
    std::mutex lock;
    std::vector<DriveSource*> made;
};

inline DriveSource::~DriveSource()
{
    if (factory != nullptr)
        factory->forget (this);
}

// A top-level window under the X display that hands its pointer events to the view as the
// host tile does: presses without the right button with noSelect false, the rest as they come.
class PointerWindow : public juce::Component
{
public:
    explicit PointerWindow (StreamVideo& v) : view (v)
    {
        setOpaque (true);
        setBounds (40, 40, 640, 480);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
        view.setBounds (getLocalBounds());
    }
    ~PointerWindow() override
    {
        // The desktop's mouse outlives the window: leave it with no button held.
        if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
            release ({ 0, 0 });
        removeFromDesktop();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    void mouseDown (const juce::MouseEvent& e) override
    {
        if (! e.mods.isRightButtonDown())
            view.mouseDown (e, noSelect);
    }
    void mouseDrag (const juce::MouseEvent& e) override { view.mouseDrag (e); }
    void mouseUp (const juce::MouseEvent& e) override { view.mouseUp (e); }
    void mouseMove (const juce::MouseEvent& e) override { view.mouseMove (e); }
    void mouseDoubleClick (const juce::MouseEvent& e) override { view.mouseDoubleClick (e); }
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override { view.mouseWheelMove (e, w); }

    // Pointer input through the window's peer, as the X server delivers it. Gestures are a
    // second apart so that two of them never make a double click.
    void press (juce::Point<int> at, juce::ModifierKeys mods = {}) { send (at, mods.withFlags (juce::ModifierKeys::leftButtonModifier)); }
    void release (juce::Point<int> at, juce::ModifierKeys mods = {}) { send (at, mods.withoutMouseButtons()); }
    void moveTo (juce::Point<int> at) { send (at, {}); }
    void click (juce::Point<int> at, juce::ModifierKeys mods = {})
    {
        time += 1000;
        press (at, mods);
        release (at, mods);
    }
    void doubleClick (juce::Point<int> at)
    {
        time += 1000;
        press (at);
        release (at);
        press (at);
        release (at);
    }
    void drag (juce::Point<int> from, juce::Point<int> to, juce::ModifierKeys mods = {}, int steps = 4)
    {
        time += 1000;
        press (from, mods);
        for (int i = 1; i <= steps; ++i)
            send (from + (to - from) * i / steps, mods.withFlags (juce::ModifierKeys::leftButtonModifier));
        release (to, mods);
    }
    void wheel (juce::Point<int> at, float deltaY)
    {
        time += 100;
        juce::MouseWheelDetails w;
        w.deltaX = 0.0f;
        w.deltaY = deltaY;
        w.isReversed = false;
        w.isSmooth = false;
        w.isInertial = false;
        getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), time, w);
    }

    bool noSelect = false;

private:
    void send (juce::Point<int> at, juce::ModifierKeys mods)
    {
        juce::ModifierKeys::currentModifiers = mods;
        time += 20;
        getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), mods,
                                     juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    StreamVideo& view;
    juce::int64 time = juce::Time::currentTimeMillis();
};

// A view made over drive sources, for each test.
class DriveTest : public ViewTest
{
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        view.reset();
        view = std::make_unique<StreamVideo> ("TILE1", drive);
        view->addListener (&host);
        view->setName ("Main");
        view->setSize (640, 480);
    }

    // The cameras of the reply shown in the layout (one per segment).
    void showCameras (int layout, juce::Array<juce::var> cameras, std::initializer_list<std::pair<const char*, juce::var>> dataKeys = {})
    {
        view->setLayoutMode (layout, false);
        selectAndAnswer (layout == 0 ? "get_camera" : "get_camera_list", juce::var (cameras), dataKeys);
        host.clear();
        for (int i = 0; i < drive->created(); ++i)
            if (auto* s = drive->source (i))
                s->clearCalls();
    }

    // A camera entry of the PTZ kind, or a plain one.
    static juce::var ptzCamera (const char* id, int alias, bool telemetry = true)
    {
        auto c = camera ("S1", id, alias);
        c.getDynamicObject()->setProperty ("telemetry", telemetry);
        return c;
    }

    // The site-database requests of that action the view sent.
    juce::Array<juce::var> requests (const juce::String& action) { return host.of ("SiteDatabase", action); }

    std::shared_ptr<DriveFactory> drive = std::make_shared<DriveFactory>();
    // The window manager's atoms, which the framework's windows look up without making them.
    testsupport::WindowAtoms atoms;
};
}
