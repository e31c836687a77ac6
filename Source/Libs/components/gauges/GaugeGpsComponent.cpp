/*
 * Draws a recorded route and marks the current position on it. applySettings loads the map named
 * by variableName into the GPSTrack child, which keeps the parsed track and a path already scaled
 * to its own size. A timer then drives tick, which on every third call looks up the latitude and
 * longitude variables, hands the position to the child and repaints. Loading the settings alone
 * starts the timer but reads no map.
 */
#include "GaugeGpsComponent.h"
#include "Utilities.h"
#include "GaugeComponent.h"
#include "GaugeEditPages.h"
#include "FileRead.h"
#include "Logging.h"
#include "StreetMapTileMath.h"
#include "UserFolders.h"

#include <cmath>

namespace
{
// A day of fixes every second is a few megabytes.
constexpr juce::int64 maxTrackFileBytes = 64 * 1024 * 1024;
}

GPSTrack::GPSTrack()
{
    path.setUsingNonZeroWinding(true);
    // Clicks pass through to whatever lies beneath the route.
    setInterceptsMouseClicks(false, false);
}

void GPSTrack::loadMap(const juce::String& requested)
{
    const auto name = requested == "New" ? juce::String("Track") : requested;
    logPrintf("Track Map name set to <%s>", name.toRawUTF8());
    if (name.isNotEmpty())
    {
        // The name comes from a layout file or the dialog: it names a file of the user folder
        // and nothing outside it.
        const auto plain = GaugeKindComponent::plainFileName(name);
        if (plain != name)
            logPrintf("GPSTrack: map name <%s> is not a plain file name, <%s> is used", name.toRawUTF8(), plain.toRawUTF8());
        // An empty plain name becomes a null File, which the next test treats like a missing map,
        // so no file called just ".map" is looked for.
        const auto file = plain.isEmpty() ? juce::File() : getUserFolder().getChildFile(plain + ".map");
        if (file == juce::File() || ! file.existsAsFile())
        {
            logPrintf("Map <%s> not found", file.getFullPathName().toRawUTF8());
        }
        else
        {
            // Set before the file is read, so getMapFile names the map that was found even when
            // reading it fails.
            mapFile = file;
            logPrintf("Map found <%s>", file.getFullPathName().toRawUTF8());
            // Only the flag is cleared here. After a failed read the old points, limits and path
            // are still held, and the next rebuildPath empties the path because the flag is false.
            track.valid = false;
            // Only a regular file of a size a track log has: a named pipe would hold the window
            // until another program opened it, a link to a device would never end.
            RegularFile opened;
            auto result = opened.open(file);
            if (result.wasOk() && opened.size() > maxTrackFileBytes)
                result = juce::Result::fail("it is larger than " + juce::String(maxTrackFileBytes / (1024 * 1024)) + " MiB");
            if (result.failed())
            {
                logPrintf("GPSTrack: map <%s> cannot be read: %s", file.getFullPathName().toRawUTF8(),
                          result.getErrorMessage().toRawUTF8());
            }
            else
            {
                // The stream takes over the opened file, and the buffer refers to the stream, so
                // the two must be declared in this order and live until the reading is done.
                RegularFileInputStream stream(std::move(opened));
                juce::BufferedInputStream buffered(stream, 1 << 16);
                // Parsed into a separate object, so a file without the needed columns does not
                // leave a half-filled track behind.
                gaugekinds::GpsTrack fresh;
                const bool read = gaugekinds::readGpsTrack(buffered, fresh, [](const juce::String& line) { logPrintf("%s", line.toRawUTF8()); });
                if (read)
                {
                    track = std::move(fresh);
                    rebuildPath();
                }
                else
                {
                    logPrintf("GPSTrack: map <%s> has no latitude or longitude column in its first 50 lines",
                              file.getFullPathName().toRawUTF8());
                }
            }
        }
    }
    // These are the limits of the track now held, which after a missing or unreadable map are
    // those from before the call.
    const auto& l = track.limits;
    logPrintf("Map Limits found Max Latitude : %Lf,Min Latitude : %Lf,Max Longitude : %Lf,Min Longitude : %Lf ", (long double) l.maxLatitude,
              (long double) l.minLatitude, (long double) l.maxLongitude, (long double) l.minLongitude);
    repaint();
}

// Stores the position without repainting; updatePosition's callers see to the repaint.
void GPSTrack::setCurrentPosition(double latitude, double longitude)
{
    current = std::make_pair(latitude, longitude);
}

// The path holds pixels, not degrees, so it has to be built again whenever the size or the track
// changes. With an invalid track it ends up empty.
void GPSTrack::rebuildPath()
{
    path.clear();
    if (! track.valid)
        return;
    bool first = true;
    for (const auto& p : track.points)
    {
        const auto at = gaugekinds::trackPoint(p.latitude, p.longitude, track.limits, getWidth(), getHeight());
        if (first)
            path.startNewSubPath(at.x, at.y);
        else
            path.lineTo(at.x, at.y);
        first = false;
    }
    // Joins the last point to the first, so the route is drawn as a closed circuit.
    if (! path.isEmpty())
        path.closeSubPath();
}

