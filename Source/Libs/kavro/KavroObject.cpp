/*
 * Receives one connection's stream packets, from a reader or a multicast receiver, and keeps the
 * resulting pictures, titles, times and texts in channel records. packetArrived picks the record,
 * Update dispatches on the packet type, and picture types end in decodePicture and storePicture,
 * which leave the pixels and raise newPicture. The display side polls checkForNewFrames, which
 * uploads what waits to the textures. Buffers and strings of a record are shared under its lock;
 * the upload just tries that lock, so a busy record is left for a later poll.
 */
#include "KavroObject.h"
#include <Utilities.h>
#include "JpegHeader.h"
#include "HeaderFields.h"
#include "PictureHeader.h"
#include "StreamFraming.h"
#include "TimedDecoder.h"
#include "Transport.h"
#include "ChannelPictureBuiltin.h"
#include "KavroObjectSupport.h"
#include "ArrowMapObject.h"
#include "TelemetryLink.h"
#include "VideoTextureInfo.h"
#include <Logging.h>
#include <StreamVariableData.h>
#include <WorkerEnd.h>
#include <SysVarStoreVer2.h>
#include <cstring>
#include <ctime>

#if JUCE_MODULE_AVAILABLE_juce_opengl
 #include "ChannelPictureTexture.h"
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace
{
// A signed copy of the size: compared with an unsigned one, a negative packet length would turn
// into a huge value and pass the length tests.
constexpr int pictureHeaderBytes = (int) kavro::pictureHeaderSize;

// Copies the header out instead of casting the pointer, so the packet's alignment doesn't matter.
// On false, h is left as the caller set it up.
bool readHeader (const StreamPacket* p, kavro::PictureHeader& h)
{
    if (p->data == nullptr || p->length < pictureHeaderBytes)
        return false;
    std::memcpy (&h, p->data.get(), sizeof (h));
    return true;
}

// Short or missing data reads as 0. The callers compare the word with pictureHeaderMagic before
// they read a header.
juce::uint32 firstWord (const StreamPacket* p)
{
    juce::uint32 w = 0;
    if (p->data != nullptr && p->length >= 4)
        std::memcpy (&w, p->data.get(), 4);
    return w;
}

// The notice pictures, each decoded once for every connection of the process: decoded by each
// connection's own decoder, a notice left every connection that had shown it holding that
// decoder's buffers for a 1280x720 progressive picture and a buffer of that size after its stream
// was back. Read-only once made.
const AVFrame* noticeFrame (ConnectionNotice notice)
{
    // The lock is held through the decoding too, so a second connection that wants the same notice
    // waits for the finished frame instead of decoding it again.
    static std::mutex lock;
    static const AVFrame* frames[connectionNoticeCount] = {};
    static bool tried[connectionNoticeCount] = {};
    const std::lock_guard<std::mutex> held (lock);
    const int index = (int) notice;
    if (tried[index])
        return frames[index];
    // Set before the attempt, so a notice that fails to decode is tried once per process and later
    // calls return null at once.
    tried[index] = true;
    CodecObject codec;
    codec.initCodecs();
    codec.openDecoders();
    const auto& picture = connectionBuiltinPicture (notice);
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr)
        return nullptr;
    // The packet only borrows the built-in bytes: it has no reference-counted buffer, so
    // av_packet_free below releases the packet and not the picture. The cast is needed because
    // AVPacket's pointer isn't const.
    packet->data = const_cast<juce::uint8*> (picture.data());
    packet->size = (int) picture.size();
    const AVFrame* decoded = codec.DecodeTimedVideo (packet, codec.getStreamJpeg(), 1, 0);
    // The copy holds the picture's buffers; the decoder goes with its own.
    frames[index] = decoded != nullptr ? av_frame_clone (decoded) : nullptr;
    av_packet_free (&packet);
    if (frames[index] == nullptr)
        logPrintf ("KavroObject: the notice picture did not decode");
    return frames[index];
}

// The length bounds the read, so the bytes need no terminator. Text after the first zero byte is
// cut off: the six bytes of "Gate", a zero and "x" give "Gate".
juce::String textOf (const juce::uint8* bytes, size_t length)
{
    // The device's texts are ASCII; anything else becomes a blank.
    std::string s (reinterpret_cast<const char*> (bytes), length);
    for (auto& ch : s)
        if ((unsigned char) ch >= 0x80)
            ch = ' ';
    const auto nul = s.find ('\0');
    if (nul != std::string::npos)
        s.resize (nul);
    return juce::String (s);
}

juce::String headerTitle (const kavro::PictureHeader& h)
{
    return juce::String (kavro::headerText (h.title));
}

}

//==============================================================================
KavroObject::KavroObject (const juce::String& sourceName, bool isMulti)
    : name (sourceName), multiChannel (isMulti)
{
    identifier = kavrosupport::randomIdentifier();
    dateFormat = kavrosupport::dateOrderFormat();
    const auto clockNow = kavrosupport::nowMillis32();
    // Each record is made here and stays until the object goes, which is why the other methods
    // index channels below maxChannels, and channels[0] above all, without a null test. Until a
    // header names another number, record 4 answers to key 5.
    for (int i = 0; i < maxChannels; ++i)
    {
        auto c = std::make_unique<KavroChannel>();
        c->cameraNumber = i + 1;
        c->channelKey = i + 1;
        c->nextPresentationLog = clockNow + 60000;
        c->fpsDeadline = clockNow;
        channels[(size_t) i] = std::move (c);
    }
    // The name decides the source for the object's whole life: multicast stays null for any other
    // name, so the multicast operations test it first.
    if (name != "multicast")
        createReader();
    else
    {
        multicast = std::make_unique<MulticastObject>();
        multicast->addListener (this);
    }
    telemetry = std::make_unique<TelemetryLink>();
    arrowMap = std::make_unique<ArrowMapObject>();
}

KavroObject::~KavroObject()
{
    // The reader's threads call into this object: they are joined before anything of it goes.
    destroyReader();
    {
        std::lock_guard<std::mutex> guard (commandLock);
        commands.clear();
    }
    {
        // withTelemetry takes the same lock and tests for null, so the link can't vanish in the
        // middle of a command.
        std::lock_guard<std::mutex> guard (telemetryLock);
        telemetry.reset();   // ends its HTTP transport's thread
    }
    if (multicast != nullptr)
    {
        // Its threads wait up to half a second for a datagram: they end on the ending thread,
        // the receiver's owner from here on, and hand nothing more to this source.
        multicast->removeListener (this);
        multicast->signalThreadShouldExit();
        workerend::deleteLater (std::move (multicast));
    }
    for (auto& c : channels)
    {
        // The decoder goes under the record's lock, after the sources that feed it have been
        // stopped or detached above.
        const juce::ScopedLock sl (c->lock);
        if (c->codec != nullptr)
        {
            c->codec->close();
            c->codec.reset();
        }
    }
    // Last user was the reader thread, joined above.
    arrowMap.reset();
}

//==============================================================================
// Channel lookup

KavroChannel* KavroObject::matchingChannel (int key)
{
    // The first match wins if two records carry the same key. Keys follow the camera numbers in
    // the picture headers, see applyHeaderSteps, so a key can move to another record while the
    // stream runs.
    for (auto& c : channels)
        if (c->channelKey.load() == key)
            return c.get();
    return nullptr;
}

// Falls back to the first record instead of failing, so the getters built on it always have
// something to read. A single-channel source ignores the key altogether.
KavroChannel& KavroObject::channelForKey (int key)
{
    if (multiChannel)
        if (auto* c = matchingChannel (key))
            return *c;
    return *channels[0];
}

//==============================================================================
// Packet dispatch

void KavroObject::packetArrived (StreamPacket* packet)
{
    if (packet == nullptr)
        return;
    // Kept before the channel is folded to 0: channel 15 of a single-channel source is stored in
    // record 0 but still has channelNumber 16, by which textPath tells the parts of a variable
    // table apart.
    packet->channelNumber = packet->channel + 1;
    if (! multiChannel)
        packet->channel = 0;
    // The wire carries an 8-bit channel; only 64 records exist.
    if (packet->channel < 0 || packet->channel >= maxChannels)
        return;
    Update (packet);
}

void KavroObject::onNetworkChangeEvent()
{
    try
    {
        // A failed connection puts its notice on screen; any other change marks the telemetry
        // link's host as outdated, and withTelemetry then sets the address again before its next
        // command.
        if (hasReader() && isConnectionFailed() && ! heldStreamWentQuiet())
            showNotice();
        else
        {
            telemetryHostChanged = true;
        }
        // Makes the next checkForNewFrames upload once even if no picture came.
        connectionChanged = true;
        sendStatus (-1);
    }
    KAVRO_CATCH ("KavroObject::onNetworkChangeEvent")
}

bool KavroObject::heldStreamWentQuiet()
{
    // A paused, stepped or held go-to stream sends its picture and then nothing: its reader times out and
    // asks again, and the held picture stays on screen. A refusal or a failed login is a
    // failure all the same.
    const auto mode = getPlayMode();
    const bool held = mode == "Pause" || mode == "FRev" || mode == "FAdv" || heldGoto.load();
    // Both conditions must hold: in play mode "Pause" a timeout keeps the picture, while a failed
    // login still brings up its notice.
    return held && noticeForState() == ConnectionNotice::timedOut;
}

