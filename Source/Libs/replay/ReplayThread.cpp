// The replay thread's state machine and the transport operations that steer it.
#include "ReplayObject.h"
#include <Logging.h>

namespace
{
// A camera counts as live in liveMask until this long after the last cycle that found it in
// frameCamera.
constexpr juce::uint32 liveWindowMs = 3000;
constexpr juce::uint32 maxClockLeadMs = 5000;
// Longest recorded gap that playback waits out; a longer one, such as a pause between two
// recordings, is played with no delay.
constexpr int maxClockStepMs = 5000;
// Recorded milliseconds per unit of speed between two shown pictures of one camera while winding:
// at speed 4 they are at least 160 ms apart.
constexpr int windStepMs = 40;

// Cut to 32 bits, the value wraps about every 49.7 days, so two clocks must be compared by the
// sign of their difference, not with < directly.
juce::uint32 nowMs() { return (juce::uint32) juce::Time::currentTimeMillis(); }

// A picture that is not MPEG-4 and carries an alarm text or a marking flag has a cursor kind of
// its own; it is shown like any other such picture.
int shownKind (int cursorKind) { return cursorKind == cursorMarked ? (int) cursorPicture : cursorKind; }
}

//==============================================================================
// Thread body

void ReplayObject::run()
{
    logPrintf ("Replay Thread start");
    frameBuffer.assign ((size_t) replayFrameBufferSize, 0);
    for (auto& d : cameraDeadline)
        d = 0;
    while (! threadShouldExit())
    {
        // There is no timeout, so whoever stops the thread must also signal wakeEvent, or the exit
        // flag is not noticed.
        wakeEvent.wait (-1);
        // The event is manual-reset and has to be cleared before the cycle. Clearing it afterwards
        // would lose a signal from runOn() or a transport call made during the cycle, and playback
        // would stall after one record.
        wakeEvent.reset();
        if (threadShouldExit())
            break;
        runCycle();
    }
    logPrintf ("Replay Terminating");
    frameBuffer.clear();
    frameBuffer.shrink_to_fit();
    logPrintf ("Replay Thread stopped");
}

void ReplayObject::runCycle()
{
    const auto now = nowMs();
    const int cam = frameCamera.load();
    // frameCamera starts at 64, which is outside the array, so no camera is marked before the
    // first frame has been described.
    if (cam >= 0 && cam < maxChannels)
        cameraDeadline[(size_t) cam] = now + liveWindowMs;
    juce::uint64 live = 0;
    for (int i = 0; i < maxChannels; ++i)
        if (const auto d = cameraDeadline[(size_t) i].load(); d != 0 && (juce::int32) (d - now) > 0)
            live |= 1ull << i;
    liveMask = live;

    // Stopped and paused cycles do not signal the event again, so the thread sleeps until the next
    // transport call.
    switch (mode.load())
    {
        case modeInitial:
        case modeStopped:
            logPrintf ("TReplay: Stop");
            break;
        case modePlay: cyclePlay(); break;
        case modePaused:
            logPrintf ("TReplay: Pause");
            sendStatus (-1);
            break;
        case modeRewind: cycleWind (false); break;
        case modeFastForward: cycleWind (true); break;
        case modeFrameReverse: cycleFrameStep (false); break;
        case modeFrameAdvance: cycleFrameStep (true); break;
        case modeGotoLocal:
        case modeGotoUtc: cycleGoto(); break;
        case modeRestart:
        {
            std::lock_guard<std::recursive_mutex> guard (cursorLock);
            cursor.setCurrentEntry (0);
            playClock = 0;
            break;
        }
        default: break;
    }
}

bool ReplayObject::currentFileOpen()
{
    if (cursor.currentFile < 0)
        return false;
    return cursor.currentIsPair ? cursor.pair.open : cursor.partition().isOpen();
}

