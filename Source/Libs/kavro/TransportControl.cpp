// KavroObject's side of the stream reader: connection setters, camera selection,
// transport operations, the "Status" message and the device commands it starts.
#include "KavroObject.h"
#include "Transport.h"
#include "KavroObjectSupport.h"
#include "TelemetryLink.h"
#include <Logging.h>

//==============================================================================
void KavroObject::createReader()
{
    // restartReader calls this with readerLock held, and one thread cannot take a std::mutex
    // twice, so nothing in here may lock it.
    network = std::make_unique<NetworkObject>();
    network->setResolution ("hi");
    network->addListener (this);
    network->watchPictures (true);
    // Published last: whoever loads the pointer finds a reader whose resolution, listener and
    // picture watching are already set.
    reader = network.get();
}

void KavroObject::destroyReader()
{
    std::unique_ptr<NetworkObject> old;
    {
        std::lock_guard<std::mutex> guard (readerLock);
        reader = nullptr;
        // The reader is taken out under the lock but destroyed after it. The reset waits for the
        // reader thread; with readerLock held during that wait, each setter would block, and the
        // two would deadlock if that thread wanted the lock.
        old = std::move (network);
    }
    if (old != nullptr)
    {
        // This object leaves the listener list before the stop, so it is no longer registered
        // while the reader winds down.
        old->removeListener (this);
        old->setStopFlag (true);
        old.reset();   // joins the reader thread
    }
}

void KavroObject::restartReader()
{
    // No reader is made while a multicast object exists.
    if (multicast != nullptr)
        return;
    std::lock_guard<std::mutex> guard (readerLock);
    // Check and creation share one hold of the lock, so two callers at once cannot both make a
    // reader. A reader that exists is kept as it is.
    if (network == nullptr)
        createReader();
}

int KavroObject::readerState() const
{
    auto* r = reader.load();
    // No reader counts as state 0, which connectionStateText shows as "Idle".
    return r != nullptr ? (int) r->getState() : 0;
}

// Every request change goes to the reader through its own locked setters, which rebuild
// the request and ask the reader thread to reconnect when the stream was started, is
// not stopped and the value changed. readerLock keeps a reader from being destroyed
// while a request is handed over.
template <typename Fn>
static void withReader (std::mutex& lock, std::atomic<NetworkObject*>& reader, Fn&& fn)
{
    // fn runs with the lock held, so it must not call anything that takes readerLock again, such
    // as another setter of this class.
    std::lock_guard<std::mutex> guard (lock);
    // Without a reader the call is dropped. A setter that also stores its value in a field has
    // kept it by then; one that only forwards has not.
    if (auto* r = reader.load())
        fn (*r);
}

void KavroObject::setHost (const juce::String& address)
{
    {
        // The inner braces release configLock before withReader takes readerLock. The setters here
        // hold the two one after the other, never nested, so there is no lock order to respect
        // between them.
        std::lock_guard<std::mutex> guard (configLock);
        host = address;
    }
    withReader (readerLock, reader, [&] (NetworkObject& r) { r.setAddress (address); });
    withTelemetry ([&] (TelemetryLink& t) { t.setUrl (address); });
}

void KavroObject::setHttps (int value)
{
    https = value;
    // The reader gets the number as it is, the telemetry link just whether it is non-zero.
    withReader (readerLock, reader, [&] (NetworkObject& r) { r.setHttps (value); });
    withTelemetry ([&] (TelemetryLink& t) { t.setHttps (value != 0); });
}

void KavroObject::setUsername (const juce::String& user)
{
    {
        std::lock_guard<std::mutex> guard (configLock);
        username = user;
    }
    withReader (readerLock, reader, [&] (NetworkObject& r) { r.setUsername (user); });
    withTelemetry ([&] (TelemetryLink& t) { t.setUsername (user); });
}