// Maps the reader's state to the notice to show. The order of the tests matters, because state 9
// has three outcomes: a refused certificate, a refusal, or else the plain timeout at the end.
// State 6 likewise reads as failed only when the certificate wasn't the cause.
ConnectionNotice KavroObject::noticeForState()
{
    // Loaded once, so that the null tests and the calls below see the same reader.
    auto* r = reader.load();
    const int state = readerState();
    if ((state == 6 || state == 9) && r != nullptr && r->lastFailureWasCertificate())
        return ConnectionNotice::certificateRefused;
    if (state == 7 || (state == 9 && r != nullptr && r->lastFailureWasRefusal()))
        return ConnectionNotice::refused;
    if (state == 8)
        return ConnectionNotice::loginFailed;
    if (state == 6)
        return ConnectionNotice::failed;
    return ConnectionNotice::timedOut;
}

void KavroObject::showNotice()
{
    const auto notice = noticeForState();
    const auto* frame = noticeFrame (notice);
    if (frame == nullptr)
        return;
    // The exchange stores the notice and returns the one before, so repeated attempts that end the
    // same way log a single line.
    if ((int) notice != lastNotice.exchange ((int) notice))
        logPrintf ("KavroObject: the connection's notice reads %s", connectionNoticeText (notice));
    // As a plain JPEG without a comment block on the first channel shows, except that the
    // channel keeps its camera's number and the time of its last picture: the segment's title
    // keeps its camera through the outage, and the tile the time it had reached (a replay goes
    // on from there, the timeline keeps its range). The segment shows no time meanwhile.
    auto& c = *channels[0];
    // getTitle leaves the number out when it is 0, so a channel that never had a picture is given
    // number 1 here.
    if (c.cameraNumber.load() == 0)
    {
        c.cameraNumber = 1;
        c.aliasNumber = 1;
    }
    // While this is set getTime returns an empty text. decodePicture clears it with the next
    // decoded picture, which is why the notice goes straight to storePicture below.
    noticeShown = true;
    c.fisheyeMode = 0;
    c.widthAspect = 0;
    c.heightAspect = 0;
    storePicture (0, frame);
}

// Hands over the wait that storePicture left for the reader. The exchange takes the deadline, so
// one picture is waited for once; 0 means there is none.
int KavroObject::takePacingDelayMs()
{
    const juce::uint32 deadline = pacingDeadline.exchange (0);
    if (deadline == 0)
        return 0;
    // The signed difference survives the wrap of the 32-bit clock: a deadline of 5 at clock
    // 0xFFFFFFFB gives 10 ms. A deadline already past is negative and becomes 0.
    return juce::jlimit (0, 999, (int) (juce::int32) (deadline - kavrosupport::nowMillis32()));
}

void KavroObject::Update (StreamPacket* packet)
{
    try
    {
        // The handlers below rely on this test: they read packet->data and use the length without
        // checking either for null or zero again.
        if (packet == nullptr || packet->data == nullptr || packet->length <= 0 || packet->type > 24 || packet->type < 0)
            return;
        switch (packet->type)
        {
            case 0: jpegPathA (packet); break;
            case 1: jpegPathB (packet); break;
            case 2: case 3: case 10: case 11: case 20: case 21: case 22: case 23: videoPath (packet); break;
            case 4: audioPath (packet); break;
            case 9:
                logPrintf ("Process(DATA_INFO)");
                // An information block belongs to no picture, so its time is cleared before the
                // listeners see it, and the channel records stay untouched.
                packet->time = 0;
                packet->dataInfo = 1;
                callListeners ([packet] (VideoObject::Listener& l) { l.packetReceived (packet); });
                break;
            case 12: case 15: case 16: case 17: case 18: case 19: textPath (packet); break;
            case 14: bitmapPath (packet); break;
            case 24: textBlockPath (packet); break;
            // Types 5 to 8 and 13 end here and are dropped.
            default: break;
        }
    }
    KAVRO_CATCH ("KavroObject::Update")
}

// Replaces the channel's text, with an empty one too, and raises the flag by which
// processEmbeddedData learns of it. The conversion runs before the lock is taken, to hold it
// briefly.
void KavroObject::storeChannelText (int channel, const juce::uint8* text, size_t length)
{
    auto& c = *channels[(size_t) channel];
    const auto value = textOf (text, length);
    const juce::ScopedLock sl (c.lock);
    c.channelText = value;
    c.channelTextNew = true;
}

// Takes over what a picture header says about its channel: text, number, key, title, aspect and
// time. The caller must have checked that the text lies inside the packet.
void KavroObject::applyHeaderSteps (int channel, const kavro::PictureHeader& h, const juce::uint8* text, size_t textLength)
{
    auto& c = *channels[(size_t) channel];
    storeChannelText (channel, text, textLength);

    // The header's camera number is the default; an "Alias" parameter in the text overrides it.
    int alias = h.cameraNumber;
    if (textLength > 0)
    {
        std::string value;
        const std::string_view view (reinterpret_cast<const char*> (text), textLength);
        if (kavro::findparam ("Alias", view, value) > 0)
            alias = leadingInt(juce::String (value).trim());
    }
    // A positive number also becomes the record's key: after a text that names alias 7,
    // matchingChannel (7) finds this record. With 0 the earlier key stays, so the record can still
    // be found.
    c.aliasNumber = alias;
    if (alias > 0)
        c.channelKey = alias;
    {
        const juce::ScopedLock sl (c.lock);
        c.title = headerTitle (h);
    }
    c.cameraNumber = alias;
    // The aspect is the second-lowest byte of the word: 0x1000 gives 16.
    c.widthAspect = (h.aspectWord1 >> 8) & 0xff;
    c.heightAspect = (h.aspectWord2 >> 8) & 0xff;
    // On hold the time stays at the picture where the hold began, while the title, number and text
    // above go on changing.
    if (c.hold.load() == 0)
        takeHeaderTime (c, h);
}

// Passes the stored values in as the fallback, so a field out of range leaves the record as it
// was. fieldReports belongs to the source, so a broken field is logged once for all its channels
// together.
void KavroObject::takeHeaderTime (KavroChannel& c, const kavro::PictureHeader& h)
{
    c.pictureTime = kavro::pictureTimeOr (h.time, c.pictureTime.load(), fieldReports, "KavroObject");
    c.utcOffset = kavro::utcOffsetSecondsOr (h.utcOffset, c.utcOffset.load(), fieldReports, "KavroObject");
}

// Sets the time before which the next picture shouldn't be followed by another, from the distance
// between two headers' millisecond counts. Callers must store the new count in prevMilliseconds
// after this call, not before, or the step would be 0.
void KavroObject::livePacing (KavroChannel& c, const kavro::PictureHeader& h, bool setMissingDeadline)
{
    // An empty play mode means live; replayed pictures get no deadline here.
    const bool isLive = getPlayMode().isEmpty();
    if (! isLive)
        return;
    const juce::uint32 prev = c.prevMilliseconds.load();
    // A deadline of now stands for no wait, which gives the first picture of a stream a defined
    // start.
    if (setMissingDeadline && c.presentDeadline.load() == 0)
        c.presentDeadline = kavrosupport::nowMillis32();
    // A first picture, a repeated count or one that went back, as after a wrap or a device
    // restart, has no usable step and leaves the deadline alone.
    if (prev != 0 && h.milliseconds > prev)
    {
        const juce::uint32 step = h.milliseconds - prev;
        // 80 percent of the step: pictures 40 ms apart wait 32 ms at most, and the remainder lets
        // a receiver that fell behind catch up.
        if (kavro::millisecondStepInRange (step))
            c.presentDeadline = kavrosupport::nowMillis32() + (juce::uint32) (0.8 * (double) step);
        else
            kavro::reportOutOfRange (fieldReports, "KavroObject", kavro::CheckedField::millisecondStep, step);
    }
}

