/*
 * Samples a bit mask from a variable on a timer and lights the matching tactors of a drawn vest.
 * applySettings binds the variable, takes one sample at once and starts the timer; from then on
 * each tick runs sample(), maskOf() and showMask(), which repaints when the mask has changed. The
 * tactors are shared state: the constructor fixes their bits and grid places, the drawing's
 * resized() sets their areas, showMask() their on flags, and the drawing's paint() reads all of
 * it.
 */
#include "GaugeVestComponent.h"
#include "GaugeComponent.h"

#include <cmath>
#include <limits>

GaugeVestComponent::GaugeVestComponent(GaugeComponent& f) : GaugeKindComponent(f, nullptr, "GaugeVestComponent")
{
    for (int i = 0; i < numTactors; ++i)
    {
        auto* t = tactors.add(new Tactor());
        // For i = 21 this gives panel 1 (the back), column 1, row 1 and bit 21.
        t->panel = i / tactorsPerPanel;
        t->column = (i % tactorsPerPanel) % columns;
        t->row = (i % tactorsPerPanel) / columns;
        t->bit = 1u << i;
    }
    addWidget(drawing);
    setAlwaysOnTop(true);
}

GaugeVestComponent::~GaugeVestComponent()
{
    // Stopped first, so that no tick samples into tactors that are being cleared.
    stopTimer();
    // The drawing reads the tactors when it paints, so it leaves the gauge before they go. The
    // base's pointer is cleared because it would outlive the drawing.
    removeChildComponent(&drawing);
    widget = nullptr;
    tactors.clear();
}

juce::uint32 GaugeVestComponent::maskOf(const juce::var& value)
{
    if (value.isInt())
        return (juce::uint32) (int) value;
    if (value.isInt64())
        return (juce::uint32) (juce::int64) value;
    // Fractions are cut off: 65536.9 counts as 65536, bit 16, the top left tactor of the back.
    const double d = gaugekinds::numberOf(value);
    if (! std::isfinite(d))
        return 0;
    // Numbers beyond 64 bits have no low bits to speak of.
    constexpr double top = 9.2e18;
    // The limit lies just below 2 to the power of 63, which keeps the cast below within the range
    // of a 64-bit integer.
    if (d > top || d < -top)
        return 0;
    return (juce::uint32) (juce::int64) d;
}

void GaugeVestComponent::showMask(juce::uint32 mask)
{
    // Relies on the on flags matching shownMask: both start out empty and change together here. An
    // unchanged mask costs no repaint.
    if (mask == shownMask)
        return;
    shownMask = mask;
    for (auto* t : tactors)
        t->on = (mask & t->bit) != 0;
    drawing.repaint();
}

void GaugeVestComponent::sample()
{
    showMask(maskOf(bound.getValue()));
}

void GaugeVestComponent::startSampling()
{
    // Starting a running timer again gives it the new period; a period of 0 turns sampling off.
    if (const int period = gaugekinds::timerPeriodMs(refreshTimer); period > 0)
        startTimer(period);
    else
        stopTimer();
}

void GaugeVestComponent::loadSettings(const juce::var& description)
{
    // Neither binds nor starts anything; that is left to applySettings.
    if (readCommonSettings(description))
        refreshTimer = readInt(description, "refreshTimer");
}

void GaugeVestComponent::saveSettings(juce::DynamicObject& entry)
{
    writeWindowAndTracking(entry);
    writeVariableName(entry);
    entry.setProperty("refreshTimer", refreshTimer);
    writeOpaqueness(entry);
}

void GaugeVestComponent::applySettings(bool)
{
    stopTimer();
    bindVariable();
    // Shows the present mask without waiting for the first tick. With a refreshTimer of 0 it is
    // the one reading made here.
    sample();
    startSampling();
}

juce::Rectangle<int>& GaugeVestComponent::getDefaultBounds(juce::Rectangle<int>& bounds)
{
    return defaultSize(bounds, 750, 410);
}

juce::var GaugeVestComponent::getProperty(const juce::String& name)
{
    if (name == "refreshTimer")
        return refreshTimer;
    return GaugeKindComponent::getProperty(name);
}

void GaugeVestComponent::setProperty(const juce::String& name, const juce::var& value)
{
    if (name == "refreshTimer")
        refreshTimer = gaugekinds::integerOf(value);
    else
        GaugeKindComponent::setProperty(name, value);
}

void GaugeVestComponent::paint(juce::Graphics& g)
{
    paintFace(g, variableName);
}

//==============================================================================
// Each panel takes half the drawing: a torso with shoulders and a neck opening, and the
// tactors in a grid over its middle. The back carries a label so the two can be told apart.
void GaugeVestComponent::Drawing::resized()
{
    const float panelWidth = (float) getWidth() / (float) panels;
    const float height = (float) getHeight();
    for (auto* t : vest.tactors)
    {
        // In a drawing of 800 x 400 a panel is 400 wide, so the back's grid starts at x 480 and y
        // 88 with cells of 60 x 66. Its first tactor is centred at 510, 121 with a side of 42.
        const float left = panelWidth * (float) t->panel + panelWidth * 0.2f;
        const float cellWidth = panelWidth * 0.6f / (float) columns;
        const float top = height * 0.22f;
        const float cellHeight = height * 0.66f / (float) rows;
        const float side = juce::jmax(0.0f, juce::jmin(cellWidth, cellHeight) * 0.7f);
        const juce::Point<float> centre { left + cellWidth * ((float) t->column + 0.5f), top + cellHeight * ((float) t->row + 0.5f) };
        t->area = juce::Rectangle<float>(side, side).withCentre(centre);
    }
}

void GaugeVestComponent::Drawing::paint(juce::Graphics& g)
{
    const float alpha = gaugekinds::opacityOf(vest.opaqueness);
    const float panelWidth = (float) getWidth() / (float) panels;
    const float height = (float) getHeight();
    const juce::Colour outline = schemeColour(vest, outlineColourId, juce::Colours::black).withAlpha(alpha);
    for (int panel = 0; panel < panels; ++panel)
    {
        const float x = panelWidth * (float) panel;
        juce::Path torso;
        torso.startNewSubPath(x + panelWidth * 0.3f, height * 0.05f);
        torso.lineTo(x + panelWidth * 0.42f, height * 0.05f);
        // The curve's control point lies lower on the front, which cuts its neck opening deeper
        // than the back's.
        torso.quadraticTo(x + panelWidth * 0.5f, height * (panel == 0 ? 0.16f : 0.08f), x + panelWidth * 0.58f, height * 0.05f);
        torso.lineTo(x + panelWidth * 0.7f, height * 0.05f);
        torso.lineTo(x + panelWidth * 0.88f, height * 0.16f);
        torso.lineTo(x + panelWidth * 0.84f, height * 0.95f);
        torso.lineTo(x + panelWidth * 0.16f, height * 0.95f);
        torso.lineTo(x + panelWidth * 0.12f, height * 0.16f);
        torso.closeSubPath();
        g.setColour(outline);
        g.strokePath(torso, juce::PathStrokeType(2.0f));
        // The label ends at a quarter of the panel's width, left of the neck line that starts at
        // 0.3.
        g.drawText(panel == 0 ? "Front" : "Back", juce::Rectangle<float>(x, 0.0f, panelWidth * 0.25f, 16.0f).toNearestInt(),
                   juce::Justification::centredLeft, false);
    }
    // Drawn after both outlines, so the tactors lie on top of them.
    for (const auto* t : vest.tactors)
    {
        g.setColour(juce::Colour(t->on ? litColour : unlitColour).withAlpha(alpha));
        g.fillEllipse(t->area);
    }
}
