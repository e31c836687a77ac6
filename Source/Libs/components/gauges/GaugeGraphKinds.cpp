/*
 * Implements two plots that sample variables on a timer: one draws a single variable over time,
 * the other draws pairs of two variables against each other. Each sample call looks the values up,
 * fits them to the configured range and pushes them into a buffer that paint later turns into
 * pixels. Because the buffers hold fitted values, applySettings empties them before sampling
 * restarts. Both share the plot area, grid and label helpers, whose margins must agree with one
 * another.
 */
#include "GaugeGraphKinds.h"
#include "GaugeComponent.h"
#include "GaugeEditPages.h"
#include "Logging.h"

namespace
{
constexpr int plotWidth = 300, plotHeight = 125;

// A label in a box 40 wide and 1 high: the text is centred on the box's top line.
void drawLabel(juce::Graphics& g, const juce::String& text, int x, int y, juce::Justification justification)
{
    g.drawFittedText(text, x, y, 40, 1, justification, 1, 0.5f);
}

// Background, plot area and the dashed grid shared by both plots; every colour at the alpha.
void paintPlotArea(juce::Graphics& g, int w, int h, float alpha)
{
    g.setColour(juce::Colours::lightgrey.withAlpha(alpha));
    g.fillAll();
    g.setColour(juce::Colours::white.withAlpha(alpha));
    // The margins are 50 left, 5 top, 5 right and 20 below: at the default 300 by 125 the white
    // area is 245 by 100.
    g.fillRect(50, 5, w - 55, h - 25);
}

void paintGrid(juce::Graphics& g, int w, int h, float alpha)
{
    const float dashes[] = { 3.0f, 4.0f };
    g.setColour(juce::Colours::lightgrey.withAlpha(alpha));
    for (int k = 1; k <= 4; ++k)
    {
        // Four lines cut the height into five bands: at a height of 125 they are 20 apart, at y
        // 25, 45, 65 and 85.
        const float y = 5.0f + (float) k * (float) (h - 25) / 5.0f;
        g.drawDashedLine({ 50.0f, y, (float) (w - 5), y }, dashes, 2, 2.0f);
    }
    for (int k = 1; k <= 3; ++k)
    {
        // Three lines make four columns, at the default width 61.25 apart: x 111.25, 172.5 and
        // 233.75.
        const float x = 50.0f + (float) k * (float) (w - 55) / 4.0f;
        g.drawDashedLine({ x, 5.0f, x, (float) (h - 20) }, dashes, 2, 2.0f);
    }
}

// The labels under the plot sit in the strip that also holds the caption, on its middle line.
int underPlotLabelY(int h)
{
    return h - 10;
}
} // namespace

//==============================================================================
GaugeGraphComponent::GaugeGraphComponent(GaugeComponent& f)
    : GaugeKindComponent(f, std::make_unique<GaugeGraphEditComponent>(), "GaugeGraphComponent")
{
    setAlwaysOnTop(true);
    // The plot takes no clicks itself; they go to what lies beneath it.
    setInterceptsMouseClicks(false, false);
}

GaugeGraphComponent::~GaugeGraphComponent()
{
    stopTimer();
}

// A period of zero or less means no sampling, and a timer still running from earlier settings is
// then stopped.
void GaugeGraphComponent::startSampling()
{
    if (const int period = gaugekinds::timerPeriodMs(refreshTimer); period > 0)
        startTimer(period);
    else
        stopTimer();
}

void GaugeGraphComponent::loadSettings(const juce::var& description)
{
    // Unreadable common settings leave the present values alone, and sampling starts with those.
    if (readCommonSettings(description))
    {
        readFloatSettings(description);
        refreshTimer = readInt(description, "refreshTimer");
    }
    startSampling();
}

void GaugeGraphComponent::saveSettings(juce::DynamicObject& entry)
{
    writeWindowAndTracking(entry);
    writeVariableName(entry);
    writeFloatSettings(entry);
    entry.setProperty("refreshTimer", refreshTimer);
    writeOpaqueness(entry);
}

// The stored samples were normalised against the range valid when they were taken, so after a
// change they would be drawn at wrong heights; hence the clear.
void GaugeGraphComponent::applySettings(bool)
{
    stopTimer();
    samples.clear();
    startSampling();
    logPrintf("Graph gaugeComponent updated and restarted");
}