// Handles the coded video types for the three ways a stream can arrive. The binary stream has a
// full picture header, multicast has none, and in a server push it may be there.
void KavroObject::videoPath (StreamPacket* packet)
{
    const int ch = packet->channel;
    auto& c = *channels[(size_t) ch];
    const int type = packet->type;
    const bool mpeg4 = type == 2 || type == 3;
    const auto* bytes = packet->data.get();
    const int length = packet->length;

    if (packet->streamKind == kavro::streamKindBinary)
    {
        kavro::PictureHeader h {};
        if (length <= 8 || firstWord (packet) != kavro::pictureHeaderMagic || ! readHeader (packet, h))
            return;
        // The text and the picture must lie inside the packet.
        if ((juce::uint64) pictureHeaderBytes + h.textLength > (juce::uint64) length)
            return;
        // From here on the packet is known to be whole, so a rejected one has changed nothing in
        // the record.
        applyHeaderSteps (ch, h, bytes + pictureHeaderBytes, h.textLength);
        const int offset = pictureHeaderBytes + (int) h.textLength;
        presentFrame (packet, h);
        // presentFrame has dealt with the pacing already; a deadline left standing would make
        // storePicture wait a second time.
        c.presentDeadline = 0;
        c.prevMilliseconds = h.milliseconds;
        // The listeners read the time from the packet, so it has to be filled in before they are
        // called.
        packet->time = h.time;
        callListeners ([packet] (VideoObject::Listener& l) { l.packetReceived (packet); });
        // Must come before decodePicture: when the format changed it drops the decoder, and
        // decodePicture then opens a new one for this very picture.
        checkFormatChange (ch, h);
        int decodeType = type;
        // Packet types 2 and 3 don't settle the codec: header formats 7 and 8 are decoded as type
        // 10, which is H.264, and the others as MPEG-4.
        if (mpeg4)
            decodeType = (h.format == 7 || h.format == 8) ? 10 : 2;
        decodePicture (ch, bytes + offset, length - offset, decodeType, c.skipP);
        return;
    }

    if (packet->streamKind == kavro::streamKindMulticast)
    {
        {
            const juce::ScopedLock sl (c.lock);
            c.title = mpeg4 ? "Multicast" : "";
        }
        // No header comes with these packets, so number, aspect and time get fixed values. The
        // time of 0 makes getTime return an empty text.
        c.cameraNumber = 1;
        c.widthAspect = 0;
        c.heightAspect = 0;
        c.pictureTime = 0;
        c.utcOffset = 0;
        decodePicture (ch, bytes, length, mpeg4 ? 2 : type, 0);
        return;
    }

    // Server push
    if (mpeg4)
        return;
    // The header is optional here. If its text would reach past the packet the text is skipped,
    // but the aspect is still taken.
    if (length >= pictureHeaderBytes && firstWord (packet) == kavro::pictureHeaderMagic)
    {
        kavro::PictureHeader h {};
        readHeader (packet, h);
        if ((juce::uint64) pictureHeaderBytes + h.textLength <= (juce::uint64) length)
            storeChannelText (ch, bytes + pictureHeaderBytes, h.textLength);
        c.widthAspect = (h.aspectWord1 >> 8) & 0xff;
        c.heightAspect = (h.aspectWord2 >> 8) & 0xff;
    }
    c.aliasNumber = ch + 1;
    decodePicture (ch, bytes, length, type, 0);
}

// Handles JPEG pictures behind a picture header, including those whose device left out the JPEG
// header itself.
void KavroObject::jpegPathA (StreamPacket* packet)
{
    const int ch = packet->channel;
    auto& c = *channels[(size_t) ch];
    kavro::PictureHeader h {};
    if (packet->length <= 8 || firstWord (packet) != kavro::pictureHeaderMagic || ! readHeader (packet, h))
        return;
    const auto* bytes = packet->data.get();
    // Added in 64 bits: a text length near the 32-bit limit would wrap round to a small sum and
    // pass the test below.
    const juce::uint64 textEnd = (juce::uint64) pictureHeaderBytes + h.textLength;
    if (textEnd > (juce::uint64) packet->length)
        return;

    std::vector<juce::uint8> built;
    const juce::uint8* picture = bytes + textEnd;
    int pictureLength = packet->length - (int) textEnd;
    // Mode 1 is bare entropy data: a JPEG header is built in front of it and an end marker put
    // behind it. Other modes go to the decoder as they came.
    if (h.mode == 1)
    {
        if (textEnd + h.pictureSize > (juce::uint64) packet->length)
            return;
        // buildJpegHeader needs its full capacity, so the buffer starts too large and is cut
        // afterwards: 10000 bytes of picture take 2048 + 10000 + 2 = 12050 at first and 10625 in
        // the end.
        built.resize ((size_t) kavro::jpegHeaderCapacity + h.pictureSize + 2);
        const int headerLength = kavro::buildJpegHeader (built.data(), h);
        if (headerLength <= 0)
            return;
        std::memcpy (built.data() + headerLength, picture, h.pictureSize);
        built[(size_t) headerLength + h.pictureSize] = 0xFF;
        built[(size_t) headerLength + h.pictureSize + 1] = 0xD9;
        built.resize ((size_t) headerLength + h.pictureSize + 2);
        // picture now points into built, which therefore has to live until decodePicture has
        // returned, and must not be resized after this.
        picture = built.data();
        pictureLength = (int) built.size();
        if ((h.status & kavro::statusNotFisheye) != 0)
            c.fisheyeMode = 0;
    }

    // The checks above come first, so a damaged packet leaves the title, time and text of the last
    // good picture.
    applyHeaderSteps (ch, h, bytes + pictureHeaderBytes, h.textLength);
    livePacing (c, h, false);
    c.prevMilliseconds = h.milliseconds;
    packet->time = h.time;
    callListeners ([packet] (VideoObject::Listener& l) { l.packetReceived (packet); });
    checkFormatChange (ch, h);
    decodePicture (ch, picture, pictureLength, 0, 0);
}

// Handles plain JPEG pictures, whose title and time, if any, sit in a comment block inside the
// image.
void KavroObject::jpegPathB (StreamPacket* packet)
{
    const int ch = packet->channel;
    auto& c = *channels[(size_t) ch];
    // Defaults for an image without a comment block. They are set before the scan, whose findings
    // then replace them.
    c.cameraNumber = ch + 1;
    c.aliasNumber = ch + 1;
    c.pictureTime = 0;
    c.utcOffset = 0;
    c.fisheyeMode = 0;
    c.widthAspect = 0;
    c.heightAspect = 0;

    // The scan may rewrite the JFIF densities, so it works on a copy.
    std::vector<juce::uint8> jpeg (packet->data.get(), packet->data.get() + packet->length);
    kavro::PictureHeader h = kavro::makeClearedHeader();
    std::string extra;
    const int result = kavro::parseImageComment (jpeg.data(), h, jpeg.size(), &extra);
    // Both 0 and -1 mean there is nothing to take from the comment; with any other result the
    // header fields are used.
    if (result != 0 && result != -1)
    {
        {
            const juce::ScopedLock sl (c.lock);
            c.title = headerTitle (h);
        }
        if (c.hold.load() == 0)
        {
            takeHeaderTime (c, h);
            c.cameraNumber = h.cameraNumber;
            c.aliasNumber = h.cameraNumber;
        }
        packet->time = h.time;
        livePacing (c, h, true);
        c.prevMilliseconds = h.milliseconds;
        if (! extra.empty())
            storeChannelText (ch, reinterpret_cast<const juce::uint8*> (extra.data()), extra.size());
    }
    // The scanned copy goes to the decoder, not the packet's bytes, so a density changed by the
    // scan takes effect.
    decodePicture (ch, jpeg.data(), (int) jpeg.size(), 1, 0);
}

// Checks an audio block and passes it to the listeners without storing anything in a channel
// record.
void KavroObject::audioPath (StreamPacket* packet)
{
    if (packet->length < AudioBlockHeader::size)
        return;
    AudioBlockHeader header {};
    // The copy is for checking; the listeners get a pointer to the header inside the packet.
    std::memcpy (&header, packet->data.get(), sizeof (header));
    if (header.magic != AudioBlockHeader::magicValue || header.count <= 4)
        return;
    // The samples must lie inside the block.
    if ((juce::uint64) AudioBlockHeader::size + header.offset + header.count > (juce::uint64) packet->length)
        return;
    const int channelValue = audioChannel.load();
    if (header.channel == 0)
    {
        // A block without a channel gets the source's own. It is written back into the packet at
        // byte 8, the channel's place in the header, because the listeners don't see the local
        // copy.
        header.channel = (juce::uint32) channelValue;
        std::memcpy (packet->data.get() + 8, &header.channel, 4);
    }
    const auto* blockHeader = reinterpret_cast<const AudioBlockHeader*> (packet->data.get());
    const auto* samples = packet->data.get() + AudioBlockHeader::size + header.offset;
    const auto id = getIdentifier();
    const int count = (int) header.count;
    callListeners ([&] (VideoObject::Listener& l) { l.audioDataReceived (id, blockHeader, samples, count, channelValue); });
}

// Takes text packets of a binary stream. Camera descriptions are evaluated at once, and the texts
// are also stored for processEmbeddedData, which the display side calls.
void KavroObject::textPath (StreamPacket* packet)
{
    if (packet->streamKind != kavro::streamKindBinary)
        return;
    const int ch = packet->channel;
    auto& c = *channels[(size_t) ch];
    const auto text = textOf (packet->data.get(), (size_t) packet->length);
    const int type = packet->type;
    // Parsing runs before the channel's lock is taken, so a long document doesn't keep the upload
    // from the record.
    if (type == 12)
        processXML (text, ch);
    else if (type == 19)
        processJSON (text, ch);
    else if (type == 15 && arrowMap != nullptr)
        arrowMap->decodeSvars (text);

    const juce::ScopedLock sl (c.lock);
    switch (type)
    {
        // The kind is what processEmbeddedData later passes to the variable store, and it doubles
        // as the flag for new text: 9 for XML, 18 for JSON, 0 once handled.
        case 12: c.cameraInfoText = text; c.cameraInfoKind = 9; break;
        case 19: c.cameraInfoText = text; c.cameraInfoKind = 18; break;
        case 16: c.embeddedText16 = text; c.embeddedText16New = true; break;
        case 17: c.embeddedText17 = text; c.embeddedText17New = true; break;
        case 18:
            // Here the original channel number names a part of a table and not a camera. Just the
            // last part, 18, raises the flag, so the store isn't given names without their values.
            if (packet->channelNumber == 16)
                c.embeddedTextA = text;
            else if (packet->channelNumber == 17)
                c.embeddedTextB = text;
            else if (packet->channelNumber == 18)
            {
                c.embeddedText18 = text;
                c.embeddedText18New = true;
            }
            break;
        default: break;
    }
}

