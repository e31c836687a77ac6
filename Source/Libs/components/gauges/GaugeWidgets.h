#pragma once
// The child widgets the gauge kinds place inside their face: the up/down control with its text
// box, the LED row of a bit mask, the concentric-ring target and the variable box. Each holds a
// value that its gauge makes refer to the bound system variable; the up/down control, the LEDs
// and the interactive target write it when the operator uses them.
//
// A variable's value source tells its listeners on the thread that wrote it. The widgets (and
// the gauges' slider bindings) touch themselves only on the message thread: a change written
// elsewhere is carried over by an asynchronous update, several of them coalesced into one.
#include "CustomLookComponent.h"
#include "GaugeKindsFormat.h"
#include "JuceIncludes.h"

#include <functional>

// A value with one listener that always runs on the message thread (at once when the write
// happened there, or on a thread holding the message manager's lock).
class GaugeValueLink : private juce::Value::Listener, private juce::AsyncUpdater
{
public:
    explicit GaugeValueLink(std::function<void()> onChange);
    ~GaugeValueLink() override;

    juce::Value& getValue() { return value; }
    // Refers to the variable; a new source tells the listener at once, the same one does not.
    void referTo(const juce::Value& variable) { value.referTo(variable); }

private:
    void valueChanged(juce::Value&) override;
    void handleAsyncUpdate() override;

    juce::Value value;
    std::function<void()> changed;

    JUCE_DECLARE_NON_COPYABLE(GaugeValueLink)
};

// A framework slider shown by a gauge and kept in line with its variable. The variable is
// shown clamped to the slider's range and snapped to its interval, but never written back
// corrected; a value that is no number (NaN) is shown at the slider's minimum. Only moving
// the slider writes the variable.
class GaugeSliderBinding
{
public:
    explicit GaugeSliderBinding(juce::Slider& slider);
    ~GaugeSliderBinding();

    void bind(const juce::Value& variable);
    // After a change of the slider's range: the variable shown again.
    void show();
    juce::Value& getValue() { return link.getValue(); }

private:
    juce::Slider& slider;
    GaugeValueLink link;
    bool showing = false;

    JUCE_DECLARE_NON_COPYABLE(GaugeSliderBinding)
};

//==============================================================================
class CustomIncDecSlider : public juce::Component, public juce::Button::Listener, public juce::TextEditor::Listener
{
public:
    CustomIncDecSlider();
    ~CustomIncDecSlider() override;

    juce::Value& getValueObject() { return link.getValue(); }
    void bind(const juce::Value& variable) { link.referTo(variable); }

    void buttonClicked(juce::Button* button) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void paint(juce::Graphics&) override {}
    void resized() override;

    float stepUp = 1.0f;     // added by " + "
    float stepDown = 1.0f;   // subtracted by " - "

    float getCurrent() const { return current; }
    juce::TextEditor& getTextBox() { return textBox; }
    juce::TextButton& getUpButton() { return upButton; }
    juce::TextButton& getDownButton() { return downButton; }

private:
    void valueChanged();

    GaugeValueLink link { [this] { valueChanged(); } };
    float current = 0.0f;
    juce::OwnedArray<IncDecButtonLookAndFeel> looks;   // before the buttons: they go first
    juce::TextEditor textBox;
    juce::TextButton upButton { " + " }, downButton { " - " };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomIncDecSlider)
};

//==============================================================================
class CustomLedStrip : public juce::Component
{
public:
    CustomLedStrip();
    ~CustomLedStrip() override = default;

    juce::Value& getValueObject() { return link.getValue(); }
    void bind(const juce::Value& variable) { link.referTo(variable); }

    void setMask(juce::uint16 mask);
    // Switches the LED's bit in the variable.
    void setLed(int index, bool on);

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}

    int getCount() const { return (int) bits.size(); }
    bool isLit(int index) const { return index >= 0 && index < (int) states.size() && states[(size_t) index]; }

private:
    void valueChanged();

    GaugeValueLink link { [this] { valueChanged(); } };
    std::vector<juce::uint16> bits;
    std::vector<bool> states;
    bool clickPending = false;
    int clickX = 0, clickY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomLedStrip)
};

//==============================================================================
// Rings drawn as filled bands (display) or as outlines that a click sets (interactive).
class CustomTactorTarget : public juce::Component
{
public:
    enum Mode : juce::uint8
    {
        display = 0,
        interactive = 1
    };
    static constexpr int maxRings = 200;

    CustomTactorTarget();
    ~CustomTactorTarget() override = default;

    juce::Value& getValueObject() { return link.getValue(); }
    void bind(const juce::Value& variable) { link.referTo(variable); }

    // False, and nothing else changed, for more than maxRings rings: the target then draws
    // nothing until a later configuration has fewer.
    bool configure(int current, int rings, Mode mode, juce::Colour colour);

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}

    int getCurrent() const { return current; }
    int getRings() const { return rings; }
    bool isEnabled() const { return enabled; }

private:
    void valueChanged();

    GaugeValueLink link { [this] { valueChanged(); } };
    int rings = 15;
    Mode mode = display;
    juce::Colour colour { juce::Colours::red };
    int current = 0;
    bool clickPending = false;
    int clickX = 0, clickY = 0;
    bool enabled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomTactorTarget)
};

//==============================================================================
// A framed list of text lines with a scroll slider and a "Copy to clipboard" button. It hears
// its gauge's "VarBox" messages: the variable's text, one line per line of text, is what it
// lists and what it copies.
class CustomVarBox : public juce::Component, public juce::Button::Listener, public juce::Slider::Listener, public juce::ActionListener
{
public:
    CustomVarBox();
    ~CustomVarBox() override;

    void setText(const juce::String& text);
    void paint(juce::Graphics& g) override;
    void resized() override;
    void sliderValueChanged(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void actionListenerCallback(const juce::String& message) override;

    const juce::StringArray& getLines() const { return lines; }
    const juce::String& getClipboardText() const { return clipboardText; }
    int getFirstLine() const { return firstLine; }
    juce::Slider& getScrollSlider() { return scrollSlider; }
    juce::TextButton& getCopyButton() { return copyButton; }

    static constexpr int lineHeight = 10;

private:
    void clampFirstLine();

    juce::String clipboardText;
    juce::StringArray lines;
    int firstLine = 0;
    bool scrolled = false;   // until the slider first moves, the list shows from its top
    juce::Slider scrollSlider { juce::Slider::LinearVertical, juce::Slider::NoTextBox };
    juce::TextButton copyButton { "Copy to clipboard" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomVarBox)
};