void KavroObject::setPassword (const juce::String& pass)
{
    {
        std::lock_guard<std::mutex> guard (configLock);
        password = pass;
    }
    withReader (readerLock, reader, [&] (NetworkObject& r) { r.setPassword (pass); });
    withTelemetry ([&] (TelemetryLink& t) { t.setPassword (pass); });
}

void KavroObject::setPauseMode (int mode)
{
    pauseMode = mode;
    withReader (readerLock, reader, [&] (NetworkObject& r) { r.setPauseMode (mode); });
}

void KavroObject::setDbProxy (int value)
{
    dbProxy = value;
    withReader (readerLock, reader, [&] (NetworkObject& r) { r.setDbProxy (value); });
    withTelemetry ([&] (TelemetryLink& t) { t.setDbProxy (value); });
}

void KavroObject::setSystemVariables (int on)
{
    // The value is not kept in this object: with no reader to take it, it is lost.
    withReader (readerLock, reader, [&] (NetworkObject& r) { r.setSystemVariables (on); });
}

int KavroObject::setAllowRedirect (int allow)
{
    withReader (readerLock, reader, [&] (NetworkObject& r) { r.setAllowRedirect (allow); });
    return 0;
}

void KavroObject::setRequestId (int id)
{
    withReader (readerLock, reader, [&] (NetworkObject& r) { r.setId (id); });
}

int KavroObject::getRequestId()
{
    // Stays 0 when there is no reader. withReader runs the lambda before it returns, so writing to
    // this local by reference is valid.
    int id = 0;
    withReader (readerLock, reader, [&] (NetworkObject& r) { id = r.getId(); });
    return id;
}

void KavroObject::setResolution (const juce::String& resolution)
{
    withReader (readerLock, reader, [&] (NetworkObject& r) { r.setResolution (resolution); });
}

juce::String KavroObject::getResolution()
{
    auto* r = reader.load();
    return r != nullptr ? r->getResolution() : juce::String();
}

void KavroObject::setFormat (const juce::String& format)
{
    withReader (readerLock, reader, [&] (NetworkObject& r) { r.setFormat (format); });
}

void KavroObject::setAppendString (const juce::String& text)
{
    withReader (readerLock, reader, [&] (NetworkObject& r) { r.setExtraParameters (text); });
}

void KavroObject::setAudioChannel (int channel)
{
    // 4 is turned into 0 before it is stored, so the field and the request both hold 0. Other
    // numbers pass unchanged.
    if (channel == 4)
        channel = 0;
    audioChannel = channel;
    withReader (readerLock, reader, [&] (NetworkObject& r) { r.setAudio (channel); });
}

void KavroObject::selectCamera (int c)
{
    // Each channel is flagged, not just the selected one, because a sequence may have covered
    // several cameras.
    for (auto& channel : channels)
        channel->releaseTexture = 1;
    selectedCamera = c;
    // The reader's camera setter leaves sequence mode and clears the mask; it reconnects
    // only when the camera or the mode changed.
    withReader (readerLock, reader, [&] (NetworkObject& r) { r.setCamera (c); });
    withTelemetry ([&] (TelemetryLink& t) { t.setCamera (c); });
}

void KavroObject::selectSequence (int low, int high)
{
    for (auto& channel : channels)
        channel->releaseTexture = 1;
    // Both halves pass through uint32 first. A negative low, with bit 31 set, would otherwise be
    // sign-extended and fill the upper half: low -1 with high 0 gives 0x00000000FFFFFFFF. High 1
    // with low 2 gives 0x0000000100000002. The widening comes before the shift, since shifting a
    // 32-bit value by 32 is undefined.
    const juce::uint64 mask = ((juce::uint64) (juce::uint32) high << 32) | (juce::uint32) low;
    // selectedCamera and the telemetry link keep the camera they had; a sequence changes just the
    // reader's request.
    withReader (readerLock, reader, [&] (NetworkObject& r) { r.setSequenceMask (mask); });
}

void KavroObject::setCamera (int c)
{
    camera = c;
    // The number is always stored, but it switches the stream only when a database proxy value is
    // set. Without one, selectCamera has to be called for that.
    if (dbProxy.load() != 0)
        selectCamera (c);
}