void KavroObject::bitmapPath (StreamPacket* packet)
{
    auto& c = *channels[(size_t) packet->channel];
    // storeDecoded reads the same bitmaps under this lock while it draws into the picture, so the
    // block has to be handled completely inside it.
    const juce::ScopedLock sl (c.lock);
    kavro::handleBitmapBlock (packet->payload(), c.bitmaps, maskOverlayMode.load(), smokeOverlayMode.load(), &fieldReports);
}

// Like the comment block of jpegPathB, but sent without a picture, so nothing is decoded here and
// no pacing deadline is set.
void KavroObject::textBlockPath (StreamPacket* packet)
{
    const int ch = packet->channel;
    auto& c = *channels[(size_t) ch];
    kavro::PictureHeader h = kavro::makeClearedHeader();
    std::string extra;
    // Fields the block doesn't mention keep the values makeClearedHeader gave them.
    kavro::parseImageCommentBlock (reinterpret_cast<const char*> (packet->data.get()), (size_t) packet->length, h, &extra);
    {
        const juce::ScopedLock sl (c.lock);
        c.title = headerTitle (h);
    }
    if (c.hold.load() == 0)
    {
        takeHeaderTime (c, h);
        c.cameraNumber = h.cameraNumber;
        c.aliasNumber = h.cameraNumber;
    }
    packet->time = h.time;
    if (! extra.empty())
        storeChannelText (ch, reinterpret_cast<const juce::uint8*> (extra.data()), extra.size());
}

//==============================================================================
// Camera information

void KavroObject::applyLens (KavroChannel& c, const juce::String& type, const juce::String& pitch,
                             const juce::String& ratio, const juce::String& centre)
{
    int lensType = 0;
    if (type == "FishEye")
        lensType = 1;
    else if (type == "FishEyeDepressive")
        lensType = 2;
    // Stored for unknown types as well, as 0. In that case pitch and fisheye mode are left alone,
    // while ratio and centre are still read.
    c.lensType = lensType;
    if (lensType != 0)
    {
        const int p = leadingInt(pitch);
        c.lensPitch = p;
        setFisheyeMode (c.cameraNumber.load(), channelpipeline::fisheyeModeForLens (lensType, p));
    }
    if (ratio.isNotEmpty())
    {
        const float r = ratio.getFloatValue();
        // Text that isn't a number reads as 0, so it ends up at 1 just as a negative ratio does.
        c.lensRatio = r > 0.0f ? r : 1.0f;
    }
    int x = 0, y = 0;
    // Both numbers must be there: "120x-80" sets 120 and -80, while "120" alone leaves the centre
    // as it was.
    if (centre.isNotEmpty() && std::sscanf (centre.toRawUTF8(), "%dx%d", &x, &y) == 2)
    {
        c.lensCentreX = x;
        c.lensCentreY = y;
    }
}

void KavroObject::processXML (const juce::String& text, int channel)
{
    try
    {
        auto root = parseUntrustedXml (text);
        if (root == nullptr || root->getTagName() != "info")
            return;
        auto* list = root->getChildByName ("cameraList");
        if (list == nullptr)
            return;
        auto& c = *channels[(size_t) channel];
        int looked = 0;
        for (auto* cam : list->getChildIterator())
        {
            // Limits the work a document can cause: entries past the 64th are not looked at,
            // whether or not the earlier ones had a lens.
            if (++looked > 64)
                break;
            auto* lens = cam->getChildByName ("lens");
            if (lens == nullptr)
                continue;   // nothing to read
            const auto id = cam->getChildElementAllSubText ("id", {}).trim();
            // A single-channel source takes the entry of its selected camera or the one numbered
            // 1; a multi-channel source takes each entry that has a lens.
            const bool mine = id.isNotEmpty() && (leadingInt(id) == getCamera() || leadingInt(id) == 1);
            if (! mine && ! multiChannel)
                continue;
            // applyLens skips empty values, so without this reset a camera that names no ratio or
            // centre would inherit the ones of the camera before.
            c.fisheyeMode = 0;
            c.lensType = 0;
            c.lensRatio = 1.0f;
            c.lensCentreX = 0;
            c.lensCentreY = 0;
            applyLens (c, lens->getChildElementAllSubText ("lensType", {}).trim(),
                       lens->getChildElementAllSubText ("lensPitch", {}).trim(),
                       lens->getChildElementAllSubText ("lensProjectedDiameterToSensorHeightRatio", {}).trim(),
                       lens->getChildElementAllSubText ("lensCentre", {}).trim());
        }
    }
    KAVRO_CATCH ("KavroObject::processXML")
}

void KavroObject::processJSON (const juce::String& text, int channel)
{
    try
    {
        const auto json = parseUntrustedJson(text);
        const auto info = json["info"];
        if (! info.isObject())
            return;
        const auto site = info["siteId"].toString();
        {
            std::lock_guard<std::mutex> guard (configLock);
            // The first site id stays: one set earlier, by setSiteId or by a previous document,
            // isn't replaced.
            if (siteId.isEmpty() && site.isNotEmpty())
                siteId = site;
        }
        // Indexing a missing member yields an empty var, so the chain needs no test at each level;
        // isObject below catches a gap anywhere in it.
        const auto lens = info["cameraList"]["camera"]["lens"];
        if (lens.isObject())
            applyLens (*channels[(size_t) channel], lens["lensType"].toString(), lens["lensPitch"].toString(),
                       lens["lensProjectedDiameterToSensorHeightRatio"].toString(), lens["lensCentre"].toString());
    }
    KAVRO_CATCH ("KavroObject::processJSON")
}

//==============================================================================
// Picture pipeline

void KavroObject::checkFormatChange (int channel, const kavro::PictureHeader& header)
{
    try
    {
        auto& c = *channels[(size_t) channel];
        // Closing the decoder is all that is needed here, because decodePicture opens a new one
        // when it finds none.
        if (channelpipeline::formatChanged (c, header))
        {
            logPrintf ("KavroObject::vid_change");
            if (c.codec != nullptr)
            {
                logPrintf ("KavroObject::kill codec");
                c.codec->close();
                c.codec.reset();
            }
        }
    }
    KAVRO_CATCH ("KavroObject::checkFormatChange")
}

// Collects what the pacing needs from packet and header and leaves the decision to
// channelpipeline. Replay returns early and isn't paced here.
void KavroObject::presentFrame (StreamPacket* packet, const kavro::PictureHeader& h)
{
    if (! getPlayMode().isEmpty())
        return;
    channelpipeline::PacingInput in;
    in.packetType = packet->type;
    in.format = h.format;
    in.time = h.time;
    in.milliseconds = h.milliseconds;
    in.queuedBlocks = packet->queuedBlocks;
    in.queuedBytes = packet->queuedBytes;
    PipelineClock clock { kavrosupport::nowMillis64() };
    channelpipeline::presentFrame (*channels[(size_t) packet->channel], in, clock);
}

// Decodes one coded picture and stores the result. Packet types 0 and 1 are JPEG, 2 and 3 MPEG-4,
// 10 and 11 H.264, 20 to 23 HEVC; others return without decoding.
void KavroObject::decodePicture (int channel, const juce::uint8* data, int size, int packetType, int skip)
{
    auto& c = *channels[(size_t) channel];
    try
    {
        // The decoder is made with the first picture, and again after checkFormatChange has
        // dropped it. If that throws before one exists, the null test below ends the call.
        if (c.codec == nullptr)
        {
            c.codec = std::make_unique<CodecObject>();
            c.codec->initCodecs();
            c.codec->openDecoders();
        }
    }
    KAVRO_CATCH ("KavroObject::Update")

    if (c.codec == nullptr || packetType > 23 || data == nullptr || size <= 0)
        return;
    int stream = -1;
    switch (packetType)
    {
        case 0: case 1: stream = c.codec->getStreamJpeg(); break;
        case 2: case 3: stream = c.codec->getStreamMpeg4(); break;
        case 10: case 11: stream = c.codec->getStreamH264(); break;
        case 20: case 21: case 22: case 23: stream = c.codec->getStreamHevc(); break;
        default: return;
    }
    if (stream < 0)
        return;

    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr)
        return;
    // The packet borrows the caller's bytes, so av_packet_free releases just the packet, and data
    // has to stay valid until DecodeTimedVideo returns.
    packet->data = const_cast<juce::uint8*> (data);
    packet->size = size;
    const AVFrame* frame = c.codec->DecodeTimedVideo (packet, stream, packetType, skip);
    av_packet_free (&packet);
    // A null frame is no picture to show; the channel then keeps the one it had.
    if (frame != nullptr)
    {
        // Real pictures are back, so getTime may show the time again.
        noticeShown = false;
        if (auto* r = reader.load())
            r->pictureShown (c.pictureTime.load());
        storePicture (channel, frame);
    }
}

