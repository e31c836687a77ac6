#include "decoderControl.h"
#include "Logging.h"
#include "Utilities.h"

namespace
{
constexpr int requestConnectTimeoutSeconds = 5;
constexpr const char* realmMenu = "Menu Configuration";
constexpr const char* realmRemoteUsers = "Remote Users";
// Layouts of one configuration that the console takes as a sane answer.
constexpr int maxLayoutsPerConfiguration = 64;
}

decoderControl::decoderControl(const juce::String& threadName) : juce::Thread(threadName)
{
    setInterceptsMouseClicks(false, false);
}

decoderControl::~decoderControl()
{
    signalThreadShouldExit();
    cancelRequest();
    notify();
    waitForThreadToExit(-1);
    clearQueue();
    const juce::ScopedLock held(requestLock);
    request.reset();
}

void decoderControl::setHost(const juce::String& text)
{
    const juce::ScopedLock held(lock);
    host = text;
}

void decoderControl::setUserName(const juce::String& text)
{
    const juce::ScopedLock held(lock);
    userName = text;
}

void decoderControl::setMenuPassword(const juce::String& text)
{
    const juce::ScopedLock held(lock);
    menuPassword = text;
}

void decoderControl::setRemoteUsersPassword(const juce::String& text)
{
    const juce::ScopedLock held(lock);
    remoteUsersPassword = text;
}

void decoderControl::signalStop()
{
    signalThreadShouldExit();
    notify();
}

void decoderControl::cancelRequest()
{
    const juce::ScopedLock held(requestLock);
    if (request != nullptr)
        request->cancel();
}

void decoderControl::replaceRequest(const juce::String& password)
{
    juce::String h, u;
    {
        const juce::ScopedLock held(lock);
        h = host;
        u = userName;
    }
    const juce::ScopedLock held(requestLock);
    request = std::make_unique<HttpRequestObject>(h, u, password, false);
    if (threadShouldExit() && isThreadRunning() && juce::Thread::getCurrentThread() == this)
        request->cancel();
}

void decoderControl::start()
{
    {
        const juce::ScopedLock held(lock);
        state.windowsInLayout = 1;
        state.layoutIndex = 0;
        selectedWindow = 0;
        absoluteSelectedWindow = state.firstWindow();
        for (auto& w : state.windows)
        {
            w.title.clear();
            w.lastSegmentTime = "0";
            w.dbProxy = 0;
            w.audio = 0;
        }
        configurationRead = false;
        // The names are read again by the thread: they belong to the decoder and output being
        // started, and names left from another one would pick the wrong layout index.
        layoutNames.clear();
        state.playbackVerb = "live";
        state.playbackMode = 0;
        state.speed = 0;
        state.startTime = 0;
        timeline = 0;
        random.setSeed(juce::Time::currentTimeMillis());
        // The configuration goes first; what was queued before waits behind it.
        queue.insert(0, new Command { variableRequest("vo_active_config[" + juce::String(getOutputIndex()) + "]"), 0, activeConfigReply, 0 });
        ++connection;
        reconnectPending = true;
    }
    // An exchange with the old connection ends at once; its reply is dropped.
    cancelRequest();
    if (isThreadRunning())
        notify();
    else
        startThread();
}

void decoderControl::run()
{
    while (! threadShouldExit())
    {
        if (reconnectPending.exchange(false))
        {
            juce::String password;
            {
                const juce::ScopedLock held(lock);
                password = menuPassword;
            }
            replaceRequest(password);
        }
        if (! configurationRead)
        {
            readConfigurationStep();
            continue;
        }
        processQueue();
        if (threadShouldExit())
            break;
        wait(cycleMs);
    }
}

