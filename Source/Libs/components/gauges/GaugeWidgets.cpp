/*
 * Implements the widgets the gauges place on their faces and the links that tie them to variables.
 * A GaugeValueLink brings a change from whichever thread made it to the message thread, where its
 * callback reads the variable afresh and updates the widget. Operator input goes the other way, as
 * a write through the link, and the display follows from the change that comes back. The LED strip
 * and the tactor target merely note a click in mouseDown() and act on it in the next paint(). The
 * text box gets its content from broadcast messages instead of a link.
 */
#include "GaugeWidgets.h"
#include "Utilities.h"

#include <cmath>

GaugeValueLink::GaugeValueLink(std::function<void()> onChange) : changed(std::move(onChange))
{
    value.addListener(this);
}

GaugeValueLink::~GaugeValueLink()
{
    // The listener goes first: a write arriving after the cancel could otherwise post another
    // update to a link that is going away.
    value.removeListener(this);
    cancelPendingUpdate();
}

void GaugeValueLink::valueChanged(juce::Value&)
{
    if (juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        // An update posted earlier would only show the same value again.
        cancelPendingUpdate();
        changed();
    }
    else
    {
        // Several writes before the message thread gets round to it merge into one update, which
        // shows the latest value.
        triggerAsyncUpdate();
    }
}

void GaugeValueLink::handleAsyncUpdate()
{
    changed();
}

//==============================================================================
GaugeSliderBinding::GaugeSliderBinding(juce::Slider& s) : slider(s), link([this] { show(); })
{
    // The binding takes this callback for itself; assigning another one to the slider would cut
    // the way back to the variable.
    slider.onValueChange = [this] {
        if (! showing)
            link.getValue() = slider.getValue();
    };
}

GaugeSliderBinding::~GaugeSliderBinding()
{
    // The callback holds `this`, and the slider may outlive the binding.
    slider.onValueChange = nullptr;
}

void GaugeSliderBinding::bind(const juce::Value& variable)
{
    link.referTo(variable);
    // Shown explicitly, so the display does not depend on the change of source being announced.
    show();
}

void GaugeSliderBinding::show()
{
    if (showing)
        return;
    const auto held = link.getValue().getValue();
    const double number = gaugekinds::numberOf(held);
    showing = true;
    // The slider clamps and snaps what it shows; the variable keeps what scripts, devices and
    // other gauges wrote until the operator moves the slider.
    slider.setValue(std::isnan(number) ? slider.getMinimum() : number, juce::dontSendNotification);
    showing = false;
}

//==============================================================================
CustomIncDecSlider::CustomIncDecSlider()
{
    // One look serves both buttons; `looks` owns it.
    auto* look = looks.add(new IncDecButtonLookAndFeel());
    textBox.addListener(this);
    textBox.setColour(juce::TextEditor::outlineColourId, juce::Colours::lightgrey);
    textBox.setText("0", false);
    addAndMakeVisible(textBox);
    for (auto* button : { &upButton, &downButton })
    {
        button->setLookAndFeel(look);
        button->addListener(this);
        addAndMakeVisible(*button);
    }
    resized();
}

CustomIncDecSlider::~CustomIncDecSlider()
{
    for (auto* button : { &upButton, &downButton })
    {
        button->removeListener(this);
        // A button must not keep pointing at the shared look once `looks` deletes it.
        button->setLookAndFeel(nullptr);
    }
    textBox.removeListener(this);
}

void CustomIncDecSlider::resized()
{
    const auto l = gaugekinds::incDecLayout(getWidth(), getHeight());
    auto place = [](juce::Component& c, const gaugekinds::IntBox& b) {
        // Negative sizes are raised to 0, as a very small control may leave no room for a part.
        c.setBounds(b.x, b.y, juce::jmax(0, b.width), juce::jmax(0, b.height));
    };
    place(textBox, l.text);
    // Setting just the font would affect text typed later; this also changes the text already
    // shown.
    textBox.applyFontToAllText(juce::Font(juce::jmax(1.0f, l.fontHeight)));
    place(upButton, l.up);
    place(downButton, l.down);
}

void CustomIncDecSlider::valueChanged()
{
    const float v = gaugekinds::floatOf(link.getValue().getValue());
    // Steps from NaN would stay NaN for ever; the next press starts from 0 instead.
    current = std::isnan(v) ? 0.0f : v;
    textBox.setText(gaugekinds::streamNumberText(current), true);
}

