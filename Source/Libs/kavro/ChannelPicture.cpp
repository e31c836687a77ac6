/*
 * Keeps one channel's decoded picture and what is derived from it. prepareBuffer has to set up the
 * planar buffer for a size and class before copyPicture or reducePicture fills it; storedPlanes
 * then lends the planes out, and makeShownPicture turns a picture into BGRA at the size the views
 * reported through noteShownSize. formatChanged, presentFrame and resetTiming work on header and
 * clock state instead, comparing arrival time with stream time. Pan, tilt and zoom are held per
 * view, and in fisheye mode a move waits in the channel until applyFisheyeMove passes it on under
 * the channel lock.
 */
#include "ChannelPicture.h"
#include "PictureHeader.h"
#include "TimedDecoder.h"
#include "VideoTextureInfo.h"
#include <Logging.h>
#include <SysVarStoreVer2.h>
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

#include "Fisheye.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace pixelclass
{
// Sorts by plane layout alone. The J variants are laid out like the plain formats, so their range
// is lost here, and grey joins the 4:2:0 class although it has no chroma planes; copyPicture fills
// those with 128.
int fromPixelFormat (int f)
{
    switch (f)
    {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_GRAY8:
            return yuv420;
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
            return yuv422;
        default:
            return other;
    }
}

// Bytes of the three planes packed without row padding: 640 × 360 has 230400 luma bytes, which
// makes 345600 in 4:2:0 and 460800 in 4:2:2. The read slack for libswscale is not included;
// prepareBuffer adds it.
size_t bufferBytes (int width, int height, int pixelClass)
{
    const size_t luma = (size_t) width * (size_t) height;
    return pixelClass == yuv422 ? luma * 2 : luma * 3 / 2;
}

int textureRows (int height, int pixelClass)
{
    // Classes 0 and 1 share the 4:2:0 layout, so both carry 1.5·H rows.
    return pixelClass == yuv422 ? height * 2 : height * 3 / 2;
}
}

// Defined where Fisheye is a complete type, because deleting through an incomplete one would not
// run its destructor.
void FisheyeDeleter::operator() (kavro::Fisheye* view) const
{
    delete view;
}

void KeptFrameDeleter::operator() (AVFrame* frame) const
{
    av_frame_free (&frame);
}

void ScalerDeleter::operator() (SwsContext* scaler) const
{
    sws_freeContext (scaler);
}

// Copies pointers and strides only and takes no reference on the frame, so the result is valid no
// longer than the frame's own buffers. The frame must not be null.
DecodedPicture borrowedPicture (const AVFrame* frame)
{
    DecodedPicture picture;
    picture.width = frame->width;
    picture.height = frame->height;
    picture.pixelFormat = frame->format;
    for (int i = 0; i < 3; ++i)
    {
        picture.planes[i] = frame->data[i];
        picture.lineSizes[i] = frame->linesize[i];
    }
    return picture;
}

// Zoom has to start at 1 because moveDigitalPtz divides by it. fishDisabled starts set, so
// digitalZoom answers 1 in fisheye mode from the beginning.
KavroChannel::KavroChannel()
{
    for (auto& v : zoom) v = 1.0f;
    for (auto& v : panX) v = 0.0f;
    for (auto& v : panY) v = 0.0f;
    for (auto& v : fishPanH) v = juce::MathConstants<float>::halfPi;
    for (auto& v : fishPanV) v = juce::MathConstants<float>::halfPi;
    for (auto& v : fishZoom) v = 1.0f;
    for (auto& v : fishDisabled) v = 1;
}

KavroChannel::~KavroChannel()
{
    // Members are destroyed after this body, so the codec is closed while the rest of the channel
    // still exists.
    if (codec != nullptr)
        codec->close();
}

