#pragma once
#include "ExtensionBlocks.h"
#include <JuceIncludes.h>
#include <PaddedRows.h>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class CodecObject;
struct AVFrame;
namespace kavro
{
class Fisheye;
}
// Frees a channel's fisheye view where the fisheye geometry is compiled in.
struct FisheyeDeleter
{
    void operator() (kavro::Fisheye* view) const;
};

// Frees a decoded picture the channel keeps a reference to.
struct KeptFrameDeleter
{
    void operator() (AVFrame* frame) const;
};

struct SwsContext;
struct ScalerDeleter
{
    void operator() (SwsContext* scaler) const;
};

// One channel's picture on the GPU. Every operation runs on the render thread (the
// thread that owns the GL context).
class Texture
{
public:
    virtual ~Texture() = default;
    virtual int getTextureID() = 0;
    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    // Uploads a whole channel buffer (Y, U and V planes one after the other) as one
    // single-byte texture: width texels by 1.5·height rows (4:2:0 layout, classes 0
    // and 1) or 2·height rows (4:2:2, class 2).
    virtual void loadYUV (const juce::uint8* bytes, int width, int height, int pixelClass) = 0;
    virtual void loadARGB (const juce::uint8* bytes, int width, int height) = 0;
    virtual void loadARGB2 (const juce::uint8* bytes, int width, int height) = 0;
    // Uploads a picture already converted for the size it is shown at: BGRA, bottom row first,
    // opaque (see channelpipeline::makeShownPicture).
    virtual void loadShownPicture (const juce::uint8* bytes, int width, int height) = 0;
    virtual void releaseTexture() = 0;
};

// Pixel layouts of a stored picture.
namespace pixelclass
{
constexpr int other = 0;   // any other decoder format, stored with the 4:2:0 layout
constexpr int yuv420 = 1;
constexpr int yuv422 = 2;

int fromPixelFormat (int avPixelFormat);
// Bytes a channel buffer of that size and class takes.
size_t bufferBytes (int width, int height, int pixelClass);
// Texture rows an upload of that size and class covers; never more than the buffer holds.
int textureRows (int height, int pixelClass);
}

// A decoded picture as the decoder hands it over (planes borrowed, not owned).
struct DecodedPicture
{
    int width = 0, height = 0;
    int pixelFormat = -1;
    const juce::uint8* planes[3] = {};
    int lineSizes[3] = {};
};

// The decoder's frame as a DecodedPicture: its size, format and first three planes, borrowed.
DecodedPicture borrowedPicture (const AVFrame* frame);

// The wall clock of the pipeline: 64-bit milliseconds and the same value as a
// wrapping 32-bit count.
struct PipelineClock
{
    juce::int64 now64 = 0;
    juce::uint32 now32() const noexcept { return (juce::uint32) now64; }
};

// A 32-bit deadline is due when it lies at most 50 ms ahead of the clock.
inline bool isDue (juce::uint32 deadline, juce::uint32 now32) noexcept
{
    return (juce::int32) (deadline - now32) <= 50;
}

// The per-channel record of a live source. The lock guards the picture buffer, its
// size and class, the texts, overlays, the fisheye view and the values read back
// from it. Fields written by the message thread while the packet or render thread
// read them are atomic; texture-side fields are written by the render thread only.
struct KavroChannel
{
    KavroChannel();
    ~KavroChannel();

    juce::CriticalSection lock;

    // Decoding
    std::unique_ptr<CodecObject> codec;

    // Stored picture (packet thread, under the lock). A picture shown much smaller than it is
    // is stored reduced by pictureReduction (see channelpipeline::reductionFor); fullWidth and
    // fullHeight are its size before that, and the decoded picture is kept meanwhile, so that a
    // view that grows or zooms gets the whole picture without waiting for the next one.
    std::vector<juce::uint8> pictureBuffer;
    int pictureWidth = 0, pictureHeight = 0;
    int pixelClass = 0;
    std::atomic<int> pictureReduction { 1 };
    std::atomic<int> fullWidth { 0 }, fullHeight { 0 };
    std::unique_ptr<AVFrame, KeptFrameDeleter> keptFrame;
    std::atomic<int> newPicture { 0 };
    std::atomic<int> releaseTexture { 0 };

