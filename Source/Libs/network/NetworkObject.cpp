#include "NetworkObject.h"
#include "Utilities.h"
#include "HttpRequestObject.h"
#include "Logging.h"

#include "StreamFramingQueue.h"

#include <curl/curl.h>
#include <utility>

//==============================================================================
class NetworkObject::ProcessQueue : public juce::Thread
{
public:
    explicit ProcessQueue(NetworkObject& o) : juce::Thread("Proq"), owner(o) { logPrintf("new ProcessQueue"); }

    ~ProcessQueue() override
    {
        logPrintf("~ProcessQueue");
        owner.queue->stopReading();
        signalThreadShouldExit();
        owner.pacingWake.signal();
        waitForThreadToExit(-1);
        logPrintf("~ProcessQueue Done");
    }

    void run() override
    {
        logPrintf("Proq Thread start");
        while (! threadShouldExit())
        {
            if (owner.getState() != Streaming)
            {
                wait(1);
                continue;
            }
            auto packet = kavro::readStreamPacket(owner.contentType.load(), owner.queue.get(), owner.streamOrigin());
            if (packet == nullptr)
                continue;
            packet->queuedBytes = (int32_t) std::min<int64_t>(owner.queue->pendingBytes(), INT32_MAX);
            packet->queuedBlocks = (int32_t) std::min<int64_t>(owner.queue->blockCount(), INT32_MAX);
            if (packet->length != 0)
            {
                const int rest = owner.deliverPacket(packet.get());
                if (rest > 0 && ! threadShouldExit())
                    owner.pacingWake.wait(rest);
            }
        }
        logPrintf("Proq Terminating");
        logPrintf("Proq Thread Finished");
    }

private:
    NetworkObject& owner;
};

//==============================================================================
// The separate halt request of a paused replay, run off the owner's thread.
class NetworkObject::HaltRequest : public juce::Thread
{
public:
    HaltRequest(const juce::String& address, const juce::String& user, const juce::String& pass, bool https, juce::String path,
                const NetworkTimings& timings)
        : juce::Thread("request"), request(std::make_unique<HttpRequestObject>(address, user, pass, https)), requestPath(std::move(path))
    {
        request->setTimings(timings);
        connectTimeout = timings.connectTimeoutSeconds;
    }

    ~HaltRequest() override
    {
        request->cancel();
        signalThreadShouldExit();
        waitForThreadToExit(-1);
    }

    void run() override { request->performRequest(requestPath, connectTimeout); }

private:
    std::unique_ptr<HttpRequestObject> request;
    juce::String requestPath;
    int connectTimeout = 5;
};

//==============================================================================
NetworkObject::NetworkObject() : NetworkObject(NetworkTimings::defaults()) {}

NetworkObject::NetworkObject(const NetworkTimings& t)
    : juce::Thread("network"),
      queue(std::make_unique<TNetQueue>(t.streamQueueBytes)),
      builder(std::make_unique<ConnectionManager>()),
      timings(t),
      timeoutRetries(t.retries),
      authRetries(t.retries)
{
    network::ensureCurlInitialised();
    curl = curl_easy_init();
    startThread();
}

NetworkObject::~NetworkObject()
{
    stopFlag = true;
    signalThreadShouldExit();
    sockets.abort();
    queue->close();
    notify();
    waitForThreadToExit(-1);
    {
        std::lock_guard<std::mutex> held(haltLock);
        haltRequest.reset();
    }
    builder.reset();
    queue.reset();
}

juce::String NetworkObject::buildUrl(bool https, const juce::String& host, int port, const juce::String& request)
{
    juce::String url = https ? "https://" : "http://";
    url << host;
    if (port != 80)
        url << ":" << port;
    return url + request;
}

//==============================================================================
void NetworkObject::setAddress(const juce::String& address)
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    builder->setAddress(address);
    std::lock_guard<std::mutex> held(requestLock);
    host = builder->getHost();
    port = builder->getPort();
}

