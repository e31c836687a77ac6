#pragma once
// The base of every gauge. A gauge never stands on a layout by itself: it is the one child of a
// gauge frame (GaugeComponent), which builds it by mode, sizes it, saves and restores it, opens
// its settings and passes messages to it. The frame and the settings pages know a gauge only
// through the operations below.
//
// Order of calls made by the frame: constructor (taking the frame), loadSettings,
// getDefaultBounds, then applySettings (through the frame's settingsChanged); later any number of
// getProperty, setProperty, handleMessage, saveSettings and openSettingsDialog; last the
// destructor.
//
// Properties every gauge answers: "WindowName" (text: the tile whose variables it shows, "Global"
// for the global store), "Tracking" (bool: the frame follows that tile), "VarName" (text: the
// bound variable) and "Opaqueness" (number 0 to 1). A name the gauge does not know reads as an
// empty text (never a void value) and is ignored on write.
#include "JuceIncludes.h"
#include "ListenerSet.h"

class GaugeComponent;

class CustomGaugeComponents : public juce::Component
{
public:
    // Whoever hears the gauge's own messages (the frame of a street-map gauge).
    class CustomGaugeListener
    {
    public:
        virtual ~CustomGaugeListener() = default;
        virtual void gaugeMessage(const juce::var& message) = 0;
    };

    ~CustomGaugeComponents() override = default;

    void paint(juce::Graphics& g) override = 0;
    void resized() override = 0;

    // The very var the frame was restored from: a palette drop ({"type": "GaugePlugin",
    // "mode"}, which keeps the defaults) or a layout entry ({"type": "layout", ...}).
    virtual void loadSettings(const juce::var& description) = 0;
    // Adds the gauge's own keys to the frame's layout entry, at the same level as the frame's
    // "id", "type", "currentMode", "x", "y", "width" and "height".
    virtual void saveSettings(juce::DynamicObject& entry) = 0;
    // When the window is the gauge's own, looks its variable up again with the group (the
    // stream's source key) and keeps the group for later look-ups; otherwise nothing.
    virtual void rebindSource(const juce::String& windowName, const juce::String& group) = 0;
    // The frame's "Settings" menu entry: the common gauge settings dialog for the frame
    // (GaugeEditComponent::launch); its close makes the frame call settingsChanged.
    virtual void openSettingsDialog() = 0;
    // Re-applies range, look, the variable binding (through GaugeComponent::getVariable) and
    // timers. The frame passes false; the flag has no meaning.
    virtual void applySettings(bool flag) = 0;
    // Called with the rectangle read from the layout (all zero for a drop): when its width or
    // its height is 0, both become the gauge's default size.
    virtual juce::Rectangle<int>& getDefaultBounds(juce::Rectangle<int>& bounds) = 0;
    virtual juce::var getProperty(const juce::String& name) = 0;
    // May defer the effect until the next applySettings.
    virtual void setProperty(const juce::String& name, const juce::var& value) = 0;
    // A UI message as JSON text: the broadcasts the frame forwards and the frame's own
    // "MapComponent" messages. Only the street map reads them.
    virtual void handleMessage(const juce::String& json) { juce::ignoreUnused(json); }

    void addGaugeListener(CustomGaugeListener* l) { gaugeListeners.add(l); }
    void removeGaugeListener(CustomGaugeListener* l) { gaugeListeners.remove(l); }
    size_t countGaugeListeners() { return gaugeListeners.size(); }

protected:
    // Every listener, the last added first.
    void sendGaugeMessage(const juce::var& message)
    {
        gaugeListeners.call([&](CustomGaugeListener& l) { l.gaugeMessage(message); });
    }

    ListenerSet<CustomGaugeListener> gaugeListeners;
};