    // Where a software rasteriser draws the pictures, the stored picture is also converted to
    // BGRA at the size it is shown at (packet thread, under the lock): the texture then takes
    // that, drawn as a plain copy, instead of the planes, which such a rasteriser samples and
    // converts per pixel at far greater cost. Empty while the planes are to be drawn.
    std::vector<juce::uint8> shownPicture;
    int shownPictureWidth = 0, shownPictureHeight = 0;
    std::unique_ptr<SwsContext, ScalerDeleter> scaler;
    PaddedRows shownScratch;   // what the converter writes into before the copy to shownPicture

    // Where the views show the picture (render thread writes, packet thread reads): the largest
    // width and height, in physical pixels, it was drawn over in the current and in the
    // previous half second; 0 while unknown, "full" while a view zooms into it.
    static constexpr int shownFull = 1 << 30;
    std::atomic<int> shownWidth { 0 }, shownHeight { 0 }, shownWidthBefore { 0 }, shownHeightBefore { 0 };
    std::atomic<juce::uint32> shownSince { 0 };

    // Texture side (render thread only; atomics because getters read them anywhere). The
    // texture holds the stored picture; textureFullWidth and textureFullHeight are the size
    // the picture is shown as (aspect, picture coordinates) and textureReduction the factor
    // between the two.
    std::unique_ptr<Texture> texture;
    std::atomic<int> textureWidth { 0 }, textureHeight { 0 };
    std::atomic<int> textureFullWidth { 0 }, textureFullHeight { 0 }, textureReduction { 1 };
    std::atomic<int> textureAspectW { 0 }, textureAspectH { 0 };
    std::atomic<int> textureMode { 1 };   // what the texture holds (videotexturemode)
    std::atomic<int> framesCounted { 0 };
    std::atomic<int> framesPerSecond { 0 };
    juce::uint32 fpsDeadline = 0;

    // Header values of the latest picture
    juce::String title;
    std::atomic<int> cameraNumber { 0 };
    std::atomic<int> channelKey { 0 };
    std::atomic<int> aliasNumber { 0 };
    std::atomic<int> pictureTime { 0 };
    std::atomic<int> utcOffset { 0 };
    std::atomic<int> hold { 0 };
    std::atomic<int> widthAspect { 0 }, heightAspect { 0 };
    std::atomic<int> lastStatusTime { 0 };

    // Texts (under the lock)
    juce::String channelText;
    bool channelTextNew = false;
    juce::String cameraInfoText;
    int cameraInfoKind = 0;
    // Analytics (packet type 16), debug (type 17), and the three parts of a variable table,
    // type-18 packets told apart by their channel number: 16 names (A), 17 a second text (B),
    // 18 values.
    juce::String embeddedText16, embeddedText17, embeddedText18, embeddedTextA, embeddedTextB;
    bool embeddedText16New = false, embeddedText17New = false, embeddedText18New = false;

    // Format-change check
    int lastFormat = 0, lastFormatWord1 = 0, lastFormatWord2 = 0;
    int lastWidth = 0, lastHeight = 0, lastAspectLow1 = 0, lastAspectLow2 = 0;

    // Live pacing. The starts, deadline, previous milliseconds and next resync are
    // cleared from the message thread by transport operations, so they are atomic.
    std::atomic<juce::int64> presentationStart { 0 };
    std::atomic<juce::int64> streamStart { 0 };
    int gopLength = 0, pCount = 0, pBudget = 0;
    int resync = 0, forceResync = 0, skipP = 0;
    juce::uint32 nextPresentationLog = 0;
    std::atomic<juce::uint32> nextResync { 0 };
    std::atomic<juce::uint32> presentDeadline { 0 };
    std::atomic<juce::uint32> prevMilliseconds { 0 };