// Fills the record's picture from a decoded frame, in the smallest form its views can use: a
// reduced copy, a converted picture of the shown size, or a full copy. The caller must hold
// c.lock. It also runs again on the kept frame when a view changes size.
void KavroObject::storeDecoded (KavroChannel& c, const AVFrame* frame)
{
    const auto picture = borrowedPicture (frame);
    const auto geometry = channelpipeline::storeGeometry (c.fisheyeMode.load(), c.lensRatio.load(),
                                                          picture.width, picture.height);
    const int cls = pixelclass::fromPixelFormat (picture.pixelFormat);
    if (geometry.W > 0 && geometry.H > 0)
    {
        // Only plain planar pictures are reduced or converted for their views: the fisheye
        // view, thermal and smoke work on the whole picture.
        int reduction = 1;
        const bool plain = (cls == pixelclass::yuv420 || cls == pixelclass::yuv422) && ! geometry.centred
                           && c.fisheyeMode.load() == 0 && c.bitmaps.thermal.mode == 0 && c.bitmaps.smoke.mode == 0;
        if (plain)
        {
            int shownW = 0, shownH = 0;
            channelpipeline::shownSize (c, shownW, shownH);
            // The result is the divisor for both sides: 1 keeps the full size, 2 halves width and
            // height.
            reduction = channelpipeline::reductionFor (geometry.W, geometry.H, shownW, shownH);
        }
        int shownW = 0, shownH = 0;
        const bool convert = plain && videotexture::softwareRasteriser.load()
                             && channelpipeline::shownPictureSize (c, geometry.W, geometry.H, shownW, shownH);
        // Unreduced, the picture is converted straight from the decoder's planes: nothing then
        // reads a stored copy (a grey picture has no chroma planes and is stored first).
        auto whole = picture;
        whole.width = geometry.W;
        whole.height = geometry.H;
        // Direct conversion needs the full size and both colour planes; otherwise the picture is
        // stored first and converted from there.
        const bool direct = convert && reduction <= 1 && picture.planes[1] != nullptr && picture.planes[2] != nullptr;
        bool converted = direct && channelpipeline::makeShownPicture (c, whole, shownW, shownH);
        if (reduction > 1)
        {
            // Clearing the lowest bit keeps both sides even, as the half-sized colour planes need:
            // a height of 1080 divided by 8 is 135 and is stored as 134.
            channelpipeline::prepareBuffer (c, (geometry.W / reduction) & ~1, (geometry.H / reduction) & ~1, cls);
            channelpipeline::reducePicture (c, picture, reduction);
        }
        else if (! converted)
        {
            channelpipeline::prepareBuffer (c, geometry.W, geometry.H, cls);
            channelpipeline::copyPicture (c, picture, geometry.centred);
        }
        // The second chance for a reduced or grey picture, read from the copy just stored.
        if (convert && ! direct)
            converted = channelpipeline::makeShownPicture (c, channelpipeline::storedPlanes (c), shownW, shownH);
        if (! converted)
        {
            // An old converted picture must go, because the upload prefers shownPicture whenever
            // it isn't empty and would show the outdated one.
            c.shownPicture.clear();
            c.shownPictureWidth = c.shownPictureHeight = 0;
        }
        // A reduced or converted picture is made again from the decoded one when its views
        // change size; that one is kept meanwhile.
        if (reduction <= 1 && ! converted)
            c.keptFrame.reset();
        else if (frame != c.keptFrame.get())
        {
            // Reached only for a frame other than the kept one: when the kept frame itself is
            // stored again, the unref would release the very picture being read. av_frame_ref
            // needs an empty target, hence the unref for a frame that is used again.
            if (c.keptFrame == nullptr)
                c.keptFrame.reset (av_frame_alloc());
            else
                av_frame_unref (c.keptFrame.get());
            if (c.keptFrame != nullptr && av_frame_ref (c.keptFrame.get(), frame) < 0)
                c.keptFrame.reset();
        }
        c.pictureReduction = reduction;
        c.fullWidth = geometry.W;
        c.fullHeight = geometry.H;
        if (cls == pixelclass::yuv420)
        {
            kavro::YuvPlanes planes;
            planes.width = c.pictureWidth;
            planes.height = c.pictureHeight;
            planes.y = c.pictureBuffer.data();
            // The three planes lie in one buffer without gaps. At 640x480 the luminance takes
            // 307200 bytes, so u starts at 307200 and v at 384000.
            planes.u = planes.y + (size_t) planes.width * (size_t) planes.height;
            planes.v = planes.u + (size_t) planes.width * (size_t) planes.height / 4;
            planes.yStride = planes.width;
            planes.uStride = planes.vStride = planes.width / 2;
            if (c.bitmaps.thermal.mode != 0)
            {
                // drawThermopile gets the channel's text by pointer and may change it, so the text
                // is written back afterwards.
                std::string text = c.channelText.toStdString();
                kavro::drawThermopile (planes, c.bitmaps.thermal, thermoLow.load(), thermoHigh.load(), &text);
                c.channelText = juce::String (text);
            }
            if (c.bitmaps.smoke.mode != 0)
                kavro::applyFalseColour (planes, c.bitmaps.smoke);
        }
    }
    // Called for an empty geometry too, and after the picture has been stored.
    channelpipeline::updateFisheyeView (c, picture.width, picture.height, geometry);
}

void KavroObject::storePicture (int channel, const AVFrame* frame)
{
    auto& c = *channels[(size_t) channel];
    {
        // Held just for the storing; the waiting below happens without it, so the display can
        // fetch the picture meanwhile.
        const juce::ScopedLock sl (c.lock);
        try
        {
            storeDecoded (c, frame);
        }
        KAVRO_CATCH ("KavroObject::Update")
    }

    // Pacing of JPEG pictures against the deadline the packet handler set.
    const juce::uint32 deadline = c.presentDeadline.load();
    if (deadline != 0)
    {
        // Positive when the deadline is still ahead; the signed cast keeps this right across the
        // wrap of the 32-bit clock.
        const int u = (int) (juce::int32) (deadline - kavrosupport::nowMillis32());
        if (u > 0)
        {
            // A second or more can't be the normal distance between two pictures, so it is logged
            // and not waited for. Shorter waits go to the reader through takePacingDelayMs, or are
            // slept here when there is no reader, as with multicast.
            if (u >= 1000)
                logPrintf ("presentationMs drift detected (%d)", u);
            else if (hasReader())
                pacingDeadline = deadline;   // the reader rests outside its listener lock
            else
                juce::Thread::sleep (u);
        }
    }
    // Raised last, once the pixels are in place, because checkForNewFrames takes it as the sign to
    // upload.
    c.newPicture = 1;
    sendStatus (channel);
}

void KavroObject::resetChannelTiming()
{
    for (auto& c : channels)
        channelpipeline::resetTiming (*c);
}

Texture* KavroObject::createTexture()
{
#if JUCE_MODULE_AVAILABLE_juce_opengl
    return new JuceTexture();
#else
    // Without OpenGL the textures stay null; the upload and the getters test for that.
    return nullptr;
#endif
}

void KavroObject::updateTexturesAndData()
{
    try
    {
        for (auto& c : channels)
        {
            // A texture to be given up is dropped and replaced by a new empty one in the same
            // pass, so the old camera's picture can't be drawn any more.
            if (c->texture != nullptr && c->releaseTexture.load() != 0)
                channelpipeline::forgetTexture (*c);
            if (c->texture == nullptr)
                c->texture.reset (createTexture());
        }
    }
    KAVRO_CATCH ("KavroObject::updateTexturesAndData")

    const int served = multiChannel ? maxChannels : 1;
    for (int i = 0; i < served; ++i)
    {
        auto& c = *channels[(size_t) i];
        try
        {
            // A view that grew or zoomed in since the picture was stored reduced, or that shows
            // a converted picture at another size now, gets the kept picture again at the size
            // it needs, even when no new picture comes (a held replay picture, a stalled stream).
            if (c.newPicture.load() == 0 && c.texture != nullptr)
            {
                const bool tooFar = channelpipeline::reducedTooFar (c);
                // Just a try: if a picture is being stored at this moment, a fresh one is on its
                // way and this pass goes on without waiting.
                const juce::ScopedTryLock tl (c.lock);
                if (tl.isLocked() && c.keptFrame != nullptr && (tooFar || channelpipeline::shownPictureOutdated (c)))
                {
                    storeDecoded (c, c.keptFrame.get());
                    // The upload right below picks this up in the same pass.
                    c.newPicture = 1;
                }
            }
            if (c.newPicture.load() != 0 && c.texture != nullptr)
            {
                // If the lock is taken, newPicture stays set and the next poll tries again, so no
                // waiting is needed and the picture isn't lost.
                const juce::ScopedTryLock tl (c.lock);
                if (tl.isLocked() && (! c.pictureBuffer.empty() || ! c.shownPicture.empty()))
                {
                    // The texture fields describe what is in the texture, not what the last packet
                    // said. The getters read them, so size, aspect and pixels change together even
                    // if a newer header has come in.
                    c.textureAspectW = c.widthAspect.load();
                    c.textureAspectH = c.heightAspect.load();
                    c.textureWidth = c.pictureWidth;
                    c.textureHeight = c.pictureHeight;
                    // A full size of 0 means none was recorded; the stored size stands in.
                    c.textureFullWidth = c.fullWidth.load() > 0 ? c.fullWidth.load() : c.pictureWidth;
                    c.textureFullHeight = c.fullHeight.load() > 0 ? c.fullHeight.load() : c.pictureHeight;
                    c.textureReduction = c.pictureReduction.load();
                    if (! c.shownPicture.empty())
                    {
                        c.textureWidth = c.shownPictureWidth;
                        c.textureHeight = c.shownPictureHeight;
                        c.texture->loadShownPicture (c.shownPicture.data(), c.shownPictureWidth, c.shownPictureHeight);
                        c.textureMode = videotexturemode::packed;
                    }
                    else
                    {
                        c.texture->loadYUV (c.pictureBuffer.data(), c.pictureWidth, c.pictureHeight, c.pixelClass);
                        c.textureMode = c.pixelClass == pixelclass::yuv422 ? videotexturemode::yuv422 : videotexturemode::yuv420;
                    }
                    // Counts uploads, so the frame rate shown is the one displayed and not the one
                    // received.
                    c.framesCounted += 1;
                    c.newPicture = 0;
                }
            }
        }
        KAVRO_CATCH ("KavroObject::updateTexturesAndData")

        try
        {
            channelpipeline::applyFisheyeMove (c);
        }
        KAVRO_CATCH ("KavroObject::updateTexturesAndData")
    }
}