// Describes the record under the cursor and publishes its position for the getters and for
// runCycle's live mask. It reads the cursor, so the caller must hold cursorLock. The skip flag
// does not keep the cycles from passing the record to processFrame.
ReplayObject::FrameDescriptor ReplayObject::makeDescriptor (juce::uint32 clock, bool singleStep)
{
    FrameDescriptor d;
    d.type = shownKind (cursor.kind);
    d.camera = cursor.camera;
    d.aux = cursor.cameraGroup;
    d.sourceKind = cursor.currentIsPair ? sourcePair : sourcePartition;
    d.clock = clock;
    const auto selected = selectedMask.load();
    d.maskLow = (juce::uint32) selected;
    d.maskHigh = (juce::uint32) (selected >> 32);
    d.audioChannel = audioChannel.load();
    d.singleStep = singleStep;
    if (d.type == cursorAudio)
    {
        const int a = d.audioChannel;
        // Audio is matched by audio channel, not by the camera selection. Channel 2 takes the
        // sound of cameras 1 and 33 (counted from 0), channel 4 that of every camera, and channels
        // 0 and 3 take none.
        d.skip = ! ((a == 4 || a == (d.camera & 31) + 1) && a != 0 && a != 3);
    }
    else
        d.skip = ((selected >> (d.camera & 63)) & 1) == 0;
    if (skipType3.load() != 0 && d.type == cursorMpeg4)
        d.skip = true;

    // The raw cursor kind is kept here, so frameType can be cursorMarked while the descriptor says
    // cursorPicture.
    frameType = cursor.kind;
    frameCamera = cursor.camera;
    frameAux = cursor.cameraGroup;
    frameTime = cursor.seconds;
    frameMs = cursor.milliseconds;
    return d;
}

// Reads the current record into frameBuffer and gives the same result in length and as the return
// value: the byte count, -1 when the partition is not open, -2 when the cursor returns -3, and -3
// for its other errors. Callers process only lengths above 0.
int ReplayObject::readCurrentFrame (int& length)
{
    if (! cursor.currentIsPair && ! cursor.partition().isOpen())
        return length = -1;
    const int n = cursor.readFrame (frameBuffer.data(), frameBuffer.size());
    if (n < 0)
        length = n == -3 ? -2 : -3;
    else
        length = n;
    return length;
}

void ReplayObject::show (const FrameDescriptor& frame)
{
    const int cam = frameCamera.load();
    if (frame.skip || cam < 0 || cam >= maxChannels)
        return;
    // Taken from the channel after processFrame has run. cycleGoto later uses this value to turn a
    // local target time into UTC, so local jumps follow the camera shown last.
    utcOffset = channels[(size_t) cam]->utcOffset.load();
    sendStatus (cam);
}

// Called with cursorLock held. Playing passes true and goes back to the first file; winding passes
// false and leaves the cursor where it stopped.
void ReplayObject::endOfData (bool rewindReader)
{
    logPrintf ("TReplay: Stop");
    mode = modeStopped;
    setModeText ("Stop");
    if (rewindReader)
        cursor.openFile (0);
    sendStatus (-1);
}

void ReplayObject::cyclePlay()
{
    std::unique_lock<std::recursive_mutex> guard (cursorLock);
    if (cursor.files().empty())
    {
        logPrintf ("TReplay: nothing to play");
        return;
    }
    // A pair that is not open waits; a partition that failed to open is stepped past.
    if (cursor.currentIsPair && ! currentFileOpen())
        return;
    const auto selected = selectedMask.load();
    const int rc = cursor.step (1, (juce::uint32) selected, (juce::uint32) (selected >> 32));
    if (rc == cursorErrEnd)
    {
        endOfData (true);
        return;
    }
    // Any error other than the end costs only this cycle: the next one steps again.
    if (rc < 0)
    {
        runOn();
        return;
    }
    clockStep = cursor.clockIncrement;
    // playClock is the wall time at which the current record is due. The first record after a
    // transport call finds 0 and is due now; later ones add their recorded distance. With
    // playClock at 100010 and a step of 40, the record is due at 100050.
    const auto now = nowMs();
    if (playClock.load() == 0)
    {
        playClock = now;
        clockStep = 0;
    }
    else if (clockStep.load() > maxClockStepMs)
        clockStep = 0;
    playClock = playClock.load() + (juce::uint32) clockStep.load();
    const int lead = (int) (juce::int32) (playClock.load() - now);
    // Only a clock too far ahead is pulled back to now. A clock that lags is left alone, so late
    // records are already due and playback can catch up.
    if (lead > (int) maxClockLeadMs)
    {
        logPrintf ("TReplay: time adjust required (%d) %d", lead, clockStep.load());
        playClock = now;
    }
    auto frame = makeDescriptor (playClock.load(), false);
    int length = 0;
    readCurrentFrame (length);
    // The record is now in frameBuffer, which this thread fills, so the cursor can be released and
    // loading or seeking need not wait for the processing.
    guard.unlock();
    takePendingSvars();
    if (length > 0)
        processFrame (frame, frameBuffer.data(), length);
    show (frame);
    runOn();
}

