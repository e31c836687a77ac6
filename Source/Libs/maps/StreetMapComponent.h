#pragma once
// The street-map gauge: the map with its menu and status line, one icon per site that has a
// position, a tracked position followed from a system variable's JSON text, centring on the
// site a video tile selects, and right-button banding over site icons to ask for their
// cameras as one group. What it needs of the gauge frame that hosts it comes through
// StreetMapGaugeHost.
#include "MapMenu.h"
#include "StreetMapObject.h"
#include "StreetMapTileCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <mutex>

class StreetMapGaugeHost
{
public:
    virtual ~StreetMapGaugeHost() = default;
    // The system variable of (window, source key, name); never fails.
    virtual juce::Value getVariable(const juce::String& window, const juce::String& sourceKey, const juce::String& name) = 0;
    // Site ids, latitudes and longitudes as texts, one entry per site in the database's order.
    // False while there is no site database.
    virtual bool getSiteFieldLists(juce::StringArray& siteIds, juce::StringArray& latitudes, juce::StringArray& longitudes) = 0;
    // A message of the gauge for the frame to pass on (requests reach the site database so).
    virtual void gaugeMessage(const juce::var& message) = 0;
    virtual void frameMouseDown(const juce::MouseEvent&) {}
    virtual void frameMouseDrag(const juce::MouseEvent&) {}
    virtual void frameMouseUp(const juce::MouseEvent&) {}
    // The frame takes this size (position kept).
    virtual void resizeFrame(int width, int height) = 0;
    // Opens the gauge settings dialog with this title; when it closes the frame applies the
    // settings and sends the gauge its "start" message.
    virtual void showSettingsDialog(const juce::String& title) = 0;
};

class StreetMapComponent : public juce::Component,
                           private juce::Timer,
                           public StreetMapObject::Listener,
                           public StreetMapOwner
{
public:
    static constexpr int pollIntervalMs = 250;
    static constexpr const char* defaultServerAddress = streetmap::defaultTileServer;

    explicit StreetMapComponent(StreetMapGaugeHost& host);
    ~StreetMapComponent() override;

    // Gauge operations.
    void loadSettings(const juce::var& settings);
    void saveSettings(juce::DynamicObject& record);
    void getDefaultBounds(juce::Rectangle<int>& bounds) const;
    juce::var getProperty(const juce::String& name);
    void setProperty(const juce::String& name, const juce::var& value);
    void handleMessage(const juce::String& json);
    void openSettingsDialog();

    void drawMapIcons();
    void bindTrackedVariable();
    void setMapActive(bool flag);
    void selectSite(const juce::String& siteId);
    void sendGaugeMessage(const juce::var& message) override;
    void setMapMouseMode(int mode) override { mapMenu->mode = mode; }

    // The view centre saveSettings writes; (-1, -1) without a centre tile.
    juce::Point<double> viewCentre() const;

    void mapMouseUp(const juce::MouseEvent& e) override;
    void mapMouseDown(const juce::MouseEvent& e) override;
    void mapMouseDrag(const juce::MouseEvent& e) override;
    void mapStatusChanged(const juce::String& text) override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent&) override {}

    StreetMapObject& getMap() { return *map; }
    MapMenu& getMapMenu() { return *mapMenu; }
    juce::Label& getStatusLabel() { return *statusLabel; }
    juce::Label& getSelectionBand() { return *selectionBand; }
    const juce::String& getSourceKey() const { return sourceKey; }
    bool isPolling() const { return isTimerRunning(); }

private:
    // Keeps the text of the tracked-position variable as the variable changes.
    class TrackedText : public juce::Value::Listener
    {
    public:
        void referTo(const juce::Value& v);
        juce::String text() const;
        void valueChanged(juce::Value& v) override;

    private:
        mutable std::mutex lock;
        juce::String current;
        juce::Value value;
    };

    void timerCallback() override;
    void sizeBand(const juce::MouseEvent& e);
    void sendCameraGroup(juce::Point<int> release);

    StreetMapGaugeHost& host;
    float opaqueness = 1.0f;
    TrackedText boundText;
    std::unique_ptr<MapMenu> mapMenu;
    bool tracking = false;
    juce::String windowName;
    juce::String selectionPid;
    juce::String variableName { "GPS" };
    juce::String pluginName;
    std::unique_ptr<juce::Label> selectionBand;
    std::unique_ptr<juce::Label> statusLabel;
    bool mapActive = true;
    juce::String sourceKey;
    juce::Point<double> lastFollowed { -1.0, -1.0 };
    juce::Point<int> bandStart;
    std::unique_ptr<StreetMapObject> map;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StreetMapComponent)
};
