#pragma once
// Gauges that show a variable as text: the debug gauge (mode 11) shows its current text in the
// "debug output" panel, the variable box (mode 12, made from layouts only) lists its lines in a
// box that can copy them. Both listen to their variable and turn every write of it (the same
// value written again included) into a UI message sent through their own broadcaster:
// {"type": "VariableDisplay" or "VarBox", "origin", "action": "update", "data": the text}. The
// message is posted from whichever thread wrote the variable and reaches the panel on the
// message thread.
//
// Binding reads the variable and writes it back unchanged, so the panel shows it at once (and
// every other listener of the variable hears of it). While the settings dialog is open the
// gauge listens to nothing; the applySettings after the dialog binds it again.
#include "GaugeKindComponent.h"
#include "GaugeWidgets.h"
#include "VariableDisplayTable.h"

class GaugeTextKindComponent : public GaugeKindComponent, public juce::Value::Listener, public juce::ActionBroadcaster
{
public:
    ~GaugeTextKindComponent() override;

    void loadSettings(const juce::var& description) override;
    void saveSettings(juce::DynamicObject& entry) override;
    void rebindSource(const juce::String& window, const juce::String& key) override;
    void openSettingsDialog() override;
    void applySettings(bool) override;
    void valueChanged(juce::Value& value) override;

    bool isListening() const { return listening; }

protected:
    GaugeTextKindComponent(GaugeComponent& frame, std::unique_ptr<CustomGaugeEditComponent> page, const char* className,
                           const char* messageType);

    void listen();
    void stopListening();

private:
    const char* const messageType;
    juce::Value watched;
    bool listening = false;
};

class GaugeDebugComponent : public GaugeTextKindComponent
{
public:
    explicit GaugeDebugComponent(GaugeComponent& frame);
    ~GaugeDebugComponent() override;

    juce::Rectangle<int>& getDefaultBounds(juce::Rectangle<int>& bounds) override;

    variableDisplayTable& getDisplay() { return display; }

private:
    variableDisplayTable display;
};

class GaugeVarBoxComponent : public GaugeTextKindComponent
{
public:
    explicit GaugeVarBoxComponent(GaugeComponent& frame);
    ~GaugeVarBoxComponent() override;

    juce::Rectangle<int>& getDefaultBounds(juce::Rectangle<int>& bounds) override;
    CustomVarBox& getBox() { return box; }
    // Kept for the dialog only: nothing reads them and the layout does not hold them.
    float minVal = 0.0f, maxVal = 100.0f;

protected:
    std::vector<FloatSetting> floatSettings() override { return { { "minVal", minVal }, { "maxVal", maxVal } }; }

private:
    CustomVarBox box;
};