void NetworkObject::setUsername(const juce::String& user)
{
    logPrintf(user.isNotEmpty() ? "Called setUsername()" : "Blank setUsername()");
    std::lock_guard<std::mutex> held(requestLock);
    userName = user;
    credentialsChanged = true;
}

void NetworkObject::setPassword(const juce::String& pass)
{
    logPrintf(pass.isNotEmpty() ? "Called setPassword()" : "Blank setPassword()");
    std::lock_guard<std::mutex> held(requestLock);
    password = pass;
    credentialsChanged = true;
}

void NetworkObject::optionChanged(bool changed)
{
    if (changed && getState() != Idle && ! stopFlag.load())
    {
        setCurrentRequest(builder->rebuildRequest());
        ++resetGeneration;
        setState(Reconnect);
        pacingWake.signal();
    }
}

void NetworkObject::setStopFlag(bool stop)
{
    stopFlag = stop;
    if (stop)
    {
        pacingWake.signal();
        notify();   // a delayed-reconnect wait ends at once
    }
}

std::string NetworkObject::streamOrigin() const
{
    std::lock_guard<std::mutex> held(requestLock);
    return (host + ":" + juce::String(port)).toStdString();
}

juce::String NetworkObject::getHost() const
{
    std::lock_guard<std::mutex> held(requestLock);
    return host;
}

void NetworkObject::setCamera(int camera)
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    optionChanged(builder->setCamera(camera));
}

void NetworkObject::setSequenceMask(uint64_t mask)
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    optionChanged(builder->setSequenceMask(mask));
}

void NetworkObject::setResolution(const juce::String& resolution)
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    optionChanged(builder->setResolution(resolution));
}

void NetworkObject::setFormat(const juce::String& format)
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    optionChanged(builder->setFormat(format));
}

void NetworkObject::setExtraParameters(const juce::String& parameters)
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    optionChanged(builder->setExtraParameters(parameters));
}

void NetworkObject::setAudio(int channel)
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    // Switching audio on or off changes the request as much as a new channel does.
    const bool wasOn = builder->isAudioEnabled();
    builder->setAudioEnabled(channel);
    const bool channelChanged = builder->setAudioChannel(channel);
    optionChanged(channelChanged || wasOn != builder->isAudioEnabled());
}

void NetworkObject::setSystemVariables(int flag)
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    builder->setSystemVariables(flag);
}

void NetworkObject::setAllowRedirect(int flag)
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    builder->setAllowRedirect(flag);
}

void NetworkObject::setDbProxy(int flag)
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    builder->setDbProxy(flag);
}

void NetworkObject::setDuration(int seconds)
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    builder->setDuration(seconds);
}

void NetworkObject::setPFrames()
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    builder->setPFrames(1);
}

void NetworkObject::setId(int id)
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    builder->setId(id);
}

juce::String NetworkObject::getCommand() const
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    return builder != nullptr ? builder->getCommand() : juce::String();
}

juce::String NetworkObject::getResolution() const
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    return builder != nullptr ? builder->getResolution() : juce::String();
}

int NetworkObject::getId() const
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    return builder != nullptr ? builder->getId() : 0;
}

bool NetworkObject::isFailed() const
{
    const auto s = getState();
    return s == ConnectError || s == Refused || s == AuthFailed || s == TimedOut;
}

juce::String NetworkObject::getLastErrorText() const
{
    std::lock_guard<std::mutex> held(errorLock);
    return lastErrorText;
}

void NetworkObject::setCurrentRequest(const juce::String& request)
{
    std::lock_guard<std::recursive_mutex> b(builderLock);
    std::lock_guard<std::mutex> held(requestLock);
    currentRequest = request;
    commandOfRequest = builder->getCommand();
    requestPlaysOn = builder->playsOn();
    replayReached = 0;
    oneHeldPicture = false;
}