// Handles one record of a fast wind in either direction. Pictures are thinned out per camera
// through lastShown, while speedRefTime and playClock together set the pace.
void ReplayObject::cycleWind (bool forward)
{
    std::unique_lock<std::recursive_mutex> guard (cursorLock);
    if (cursor.files().empty() || (cursor.currentIsPair && ! currentFileOpen()))
        return;
    const auto selected = selectedMask.load();
    const int rc = cursor.step (forward ? 1 : -1, (juce::uint32) selected, (juce::uint32) (selected >> 32));
    if (rc == cursorErrEnd)
    {
        endOfData (false);
        return;
    }
    if (rc < 0)
    {
        runOn();
        return;
    }
    const int s = juce::jmax (1, speed.load());
    const int type = shownKind (cursor.kind);
    const int cam = cursor.camera & 63;
    // Recorded time in ms, wrapped to 32 bits; the comparisons below therefore use signed
    // differences, which hold for distances under about 24 days.
    const juce::uint32 t = cursor.seconds * 1000u + (juce::uint32) cursor.milliseconds;
    if (playClock.load() == 0 || resync.load() != 0)
    {
        resync = 0;
        playClock = nowMs();
        speedRefTime = forward ? t : t - (juce::uint32) (s * windStepMs);
    }
    // For each camera, the recorded time from which its next picture may be shown; 0 means none
    // seen since the wind began. At speed 4 forward, a picture shown at 10040 sets 10200, and
    // those at 10080 to 10160 are passed over.
    auto& last = lastShown[(size_t) cam];
    if (last.load() == 0)
        last = t;
    else
    {
        const bool notYet = forward ? (juce::int32) (t - last.load()) < 0 : (juce::int32) (last.load() - t) < 0;
        if (notYet || (type != cursorPicture && type != cursorMpeg4Key))
        {
            runOn();
            return;
        }
        last = forward ? t + (juce::uint32) (s * windStepMs) : t - (juce::uint32) (s * windStepMs);
        const bool reached = forward ? (juce::int32) (speedRefTime.load() - t) <= 0
                                     : (juce::int32) (speedRefTime.load() - t) >= 0;
        // Each recorded second passed moves the due time on by 1000 / s ms. At speed 4, the
        // picture that reaches the reference 11000 moves it to 12000 and adds 250 ms to playClock.
        if (reached)
        {
            speedRefTime = forward ? speedRefTime.load() + 1000u : speedRefTime.load() - 1000u;
            playClock = playClock.load() + (juce::uint32) (1000 / s);
        }
    }
    // Plain cursorMpeg4 pictures depend on earlier ones that winding leaves out, so only pictures
    // that decode on their own are used.
    const bool readable = type == cursorPicture || type == cursorMpeg4Key || (forward && type == cursorParameters);
    if (! readable)
    {
        runOn();
        return;
    }
    if (cam != 0)
        firstFrame[(size_t) cam] = 1;
    auto frame = makeDescriptor (playClock.load(), false);
    int length = 0;
    readCurrentFrame (length);
    guard.unlock();
    if (length > 0)
        processFrame (frame, frameBuffer.data(), length);
    show (frame);
    runOn();
}

// Moves one record per cycle and keeps waking itself until it meets a picture of a selected
// camera, then changes to paused. Going forward it may also stop at a dependent MPEG-4 picture;
// going backward only at one that decodes on its own.
void ReplayObject::cycleFrameStep (bool forward)
{
    std::unique_lock<std::recursive_mutex> guard (cursorLock);
    if (! currentFileOpen())
        return;
    const auto selected = selectedMask.load();
    if (cursor.step (forward ? 1 : -1, (juce::uint32) selected, (juce::uint32) (selected >> 32)) < 0)
        return;
    const int type = shownKind (cursor.kind);
    const int cam = cursor.camera & 63;
    const bool stops = type == cursorPicture || type == cursorMpeg4Key || (forward && type == cursorMpeg4);
    if (stops && ((selected >> cam) & 1) != 0)
    {
        // Due now: single steps are not paced by the recorded times.
        auto frame = makeDescriptor (nowMs(), true);
        int length = 0;
        readCurrentFrame (length);
        guard.unlock();
        if (length > 0)
            processFrame (frame, frameBuffer.data(), length);
        utcOffset = channels[(size_t) cam]->utcOffset.load();
        mode = modePaused;
        sendStatus (cam);
        return;
    }
    if (forward && type == cursorParameters)
    {
        auto frame = makeDescriptor (nowMs(), true);
        int length = 0;
        readCurrentFrame (length);
        guard.unlock();
        if (length > 0)
            processFrame (frame, frameBuffer.data(), length);
    }
    runOn();
}