void decoderControl::readConfigurationStep()
{
    // The chain queues the next three reads itself, in front of the queue; a failed read still
    // moves it on, except when the decoder did not answer at all: then the other reads would
    // only wait out their time-outs too.
    const int started = connection.load();
    if (! handleNextCommand())
    {
        if (connection.load() == started && ! reconnectPending)
            configurationRead = true;
        return;
    }
    if (! configurationRead && lastAnswer.load() == 0 && connection.load() == started)
    {
        clearQueue();
        configurationRead = true;
        logPrintf("decoderControl: output %d: the decoder does not answer; its configuration is not read", getOutputIndex());
    }
}

void decoderControl::addCommand(const juce::String& url, int kind, int extra)
{
    auto* c = new Command();
    c->url = url;
    c->kind = kind;
    c->extra = extra;
    const juce::ScopedLock held(lock);
    queue.add(c);
}

void decoderControl::removeFirstCommand()
{
    const juce::ScopedLock held(lock);
    if (! queue.isEmpty())
        queue.remove(0);
}

void decoderControl::clearQueue()
{
    const juce::ScopedLock held(lock);
    queue.clear();
}

int decoderControl::queuedCommands() const
{
    const juce::ScopedLock held(lock);
    return queue.size();
}

juce::String decoderControl::sendRequest(const juce::String& url)
{
    HttpRequestObject* r = nullptr;
    {
        const juce::ScopedLock held(requestLock);
        r = request.get();
    }
    if (r == nullptr)
    {
        lastAnswer = 0;
        return {};
    }
    auto reply = r->performRequest(url, requestConnectTimeoutSeconds);
    lastAnswer = r->responseCode();
    if (r->responseCode() != 401)
        return reply;

    const auto realm = r->realm();
    juce::String password;
    {
        const juce::ScopedLock held(lock);
        if (realm == realmMenu)
            password = menuPassword;
        else if (realm == realmRemoteUsers)
            password = remoteUsersPassword;
        else
            return reply;
    }
    // The replacement goes to the same host and stays in use for every later command.
    replaceRequest(password);
    {
        const juce::ScopedLock held(requestLock);
        r = request.get();
    }
    auto again = r->performRequest(url, requestConnectTimeoutSeconds);
    lastAnswer = r->responseCode();
    return again;
}

void decoderControl::processQueue()
{
    handleNextCommand();
}

bool decoderControl::handleNextCommand()
{
    Command command;
    const Command* taken = nullptr;
    int started = 0;
    {
        const juce::ScopedLock held(lock);
        if (queue.isEmpty())
            return false;
        taken = queue.getFirst();
        if (taken->deferred != notDeferred && taken->url.isEmpty())
            queue.getFirst()->url = assignWindow(taken->deferred == deferredEmpty);
        command = *taken;
        started = connection.load();
    }
    const auto reply = sendRequest(command.url);
    const int answer = lastAnswer.load();
    const juce::ScopedLock held(lock);
    if (connection.load() != started)
    {
        // A start came meanwhile: the exchange was cut off and belongs to the old connection.
        queue.removeObject(taken);
        return false;
    }
    handleReply(reply, answer, command);
    // The handled command leaves the queue (it stayed queued while it was handled).
    queue.removeObject(taken);
    return true;
}

