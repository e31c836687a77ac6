/*
 * Holds the state of the replay display (layout, viewports, selection, texts, stored pictures) and
 * passes pictures, snapshots and recording requests on to a render thread. The object gives itself
 * to that thread as its model, and the thread reads the state back through it, with
 * collectOverlayInputs() gathering what the overlay needs. Segments are indexed from 0 in the
 * arrays and in the picture calls, but SegmentAt(), SelectAt() and HighlightSegment() count from 1
 * and use 0 for none. The render thread must therefore end before the members it reads.
 */
#include "Dx7display.h"

#include "DebugPrint.h"
#include "DisplayLog.h"
#include "MMAudio.h"
#include "Utilities.h"

#include <cstring>

using vcrdisplay::Rect;
using vcrdisplay::displayLog;

namespace
{
bool validSegment(int segment)
{
    return segment >= 0 && segment < vcrSegmentCount;
}

// The length is bounded by the array, so a text that fills it without a terminator is not read
// past its end.
juce::String textOf(const VcrText& t)
{
    return textFromBytes(t.text, strnlen(t.text, sizeof(t.text)));
}

juce::String textOf(const std::string& s)
{
    return textFromBytes(s.data(), s.size());
}

// Left and top of a selection are never 0, so an all-zero rectangle always means "none".
VcrRect lifted(VcrRect r)
{
    // Right and bottom are left untouched, because SelectAt() and SelectedSegment() use that
    // corner to recognise the segment again.
    if (r.left == 0)
        r.left = 1;
    if (r.top == 0)
        r.top = 1;
    return r;
}
}

TDX3D7::TDX3D7(vcrdisplay::DisplaySurfaceTarget* window, int width, int height, std::unique_ptr<WaveOutDevice> audioDevice)
{
    // The sink is a plain function pointer shared by the whole program, so the lambda captures
    // nothing and can stay set after this object is gone.
    vcrdisplay::setDisplayLogSink([](const char* line) { vcrDebugPrint("%s", line); });
    displayLog("new TDX3D7(%x)", static_cast<unsigned>(reinterpret_cast<uintptr_t>(window)));
    selection = {};
    // Set before the render object is made, since that is handed this object as its model.
    panelWidth = width;
    panelHeight = height;
    vcrdisplay::RenderModelSource& model = *this;
    render = std::make_unique<vcrdisplay::TDXRenderThread>(model, window, width, height);
    rgbOnly = render->IsRgbOnly();
    ResizeImages();
    audio = std::make_unique<MMAudio>(std::move(audioDevice));
    audioPlayer = audio.get();
}

TDX3D7::~TDX3D7()
{
    displayLog("~TDX3D7");
    // The thread reads this object; it stops (closing a running recording) before anything goes.
    render.reset();
    // audioPlayer is a second, non-owning pointer to the same object, so it is cleared before the
    // owner lets go.
    audioPlayer = nullptr;
    audio.reset();
}

// The cast is unchecked: window must have been a DisplaySurfaceTarget pointer when it was turned
// into void*.
int TDX3D7::SetOutputWindow(void* window, int width, int height)
{
    return SetOutputWindow(static_cast<vcrdisplay::DisplaySurfaceTarget*>(window), width, height);
}

int TDX3D7::SetOutputWindow(vcrdisplay::DisplaySurfaceTarget* window, int width, int height)
{
    panelWidth = width;
    panelHeight = height;
    render->InitDirectDraw(window, width, height);
    // Asked again because the answer may differ for the new window.
    rgbOnly = render->IsRgbOnly();
    ResizeImages();
    return 0;
}

int TDX3D7::ShowRgbPicture(int segment, int width, int height, const uint8_t* bgr)
{
    render->UploadRgb(segment, width, height, bgr);
    return 0;
}

