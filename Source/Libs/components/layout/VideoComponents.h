#pragma once
// The base of the tiles of a layout that host a view: the video tile, the decoder tile and the
// monitor tile. The tile owner (PluginManagerComponent) creates, restores, saves and removes
// them; the viewport's render pass polls and finally deletes them.
#include "JuceIncludes.h"
#include "LayoutRecord.h"
#include "ListenerSet.h"
#include "VariableScopes.h"
#include <cmath>

class VideoComponents : public juce::Component,
                        public juce::DragAndDropTarget,
                        public juce::ActionListener,
                        public ScopeTile
{
public:
    // Implemented by the tile owner.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The tile's view produced audio.
        virtual void onTileAudio(VideoComponents* tile, const void* audioHeader, const void* data, int size, int channel) = 0;
        // The tile or its view sends a message ("SelectComponent", "DeleteComponent",
        // "FullscreenChanged", "LayoutChanged" and the view's own types).
        virtual void tileChanged(VideoComponents* tile, const juce::var& message) = 0;
        // True when a tile other than this one goes by the name: a layout keeps its tiles by
        // name, so two of one name would become one at the next restore.
        virtual bool isWindowNameTaken(VideoComponents* tile, const juce::String& name)
        {
            juce::ignoreUnused(tile, name);
            return false;
        }
    };

    // Implemented by gauges docked to a tile, so that they follow it.
    class DockListener
    {
    public:
        virtual ~DockListener() = default;
        virtual void dockedWindowMoved(juce::Rectangle<int> bounds) = 0;
    };

    ~VideoComponents() override = default;

    void mouseMove(const juce::MouseEvent& e) override = 0;
    void mouseExit(const juce::MouseEvent& e) override = 0;
    void mouseDown(const juce::MouseEvent& e) override = 0;
    void mouseDrag(const juce::MouseEvent& e) override = 0;
    void mouseUp(const juce::MouseEvent& e) override = 0;
    void paint(juce::Graphics& g) override = 0;
    void resized() override = 0;

    // Render thread too: the render pass reads the selection and hands it on.
    virtual bool isSelected() = 0;
    virtual void setSelected(bool selected) = 0;
    virtual void setTimeLock(int timeLock) = 0;
    // Stops every stream of the tile; called just before the tile is deleted (render thread).
    virtual void stopAllSources() = 0;
    // Message thread: the tile's GL context was made again (its window was made anew), and the
    // streams stopped with the old one start again.
    virtual void restartSources() {}
    // Kept for the tiles' common shape; no tile does anything with it.
    virtual void reservedOperation(int value) { juce::ignoreUnused(value); }
    // Lets the view release dead sources; true when the tile needs repainting (render thread).
    virtual bool updateSources() = 0;
    // Flags the tile for deletion by the next render pass; it is never deleted at once.
    virtual void markRemoved() = 0;
    virtual bool isRemoved() = 0;
    // Set on every tile when a layout restore begins, cleared on the tiles the layout reuses.
    virtual void setCoversView(bool covers) = 0;
    virtual bool coversView() = 0;
    virtual bool isFullscreen() = 0;
    virtual void setFullscreenFlag(bool fullscreen) = 0;
    virtual void setLocked(bool locked) = 0;
    virtual void setLayout(const juce::var& record) = 0;
    virtual void getLayout(juce::var& record) = 0;
    virtual juce::String getWindowName() = 0;
    virtual juce::String getId() = 0;
    virtual juce::StringArray getVariableNames() = 0;
    virtual juce::Value& getVariable(const juce::String& group, const juce::String& name) = 0;
    virtual juce::var getProperty(const juce::String& name) = 0;
    virtual void setProperty(const juce::String& name, const juce::var& value) = 0;
    virtual juce::Component* getEditor() = 0;
    virtual void refreshEditor() = 0;

    // The tile as a scope of variables: its view's variables.
    juce::StringArray getScopeVariableNames() override { return getVariableNames(); }
    juce::Value& getScopeVariable(const juce::String& group, const juce::String& name) override
    {
        return getVariable(group, name);
    }

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    void addDockListener(DockListener* l) { dockListeners.add(l); }
    void removeDockListener(DockListener* l) { dockListeners.remove(l); }

    // Whether another tile of the same owner already has the name (the edit dialog asks).
    bool isWindowNameTakenByAnother(const juce::String& name)
    {
        bool taken = false;
        listeners.call([&](Listener& l) { taken = taken || l.isWindowNameTaken(this, name); });
        return taken;
    }

    // The name a new tile takes: the kind's first name while the owner has no tile, otherwise
    // "Please Rename " with the lowest number from 2 up that no name in use has. Names are
    // compared without regard to case, as the scope table of tile names compares them.
    static juce::String newTileName(const juce::StringArray& namesInUse, const char* firstName)
    {
        if (namesInUse.isEmpty())
            return firstName;
        for (int n = 2;; ++n)
        {
            const auto candidate = "Please Rename " + juce::String(n);
            if (! namesInUse.contains(candidate, true))
                return candidate;
        }
    }

    // A tile's bounds as a layout entry gives them: numbers held to what the owner can place, a
    // missing position 0, a missing size 200, no side below the smallest tile (a tile of no
    // size could never be seen nor clicked).
    static juce::Rectangle<int> storedBounds(const juce::var& record)
    {
        auto number = [&](const char* key, int fallback, int low) {
            const auto& v = record[key];
            if (! (v.isInt() || v.isInt64() || v.isDouble()))
                return juce::jmax(fallback, low);
            const double d = (double) v;
            if (! std::isfinite(d))
                return d > 0 ? layoutrecord::maximumCoordinate : low;
            return (int) juce::jlimit((double) low, (double) layoutrecord::maximumCoordinate, d);
        };
        const int low = -layoutrecord::maximumCoordinate, smallest = layoutrecord::minimumItemSize;
        return { number("x", 0, low), number("y", 0, low), number("width", 200, smallest), number("height", 200, smallest) };
    }

protected:
    // What every tile's layout entry starts with; the tile adds its own keys.
    juce::DynamicObject* newLayoutRecord(const juce::String& id, const juce::String& windowName, const char* type, bool fullscreen) const
    {
        auto* o = new juce::DynamicObject();
        o->setProperty("id", id);
        o->setProperty("window", windowName);
        o->setProperty("type", type);
        o->setProperty("layout", "layout");
        o->setProperty("x", getX());
        o->setProperty("y", getY());
        o->setProperty("width", getWidth());
        o->setProperty("height", getHeight());
        o->setProperty("fullscreen", fullscreen);
        return o;
    }
    // The area the tile fills in full screen: its owner's, else its parent's, else its own.
    juce::Rectangle<int> fullscreenArea(const juce::Component* owner) const
    {
        if (owner != nullptr)
            return { 0, 0, owner->getWidth(), owner->getHeight() };
        if (auto* p = getParentComponent())
            return p->getLocalBounds();
        return getBounds();
    }

    void callTileChanged(const juce::var& message)
    {
        listeners.call([&](Listener& l) { l.tileChanged(this, message); });
    }
    void callTileAudio(const void* audioHeader, const void* data, int size, int channel)
    {
        listeners.call([&](Listener& l) { l.onTileAudio(this, audioHeader, data, size, channel); });
    }
    void callDockListeners()
    {
        auto b = getBounds();
        dockListeners.call([&](DockListener& l) { l.dockedWindowMoved(b); });
    }

    ListenerSet<Listener> listeners;
    ListenerSet<DockListener> dockListeners;
};