void CustomIncDecSlider::buttonClicked(juce::Button* button)
{
    // Steps from `current`, not from the text, so typing that was not confirmed with return is
    // ignored. With 10 shown and a stepDown of 2.5, the variable gets 7.5.
    if (button == &downButton)
        current = current - stepDown;
    else if (button == &upButton)
        current = current + stepUp;
    else
        return;
    link.getValue() = (double) current;
}

void CustomIncDecSlider::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    if (&editor == &textBox)
        link.getValue() = textBox.getText();
}

//==============================================================================
CustomLedStrip::CustomLedStrip()
{
    setMask(0);
}

void CustomLedStrip::setMask(juce::uint16 mask)
{
    // `bits` and `states` are both indexed by LED, so a new mask has to rebuild the two together.
    bits = gaugekinds::ledBits(mask);
    states = gaugekinds::ledStates(gaugekinds::integerOf(link.getValue().getValue()), bits);
    repaint();
}

void CustomLedStrip::valueChanged()
{
    states = gaugekinds::ledStates(gaugekinds::integerOf(link.getValue().getValue()), bits);
    repaint();
}

void CustomLedStrip::setLed(int index, bool on)
{
    if (index < 0 || index >= (int) bits.size())
        return;
    // Reads the variable afresh instead of using `states`, so the new integer is built from what
    // the variable holds now.
    const int v = gaugekinds::integerOf(link.getValue().getValue());
    link.getValue() = gaugekinds::ledToggled(v, bits[(size_t) index], on);
}

void CustomLedStrip::mouseDown(const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    // Just noted here: paint() works out the squares and so decides which LED was hit. A second
    // click before that paint replaces the first.
    clickPending = true;
    clickX = juce::roundToInt(e.position.x);
    clickY = juce::roundToInt(e.position.y);
    repaint();
}

void CustomLedStrip::paint(juce::Graphics& g)
{
    const int count = (int) bits.size();
    if (count == 0)
        return;
    for (int i = 0; i < count; ++i)
    {
        const auto box = gaugekinds::ledSquare(i, count, getWidth(), getHeight());
        if (box.isEmpty())
            continue;
        bool lit = isLit(i);
        if (clickPending && box.contains(clickX, clickY))
        {
            // Cleared before the write, so one click switches one LED. Inverting the local `lit`
            // lets this same paint show the new state: a lit LED turns grey and setLed() gets
            // false.
            clickPending = false;
            lit = ! lit;
            setLed(i, lit);
        }
        g.setColour(lit ? juce::Colours::blue : juce::Colours::lightgrey);
        g.fillEllipse((float) box.x, (float) box.y, (float) box.width, (float) box.height);
    }
    // A click beside every LED is spent: it must not toggle an LED that a later resize moves
    // under it.
    clickPending = false;
}

//==============================================================================
CustomTactorTarget::CustomTactorTarget() = default;

bool CustomTactorTarget::configure(int newCurrent, int newRings, Mode newMode, juce::Colour newColour)
{
    if (newRings > maxRings)
    {
        // Too many rings: the earlier settings stay, but nothing is painted until a later call is
        // accepted.
        enabled = false;
        repaint();
        return false;
    }
    current = newCurrent;
    mode = newMode;
    colour = newColour;
    rings = newRings;
    enabled = true;
    repaint();
    return true;
}

void CustomTactorTarget::valueChanged()
{
    current = gaugekinds::integerOf(link.getValue().getValue());
    repaint();
}

void CustomTactorTarget::mouseDown(const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    clickPending = true;
    clickX = juce::roundToInt(e.position.x);
    clickY = juce::roundToInt(e.position.y);
    repaint();
}