    // Fisheye
    std::atomic<int> fisheyeMode { 0 };
    std::unique_ptr<kavro::Fisheye, FisheyeDeleter> fisheyeView;
    std::atomic<int> fisheyeWidth { 0 }, fisheyeHeight { 0 };
    int fisheyeSourceWidth = 0, fisheyeSourceHeight = 0;
    std::atomic<int> lensType { 0 }, lensPitch { 0 };
    std::atomic<float> lensRatio { 1.0f };
    std::atomic<int> lensCentreX { 0 }, lensCentreY { 0 };

    // Sub-views: message thread writes, render and packet threads read.
    std::array<std::atomic<float>, 36> zoom, panX, panY, fishPanH, fishPanV, fishZoom;
    std::array<std::atomic<int>, 36> fishDisabled;
    std::atomic<int> moveCommand { 0 }, moveView { 0 }, moveSpeed { 1 };

    // Mask overlays, thermal and smoke records of the channel's bitmaps (under the lock)
    kavro::ChannelBitmaps bitmaps;

    JUCE_DECLARE_NON_COPYABLE (KavroChannel)
};

namespace channelpipeline
{
using LogFn = std::function<void (const char*)>;

// Compares a picture header with the channel's last one and stores it as the last.
// True when the picture format changed (size, format words, aspect low bytes, or the
// JPEG / MPEG-4 / H.264-in-MPEG-4 class).
bool formatChanged (KavroChannel& channel, const kavro::PictureHeader& header);

// The inputs of one pacing step for a binary MPEG-4, H.264 or H.265 picture.
struct PacingInput
{
    int packetType = 0;
    int format = 0;
    juce::uint32 time = 0;
    juce::uint32 milliseconds = 0;
    int queuedBlocks = 0;
    int queuedBytes = 0;
};

// Live pacing of one picture against the wall clock: learns the group length,
// resynchronises at key pictures and sets skipP when a congested stream has fallen
// behind by at least the rest of the group. Only called while viewing live.
void presentFrame (KavroChannel& channel, const PacingInput& input, const PipelineClock& clock);

// Target size of the stored picture for a decoded frame of w × h.
struct StoreGeometry
{
    int W = 0, H = 0;
    bool centred = false;
};
StoreGeometry storeGeometry (int fisheyeMode, float lensRatio, int w, int h);

// The fisheye view of a channel (packet or replay thread, under the channel lock, after a
// picture of w × h was stored with that geometry): dropped while the channel is not in fisheye
// mode, otherwise made when missing and set to the stored angles and zoom of the sub-view that
// moved last.
void updateFisheyeView (KavroChannel& channel, int w, int h, const StoreGeometry& geometry);

// Render thread: hands a pending electronic move of a fisheye channel to its view and reads
// the view's angles, zoom and dewarp switch back into the sub-view. Waits for the channel lock,
// which nothing holds long, only while such a move is pending.
void applyFisheyeMove (KavroChannel& channel);

// The fisheye mode a camera's lens gives its channel: 0 for a plain lens; for a fisheye lens
// 1 when it looks straight on (pitch 0), 2 when its pitch is positive, 4 when negative.
int fisheyeModeForLens (int lensType, int pitch);

// Electronic zoom and pan of sub-view n, as every source keeps them (message thread).
// The zoom the view is drawn with: 1 while a fisheye channel's dewarped view is switched off.
float digitalZoom (const KavroChannel& channel, int n);
// One electronic pan/tilt/zoom step: on a fisheye channel a pending move of its view (command
// c becomes move 1 << c, applied by applyFisheyeMove); otherwise 1..8 pan by 0.005 / zoom × speed
// within 0..(zoom - 1) / zoom, 9 zooms in and 10 out by 0.1 keeping the visible part where it
// was. The command is kept as the channel's pending move (0 ends it).
void moveDigitalPtz (KavroChannel& channel, int n, int command, int speed);

// (Re)makes the buffer when size or class changed; true when it was remade.
// Call under the channel lock.
bool prepareBuffer (KavroChannel& channel, int W, int H, int pixelClass);

// Copies the decoded planes into the channel buffer, centred when asked, cropping
// whatever would fall outside it. Call under the channel lock after prepareBuffer.
void copyPicture (KavroChannel& channel, const DecodedPicture& frame, bool centred);

// The largest reduction, a power of two up to 8, that leaves a picture of w × h at least as
// large as shown (shownW × shownH physical pixels) on both sides: uploading and drawing a
// picture several times larger than its place costs a software rasteriser far more than
// averaging it down first. 1 while the shown size is unknown or the picture is zoomed.
int reductionFor (int w, int h, int shownW, int shownH);

// The picture reduced by the factor (2, 4 or 8): every stored pixel the rounded mean of a
// factor × factor block of decoded ones, chroma alike. Call under the channel lock after
// prepareBuffer with the reduced size, (w / factor) & ~1 by (h / factor) & ~1, for the
// 4:2:0 or 4:2:2 class.
void reducePicture (KavroChannel& channel, const DecodedPicture& frame, int factor);

// Render thread: a view drew the channel's picture over w × h physical pixels (zoomed: the
// view needs the whole picture).
void noteShownSize (KavroChannel& channel, int w, int h, bool zoomed, juce::uint32 nowMs);
// The size the views show the channel at lately (both 0 while unknown).
void shownSize (const KavroChannel& channel, int& w, int& h);
// True when the stored picture is reduced further than its views need now.
bool reducedTooFar (const KavroChannel& channel);

// The size to convert a stored picture of W × H to for its views: the size they show it at
// when that is no larger than the picture on either side, else the picture's own. False
// while the shown size is unknown or a view zooms into the picture (it needs the planes).
bool shownPictureSize (const KavroChannel& channel, int W, int H, int& outW, int& outH);
// The stored planes as a picture of their class's layout (borrowed from the buffer).
DecodedPicture storedPlanes (const KavroChannel& channel);
// Converts a picture of the 4:2:0 or 4:2:2 class with all three planes to BGRA at outW × outH,
// video-range BT.601 as the planar programs convert it, scaled bilinearly, into out: outW·4
// bytes a row, tight, the last row first when asked. False (out untouched) when that fails.
// The scaler is made again when the sizes or class change; scratch holds the converter's own
// padded rows.
bool convertPicture (std::unique_ptr<SwsContext, ScalerDeleter>& scaler, PaddedRows& scratch,
                     const DecodedPicture& source, int outW, int outH, bool lastRowFirst, juce::uint8* out);
// Converts a picture of the 4:2:0 or 4:2:2 class with all three planes (the stored planes, or
// the decoder's own where nothing else needs a stored copy) to channel.shownPicture at
// outW × outH with convertPicture: bottom row first, as packed textures are drawn. Clears it
// and returns false when that fails. Call under the channel lock.
bool makeShownPicture (KavroChannel& channel, const DecodedPicture& source, int outW, int outH);
// True when a converted picture is held but its views show it at another size now.
bool shownPictureOutdated (const KavroChannel& channel);

// Render thread: the channel's texture goes, and with it every size that described it (its
// context is current only there).
void forgetTexture (KavroChannel& channel);

// Clears the pacing state that every transport operation resets.
void resetTiming (KavroChannel& channel);

// One thermal statistics request ("PBM-MEAN,variable,x,y,w,h") on a channel: evaluated over the
// channel's thermal record and written to the program-wide variable it names. Nothing happens
// for another request, while the packet or replay thread holds the channel's lock (painting
// asks for this and must not wait) or while the channel holds no thermal data.
void evaluateThermalRequest (KavroChannel& channel, const juce::String& request);
}
