/*
 * Moves the settings common to the gauges between layout entries, dialog properties and member
 * fields, and draws the face from those fields. A layout entry comes in through
 * readCommonSettings, whose result tells the kind whether to read its own keys, and the write
 * functions put the values back. Float settings travel as a key with a reference to the field, so
 * loading, saving and the dialog work from the single list floatSettings() returns. Variable
 * lookups go through the frame with the current window name and source key, so both must be set
 * before bindVariable runs.
 */
#include "GaugeKindComponent.h"
#include "GaugeComponent.h"
#include "GaugeEditComponent.h"
#include "TextBuilder.h"

#include <cmath>
#include <limits>

GaugeKindComponent::GaugeKindComponent(GaugeComponent& f, std::unique_ptr<CustomGaugeEditComponent> editPage, const char* name)
    : frame(f), page(std::move(editPage)), className(name)
{
    // The frame gets a plain pointer while this object keeps ownership, which is why the
    // destructor has to withdraw it.
    if (page != nullptr)
        frame.setEditorComponent(page.get());
    // The frame gets every click on the face; its lock decides whether the widget gets its own.
    setInterceptsMouseClicks(false, true);
}

GaugeKindComponent::~GaugeKindComponent()
{
    // Only a page that is still the frame's current one is withdrawn; if another page has been set
    // meanwhile, clearing here would remove that one. The frame must still be alive at this point.
    if (page != nullptr && frame.getEditorComponent() == page.get())
        frame.setEditorComponent(nullptr);
}

juce::Colour GaugeKindComponent::schemeColour(const juce::Component& c, int colourId, juce::Colour fallback)
{
    if (c.isColourSpecified(colourId) || c.getLookAndFeel().isColourSpecified(colourId))
        return c.findColour(colourId);
    return fallback;
}

juce::String GaugeKindComponent::plainFileName(const juce::String& name)
{
    // Both separators are cut in turn, whatever the platform: "skins/a\b.png" gives "b.png".
    auto plain = name.fromLastOccurrenceOf("/", false, false).fromLastOccurrenceOf("\\", false, false);
    TextBuilder kept;
    for (auto p = plain.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p >= 0x20 && *p != 0x7f)
            kept.add(*p);
    // The dot names are tested after the control characters are gone, since a dot, a tab and a dot
    // would only then turn into "..".
    const auto out = kept.toString();
    if (out == "." || out == "..")
        return {};
    return out;
}

//==============================================================================
float GaugeKindComponent::readFloat(const juce::var& description, const char* key)
{
    return gaugekinds::settingOf(description.getProperty(key, {}));
}

int GaugeKindComponent::readInt(const juce::var& description, const char* key)
{
    return gaugekinds::integerOf(description.getProperty(key, {}));
}

juce::Rectangle<int>& GaugeKindComponent::defaultSize(juce::Rectangle<int>& bounds, int width, int height)
{
    // One side of zero counts as no size, and then both sides are replaced: 0 x 50 becomes width x
    // height.
    if (bounds.getWidth() == 0 || bounds.getHeight() == 0)
        bounds.setSize(width, height);
    return bounds;
}

void GaugeKindComponent::readFloatSettings(const juce::var& description)
{
    // Each entry refers to the kind's own field, so the assignment changes the gauge although the
    // list itself is temporary.
    for (auto& setting : floatSettings())
        setting.value = readFloat(description, setting.key);
}

void GaugeKindComponent::writeFloatSettings(juce::DynamicObject& entry)
{
    for (const auto& setting : floatSettings())
        entry.setProperty(setting.key, gaugekinds::savedNumber(setting.value));
}

bool GaugeKindComponent::readCommonSettings(const juce::var& description)
{
    const auto type = description.getProperty("type", {}).toString();
    // A palette drop carries no further settings, so false keeps the kind from reading its own
    // keys and the defaults stay.
    if (type == "GaugePlugin")
    {
        mode = readInt(description, "mode");
        return false;
    }
    if (type != "layout")
        return false;
    if (const auto id = description.getProperty("id", {}); id.isString())
        sourceKey = id.toString();
    windowName = description.getProperty("window", {}).toString();
    tracking = (bool) description.getProperty("tracking", {});
    variableName = description.getProperty("varName", {}).toString();
    mode = readInt(description, "currentMode");
    // Only a floating-point number: an integer such as 1 (written by other tools) keeps the
    // opacity there is.
    if (const auto o = description.getProperty("Opaqueness", {}); o.isDouble())
        opaqueness = gaugekinds::settingOf(o);
    return true;
}

