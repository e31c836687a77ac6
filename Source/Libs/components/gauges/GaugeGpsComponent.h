#pragma once
// The GPS gauge (mode 14): a recorded route read from a track file ("<map name>.map" in the
// user folder, a comma-separated GPS log), drawn stretched over the gauge inside the standard
// face, with a blue dot at the current position. The current position is what the latitude
// and longitude variables ("VarName2", "VarName3" of the gauge's window) hold - decimal
// degrees, or texts such as "2.538273W" or "53:18:19.4" - read on each repaint tick; while
// either is empty, or the position lies outside the route's limits, no dot is drawn.
//
// The file is read on the message thread at every apply; the points kept are bounded
// (gaugekinds::GpsTrack), so a log of any length takes the same memory.
#include "GaugeKindComponent.h"

#include <optional>

class GPSTrack : public juce::Component
{
public:
    GPSTrack();

    // "New" reads "Track"; an empty name reads nothing. A missing file changes nothing; a file
    // without a header line leaves the track invalid (drawn empty from the next resize).
    void loadMap(const juce::String& name);

    void setCurrentPosition(double latitude, double longitude);
    void clearCurrentPosition() { current.reset(); }

    void paint(juce::Graphics& g) override;
    void resized() override { rebuildPath(); }

    bool isTrackValid() const { return track.valid; }
    const gaugekinds::GpsTrack& getTrack() const { return track; }
    const gaugekinds::TrackLimits& getLimits() const { return track.limits; }
    const juce::Path& getPath() const { return path; }
    const juce::File& getMapFile() const { return mapFile; }
    std::optional<std::pair<double, double>> getCurrentPosition() const { return current; }

private:
    void rebuildPath();

    juce::Path path;
    gaugekinds::GpsTrack track;
    std::optional<std::pair<double, double>> current;
    juce::File mapFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GPSTrack)
};

class GaugeGpsComponent : public GaugeKindComponent, private juce::Timer
{
public:
    // Ticks between repaints, minus one.
    static constexpr int repaintInterval = 2;

    explicit GaugeGpsComponent(GaugeComponent& frame);
    ~GaugeGpsComponent() override;

    void loadSettings(const juce::var& description) override;
    void saveSettings(juce::DynamicObject& entry) override;
    void rebindSource(const juce::String&, const juce::String&) override {}
    void applySettings(bool) override;
    juce::Rectangle<int>& getDefaultBounds(juce::Rectangle<int>& bounds) override;
    juce::var getProperty(const juce::String& name) override;
    void setProperty(const juce::String& name, const juce::var& value) override;
    void resized() override;

    // One timer tick; on a repaint tick the current position is read again.
    void tick();
    void updatePosition();
    bool isRunning() const { return isTimerRunning(); }
    int getTickPeriodMs() const { return getTimerInterval(); }
    GPSTrack& getTrackView() { return trackView; }

    // A variable's text as degrees; false when it holds no position.
    static bool coordinateOf(const juce::var& value, double& degrees);

    juce::String latitudeName { "GPS_Latitude" }, longitudeName { "GPS_Longitude" };
    int refreshTimer = 10;

private:
    void timerCallback() override { tick(); }
    void startTicking();

    GPSTrack trackView;
    int repaintCountdown = 2;
};