void CustomTactorTarget::paint(juce::Graphics& g)
{
    if (! enabled)
        return;
    const auto geometry = gaugekinds::targetGeometry(getWidth(), getHeight(), rings);
    if (! geometry.drawn)
    {
        clickPending = false;
        return;
    }
    auto circle = [&](float r) {
        return juce::Rectangle<float>(geometry.cx - r, geometry.cy - r, 2.0f * r, 2.0f * r);
    };

    if (mode == display)
    {
        const auto colours = gaugekinds::targetColours(rings);
        // Runs from the highest index down, so that lower discs are painted over higher ones. With
        // 4 rings and a current of 2, disc 3 is skipped and 2, 1 and 0 are filled; a negative
        // current fills none.
        for (int i = rings - 1; i >= 0; --i)
        {
            if (current < i)
                continue;
            g.setColour(juce::Colour(colours[(size_t) i]));
            g.fillEllipse(circle(geometry.radius(i)));
        }
        clickPending = false;
        return;
    }

    // The clamp keeps a far-off variable value from producing a huge radius. A pending click
    // replaces it with its distance from the centre: 3 across and 4 down gives 5.
    float reach = geometry.radius(juce::jlimit(-1, rings + 1, current));
    if (clickPending)
        reach = std::hypot((float) clickX - geometry.cx, (float) clickY - geometry.cy);
    const int reached = gaugekinds::ringsReached(reach, geometry, rings);
    for (int k = 1; k <= rings; ++k)
    {
        // With 5 rings and 2 reached, rings 1 and 2 get the colour and 3 to 5 stay grey.
        g.setColour(k <= reached ? colour : juce::Colours::lightgrey);
        g.drawEllipse(circle(geometry.radius(k)), geometry.step / 1.9f);
    }
    // Adopts the corrected number for display; the variable is written just for a click.
    current = reached;
    if (clickPending)
    {
        clickPending = false;
        link.getValue() = current;
    }
}

//==============================================================================
CustomVarBox::CustomVarBox()
{
    scrollSlider.setRange(0.0, 100.0, 1.0);
    // Silent and ahead of addListener, so `scrolled` does not get set by this initial value.
    scrollSlider.setValue(0.0, juce::dontSendNotification);
    scrollSlider.addListener(this);
    addAndMakeVisible(scrollSlider);
    copyButton.addListener(this);
    addAndMakeVisible(copyButton);
}

CustomVarBox::~CustomVarBox()
{
    scrollSlider.removeListener(this);
    copyButton.removeListener(this);
}

void CustomVarBox::setText(const juce::String& text)
{
    // Kept whole beside the split lines, so that copying returns the text exactly as received.
    clipboardText = text;
    lines.clear();
    lines.addLines(text);
    clampFirstLine();
    repaint();
}

void CustomVarBox::clampFirstLine()
{
    if (scrolled)
        firstLine = lines.size() - gaugekinds::truncateToInt(scrollSlider.getValue());
    // Past the end the box would stay empty; before the start there is nothing to skip.
    firstLine = juce::jlimit(0, juce::jmax(0, lines.size() - 1), firstLine);
}

void CustomVarBox::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour(juce::Colour(0xff808080u));
    // The frame ends at w - 20, where the scroll slider begins, and at h - 50, above the copy
    // button.
    g.drawRect(5, 5, w - 25, h - 55, 1);
    g.setColour(juce::Colours::black);
    g.setFont(juce::Font((float) lineHeight));
    int y = 10;
    for (int i = firstLine; i < lines.size() && y <= h - 55; ++i)
    {
        // A long line is squeezed to as little as half its width and then shortened, never
        // wrapped.
        g.drawFittedText(lines[i], 5, y, w - 25, 1, juce::Justification::left, 1, 0.5f);
        y += lineHeight;
    }
}

void CustomVarBox::resized()
{
    copyButton.setBounds(5, getHeight() - 40, 100, 40);
    scrollSlider.setBounds(getWidth() - 20, 5, 20, juce::jmax(0, getHeight() - 55));
}

void CustomVarBox::sliderValueChanged(juce::Slider* slider)
{
    if (slider != &scrollSlider)
        return;
    // From the first move on, new text keeps its distance from the end instead of its first line.
    scrolled = true;
    clampFirstLine();
    repaint();
}

void CustomVarBox::buttonClicked(juce::Button* button)
{
    if (button == &copyButton)
        juce::SystemClipboard::copyTextToClipboard(clipboardText);
}

void CustomVarBox::actionListenerCallback(const juce::String& message)
{
    const auto parsed = parseUntrustedJson(message);
    // Text that gives no object yields empty strings here and is ignored, as are messages meant
    // for the other kind of panel.
    if (parsed["type"].toString() != "VarBox" || parsed["action"].toString() != "update")
        return;
    setText(parsed["data"].toString());
}
