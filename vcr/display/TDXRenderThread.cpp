/*
 * Takes decoded pictures from the calling threads and composes them on a back image, which goes to
 * a window and a recording. An upload fills the segment's spare surface under its upload lock and
 * then swaps it in under the segment lock, so the render thread waits for a swap and not for a
 * copy or conversion. composeFrame holds the back lock for its whole pass and takes the segment,
 * background and overlay locks inside it, one at a time. InitDirectDraw has to set up the surfaces
 * first: until then uploads return 1 and composeFrame does nothing.
 */
#include "TDXRenderThread.h"

#include "DisplayLog.h"
#include "FileWrite.h"
#include "OverlayPainter.h"
#include <PaddedRows.h>

// The FFmpeg headers carry no C linkage of their own, so without this block the calls would not
// link from C++.
extern "C"
{
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace vcrdisplay
{
namespace
{
// The numbers are FFmpeg's own pixel format values. UploadYuv compares with 12 and 13 only; every
// other value is converted as plain 4:2:0.
constexpr int yuvFormat420 = 0;       // YUV420P
constexpr int yuvFormatJ420 = 12;     // YUVJ420P
constexpr int yuvFormatJ422 = 13;     // YUVJ422P

// The upper bound also keeps the size arithmetic within an int: 8192 * 3 is 24576 bytes a row, and
// 8192 * 8192 * 4 is 268435456 bytes in all.
bool validSize(int width, int height)
{
    return width > 0 && height > 0 && width <= maxPictureSide && height <= maxPictureSide;
}

// The software image type keeps the pixels in ordinary memory, where BitmapData can reach them
// directly. They are not cleared, so whoever asks for a surface must fill it before it is read.
juce::Image newSurface(int width, int height)
{
    return juce::Image(juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
}

// Segment pictures are opaque: three bytes a pixel in the framework's order, which is the
// decoder's blue-first order, so rows copy straight in and draw without blending.
juce::Image newPictureSurface(int width, int height)
{
    return juce::Image(juce::Image::RGB, width, height, false, juce::SoftwareImageType());
}

// Copies row by row because the two strides can differ: a row 5 pixels wide has 15 bytes of
// picture, while the image may pad it. The source must hold a full row for each line of the image.
void copyBgrRows(juce::Image& image, const uint8_t* bgr, int sourceStride)
{
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    const size_t rowBytes = static_cast<size_t>(image.getWidth()) * 3;
    for (int y = 0; y < image.getHeight(); ++y)
        std::memcpy(data.getLinePointer(y), bgr + static_cast<size_t>(y) * static_cast<size_t>(sourceStride), rowBytes);
}

// Three source bytes a pixel, blue first, into opaque 32-bit pixels (blue in the lowest byte).
// With keyBlack, black pixels become fully transparent: the overlay picture's colour key.
void fillFromBgr(juce::Image& image, const uint8_t* bgr, bool keyBlack)
{
    const int width = image.getWidth(), height = image.getHeight();
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        auto* out = reinterpret_cast<juce::PixelARGB*>(data.getLinePointer(y));
        // A missing picture still fills the surface, whose pixels are otherwise undefined:
        // transparent with the colour key, opaque black without it.
        if (bgr == nullptr)
        {
            for (int x = 0; x < width; ++x)
                out[x].setARGB(keyBlack ? 0 : 255, 0, 0, 0);
            continue;
        }
        const uint8_t* in = bgr + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
        for (int x = 0; x < width; ++x, in += 3)
        {
            // All three bytes must be 0, so a pixel of 0, 0, 1 stays opaque. PixelARGB holds
            // premultiplied colours; with alpha 0 or 255 only, no scaling is needed.
            if (keyBlack && in[0] == 0 && in[1] == 0 && in[2] == 0)
                out[x].setARGB(0, 0, 0, 0);
            else
                out[x].setARGB(255, in[2], in[1], in[0]);
        }
    }
}

juce::Image surfaceFromBgr(int width, int height, const uint8_t* bgr, bool keyBlack)
{
    auto image = newSurface(width, height);
    fillFromBgr(image, bgr, keyBlack);
    return image;
}
}

// Pictures of a segment alternate between two surfaces: the one on show and a spare that the
// next upload fills, so a steady stream of pictures allocates nothing. Called with the
// segment's upload lock held.
juce::Image& TDXRenderThread::spareSurface(int segment, int width, int height)
{
    auto& spare = spareImages[segment];
    // Copies of a juce::Image share their pixels. A reference count above 1 means somebody still
    // holds this picture, and writing into it would change theirs, so a new surface is made.
    if (!spare.isValid() || spare.getWidth() != width || spare.getHeight() != height || spare.getReferenceCount() > 1)
        spare = newPictureSurface(width, height);
    return spare;
}

// Picture and size change under one lock, so drawSegments cannot pair a new picture with an old
// size. The size is kept apart from the image because ClearImage shows a 1 by 1 picture with size
// 0 by 0. The picture shown before becomes the spare.
void TDXRenderThread::showSpare(int segment, int width, int height)
{
    const std::lock_guard<std::mutex> held(segmentLocks[segment]);
    std::swap(segmentImages[segment], spareImages[segment]);
    segmentWidths[segment] = width;
    segmentHeights[segment] = height;
}

// The painter is declared before the scene in the class, so its metrics exist when the scene is
// constructed. The surfaces are set up before the thread starts.
TDXRenderThread::TDXRenderThread(RenderModelSource& d, DisplaySurfaceTarget* target, int width, int height, bool autoStart)
    : juce::Thread("DXRender"), display(d), scene(painter.metrics())
{
    InitDirectDraw(target, width, height);
    if (autoStart)
        startThread();
}

// The thread must have ended before the recordings are closed, or a last frame could still step
// one.
TDXRenderThread::~TDXRenderThread()
{
    Stop();
    recording.closeAll();
}

// Returns 0 on failure too; isInitialised() tells whether surfaces were made. The panel size
// reaches the display even without a target.
int TDXRenderThread::InitDirectDraw(DisplaySurfaceTarget* target, int width, int height)
{
    display.setRenderPanelSize(width, height);
    const std::lock_guard<std::mutex> held(backLock);
    window = target;
    if (target == nullptr || width <= 0 || height <= 0)
        return 0;
    displayLog("DX: Creating Surfaces...");
    if (!validSize(width, height))
    {
        displayLog("DX: Unable to create Back Surface! Error %x", 1);
        return 0;
    }
    // Cleared at once because a snapshot or copyBackImage may read it before the first frame is
    // composed.
    back = newSurface(width, height);
    back.clear(back.getBounds(), juce::Colours::black);
    // Remembering the size keeps the first composeFrame from replacing the surface when the panel
    // size is unchanged.
    rememberedWidth = width;
    rememberedHeight = height;
    // Pictures are drawn from 32-bit surfaces; planar pictures are converted on upload.
    displayLog("DX: RGB Mode Only...");
    rgbOnly = true;
    // Set last, because other threads test this flag without taking the back lock.
    initialised = true;
    return 0;
}

// The rows are expected without padding, width * 3 bytes each.
int TDXRenderThread::UploadRgb(int segment, int width, int height, const uint8_t* bgr)
{
    if (!initialised || segment < 0 || segment >= maxSegments || bgr == nullptr)
        return 1;
    if (!validSize(width, height))
    {
        displayLog("DX: Image CreateSurface Error");
        return 1;
    }
    const std::lock_guard<std::mutex> uploading(uploadLocks[segment]);
    copyBgrRows(spareSurface(segment, width, height), bgr, width * 3);
    showSpare(segment, width, height);
    return 0;
}

int TDXRenderThread::UploadYuv(int segment, int width, int height, const YuvPlanes& planes)
{
    if (!initialised || segment < 0 || segment >= maxSegments)
        return 1;
    // A chroma line size of 0 is derived: 1920 for luma gives 960. The check below rounds up,
    // since a picture 5 pixels wide needs 3 chroma samples a row.
    const int chroma = planes.chromaLineSize > 0 ? planes.chromaLineSize : planes.lineSize / 2;
    if (!validSize(width, height) || planes.y == nullptr || planes.u == nullptr || planes.v == nullptr
        || planes.lineSize < width || chroma < (width + 1) / 2)
    {
        displayLog("DX: Image CreateSurface Error");
        return 1;
    }
    const bool full422 = planes.pixelFormat == yuvFormatJ422;
    const AVPixelFormat format = full422 ? AV_PIX_FMT_YUVJ422P
                               : planes.pixelFormat == yuvFormatJ420 ? AV_PIX_FMT_YUVJ420P
                                                                      : AV_PIX_FMT_YUV420P;
    juce::ignoreUnused(yuvFormat420);
    // The converter writes whole vector blocks and may run past the end of a row, so it writes
    // into padded rows which are then copied into the surface.
    PaddedRows converted;
    if (!converted.reset(width * 3, height))
        return 1;
    const int stride = converted.lineSize();
    // Source and target size are equal, so only the colours are converted. The context lives for
    // this one call, so uploads running side by side share no converter state.
    SwsContext* sws = sws_getContext(width, height, format, width, height, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
    if (sws == nullptr)
    {
        displayLog("DX: pSurface copy Error");
        return 1;
    }
    const uint8_t* src[3] = { planes.y, planes.u, planes.v };
    const int srcStride[3] = { planes.lineSize, chroma, chroma };
    uint8_t* dst[1] = { converted.data() };
    const int dstStride[1] = { stride };
    sws_scale(sws, src, srcStride, 0, height, dst, dstStride);
    sws_freeContext(sws);

    // Taken only after the conversion, so another upload of the segment waits just for the copy
    // and the swap.
    const std::lock_guard<std::mutex> uploading(uploadLocks[segment]);
    copyBgrRows(spareSurface(segment, width, height), converted.data(), stride);
    showSpare(segment, width, height);
    return 0;
}

int TDXRenderThread::ClearImage(int segment)
{
    if (!initialised)
        return 1;
    // Out-of-range numbers are clamped here and not refused as in the uploads: -1 clears segment
    // 0, and 20 clears the last one.
    segment = std::clamp(segment, 0, maxSegments - 1);
    display.clearSegmentTexts(segment);
    const std::lock_guard<std::mutex> uploading(uploadLocks[segment]);
    // One black pixel is enough: without aspect keeping, drawSegments stretches it over the whole
    // viewport.
    spareSurface(segment, 1, 1).setPixelAt(0, 0, juce::Colours::black);
    showSpare(segment, 0, 0);
    return 0;
}

// The picture is copied before the lock is taken, so the render thread waits only for the move. A
// null picture leaves the earlier background in place.
int TDXRenderThread::SetBackground(int width, int height, const uint8_t* bgr)
{
    if (!initialised || bgr == nullptr || !validSize(width, height))
        return 1;
    auto image = newPictureSurface(width, height);
    copyBgrRows(image, bgr, width * 3);
    const std::lock_guard<std::mutex> held(backgroundLock);
    background = std::move(image);
    return 0;
}

int TDXRenderThread::SetOverlay(int width, int height, const uint8_t* bgr)
{
    if (!initialised || !validSize(width, height))
        return 1;
    auto image = surfaceFromBgr(width, height, bgr, true);
    const std::lock_guard<std::mutex> held(overlayLock);
    overlay = std::move(image);
    return 0;
}

int TDXRenderThread::SaveSnapshot(const juce::String& file)
{
    if (!initialised)
        return 1;
    juce::Image rgb;
    {
        const std::lock_guard<std::mutex> held(backLock);
        if (!back.isValid())
            return 1;
        // The conversion drops the alpha channel and yields separate pixels, so encoding and
        // writing go on without holding up the render thread.
        rgb = back.convertedToFormat(juce::Image::RGB);
    }
    juce::MemoryOutputStream jpegBytes;
    juce::JPEGImageFormat jpeg;
    if (!jpeg.writeImageToStream(rgb, jpegBytes))
    {
        displayLog("DX: Snapshot Error %s", file.toRawUTF8());
        return 1;
    }
    // A file the user agreed to replace stays as it was until the new picture is complete.
    const auto written = writeFileAtomically(juce::File(file), jpegBytes.getData(), jpegBytes.getDataSize(), ownerOnlyFileMode);
    if (written.failed())
    {
        displayLog("DX: Snapshot Error %s", written.getErrorMessage().toRawUTF8());
        return 1;
    }
    return 0;
}

// With aspect keeping, the point is measured against the fitted picture that was drawn last,
// otherwise against the viewport of segment 0.
int TDXRenderThread::GetSelectedRegion(int x, int y)
{
    const Rect area = display.renderMaintainAspect() ? pictureRectangle() : display.renderViewport(0);
    return selectedRegion(area, x, y);
}

int TDXRenderThread::StartRecording(const juce::String& file, int64_t start, int length)
{
    int w = 0, h = 0;
    {
        const std::lock_guard<std::mutex> held(backLock);
        if (!back.isValid())
            return 0;
        w = back.getWidth();
        h = back.getHeight();
    }
    return recording.startRecording(file, start, length, w, h);
}

int TDXRenderThread::StopRecording()
{
    return recording.stopRecording();
}

void TDXRenderThread::Stop()
{
    signalThreadShouldExit();
    // Ends a wait in run() early, so the thread need not sit out the rest of its period.
    notify();
    // Waits however long the last frame takes: a thread killed while it holds a lock or an
    // encoder would leave both broken.
    stopThread(-1);
}

Rect TDXRenderThread::pictureRectangle() const
{
    const std::lock_guard<std::mutex> held(backLock);
    return pictureRect;
}

// A plain juce::Image copy would share its pixels with the back image and change with the next
// frame.
juce::Image TDXRenderThread::copyBackImage()
{
    const std::lock_guard<std::mutex> held(backLock);
    return back.isValid() ? back.createCopy() : juce::Image();
}

void TDXRenderThread::run()
{
    uint32_t deadline = juce::Time::getMillisecondCounter();
    displayLog("DXRenderTHread: started");
    while (!threadShouldExit())
    {
        deadline += display.renderLayoutIndex() > 2 ? renderPeriodLargeLayoutMs : renderPeriodMs;
        // The signed difference stays right when the 32-bit counter wraps: a deadline of 10
        // against a clock of 4294967290 gives 16 ms. After a 200 ms stall it is negative, and
        // frames follow without a wait until it is positive again.
        const int32_t ahead = static_cast<int32_t>(deadline - juce::Time::getMillisecondCounter());
        // The deadline never moves back to the clock: after a stall the loop catches up.
        if (ahead > 0)
            wait(ahead);
        // Tested again because Stop() may have ended the wait; otherwise one more frame would be
        // composed.
        if (threadShouldExit())
            break;
        composeFrame(juce::Time::getMillisecondCounter());
    }
    displayLog("DXRenderTHread: finished");
}

// The back lock is held through presentFrame and the recording step. It is not recursive, so a
// target must not call copyBackImage, SaveSnapshot or pictureRectangle from presentFrame.
void TDXRenderThread::composeFrame(uint32_t nowMs)
{
    if (!initialised)
        return;
    const int w = display.renderPanelWidth(), h = display.renderPanelHeight();
    const std::lock_guard<std::mutex> held(backLock);
    // A running recording keeps the back image at its size.
    if (!recording.isRecording() && (w != rememberedWidth || h != rememberedHeight))
    {
        // Remembered even when updateSurface refuses the size, so a bad size is tried and logged
        // once and not on every frame.
        rememberedWidth = w;
        rememberedHeight = h;
        updateSurface(w, h);
    }
    if (!back.isValid())
        return;
    bool overlaysDrawn = false;
    {
        // The drawing context ends with this block, before the pixels are handed to the window and
        // the recording.
        juce::Graphics g(back);
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        // A step that fails is reported and skipped; the thread goes on with the next frame.
        // A frame whose overlays failed is not shown, since it may be half drawn.
        guardedStep([&] { clearDisplay(g); });
        guardedStep([&] { drawSegments(g); });
        overlaysDrawn = guardedStep([&] { drawTextOverlay(g); });
    }
    if (window != nullptr && overlaysDrawn)
        window->presentFrame(back);
    ++composedFrames;
    if (recording.isRecording())
    {
        // The recording gets a view of the back image, not a copy; the pointer is valid only while
        // this object and the lock are held.
        const juce::Image::BitmapData data(back, juce::Image::BitmapData::readOnly);
        recording.step({ data.getLinePointer(0), back.getWidth(), back.getHeight(), data.lineStride },
                       display.renderFrameTime(), nowMs);
    }
}

// An exception that left the thread function would end the process. Locks taken inside a step are
// released as it unwinds, so the next frame can take them again.
bool TDXRenderThread::guardedStep(const std::function<void()>& step)
{
    try
    {
        step();
        return true;
    }
    catch (...)
    {
        displayLog("DX: Display Exception Error!");
        return false;
    }
}

// Called with the back lock held.
void TDXRenderThread::updateSurface(int width, int height)
{
    displayLog("DX: Update %d %d", width, height);
    if (!validSize(width, height))
    {
        displayLog("DX: Unable to create Image Surface Error %x", 1);
        // The null image makes composeFrame, SaveSnapshot and StartRecording return early until a
        // usable size arrives.
        back = juce::Image();
        return;
    }
    // Not cleared here: clearDisplay fills it later in the same pass.
    back = newSurface(width, height);
}

void TDXRenderThread::clearDisplay(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    const std::lock_guard<std::mutex> held(backgroundLock);
    if (background.isValid())
        g.drawImage(background, 0, 0, back.getWidth(), back.getHeight(), 0, 0, background.getWidth(), background.getHeight());
}

void TDXRenderThread::drawSegments(juce::Graphics& g)
{
    const int count = drawnSegmentCount(display.renderLayoutIndex());
    const bool keepAspect = display.renderMaintainAspect();
    for (int i = 0; i < count; ++i)
    {
        const Rect viewport = display.renderViewport(i);
        if (!viewport.placed())
            continue;
        // Held while the segment is drawn. An upload can fill the spare meanwhile and waits only
        // at the swap.
        const std::lock_guard<std::mutex> held(segmentLocks[i]);
        const auto& image = segmentImages[i];
        if (!image.isValid())
            continue;
        const Rect r = keepAspect ? fitPicture(viewport, segmentWidths[i], segmentHeights[i]) : viewport;
        // Overwritten by each segment that has a picture, so the last one stays; if none has, the
        // rectangle of an earlier frame remains.
        pictureRect = r;
        if (r.width() <= 0 || r.height() <= 0)
            continue;
        g.drawImage(image, r.left, r.top, r.width(), r.height(), 0, 0, image.getWidth(), image.getHeight());
    }
}

void TDXRenderThread::drawTextOverlay(juce::Graphics& g)
{
    // The inputs are a member reused from frame to frame, so the lists are emptied first; lines of
    // the previous frame could otherwise stay.
    inputs.drawingLines.clearQuick();
    inputs.presentationLines.clearQuick();
    display.collectOverlayInputs(inputs);
    inputs.pictureRect = pictureRect;
    painter.paint(g, scene.build(inputs));

    // Drawn last, so the overlay picture covers the segments and the texts wherever it is not
    // transparent.
    const std::lock_guard<std::mutex> held(overlayLock);
    if (overlay.isValid())
        g.drawImage(overlay, 0, 0, back.getWidth(), back.getHeight(), 0, 0, overlay.getWidth(), overlay.getHeight());
}
}