void KavroObject::releaseTextures()
{
    try
    {
        for (auto& c : channels)
            channelpipeline::forgetTexture (*c);
    }
    KAVRO_CATCH ("KavroObject::releaseTextures")
}

bool KavroObject::checkForNewFrames()
{
    // The flag says a connection change wants one more upload; once that upload is
    // asked for it is cleared, otherwise every later frame would upload for ever.
    bool result = connectionChanged.exchange (false);
    const auto now = kavrosupport::nowMillis32();
    for (auto& c : channels)
    {
        // Keeps the counter bounded between two evaluations.
        if (c->framesCounted.load() > 100)
            c->framesCounted = 0;
        if (isDue (c->fpsDeadline, now))
        {
            // The number of uploads since the last evaluation, about one second ago, serves
            // directly as the rate.
            c->framesPerSecond = c->framesCounted.load();
            c->framesCounted = 0;
            c->fpsDeadline = now + 1000;
        }
        // A picture to give up (another camera was selected) is given up at once, not with the
        // new camera's first picture.
        if (c->moveCommand.load() != 0 || c->newPicture.load() != 0 || channelpipeline::reducedTooFar (*c)
            || (c->releaseTexture.load() != 0 && c->texture != nullptr))
            result = true;
    }
    if (result)
        updateTexturesAndData();
    return result;
}

//==============================================================================
// Plain values

juce::String KavroObject::getName() { return name; }

void KavroObject::stopStreaming()
{
    // The reader goes first, so it can't bring another picture after the flags are set. The
    // textures themselves are dropped by the next updateTexturesAndData, not here.
    destroyReader();
    for (auto& c : channels)
        c->releaseTexture = 1;
}

void KavroObject::setFlag() { flag = true; }
bool KavroObject::getFlag() { return flag.load(); }

void KavroObject::setIdentifier (const juce::String& text)
{
    std::lock_guard<std::mutex> guard (configLock);
    identifier = text;
}

juce::String KavroObject::getIdentifier()
{
    std::lock_guard<std::mutex> guard (configLock);
    // A multi-channel source shows just the first 6 characters; the stored identifier stays whole.
    return multiChannel ? identifier.substring (0, 6) : identifier;
}

void KavroObject::setSiteId (const juce::String& text)
{
    std::lock_guard<std::mutex> guard (configLock);
    siteId = text;
}

juce::String KavroObject::getSiteId()
{
    std::lock_guard<std::mutex> guard (configLock);
    return siteId;
}

int KavroObject::getConnectionState() { return hasReader() ? readerState() : 0; }
// Without a reader there is no connection that could fail, so a multicast source never reports
// failure here, and isNotStreaming reports true for it.
bool KavroObject::isConnectionFailed() { return hasReader() && transport::isFailedState (readerState()); }
bool KavroObject::isNotStreaming() { return ! hasReader() || transport::isNotStreamingState (readerState()); }
juce::String KavroObject::getConnectionStateText()
{
    if (! hasReader())
        return {};
    // A refused live connection is retried as one that timed out; it says what happened.
    if (readerState() == 9 && noticeForState() == ConnectionNotice::refused)
        return transport::connectionStateText (7);
    // Covers states 6 and 9, whose ordinary texts would not name the certificate as the cause.
    if (noticeForState() == ConnectionNotice::certificateRefused)
        return "Certificate refused";
    return transport::connectionStateText (readerState());
}

// Returns 0 when there is no texture yet. A multi-channel source without a reader moves on from
// the first record only if the matching one has a texture already.
int KavroObject::getTextureID (int key)
{
    try
    {
        KavroChannel* c = channels[0].get();
        if (multiChannel)
            if (auto* m = matchingChannel (key))
                if (hasReader() || (multicast != nullptr && m->texture != nullptr))
                    c = m;
        return c->texture != nullptr ? c->texture->getTextureID() : 0;
    }
    KAVRO_CATCH ("KavroObject::getTextureID")
    return 0;
}

std::shared_ptr<const kavro::ArgbImage> KavroObject::getPmOverlay (int key, int index)
{
    // Unlike matchingChannel, the search goes on when a record with this key has no such overlay.
    // The shared pointer keeps the image alive after the lock is released, even if a new block
    // replaces it.
    for (auto& c : channels)
        if (c->channelKey.load() == key)
        {
            const juce::ScopedLock sl (c->lock);
            if (auto image = c->bitmaps.overlay (index))
                return image;
        }
    return nullptr;
}

int KavroObject::getTextureMode (int key)
{
    return channelForKey (key).textureMode.load();
}

int KavroObject::getFisheyeMode (int key) { return channelForKey (key).fisheyeMode.load(); }

// Turning a fisheye mode on also resets the plain zooms of all views, since setDigitalZoom no
// longer writes them in that mode and old values would come back with mode 0.
int KavroObject::setFisheyeMode (int key, int mode)
{
    auto& c = channelForKey (key);
    c.fisheyeMode = mode;
    if (mode != 0)
        for (auto& z : c.zoom)
            z = 1.0f;
    return mode;
}

namespace
{
// Forces a view number into the array's range, as the accessors below index with it: -1 becomes 0,
// and a number too large becomes the last view.
int view (int n) { return juce::jlimit (0, VideoObject::maxSubViews - 1, n); }
}

float KavroObject::getDigitalZoom (int key, int n) { return channelpipeline::digitalZoom (channelForKey (key), n); }

void KavroObject::setDigitalZoom (int key, int n, float z)
{
    auto& c = channelForKey (key);
    // The fisheye zoom below is set in either case, so it is already in place when a fisheye mode
    // is turned on later.
    if (c.fisheyeMode.load() == 0)
        c.zoom[(size_t) view (n)] = z;
    c.fishZoom[(size_t) view (n)] = z;
    c.fishDisabled[(size_t) view (n)] = 0;
}

// Resets the plain zooms of all channels; pan positions and fisheye zooms stay.
void KavroObject::resetDigitalZoom()
{
    for (auto& c : channels)
        for (auto& z : c->zoom)
            z = 1.0f;
}

float KavroObject::getDigitalPanX (int key, int n) { return channelForKey (key).panX[(size_t) view (n)].load(); }
float KavroObject::getDigitalPanY (int key, int n) { return channelForKey (key).panY[(size_t) view (n)].load(); }

void KavroObject::setDigitalPanX (int key, int n, float v)
{
    // The plain and the fisheye pan are written together, whichever of them the current mode uses.
    auto& c = channelForKey (key);
    c.panX[(size_t) view (n)] = v;
    c.fishPanH[(size_t) view (n)] = v;
}

void KavroObject::setDigitalPanY (int key, int n, float v)
{
    auto& c = channelForKey (key);
    c.panY[(size_t) view (n)] = v;
    c.fishPanV[(size_t) view (n)] = v;
}

void KavroObject::moveDigitalPtz (int key, int n, int command, int speed)
{
    channelpipeline::moveDigitalPtz (channelForKey (key), n, command, speed);
}

void KavroObject::noteShownArea (int key, int width, int height, bool zoomed)
{
    channelpipeline::noteShownSize (channelForKey (key), width, height, zoomed, kavrosupport::nowMillis32());
}

bool KavroObject::getShownPictureSize (int key, int& width, int& height)
{
    auto& c = channelForKey (key);
    // On false, width and height are left untouched: other texture modes hold the picture's own
    // planes, not one converted to the shown size.
    if (c.textureMode.load() != videotexturemode::packed)
        return false;
    width = c.textureWidth.load();
    height = c.textureHeight.load();
    return true;
}

// The picture's own size, whatever the texture was reduced to.
int KavroObject::getWidth (int key) { return channelForKey (key).textureFullWidth.load(); }
int KavroObject::getHeight (int key) { return channelForKey (key).textureFullHeight.load(); }
int KavroObject::getFishMapWidth (int key) { return channelForKey (key).fisheyeWidth.load(); }
int KavroObject::getFishMapHeight (int key) { return channelForKey (key).fisheyeHeight.load(); }
int KavroObject::getFishMapCenterX (int key) { return channelForKey (key).lensCentreX.load(); }
int KavroObject::getFishMapCenterY (int key) { return channelForKey (key).lensCentreY.load(); }
// Returns the ratio of lens diameter to picture side, not a radius in pixels.
float KavroObject::getFishMapRadius (int key) { return channelForKey (key).lensRatio.load(); }
int KavroObject::getFishMapMode (int) { return 0; }
float KavroObject::getFishZoom (int key, int n) { return channelForKey (key).fishZoom[(size_t) view (n)].load(); }
float KavroObject::getFishPanH (int key, int n) { return channelForKey (key).fishPanH[(size_t) view (n)].load(); }
float KavroObject::getFishPanV (int key, int n) { return channelForKey (key).fishPanV[(size_t) view (n)].load(); }
bool KavroObject::getFishIsDisabled (int key, int n) { return channelForKey (key).fishDisabled[(size_t) view (n)].load() != 0; }
int KavroObject::getWidthAspect (int key) { return channelForKey (key).textureAspectW.load(); }
int KavroObject::getHeightAspect (int key) { return channelForKey (key).textureAspectH.load(); }
int KavroObject::getFramesPerSecond (int key) { return channelForKey (key).framesPerSecond.load(); }