int TDX3D7::ShowYuvPicture(int segment, const VcrYuvPicture& picture)
{
    vcrdisplay::YuvPlanes planes;
    planes.y = picture.planes[0];
    planes.u = picture.planes[1];
    planes.v = picture.planes[2];
    planes.lineSize = picture.lineSizes[0];
    // One line size serves both chroma planes, so u and v must have the same stride.
    planes.chromaLineSize = picture.lineSizes[1];
    planes.pixelFormat = picture.pixelFormat;
    render->UploadYuv(segment, picture.width, picture.height, planes);
    return 0;
}

int TDX3D7::Resize(int width, int height)
{
    // While recording, the recorded picture keeps its size.
    if (render != nullptr && !render->IsRecording())
    {
        panelWidth = width;
        panelHeight = height;
    }
    // The selection is kept as a rectangle, not a number. Its segment is looked up with the old
    // viewports, before ResizeImages() can change them, and then selected again at its new place.
    const int s = selection.right != 0 && selection.bottom != 0 ? SegmentAt(selection.right, selection.bottom) : 0;
    ResizeImages();
    if (s != 0)
        HighlightSegment(s);
    return 0;
}

int TDX3D7::SetLayout(int index)
{
    // The selected rectangle belongs to the old layout and could match the wrong segment in the
    // new one.
    selection = {};
    ApplyLayoutModel(index);
    // A layout may report more segments than the arrays hold; the return value still gives the
    // full count.
    const int count = std::min(SegmentCount(), vcrSegmentCount);
    for (int i = 0; i < count; ++i)
        ShowIdlePicture(i);
    return SegmentCount();
}

int TDX3D7::SetSegViewport(int segment, int x, int y, int width, int height)
{
    if (x != 0 || y != 0 || width != 0 || height != 0)
        displayLog("SetSegViewport %d (%d,%d,%d,%d)", segment, x, y, width, height);
    // Stored as edges, not as a size: x 10 and width 100 give right 110.
    if (validSegment(segment))
        viewports[segment] = { x, y, x + width, y + height };
    return 0;
}

// Both edges count as inside and the first match wins, so a point on a shared edge goes to the
// lower segment: with 0..100 and 100..200 side by side, x = 100 gives 1. Layout 0 has no segments
// to pick.
int TDX3D7::SegmentAt(int x, int y)
{
    if (layoutIndex == 0)
        return 0;
    for (int i = 0; i < vcrSegmentCount; ++i)
    {
        const auto& v = viewports[i];
        if (v.left <= x && x <= v.right && v.top <= y && y <= v.bottom)
            return i + 1;
    }
    return 0;
}

// A click on the selected segment takes the selection away, and one outside all segments leaves it
// as it was. In layout 0 a click chooses the graph column instead, provided the strip is shown.
int TDX3D7::SelectAt(int x, int y)
{
    if (layoutIndex != 0)
    {
        const int n = SegmentAt(x, y);
        if (n == 0)
            return 0;
        const auto& v = viewports[n - 1];
        // Left and top are not compared, since lifted() may have changed them from 0 to 1.
        if (v.right == selection.right && v.bottom == selection.bottom)
        {
            selection = {};
            return 0;
        }
        selection = lifted(v);
        return n;
    }
    selection = {};
    if (graphStrip != 0)
    {
        const int region = render->GetSelectedRegion(x, y);
        // -1 means the click hit no region; the column chosen before then stays.
        if (region >= 0)
            graphColumn = region;
    }
    return 0;
}

int TDX3D7::SelectedSegment()
{
    if (selection.right != 0 && selection.bottom != 0)
        return SegmentAt(selection.right, selection.bottom);
    return 0;
}

int TDX3D7::HighlightSegment(int n)
{
    // A number out of range selects the first segment instead of none.
    selectViewport(n >= 1 && n <= vcrSegmentCount ? n - 1 : 0);
    return 0;
}

// Does not check its index; the caller keeps it in range, as HighlightSegment() does.
void TDX3D7::selectViewport(int segment)
{
    selection = lifted(viewports[segment]);
}

