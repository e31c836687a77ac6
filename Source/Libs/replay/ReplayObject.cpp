/*
 * Replays recorded files into a fixed set of camera channels that a viewer draws from. loadFiles
 * orders the files by time and hands them to the cursor; processFrame takes one record, checks it,
 * stores its texts and header values and sends pictures on through decodeChannelFrame to
 * storeChannelPicture, which fills the channel's buffer and raises newPicture. The render side
 * picks that up in checkForNewFrames and uploads under the same channel lock. cursorLock guards
 * the file position, textLock the shared names, and a channel's lock its buffer and texts. The
 * replay thread must have stopped before the codecs are freed.
 */
#include "ReplayObject.h"
#include "FileIo.h"
#include "JpegHeader.h"
#include "HeaderFields.h"
#include "PictureHeader.h"
#include "TimedDecoder.h"
#include <Logging.h>
#include <StreamVariableData.h>
#include <SysVarStoreVer2.h>
#include <Utilities.h>
#include <cstring>
#include <ctime>

#if JUCE_MODULE_AVAILABLE_juce_opengl
 #include "ChannelPictureTexture.h"
#endif
#if BT_REPLAY_HOTSPOTS
 #include "ArrowMapObject.h"
#else
class ArrowMapObject
{
};
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace
{
constexpr float halfPi = 1.5707964f;
constexpr int headerBytes = (int) kavro::pictureHeaderSize;
constexpr juce::uint32 audioMagic = 0x00ABCDEF;
constexpr int layoutTextOffset = 20;
// The debug texts of a camera that wait to be taken are added up to this many characters.
constexpr int maxPendingDebugText = 64 * 1024;

// Out-of-range view numbers are moved to the nearest valid one, so -1 uses view 0 and the per-view
// arrays are not indexed outside their bounds.
int subView (int n) { return juce::jlimit (0, VideoObject::maxSubViews - 1, n); }

// The bytes are put together one by one, so p needs no alignment and the machine's byte order does
// not matter: EF CD AB 00 gives 0x00ABCDEF. Four bytes must be readable at p.
juce::uint32 le32 (const juce::uint8* p)
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

// Recorded texts are ASCII; anything else becomes a blank, and a text ends at its first NUL.
juce::String asciiText (const juce::uint8* bytes, size_t length)
{
    // The length is passed on because the recorded bytes need not end in a NUL. Each byte outside
    // ASCII becomes one blank, so a two-byte UTF-8 character leaves two.
    std::string s (reinterpret_cast<const char*> (bytes), length);
    const auto nul = s.find ('\0');
    if (nul != std::string::npos)
        s.resize (nul);
    for (auto& ch : s)
        if ((unsigned char) ch > 127)
            ch = ' ';
    return juce::String (s);
}

juce::String extensionOf (const juce::String& path)
{
    const int dot = path.lastIndexOfChar ('.');
    // A dot counts only behind the last separator of either kind: rec.01/video has no extension,
    // while rec.01/FILE.PAR gives .par. With neither found both positions are -1, which also gives
    // an empty text.
    const int slash = juce::jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/'));
    return dot > slash ? path.substring (dot).toLowerCase() : juce::String();
}
}

//==============================================================================
ReplayObject::ReplayObject (const juce::String& sourceName)
    : juce::Thread ("ReplayObject"), name (sourceName)
{
    logPrintf ("new ReplayObject");
    dateFormat = formatDateForLocale();
    const auto now = (juce::uint32) juce::Time::currentTimeMillis();
    for (int i = 0; i < maxChannels; ++i)
    {
        auto c = std::make_unique<KavroChannel>();
        c->cameraNumber = i + 1;
        c->channelKey = i + 1;
        c->fpsDeadline = now + 1000;
        for (size_t n = 0; n < (size_t) maxSubViews; ++n)
        {
            c->zoom[n] = 1.0f;
            c->panX[n] = 0.0f;
            c->panY[n] = 0.0f;
            c->fishZoom[n] = 1.0f;
            c->fishPanH[n] = halfPi;
            c->fishPanV[n] = halfPi;
            c->fishDisabled[n] = 1;
        }
        channels[(size_t) i] = std::move (c);
    }
    sysVars = std::make_unique<SysVarStoreVer2>();
#if BT_REPLAY_HOTSPOTS
    hotspots = std::make_unique<ArrowMapObject>();
#endif
    // The thread starts last, when the channels and stores it may touch exist.
    startThread();
}

ReplayObject::~ReplayObject()
{
    logPrintf ("~ReplayObject");
    stopStreaming();
    for (auto& c : channels)
    {
        const juce::ScopedLock sl (c->lock);
        c->codec.reset();
    }
    hotspots.reset();
    sysVars.reset();
    logPrintf ("~ReplayObject finished");
}

// Ends the replay thread and closes the decoders. The exit flag is set before the event, so a
// thread woken from waitUntil already finds it; -1 then waits without a limit, as the codecs may
// be freed only when the thread no longer decodes. A second call finds no codec left to close.
void ReplayObject::stopStreaming()
{
    signalThreadShouldExit();
    wakeEvent.signal();
    stopThread (-1);
    for (auto& c : channels)
    {
        const juce::ScopedLock sl (c->lock);
        if (c->codec != nullptr)
        {
            c->codec->close();
            c->codec.reset();
        }
        // The tile's render thread frees the textures at its next update, where their context
        // is current; freed here they would stay behind in it.
        c->releaseTexture = 1;
    }
}

//==============================================================================
// Plain values

juce::String ReplayObject::getName() { return name; }
void ReplayObject::setFlag() { flag = true; }
bool ReplayObject::getFlag() { return flag.load(); }

void ReplayObject::setIdentifier (const juce::String& text)
{
    std::lock_guard<std::mutex> guard (textLock);
    identifier = text;
}

juce::String ReplayObject::getIdentifier()
{
    std::lock_guard<std::mutex> guard (textLock);
    return multiChannel.load() != 0 ? identifier.substring (0, 6) : identifier;
}

void ReplayObject::setSiteId (const juce::String& text)
{
    std::lock_guard<std::mutex> guard (textLock);
    siteId = text;
}

juce::String ReplayObject::getSiteId()
{
    std::lock_guard<std::mutex> guard (textLock);
    return siteId;
}

void ReplayObject::setModeText (const juce::String& text)
{
    std::lock_guard<std::mutex> guard (textLock);
    modeText = text;
}

juce::String ReplayObject::getPlayMode()
{
    std::lock_guard<std::mutex> guard (textLock);
    return modeText;
}

void ReplayObject::setAnalyticsSettings (int word, int selection, int overlayMode)
{
    analyticsWord = word;
    analyticsSelection = selection;
    analyticsMode = overlayMode;
}

// Two combinations pass: word 0 with selection -1, or bit 0x10 set with a selection of 0 or more
// while the overlay mode is not 2. Word 0 with selection 0 therefore fails, as does word 0x10 with
// selection -1.
bool ReplayObject::analyticsAllowed() const
{
    const int word = analyticsWord.load(), selection = analyticsSelection.load();
    return (word == 0 && selection == -1) || ((word & 0x10) != 0 && selection >= 0 && analyticsMode.load() != 2);
}

