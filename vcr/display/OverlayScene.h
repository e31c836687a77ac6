#pragma once
// The replay display's overlays as a list of drawing primitives: segment titles, activity
// cells, motion zones, the recorder's drawing lines, XML analytics presentations, the VSD
// graph, the embedded-data line, the status text, the diagnostics lines and the selection
// frame. Built from a plain copy of the display model, with no drawing code, so the layout
// arithmetic is testable and fuzzable on its own; the render thread paints the result.
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vcrdisplay
{
constexpr int maxSegments = 16;
constexpr int vsdHistoryLength = 750;
constexpr int graphRowCount = 8;         // M0..M7; the FM rows are never drawn
constexpr int embeddedStripHeight = 22;
constexpr int graphStripHeight = 200;
constexpr int textCharWidth = 7;         // centring assumes this width per character
constexpr int bottomTextOffset = 20;

struct Rect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool placed() const { return right != 0 && bottom != 0; }
    bool contains(int x, int y) const { return left <= x && x <= right && top <= y && y <= bottom; }
    bool operator==(const Rect&) const = default;
};

struct Zone
{
    int a = 0, b = 0, c = 0, d = 0;
};

// Segments count per layout index 0..10.
int layoutSegmentCount(int layoutIndex);
// The count clipped to the 16 segments the display holds.
int drawnSegmentCount(int layoutIndex);

// What the overlays read of the display model for one composed frame.
struct OverlayInputs
{
    int panelWidth = 0, panelHeight = 0;
    int layoutIndex = 0;
    bool maintainAspect = false;
    std::array<Rect, maxSegments> viewports {};
    Rect pictureRect;   // where the render thread drew the last segment
    Rect selection;     // the display's selection rectangle

    std::array<int, maxSegments> segmentCamera {};
    std::array<juce::String, maxSegments> segmentName, segmentTime;
    std::array<std::array<uint32_t, 16>, maxSegments> activity {};
    std::array<std::array<Zone, 16>, maxSegments> zones {};

    juce::String siteId, gpsTime, latitude, longitude, speed, course, zone, tacho, vehicleData, cfm;
    juce::StringArray drawingLines, presentationLines;

    // Value at the graph column of rows M0..M7 for each VSD record, newest first.
    std::vector<std::array<int8_t, graphRowCount>> graphSamples;
    std::array<bool, graphRowCount> graphRows { true, true, true, true, true, true, true, true };
    int graphColumn = 0;

    bool displayActivity = false, displayVmd = false, displayAnalytics = false;
    bool embeddedStrip = false, graphStrip = false;
    int speedUnits = 0;
    std::array<bool, 8> gpsItems { false, true, true, true, false, false, false, false };
    juce::String statusText;
    bool diagnostics = false;
    int decodedFrames = 0, frameNumber = 0, frameCamera = 0;
    int utcOffset0 = 0;
    juce::String locale0;
};

// Colours are 0xRRGGBB.
constexpr uint32_t white = 0xffffff;
constexpr uint32_t black = 0x000000;
constexpr uint32_t red = 0xff0000;
constexpr uint32_t yellow = 0xffff00;
constexpr uint32_t cyan = 0x00ffff;

struct Primitive
{
    enum class Kind
    {
        outlinedText,  // text at x, y (top left); drawn only when maxWidth is 0 or the text is narrower
        plainText,     // text without outline
        rect,          // outline through the four corners, lineWidth pixels
        polyline,
        line           // floating-point end points, truncated when drawn
    };
    Kind kind = Kind::rect;
    uint32_t colour = white;
    int lineWidth = 1;
    juce::String text;
    int x = 0, y = 0, maxWidth = 0;
    Rect rect;
    std::vector<std::pair<int, int>> points;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Width and height of a text in the font the painter uses; the scale labels of the graph
// are placed by them.
struct TextMetrics
{
    std::function<int(const juce::String&)> width = [](const juce::String& t) { return t.length() * textCharWidth; };
    int height = 13;
};

class OverlayScene
{
public:
    explicit OverlayScene(TextMetrics metrics = {}) : metrics(std::move(metrics)) {}

    // Every overlay of one frame in drawing order.
    std::vector<Primitive> build(const OverlayInputs& in);

    // The steps one by one (each appends to the list).
    void addActivity(const OverlayInputs& in, int segment, std::vector<Primitive>& out) const;
    void addZones(const OverlayInputs& in, int segment, std::vector<Primitive>& out) const;
    void addDrawingLines(const OverlayInputs& in, std::vector<Primitive>& out) const;
    // False when a presentation was malformed: the frame's remaining presentations are skipped.
    bool addXmlOverlay(const OverlayInputs& in, std::vector<Primitive>& out) const;
    void addGraph(const OverlayInputs& in, std::vector<Primitive>& out) const;
    void addGraphScale(const OverlayInputs& in, std::vector<Primitive>& out) const;

    static juce::String embeddedDataLine(const OverlayInputs& in);
    static Rect pictureArea(const OverlayInputs& in);
    static Rect reducedPictureArea(const OverlayInputs& in);

    // The arrow head drawn at (x2, y2): three lines forming a 10 by 10 triangle.
    static void addArrow(uint32_t colour, double x1, double y1, double x2, double y2, std::vector<Primitive>& out);

private:
    TextMetrics metrics;
};

// Items of a drawing line or coordinate list: split on the delimiter and on blanks, except
// inside double quotes.
juce::StringArray splitDelimited(const juce::String& text, juce::juce_wchar delimiter);
}
