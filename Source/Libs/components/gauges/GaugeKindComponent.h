#pragma once
// What every gauge kind shares: the common settings (window, tracking, variable name, source
// key, opacity, mode) with their layout keys and dialog properties, the standard face (the
// scheme's background, outline and caption bar, the variable name as caption), the widget's
// place inside it and the common settings dialog. The kinds add their own settings, widget and
// binding.
//
// Layout keys: "window" (written as "Global" when empty, read as it stands, so a missing key
// gives an empty window), "tracking", "varName", "Opaqueness" (read only when it is a
// floating-point number); a layout entry's "id" (when it is a text) becomes the source key
// and its "currentMode" the mode; a palette drop only gives "mode".
#include "CustomGaugeComponents.h"
#include "CustomGaugeEditComponent.h"
#include "GaugeKindsFormat.h"

#include <vector>

class GaugeComponent;

class GaugeKindComponent : public CustomGaugeComponents
{
public:
    // Colours of the console's scheme that the gauges paint with.
    enum SchemeColour
    {
        captionBarColourId = 0x1000180,
        backgroundColourId = 0x1000181,
        outlineColourId = 0x1000182,
        captionTextColourId = 0x1000183
    };

    ~GaugeKindComponent() override;

    void openSettingsDialog() override;
    // The gauge's own window with a new source key: the variable looked up again and bound.
    void rebindSource(const juce::String& window, const juce::String& key) override;
    juce::var getProperty(const juce::String& name) override;
    void setProperty(const juce::String& name, const juce::var& value) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    const juce::String& getWindowName() const { return windowName; }
    const juce::String& getVariableName() const { return variableName; }
    const juce::String& getSourceKey() const { return sourceKey; }
    float getOpaqueness() const { return opaqueness; }
    bool isTracking() const { return tracking; }
    int getMode() const { return mode; }
    GaugeComponent& getFrame() const { return frame; }

    // The scheme's colour of the id, or the fallback while no scheme has set it.
    static juce::Colour schemeColour(const juce::Component& c, int colourId, juce::Colour fallback);
    // A name that becomes a file of the user folder: the last part of a path, without control
    // characters; "." and ".." give nothing.
    static juce::String plainFileName(const juce::String& name);

protected:
    // The page goes to the frame at once; the widget (if any) is placed by resized.
    GaugeKindComponent(GaugeComponent& frame, std::unique_ptr<CustomGaugeEditComponent> page, const char* className);

    // The common keys of a drop or a layout entry. True for a layout entry, whose own keys the
    // kind then reads.
    bool readCommonSettings(const juce::var& description);
    void writeWindowAndTracking(juce::DynamicObject& entry) const;
    void writeVariableName(juce::DynamicObject& entry) const { entry.setProperty("varName", variableName); }
    void writeOpaqueness(juce::DynamicObject& entry) const { entry.setProperty("Opaqueness", gaugekinds::savedNumber(opaqueness)); }
    // The variable the settings name, through the frame.
    juce::Value lookUpVariable(const juce::String& name) const;
    juce::Value lookUpVariable() const { return lookUpVariable(variableName); }

    // The standard face with the caption, for kinds that paint more over it.
    void paintFace(juce::Graphics& g, const juce::String& caption);
    // Child placement of the standard face: (5, 5, width - 10, height - 30).
    juce::Rectangle<int> widgetArea() const;
    void addWidget(juce::Component& widget);
    // Called after the opacity changed through the dialog.
    virtual void opaquenessChanged() {}
    // Makes the widget refer to the variable (kinds that bind).
    virtual void bindTo(const juce::Value& variable) { juce::ignoreUnused(variable); }
    void bindVariable() { bindTo(lookUpVariable()); }

    // A float setting of a layout entry (missing or no number reads as 0).
    static float readFloat(const juce::var& description, const char* key);
    static int readInt(const juce::var& description, const char* key);
    // The bounds a new gauge of the kind takes: width x height unless it has a size already.
    static juce::Rectangle<int>& defaultSize(juce::Rectangle<int>& bounds, int width, int height);

    // A float setting of the kind, under one name as layout key and dialog property.
    struct FloatSetting
    {
        const char* key;
        float& value;
    };
    // The kind's float settings ("minVal", "maxVal", ...), in the order the layout holds them.
    // getProperty and setProperty serve them as numbers.
    virtual std::vector<FloatSetting> floatSettings() { return {}; }
    void readFloatSettings(const juce::var& description);
    void writeFloatSettings(juce::DynamicObject& entry);

    GaugeComponent& frame;
    std::unique_ptr<CustomGaugeEditComponent> page;
    juce::Component* widget = nullptr;   // the one child the standard face places
    const char* const className;

    bool tracking = false;
    int mode = 0;
    juce::String windowName { "Global" };
    juce::String variableName { "New" };
    juce::String sourceKey;
    float opaqueness = 1.0f;
};