juce::String NetworkObject::getCurrentRequest() const
{
    std::lock_guard<std::mutex> held(requestLock);
    return currentRequest;
}

void NetworkObject::issueCommand(const std::function<juce::String(ConnectionManager&)>& command)
{
    {
        std::lock_guard<std::recursive_mutex> b(builderLock);
        setCurrentRequest(command(*builder));
    }
    ResetConnectionContext();
}

void NetworkObject::ResetConnectionContext()
{
    stopFlag = false;
    contentType = 0;
    timeoutRetries = timings.retries;
    authRetries = timings.retries;
    logPrintf("NetworkObject ResetConnectionContext %d", timings.retries);
    ++resetGeneration;
    setState(Reconnect);
    pacingWake.signal();
    // Listeners hear of the reset before the network thread is woken and moves the state on.
    notifyListeners();
    notify();
}

void NetworkObject::requestPause()
{
    std::unique_lock<std::recursive_mutex> b(builderLock);
    if (builder == nullptr)
        return;
    if (builder->getCommand() == "LIVE" || pauseMode.load() == 0)
    {
        setCurrentRequest(builder->stop(0));
        b.unlock();
        ResetConnectionContext();
        return;
    }

    // The stream keeps running; a separate request with the same id halts the replay. It runs
    // on its own worker so the owner's (message) thread never waits for the device.
    const juce::String request = builder->stop(pauseMode.load());
    setCurrentRequest(request);
    juce::String address, user, pass;
    {
        std::lock_guard<std::mutex> held(requestLock);
        address = host + (port != 80 ? ":" + juce::String(port) : juce::String());
        user = userName;
        pass = password;
    }
    b.unlock();
    std::lock_guard<std::mutex> held(haltLock);
    haltRequest.reset();
    haltRequest = std::make_unique<HaltRequest>(address, user, pass, httpsFlag.load(), request, timings);
    haltRequest->startThread();
}

void NetworkObject::requestGotoUtc(int time, bool play)
{
    {
        std::lock_guard<std::recursive_mutex> b(builderLock);
        if (builder == nullptr)
            return;
        setCurrentRequest(builder->gotoUtc(time, play));
    }
    ResetConnectionContext();
}

void NetworkObject::addListener(Listener* listener)
{
    const juce::ScopedLock held(listenerLock);
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere(listener);
}

void NetworkObject::removeListener(Listener* listener)
{
    pacingWake.signal();
    const juce::ScopedLock held(listenerLock);
    listeners.removeAllInstancesOf(listener);
}

void NetworkObject::notifyListeners()
{
    const juce::ScopedLock held(listenerLock);
    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked(i)->onNetworkChangeEvent();
}

int NetworkObject::deliverPacket(StreamPacket* packet)
{
    const juce::ScopedLock held(listenerLock);
    int rest = 0;
    for (int i = listeners.size(); --i >= 0;)
    {
        auto* listener = listeners.getUnchecked(i);
        listener->packetArrived(packet);
        rest = std::max(rest, listener->takePacingDelayMs());
    }
    return rest;
}

//==============================================================================
void NetworkObject::run()
{
    {
        std::lock_guard<std::mutex> held(errorLock);
        lastErrorText = {};
    }
    lastResponseCode = 0;
    packetThread = std::make_unique<ProcessQueue>(*this);
    packetThread->startThread();

    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, (long) CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, (long) timings.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readCallback);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transferErrors);

    while (! threadShouldExit())
    {
        // A command from the owner always wins over whatever state a callback left.
        if (resetGeneration.load() != connectedGeneration && getState() != Reconnect && ! stopFlag.load())
            setState(Reconnect);

        switch (getState())
        {
            case Reconnect: stepReconnect(); break;
            case Connecting: stepConnecting(); break;
            case Streaming: stepStreaming(); break;
            case Disconnected: stepDisconnected(); break;
            case TimeoutReconnect: stepTimeoutReconnect(); break;
            case DelayedReconnect: stepDelayedReconnect(); break;
            default: restFor(10); break;
        }
    }

    logPrintf("Network Terminating");
    queue->stopReading();
    packetThread.reset();
    curl_easy_cleanup(curl);
    curl = nullptr;
    network::releaseThreadTlsState();
}