float KavroObject::getfullHeight (int key)
{
    try
    {
        auto& c = channelForKey (key);
        const int th = c.texture != nullptr ? c.texture->getHeight() : 0;
        // The share of the texture the picture fills, as the texture may be larger: 480 rows in a
        // texture of 512 give 0.9375. No texture gives 0.
        return th > 0 ? (float) c.textureHeight.load() / (float) th : 0.0f;
    }
    KAVRO_CATCH ("KavroObject::getfullHeight")
    return 0.0f;
}

float KavroObject::getfullWidthProportion (int key)
{
    try
    {
        auto& c = channelForKey (key);
        const int tw = c.texture != nullptr ? c.texture->getWidth() : 0;
        return tw > 0 ? (float) c.textureWidth.load() / (float) tw : 0.0f;
    }
    KAVRO_CATCH ("KavroObject::getfullWidthProportion")
    return 0.0f;
}

float KavroObject::getfullHeightProportion (int key)
{
    try
    {
        auto& c = channelForKey (key);
        // The last two rows of the picture stay out of the draw (bilinear reads there would
        // take in chroma); in a reduced texture that is a fraction of a row.
        const int th = c.texture != nullptr ? c.texture->getHeight() : 0;
        // For 480 rows in a texture of 512 this gives (480 - 2) / 512, about 0.934. At reduction 4
        // the cut is half a row, and a converted picture has no chroma to keep out.
        const float cut = c.textureMode.load() == videotexturemode::packed ? 0.0f : 2.0f / (float) std::max (1, c.textureReduction.load());
        return th > 0 ? ((float) c.textureHeight.load() - cut) / (float) th : 0.0f;
    }
    KAVRO_CATCH ("KavroObject::getfullHeightProportion")
    return 0.0f;
}

//==============================================================================
// Titles, times, hold

juce::String KavroObject::getTitle (int key)
{
    if (! hasSource())
        return {};
    auto& c = channelForKey (key);
    juce::String title;
    {
        const juce::ScopedLock sl (c.lock);
        title = c.title;
    }
    // The hold mark takes the place of the number: "Gate" on camera 3 reads "3:Gate" normally and
    // "Gate    (HOLD)" when held.
    if (c.hold.load() != 0)
        return title + "    (HOLD)";
    const int number = c.cameraNumber.load();
    return number != 0 ? juce::String (number) + ":" + title : title;
}

juce::String KavroObject::formatTimeText (int t) const
{
    const std::time_t when = (std::time_t) t;
    // The callers have added the UTC offset already, so the time is broken up as UTC; the
    // computer's own zone would be added on top otherwise.
    std::tm broken {};
    if (gmtime_r (&when, &broken) == nullptr)
        return {};
    char timePart[40] = {}, datePart[40] = {};
    // One byte less than the buffer, and the buffers start zeroed, so the last byte stays a
    // terminator.
    std::strftime (timePart, 39, timeFormat.toRawUTF8(), &broken);
    std::strftime (datePart, 39, dateFormat.toRawUTF8(), &broken);
    return juce::String (timePart) + " " + juce::String (datePart);
}

juce::String KavroObject::getTime (int key)
{
    // During a notice the channel still holds its last time for the timeline, but showing it as
    // the current time would mislead.
    if (! hasReader() || noticeShown.load())
        return {};
    KavroChannel* c = channels[0].get();
    // A record that matches but has had no time yet is passed over, and the first channel's time
    // is used.
    if (multiChannel)
        for (auto& r : channels)
            if (r->channelKey.load() == key && r->pictureTime.load() != 0)
            {
                c = r.get();
                break;
            }
    if (c->pictureTime.load() == 0)
        return {};
    // Added in 64 bits, and the result is tested before it is narrowed, so neither a large offset
    // nor a negative sum reaches formatTimeText.
    const juce::int64 t = (juce::int64) c->pictureTime.load() + c->utcOffset.load();
    return t > 0 && t <= INT32_MAX ? formatTimeText ((int) t) : juce::String();
}

// Switches the hold and returns the new state. While it is set the packet handlers stop taking the
// time from headers, and getTitle adds its mark.
bool KavroObject::toggleChannel (int key)
{
    auto& c = channelForKey (key);
    const int next = c.hold.load() != 0 ? 0 : 1;
    c.hold = next;
    return next != 0;
}

juce::String KavroObject::getPlayMode()
{
    std::lock_guard<std::mutex> guard (configLock);
    return playMode;
}

juce::int64 KavroObject::getSequenceMask() { return 0; }

bool KavroObject::getHotspotTarget (int arrowIndex, int channel, float& x, float& y, float& angle, float& size)
{
    return arrowMap != nullptr && arrowMap->getHotspotTarget (arrowIndex, channel, x, y, angle, size);
}

void KavroObject::updateHotspot (int arrowIndex, int channel, float x, float y, const juce::Rectangle<int>& area)
{
    // Without the graphics module (format-only builds) no rectangle can exist to pass.
#if JUCE_MODULE_AVAILABLE_juce_graphics
    if (arrowMap != nullptr)
        arrowMap->updateHotspot (arrowIndex, channel, x, y, { area.getX(), area.getY(), area.getWidth(), area.getHeight() });
#else
    juce::ignoreUnused (arrowIndex, channel, x, y, area);
#endif
}

int KavroObject::getHotspots (int channel, int px, int py)
{
    return arrowMap != nullptr ? (int) arrowMap->getHotspots (channel, px, py) : 0;
}

//==============================================================================
// Timeline

int KavroObject::getTimeVal (int key)
{
    if (hasReader())
        if (auto* c = matchingChannel (key))
            return c->pictureTime.load();
    return channels[0]->pictureTime.load();
}

int KavroObject::getTimeValoffset (int key)
{
    if (hasReader())
        if (auto* c = matchingChannel (key))
            return c->utcOffset.load();
    return channels[0]->utcOffset.load();
}

// Gives the right-hand end of the two-hour timeline, in seconds. Live it is the present. In replay
// it stays put while the picture moves along inside the window, so the timeline doesn't slide with
// each picture; lastCurrentTime holds that end between calls.
int KavroObject::getCurrentTime (int key)
{
    const int now = (int) (kavrosupport::nowMillis64() / 1000);
    const int t = getTimeVal (key);
    const auto mode = getPlayMode();
    if (mode.isEmpty() || mode == "Live")
    {
        lastCurrentTime = now;
        return now;
    }
    const int last = lastCurrentTime.load();
    if (last == 0)
    {
        const int result = t >= now - 3600 ? t : t + 3600;
        lastCurrentTime = result;
        return result;
    }
    // An end an hour after the picture would lie in the future here, so the timeline ends now.
    if (t >= now - 3600)
    {
        lastCurrentTime = now;
        return now;
    }
    // The old end holds while the picture is at least 1080 s, or 18 minutes, away from both ends
    // of the window: 7200 - 6120 = 1080 on the left. With an end of 10000 that is a picture time
    // from 3880 to 8920.
    if ((double) last - 6120.0 <= (double) t && (double) t <= (double) last - 1080.0)
        return last;
    // Outside that band the window is centred on the picture again, an hour on either side.
    lastCurrentTime = t + 3600;
    return t + 3600;
}

int KavroObject::getTimelineStart (int key) { return getCurrentTime (key) - 7200; }

juce::String KavroObject::getCurrentTimeText (int key)
{
    // The same 64-bit sum and range test as in getTime; an unusable time gives an empty text.
    const juce::int64 t = (juce::int64) getCurrentTime (key) + getTimeValoffset (key);
    return t > 0 && t <= INT32_MAX ? formatTimeText ((int) t) : juce::String();
}

juce::String KavroObject::getTimelineStartText (int key)
{
    const juce::int64 t = (juce::int64) getTimelineStart (key) + getTimeValoffset (key);
    return t > 0 && t <= INT32_MAX ? formatTimeText ((int) t) : juce::String();
}

int KavroObject::getReplayCounter() { return 0; }

//==============================================================================
// Connection values


juce::String KavroObject::getHost()
{
    std::lock_guard<std::mutex> guard (configLock);
    return host;
}

juce::String KavroObject::getUsername()
{
    std::lock_guard<std::mutex> guard (configLock);
    return username;
}

juce::String KavroObject::getPassword()
{
    std::lock_guard<std::mutex> guard (configLock);
    return password;
}

int KavroObject::getSelectedCamera() { return selectedCamera.load(); }
bool KavroObject::isMultiChannel() { return multiChannel.load(); }
int KavroObject::getHttps() { return https.load(); }
int KavroObject::getCamera() { return camera.load(); }



void KavroObject::setDownloadPassword (const juce::String& pass)
{
    std::lock_guard<std::mutex> guard (configLock);
    downloadPassword = pass;
}

void KavroObject::setMenuPassword (const juce::String& pass)
{
    std::lock_guard<std::mutex> guard (configLock);
    menuPassword = pass;
}

