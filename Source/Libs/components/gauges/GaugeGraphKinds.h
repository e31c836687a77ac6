#pragma once
// Gauges that plot variables over time: the graph (mode 3) samples one variable and draws the
// last samples as a curve scrolling to the left, the XY plot (mode 4) samples two and draws
// their last 20 pairs as squares, the newest in blue. Both look their variables up through the
// frame on every tick ("refreshTimer" ticks a second; 0 or less samples nothing) and hold no
// reference between ticks, so they have nothing to rebind. They draw their own face and let
// every click through to the frame.
//
// Their histories have a fixed size (2000 samples, 20 pairs) whatever they are fed and for how
// long. A value that is no number reads as 0, values beyond the range (infinities included)
// lie on its edge, NaN on its low edge; a range without span puts everything on its low edge.
#include "GaugeKindComponent.h"

class GaugeGraphComponent : public GaugeKindComponent, private juce::Timer
{
public:
    explicit GaugeGraphComponent(GaugeComponent& frame);
    ~GaugeGraphComponent() override;

    void loadSettings(const juce::var& description) override;
    void saveSettings(juce::DynamicObject& entry) override;
    void rebindSource(const juce::String&, const juce::String&) override {}
    void applySettings(bool) override;
    juce::Rectangle<int>& getDefaultBounds(juce::Rectangle<int>& bounds) override;
    juce::var getProperty(const juce::String& name) override;
    void setProperty(const juce::String& name, const juce::var& value) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}

    // One sampling step, as the timer takes it.
    void sample();
    bool isSampling() const { return isTimerRunning(); }
    int getSamplePeriodMs() const { return getTimerInterval(); }
    const gaugekinds::SampleRing& getSamples() const { return samples; }

    float minVal = 0.0f, maxVal = 100.0f;
    int refreshTimer = 10;

protected:
    std::vector<FloatSetting> floatSettings() override { return { { "minVal", minVal }, { "maxVal", maxVal } }; }

private:
    void timerCallback() override { sample(); }
    void startSampling();

    gaugekinds::SampleRing samples;
};

class GaugeXYPlotComponent : public GaugeKindComponent, private juce::Timer
{
public:
    static constexpr int repaintInterval = 10;

    explicit GaugeXYPlotComponent(GaugeComponent& frame);
    ~GaugeXYPlotComponent() override;

    void loadSettings(const juce::var& description) override;
    void saveSettings(juce::DynamicObject& entry) override;
    void rebindSource(const juce::String&, const juce::String&) override {}
    void applySettings(bool) override;
    juce::Rectangle<int>& getDefaultBounds(juce::Rectangle<int>& bounds) override;
    juce::var getProperty(const juce::String& name) override;
    void setProperty(const juce::String& name, const juce::var& value) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}

    void sample();
    bool isSampling() const { return isTimerRunning(); }
    int getSamplePeriodMs() const { return getTimerInterval(); }
    const gaugekinds::PairRing& getPairs() const { return pairs; }
    gaugekinds::PlotRanges ranges() const { return { minValX, maxValX, minValY, maxValY }; }

    juce::String variableName2 { "New" };
    float minValX = 0.0f, maxValX = 100.0f, minValY = 0.0f, maxValY = 100.0f;
    int refreshTimer = 10;

protected:
    std::vector<FloatSetting> floatSettings() override
    {
        return { { "minValX", minValX }, { "maxValX", maxValX }, { "minValY", minValY }, { "maxValY", maxValY } };
    }

private:
    void timerCallback() override { sample(); }
    void startSampling();

    gaugekinds::PairRing pairs;
    int repaintCountdown = repaintInterval;
};