void NetworkObject::restFor(int ms)
{
    wait(ms);
}

void NetworkObject::stepReconnect()
{
    logPrintf("Empty Queue dropping bytes(%d)", (int) std::min<int64_t>(queue->pendingBytes(), INT32_MAX));
    queue->setNoWait();
    queue->close();
    juce::Thread::sleep(1);
    queue->clear();

    // A held stream (a pause) goes quiet after its picture and times out; asked for again, a
    // frame step would step once more at every time-out, and the paused picture would walk on by
    // itself. Unless a new command has come since, the reconnect asks for the held picture.
    juce::String heldRequest;
    if (std::exchange(holdAfterStep, false))
    {
        std::lock_guard<std::recursive_mutex> b(builderLock);
        if (builder != nullptr)
            heldRequest = builder->heldPictureRequest();
    }
    // A replay asked for again without a new command (its connection was lost) goes on from the
    // last picture it brought: its request still names the time it was started at.
    const bool sameCommand = resetGeneration.load() == connectedGeneration;
    const int reached = replayReached.load();
    if (sameCommand && connectedReplay && reached > 0 && heldRequest.isEmpty())
    {
        std::lock_guard<std::recursive_mutex> b(builderLock);
        std::lock_guard<std::mutex> held(requestLock);
        if (builder != nullptr && resetGeneration.load() == connectedGeneration && requestPlaysOn)
        {
            currentRequest = builder->resumeRequest(reached);
            logPrintf("NetworkObject: the replay goes on from %d", reached);
        }
    }
    juce::String url, user, pass;
    bool setCredentials = false;
    {
        std::lock_guard<std::mutex> held(requestLock);
        const bool hold = heldRequest.isNotEmpty() && resetGeneration.load() == connectedGeneration;
        connectedGeneration = resetGeneration.load();
        connectedLive = commandOfRequest == "LIVE";
        connectedReplay = requestPlaysOn;
        url = buildUrl(httpsFlag.load(), host, port, hold ? heldRequest : currentRequest);
        user = userName;
        pass = password;
        setCredentials = credentialsChanged;
        credentialsChanged = false;
    }
    logPrintf("NetworkObject URL %s", network::redactForLog(url).toRawUTF8());
    curl_easy_setopt(curl, CURLOPT_URL, url.toRawUTF8());
    network::applyCommonOptions(curl, loginGuard, "NetworkObject", url, user, pass);
    sockets.attach(curl);
    (void) setCredentials;

    setState(Connecting);
    transferErrors[0] = 0;
    contentType = 0;
    lastResponseCode = 0;
    lastByteCount = 0;
    unansweredTimeout = false;
    deadline = network::monotonicMillis() + (std::exchange(waitTheDelay, false) ? timings.delayedReconnectMs : timings.streamFirstDataMs);
}