void ReplayObject::cycleGoto()
{
    std::unique_lock<std::recursive_mutex> guard (cursorLock);
    playClock = 0;
    setAllFirstFrames();
    const int m = mode.load();
    // Targets are in seconds. With an offset of 3600, the local target 10000 becomes 6400 UTC. The
    // 64-bit type keeps the subtraction from overflowing int.
    const juce::int64 target = (juce::int64) gotoTarget.load() - (m == modeGotoLocal ? utcOffset.load() : 0);
    const int rc = cursor.files().empty() ? cursorErrEnd : cursor.gotoTime ((juce::uint32) target, 0);
    if (rc < 0)
    {
        logPrintf ("TReplay: Stop");
        mode = modeStopped;
        setModeText ("Stop");
        guard.unlock();
        sendStatus (-1);
        return;
    }
    frameTime = cursor.seconds;
    frameMs = cursor.milliseconds;
    clockStep = 0;
    playClock = nowMs();
    if (! cursor.pendingParameterText.empty())
    {
        // svarsLock is taken inside cursorLock here; code that needs both must keep this order.
        // The text waits in pendingSvars until cyclePlay calls takePendingSvars.
        std::lock_guard<std::mutex> svars (svarsLock);
        pendingSvars = juce::String (cursor.pendingParameterText);
        cursor.pendingParameterText.clear();
    }
    guard.unlock();
    if (playAfterGoto.load() != 0)
        play (0);
}

//==============================================================================
// Transport

void ReplayObject::setAllFirstFrames()
{
    for (auto& f : firstFrame)
        f = 1;
}

// Needed before each wind, since old limits belong to another position: with 50160 left over, a
// forward wind restarted at 10000 would pass over that camera's pictures up to there.
void ReplayObject::clearLastShown()
{
    for (auto& l : lastShown)
        l = 0;
}

// Plays on from the cursor's present position; the time argument is ignored. The mode is set after
// the other values, so a cycle that sees modePlay also sees the cleared clock.
void ReplayObject::play (int)
{
    logPrintf ("TReplay: Play");
    speed = 1;
    playClock = 0;
    showMilliseconds = 0;
    rewindSpeed = 1;
    fastForwardSpeed = 1;
    setModeText ("Play");
    setAllFirstFrames();
    mode = modePlay;
    wake();
}

// Does not wake the thread. A cycle already signalled finds modeStopped and ends the chain, and
// the status goes out from the caller's thread instead.
void ReplayObject::stop()
{
    setModeText ("Stop");
    rewindSpeed = 1;
    fastForwardSpeed = 1;
    mode = modeStopped;
    playClock = 0;
    showMilliseconds = 0;
    sendStatus (-1);
}

void ReplayObject::pause()
{
    setModeText ("Pause");
    rewindSpeed = 1;
    fastForwardSpeed = 1;
    playClock = 0;
    showMilliseconds = 1;
    mode = modePaused;
    wake();
}

void ReplayObject::rewind (int n, int)
{
    logPrintf ("TReplay: Rewind");
    setModeText ("Rwnd x" + juce::String (n));
    speed = n;
    playClock = 0;
    // Makes the first usable cycle set playClock and speedRefTime afresh at the position where the
    // wind begins.
    resync = 1;
    showMilliseconds = 0;
    fastForwardSpeed = 1;
    clearLastShown();
    setAllFirstFrames();
    mode = modeRewind;
    wake();
}

void ReplayObject::fastForward (int n, int)
{
    logPrintf ("TReplay: FastForward");
    setModeText ("FFwd x" + juce::String (n));
    speed = n;
    playClock = 0;
    resync = 1;
    showMilliseconds = 0;
    rewindSpeed = 1;
    clearLastShown();
    setAllFirstFrames();
    mode = modeFastForward;
    wake();
}