// Doubles from 2 to 256 and starts again at 2: 1 gives 2, 128 gives 256, 256 gives 2. For positive
// s, s & (s - 1) is 0 just for powers of two, so a speed such as 3 is handed back unchanged.
int ReplayObject::nextRewindSpeed()
{
    const int s = rewindSpeed.load();
    const int next = (s == 1 || s == 256) ? 2 : (s >= 2 && s <= 128 && (s & (s - 1)) == 0 ? s * 2 : s);
    rewindSpeed = next;
    return next;
}

// Same ladder as the rewind, with its own stored speed, so changing one leaves the other alone.
int ReplayObject::nextFastForwardSpeed()
{
    const int s = fastForwardSpeed.load();
    const int next = (s == 1 || s == 256) ? 2 : (s >= 2 && s <= 128 && (s & (s - 1)) == 0 ? s * 2 : s);
    fastForwardSpeed = next;
    return next;
}

//==============================================================================
// Channels, textures and geometry

KavroChannel* ReplayObject::channelForKey (int key)
{
    // Keys count from 1 and the channel array from 0. Other keys give null, which the getters turn
    // into a neutral value and for which the setters change nothing.
    return key >= 1 && key <= maxChannels ? channels[(size_t) key - 1].get() : nullptr;
}

// The caller owns the new texture. Without the OpenGL module it is null, and updateTexturesAndData
// then uploads nothing and leaves newPicture raised.
Texture* ReplayObject::createTexture()
{
#if JUCE_MODULE_AVAILABLE_juce_opengl
    return new JuceTexture();
#else
    return nullptr;
#endif
}

// Must run on the thread whose graphics context is current, since textures are made, filled and
// released here. For each channel a pending release comes first and ends its turn; otherwise a
// missing texture is made, a new picture uploaded and a fisheye move applied.
void ReplayObject::updateTexturesAndData()
{
    for (auto& c : channels)
    {
        if (c->releaseTexture.load() != 0)
        {
            channelpipeline::forgetTexture (*c);
            continue;
        }
        if (c->texture == nullptr)
            c->texture.reset (createTexture());
        if (c->texture != nullptr && c->newPicture.load() != 0)
        {
            // Drawing does not wait for a decoder that is writing the buffer: when the lock is
            // taken, newPicture stays raised and a later update tries again.
            const juce::ScopedTryLock tl (c->lock);
            if (tl.isLocked())
            {
                if (! c->pictureBuffer.empty())
                {
                    // The size and aspect are kept beside the texture, so that those of the
                    // uploaded picture remain known even when a newer one is already stored.
                    c->textureWidth = c->pictureWidth;
                    c->textureHeight = c->pictureHeight;
                    c->textureAspectW = c->widthAspect.load();
                    c->textureAspectH = c->heightAspect.load();
                    c->texture->loadYUV (c->pictureBuffer.data(), c->pictureWidth, c->pictureHeight, c->pixelClass);
                }
                c->newPicture = 0;   // without a buffer: a redraw was asked for before any picture came
            }
        }
        channelpipeline::applyFisheyeMove (*c);
    }
}

bool ReplayObject::checkForNewFrames()
{
    bool any = false;
    for (auto& c : channels)
        // A plain channel's electronic move is drawn from its values at once; only a fisheye
        // view's move waits for this thread.
        if (c->newPicture.load() != 0 || (c->moveCommand.load() != 0 && c->fisheyeMode.load() != 0))
            any = true;
    if (any)
        updateTexturesAndData();
    return any;
}

int ReplayObject::getTextureID (int key)
{
    auto* c = channelForKey (key);
    return c != nullptr && c->texture != nullptr ? c->texture->getTextureID() : 0;
}

std::shared_ptr<const kavro::ArgbImage> ReplayObject::getPmOverlay (int key, int index)
{
    auto* c = channelForKey (key);
    if (c == nullptr)
        return nullptr;
    // The shared pointer keeps the image alive after the lock is released, even if a later record
    // replaces the overlay.
    const juce::ScopedLock sl (c->lock);
    return c->bitmaps.overlay (index);
}

// Read from the value storeChannelPicture publishes, so no channel lock is needed. 4:2:2 pictures
// give 2, other classes 1 and an unknown key 0.
int ReplayObject::getTextureMode (int key)
{
    if (channelForKey (key) == nullptr)
        return 0;
    return shownClass[(size_t) key - 1].load() == pixelclass::yuv422 ? 2 : 1;
}

int ReplayObject::getFisheyeMode (int key)
{
    auto* c = channelForKey (key);
    return c != nullptr ? c->fisheyeMode.load() : 0;
}

int ReplayObject::setFisheyeMode (int key, int m)
{
    if (auto* c = channelForKey (key))
        c->fisheyeMode = m;
    return m;
}

float ReplayObject::getDigitalZoom (int key, int n)
{
    auto* c = channelForKey (key);
    return c != nullptr ? channelpipeline::digitalZoom (*c, n) : 1.0f;
}

// The same value goes to the plain and the fisheye zoom, so it holds whichever view is drawn.
// Setting a zoom also enables the fisheye view, which starts disabled; the pan setters do not.
void ReplayObject::setDigitalZoom (int key, int n, float z)
{
    if (auto* c = channelForKey (key))
    {
        c->zoom[(size_t) subView (n)] = z;
        c->fishZoom[(size_t) subView (n)] = z;
        c->fishDisabled[(size_t) subView (n)] = 0;
    }
}

// Resets the plain zoom of all views; pans and fisheye zooms keep their values.
void ReplayObject::resetDigitalZoom()
{
    for (auto& c : channels)
        for (auto& z : c->zoom)
            z = 1.0f;
}

float ReplayObject::getDigitalPanX (int key, int n)
{
    auto* c = channelForKey (key);
    return c != nullptr ? c->panX[(size_t) subView (n)].load() : 0.0f;
}

float ReplayObject::getDigitalPanY (int key, int n)
{
    auto* c = channelForKey (key);
    return c != nullptr ? c->panY[(size_t) subView (n)].load() : 0.0f;
}

void ReplayObject::setDigitalPanX (int key, int n, float v)
{
    if (auto* c = channelForKey (key))
    {
        // In the plain view the value rests at 0, in the fisheye view at half pi, so a caller has
        // to know which of the two it is setting.
        c->panX[(size_t) subView (n)] = v;
        c->fishPanH[(size_t) subView (n)] = v;
    }
}

void ReplayObject::setDigitalPanY (int key, int n, float v)
{
    if (auto* c = channelForKey (key))
    {
        c->panY[(size_t) subView (n)] = v;
        c->fishPanV[(size_t) subView (n)] = v;
    }
}

void ReplayObject::moveDigitalPtz (int key, int n, int command, int moveSpeed)
{
    if (auto* c = channelForKey (key))
        channelpipeline::moveDigitalPtz (*c, n, command, moveSpeed);
}