void NetworkObject::stepConnecting()
{
    logPrintf("NetworkObject: Connecting");
    const CURLcode result = curl_easy_perform(curl);
    logPrintf("NetworkObject: Connecting curl_easy_perform %d %d %d", (int) result, (int) getState(), timeoutRetries.load());

    if (resetGeneration.load() != connectedGeneration && ! stopFlag.load())
    {
        setState(Reconnect);
        notifyListeners();
        return;
    }

    auto storeError = [this, result] {
        const juce::String text(curl_easy_strerror(result));
        std::lock_guard<std::mutex> held(errorLock);
        lastErrorText = text;
        return text;
    };

    switch (result)
    {
        case CURLE_OK:
        {
            // A reply that ended before any body byte (a 403 or 404 without a body) leaves the
            // state where the header callback put it; the response code decides from here.
            const auto s = getState();
            if (s == Connecting || s == HeaderReceived)
                setState(Disconnected);
            break;
        }
        case CURLE_ABORTED_BY_CALLBACK:
        case CURLE_WRITE_ERROR:   // the write callback gave up on a full queue
        {
            const auto s = getState();
            if (s == Reconnect || s == TimedOut || s == TimeoutReconnect || s == Aborted)
            {
                notifyListeners();
            }
            else
            {
                logPrintf("NetworkObject Disconnected(%d)", (int) s);
                setState(Disconnected);
            }
            break;
        }
        case CURLE_OPERATION_TIMEDOUT:
            refusedLast = false;
            certificateRefusedLast = false;
            setState(timeoutRetries.load() >= 1 ? TimeoutReconnect : lostStreamOr(TimedOut));
            notifyListeners();
            break;
        case CURLE_GOT_NOTHING:
        {
            const auto text = storeError();
            logPrintf("Error GOT NOTHING %d %s", (int) result, text.toRawUTF8());
            refusedLast = false;
            certificateRefusedLast = false;
            // A device that accepts and closes while it boots, or a router forwarding to a
            // device that is off, answers like this: a live stream tries again.
            setState(lostStreamOr(TimedOut));
            notifyListeners();
            break;
        }
        default:
        {
            const auto text = storeError();
            logPrintf("Error %d %s", (int) result, text.toRawUTF8());
            refusedLast = result == CURLE_COULDNT_CONNECT;
            // Refused here, not by the device: tried again all the same, as the device's
            // certificate may be replaced, but told as what it is.
            const auto refusal = network::certificateRefusal(curl, (int) result, transferErrors);
            certificateRefusedLast = refusal.isNotEmpty();
            if (refusal.isNotEmpty())
            {
                logPrintf("NetworkObject: the device's certificate is %s (%s)", refusal.toRawUTF8(), transferErrors);
                std::lock_guard<std::mutex> held(errorLock);
                lastErrorText = juce::String(network::certificateRefusedText) + ": " + refusal;
            }
            setState(timeoutRetries.load() != 0 ? TimeoutReconnect : lostStreamOr(ConnectError));
            notifyListeners();
            break;
        }
    }
}

void NetworkObject::stepStreaming()
{
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    lastResponseCode = (int) code;

    if (code == 200)
    {
        // No more bytes will come: let the packet thread finish with what is queued instead
        // of waiting for the rest of a packet that was cut off.
        queue->setNoWait();
        const auto pending = queue->pendingBytes();
        if (pending > 0)
        {
            logPrintf("Connection Closed With Data In Image Queue (%d), RESPONSE_CODE %d", (int) std::min<int64_t>(pending, INT32_MAX), (int) code);
            restFor(100);
            return;
        }
        juce::String command;
        {
            std::lock_guard<std::mutex> held(requestLock);
            command = commandOfRequest;
        }
        logPrintf("NetworkObject Disconnected while %s", command.toRawUTF8());
        // A device that is killed or restarts closes its streams as if they had ended.
        setState(wantedUntilStopped() ? TimeoutReconnect : Disconnected);
        return;
    }
    logPrintf("NetworkObject RESPONSE_CODE %d", (int) code);
    if (code == 503 && (timeoutRetries.load() != 0 || wantedUntilStopped()))
    {
        logPrintf("NetworkObject DelayReconnect");
        deadline = network::monotonicMillis() + timings.delayedReconnectMs;
        setState(DelayedReconnect);
        return;
    }
    setState(Disconnected);
}

