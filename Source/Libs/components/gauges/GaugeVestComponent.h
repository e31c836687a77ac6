#pragma once
// The vest gauge: a tactile vest seen from the front and from the back, with the tactors that
// the bound variable switches on lit. The variable holds a bit mask (an integer, or a text
// that starts with one): bits 0 to 15 are the front's tactors and bits 16 to 31 the back's,
// each panel four columns by four rows, counted from its top left. The variable is read
// "refreshTimer" times a second (none at 0 or less); the gauge has no settings page of its own
// and no frame mode builds it.
//
// Layout keys: "window", "tracking", "varName", "refreshTimer", "Opaqueness"; default size
// 750 x 410.
#include "GaugeKindComponent.h"

class GaugeVestComponent : public GaugeKindComponent, private juce::Timer
{
public:
    static constexpr int columns = 4, rows = 4, panels = 2;
    static constexpr int tactorsPerPanel = columns * rows;
    static constexpr int numTactors = tactorsPerPanel * panels;

    struct Tactor
    {
        int panel = 0;               // 0 front, 1 back
        int column = 0, row = 0;
        juce::uint32 bit = 0;        // its bit of the mask
        juce::Rectangle<float> area; // in the drawing's coordinates
        bool on = false;
    };

    // The vest and its tactors, inside the standard face.
    class Drawing : public juce::Component
    {
    public:
        explicit Drawing(GaugeVestComponent& owner) : vest(owner) {}
        void paint(juce::Graphics& g) override;
        void resized() override;

    private:
        GaugeVestComponent& vest;
    };

    explicit GaugeVestComponent(GaugeComponent& frame);
    ~GaugeVestComponent() override;

    void loadSettings(const juce::var& description) override;
    void saveSettings(juce::DynamicObject& entry) override;
    void applySettings(bool) override;
    juce::Rectangle<int>& getDefaultBounds(juce::Rectangle<int>& bounds) override;
    juce::var getProperty(const juce::String& name) override;
    void setProperty(const juce::String& name, const juce::var& value) override;
    void paint(juce::Graphics& g) override;

    // One refresh: the variable read and the tactors set from it.
    void sample();
    // The tactors for a mask.
    void showMask(juce::uint32 mask);
    // The mask a variable's value stands for: its integer, the low 32 bits; no number gives 0.
    static juce::uint32 maskOf(const juce::var& value);

    bool isSampling() const { return isTimerRunning(); }
    int getSamplePeriodMs() const { return getTimerInterval(); }
    const Tactor& tactor(int index) const { return *tactors[index]; }
    juce::uint32 getShownMask() const { return shownMask; }
    Drawing& getDrawing() { return drawing; }

    int refreshTimer = 10;

    static constexpr juce::uint32 litColour = 0xffff2020u;
    static constexpr juce::uint32 unlitColour = 0xffd3d3d3u;

private:
    void timerCallback() override { sample(); }
    void startSampling();
    void bindTo(const juce::Value& variable) override { bound.referTo(variable); }
    void opaquenessChanged() override { drawing.repaint(); }

    juce::OwnedArray<Tactor> tactors;
    Drawing drawing { *this };
    juce::Value bound;
    juce::uint32 shownMask = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GaugeVestComponent)
};