// Sizes are those of the last stored picture, published apart from the buffer so that callers need
// no lock; the texture may still hold the one before.
int ReplayObject::getWidth (int key) { return channelForKey (key) != nullptr ? shownWidth[(size_t) key - 1].load() : 0; }
int ReplayObject::getHeight (int key) { return channelForKey (key) != nullptr ? shownHeight[(size_t) key - 1].load() : 0; }

// Each camera's pictures and fisheye view live in its own channel, whatever camera the tile
// selected, so its lens values are read there too.
int ReplayObject::getFishMapWidth (int key) { auto* c = channelForKey (key); return c != nullptr ? c->fisheyeWidth.load() : 0; }
int ReplayObject::getFishMapHeight (int key) { auto* c = channelForKey (key); return c != nullptr ? c->fisheyeHeight.load() : 0; }
int ReplayObject::getFishMapCenterX (int key) { auto* c = channelForKey (key); return c != nullptr ? c->lensCentreX.load() : 0; }
int ReplayObject::getFishMapCenterY (int key) { auto* c = channelForKey (key); return c != nullptr ? c->lensCentreY.load() : 0; }
float ReplayObject::getFishMapRadius (int key) { auto* c = channelForKey (key); return c != nullptr ? c->lensRatio.load() : 1.0f; }
int ReplayObject::getFishMapMode (int key) { auto* c = channelForKey (key); return c != nullptr ? c->lensType.load() : 0; }

float ReplayObject::getFishZoom (int key, int n) { auto* c = channelForKey (key); return c != nullptr ? c->fishZoom[(size_t) subView (n)].load() : 1.0f; }
float ReplayObject::getFishPanH (int key, int n) { auto* c = channelForKey (key); return c != nullptr ? c->fishPanH[(size_t) subView (n)].load() : halfPi; }
float ReplayObject::getFishPanV (int key, int n) { auto* c = channelForKey (key); return c != nullptr ? c->fishPanV[(size_t) subView (n)].load() : halfPi; }
// An unknown key counts as disabled, while the zoom and pan getters above fall back to the values
// a fresh view has.
bool ReplayObject::getFishIsDisabled (int key, int n) { auto* c = channelForKey (key); return c == nullptr || c->fishDisabled[(size_t) subView (n)].load() != 0; }
int ReplayObject::getWidthAspect (int key) { auto* c = channelForKey (key); return c != nullptr ? c->widthAspect.load() : 0; }
int ReplayObject::getHeightAspect (int key) { auto* c = channelForKey (key); return c != nullptr ? c->heightAspect.load() : 0; }
int ReplayObject::getFramesPerSecond (int key) { auto* c = channelForKey (key); return c != nullptr ? c->framesPerSecond.load() : 0; }

// The share of the texture's height that the picture fills, for textures larger than the picture:
// 1080 rows in a texture of 2048 give about 0.527. Returns 0 until a texture with a size exists,
// which avoids dividing by zero.
float ReplayObject::getfullHeight (int key)
{
    auto* c = channelForKey (key);
    if (c == nullptr || c->texture == nullptr || c->texture->getHeight() <= 0)
        return 0.0f;
    return (float) getHeight (key) / (float) c->texture->getHeight();
}

float ReplayObject::getfullWidthProportion (int key)
{
    auto* c = channelForKey (key);
    if (c == nullptr || c->texture == nullptr || c->texture->getWidth() <= 0)
        return 0.0f;
    return (float) getWidth (key) / (float) c->texture->getWidth();
}

float ReplayObject::getfullHeightProportion (int key)
{
    auto* c = channelForKey (key);
    if (c == nullptr || c->texture == nullptr || c->texture->getHeight() <= 0)
        return 0.0f;
    return (float) (getHeight (key) - 2) / (float) c->texture->getHeight();
}

juce::String ReplayObject::getTitle (int key)
{
    auto* c = channelForKey (key);
    if (c == nullptr)
        return {};
    juce::String title;
    {
        const juce::ScopedLock sl (c->lock);
        title = c->title;
    }
    return c->hold.load() != 0 ? title + "    (HOLD)" : title;
}

// Switches the hold of one camera. While it is set, pictures are still decoded into the buffer,
// but copyHeaderValues keeps the time and storeChannelPicture does not raise newPicture, so it
// asks for no upload.
bool ReplayObject::toggleChannel (int key)
{
    auto* c = channelForKey (key);
    if (c == nullptr)
        return false;
    const int next = c->hold.load() != 0 ? 0 : 1;
    c->hold = next;
    return next != 0;
}

juce::int64 ReplayObject::getSequenceMask()
{
    juce::uint64 mask = 0;
    {
        std::lock_guard<std::recursive_mutex> guard (cursorLock);
        auto& p = cursor.partition();
        if (! cursor.currentIsPair && p.isOpen())
        {
            const int count = (int) p.dataHeader.recordCount;
            // The mask of kind k is used when recordCount is at least k, and that of kind 0 in any
            // case: a count of 3 takes kinds 0 to 3 and leaves out 10 and 11.
            for (int kind : { 0, 1, 2, 3, 10, 11 })
                if (count > kind - 1 || kind == 0)
                    mask |= (juce::uint64) p.dataHeader.cameraMasks[kind][0]
                            | ((juce::uint64) p.dataHeader.cameraMasks[kind][1] << 32);
        }
    }
    // Pairs, and partitions whose masks are empty, fall back to the mask gathered over the whole
    // list while loading.
    if (mask == 0)
        mask = fileCameraMask.load();
    return (juce::int64) mask;
}

//==============================================================================
// Texts

juce::String ReplayObject::formatTimeText (juce::int64 t, int milliseconds, bool withMilliseconds) const
{
    // The callers have already added the UTC offset to t, so it is broken down as UTC; a local
    // conversion would shift it a second time.
    const std::time_t when = (std::time_t) t;
    std::tm broken {};
    if (gmtime_r (&when, &broken) == nullptr)
        return {};
    char timePart[40] = {}, datePart[40] = {};
    // Limiting the output to 39 of 40 zeroed bytes leaves the last one 0, so the text ends even
    // when a format does not fit.
    std::strftime (timePart, 39, timeFormat.toRawUTF8(), &broken);
    std::strftime (datePart, 39, dateFormat.toRawUTF8(), &broken);
    if (withMilliseconds)
        return juce::String (timePart) + juce::String::formatted (".%03d", milliseconds % 1000) + " " + juce::String (datePart);
    return juce::String (timePart) + " " + juce::String (datePart);
}

juce::String ReplayObject::getTime (int key)
{
    auto* c = channelForKey (key);
    if (c == nullptr || c->pictureTime.load() == 0)
        return {};
    // The time is kept in an int, so values from 0x80000000 on are negative there; going through
    // the unsigned type restores them before the offset is added. 0x80000000 becomes 2147483648
    // and not -2147483648.
    const juce::int64 t = (juce::int64) (juce::uint32) c->pictureTime.load() + c->utcOffset.load();
    return formatTimeText (t, (int) c->prevMilliseconds.load(), showMilliseconds.load() != 0);
}