//==============================================================================
// Transport

void KavroObject::beginTransport (const juce::String& mode, bool keepRewind, bool keepFastForward)
{
    {
        // Each transport operation passes through here before it speaks to the reader. An empty
        // mode clears the text of the operation before.
        std::lock_guard<std::mutex> guard (configLock);
        playMode = mode;
    }
    // gotoTime and gotoUtc set this flag again after the call, so they must call beginTransport
    // first; the other operations end a held go-to this way.
    heldGoto = false;
    resetChannelTiming();
    // Just the wind in use keeps its multiplier. A rewind resets the fast forward to 1 and the
    // other way round, and an operation that is no wind resets both. From 1, nextSpeed starts
    // again at 2.
    if (! keepRewind)
        rewindSpeed = 1;
    if (! keepFastForward)
        fastForwardSpeed = 1;
}

namespace
{
// One builder command: its request becomes the reader's and the reader reconnects.
template <typename Command>
void runCommand (std::mutex& lock, std::atomic<NetworkObject*>& reader, Command&& command)
{
    // The command receives the reader's builder and returns the request made with it. It runs
    // under readerLock, as withReader calls it.
    withReader (lock, reader, [&] (NetworkObject& r) { r.issueCommand (command); });
}
}

void KavroObject::monitor()
{
    beginTransport ({}, false, false);
    runCommand (readerLock, reader, [] (ConnectionManager& b) { return b.monitor(); });
}

void KavroObject::live()
{
    beginTransport ({}, false, false);
    runCommand (readerLock, reader, [] (ConnectionManager& b) { return b.live(); });
}

void KavroObject::play (int utc)
{
    beginTransport ("Play", false, false);
    runCommand (readerLock, reader, [utc] (ConnectionManager& b) { return b.gotoUtcPlay (utc); });
}

void KavroObject::halt()
{
    // The stop flag ends the stream, but the reader object stays, so a later command still finds
    // one to go to. stop does the same.
    beginTransport ({}, false, false);
    withReader (readerLock, reader, [] (NetworkObject& r) { r.setStopFlag (true); });
}

void KavroObject::stop()
{
    beginTransport ({}, false, false);
    withReader (readerLock, reader, [] (NetworkObject& r) { r.setStopFlag (true); });
}

void KavroObject::pause()
{
    // pause leaves the work to the reader's own requestPause, while freeze sends the builder's
    // freeze request. Both show "Pause".
    beginTransport ("Pause", false, false);
    withReader (readerLock, reader, [] (NetworkObject& r) { r.requestPause(); });
}

void KavroObject::freeze()
{
    beginTransport ("Pause", false, false);
    runCommand (readerLock, reader, [] (ConnectionManager& b) { return b.freeze(); });
}

void KavroObject::rewind (int speed, int utc)
{
    // Speed 4 gives "Rwnd x4". The speed goes into the text and the request, but rewindSpeed is
    // not written here, and that field is what sendStatus reports.
    beginTransport ("Rwnd x" + juce::String (speed), true, false);
    runCommand (readerLock, reader, [=] (ConnectionManager& b) { return b.rewind (speed, utc); });
}

void KavroObject::fastForward (int speed, int utc)
{
    beginTransport ("FFwd x" + juce::String (speed), false, true);
    runCommand (readerLock, reader, [=] (ConnectionManager& b) { return b.fastForward (speed, utc); });
}

void KavroObject::frameReverse()
{
    beginTransport ("FRev", false, false);
    runCommand (readerLock, reader, [] (ConnectionManager& b) { return b.frameReverse(); });
}

void KavroObject::frameAdvance()
{
    beginTransport ("FAdv", false, false);
    runCommand (readerLock, reader, [] (ConnectionManager& b) { return b.frameAdvance(); });
}