void decoderControl::handleReply(const juce::String& reply, int answer, const Command& command)
{
    const int kind = command.kind, extra = command.extra;
    // Called with the lock held; a Status is sent after it is released.
    const auto value = decoderwire::variableValue(reply);
    bool status = false;
    switch (kind)
    {
        case activeConfigReply:
            if (reply.isNotEmpty() && ! decoderwire::isPlainNumber(value))
                logPrintf("decoderControl: the active configuration of output %d is not a number", state.outputIndex);
            activeConfiguration = decoderwire::leadingInt(value);
            queue.insert(0, new Command { variableRequest("vo_name[" + juce::String(activeConfiguration) + "]"), 0, configNameReply, 0 });
            break;
        case configNameReply:
            configurationName = value;
            queue.insert(0, new Command { variableRequest("vo_max_layouts_per_config"), 0, layoutsPerConfigReply, 0 });
            break;
        case layoutsPerConfigReply:
            layoutsPerConfiguration = decoderwire::leadingInt(value);
            if (reply.isNotEmpty() && (! decoderwire::isPlainNumber(value) || layoutsPerConfiguration > maxLayoutsPerConfiguration))
            {
                logPrintf("decoderControl: layouts per configuration not usable (%s)", value.substring(0, 40).toRawUTF8());
                layoutsPerConfiguration = 0;
            }
            queue.insert(0, new Command { variableRequest("vo_layout_name"), 0, layoutNamesReply, 0 });
            break;
        case layoutNamesReply:
            layoutNameText = value;
            layoutNames = decoderwire::layoutNamesOfConfig(layoutNameText, layoutsPerConfiguration, activeConfiguration);
            // A mode chosen during the read, or before a restart, was matched against no names.
            if (chosenDisplayMode)
                applyLayoutChoice(*chosenDisplayMode);
            configurationRead = true;
            break;
        case segmentStatusReply:
        case segmentReplayReply:
        {
            bool updated = false;
            applySegmentTimes(value, kind, extra, updated);
            if (kind == segmentStatusReply)
                status = updated;
            else
            {
                if (state.startTime == 0)
                    state.startTime = timeline;
                queue.add(new Command { assignReplayWindows(), 0, assignmentReply, extra, modeWord });
            }
            break;
        }
        default:
            // The state a Status reports is the one the decoder took: an assignment it refused
            // or never answered leaves the windows playing as they were.
            if (answer == 200)
            {
                if (command.modeWord.isNotEmpty())
                    confirmedModeWord = command.modeWord;
            }
            else
                logPrintf("decoderControl: output %d: the decoder did not take the window assignment (%d)", state.outputIndex, answer);
            if (extra == statusOnAssignment)
                status = answer == 200;
            else
                queue.add(new Command { variableRequest("last_seg_display_time"), 0, segmentStatusReply, extra });
            break;
    }
    if (status)
    {
        const juce::ScopedUnlock unlocked(lock);
        sendStatus();
    }
}

void decoderControl::applySegmentTimes(const juce::String& value, int, int extra, bool& updated)
{
    segmentTimes.clear();
    segmentTimes.addTokens(value, ",", "\"");
    updated = decoderwire::parseSegmentTimes(value, state);
    if (! updated)
    {
        if (value.isNotEmpty())
            logPrintf("decoderControl: segment times not usable for output %d (%d values)", state.outputIndex, segmentTimes.size());
        return;
    }
    timeline = decoderwire::timelineAfterSegments(state, extra, timeline, currentTimeSeconds64());
}

void decoderControl::playbackVariable(int mode)
{
    {
        const juce::ScopedLock held(lock);
        const auto m = decoderwire::playbackModeFor(mode, random);
        state.playbackMode = m.modeWord == "LIVE" ? 0 : mode;
        state.playbackVerb = m.verb;
        modeWord = m.modeWord;
        stateName = m.stateName;
    }
    if (mode != 9)
        addCommand(variableRequest("last_seg_display_time"), segmentStatusReply, mode);
}

void decoderControl::updateConnections(int extra)
{
    const juce::ScopedLock held(lock);
    if (state.playbackMode == 0)
        queueAssignment(false, extra);
    else
        queue.add(new Command { variableRequest("last_seg_display_time"), 0, segmentReplayReply, extra });
}

void decoderControl::playFrom(juce::int64 localSeconds)
{
    {
        const juce::ScopedLock held(lock);
        state.replayId = juce::String(random.nextInt(999999));
        state.speed = 1;
        state.startTime = timeline = localSeconds - getCurrentDateTimeFields();
    }
    playbackVariable(1);
    updateConnections(statusOnAssignment);
}

void decoderControl::resumePlay(int target)
{
    setPlaybackSpeed(1);
    playbackVariable(1);
    updateConnections(target == statusOnAssignment ? statusOnAssignment : 1);
}