juce::String ReplayObject::getTimelineStartText (int)
{
    const juce::int64 t = (juce::int64) timelineStart.load() + utcOffset.load();
    return t > 0 ? formatTimeText (t, 0, false) : juce::String();
}

juce::String ReplayObject::getCurrentTimeText (int)
{
    const juce::int64 t = (juce::int64) timelineEnd.load() + utcOffset.load();
    return t > 0 ? formatTimeText (t, 0, false) : juce::String();
}

juce::StringArray ReplayObject::getVsdData (int key)
{
    juce::StringArray result;
    auto* c = channelForKey (key);
    if (c == nullptr)
        return result;
    juce::StringArray lines;
    {
        const juce::ScopedLock sl (c->lock);
        if (c->channelText.isNotEmpty())
            lines.addLines (c->channelText);
    }
    for (const auto& line : lines)
    {
        if (line.isEmpty())
            continue;
        // The name before the first colon must be exactly Draw: the line Draw:1,2 yields 1,2,
        // while draw:1,2 and a line without a colon are left out.
        const int colon = line.indexOfChar (':');
        if (colon >= 0 && line.substring (0, colon) == "Draw")
            result.add (line.substring (colon + 1));
    }
    return result;
}

juce::String ReplayObject::getEmbeddedData (int key)
{
    auto* c = channelForKey (key);
    if (c == nullptr)
        return {};
    const juce::ScopedLock sl (c->lock);
    return c->channelText;
}

void ReplayObject::getPbmStats (const juce::String& request)
{
    channelpipeline::evaluateThermalRequest (*channels[0], request);
}

// Hands texts that have arrived since the last call to the store. They are copied and their marks
// cleared under the channel lock, so each goes out once, and parsed after the lock is released.
// The parts of a variable table are taken from channel 0, whatever key is asked for, because
// handleTextRecord puts them there.
void ReplayObject::processEmbeddedData (SysVarStoreVer2* store, int key, const juce::String& suffix)
{
    auto* c = channelForKey (key);
    if (store == nullptr || c == nullptr)
        return;
    try
    {
        juce::StringArray texts;
        juce::Array<int> kinds;
        {
            const juce::ScopedLock sl (c->lock);
            if (c->channelTextNew)
            {
                texts.add (c->channelText + suffix);
                kinds.add (streamdata::kindSiteVariableLines);
                c->channelTextNew = false;
            }
            // The kind serves as the mark too: nonzero means a text is waiting.
            if (c->cameraInfoKind != 0)
            {
                texts.add (c->cameraInfoText);
                kinds.add (c->cameraInfoKind);
                c->cameraInfoKind = 0;
            }
            if (c->embeddedText16New)
            {
                texts.add (c->embeddedText16);
                kinds.add (streamdata::kindNvrAnalytics);
                c->embeddedText16New = false;
            }
            if (c->embeddedText17New)
            {
                texts.add (c->embeddedText17);
                kinds.add (streamdata::kindDebug);
                c->embeddedText17New = false;
            }
        }
        auto& c0 = *channels[0];
        {
            const juce::ScopedLock sl (c0.lock);
            // A variable table, as from a device: names, a second text and values, handed
            // over once the values (the last of the three) have come.
            if (c0.embeddedText18New)
            {
                texts.add (c0.embeddedTextA);
                kinds.add (streamdata::kindColumnNames);
                texts.add (c0.embeddedTextB);
                kinds.add (streamdata::kindIgnored);
                texts.add (c0.embeddedText18);
                kinds.add (streamdata::kindColumnValues);
                c0.embeddedText18New = false;
            }
        }
        // The store takes its own lock; the channel lock is not held while it parses.
        for (int i = 0; i < texts.size(); ++i)
            store->processMimeData (texts[i], kinds[i], 0);
    }
    catch (const std::exception& e)
    {
        // The marks were cleared before parsing, so a text that throws is not offered again on the
        // next call.
        logPrintf ("ReplayObject::processEmbeddedData: %s", e.what());
    }
    catch (...)
    {
        logPrintf ("ReplayObject::processEmbeddedData: unknown exception");
    }
}

//==============================================================================
// Status

juce::String ReplayObject::modeName (int m)
{
    switch (m)
    {
        case modePlay: return "Play";
        case modePaused: return "Pause";
        case modeRewind: return "Rwnd";
        case modeFastForward: return "FFwd";
        case modeFrameReverse: return "FRwd";
        case modeFrameAdvance: return "FAdv";
        case modeFrameGoto: case modeGotoLocal: case modeGotoUtc: return "GotoUTC";
        default: return "Stop";
    }
}

// Tells the listeners the state and position. With a channel index it sends once per change of
// that channel's time, which is in whole seconds, so 25 pictures within one second cause one
// message. A negative index skips this test and sends in any case.
void ReplayObject::sendStatus (int channelIndex)
{
    auto& c = *channels[(size_t) juce::jlimit (0, maxChannels - 1, channelIndex)];
    if (channelIndex >= 0)
    {
        const int t = c.pictureTime.load();
        if (t == c.lastStatusTime.load())
            return;
        c.lastStatusTime = t;
    }
    juce::String id, site;
    {
        // Copied first, so that listeners are called without textLock and may themselves call
        // getIdentifier or setSiteId: the mutex is not recursive.
        std::lock_guard<std::mutex> guard (textLock);
        id = identifier.substring (0, 6);
        site = siteId;
    }
    auto* o = new juce::DynamicObject();
    juce::var message (o);
    o->setProperty ("type", "Status");
    o->setProperty ("origin", "ReplayObject");
    o->setProperty ("action", "change");
    o->setProperty ("id", id);
    o->setProperty ("siteId", site);
    o->setProperty ("hasLive", false);
    const int shownMode = mode.load();
    o->setProperty ("state", shownMode);
    o->setProperty ("sstate", modeName (shownMode));
    // The wind's multiplier, so that a control can resume it where it was.
    o->setProperty ("speed", shownMode == modeRewind || shownMode == modeFastForward ? speed.load() : 1);
    o->setProperty ("timeline", getTimeVal (0));
    o->setProperty ("offset", getTimeValoffset (0));
    callListeners ([&] (VideoObject::Listener& l) { l.videoObjectMessage (id, message); });
}

//==============================================================================
// Loading

int ReplayObject::openFileList (const juce::Array<juce::var>& files) { return loadFiles (files, true); }
int ReplayObject::appendFiles (const juce::Array<juce::var>& files) { return loadFiles (files, false); }

