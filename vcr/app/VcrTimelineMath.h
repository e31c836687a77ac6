#pragma once
#include <cstdint>
#include <vector>

// Arithmetic behind the two timelines: mouse position to time, label times, the selection
// marks and which files a range covers. Times are UTC seconds as the engine keeps them.

// Graph bytes the engine writes for one pixel column.
enum VcrGraphValue : uint8_t
{
    graphNone = 0,
    graphOverviewFirst = 1, graphOverviewSecond = 2, graphOverviewZoomRecorded = 3, graphOverviewZoomGap = 4,
    graphZoomFirst = 6, graphZoomSecond = 7, graphZoomFirstNewFile = 8, graphZoomSecondNewFile = 9,
};

// The time under x on a paint box of the given width over a range of length `length` from `start`.
int32_t timelineTimeAt(int x, int width, int32_t start, int32_t length);

// The column of a time on a picture of the given width over start .. start + length
// (may lie outside the picture); 0 when the length is 0.
int timelineColumnOf(int32_t time, int width, int32_t start, int32_t length);

struct VcrSelection
{
    int32_t start = 0, end = 0;
    bool complete() const { return start != 0 && end != 0; }
    bool operator==(const VcrSelection&) const = default;
};

// "Mark Start" and "Mark End" at the click time; answer whether the export button is to be
// enabled (a new selection began).
bool markSelectionStart(VcrSelection& s, int32_t clickTime, int32_t endTime);
bool markSelectionEnd(VcrSelection& s, int32_t clickTime);

// The label times of a timeline: start, quarter, half, three quarters, end.
struct VcrTimelineLabels
{
    int64_t times[5] {};
    bool timesOnly = true;   // middle labels in "%H:%M:%S" (span at most a day), else dates
};
VcrTimelineLabels timelineLabels(int64_t shownStart, int64_t shownEnd);

// The zoom window moved by its half width, kept within the loaded span.
int32_t zoomCentreBack(int32_t centre, int32_t startTime, int32_t halfSpan);
int32_t zoomCentreOn(int32_t centre, int32_t startTime, int32_t endTime, int32_t halfSpan);

// Whether a file's time range overlaps from .. to (all bounds inclusive).
bool fileOverlapsRange(int32_t fileStart, int32_t fileEnd, int32_t from, int32_t to);

// The wind-step table of the rewind and forward buttons.
int nextWindStep(int step);

// Multi view level after a press of "Multi".
int nextMultiLevel(int level, bool multiLimit);