void NetworkObject::stepDisconnected()
{
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    lastResponseCode = (int) code;
    certificateRefusedLast = false;   // the device answered
    logPrintf("NetworkObject Disconnected with Code(%d)", (int) code);
    if (code == 401 && loginGuard.refusedWeakerLogin())
    {
        // Asking again gets the same weaker challenge.
        {
            std::lock_guard<std::mutex> held(errorLock);
            lastErrorText = network::LoginGuard::refusalText;
        }
        setState(AuthFailed);
    }
    else if (code == 401)
    {
        if (authRetries.load() != 0)
        {
            logPrintf("NetworkObject Auth Reconnect %d", authRetries.load());
            --authRetries;
            setState(Reconnect);
        }
        else
        {
            refusedLast = false;
            setState(AuthFailed);
        }
    }
    else if (code == 403 || code == 404)
    {
        refusedLast = true;
        setState(Refused);
    }
    else if (wantedUntilStopped() && code == 503)
    {
        // The same wait as a 503 whose body arrived; a reply without one ends up here.
        logPrintf("NetworkObject DelayReconnect");
        deadline = network::monotonicMillis() + timings.delayedReconnectMs;
        setState(DelayedReconnect);
    }
    else
    {
        // A live stream answered by a server error (500, 502, 504, ...) or ended without a
        // picture comes back by itself once the device answers again.
        setState(lostStreamOr(Idle));
    }
    notifyListeners();
}

void NetworkObject::stepTimeoutReconnect()
{
    if (lastByteCount > 0 && oneHeldPicture.load() && resetGeneration.load() == connectedGeneration)
    {
        // The held picture is on screen and the device has nothing more to send for it: asking
        // again would fetch the same picture every time-out for as long as it stands.
        logPrintf("NetworkObject: the held picture came; nothing more is asked for until the next command");
        setState(Idle);
        notifyListeners();
        return;
    }
    logPrintf("NetworkObject Timeout Reconnect %d", timeoutRetries.load());
    setState(TimedOut);
    notifyListeners();
    if (timeoutRetries.load() > 1)
    {
        --timeoutRetries;
        if (lastByteCount > 0)
        {
            std::lock_guard<std::mutex> held(requestLock);
            holdAfterStep = commandOfRequest == "FADV" || commandOfRequest == "FRWD";
        }
        setState(Reconnect);
    }
    else if (std::exchange(unansweredTimeout, false))
    {
        // The device takes connections and says nothing: stopped or hung. The next attempt goes
        // out at once and waits the whole delay for its answer, instead of the delay passing
        // with no request at the device: a device that answers again is heard at once, and it
        // is still asked once per delay.
        logPrintf("NetworkObject DelayReconnect");
        waitTheDelay = true;
        setState(Reconnect);
    }
    else
    {
        logPrintf("NetworkObject DelayReconnect");
        deadline = network::monotonicMillis() + timings.delayedReconnectMs;
        setState(DelayedReconnect);
    }
}

void NetworkObject::stepDelayedReconnect()
{
    while (deadline - network::monotonicMillis() > 50 && ! threadShouldExit() && resetGeneration.load() == connectedGeneration
           && ! stopFlag.load())
        restFor(100);
    if (getState() != DelayedReconnect)
        return;
    // A stop or halt during the wait means the stream is not wanted any more: no reconnect.
    if (stopFlag.load() && resetGeneration.load() == connectedGeneration)
    {
        logPrintf("NetworkObject: stopped while waiting to reconnect");
        setState(Aborted);
        notifyListeners();
        return;
    }
    setState(Reconnect);
}