// Merges files into a list ordered by start time, then rebuilds the timeline, the camera mask and
// the cursor's list from it and opens the first file. A file that cannot be read is logged and
// left out. The result is the length of the whole list, with earlier files when appending, and
// says nothing of whether the first file opened.
int ReplayObject::loadFiles (const juce::Array<juce::var>& files, bool replace)
{
    std::lock_guard<std::recursive_mutex> guard (cursorLock);
    std::vector<ReplayFileEntry> list;
    std::vector<juce::uint64> masks;
    if (! replace)
    {
        list = cursor.files();
        masks = fileMasks;
    }
    for (const auto& v : files)
    {
        const juce::String path = v.toString();
        const auto ext = extensionOf (path);
        ReplayFileEntry entry;
        uint64_t mask = 0;
        bool ok = false;
        if (ext == ".par")
        {
            entry.path = path.toStdString();
            ok = partition_peek (entry.path.c_str(), &entry.start, &entry.end, &mask) == 0;
        }
        else if (ext == ".idx" || ext == ".vid")
        {
            // Either file of a pair may be given: both names are built from the shared stem, and
            // both extensions are four characters long. A.vid leads to A.idx and A.vid.
            const auto stem = path.dropLastCharacters (4);
            const bool upper = path.endsWith (".IDX") || path.endsWith (".VID");
            entry.isPair = true;
            // The other file of the pair may differ in the case of its name.
            entry.idxPath = replayio::existingPathIgnoringCase ((stem + (upper ? ".IDX" : ".idx")).toStdString());
            entry.vidPath = replayio::existingPathIgnoringCase ((stem + (upper ? ".VID" : ".vid")).toStdString());
            entry.path = entry.idxPath;
            ok = idxfile_peek (entry.idxPath.c_str(), &entry.start, &entry.end, &mask, &entry.usableCount) == 0;
        }
        if (! ok)
        {
            logPrintf ("TReplay: cannot load %s", path.toRawUTF8());
            continue;
        }
        // A ".vid" and its ".idx" given together are one recording.
        bool duplicate = false;
        // entry.path is the index path for either name, so the second one compares equal; a
        // partition listed twice is dropped likewise.
        for (const auto& e : list)
            duplicate = duplicate || (e.path == entry.path);
        if (duplicate)
            continue;
        size_t at = 0;
        // Passing equal starts keeps files with the same start in the order given: 100 inserted
        // into 100, 200 goes to place 1. The masks are inserted at the same place, since both
        // lists share one index.
        while (at < list.size() && list[at].start <= entry.start)
            ++at;
        list.insert (list.begin() + (std::ptrdiff_t) at, entry);
        masks.insert (masks.begin() + (std::ptrdiff_t) at, (juce::uint64) mask);
    }

    juce::uint32 start = 0, end = 0;
    juce::uint64 cameraMask = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        // A start of 0 is left out, as it would pull the timeline back to 1970.
        if (list[i].start != 0 && (start == 0 || list[i].start < start))
            start = list[i].start;
        end = juce::jmax (end, list[i].end);
        cameraMask |= masks[i];
    }
    timelineStart = start;
    timelineEnd = end;
    fileCameraMask = cameraMask;
    utcOffset = 0;
    fileMasks = masks;
    // This closes the open file, so the position is lost even when appending; the replay starts
    // again with the first file.
    cursor.setFiles (list);
    if (list.empty())
        return 0;

    const bool pair = list[0].isPair;
    const int opened = cursor.openFile (0);
    if (pair)
        logPrintf (opened == 0 ? "TReplay: Idxfile loaded" : "TReplay: Idxfile Error");
    else
        logPrintf (opened == 0 ? "TReplay: Parfile loaded" : "TReplay: Parfile Error");
    if (! pair && opened == 0)
    {
        auto& p = cursor.partition();
        // The call without a buffer returns the size, which sizes the buffer for the second call.
        // The extra byte keeps the text ended by 0.
        const int size = partition_read_xml (&p, nullptr, -1);
        if (size > 0)
        {
            std::vector<char> text ((size_t) size + 1, 0);
            const int n = partition_read_xml (&p, text.data(), size);
            if (n > 0)
                readLensInfo (validUtf8Text (text.data(), (size_t) n), -1);
        }
    }
    return (int) list.size();
}

void ReplayObject::buildCameraList (juce::StringArray& cameras)
{
    const auto mask = (juce::uint64) getSequenceMask();
    // Bit 0 stands for camera 1: the mask 5 lists Camera 1 and Camera 3.
    for (int i = 0; i < maxChannels; ++i)
        if ((mask >> i) & 1)
            cameras.add ("Camera " + juce::String (i + 1));
}

void ReplayObject::listReplayItems (juce::StringArray& items)
{
    items.clear();
    std::lock_guard<std::recursive_mutex> guard (cursorLock);
    for (const auto& f : cursor.files())
        items.add (juce::String (f.isPair ? f.vidPath : f.path));
}

// Collects the events of the partitions as JSON texts. It works on a copy of the list with readers
// of its own, so the replay keeps its position and cursorLock is not held while files are read.
// Pairs are passed over, as are sections without an Events array.
void ReplayObject::readDatabaseSection (juce::StringArray& records)
{
    records.clear();
    std::vector<ReplayFileEntry> list;
    {
        std::lock_guard<std::recursive_mutex> guard (cursorLock);
        list = cursor.files();
    }
    juce::String id, site;
    {
        std::lock_guard<std::mutex> guard (textLock);
        id = identifier;
        site = siteId;
    }
    for (const auto& f : list)
    {
        if (f.isPair)
            continue;
        std::unique_ptr<PartitionFile, void (*) (PartitionFile*)> reader (partition_new(), partition_free);
        reader->name = f.path;
        if (partition_open (reader.get()) != 0)
        {
            logPrintf ("TReplay: Parfile Error");
            break;
        }
        const int size = partition_read_dbf (reader.get(), nullptr, -1);
        if (size <= 0)
            continue;
        std::vector<char> text ((size_t) size + 1, 0);
        const int n = partition_read_dbf (reader.get(), text.data(), size);
        if (n <= 0)
            continue;
        const auto parsed = parseUntrustedJson(validUtf8Text (text.data(), (size_t) n));
        const auto* events = parsed["Events"].getArray();
        if (events == nullptr)
            continue;
        for (const auto& e : *events)
        {
            auto* o = new juce::DynamicObject();
            juce::var event (o);
            o->setProperty ("utc", e["UTC"]);
            o->setProperty ("offset", e["Offset"]);
            o->setProperty ("phys_camera_num", e["Camera"]);
            o->setProperty ("alias_camera_num", e["Camera"]);
            o->setProperty ("ctitle", e["CTitle"].toString());
            o->setProperty ("alarmText", e["Title"].toString());
            o->setProperty ("title", e["Title"].toString());
            o->setProperty ("duration", e["Duration"]);
            o->setProperty ("archive", e["Archive"]);
            o->setProperty ("site_id", site);
            o->setProperty ("id", id);
            records.add (juce::JSON::toString (event, true));
        }
    }
}

