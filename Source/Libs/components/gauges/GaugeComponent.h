#pragma once
// The floating frame that carries one gauge on a layout. The tile owner (PluginManagerComponent)
// creates it from a palette drop, from a drop on a video tile and from a layout's
// "gaugeplugins" list. The frame builds the gauge its mode asks for (GaugeFactory), keeps it
// filling the frame, saves and restores its layout entry, lets the operator move, resize, lock,
// configure and delete it, optionally keeps it docked to a video tile (so that it follows the
// tile's size), and passes a few broadcast messages on to the gauge.
//
// Layout entry (one object of "gaugeplugins"): "id", "type" = "layout", "currentMode", "x", "y",
// "width", "height", then the gauge's own keys at the same level.
//
// Messages to the listeners, each with "origin" "GaugeComponent": "LayoutChanged" (the frame was
// moved; before the settings dialog opens), "DeleteComponent" (menu "Delete") and
// "SelectComponent" (a left press; the first drag of a press). Everything runs on the message
// thread.
#include "CustomGaugeComponents.h"
#include "CustomGaugeEditComponent.h"
#include "VideoComponents.h"

class PluginManagerComponent;

class GaugeComponent : public juce::Component,
                       public juce::ActionListener,
                       public juce::ActionBroadcaster,
                       public juce::DragAndDropTarget,
                       public VideoComponents::DockListener,
                       public CustomGaugeComponents::CustomGaugeListener,
                       public juce::SettableTooltipClient
{
public:
    // Implemented by the tile owner.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void gaugeFrameMessage(GaugeComponent* frame, const juce::var& message) = 0;
    };

    // Gauge kinds ("currentMode"). Modes 5, 15, 16 and every number not listed build no gauge:
    // the frame is an empty blue 50 x 50 square that can still be moved, locked, saved and
    // deleted.
    enum Mode
    {
        rotaryMode = 0,
        horizontalSliderMode = 1,
        verticalSliderMode = 2,
        graphMode = 3,
        xyPlotMode = 4,
        steerMode = 6,
        ringTargetMode = 7,
        ringDisplayMode = 8,
        upDownMode = 9,
        ledMode = 10,
        debugMode = 11,
        varBoxMode = 12,
        scriptMode = 13,
        gpsMode = 14,
        streetMapMode = 17
    };

    static constexpr int emptyFrameSize = 50;
    static constexpr int minimumSize = 20;
    static constexpr const char* unlockedTip = "Unlocked: drag to move, drag the corner to resize. Right-click and tick \"Locked\" to use the gauge's own controls.";

    // The owner becomes the first listener; it may be null (a frame outside a layout).
    explicit GaugeComponent(PluginManagerComponent* owner);
    ~GaugeComponent() override;

    // Builds the gauge and places the frame; called once by the owner, right after construction.
    void restoreLayout(const juce::var& description);
    // The mode a layout entry or palette drop asks for, as restoreLayout reads it (0 when it
    // names none that is a number), without logging.
    static int modeOf(const juce::var& description);
    // A new layout entry: the frame's keys, then the gauge's saveSettings on the same object.
    void saveLayout(juce::var& result);
    juce::var saveLayout();
    // The gauge's applySettings (and "start" for a street map), then docking with join true.
    void settingsChanged();
    void setLocked(bool locked);
    bool isLocked() const { return locked; }

    // The variable (window, group, name) through the owner's view; a placeholder of the frame's
    // own when it has no owner. Nothing is cached.
    juce::Value getVariable(const juce::String& windowName, const juce::String& group, const juce::String& name);
    // The variable names of a scope ("Global" or a window name), through the owner's view.
    juce::StringArray getScopeVariableNames(const juce::String& scope);
    // "Global" and the window names of every open view, sorted without regard to case.
    juce::StringArray getWindowList();

    // The gauge's property; a void var when the frame has no gauge.
    juce::var getGaugeProperty(const juce::String& name);
    void setGaugeProperty(const juce::String& name, const juce::var& value);
    CustomGaugeEditComponent* getEditorComponent() const { return editor; }
    void setEditorComponent(CustomGaugeEditComponent* page) { editor = page; }

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    // Docking to the tile named by the gauge's "WindowName" while its "Tracking" is on.
    void dockToWindow(bool join);
    void dockedWindowMoved(juce::Rectangle<int> tileBounds) override;
    // Leaves the dock listeners of the tile the frame follows.
    void leaveDockingTile();
    // The frame's bounds relative to its docking tile, in whole percent.
    struct DockPercentages
    {
        int width = 0, height = 0, x = 0, y = 0;
    };
    DockPercentages getDockPercentages() const { return percentages; }

    // A message the gauge reports goes to the frame's listeners unchanged, with the frame.
    void gaugeMessage(const juce::var& message) override;
    // The owner's broadcasts, as JSON text.
    void actionListenerCallback(const juce::String& message) override;

    bool isInterestedInDragSource(const SourceDetails&) override { return false; }
    void itemDropped(const SourceDetails&) override {}

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent&) override {}
    void mouseExit(const juce::MouseEvent&) override {}

    // The popup menu ("Locked" 3, "Settings" 1, "Delete" 2) and what a choice does.
    juce::PopupMenu buildMenu() const;
    void handleMenuResult(int result);

    bool isSelected() const { return selected; }
    void setSelected(bool flag);
    bool isRemoved() const { return removed; }
    void setRemoved(bool flag) { removed = flag; }
    int getMode() const { return mode; }
    const juce::String& getId() const { return id; }
    CustomGaugeComponents* getGauge() const { return gauge.get(); }
    PluginManagerComponent* getOwner() const { return owner; }

private:
    void sendFrameMessage(const char* type);
    void callListeners(const juce::var& message);
    void sendMapMessage(const char* action, const juce::var& value);

    juce::String id;
    DockPercentages percentages;
    bool selected = false;
    int mode = 0;
    bool removed = false;
    bool locked = true;
    bool docking = false;
    ListenerSet<Listener> listeners;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> resizer;
    std::unique_ptr<CustomGaugeComponents> gauge;
    CustomGaugeEditComponent* editor = nullptr;
    PluginManagerComponent* owner;
    juce::ComponentDragger dragger;
    // The tile this frame is a dock listener of: left by pointer, since "WindowName" may have
    // changed since the frame joined (a stale entry would call a deleted frame).
    juce::Component::SafePointer<VideoComponents> dockedTile;
    juce::Value placeholder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GaugeComponent)
};