void GaugeKindComponent::writeWindowAndTracking(juce::DynamicObject& entry) const
{
    entry.setProperty("window", windowName.isEmpty() ? juce::String("Global") : windowName);
    entry.setProperty("tracking", tracking);
}

juce::Value GaugeKindComponent::lookUpVariable(const juce::String& name) const
{
    return frame.getVariable(windowName, sourceKey, name);
}

void GaugeKindComponent::rebindSource(const juce::String& window, const juce::String& key)
{
    if (window != windowName)
        return;
    // The new key is passed directly because lookUpVariable would still use the old sourceKey.
    bindTo(frame.getVariable(windowName, key, variableName));
    sourceKey = key;
}

//==============================================================================
void GaugeKindComponent::openSettingsDialog()
{
    GaugeEditComponent::launch(frame);
}

juce::var GaugeKindComponent::getProperty(const juce::String& name)
{
    for (const auto& setting : floatSettings())
        if (name == setting.key)
            return (double) setting.value;
    if (name == "WindowName")
        return windowName;
    if (name == "Tracking")
        return tracking;
    if (name == "VarName")
        return variableName;
    if (name == "Opaqueness")
        return (double) opaqueness;
    return juce::String();
}

void GaugeKindComponent::setProperty(const juce::String& name, const juce::var& value)
{
    // The kind's own keys are matched first and return at once, without a repaint.
    for (auto& setting : floatSettings())
        if (name == setting.key)
        {
            setting.value = gaugekinds::settingOf(value);
            return;
        }
    if (name == "WindowName")
        windowName = value.toString();
    else if (name == "Tracking")
        tracking = (bool) value;
    else if (name == "VarName")
        variableName = value.toString();
    else if (name == "Opaqueness")
    {
        // The value is kept finite but not limited to 0..1: 1.5 is saved as 1.5, and paintFace
        // draws it as 1.
        opaqueness = gaugekinds::settingOf(value);
        opaquenessChanged();
        repaint();
    }
}

//==============================================================================
void GaugeKindComponent::paintFace(juce::Graphics& g, const juce::String& caption)
{
    const float alpha = gaugekinds::opacityOf(opaqueness);
    const int w = getWidth(), h = getHeight();
    g.setColour(schemeColour(*this, backgroundColourId, juce::Colour(0xff5a5a5au)).withAlpha(alpha));
    g.fillAll();
    if (frame.isSelected())
    {
        // The outline ends above the caption bar: at a height of 120 it spans 1 to 105 and the bar
        // 106 to 120. It is drawn without the opacity, so a faded gauge still shows its selection.
        g.setColour(juce::Colour(0xff0000ffu));
        g.drawRoundedRectangle(1.0f, 1.0f, (float) (w - 2), (float) (h - 16), 4.0f, 2.0f);
    }
    else
    {
        g.setColour(schemeColour(*this, outlineColourId, juce::Colours::black));
        g.drawRoundedRectangle(1.0f, 1.0f, (float) (w - 1), (float) (h - 16), 4.0f, 1.0f);
    }
    g.setColour(schemeColour(*this, captionBarColourId, juce::Colour(0xff2a2a2au)).withAlpha(alpha));
    g.fillRect(0, h - 14, w, 14);
    g.setColour(schemeColour(*this, captionTextColourId, juce::Colours::white).withAlpha(alpha));
    g.drawText(caption, getLocalBounds(), juce::Justification::centredBottom, true);
}

void GaugeKindComponent::paint(juce::Graphics& g)
{
    paintFace(g, variableName);
}

juce::Rectangle<int> GaugeKindComponent::widgetArea() const
{
    // A face of 100 x 80 gives 90 x 50. Faces smaller than the margins give a size of 0 instead of
    // a negative one.
    return { 5, 5, juce::jmax(0, getWidth() - 10), juce::jmax(0, getHeight() - 30) };
}

void GaugeKindComponent::addWidget(juce::Component& child)
{
    // Only a reference is kept, not ownership; resized places this child again whenever the face
    // changes its size.
    widget = &child;
    child.setBounds(widgetArea());
    child.setPaintingIsUnclipped(true);
    addAndMakeVisible(child);
}

void GaugeKindComponent::resized()
{
    if (widget != nullptr)
        widget->setBounds(widgetArea());
}