// Unlike the second and third pictures, this one also empties the segment's name and time. With no
// idle picture stored, the image already shown stays.
void TDX3D7::ShowIdlePicture(int segment)
{
    if (!validSegment(segment))
        return;
    ClearSegmentActivity(segment);
    segName[segment].clear();
    segTimeText[segment].clear();
    if (idlePicture.isSet() && SegmentCount() >= segment)
        ShowRgbPicture(segment, idlePicture.width, idlePicture.height, idlePicture.rgb.data());
}

void TDX3D7::ShowSecondPicture(int segment)
{
    if (!validSegment(segment))
        return;
    ClearSegmentActivity(segment);
    if (secondPicture.isSet() && segment <= SegmentCount())
        ShowRgbPicture(segment, secondPicture.width, secondPicture.height, secondPicture.rgb.data());
}

void TDX3D7::ShowThirdPicture(int segment)
{
    if (!validSegment(segment))
        return;
    ClearSegmentActivity(segment);
    // With nothing stored the segment is cleared, so the last image does not remain on show.
    if (thirdPicture.isSet())
        ShowRgbPicture(segment, thirdPicture.width, thirdPicture.height, thirdPicture.rgb.data());
    else
        render->ClearImage(segment);
}

void TDX3D7::SetIdlePicture(const uint8_t* rgb, int width, int height)
{
    StorePicture(idlePicture, rgb, width, height, false);
}

void TDX3D7::SetSecondPicture(const uint8_t* rgb, int width, int height)
{
    StorePicture(secondPicture, rgb, width, height, false);
}

void TDX3D7::SetBackgroundPicture(const uint8_t* rgb, int width, int height)
{
    StorePicture(backgroundPicture, rgb, width, height, false);
    // Handed to the render thread at once, whereas the idle, second and third pictures wait until
    // a segment shows them.
    if (backgroundPicture.isSet())
        render->SetBackground(backgroundPicture.width, backgroundPicture.height, backgroundPicture.rgb.data());
}

int TDX3D7::SetSegRect(int segment, int x, int y, int width, int height)
{
    if (validSegment(segment))
        segmentRects[segment] = { x, y, x + width, y + height };
    return 0;
}

void TDX3D7::SetOverlayPicture(const uint8_t* rgb, int width, int height)
{
    StorePicture(overlayPicture, rgb, width, height, true);
    if (overlayPicture.isSet())
        render->SetOverlay(overlayPicture.width, overlayPicture.height, overlayPicture.rgb.data());
}

void TDX3D7::SetThirdPicture(const uint8_t* rgb, int width, int height)
{
    StorePicture(thirdPicture, rgb, width, height, true);
}

int TDX3D7::SaveSnapshot(const std::string& file)
{
    return render->SaveSnapshot(juce::String::fromUTF8(file.c_str()));
}

int TDX3D7::StartRecording(const std::string& file, int start, int length)
{
    return render->StartRecording(juce::String::fromUTF8(file.c_str()), start, length);
}

int TDX3D7::StopRecording()
{
    return render->StopRecording();
}

int TDX3D7::SetRecordingKind(int kind)
{
    render->SetRecordingKind(kind);
    return 0;
}

int TDX3D7::IsRecording()
{
    // render is null once the destructor has reset it; the answer is then "not recording".
    return render != nullptr ? render->IsRecording() : 0;
}

std::string TDX3D7::TakeRecordingFailure()
{
    return render != nullptr ? render->TakeRecordingFailure().toStdString() : std::string();
}

void TDX3D7::setRenderPanelSize(int width, int height)
{
    panelWidth = width;
    panelHeight = height;
}

Rect TDX3D7::renderViewport(int segment)
{
    // An invalid segment gets an empty rectangle instead of a read outside the array.
    if (!validSegment(segment))
        return {};
    const auto& v = viewports[segment];
    return { v.left, v.top, v.right, v.bottom };
}

void TDX3D7::clearSegmentTexts(int segment)
{
    if (!validSegment(segment))
        return;
    segName[segment].clear();
    segTimeText[segment].clear();
}