// Takes site, titles and lens values from an info document. With cameraIndex -1 each listed camera
// sets its own channel; an index of 0 or more limits the camera values to that channel, as for a
// record that belongs to one camera.
void ReplayObject::readLensInfo (const juce::String& xml, int cameraIndex)
{
    auto root = parseUntrustedXml (xml);
    if (root == nullptr || root->getTagName() != "info")
        return;
    const auto site = root->getChildElementAllSubText ("siteId", {}).trim();
    if (site.isNotEmpty())
        setSiteId (site);
    auto* list = root->getChildByName ("cameraList");
    if (list == nullptr)
        return;
    int position = 0;
    for (auto* cam : list->getChildIterator())
    {
        const auto idText = cam->getChildElementAllSubText ("id", {}).trim();
        // Ids count from 1; without one the place in the list is used, so the third entry is
        // camera 3.
        const int number = idText.isNotEmpty() ? leadingInt(idText) : position + 1;
        ++position;
        const int index = cameraIndex >= 0 ? cameraIndex : number - 1;
        if (index < 0 || index >= maxChannels)
            continue;
        // For a single channel, entries with another id are passed over: index 4 takes id 5 and an
        // entry without an id, but not id 6.
        if (cameraIndex >= 0 && idText.isNotEmpty() && number - 1 != cameraIndex)
            continue;
        auto& c = *channels[(size_t) index];
        auto title = cam->getChildElementAllSubText ("title", {}).trim();
        if (title.isEmpty())
            title = "Camera " + juce::String (index + 1);
        {
            const juce::ScopedLock sl (c.lock);
            c.title = title;
        }
        auto* lens = cam->getChildByName ("lens");
        if (lens == nullptr)
            continue;
        const auto type = lens->getChildElementAllSubText ("lensType", {}).trim();
        c.lensType = type == "FishEye" ? 1 : (type == "FishEyeDepressive" ? 2 : 0);
        c.lensPitch = leadingInt(lens->getChildElementAllSubText ("lensPitch", {}).trim());
        const float ratio = lens->getChildElementAllSubText ("lensProjectedDiameterToSensorHeightRatio", {}).trim().getFloatValue();
        // A missing or unreadable ratio reads as 0, which would leave a lens circle without size,
        // so 1 is used.
        c.lensRatio = ratio > 0.0f ? ratio : 1.0f;
        int x = 0, y = 0;
        const auto centre = lens->getChildElementAllSubText ("lensCentre", {}).trim();
        // Both numbers must be there, as in 960x540; otherwise the earlier centre stays.
        if (std::sscanf (centre.toRawUTF8(), "%dx%d", &x, &y) == 2)
        {
            c.lensCentreX = x;
            c.lensCentreY = y;
        }
        // A camera recorded through a fisheye lens is dewarped as it is live; the mode goes last,
        // so that a view made meanwhile is made with this lens.
        c.fisheyeMode = channelpipeline::fisheyeModeForLens (c.lensType.load(), c.lensPitch.load());
    }
}

//==============================================================================
// Map hotspot arrows

void ReplayObject::decodeHotspots (const juce::String& text)
{
#if BT_REPLAY_HOTSPOTS
    if (hotspots != nullptr)
        hotspots->decodeSvars (text);
#else
    juce::ignoreUnused (text);
#endif
}

void ReplayObject::takePendingSvars()
{
    juce::String text;
    {
        std::lock_guard<std::mutex> guard (svarsLock);
        // Swapping empties the pending text and keeps the lock short; decoding runs after its
        // release.
        std::swap (text, pendingSvars);
    }
    if (text.isNotEmpty())
        decodeHotspots (text);
}

bool ReplayObject::getHotspotTarget (int arrowIndex, int channel, float& x, float& y, float& angle, float& size)
{
#if BT_REPLAY_HOTSPOTS
    return hotspots != nullptr && hotspots->getHotspotTarget (arrowIndex, channel, x, y, angle, size);
#else
    juce::ignoreUnused (arrowIndex, channel, x, y, angle, size);
    return false;
#endif
}

void ReplayObject::updateHotspot (int arrowIndex, int channel, float x, float y, const juce::Rectangle<int>& area)
{
#if BT_REPLAY_HOTSPOTS && JUCE_MODULE_AVAILABLE_juce_graphics
    if (hotspots != nullptr)
        hotspots->updateHotspot (arrowIndex, channel, x, y, { area.getX(), area.getY(), area.getWidth(), area.getHeight() });
#else
    juce::ignoreUnused (arrowIndex, channel, x, y, area);
#endif
}

int ReplayObject::getHotspots (int channel, int px, int py)
{
#if BT_REPLAY_HOTSPOTS
    return hotspots != nullptr ? (int) hotspots->getHotspots (channel, px, py) : 0;
#else
    juce::ignoreUnused (channel, px, py);
    return 0;
#endif
}

//==============================================================================
// Frame processing (replay thread)

void ReplayObject::storeText (int channel, const juce::uint8* text, size_t length, bool skip)
{
    // A skipped frame leaves the text alone; otherwise the new text replaces one that was not yet
    // taken.
    if (skip)
        return;
    auto& c = *channels[(size_t) channel];
    const auto value = asciiText (text, length);
    const juce::ScopedLock sl (c.lock);
    c.channelText = value;
    c.channelTextNew = true;
}

// Takes title, time, offset and aspect from a picture header. It has to run before the picture is
// decoded: a changed format drops the codec here, and decodeChannelFrame then opens a fresh one
// for the new stream.
void ReplayObject::copyHeaderValues (int channel, const kavro::PictureHeader& h)
{
    auto& c = *channels[(size_t) channel];
    {
        const juce::ScopedLock sl (c.lock);
        c.title = juce::String (kavro::headerText (h.title));
    }
    if (c.hold.load() == 0)
    {
        // The offset is taken from the first picture only; the time from every picture.
        if (c.pictureTime.load() == 0)
            c.utcOffset = kavro::utcOffsetSecondsOr (h.utcOffset, c.utcOffset.load(), fieldReports, "TReplay");
        c.pictureTime = (int) h.time;
        c.prevMilliseconds = h.milliseconds;
    }
    // The aspect is in the high byte of each word: 0x1000 and 0x0900 give 16 and 9.
    c.widthAspect = (h.aspectWord1 >> 8) & 0xff;
    c.heightAspect = (h.aspectWord2 >> 8) & 0xff;
    if (channelpipeline::formatChanged (c, h) && c.codec != nullptr)
    {
        c.codec->close();
        c.codec.reset();
    }
}