namespace channelpipeline
{
namespace
{
// Formats count as families: going from 2 to 5 is no change for formatChanged, going from 0 to 2
// is. A format in none of the three groups looks the same as any other such format.
bool isJpegFormat (int f) { return f == 0 || f == 1; }
bool isMpeg4Format (int f) { return f >= 2 && f <= 5; }
bool isH264InMpeg4 (int f) { return f == 7 || f == 8; }
}

// Compares the header with the last one seen and remembers it in the same call, so a change is
// reported once; a second call with the same header returns false. Only the low byte of each
// aspect word takes part.
bool formatChanged (KavroChannel& c, const kavro::PictureHeader& h)
{
    const int width = h.width, height = h.height;
    const int word1 = h.formatWord1, word2 = h.formatWord2;
    const int aspectLow1 = h.aspectWord1 & 0xff, aspectLow2 = h.aspectWord2 & 0xff;
    const int format = (int) h.format;

    const bool changed = c.lastWidth != width || c.lastHeight != height
                         || c.lastFormatWord1 != word1 || c.lastFormatWord2 != word2
                         || c.lastAspectLow1 != aspectLow1 || c.lastAspectLow2 != aspectLow2
                         || isJpegFormat (c.lastFormat) != isJpegFormat (format)
                         || isMpeg4Format (c.lastFormat) != isMpeg4Format (format)
                         || isH264InMpeg4 (c.lastFormat) != isH264InMpeg4 (format);

    c.lastWidth = width;
    c.lastHeight = height;
    c.lastFormatWord1 = word1;
    c.lastFormatWord2 = word2;
    c.lastAspectLow1 = aspectLow1;
    c.lastAspectLow2 = aspectLow2;
    c.lastFormat = format;
    return changed;
}

// Measures how far presentation lags behind the stream. The first group of pictures after a
// restart is only counted (pCount); the next key frame turns that count into gopLength, and from
// then on each P frame spends one of pBudget and is checked for lateness. Decisions are left in
// skipP and resync, which hold until a key frame handles them. prevMilliseconds is read but not
// updated here.
void presentFrame (KavroChannel& c, const PacingInput& in, const PipelineClock& clock)
{
    const juce::int64 now64 = clock.now64;
    const juce::uint32 now32 = clock.now32();
    // Stream time in milliseconds, with only the part below a second taken from the second field:
    // time 12 and milliseconds 3456 give 12456.
    const juce::int64 st = (juce::int64) in.time * 1000 + (juce::int64) (in.milliseconds % 1000);
    const bool key = in.packetType == 2 || in.packetType == 10 || in.packetType == 20 || in.packetType == 22
                     || in.format == 7;

    if (key)
    {
        // A zero nextResync means "not scheduled yet": schedule it without forcing.
        const juce::uint32 next = c.nextResync.load();
        // Waiting for an empty queue keeps a backlog from being taken as the new zero point; a due
        // resync is then left to a later key frame. The interval is ten minutes.
        if ((next == 0 || isDue (next, now32)) && in.queuedBlocks == 0)
        {
            if (next != 0)
                c.forceResync = 1;
            c.nextResync = now32 + 600000;
            logPrintf ("Presentation resync");
        }

        // Undisturbed playback: the group length is learned once and the budget refilled at every
        // key frame. Any pending flag or a missing start time leads to the other branch, which
        // measures the length again.
        if (c.presentationStart.load() != 0 && c.streamStart.load() != 0
            && c.skipP == 0 && c.resync == 0 && c.forceResync == 0)
        {
            if (c.gopLength == 0)
                c.gopLength = c.pCount;
            c.pBudget = c.gopLength;
        }
        else
        {
            logPrintf ("Iframe resync");
            const bool flagged = c.resync != 0 || c.forceResync != 0;
            // Both start times move together on a resync, otherwise the lag would be measured
            // between unrelated moments. After a mere skip they stay, so the lag that caused the
            // skip remains visible.
            if (c.presentationStart.load() == 0 || flagged)
                c.presentationStart = now64;
            if (c.streamStart.load() == 0 || flagged)
                c.streamStart = st;
            // Clearing skipP here is what ends skipping at a key frame. A zero gopLength makes the
            // following P frames count again.
            c.skipP = c.gopLength = c.pCount = c.resync = c.forceResync = 0;
        }
    }
    else if (c.gopLength == 0)
    {
        ++c.pCount;
    }
    else if (c.pBudget != 0)
    {
        --c.pBudget;
        const juce::int64 ps = c.presentationStart.load(), ss = c.streamStart.load();
        const juce::int64 pd = now64 - ps;
        const juce::int64 sd = st - ss;
        // Lag of presentation behind the stream, with running ahead counted as none. If 5000 ms
        // have passed here and 4600 ms in the stream, psd is 400; at 40 ms between frames that
        // makes ftd 10 frames.
        const juce::int64 psd = std::max<juce::int64> (0, pd - sd);
        // Unsigned, so a time stamp that steps back wraps to a huge value: 5000 after 5040 gives
        // 4294967256, which the test for more than 10000 below catches as well. Equal stamps give
        // 0, which must not reach the division.
        const juce::uint32 f = in.milliseconds - c.prevMilliseconds.load();
        juce::uint64 ftd = f != 0 ? (juce::uint64) psd / f : 0;
        // A lag of less than two frames is ignored.
        if (ftd < 2)
            ftd = 0;

        auto logValues = [&] (const char* format)
        {
            logPrintf (format, (int) ps, (int) ss, (int) pd, (int) sd, (int) psd, (int) f, (int) ftd,
                       in.queuedBlocks, in.queuedBytes);
        };

        if (ftd >= 2)
        {
            // Skipping only helps when the lag sits in the queue. With 12 blocks queued, a lag of
            // 10 frames and 8 P frames left in the group, the rest of the group is given up, since
            // the key frame comes sooner than catching up would.
            if (in.queuedBlocks > 10)
            {
                if (c.pBudget != 0 && ftd >= (juce::uint64) c.pBudget)
                    c.skipP = 1;
            }
            else
            {
                logValues ("skip pframe error ps(%d) ss(%d) pd(%d) sd(%d) psd(%d) f(%d) ftd(%d) qp(%d) qs(%d)");
                // Late with little queued means the two clocks have drifted apart, so the start
                // times are taken anew at the next key frame. The first second after a start is
                // exempt.
                if (pd > 1000)
                    c.resync = 1;
                ftd = 0;
            }
        }
        if (f > 10000)
        {
            logPrintf ("Gross Time Error");
            c.resync = 1;
        }
        if (c.skipP != 0)
        {
            logValues ("diffs ps(%d) ss(%d) pd(%d) sd(%d) psd(%d) f(%d) ftd(%d) qp(%d) qs(%d)");
            logPrintf ("skip pframe");
        }
        else if (isDue (c.nextPresentationLog, now32))
        {
            c.nextPresentationLog = now32 + 60000;
            logValues ("presentation ps(%d) ss(%d) pd(%d) sd(%d) psd(%d) f(%d) ftd(%d) qp(%d) qs(%d)");
        }
    }

    if (c.prevMilliseconds.load() == 0)
        logPrintf ("presentationStart ps(%ld) ss(%ld)", (long) c.presentationStart.load(), (long) c.streamStart.load());
}

// Size at which a picture is stored. A fisheye picture that is not square, or whose lens ratio
// exceeds 1, goes into a square: 1280 × 960 with ratio 1.25 gives 1600 × 1600, centred. Clearing
// the lowest bit keeps both sides even, which the half-width chroma planes rely on.
StoreGeometry storeGeometry (int fisheyeMode, float lensRatio, int w, int h)
{
    StoreGeometry g;
    if (fisheyeMode != 0 && (lensRatio > 1.0f || w != h))
    {
        const int side = (int) ((float) w * lensRatio);
        g.W = g.H = side & ~1;
        g.centred = true;
    }
    else
    {
        g.W = w & ~1;
        g.H = h & ~1;
    }
    return g;
}

// Builds the view once and then keeps it; mode 0 drops it. Call it after prepareBuffer, which
// discards the existing view when the stored layout changes and would throw away one just built.
void updateFisheyeView (KavroChannel& c, int w, int h, const StoreGeometry& geometry)
{
    const int mode = c.fisheyeMode.load();
    if (mode == 0)
    {
        c.fisheyeView.reset();
        return;
    }
    if (c.fisheyeView != nullptr)
        return;
    // Output size by source width: 1024 × 576 from 1900 up, 320 × 180 below 720, 640 × 360
    // between, so a 1280 wide source gets 640 × 360.
    c.fisheyeWidth = w >= 1900 ? 1024 : (w < 720 ? 320 : 640);
    c.fisheyeHeight = w >= 1900 ? 576 : (w < 720 ? 180 : 360);
    auto* v = new kavro::Fisheye();
    c.fisheyeView.reset (v);
    v->init (w, h, c.lensCentreX.load(), c.lensCentreY.load(), c.fisheyeWidth.load(), c.fisheyeHeight.load(),
             c.lensRatio.load());
    v->setMode (mode == 1 ? 0 : 1, mode == 4 ? 1 : 0);
    const size_t n = (size_t) juce::jlimit (0, (int) c.zoom.size() - 1, c.moveView.load());
    v->setAngles (c.fishPanH[n].load(), c.fishPanV[n].load(), c.fishZoom[n].load());
    // Read back so that the channel holds the angles the view really has, not the ones asked for.
    c.fishPanH[n] = v->getPan();
    c.fishPanV[n] = v->getTilt();
    c.fishZoom[n] = v->getZoom();
    c.fisheyeSourceWidth = geometry.W;
    c.fisheyeSourceHeight = geometry.H;
}

// Applies one waiting move and clears it. The first test avoids the lock when there is nothing to
// do; the conditions are tested again under it because they may have changed meanwhile. Without a
// view or a texture size the command stays pending.
void applyFisheyeMove (KavroChannel& c)
{
    if (c.moveCommand.load() == 0 || c.fisheyeMode.load() == 0)
        return;
    const juce::ScopedLock sl (c.lock);
    if (c.fisheyeMode.load() == 0 || c.fisheyeView == nullptr || c.textureWidth.load() == 0 || c.moveCommand.load() == 0)
        return;
    auto* v = c.fisheyeView.get();
    const size_t n = (size_t) juce::jlimit (0, (int) c.zoom.size() - 1, c.moveView.load());
    v->setAngles (c.fishPanH[n].load(), c.fishPanV[n].load(), c.fishZoom[n].load());
    v->applyMove (c.moveCommand.load(), c.moveSpeed.load());
    c.fishPanH[n] = v->getPan();
    c.fishPanV[n] = v->getTilt();
    c.fishZoom[n] = v->getZoom();
    c.fishDisabled[n] = v->isZoomLimited() ? 1 : 0;
    c.moveCommand = 0;
}

// Yields 0, 1, 2 or 4. updateFisheyeView maps 1 to the view's first mode and the other two to the
// second, with 4 setting the extra flag.
int fisheyeModeForLens (int lensType, int pitch)
{
    if (lensType == 0)
        return 0;
    return pitch == 0 ? 1 : (pitch > 0 ? 2 : 4);
}

// Any view number is clamped into range, so a wrong one reads the first or last view.
float digitalZoom (const KavroChannel& c, int n)
{
    const size_t v = (size_t) juce::jlimit (0, (int) c.zoom.size() - 1, n);
    if (c.fisheyeMode.load() != 0 && c.fishDisabled[v].load() != 0)
        return 1.0f;
    return c.zoom[v].load();
}

// In fisheye mode this only leaves a request for applyFisheyeMove. Otherwise it changes pan and
// zoom directly; pan is a fraction of the picture between 0 and (z - 1) / z.
void moveDigitalPtz (KavroChannel& c, int n, int command, int speed)
{
    const size_t v = (size_t) juce::jlimit (0, (int) c.zoom.size() - 1, n);
    if (c.fisheyeMode.load() != 0)
    {
        c.moveSpeed = speed;
        c.moveView = (int) v;
        // Speed and view are stored first because a nonzero command is what sets off the move. The
        // command becomes a single bit, 3 giving 8; the limit of 31 keeps the shift inside a
        // positive int, and anything outside means no move.
        c.moveCommand = (command >= 0 && command < 31) ? (1 << command) : 0;
        return;
    }

    float z = c.zoom[v].load();
    const float m = (0.5f / z) * (z - 1.0f) * 2.0f;
    // Pan as a percentage of its range, kept so that zooming holds the same relative spot. At zoom
    // 1 there is no range, hence 50, the middle: zooming from 1 to 1.1 gives a range of about
    // 0.091 and a pan of about 0.045.
    float px = 50.0f, py = 50.0f;
    if (m > 0.0f)
    {
        px = c.panX[v].load() / (m / 100.0f);
        py = c.panY[v].load() / (m / 100.0f);
    }

    if (command >= 1 && command <= 8)
    {
        // Commands 1 to 8 go round the compass in 45-degree steps, starting with decreasing y;
        // entry 0 is not used.
        static constexpr int dx[9] = { 0, 0, 1, 1, 1, 0, -1, -1, -1 };
        static constexpr int dy[9] = { 0, -1, -1, 0, 1, 1, 1, 0, -1 };
        // Divided by the zoom so that a step looks equally large at any magnification: speed 10 at
        // zoom 2 moves by 0.025, within a limit of 0.5.
        const float e = 0.005f / z * (float) speed;
        const float limit = (z - 1.0f) / z;
        c.panX[v] = juce::jlimit (0.0f, std::max (0.0f, limit), c.panX[v].load() + e * (float) dx[command]);
        c.panY[v] = juce::jlimit (0.0f, std::max (0.0f, limit), c.panY[v].load() + e * (float) dy[command]);
    }
    else if (command == 9 || command == 10)
    {
        if (command == 9)
            z += 0.1f;
        else if (z > 1.0f)
            z -= 0.1f;
        c.zoom[v] = z;
        const float m2 = (z - 1.0f) / z;
        c.panX[v] = m2 / 100.0f * px;
        c.panY[v] = m2 / 100.0f * py;
    }
    c.moveView = (int) v;
    c.moveCommand = command;
}

// Returns true when a new buffer was made, and false when size and class still match and the old
// contents stay. New planes start black: luma 0, chroma 128. W and H should be even, as
// storeGeometry delivers them.
bool prepareBuffer (KavroChannel& c, int W, int H, int cls)
{
    if (! c.pictureBuffer.empty() && W == c.pictureWidth && H == c.pictureHeight && cls == c.pixelClass)
        return false;

    logPrintf ("New Image res (%dx%d)", W, H);
    // The view was built for the old layout. A texture width of 0 also makes applyFisheyeMove hold
    // its command back.
    if (c.fisheyeView != nullptr)
    {
        c.textureWidth = 0;
        c.textureHeight = 0;
        c.fisheyeView.reset();
    }
    const size_t luma = (size_t) W * (size_t) H;
    // A new vector, not an assign: a buffer once made for a bigger picture (the connection
    // notice) would keep its size for as long as the stream lasts. The planes go to libswscale,
    // which reads a little past the last of them.
    c.pictureBuffer = std::vector<juce::uint8> (pixelclass::bufferBytes (W, H, cls) + PaddedRows::readSlack, 128);
    std::memset (c.pictureBuffer.data(), 0, luma);
    c.pictureWidth = W;
    c.pictureHeight = H;
    c.pixelClass = cls;
    return true;
}

namespace
{
// Copies a plane of srcW × srcH placed at (ox, oy) of a dstW × dstH plane, keeping
// only the part that overlaps it. fill ≥ 0 writes that value instead of copying.
void placePlane (juce::uint8* dst, int dstW, int dstH, const juce::uint8* src, int srcStride,
                 int srcW, int srcH, int ox, int oy, int fill = -1)
{
    // Clipping against both edges allows negative offsets: a plane 1280 wide at ox -320 in a
    // target 640 wide copies source columns 320 to 959. The target rows are packed, so dstW is
    // also its stride.
    const int x0 = std::max (0, ox), y0 = std::max (0, oy);
    const int x1 = std::min (dstW, ox + srcW), y1 = std::min (dstH, oy + srcH);
    if (x1 <= x0 || y1 <= y0)
        return;
    const size_t n = (size_t) (x1 - x0);
    for (int y = y0; y < y1; ++y)
    {
        juce::uint8* out = dst + (size_t) y * (size_t) dstW + (size_t) x0;
        if (fill >= 0 || src == nullptr)
            std::memset (out, fill >= 0 ? fill : 128, n);
        else
            std::memcpy (out, src + (size_t) (y - oy) * (size_t) srcStride + (size_t) (x0 - ox), n);
    }
}
}

// Copies at full size into the buffer prepareBuffer made. Area the picture does not cover keeps
// its earlier contents, and a picture larger than the buffer is cropped. A null luma plane leaves
// everything as it was.
void copyPicture (KavroChannel& c, const DecodedPicture& f, bool centred)
{
    const int W = c.pictureWidth, H = c.pictureHeight, w = f.width, h = f.height;
    if (c.pictureBuffer.empty() || W <= 0 || H <= 0 || w <= 0 || h <= 0 || f.planes[0] == nullptr)
        return;

    const bool planes422 = c.pixelClass == pixelclass::yuv422;
    const int chromaDstH = planes422 ? H : H / 2;
    const int chromaSrcH = planes422 ? h : h / 2;
    juce::uint8* y = c.pictureBuffer.data();
    juce::uint8* u = y + (size_t) W * (size_t) H;
    juce::uint8* v = u + (size_t) (W / 2) * (size_t) chromaDstH;

    int lx = 0, ly = 0, cx = 0, cy = 0;
    if (centred)
    {
        const int dx = W - w;
        // Chroma is shifted by half the luma offset, vertically only in 4:2:0. For 1280 × 960 in a
        // 1280 square, ly is 160 and cy is 80; in 4:2:2, with full-height chroma, cy is 160.
        const int du = H / 2 - h / 2;
        lx = dx / 2;
        ly = (H - h) / 2;
        cx = dx / 4;
        cy = planes422 ? du : du / 2;
    }

    placePlane (y, W, H, f.planes[0], f.lineSizes[0], w, h, lx, ly);

    // Formats outside the two planar layouts carry no usable chroma planes here.
    const bool grey = f.pixelFormat == AV_PIX_FMT_GRAY8;
    const bool hasChroma = c.pixelClass != pixelclass::other && ! grey
                           && f.planes[1] != nullptr && f.planes[2] != nullptr;
    placePlane (u, W / 2, chromaDstH, hasChroma ? f.planes[1] : nullptr, f.lineSizes[1], w / 2, chromaSrcH, cx, cy,
                hasChroma ? -1 : 128);
    placePlane (v, W / 2, chromaDstH, hasChroma ? f.planes[2] : nullptr, f.lineSizes[2], w / 2, chromaSrcH, cx, cy,
                hasChroma ? -1 : 128);
}

// Largest of 1, 2, 4 and 8 that still leaves the picture at least as big as the view. 1920 × 1080
// shown at 400 × 225 gives 4 (480 × 270); shown at 400 × 300 it gives 2, because 270 rows would be
// too few. An unknown view size gives 1.
int reductionFor (int w, int h, int shownW, int shownH)
{
    if (shownW <= 0 || shownH <= 0 || w <= 0 || h <= 0)
        return 1;
    int factor = 1;
    while (factor < 8 && w / (factor * 2) >= shownW && h / (factor * 2) >= shownH && (w / (factor * 2) & ~1) > 0
           && (h / (factor * 2) & ~1) > 0)
        factor *= 2;
    return factor;
}

namespace
{
// The rounded mean of each factor × factor block of a plane, for the output columns from
// x0 on: the plain form, and what the vector form leaves at the end of a row.
template <int factor>
void reduceColumns (const juce::uint8* row, int srcStride, juce::uint8* out, int x0, int outW)
{
    // The shift divides by factor², and adding half of that first rounds: 10, 11, 11 and 11 sum to
    // 43, plus 2 is 45, shifted by 2 gives 11.
    constexpr int shift = factor == 2 ? 2 : (factor == 4 ? 4 : 6);
    for (int x = x0; x < outW; ++x)
    {
        int total = 0;
        for (int k = 0; k < factor; ++k)
        {
            const juce::uint8* p = row + (size_t) k * (size_t) srcStride + (size_t) x * factor;
            for (int i = 0; i < factor; ++i)
                total += p[i];
        }
        out[x] = (juce::uint8) ((total + (1 << (shift - 1))) >> shift);
    }
}

#if defined(__SSE2__)
// Sixteen source columns of every block row at a time, all in 16-bit lanes (a block of 8 × 8
// sums to at most 16320): the packet thread runs this for every picture of a small view, at
// a cost well below the decoding's.
template <int factor>
int reduceColumnsSimd (const juce::uint8* row, int srcStride, juce::uint8* out, int outW)
{
    const int n = outW * factor;
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16 (1);
    int x = 0;
    // Stops before a load would pass the last column needed. At factor 8 and 101 output columns, n
    // is 808, the loop ends at 800 and returns 100, leaving one column to reduceColumns.
    for (; x + 16 <= n; x += 16)
    {
        if constexpr (factor == 8)
        {
            // Each half's eight bytes summed by one instruction, then added down the block.
            __m128i total = zero;
            for (int k = 0; k < 8; ++k)
                total = _mm_add_epi64 (total, _mm_sad_epu8 (_mm_loadu_si128 ((const __m128i*) (row + (size_t) k * (size_t) srcStride + (size_t) x)), zero));
            // 32 is half of 64. The largest sum, 16320, still comes out as 255, so the narrowing
            // to a byte loses nothing.
            const __m128i rounded = _mm_srli_epi64 (_mm_add_epi64 (total, _mm_set1_epi64x (32)), 6);
            out[x / 8] = (juce::uint8) _mm_cvtsi128_si32 (rounded);
            out[x / 8 + 1] = (juce::uint8) _mm_extract_epi16 (rounded, 4);
        }
        else
        {
            __m128i lo = zero, hi = zero;
            for (int k = 0; k < factor; ++k)
            {
                const __m128i bytes = _mm_loadu_si128 ((const __m128i*) (row + (size_t) k * (size_t) srcStride + (size_t) x));
                lo = _mm_add_epi16 (lo, _mm_unpacklo_epi8 (bytes, zero));
                hi = _mm_add_epi16 (hi, _mm_unpackhi_epi8 (bytes, zero));
            }
            // Neighbouring columns added: eight pair sums.
            __m128i pairs = _mm_packs_epi32 (_mm_madd_epi16 (lo, ones), _mm_madd_epi16 (hi, ones));
            if constexpr (factor == 2)
            {
                // A pair sum here is a whole 2 × 2 block, at most 1020, so neither pack saturates.
                // Eight means go out for sixteen source columns.
                const __m128i means = _mm_srli_epi16 (_mm_add_epi16 (pairs, _mm_set1_epi16 (2)), 2);
                _mm_storel_epi64 ((__m128i*) (out + x / 2), _mm_packus_epi16 (means, zero));
            }
            else
            {
                // Two pair sums, each covering four rows, make one 4 × 4 block of at most 4080;
                // adding 8 and shifting by 4 gives its rounded mean.
                const __m128i quads = _mm_madd_epi16 (pairs, ones);
                const __m128i means = _mm_srli_epi32 (_mm_add_epi32 (quads, _mm_set1_epi32 (8)), 4);
                const __m128i bytes = _mm_packus_epi16 (_mm_packs_epi32 (means, zero), zero);
                // The four means end up in the lowest four bytes; memcpy writes them without
                // demanding alignment of the output.
                const int four = _mm_cvtsi128_si32 (bytes);
                std::memcpy (out + x / 4, &four, 4);
            }
        }
    }
    return x / factor;
}
#endif

template <int factor>
void reducePlane (const juce::uint8* src, int srcStride, juce::uint8* dst, int outW, int outH)
{
    for (int y = 0; y < outH; ++y)
    {
        const juce::uint8* row = src + (size_t) y * factor * (size_t) srcStride;
        juce::uint8* out = dst + (size_t) y * (size_t) outW;
       #if defined(__SSE2__)
        const int done = reduceColumnsSimd<factor> (row, srcStride, out, outW);
       #else
        const int done = 0;
       #endif
        reduceColumns<factor> (row, srcStride, out, done, outW);
    }
}

// Turns the run-time factor into a template argument. Any factor but 2, 4 or 8 writes nothing, so
// unreduced pictures belong to copyPicture.
void reducePlane (int factor, const juce::uint8* src, int srcStride, juce::uint8* dst, int outW, int outH)
{
    if (outW <= 0 || outH <= 0)
        return;
    switch (factor)
    {
        case 2: reducePlane<2> (src, srcStride, dst, outW, outH); break;
        case 4: reducePlane<4> (src, srcStride, dst, outW, outH); break;
        case 8: reducePlane<8> (src, srcStride, dst, outW, outH); break;
        default: break;
    }
}
}

// Counterpart of copyPicture for small views: the buffer must already have the reduced size, such
// as 480 × 270 for 1920 × 1080 at factor 4. When a plane is missing or the sizes do not fit, the
// buffer keeps its old picture and the caller is not told.
void reducePicture (KavroChannel& c, const DecodedPicture& f, int factor)
{
    const int W = c.pictureWidth, H = c.pictureHeight;
    if (c.pictureBuffer.empty() || W <= 0 || H <= 0 || f.planes[0] == nullptr || f.planes[1] == nullptr
        || f.planes[2] == nullptr || c.pixelClass == pixelclass::other)
        return;
    // Never read past the decoded planes: the stored size times the factor lies inside them.
    if (W * factor > f.width || H * factor > f.height)
        return;
    const bool planes422 = c.pixelClass == pixelclass::yuv422;
    const int chromaH = planes422 ? H : H / 2;
    juce::uint8* y = c.pictureBuffer.data();
    juce::uint8* u = y + (size_t) W * (size_t) H;
    juce::uint8* v = u + (size_t) (W / 2) * (size_t) chromaH;
    reducePlane (factor, f.planes[0], f.lineSizes[0], y, W, H);
    reducePlane (factor, f.planes[1], f.lineSizes[1], u, W / 2, chromaH);
    reducePlane (factor, f.planes[2], f.lineSizes[2], v, W / 2, chromaH);
}

// Tracks the largest size shown over the current half second and the one before, so that several
// views of one channel, each reporting its own size, end up with the biggest. After a 1280 wide
// view closes beside a 320 wide one, 1280 still counts through one more period before 320 takes
// over.
void noteShownSize (KavroChannel& c, int w, int h, bool zoomed, juce::uint32 nowMs)
{
    // A zoomed view needs every pixel, so it counts as full size.
    if (zoomed)
        w = h = KavroChannel::shownFull;
    w = std::max (w, 1);
    h = std::max (h, 1);
    // Zero in shownSince means nothing noted yet, so a clock reading of 0 must not be stored.
    nowMs = std::max<juce::uint32> (nowMs, 1);
    const juce::uint32 since = c.shownSince.load();
    // The unsigned difference stays right when the millisecond counter wraps.
    const juce::uint32 age = nowMs - since;
    if (since != 0 && age < 500)
    {
        c.shownWidth = std::max (c.shownWidth.load(), w);
        c.shownHeight = std::max (c.shownHeight.load(), h);
        return;
    }
    // A new half second: what the last one saw counts for one more.
    const bool recent = since != 0 && age < 1000;
    c.shownWidthBefore = recent ? c.shownWidth.load() : 0;
    c.shownHeightBefore = recent ? c.shownHeight.load() : 0;
    c.shownWidth = w;
    c.shownHeight = h;
    c.shownSince = nowMs;
}

// Width and height are maximised separately, so the pair may belong to no single view. Both are 0
// while nothing has been noted.
void shownSize (const KavroChannel& c, int& w, int& h)
{
    w = std::max (c.shownWidth.load(), c.shownWidthBefore.load());
    h = std::max (c.shownHeight.load(), c.shownHeightBefore.load());
}

// True when the views have outgrown the stored reduction: 1920 × 1080 reduced by 4 serves 400 ×
// 225, but at 800 × 450 only 2 is allowed. It is also true when no size is known, since
// reductionFor then answers 1.
bool reducedTooFar (const KavroChannel& c)
{
    const int reduction = c.pictureReduction.load();
    if (reduction <= 1)
        return false;
    int w = 0, h = 0;
    shownSize (c, w, h);
    return reductionFor (c.fullWidth.load(), c.fullHeight.load(), w, h) < reduction;
}

// Size for the BGRA picture; false when the views want full resolution or no size is known. It
// never enlarges: unless the view fits inside the picture both ways, the picture's own size is
// taken, so 800 × 300 over 640 × 480 gives 640 × 480.
bool shownPictureSize (const KavroChannel& c, int W, int H, int& outW, int& outH)
{
    int w = 0, h = 0;
    shownSize (c, w, h);
    if (W <= 0 || H <= 0 || w <= 0 || h <= 0 || w >= KavroChannel::shownFull || h >= KavroChannel::shownFull)
        return false;
    const bool smaller = w <= W && h <= H;
    outW = smaller ? w : W;
    outH = smaller ? h : H;
    return true;
}

// The planes point into pictureBuffer and become invalid once prepareBuffer replaces it. Without a
// complete 4:2:0 or 4:2:2 picture the result is a default DecodedPicture.
DecodedPicture storedPlanes (const KavroChannel& c)
{
    DecodedPicture p;
    const int W = c.pictureWidth, H = c.pictureHeight;
    const bool planes422 = c.pixelClass == pixelclass::yuv422;
    if (W <= 0 || H <= 0 || (c.pixelClass != pixelclass::yuv420 && ! planes422)
        || c.pictureBuffer.size() < pixelclass::bufferBytes (W, H, c.pixelClass))
        return p;
    const juce::uint8* y = c.pictureBuffer.data();
    const size_t luma = (size_t) W * (size_t) H, chroma = planes422 ? luma / 2 : luma / 4;
    p.width = W;
    p.height = H;
    p.pixelFormat = planes422 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
    p.planes[0] = y;
    p.planes[1] = y + luma;
    p.planes[2] = y + luma + chroma;
    p.lineSizes[0] = W;
    p.lineSizes[1] = p.lineSizes[2] = W / 2;
    return p;
}

// Scales planar YUV to packed BGRA. out must hold outW × outH × 4 bytes and is written only after
// the conversion has succeeded.
bool convertPicture (std::unique_ptr<SwsContext, ScalerDeleter>& scaler, PaddedRows& scratch,
                     const DecodedPicture& source, int outW, int outH, bool lastRowFirst, juce::uint8* out)
{
    const int W = source.width, H = source.height, cls = pixelclass::fromPixelFormat (source.pixelFormat);
    const bool planes422 = cls == pixelclass::yuv422;
    if (W <= 0 || H <= 0 || outW <= 0 || outH <= 0 || (cls != pixelclass::yuv420 && ! planes422)
        || source.planes[0] == nullptr || source.planes[1] == nullptr || source.planes[2] == nullptr || out == nullptr)
        return false;

    // Video-range BT.601 in, as the planar programs read the planes whatever the decoder's range.
    const auto format = planes422 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
    // sws_getCachedContext either returns the context it was given or frees it and makes another,
    // so ownership is released first; otherwise the old context would be freed twice.
    scaler.reset (sws_getCachedContext (scaler.release(), W, H, format, outW, outH, AV_PIX_FMT_BGRA,
                                        SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    if (scaler == nullptr)
        return false;

    const juce::uint8* const planes[4] = { source.planes[0], source.planes[1], source.planes[2], nullptr };
    const int strides[4] = { source.lineSizes[0], source.lineSizes[1], source.lineSizes[2], 0 };
    // Never written in place: with a negative stride the first row written is the buffer's last
    // and the block past its end lands behind the buffer.
    if (! scratch.reset (outW * 4, outH))
        return false;
    juce::uint8* const dst[4] = { scratch.data(), nullptr, nullptr, nullptr };
    const int dstStrides[4] = { scratch.lineSize(), 0, 0, 0 };
    if (sws_scale (scaler.get(), planes, strides, 0, H, dst, dstStrides) != outH)
        return false;
    scratch.copyTight (out, lastRowFirst);
    return true;
}

// Makes the channel's BGRA copy with rows bottom-up. On failure the old copy is dropped as well,
// so an empty shownPicture means there is none.
bool makeShownPicture (KavroChannel& c, const DecodedPicture& source, int outW, int outH)
{
    const size_t bytes = outW > 0 && outH > 0 ? (size_t) outW * (size_t) outH * 4 : 0;
    // Only the byte count matters for reuse: 400 × 300 and 300 × 400 both need 480000 bytes, and
    // the dimensions stored below tell them apart.
    if (bytes != 0 && c.shownPicture.size() != bytes)
        c.shownPicture.assign (bytes, 0);
    if (bytes == 0 || ! convertPicture (c.scaler, c.shownScratch, source, outW, outH, true, c.shownPicture.data()))
    {
        c.shownPicture.clear();
        c.shownPictureWidth = c.shownPictureHeight = 0;
        return false;
    }
    c.shownPictureWidth = outW;
    c.shownPictureHeight = outH;
    return true;
}

// With no picture there is nothing to be outdated. If the views now want full size, the scaled
// copy is outdated whatever its dimensions.
bool shownPictureOutdated (const KavroChannel& c)
{
    if (c.shownPicture.empty())
        return false;
    int w = 0, h = 0;
    if (! shownPictureSize (c, c.fullWidth.load(), c.fullHeight.load(), w, h))
        return true;
    return w != c.shownPictureWidth || h != c.shownPictureHeight;
}

// Returns the texture bookkeeping to its empty state even if no texture object exists. The zero
// width also keeps applyFisheyeMove from using up a pending move.
void forgetTexture (KavroChannel& c)
{
    c.releaseTexture = 0;
    c.textureWidth = 0;
    c.textureHeight = 0;
    c.textureFullWidth = 0;
    c.textureFullHeight = 0;
    c.textureReduction = 1;
    c.textureMode = videotexturemode::yuv420;
    c.textureAspectW = 0;
    c.textureAspectH = 0;
    if (c.texture != nullptr)
        c.texture->releaseTexture();
}

// Zero means unset to presentFrame: the next key frame takes new start times, clears the group
// counters and schedules a resync without forcing one.
void resetTiming (KavroChannel& c)
{
    c.presentationStart = 0;
    c.streamStart = 0;
    c.presentDeadline = 0;
    c.prevMilliseconds = 0;
    c.nextResync = 0;
}

// Takes requests of exactly six comma-separated pieces whose first contains PBM-; others are
// ignored without notice.
void evaluateThermalRequest (KavroChannel& c, const juce::String& request)
{
    juce::StringArray pieces;
    pieces.addTokens (request, ",", "");
    if (pieces.size() != 6 || ! pieces[0].contains ("PBM-"))
        return;
    std::optional<kavro::PbmStatistic> statistic;
    {
        // A busy channel drops the request instead of making the caller wait. The lock covers
        // parsing because the thermal bitmap is read there, and this inner block ends it before
        // the variable is written.
        const juce::ScopedTryLock tl (c.lock);
        if (! tl.isLocked() || c.bitmaps.thermal.data.empty())
            return;
        statistic = kavro::parsePbmStats (c.bitmaps.thermal, request.toStdString());
    }
    // Written outside the channel lock: the variable's listeners may run long.
    if (statistic)
        if (auto* store = SysVarStoreVer2::getGlobalStore())
            store->setVariable (juce::String (statistic->variable), statistic->value);
}
}