void KavroObject::gotoTime (int localTime, int pauseFlag)
{
    beginTransport ("Goto", false, false);
    // Has to follow beginTransport, which clears it.
    heldGoto = pauseFlag != 0;
    // The builder's flag says "play": GOTO, or GOTOPAUSE when a pause is asked for.
    runCommand (readerLock, reader, [=] (ConnectionManager& b) { return b.gotoLocal (localTime, pauseFlag == 0); });
    if (pauseFlag != 0)
        withReader (readerLock, reader, [] (NetworkObject& r) { r.holdThePicture(); });
}

void KavroObject::gotoUtc (int utc, int pauseFlag)
{
    beginTransport ("Goto", false, false);
    heldGoto = pauseFlag != 0;
    // Both reader calls run under one hold of readerLock, so no other request handed over through
    // withReader can fall between them.
    withReader (readerLock, reader, [&] (NetworkObject& r) {
        r.requestGotoUtc (utc, pauseFlag == 0);
        if (pauseFlag != 0)
            r.holdThePicture();
    });
}

juce::String KavroObject::getControl()
{
    auto* r = reader.load();
    return r != nullptr ? r->getCommand() : juce::String();
}

juce::String KavroObject::getModeName()
{
    // Without a reader the command is empty, and the name falls back to "Live".
    return transport::modeNameForCommand (getControl());
}

//==============================================================================
// "Status"

void KavroObject::sendStatus (int channelIndex)
{
    try
    {
        auto* r = reader.load();
        if (r == nullptr)
            return;   // the message carries the reader's host
        const auto id = getIdentifier();
        // A negative index forces a message and takes its time and offset from channel 0.
        auto& c = getChannel (channelIndex < 0 ? 0 : channelIndex);
        const int time = c.pictureTime.load();
        if (channelIndex >= 0)
        {
            // The exchange stores the new time and returns the old one in a single step, so of two
            // callers with the same picture time only one sends. With 100 stored, another call at
            // 100 returns here, and a picture at 101 goes out.
            if (c.lastStatusTime.exchange (time) == time)
                return;
        }
        else
            c.lastStatusTime = time;

        auto* status = new juce::DynamicObject();
        // The var takes a counted reference to the object at once, so the object is freed even if
        // a later line throws. The raw pointer stays valid as long as message lives.
        const juce::var message (status);
        status->setProperty ("type", "Status");
        status->setProperty ("origin", "KavroObject");
        status->setProperty ("action", "change");
        status->setProperty ("chanId", id);
        status->setProperty ("siteId", getSiteId());
        status->setProperty ("hasLive", true);
        status->setProperty ("resolution", r->getResolution());
        const auto control = getControl();
        // A held go-to's picture stands still: the controls offer Play, which plays on from it.
        const bool held = heldGoto.load();
        status->setProperty ("state", held ? juce::String ("STOP") : control);
        status->setProperty ("sstate", held ? juce::String ("Pause") : getModeName());
        // The wind's multiplier, so that a control can resume it where it was.
        status->setProperty ("speed", control == "RWND" ? rewindSpeed.load() : control == "FFWD" ? fastForwardSpeed.load() : 1);
        status->setProperty ("timeline", time);
        status->setProperty ("offset", c.utcOffset.load());
        // The network object's own copy: the builder belongs to whoever holds its lock.
        status->setProperty ("host", r->getHost());
        // Listeners run on the calling thread, and callListeners holds the listener lock while
        // they do.
        callListeners ([&] (VideoObject::Listener& l) { l.videoObjectMessage (id, message); });
    }
    KAVRO_CATCH ("KavroObject::sendStatus")
}

//==============================================================================
// Device commands

void KavroObject::pruneFinishedCommands()
{
    // Finished commands are dropped when the next one starts; the rest go with the source.
    std::lock_guard<std::mutex> guard (commandLock);
    // Erasing a unique_ptr destroys its command, here and under commandLock. The running ones stay
    // in their order.
    commands.erase (std::remove_if (commands.begin(), commands.end(),
                                    [] (const auto& c) { return ! c->isRunning(); }),
                    commands.end());
}