// Fills the caller's structure, which may still hold an earlier frame's values: lists are emptied
// before they are filled, and clearQuick() keeps their storage for the next round.
void TDX3D7::collectOverlayInputs(vcrdisplay::OverlayInputs& in)
{
    in.panelWidth = panelWidth;
    in.panelHeight = panelHeight;
    in.layoutIndex = layoutIndex;
    in.maintainAspect = maintainAspect != 0;
    for (int i = 0; i < vcrSegmentCount; ++i)
    {
        const auto s = static_cast<size_t>(i);
        in.viewports[s] = renderViewport(i);
        in.segmentCamera[s] = segCamera[i];
        in.segmentName[s] = textOf(segName[i]);
        in.segmentTime[s] = textOf(segTimeText[i]);
        for (int w = 0; w < 16; ++w)
        {
            in.activity[s][static_cast<size_t>(w)] = activityMasks[i][w];
            const auto& z = motionZones[i][w];
            in.zones[s][static_cast<size_t>(w)] = { z.a, z.b, z.c, z.d };
        }
    }
    in.selection = { selection.left, selection.top, selection.right, selection.bottom };

    // One copy serves all the texts below, so they are not fetched piece by piece while new ones
    // arrive.
    const auto texts = copyFrameTexts();
    in.siteId = textOf(texts.texts[ftSiteId]);
    in.gpsTime = textOf(texts.texts[ftGpsTime]);
    in.latitude = textOf(texts.texts[ftLatitude]);
    in.longitude = textOf(texts.texts[ftLongitude]);
    in.speed = textOf(texts.texts[ftSpeed]);
    in.course = textOf(texts.texts[ftCourse]);
    in.zone = textOf(texts.texts[ftZone]);
    in.tacho = textOf(texts.texts[ftTacho]);
    in.vehicleData = textOf(texts.texts[ftVehicleData]);
    in.cfm = textOf(texts.texts[ftCfm]);
    in.drawingLines.clearQuick();
    for (const auto& l : texts.drawingLines)
        in.drawingLines.add(textOf(l));
    in.presentationLines.clearQuick();
    for (const auto& l : texts.presentationLines)
        in.presentationLines.add(textOf(l));

    in.graphStrip = graphStrip != 0;
    // The column indexes the second dimension of M further down, so it is forced into 0..15; 20
    // would become 15.
    in.graphColumn = std::clamp(graphColumn, 0, 15);
    for (int r = 0; r < vcrdisplay::graphRowCount; ++r)
        in.graphRows[static_cast<size_t>(r)] = graphRows[r] != 0;
    // Emptied even when the strip is off, so no old samples linger; the history is copied just
    // when the strip needs it.
    in.graphSamples.clear();
    if (in.graphStrip)
    {
        const auto history = copyVsdHistory();
        in.graphSamples.reserve(history.size());
        for (const auto& record : history)
        {
            // Each history record gives one sample: the chosen column's value from every graph
            // row, in the order of the history.
            std::array<int8_t, vcrdisplay::graphRowCount> sample {};
            for (int r = 0; r < vcrdisplay::graphRowCount; ++r)
                sample[static_cast<size_t>(r)] = record.M[r][in.graphColumn];
            in.graphSamples.push_back(sample);
        }
    }

    in.displayActivity = displayActivity != 0;
    in.displayVmd = displayVmd != 0;
    in.displayAnalytics = displayAnalytics != 0;
    in.embeddedStrip = embeddedDataStrip != 0;
    in.speedUnits = speedUnits;
    for (int i = 0; i < 8; ++i)
        in.gpsItems[static_cast<size_t>(i)] = gpsItems[i] != 0;
    in.statusText = textOf(statusText);
    in.diagnostics = diagnostics != 0;
    in.decodedFrames = decodedFrameCount;
    in.frameNumber = frameNumber;
    in.frameCamera = frameCamera;
    // The UTC offset and locale handed over are those of the first segment, whatever is selected.
    in.utcOffset0 = segUtcOffset[0];
    in.locale0 = textOf(segLocale[0]);
}