juce::Rectangle<int>& GaugeGraphComponent::getDefaultBounds(juce::Rectangle<int>& bounds)
{
    return defaultSize(bounds, plotWidth, plotHeight);
}

juce::var GaugeGraphComponent::getProperty(const juce::String& name)
{
    if (name == "refreshTimer")
        return refreshTimer;
    return GaugeKindComponent::getProperty(name);
}

// A new refreshTimer is only stored; the running timer keeps its period until startSampling is
// called again.
void GaugeGraphComponent::setProperty(const juce::String& name, const juce::var& value)
{
    if (name == "refreshTimer")
        refreshTimer = gaugekinds::integerOf(value);
    else
        GaugeKindComponent::setProperty(name, value);
}

// The value is normalised before it is stored, so paint needs no range for the curve, only for the
// labels. Every sample asks for a repaint, unlike the XY plot.
void GaugeGraphComponent::sample()
{
    const float v = gaugekinds::floatOf(lookUpVariable().getValue());
    samples.push(gaugekinds::normaliseSample(v, minVal, maxVal));
    repaint();
}

void GaugeGraphComponent::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float alpha = gaugekinds::opacityOf(opaqueness);
    paintPlotArea(g, w, h, alpha);

    juce::Path curve;
    const auto points = gaugekinds::graphCurve(samples, w, h);
    // front needs at least one point, so graphCurve must not return an empty list even before the
    // first sample.
    curve.startNewSubPath(points.front().x, points.front().y);
    for (size_t i = 1; i < points.size(); ++i)
        curve.lineTo(points[i].x, points[i].y);

    // The grid goes on before the curve is stroked further down, so the dashes never cover the
    // curve.
    paintGrid(g, w, h, alpha);

    g.setColour(juce::Colours::black.withAlpha(alpha));
    drawLabel(g, gaugekinds::streamNumberText(minVal), 0, h - 20, juce::Justification::right);
    drawLabel(g, gaugekinds::streamNumberText(maxVal), 0, 10, juce::Justification::right);
    // The right edge is the present, and the label on the left tells how far back the plot
    // reaches: its width in pixels divided by refreshTimer, so 245 / 10 = 24.5 at the default
    // width and a refreshTimer of 10.
    drawLabel(g, "0.0 s", w - 50, underPlotLabelY(h), juce::Justification::right);
    // A graph that does not sample covers no time.
    if (refreshTimer >= 1)
        drawLabel(g, "-" + gaugekinds::streamNumberText((float) (w - 55) / (float) refreshTimer) + " s", 50, underPlotLabelY(h),
                  juce::Justification::right);

    g.setColour(juce::Colours::blue.withAlpha(alpha));
    g.strokePath(curve, juce::PathStrokeType(2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour(juce::Colours::black.withAlpha(alpha));
    // The caption is centred at the bottom of the whole gauge, between the two time labels.
    g.drawFittedText(variableName, getLocalBounds(), juce::Justification::centredBottom, 1);
}

//==============================================================================
GaugeXYPlotComponent::GaugeXYPlotComponent(GaugeComponent& f)
    : GaugeKindComponent(f, std::make_unique<GaugeXYPlotEditComponent>(), "GaugeXYPlotComponent")
{
    setAlwaysOnTop(true);
    setInterceptsMouseClicks(false, false);
}

GaugeXYPlotComponent::~GaugeXYPlotComponent()
{
    stopTimer();
}

void GaugeXYPlotComponent::startSampling()
{
    if (const int period = gaugekinds::timerPeriodMs(refreshTimer); period > 0)
        startTimer(period);
    else
        stopTimer();
}

void GaugeXYPlotComponent::loadSettings(const juce::var& description)
{
    if (readCommonSettings(description))
    {
        // The key is "varName2" as saveSettings writes it, while getProperty and setProperty use
        // "VarName2"; a changed key would lose the name from saved layouts.
        variableName2 = description.getProperty("varName2", {}).toString();
        readFloatSettings(description);
        refreshTimer = readInt(description, "refreshTimer");
    }
    startSampling();
}

void GaugeXYPlotComponent::saveSettings(juce::DynamicObject& entry)
{
    writeWindowAndTracking(entry);
    writeVariableName(entry);
    entry.setProperty("varName2", variableName2);
    writeFloatSettings(entry);
    entry.setProperty("refreshTimer", refreshTimer);
    writeOpaqueness(entry);
}

void GaugeXYPlotComponent::applySettings(bool)
{
    stopTimer();
    // Held pairs were clamped to the former ranges, so they are dropped rather than drawn on the
    // new scale.
    pairs.clear();
    // Restarted together with the sampling, so the first repaint from sample comes after a full
    // countdown.
    repaintCountdown = repaintInterval;
    startSampling();
    logPrintf("XYPLOT gaugeComponent updated and restarted");
}

juce::Rectangle<int>& GaugeXYPlotComponent::getDefaultBounds(juce::Rectangle<int>& bounds)
{
    return defaultSize(bounds, plotWidth, plotHeight);
}

juce::var GaugeXYPlotComponent::getProperty(const juce::String& name)
{
    if (name == "VarName2")
        return variableName2;
    if (name == "refreshTimer")
        return refreshTimer;
    return GaugeKindComponent::getProperty(name);
}

void GaugeXYPlotComponent::setProperty(const juce::String& name, const juce::var& value)
{
    if (name == "VarName2")
        variableName2 = value.toString();
    else if (name == "refreshTimer")
        refreshTimer = gaugekinds::integerOf(value);
    else
        GaugeKindComponent::setProperty(name, value);
}

// Values outside a range are clamped and stay on the plot's border instead of being dropped. Every
// call stores a pair, but a repaint is asked for only when the countdown falls below zero, once in
// repaintInterval + 1 calls.
void GaugeXYPlotComponent::sample()
{
    const float x = gaugekinds::floatOf(lookUpVariable(variableName).getValue());
    const float y = gaugekinds::floatOf(lookUpVariable(variableName2).getValue());
    pairs.push(gaugekinds::clampSample(x, minValX, maxValX), gaugekinds::clampSample(y, minValY, maxValY));
    if (--repaintCountdown < 0)
    {
        repaint();
        repaintCountdown = repaintInterval;
    }
}

void GaugeXYPlotComponent::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float alpha = gaugekinds::opacityOf(opaqueness);
    paintPlotArea(g, w, h, alpha);
    paintGrid(g, w, h, alpha);

    g.setColour(juce::Colours::black.withAlpha(alpha));
    drawLabel(g, gaugekinds::streamNumberText(minValY), 0, h - 20, juce::Justification::right);
    drawLabel(g, gaugekinds::streamNumberText(maxValY), 0, 10, juce::Justification::right);
    // The X limits stand below the plot, the maximum on the right and the minimum on the left; the
    // Y limits stand beside it, the maximum on top.
    drawLabel(g, gaugekinds::streamNumberText(maxValX), w - 50, underPlotLabelY(h), juce::Justification::right);
    drawLabel(g, gaugekinds::streamNumberText(minValX), 50, underPlotLabelY(h), juce::Justification::left);
    g.drawFittedText(variableName, getLocalBounds(), juce::Justification::centredBottom, 1);

    // Oldest first, so the newest pair (blue) stays visible where pairs fall on one another.
    const auto r = ranges();
    // Runs over the whole ring on each paint, whatever the number of pairs pushed so far. Index 0
    // is the newest.
    for (int i = gaugekinds::PairRing::size - 1; i >= 0; --i)
    {
        const auto pair = pairs.newest(i);
        const auto at = gaugekinds::plotPoint(pair.first, pair.second, r, w, h);
        g.setColour((i == 0 ? juce::Colours::blue : juce::Colours::lightgrey).withAlpha(alpha));
        // The computed point is the top left corner of the 5 by 5 mark.
        g.fillRect(at.x, at.y, 5, 5);
    }

    // Restores the untransformed drawing state at the end of the method. The rotation affects all
    // drawing after it, so the upright parts must come before this point.
    juce::Graphics::ScopedSaveState state(g);
    // About a quarter turn anticlockwise around the top left corner: x now runs up the gauge and y
    // to the right.
    g.addTransform(juce::AffineTransform::rotation(-1.56f));
    g.setColour(juce::Colours::black.withAlpha(alpha));
    // The negative x becomes a distance down from the top. At a height of 125 the integer division
    // gives 12, so x is -84 and the text starts near x 4, y 84 and reads upwards along the left
    // edge.
    g.drawText(variableName2, -7 * (h / 10), 5, 200, 10, juce::Justification::centredLeft, true);
}