//==============================================================================
int NetworkObject::progressCallback(void* self, int64_t, int64_t dlNow, int64_t, int64_t)
{
    auto& me = *static_cast<NetworkObject*>(self);
    if (me.stopFlag.load())
    {
        me.setState(Aborted);
        return 1;
    }
    if (me.getState() == Reconnect || me.resetGeneration.load() != me.connectedGeneration || me.threadShouldExit())
        return 1;

    const auto now = network::monotonicMillis();
    if ((uint64_t) dlNow == me.lastByteCount)
    {
        if (me.deadline - now > 50)
            return 0;
        curl_off_t connectedAfter = 0;
        curl_easy_getinfo(me.curl, CURLINFO_CONNECT_TIME_T, &connectedAfter);
        me.unansweredTimeout = connectedAfter > 0;
        me.setState(me.timeoutRetries.load() != 0 ? TimeoutReconnect : me.lostStreamOr(TimedOut));
        return 1;
    }
    me.lastByteCount = (uint64_t) dlNow;
    me.deadline = now + me.timings.stallMs;
    if (me.pictureWatch.load() && me.connectedLive && me.getState() == Streaming
        && now - me.lastPictureMs.load() > (int64_t) me.timings.stallMs)
    {
        logPrintf("NetworkObject: no picture for %d ms while bytes arrive", (int) (now - me.lastPictureMs.load()));
        ++withoutPicture;
        me.setState(me.timeoutRetries.load() != 0 ? TimeoutReconnect : me.lostStreamOr(TimedOut));
        return 1;
    }
    // Only a stream's own data proves the device well: the body of an error reply must not
    // refill the retries, or a device answering 500 would be asked again without a pause.
    if (me.timeoutRetries.load() != me.timings.retries || me.authRetries.load() != me.timings.retries)
    {
        long code = 0;
        curl_easy_getinfo(me.curl, CURLINFO_RESPONSE_CODE, &code);
        if (code == 200)
        {
            me.timeoutRetries = me.timings.retries;
            me.authRetries = me.timings.retries;
        }
    }
    return 0;
}

size_t NetworkObject::headerCallback(char* data, size_t size, size_t count, void* self)
{
    auto& me = *static_cast<NetworkObject*>(self);
    const size_t n = size * count;
    if (! me.loginGuard.headerLine(data, n))
        return 0;
    me.setState(HeaderReceived);
    const auto line = validUtf8Text(data, n).trimEnd();
    logPrintf("Header: %s", line.toRawUTF8());

    const int colon = line.indexOfChar(':');
    if (colon < 0)
        return n;
    const auto name = line.substring(0, colon);
    const auto value = line.substring(colon + 1).trimStart();
    if (name.equalsIgnoreCase("Content-type"))
        me.contentType = kavro::streamKindFromContentType(value.toStdString());
    return n;
}

size_t NetworkObject::writeCallback(char* data, size_t size, size_t count, void* self)
{
    auto& me = *static_cast<NetworkObject*>(self);
    const size_t n = size * count;
    if (me.stopFlag.load() || me.queue == nullptr || n == 0)
        return n;
    if (me.getState() == HeaderReceived)
    {
        logPrintf("NetworkObject: Streaming");
        me.streamingGeneration = me.connectedGeneration;
        me.refusedLast = false;
        me.certificateRefusedLast = false;
        me.lastPictureMs = network::monotonicMillis();   // the picture time-out runs from the first byte
        me.setState(Streaming);
    }
    if (me.threadShouldExit())
        return n;
    // A full queue holds the transfer here until the packet thread makes room. The packet
    // thread stops reading once a command or a stop has come (the state leaves Streaming), so
    // the wait must end on them, and on a packet thread that takes nothing at all.
    const auto pushed = me.queue->pushUnless(std::make_unique<NetBlock>(data, (int32_t) n),
                                             [&me] {
                                                 return me.stopFlag.load() || me.threadShouldExit()
                                                        || me.resetGeneration.load() != me.connectedGeneration;
                                             },
                                             me.timings.stallMs);
    if (pushed == TNetQueue::PushResult::queued)
        return n;
    if (pushed == TNetQueue::PushResult::stalled)
    {
        logPrintf("NetworkObject: the packet reader took nothing for %d ms from a full queue", me.timings.stallMs);
        me.setState(me.timeoutRetries.load() != 0 ? TimeoutReconnect : me.lostStreamOr(TimedOut));
    }
    else if (me.stopFlag.load())
        me.setState(Aborted);
    // A short count ends the transfer at once; the step after it reads the state set here.
    return 0;
}

size_t NetworkObject::readCallback(char*, size_t, size_t, void*)
{
    return 0;
}