juce::String KavroObject::getMenuPassword()
{
    std::lock_guard<std::mutex> guard (configLock);
    return menuPassword;
}

void KavroObject::setString91 (const juce::String& text)
{
    std::lock_guard<std::mutex> guard (configLock);
    string91 = text;
}

juce::String KavroObject::getString91()
{
    std::lock_guard<std::mutex> guard (configLock);
    return string91;
}

void KavroObject::setReplayHandle (void*) {}
int KavroObject::setOption79 (int value) { option79 = value; return 0; }
void KavroObject::setMaskOverlayMode (int mode) { maskOverlayMode = mode; }
void KavroObject::setSmokeOverlayMode (int mode) { smokeOverlayMode = mode; }
void KavroObject::setThermopileLimits (int low, int high) { thermoLow = low; thermoHigh = high; }

void KavroObject::setConnectionKind (bool telemetry, bool coaxOsd, bool remoteFocus)
{
    // One value for three flags, with a fixed precedence: with all of them set coaxOsd wins and
    // gives 3, then remoteFocus with 2, then telemetry with 1.
    connectionKind = coaxOsd ? 3 : (remoteFocus ? 2 : (telemetry ? 1 : 0));
}

int KavroObject::getConnectionKind() { return connectionKind.load(); }
juce::String KavroObject::getLayoutNames() { return "Full,Quad,6way,9way,12way,16way"; }
int KavroObject::getReplayFlag (int) { return 0; }
void KavroObject::replayNoOperation (int) {}
// Without a multicast receiver (a device stream) the multicast operations have nothing to act on.
void KavroObject::setMulticastParameter (const juce::String& configuration)
{
    if (multicast != nullptr)
        multicast->setConfig (juce::StringArray::fromLines (configuration));
}

int KavroObject::leaveMulticast()
{
    if (multicast != nullptr)
        multicast->requestLeave();
    return 0;
}

int KavroObject::joinMulticast (const juce::String& group, int port)
{
    // The receiver logs "MulticastObject join" with the group and port.
    if (multicast != nullptr)
        multicast->setGroup (group, port);
    return 0;
}

int KavroObject::processMonitorMessage (const juce::var& message)
{
    // Stops the stream only if the message also carries an integer segment; which segment it names
    // isn't looked at. Other messages are ignored.
    if (message["action"].toString() == "monitor_clear" && message["monitor_segment"].isInt())
        halt();
    return 0;
}

int KavroObject::nextRewindSpeed()
{
    // Rewind and fast forward keep separate speeds, so stepping one leaves the other where it was.
    const int next = transport::nextSpeed (rewindSpeed.load());
    rewindSpeed = next;
    return next;
}

int KavroObject::nextFastForwardSpeed()
{
    const int next = transport::nextSpeed (fastForwardSpeed.load());
    fastForwardSpeed = next;
    return next;
}

int KavroObject::getRewindSpeed() { return rewindSpeed.load(); }
int KavroObject::getFastForwardSpeed() { return fastForwardSpeed.load(); }
void KavroObject::setRewindSpeed (int speed) { rewindSpeed = speed; }
void KavroObject::setFastForwardSpeed (int speed) { fastForwardSpeed = speed; }

int KavroObject::gotoFrameNumber (int) { return 0; }
int KavroObject::openFileList (const juce::Array<juce::var>&) { return 0; }
int KavroObject::appendFiles (const juce::Array<juce::var>&) { return 0; }
void KavroObject::buildCameraList (juce::StringArray&) {}
void KavroObject::replayCommandA (int, int, int) {}
void KavroObject::replayCommandB (int) {}
void KavroObject::readDatabaseSection (juce::StringArray&) {}
void KavroObject::listReplayItems (juce::StringArray&) {}
void KavroObject::frameGoto() {}

//==============================================================================
// Telemetry

void KavroObject::withTelemetry (const std::function<void (TelemetryLink&)>& fn)
{
    // Held for the whole call, so commands from different threads reach the link one after
    // another. getHost takes configLock inside it: code that holds configLock must not call in
    // here, or it would wait for itself.
    std::lock_guard<std::mutex> guard (telemetryLock);
    if (telemetry == nullptr)
        return;
    // Cleared as it is read, so a host change is applied once, just before the first command that
    // follows it.
    if (telemetryHostChanged.exchange (false))
        telemetry->setUrl (getHost());
    fn (*telemetry);
}

void KavroObject::telemetryMove (int command, int speed)
{
    withTelemetry ([&] (TelemetryLink& t)
    {
        // Speed and move go out under one hold of the lock, so another thread's speed can't slip
        // in between.
        t.setSpeed (speed);
        t.sendMove (command);
    });
}

void KavroObject::telemetryAux (const juce::String& action, int on)
{
    withTelemetry ([&] (TelemetryLink& t) { t.sendAux (action, on != 0); });
}

void KavroObject::telemetrySwitch (int n)
{
    withTelemetry ([&] (TelemetryLink& t) { t.sendSwitch (n); });
}

void KavroObject::telemetryPreset (const juce::String& action, int number)
{
    withTelemetry ([&] (TelemetryLink& t) { t.sendPreset (action, number); });
}

// The link checks the 0-99 grid, logs and sets the pending "#" itself.
void KavroObject::pointAndGo (int x, int y)
{
    withTelemetry ([&] (TelemetryLink& t) { t.pointAndGo (x, y); });
}

void KavroObject::pointAndGoBox (int x1, int y1, int x2, int y2)
{
    withTelemetry ([&] (TelemetryLink& t) { t.pointAndGoBox (x1, y1, x2, y2); });
}

//==============================================================================
// Embedded texts

juce::StringArray KavroObject::getVsdData (int key)
{
    juce::StringArray result;
    KavroChannel* c = channels[0].get();
    if (! hasSource())
        return result;
    if (multiChannel)
        if (auto* m = matchingChannel (key))
            c = m;
    juce::StringArray lines;
    {
        // The text is split into lines under the lock and examined after it, so the search works
        // on a copy.
        const juce::ScopedLock sl (c->lock);
        if (c->channelText.isNotEmpty())
            lines.addLines (c->channelText);
    }
    for (const auto& line : lines)
    {
        if (line.isEmpty())
            continue;
        const int colon = line.indexOfChar (':');
        // The part before the first colon must be exactly "Draw": "Draw:1,2" yields "1,2", a bare
        // "Draw" yields an empty entry, and "Drawing:1" is passed over.
        const auto first = colon < 0 ? line : line.substring (0, colon);
        if (first == "Draw")
            result.add (colon < 0 ? juce::String() : line.substring (colon + 1));
    }
    return result;
}

juce::String KavroObject::getEmbeddedData (int key)
{
    KavroChannel* c = channels[0].get();
    if (multiChannel && hasSource())
        if (auto* m = matchingChannel (key))
            c = m;
    // Doesn't wait for a busy channel, so an empty result can mean either no text or no access at
    // this moment.
    const juce::ScopedTryLock tl (c->lock);
    return tl.isLocked() ? c->channelText : juce::String();
}

void KavroObject::processEmbeddedData (SysVarStoreVer2* store, int key, const juce::String& suffix)
{
    if (store == nullptr)
        return;
    KavroChannel* c = channels[0].get();
    if (multiChannel && hasSource())
        if (auto* m = matchingChannel (key))
            c = m;

    // Each kind of text gets its own attempt at the lock, and so its own failure. The flags are
    // cleared after the store has taken the text, so a text that met a busy lock or an exception
    // is still marked for the next call.
    auto block = [c] (auto&& body)
    {
        try
        {
            const juce::ScopedTryLock tl (c->lock);
            if (tl.isLocked())
                body();
        }
        KAVRO_CATCH ("KavroObject::processEmbeddedData")
    };
    block ([&] {
        if (c->channelTextNew)
        {
            // The suffix is added for the store alone; the channel's own text stays as it came.
            store->processMimeData (c->channelText + suffix, streamdata::kindSiteVariableLines, 0);
            c->channelTextNew = false;
        }
    });
    block ([&] {
        if (c->cameraInfoKind != 0)
        {
            store->processMimeData (c->cameraInfoText, c->cameraInfoKind, 0);
            c->cameraInfoKind = 0;
        }
    });
    // A variable table is three type-18 packets, names, a second text and values; the values
    // come last and say the table is whole.
    block ([&] {
        if (c->embeddedText18New)
        {
            store->processMimeData (c->embeddedTextA, streamdata::kindColumnNames, 0);
            store->processMimeData (c->embeddedTextB, streamdata::kindIgnored, 0);
            store->processMimeData (c->embeddedText18, streamdata::kindColumnValues, 0);
            c->embeddedText18New = false;
        }
    });
    block ([&] {
        // Types 16 and 17 are complete in one packet, so each has a flag of its own and needs no
        // other part.
        if (c->embeddedText16New)
        {
            store->processMimeData (c->embeddedText16, streamdata::kindNvrAnalytics, 0);
            c->embeddedText16New = false;
        }
    });
    block ([&] {
        if (c->embeddedText17New)
        {
            store->processMimeData (c->embeddedText17, streamdata::kindDebug, 0);
            c->embeddedText17New = false;
        }
    });
}

void KavroObject::getPbmStats (const juce::String& request)
{
    channelpipeline::evaluateThermalRequest (*channels[0], request);
}