// Routes one record by its type to the picture, audio, layout or text path. frame.camera counts
// from 0, unlike the keys of the public getters. The length test comes first because the magic is
// read from the first four bytes; records of an unknown type are dropped.
void ReplayObject::processFrame (const FrameDescriptor& frame, juce::uint8* data, int length)
{
    if (data == nullptr || length <= 8 || frame.camera < 0 || frame.camera >= maxChannels)
        return;
    const int ch = frame.camera;
    const std::span<const juce::uint8> bytes (data, (size_t) length);
    const juce::uint32 magic = le32 (data);

    switch (frame.type)
    {
        case 0:
        case 2:
        case 3:
        case 10:
        case 11:
        case 20:
        case 21:
        case 22:
        case 23:
        {
            const bool newMagic = magic == kavro::pictureHeaderMagic;
            // The old magic is accepted for type 0 alone, and types other than 0 are taken from
            // partitions only.
            if (! newMagic && ! (frame.type == 0 && magic == kavro::pictureHeaderMagicOld))
                return;
            if (frame.type != 0 && frame.sourceKind != sourcePartition)
                return;
            // Every length in the header is checked against the frame before use.
            auto split = kavro::splitPictureFrame (bytes);
            if (! split)
            {
                logPrintf ("TReplay: bad picture record (%d bytes)", length);
                return;
            }
            auto& h = split->header;
            const auto* text = split->text.data();
            const auto textLength = split->text.size();
            const bool h264Format = h.format == 7 || h.format == 8;

            if (frame.type == 0 && ! h264Format && (! newMagic || h.mode == 1))
            {
                // Older headers, and pictures marked as bare entropy data, come without
                // their JPEG headers: rebuild them from the picture header.
                std::vector<juce::uint8> jpeg ((size_t) kavro::jpegHeaderCapacity + split->picture.size() + 2);
                const int headerLength = kavro::buildJpegHeader (jpeg.data(), h);
                if (headerLength <= 0)
                    return;
                std::memcpy (jpeg.data() + headerLength, split->picture.data(), split->picture.size());
                const size_t total = (size_t) headerLength + split->picture.size();
                // FF D9 is the JPEG end-of-image marker; the two extra bytes of the allocation
                // above are for it.
                jpeg[total] = 0xFF;
                jpeg[total + 1] = 0xD9;
                storeText (ch, text, textLength, frame.skip);
                copyHeaderValues (ch, h);
                decodeChannelFrame (ch, jpeg.data(), (int) total + 2, 0, frame, true);
                return;
            }

            storeText (ch, text, textLength, frame.skip);
            copyHeaderValues (ch, h);
            if ((frame.type == 2 || frame.type == 3) && (h.status & kavro::statusExtensionBlocks) != 0)
            {
                if (analyticsAllowed())
                {
                    auto& c = *channels[(size_t) ch];
                    // The blocks are read from the frame outside the lock; only storing them into
                    // the channel's bitmaps needs it.
                    const auto blocks = kavro::readBitmapBlocks (h, bytes);
                    const juce::ScopedLock sl (c.lock);
                    for (const auto& block : blocks)
                        kavro::handleBitmapBlock (block, c.bitmaps, maskOverlayMode.load(), smokeOverlayMode.load(), &fieldReports);
                }
                h.status &= ~kavro::statusExtensionBlocks;
            }
            // Types 0, 2 and 3 with format 7 or 8 are sent to the H.264 decoder as kind 10; the
            // other types choose their decoder by themselves, so 20 stays HEVC.
            int kind = frame.type;
            if (frame.type == 0)
                kind = h264Format ? 10 : 0;
            else if ((frame.type == 2 || frame.type == 3) && h264Format)
                kind = 10;
            decodeChannelFrame (ch, split->picture.data(), (int) split->picture.size(), kind, frame, true);
            return;
        }

        case 1:
        {
            kavro::PictureHeader h = kavro::makeClearedHeader();
            std::string extra;
            std::vector<juce::uint8> jpeg (data, data + length);
            // A plain JPEG carries no aspect: the shape of an earlier picture must not stay.
            channels[(size_t) ch]->widthAspect = 0;
            channels[(size_t) ch]->heightAspect = 0;
            // The comment is parsed from the copy, so the decoder below gets the bytes as they
            // came. Without a usable comment the picture is still decoded and keeps the earlier
            // title and time.
            if (kavro::parseImageComment (jpeg.data(), h, jpeg.size(), &extra) >= 0)
            {
                auto& c = *channels[(size_t) ch];
                {
                    const juce::ScopedLock sl (c.lock);
                    c.title = juce::String (kavro::headerText (h.title));
                }
                if (c.pictureTime.load() == 0)
                    c.utcOffset = kavro::utcOffsetSecondsOr (h.utcOffset, c.utcOffset.load(), fieldReports, "TReplay");
                if (c.hold.load() == 0)
                {
                    c.pictureTime = (int) h.time;
                    c.prevMilliseconds = h.milliseconds;
                }
                storeText (ch, reinterpret_cast<const juce::uint8*> (extra.data()), extra.size(), frame.skip);
            }
            // The last argument is false: a plain JPEG is announced as soon as it is decoded,
            // without waiting for the frame's clock.
            decodeChannelFrame (ch, data, length, 0, frame, false);
            return;
        }

        case 4:
            handleAudio (frame, data, length);
            return;

        case 8:
            handleLayoutText (data, length);
            return;

        case 12:
        case 15:
        case 16:
        case 17:
        case 18:
        {
            // handleTextRecord subtracts the header size from the length in an unsigned type, so
            // shorter records must end here.
            if (frame.sourceKind != sourcePartition || magic != kavro::pictureHeaderMagic || length < headerBytes)
                return;
            kavro::PictureHeader h;
            if (! kavro::readPictureHeader (bytes, h, false))
                return;
            handleTextRecord (frame, h, data, length);
            return;
        }

        default:
            return;
    }
}

// Stores the text behind the header for processEmbeddedData to take, except that type 15 goes
// straight to the hotspots. The text's length is in pictureSize and is checked against the bytes
// present before it is used.
void ReplayObject::handleTextRecord (const FrameDescriptor& frame, const kavro::PictureHeader& h,
                                     const juce::uint8* data, int length)
{
    const size_t available = (size_t) length - (size_t) headerBytes;
    if (h.pictureSize > available)
    {
        logPrintf ("TReplay: text record longer than its frame (%u)", (unsigned) h.pictureSize);
        return;
    }
    const auto text = asciiText (data + headerBytes, h.pictureSize);
    switch (frame.type)
    {
        case 12:
        {
            // Parsed before the lock is taken, so the XML work does not hold up other users of the
            // channel; it locks by itself where it stores the title.
            readLensInfo (text, frame.camera);
            auto& c = *channels[(size_t) frame.camera];
            const juce::ScopedLock sl (c.lock);
            c.cameraInfoText = text;
            c.cameraInfoKind = 9;
            break;
        }
        case 15:
            decodeHotspots (text);
            break;
        case 16:
        {
            auto& c = *channels[(size_t) frame.camera];
            const juce::ScopedLock sl (c.lock);
            c.embeddedText16 = text;
            c.embeddedText16New = true;
            break;
        }
        case 17:
        {
            auto& c = *channels[(size_t) frame.camera];
            const juce::ScopedLock sl (c.lock);
            // Texts that come before the last was taken are added to it, up to a bound: each
            // addition copies what is there, and a recording played fast, or while nothing
            // takes the texts, brings them by the thousand.
            if (! c.embeddedText17New)
                c.embeddedText17 = text;
            else if (c.embeddedText17.length() < maxPendingDebugText)
                c.embeddedText17 += text;
            // The length was tested before adding, so the bound can be passed once: 65000
            // characters waiting plus 2000 make 67000, and later texts are dropped until these are
            // taken.
            c.embeddedText17New = true;
            break;
        }
        case 18:
        {
            auto& c = *channels[0];
            const juce::ScopedLock sl (c.lock);
            // Formats 15 and 16 carry the first two parts and only store them; any other format
            // carries the values and marks the table complete, so these must come last.
            if (h.format == 15)
                c.embeddedTextA = text;
            else if (h.format == 16)
                c.embeddedTextB = text;
            else
            {
                c.embeddedText18 = text;
                c.embeddedText18New = true;
            }
            break;
        }
        default: break;
    }
}