int decoderControl::getPlaybackSpeed() const
{
    const juce::ScopedLock held(lock);
    return state.speed;
}

void decoderControl::setPlaybackSpeed(int speed)
{
    const juce::ScopedLock held(lock);
    state.speed = speed;
}

int decoderControl::getPlaybackMode() const
{
    const juce::ScopedLock held(lock);
    return state.playbackMode;
}

juce::String decoderControl::getStateName() const
{
    const juce::ScopedLock held(lock);
    return stateName;
}

void decoderControl::setLayoutName(int displayMode)
{
    const juce::ScopedLock held(lock);
    chosenDisplayMode = displayMode;
    applyLayoutChoice(displayMode);
}

void decoderControl::applyLayoutChoice(int displayMode)
{
    const int before = state.layoutIndex;
    const auto choice = decoderwire::layoutForDisplayMode(displayMode);
    state.layoutIndex = decoderwire::layoutIndexOf(layoutNames, choice.name);
    state.windowsInLayout = choice.windows;
    if (state.layoutIndex == -1)
    {
        state.layoutIndex = decoderwire::layoutIndexOf(layoutNames, "16way");
        state.windowsInLayout = 16;
    }
    if (before != -1 && before != state.layoutIndex)
    {
        selectedWindow = 0;
        absoluteSelectedWindow = state.firstWindow();
    }
}

void decoderControl::clearOutput()
{
    playbackVariable(0);
    const juce::ScopedLock held(lock);
    queueAssignment(true, 0);
}

void decoderControl::queueAssignment(bool clear, int extra)
{
    if (configurationRead)
        queue.add(new Command { assignWindow(clear), 0, assignmentReply, extra, modeWord });
    else
        queue.add(new Command { {}, 0, assignmentReply, extra, modeWord, clear ? deferredEmpty : deferredLive });
}

juce::String decoderControl::assignWindow(bool clear)
{
    const juce::ScopedLock held(lock);
    state.playbackVerb = "live";
    return clear ? decoderwire::emptyAssignment(state) : decoderwire::liveAssignment(state);
}

juce::String decoderControl::assignReplayWindows()
{
    const juce::ScopedLock held(lock);
    return decoderwire::replayAssignment(state, random);
}

juce::String decoderControl::layoutsParameter() const
{
    const juce::ScopedLock held(lock);
    return decoderwire::layoutsParameter(state);
}

void decoderControl::addLayoutNames(const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens(text, ",", "");
    const juce::ScopedLock held(lock);
    layoutNames.addArray(tokens);
}

int decoderControl::layoutIndexOf(const juce::String& name) const
{
    const juce::ScopedLock held(lock);
    return decoderwire::layoutIndexOf(layoutNames, name);
}

juce::StringArray decoderControl::getLayoutNames() const
{
    const juce::ScopedLock held(lock);
    return layoutNames;
}

void decoderControl::setOutput(int n)
{
    const juce::ScopedLock held(lock);
    state.outputIndex = n > 0 ? n - 1 : n;
    absoluteSelectedWindow = state.firstWindow() + selectedWindow;
}

int decoderControl::getOutputIndex() const
{
    const juce::ScopedLock held(lock);
    return state.outputIndex;
}

int decoderControl::absoluteWindow(int w) const
{
    const juce::ScopedLock held(lock);
    return state.firstWindow() + w;
}

int decoderControl::selectWindow(int w)
{
    const juce::ScopedLock held(lock);
    selectedWindow = clampWindow(w);
    absoluteSelectedWindow = state.firstWindow() + selectedWindow;
    return absoluteSelectedWindow;
}

int decoderControl::getSelectedWindow() const
{
    const juce::ScopedLock held(lock);
    return selectedWindow;
}

int decoderControl::getWindowsInLayout() const
{
    const juce::ScopedLock held(lock);
    return state.windowsInLayout;
}