void GPSTrack::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(0xff808080u));
    g.strokePath(path, juce::PathStrokeType(5.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    // The dot is drawn after the route so that it lies on top. A position outside the limits would
    // map to a place beyond the route's area.
    if (current && gaugekinds::insideLimits(current->first, current->second, track.limits))
    {
        const auto at = gaugekinds::trackPoint(current->first, current->second, track.limits, getWidth(), getHeight());
        g.setColour(juce::Colour(0xff0000ffu));
        g.drawEllipse(at.x - 5.0f, at.y - 5.0f, 10.0f, 10.0f, 5.0f);
    }
}

//==============================================================================
GaugeGpsComponent::GaugeGpsComponent(GaugeComponent& f)
    : GaugeKindComponent(f, std::make_unique<GaugeGpsEditComponent>(), "GaugeGpsComponent")
{
    windowName = "Main";
    // The inherited variable name serves as the map name here, so this default stands for the file
    // Track.map in the user folder.
    variableName = "Track";
    addAndMakeVisible(trackView);
    setAlwaysOnTop(true);
}

// Stops the ticks before trackView, which they use, is destroyed.
GaugeGpsComponent::~GaugeGpsComponent()
{
    stopTimer();
}

void GaugeGpsComponent::startTicking()
{
    if (const int period = gaugekinds::timerPeriodMs(refreshTimer); period > 0)
        startTimer(period);
    else
        stopTimer();
}

void GaugeGpsComponent::loadSettings(const juce::var& description)
{
    // When the common settings cannot be read the current names and timer value stay, but the
    // countdown and the timer are still restarted below.
    if (readCommonSettings(description))
    {
        latitudeName = description.getProperty("varName2", {}).toString();
        longitudeName = description.getProperty("varName3", {}).toString();
        refreshTimer = readInt(description, "refreshTimer");
    }
    repaintCountdown = repaintInterval;
    startTicking();
}

void GaugeGpsComponent::saveSettings(juce::DynamicObject& entry)
{
    writeWindowAndTracking(entry);
    writeVariableName(entry);
    entry.setProperty("varName2", latitudeName);
    entry.setProperty("varName3", longitudeName);
    entry.setProperty("refreshTimer", refreshTimer);
    writeOpaqueness(entry);
}

void GaugeGpsComponent::applySettings(bool)
{
    stopTimer();
    // The file is read right here, so a large log delays the return. loadMap's repaint only marks
    // the area, which is why the position set on the next line is already in place when painting
    // happens.
    trackView.loadMap(variableName);
    updatePosition();
    startTicking();
    logPrintf("GPSTrack set");
}

juce::Rectangle<int>& GaugeGpsComponent::getDefaultBounds(juce::Rectangle<int>& bounds)
{
    return defaultSize(bounds, 200, 200);
}

juce::var GaugeGpsComponent::getProperty(const juce::String& name)
{
    // Properties are spelled with a capital V, the saved keys in saveSettings with a small one;
    // the two spellings are not interchangeable.
    if (name == "VarName2")
        return latitudeName;
    if (name == "VarName3")
        return longitudeName;
    if (name == "refreshTimer")
        return refreshTimer;
    return GaugeKindComponent::getProperty(name);
}

// Only the values change here. A new refreshTimer takes effect when startTicking next runs, from
// loadSettings or applySettings.
void GaugeGpsComponent::setProperty(const juce::String& name, const juce::var& value)
{
    if (name == "VarName2")
        latitudeName = value.toString();
    else if (name == "VarName3")
        longitudeName = value.toString();
    else if (name == "refreshTimer")
        refreshTimer = gaugekinds::integerOf(value);
    else
        GaugeKindComponent::setProperty(name, value);
}

void GaugeGpsComponent::resized()
{
    // The bottom 20 pixels stay free of the route. The lower bound keeps the height from going
    // negative on a gauge less than 20 high.
    trackView.setBounds(0, 0, getWidth(), juce::jmax(0, getHeight() - 20));
}

// Writes degrees only on success. Numbers are taken as they are, texts are parsed, and other kinds
// of value, a bool for instance, hold no position.
bool GaugeGpsComponent::coordinateOf(const juce::var& value, double& degrees)
{
    double d = 0.0;
    if (value.isInt() || value.isInt64() || value.isDouble())
    {
        d = (double) value;
    }
    else if (value.isString())
    {
        const auto text = value.toString().trim();
        if (text.isEmpty())
            return false;
        // Plain decimal degrees keep their sign; texts with a hemisphere letter or with
        // minutes and seconds are read as the street map reads its position.
        d = text.containsOnly("0123456789+-.eE") ? leadingDouble(text) : streetmap::parseCoordinateText(text);
    }
    else
    {
        return false;
    }
    if (! std::isfinite(d))
        return false;
    degrees = d;
    return true;
}

// Both coordinates must be readable: with one missing the old position is cleared, so no stale dot
// stays on the route.
void GaugeGpsComponent::updatePosition()
{
    double latitude = 0.0, longitude = 0.0;
    // An empty name would make the store create a variable without a name.
    if (latitudeName.isNotEmpty() && longitudeName.isNotEmpty() && coordinateOf(lookUpVariable(latitudeName).getValue(), latitude) && coordinateOf(lookUpVariable(longitudeName).getValue(), longitude))
        trackView.setCurrentPosition(latitude, longitude);
    else
        trackView.clearCurrentPosition();
}

void GaugeGpsComponent::tick()
{
    // With an interval of 2 the counter goes 1, 0, -1, so two ticks return early and the third
    // does the work.
    if (--repaintCountdown >= 0)
        return;
    repaintCountdown = repaintInterval;
    updatePosition();
    repaint();
}