void ReplayObject::frameReverse()
{
    logPrintf ("TReplay: FrameReview");
    setModeText ("FRev");
    playClock = 0;
    rewindSpeed = 1;
    fastForwardSpeed = 1;
    showMilliseconds = 1;
    setAllFirstFrames();
    mode = modeFrameReverse;
    wake();
}

void ReplayObject::frameAdvance()
{
    logPrintf ("TReplay: FrameAdvance");
    setModeText ("FAdv");
    playClock = 0;
    rewindSpeed = 1;
    fastForwardSpeed = 1;
    showMilliseconds = 1;
    mode = modeFrameAdvance;
    wake();
}

void ReplayObject::frameGoto()
{
    logPrintf ("TReplay: FrameGoto");
    rewindSpeed = 1;
    fastForwardSpeed = 1;
    playClock = 0;
    setAllFirstFrames();
    mode = modeFrameGoto;
    wake();
}

// Only stores the request; the replay thread does the seek and subtracts the offset known at that
// time. Target and playAfter must be written before the mode, which makes them valid for
// cycleGoto. A nonzero playAfter starts playing after the jump.
void ReplayObject::gotoTime (int t, int playAfter)
{
    logPrintf ("TReplay: Goto (%d)", t);
    setModeText ("Goto");
    playAfterGoto = playAfter;
    gotoTarget = t;
    rewindSpeed = 1;
    fastForwardSpeed = 1;
    mode = modeGotoLocal;
    wake();
}

void ReplayObject::gotoUtc (int t, int playAfter)
{
    logPrintf ("TReplay: Goto (%d)", t);
    setModeText ("Goto");
    playAfterGoto = playAfter;
    gotoTarget = t;
    rewindSpeed = 1;
    fastForwardSpeed = 1;
    mode = modeGotoUtc;
    wake();
}

// Seeks on the caller's thread, under cursorLock, to one second past the current frame: from 1000
// to 1001. Returns 0 on success, -1 when not paused, cursorErrEnd with no files, or the cursor's
// own code. The clock and wind speeds are reset even when the call is refused.
int ReplayObject::stepSecond (int cameraArg)
{
    playClock = 0;
    rewindSpeed = 1;
    fastForwardSpeed = 1;
    setAllFirstFrames();
    if (mode.load() != modePaused)
        return -1;
    int rc = 0;
    {
        std::lock_guard<std::recursive_mutex> guard (cursorLock);
        rc = cursor.files().empty() ? cursorErrEnd : cursor.gotoTime (frameTime.load() + 1, cameraArg);
        if (rc == 0)
        {
            frameTime = cursor.seconds;
            frameMs = cursor.milliseconds;
        }
    }
    if (rc == 0)
        frameGoto();
    return rc;
}

//==============================================================================
// Camera selection

void ReplayObject::selectSequence (int low, int high)
{
    logPrintf ("TReplay: Selecting seq %x", low);
    // The step through uint32 stops sign extension: a low word with bit 31 set would otherwise
    // turn on all of cameras 33 to 64.
    const juce::uint64 wanted = (juce::uint64) (juce::uint32) low | ((juce::uint64) (juce::uint32) high << 32);
    for (int i = 0; i < maxChannels; ++i)
    {
        channels[(size_t) i]->newPicture = 1;
        firstFrame[(size_t) i] = 1;
    }
    selectedMask = wanted;
}

// Cameras are numbered from 1 here but from 0 in the mask and the descriptors: camera 3 gives mask
// 4 and matches descriptor camera 2. With 0 the selection stays as it is and the channels are only
// flagged.
void ReplayObject::selectCamera (int c)
{
    for (auto& ch : channels)
        ch->newPicture = 1;
    if (c == 0)
        return;
    if (c < 1 || c > maxChannels)
    {
        logPrintf ("TReplay: camera %d out of range", c);
        return;
    }
    logPrintf ("TReplay: Selecting camera %d", c);
    firstFrame[(size_t) c - 1] = 1;
    // The 64-bit constant is required, because camera 33 and above need bits that an int shift
    // cannot reach.
    selectedMask = 1ull << (c - 1);
    logPrintf ("TReplay: Seqmask %x", (unsigned) (juce::uint32) selectedMask.load());
}