void KavroObject::startCommand (const juce::var& request)
{
    pruneFinishedCommands();
    auto command = std::make_unique<AsyncCgiCommand>();
    // Registered before the start, so that even a command that finishes at once reports to
    // asyncCgiFinished.
    command->addListener (this);
    // The plain pointer is needed for the start below, because command is empty once it has been
    // moved into the list.
    auto* started = command.get();
    {
        std::lock_guard<std::mutex> guard (commandLock);
        commands.push_back (std::move (command));
    }
    started->start (request);
}

void KavroObject::getEvents (juce::var request)
{
    bool send = true;
    try
    {
        // A request that is no object skips all of this and goes to startCommand as it came.
        if (auto* o = request.getDynamicObject())
        {
            // The var was passed by value but still shares its object with the caller, who
            // therefore sees these properties as well.
            o->setProperty ("id", getIdentifier());
            o->setProperty ("site_id", getSiteId());
            o->setProperty ("host", getHost());
            o->setProperty ("user", getUsername());
            o->setProperty ("pass", getPassword());
            o->setProperty ("connection_https", (int) getHttps());
            // In the bound that is needed below, -1 cancels the request. A missing bound reads as
            // 0 and does not.
            eventEarliest = (int) request["eventEarliestTime"];
            eventLatest = (int) request["eventLatestTime"];
            logPrintf ("KavroObject getEvents %s %d %d %d", getHost().toRawUTF8(), (int) request["eventTime"],
                       eventEarliest.load(), eventLatest.load());
            const bool forwards = (int) request["direction"] != 0;
            // An event time given by the caller is kept; only an empty one is worked out from the
            // bounds of the events already known.
            if (request["eventTime"].toString().isEmpty())
            {
                if (forwards)
                {
                    if (eventLatest.load() == -1)
                        send = false;
                    else
                    {
                        // Forwards the search begins at the latest known time: 500 gives eventTime
                        // 500 and eventStarttime 500.
                        o->setProperty ("eventTime", eventLatest.load());
                        o->setProperty ("eventStarttime", eventLatest.load());
                    }
                }
                else if (eventEarliest.load() == -1)
                    send = false;
                else
                {
                    // Backwards it begins one below the earliest known time, so that this event is
                    // not found again: 200 gives eventTime 199, with 0 as the start.
                    o->setProperty ("eventTime", eventEarliest.load() - 1);
                    o->setProperty ("eventStarttime", 0);
                }
            }
        }
    }
    KAVRO_CATCH ("KavroObject::getEvents")
    if (! send)
        return;

    try
    {
        startCommand (request);
    }
    KAVRO_CATCH ("KavroObject::getEvents")
}

void KavroObject::processAsyncCommand (const juce::var& command)
{
    try
    {
        // A new object is filled, so the caller's command is left unchanged. Only "url" and
        // "passmode" are read from it; host, user and passwords come from this source.
        auto* o = new juce::DynamicObject();
        o->setProperty ("cgitype", "rawCgi");
        o->setProperty ("id", getIdentifier());
        o->setProperty ("site_id", getSiteId());
        o->setProperty ("host", getHost());
        o->setProperty ("user", getUsername());
        // A true "passmode" picks the menu password, a missing one the normal password.
        o->setProperty ("pass", (bool) command["passmode"] ? getMenuPassword() : getPassword());
        o->setProperty ("connection_https", (int) getHttps());
        o->setProperty ("url", command["url"].toString());
        const juce::var request (o);
        startCommand (request);
    }
    KAVRO_CATCH ("KavroObject::processAsyncCommand")
}

void KavroObject::asyncCgiFinished (const juce::var& message)
{
    juce::String id;
    {
        // The identifier is copied and the lock released before the listeners run. A listener that
        // calls setHost or setPassword takes configLock itself and would deadlock if it were still
        // held.
        std::lock_guard<std::mutex> guard (configLock);
        id = identifier;
    }
    callListeners ([&] (VideoObject::Listener& l) { l.videoObjectMessage (id, message); });
}