void ReplayObject::handleLayoutText (const juce::uint8* data, int length)
{
    logPrintf ("LAYOUT");
    if (length <= layoutTextOffset)
        return;
    const std::string text (reinterpret_cast<const char*> (data) + layoutTextOffset, (size_t) (length - layoutTextOffset));
    const std::string bounded (text.c_str());   // find_param reads to the first NUL
    char value[130] = {};
    int layoutMode = 0;
    if (find_param ("ViewerLayout.Layout", bounded.c_str(), value) > 0)
    {
        const juce::String v (value);
        layoutMode = v == "Single" ? 0 : (v == "Four Way" ? 1 : (v == "Nine Way" ? 3 : 5));
    }
    int layoutCamera = 0;
    // Camera has precedence; of GotoCamera only the number before the first comma counts, so 5,3
    // gives 5.
    if (find_param ("ViewerLayout.Camera", bounded.c_str(), value) > 0)
        layoutCamera = leadingInt(juce::String (value));
    else if (find_param ("ViewerLayout.GotoCamera", bounded.c_str(), value) > 0)
        layoutCamera = leadingInt(juce::String (value).upToFirstOccurrenceOf (",", false, false));
    // The layout a recording asks for is noted only; the tile keeps the user's layout.
    if (layoutCamera != 0)
        logPrintf ("TReplay: layout %d camera %d", layoutMode, layoutCamera);
}

void ReplayObject::handleAudio (const FrameDescriptor& frame, const juce::uint8* data, int length)
{
    if (frame.skip || length < AudioBlockHeader::size || le32 (data) != audioMagic)
        return;
    const juce::uint32 offset = le32 (data + 12);
    const juce::uint32 count = le32 (data + 16);
    // Summed in 64 bits, as a 32-bit sum could wrap and pass: 0xFFFFFFF0 + 0x20 would become 0x10.
    // Blocks of four bytes or fewer are dropped.
    if (count <= 4 || (juce::uint64) AudioBlockHeader::size + offset + count > (juce::uint64) length)
        return;
    AudioBlockHeader header;
    std::memcpy (&header, data, sizeof (header));
    const juce::String id = getIdentifier().substring (0, 6);
    const auto* samples = data + AudioBlockHeader::size + offset;
    // The header is local and the samples lie in the caller's buffer, so a listener must copy what
    // it keeps.
    callListeners ([&] (VideoObject::Listener& l) { l.audioDataReceived (id, &header, samples, (int) count, frame.audioChannel); });
}

void ReplayObject::decodeChannelFrame (int channel, const juce::uint8* data, int size, int type,
                                       const FrameDescriptor& frame, bool waitForClock)
{
    auto& c = *channels[(size_t) channel];
    // Created with the first picture, and again after a format change, so cameras without pictures
    // hold no decoders.
    if (c.codec == nullptr)
    {
        c.codec = std::make_unique<CodecObject>();
        c.codec->initCodecs();
        c.codec->openDecoders();
    }
    // Stays -1 for a type without a decoder, which then counts as a failed decode unless the frame
    // is skipped.
    int stream = -1;
    switch (type)
    {
        case 0: case 1: stream = c.codec->getStreamJpeg(); break;
        case 2: case 3: stream = c.codec->getStreamMpeg4(); break;
        case 10: case 11: case 21: case 22: case 23: stream = c.codec->getStreamH264(); break;
        case 20: stream = c.codec->getStreamHevc(); break;
        default: break;
    }
    const AVFrame* picture = nullptr;
    if (stream >= 0 && data != nullptr && size > 0)
    {
        // The decoder reads up to its padding past the data.
        std::vector<juce::uint8> padded ((size_t) size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy (padded.data(), data, (size_t) size);
        AVPacket* packet = av_packet_alloc();
        if (packet != nullptr)
        {
            // The packet only points at the padded copy; freeing the packet leaves that memory to
            // the vector, which outlives the decoding call.
            packet->data = padded.data();
            packet->size = size;
            picture = c.codec->DecodeTimedVideo (packet, stream, type, frame.skip ? 1 : 0);
            av_packet_free (&packet);
        }
    }
    if (picture == nullptr)
    {
        if (! frame.skip)
        {
            channelDecodeFailed[(size_t) channel] = true;
            juce::Thread::sleep (2);
        }
        return;
    }
    channelDecodeFailed[(size_t) channel] = false;
    storeChannelPicture (channel, picture, waitForClock ? frame.clock : 0);
}

// Copies a decoded picture into the channel, then counts it, waits for its time and announces it.
// The wait comes after the copy and outside the lock, so the picture is ready when due and the
// render side is not blocked meanwhile.
void ReplayObject::storeChannelPicture (int channel, const AVFrame* frame, juce::uint32 clock)
{
    auto& c = *channels[(size_t) channel];
    {
        const juce::ScopedLock sl (c.lock);
        const auto picture = borrowedPicture (frame);
        const int cls = pixelclass::fromPixelFormat (picture.pixelFormat);
        // A fisheye picture is stored as the live source stores it: centred in a square that
        // holds the whole lens circle.
        const auto geometry = channelpipeline::storeGeometry (c.fisheyeMode.load(), c.lensRatio.load(), picture.width,
                                                              picture.height);
        if (geometry.W <= 0 || geometry.H <= 0)
            return;
        channelpipeline::prepareBuffer (c, geometry.W, geometry.H, cls);
        channelpipeline::copyPicture (c, picture, geometry.centred);
        channelpipeline::updateFisheyeView (c, picture.width, picture.height, geometry);
        // Published for getWidth, getHeight and getTextureMode, which take no lock.
        shownWidth[(size_t) channel] = c.pictureWidth;
        shownHeight[(size_t) channel] = c.pictureHeight;
        shownClass[(size_t) channel] = c.pixelClass;
    }
    sendStatus (channel);
    c.framesCounted += 1;
    const auto now = (juce::uint32) juce::Time::currentTimeMillis();
    // Tested when a picture arrives, so the count covers about a second, and more if pictures are
    // sparse: 25 pictures since the last reset show as 25.
    if (isDue (c.fpsDeadline, now))
    {
        c.framesPerSecond = c.framesCounted.load();
        c.framesCounted = 0;
        c.fpsDeadline = now + 1000;
    }
    if (clock != 0)
        waitUntil (clock);
    if (c.hold.load() == 0)
        c.newPicture = 1;
}

// Waits until the millisecond clock is reached; true when it was reached or is already past, false
// when the wait was cut short. The difference is taken as signed 32 bits, so it stays right when
// the counter wraps: clock 5 at now 0xFFFFFFF6 waits 15 ms.
bool ReplayObject::waitUntil (juce::uint32 clock)
{
    const auto now = (juce::uint32) juce::Time::currentTimeMillis();
    const int wait = (int) (juce::int32) (clock - now);
    if (wait <= 0)
        return true;
    // A transport operation wakes the event and so cuts the wait short.
    return ! wakeEvent.wait (wait);
}
