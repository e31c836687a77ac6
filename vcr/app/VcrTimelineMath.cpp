/*
 * Pure arithmetic for the timelines, the selection and the view buttons. The functions keep no
 * state between calls: the caller passes in the current selection, centre, step or level and keeps
 * the result. A time of 0 stands for "not set" in the selection marks and the zoom centre.
 */
#include "VcrTimelineMath.h"

// With width 200, start 1000 and length 3600, x = 50 is 25 percent and gives 1900. An x outside
// the box gives a time outside the range.
int32_t timelineTimeAt(int x, int width, int32_t start, int32_t length)
{
    if (width <= 0)
        return start;
    const float p = 100.0f / (float) width * (float) x;
    return start + (int32_t) ((double) length * 0.01 * (double) p);
}

int timelineColumnOf(int32_t time, int width, int32_t start, int32_t length)
{
    if (length == 0)
        return 0;
    const float scale = (float) width / (float) length;
    // The subtraction is done in 64 bits, so times far apart cannot overflow.
    return (int) ((float) ((int64_t) time - start) * scale);
}

bool markSelectionStart(VcrSelection& s, int32_t clickTime, int32_t endTime)
{
    bool began = false;
    if (s.start == 0 || s.end == 0)
    {
        s.start = clickTime;
        s.end = clickTime + 30;
        if (s.end > endTime)
            s.end = endTime;
        began = true;
    }
    s.start = clickTime;
    // A start set behind the old end moves the selection: 100..200 with a click at 250 becomes
    // 250..280.
    if (s.end < s.start)
        s.end = clickTime + 30;
    return began;
}

bool markSelectionEnd(VcrSelection& s, int32_t clickTime)
{
    bool began = false;
    if (s.start == 0 || s.end == 0)
    {
        s.start = clickTime;
        s.end = clickTime + 30;
        began = true;
    }
    s.end = clickTime;
    // An end before the start moves the selection likewise: 500..600 with a click at 400 becomes
    // 400..430.
    if (s.end < s.start)
    {
        s.start = clickTime;
        s.end = clickTime + 30;
    }
    return began;
}

VcrTimelineLabels timelineLabels(int64_t shownStart, int64_t shownEnd)
{
    VcrTimelineLabels labels;
    // Whole-number division: a span of 10 gives offsets 0, 2, 5, 7 and 10.
    const int64_t span = shownEnd - shownStart, q = span / 4, h = span / 2;
    labels.times[0] = shownStart;
    labels.times[1] = shownStart + q;
    labels.times[2] = shownStart + h;
    labels.times[3] = shownStart + h + q;
    labels.times[4] = shownEnd;
    labels.timesOnly = span <= 86400;
    return labels;
}

int32_t zoomCentreBack(int32_t centre, int32_t startTime, int32_t halfSpan)
{
    if (centre == 0)
        centre = startTime;
    centre -= halfSpan;
    return centre < startTime ? startTime : centre;
}

int32_t zoomCentreOn(int32_t centre, int32_t startTime, int32_t endTime, int32_t halfSpan)
{
    // An unset centre counts as the first window's middle, so the first step leads to startTime +
    // 2 * halfSpan, capped at endTime.
    if (centre == 0)
        centre = startTime + halfSpan;
    centre += halfSpan;
    return centre > endTime ? endTime : centre;
}

// Touching bounds count: a file 100..200 overlaps a range 200..300.
bool fileOverlapsRange(int32_t fileStart, int32_t fileEnd, int32_t from, int32_t to)
{
    return (fileStart >= from && fileStart <= to) || (from >= fileStart && from <= fileEnd)
           || (to >= fileStart && to <= fileEnd);
}

// Repeated presses give 2, 4, 8, 16 and then 2 again.
int nextWindStep(int step)
{
    if (step < 2 || step == 16)
        return 2;
    if (step == 2)
        return 4;
    if (step == 4)
        return 8;
    return 16;
}

// The level runs 1, 2, 1 with the limit and 1, 2, 3, 4, 1 without it.
int nextMultiLevel(int level, bool multiLimit)
{
    ++level;
    if ((multiLimit && level > 2) || (! multiLimit && level > 4))
        level = 1;
    return level;
}