int decoderControl::getLayoutIndex() const
{
    const juce::ScopedLock held(lock);
    return state.layoutIndex;
}

juce::int64 decoderControl::getTimeline() const
{
    const juce::ScopedLock held(lock);
    return timeline;
}

#define BT_WINDOW_ACCESSORS(Name, Type, member)                                   \
    void decoderControl::setWindow##Name(Type value, int window)                 \
    {                                                                             \
        const juce::ScopedLock held(lock);                                        \
        state.windows[(size_t) clampWindow(window)].member = value;               \
    }

BT_WINDOW_ACCESSORS(Host, const juce::String&, host)
BT_WINDOW_ACCESSORS(SiteId, const juce::String&, siteId)
BT_WINDOW_ACCESSORS(Camera, int, camera)
BT_WINDOW_ACCESSORS(Resolution, const juce::String&, resolution)
BT_WINDOW_ACCESSORS(Format, const juce::String&, format)
BT_WINDOW_ACCESSORS(User, const juce::String&, user)
BT_WINDOW_ACCESSORS(MenuPassword, const juce::String&, menuPassword)
BT_WINDOW_ACCESSORS(VideoPassword, const juce::String&, videoPassword)
BT_WINDOW_ACCESSORS(Title, const juce::String&, title)
BT_WINDOW_ACCESSORS(DbProxy, int, dbProxy)
#undef BT_WINDOW_ACCESSORS

void decoderControl::setWindowAudio(int window, int value)
{
    const juce::ScopedLock held(lock);
    state.windows[(size_t) clampWindow(window)].audio = value;
}

#define BT_WINDOW_GETTER(Name, Type, member)                                      \
    Type decoderControl::getWindow##Name(int window) const                       \
    {                                                                             \
        const juce::ScopedLock held(lock);                                        \
        return state.windows[(size_t) clampWindow(window)].member;                \
    }

BT_WINDOW_GETTER(Host, juce::String, host)
BT_WINDOW_GETTER(SiteId, juce::String, siteId)
BT_WINDOW_GETTER(Camera, int, camera)
BT_WINDOW_GETTER(Resolution, juce::String, resolution)
BT_WINDOW_GETTER(Format, juce::String, format)
BT_WINDOW_GETTER(Audio, int, audio)
BT_WINDOW_GETTER(User, juce::String, user)
BT_WINDOW_GETTER(MenuPassword, juce::String, menuPassword)
BT_WINDOW_GETTER(Title, juce::String, title)
BT_WINDOW_GETTER(DbProxy, int, dbProxy)
#undef BT_WINDOW_GETTER

juce::var decoderControl::makeStatus() const
{
    const juce::ScopedLock held(lock);
    const auto& w = state.windows[(size_t) clampWindow(selectedWindow)];
    auto* m = new juce::DynamicObject();
    m->setProperty("origin", "DecoderViewComponent");
    m->setProperty("type", "Status");
    m->setProperty("action", "change");
    m->setProperty("chanId", selectedWindow);
    m->setProperty("update", 1);
    m->setProperty("resolution", "hi");
    m->setProperty("format", w.format);
    m->setProperty("state", confirmedModeWord);
    // Status travels on through the console; a video server's credentials stay out of it.
    m->setProperty("host", decoderwire::hostWithoutUserInfo(w.host));
    m->setProperty("hasLive", true);
    m->setProperty("timeline", timeline);
    m->setProperty("offset", getCurrentDateTimeFields());
    return juce::var(m);
}

void decoderControl::sendStatus()
{
    // The worker goes only after its thread has been joined, so it outlives every call made
    // from that thread; the view's own calls come from its owner on the message thread.
    const auto status = makeStatus();
    listeners.call([&](Listener& l) { l.statusChanged(status); });
}

void decoderControl::onRequestReply(const juce::var& message)
{
    DBG(juce::JSON::toString(message, true));
}
