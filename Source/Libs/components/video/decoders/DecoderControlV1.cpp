#include "DecoderControlV1.h"
#include "CrashLog.h"
#include "Logging.h"
#include "Utilities.h"

using namespace decoderview;

namespace
{
const juce::Array<juce::var>* cameraListOf(const juce::var& reply)
{
    const auto* list = reply.getProperty("data", {}).getProperty("cameraList", {}).getArray();
    return list != nullptr && ! list->isEmpty() ? list : nullptr;
}
}

DecoderControlV1::DecoderControlV1(const juce::String& tileId) : DecoderViewBase(tileId)
{
    windows.resize(decoderwire::tableWindows);
    decoderOutput = 1;
    decoderType = 1;
    settingsPanel = std::make_unique<DecoderControlV1Edit>(this);
    worker = std::make_unique<decoderControl>(tileId);
    worker->addListener(this);
    addChildComponent(worker.get());
    telemetry = std::make_unique<TelemetryLink>();
    telemetry->setUrl(loopbackAddress);
    telemetry->setCamera(1);
    followOutput();
}

DecoderControlV1::~DecoderControlV1()
{
    stopTimer();
    settingsPanel.reset();
    removeChildComponent(worker.get());
    worker.reset();
    telemetry.reset();
    pendingRequests.clear();
}

void DecoderControlV1::followOutput()
{
    if (decoderOutput > 0)
        worker->setOutput(decoderOutput);
}

//--------------------------------------------------------------------------------------------------
// Settings

void DecoderControlV1::setSettings(const juce::var& settings)
{
    DecoderViewBase::setSettings(settings);
    followOutput();
    startTimer(500);
}

void DecoderControlV1::setProperties(const juce::String& name, const juce::var& value)
{
    DecoderViewBase::setProperties(name, value);
    if (name == "decoder_output")
        followOutput();
}

void DecoderControlV1::timerCallback()
{
    stopTimer();
    sendRepaintRequest("DecoderControlV1");
    requestServerDetails();
}

void DecoderControlV1::requestServerDetails()
{
    sendServerDetailsRequest("get_server_details");
}

void DecoderControlV1::updateServerLists()
{
    const auto key = getDecoderType() == 1 ? "servers" : "decoders";
    juce::StringArray items;
    items.addTokens(decoderList.getProperty(key, {}).toString(), ",", "");
    items.removeEmptyStrings();
    fillSiteIdBox(items, false);
}

//--------------------------------------------------------------------------------------------------
// Messages

void DecoderControlV1::actionListenerCallback(const juce::String& json)
{
    const auto m = parseMessage(json);
    if (m.getDynamicObject() == nullptr)
        return;
    const auto origin = text(m, "origin");
    if (origin == "DecoderControlV1")
        return;
    const auto type = text(m, "type");
    const auto action = text(m, "action");

    if (type == "SelectionChange" || type == "SiteDatabase")
    {
        if (action == "disconnect")
        {
            const auto& only = m.getProperty("selected_only", {});
            if (! only.isBool() || ((bool) only && selected))
            {
                worker->clearOutput();
                earliestTime = latestTime = -1;
            }
        }
        else
            streamOptions(m);
    }
    else if (type == "ControlModeChange")
        controlMode(m.getProperty("param", {}));

    if (origin != "MainContentComponent")
    {
        if (type == "SelectionChange" && action == "cameraSelect")
            cameraSelection(text(m, "site_id"), (int) m.getProperty("alias_camera_num", {}), 0, {});
        else if (type == "SelectionChange" && (action == "playlist_select" || action == "event_select"))
            cameraSelection(text(m, "site_id"), (int) m.getProperty("alias_camera_num", {}),
                            (int) m.getProperty("utc", {}) + (int) m.getProperty("offset", {}), {});
        else if (type == "SiteDatabase_Response")
            handleDatabaseReply(m);
        else if (type == "PluginModeChange" && action == "change")
            setDisplayMode((int) m.getProperty("mode", {}), false);
        else if (type == "EventsChange" && action == "listupdate")
        {
            latestTime = (int) m.getProperty("latesttime", {});
            earliestTime = (int) m.getProperty("earliesttime", {});
        }
        else if (type == "ConnectionStatus" && action == "status" && selected)
            sendSelectionStatus("StreamVideo", "StreamVideo", "status", false);
    }
    else
    {
        if (type == "usbTelemKbd" && has(m, "uvk_code"))
            telemetryCommand((int) m.getProperty("uvk_code", {}));
        else if (type == "LayoutChanged" && action == "lock")
            layoutStateChanged((bool) m.getProperty("mode", {}));
    }
}

void DecoderControlV1::streamOptions(const juce::var& m)
{
    const int selectedWindow = worker->getSelectedWindow();
    worker->setWindowResolution(hasValue(m, "res") ? text(m, "res") : juce::String("hi"), selectedWindow);

    if (hasValue(m, "format"))
    {
        const auto items = splitOutsideQuotes(text(m, "format"), ',');
        for (int i = 0; i < juce::jmin(items.size(), decoderwire::tableWindows); ++i)
            worker->setWindowFormat(items[i].removeCharacters("\"").trim(), i);
    }
    else
        worker->setWindowFormat("mp4", 0);

    const int audio = (int) m.getProperty("audio", 0);
    worker->setWindowAudio(0, audio == 1 || audio == 2 ? audio : 0);
}

void DecoderControlV1::cameraSelection(const juce::String& siteId, int camera, int time, const juce::String& format)
{
    logPrintf("sendCameraSelect %s %d", siteId.toRawUTF8(), camera);
    auto r = object();
    set(r, "type", "SiteDatabase");
    set(r, "origin", "DecoderViewComponent");
    if (displayMode != 0 && activeWindow == -1)
    {
        set(r, "action", "get_camera_list");
        set(r, "camera_alias", camera);
        set(r, "count", decoderwire::v1Grid(displayMode).windows);
    }
    else
    {
        set(r, "action", "get_camera");
        set(r, "camera_alias", camera);
        set(r, "preset", 0);
        if (format.isNotEmpty())
            set(r, "format", format);
        if (time != 0)
            set(r, "utc", time);
    }
    set(r, "id", siteId);
    set(r, "pid", pid);
    sendToListeners(r);
}

void DecoderControlV1::handleDatabaseReply(const juce::var& reply)
{
    const auto action = text(reply, "action");
    // Every view hears every reply; the camera answers name the asking tile by pid.
    const bool ours = text(reply, "pid") == pid;
    if (action == "get_camera")
    {
        const auto* list = ours ? cameraListOf(reply) : nullptr;
        if (list == nullptr)
            return;
        int w = 0;
        if (activeWindow >= 0)
        {
            w = activeWindow;
            worker->selectWindow(w);
        }
        if (hasValue(reply, "format"))
            worker->setWindowFormat(text(reply, "format"), w);
        applyCamera(reply, 0, w);
        if (hasValue(reply, "utc"))
            worker->playFrom((int) reply.getProperty("utc", {}));
        else
            worker->updateConnections(worker->getPlaybackMode());
        activateWindow(w);
        sendRepaintRequest("DecoderControlV1");
    }
    else if (action == "get_camera_list" || action == "get_camera_group")
    {
        const auto* list = ours ? cameraListOf(reply) : nullptr;
        if (list == nullptr)
            return;
        if (reply.getProperty("mode", {}).isInt())
            setDisplayMode((int) reply.getProperty("mode", {}), false);
        const int count = decoderwire::v1Grid(displayMode).windows;
        for (int i = 0; i < count; ++i)
        {
            if (i < list->size())
                applyCamera(reply, i, i);
            else
                clearWindow(i);
        }
        worker->updateConnections(worker->getPlaybackMode());
        sendRepaintRequest("DecoderControlV1");
    }
    else if (action == "get_server_details")
    {
        // Only the answer to this tile's own request points its worker at a decoder.
        const auto data = reply.getProperty("data", {});
        if (! ours)
            return;
        noteDecoderSiteAnswer(data.getDynamicObject() != nullptr);
        if (data.getDynamicObject() == nullptr)
            return;
        worker->setHost(text(data, "url"));
        worker->setUserName(text(data, "user"));
        worker->setRemoteUsersPassword(text(data, "pass_video"));
        worker->setMenuPassword(text(data, "pass_menu"));
        worker->start();
    }
    // Only the answers to this view's own requests open its dialogs: the site database sends
    // every answer to every view.
    else if (action == "retrieve")
    {
        if (ours)
            openEventSearchDialog(reply);
    }
    else if (action == "download")
    {
        if (ours)
            openDownloadDialog(reply);
    }
    else if (action == "get_decoder_list")
    {
        decoderList = reply;
        updateServerLists();
    }
    else if (action == "get_database_list")
    {
        juce::StringArray items;
        items.addTokens(text(reply, "servers"), ",", "");
        items.removeEmptyStrings();
        fillSiteIdBox(items, true);
    }
}

void DecoderControlV1::applyCamera(const juce::var& reply, int k, int w)
{
    const auto data = reply.getProperty("data", {});
    const auto camera = data.getProperty("cameraList", {})[k];
    if (w < 0 || w >= (int) windows.size())
        return;
    windows[(size_t) w] = camera;
    const auto siteId = hasValue(camera, "site_id") ? text(camera, "site_id") : text(data, "site_id");
    const bool ownUrl = hasValue(camera, "url") && text(camera, "url") != text(data, "url");
    const auto url = hasValue(camera, "url") ? text(camera, "url") : text(data, "url");
    const int dbProxy = hasValue(camera, "db_proxy") ? (int) camera.getProperty("db_proxy", {}) : (int) data.getProperty("db_proxy", {});
    worker->setWindowDbProxy(dbProxy, w);
    telemetry->dbProxy = (int) data.getProperty("db_proxy", {});
    worker->setWindowHost(url, w);
    worker->setWindowSiteId(siteId, w);
    const int alias = (int) camera.getProperty("alias_camera_num", {});
    worker->setWindowCamera(alias, w);
    // A camera behind its own address gets only its own credentials: the site's stay with the site.
    const auto& from = ownUrl ? camera : data;
    worker->setWindowUser(text(from, "user"), w);
    worker->setWindowMenuPassword(ownUrl ? text(camera, "pass_menu") : text(data, "pass_menu"), w);
    worker->setWindowVideoPassword(text(from, "pass_video"), w);
    worker->setWindowTitle(text(camera, "title"), w);
    telemetry->setUrl(decoderwire::hostWithoutUserInfo(url));
    telemetry->setCamera(alias);
    const int preset = (int) camera.getProperty("goto_preset", 0);
    if (preset > 0)
        telemetry->sendCommand(juce::String::formatted("*9%02ld", (long) preset).toRawUTF8());
}

void DecoderControlV1::clearWindow(int w)
{
    windows[(size_t) w] = juce::var();
    worker->setWindowHost({}, w);
    worker->setWindowSiteId({}, w);
    worker->setWindowTitle({}, w);
    worker->setWindowCamera(1, w);
    telemetry->setUrl(loopbackAddress);
}

void DecoderControlV1::activateWindow(int w)
{
    const int window = w < 0 ? 0 : w;
    telemetry->setUrl(decoderwire::hostWithoutUserInfo(worker->getWindowHost(window)));
    telemetry->setCamera(worker->getWindowCamera(window));
    telemetry->dbProxy = worker->getWindowDbProxy(window);
}

//--------------------------------------------------------------------------------------------------
// Control messages

void DecoderControlV1::playback(const juce::String& action)
{
    auto& w = *worker;
    auto faster = [&](int resetMode) {
        const int speed = juce::jmax(1, w.getPlaybackSpeed());
        w.setPlaybackSpeed(w.getPlaybackMode() == resetMode ? 1 : (speed < 64 ? speed * 2 : speed));
    };
    if (action == "Live")
    {
        w.setPlaybackSpeed(1);
        w.playbackVariable(0);
        w.updateConnections(0);
    }
    else if (action == "Play")
        w.resumePlay(1);
    else if (action == "Pause")
    {
        w.setPlaybackSpeed(1);
        w.playbackVariable(3);
        w.updateConnections(3);
    }
    else if (action == "Rwnd")
    {
        faster(6);
        w.playbackVariable(5);
        w.updateConnections(5);
    }
    else if (action == "FFwd")
    {
        faster(5);
        w.playbackVariable(6);
        w.updateConnections(6);
    }
    else if (action == "FAdv")
    {
        w.setPlaybackSpeed(1);
        w.playbackVariable(8);
        w.updateConnections(8);
    }
    else if (action == "FRwd")
    {
        w.setPlaybackSpeed(1);
        w.playbackVariable(7);
        w.updateConnections(7);
    }
}

void DecoderControlV1::controlMode(const juce::var& param)
{
    switch ((int) param.getProperty("type", -1))
    {
        case 0:
            playback(text(param, "action"));
            break;
        case 1:
            worker->playFrom((int) (hasValue(param, "utc") ? param.getProperty("utc", {}) : param.getProperty("localtime", {})));
            break;
        case 3:
        {
            const auto group = text(param, "group");
            if (group == "movement")
            {
                const int speed = juce::jlimit(0, 15, (int) param.getProperty("speed", 0));
                telemetry->panSpeedLetter = 'k' + speed;
                telemetry->tiltSpeedLetter = 'K' + speed;
                telemetry->sendMove((int) param.getProperty("action", {}));
            }
            else if (group == "aux")
                telemetry->sendAux(text(param, "action"), (bool) param.getProperty("state", false));
            else if (group == "presets")
                telemetry->sendPreset(text(param, "action"), (int) param.getProperty("preset", {}));
            break;
        }
        case 4:
            worker->updateConnections(worker->getPlaybackMode());
            for (int i = 0; i < decoderwire::tableWindows; ++i)
                worker->setWindowAudio(i, 0);
            worker->setWindowAudio(eventWindow(), (int) param.getProperty("action", {}));
            break;
        case 5:
            logPrintf("StreamVideo::processEvents ");
            processEvents(param, "StreamVideo");
            break;
        default:
            break;
    }
}

void DecoderControlV1::telemetryCommand(int code)
{
    const auto k = decoderwire::decodeKeyCode(code);
    auto& t = *telemetry;
    auto clearEntry = [&] {
        keypadEntry.clear();
        storeMode = false;
    };
    auto playbackKey = [&](const juce::String& name) {
        playback(name);
        worker->sendStatus();
    };
    const auto stateName = worker->getStateName();
    switch (k.key)
    {
        case 0x208: if (k.down) playbackKey("Live"); break;
        case 0x2C4: if (k.down) playbackKey(stateName == "Pause" || stateName == "FRwd" ? "FRwd" : "Rwnd"); break;
        case 0x2C5: if (k.down) playbackKey("Play"); break;
        case 0x2C6: if (k.down) playbackKey(stateName == "Pause" || stateName == "FAdv" ? "FAdv" : "FFwd"); break;
        case 0x2C8: if (k.down) playbackKey("Pause"); break;
        case 0x264:
        case 0x265: clearEntry(); break;
        case 0x281:
        case 0x282:
        case 0xF80:
        case 0xFC0:
            t.panSpeedLetter = 'k';
            t.tiltSpeedLetter = 'K';
            t.sendMove(0);
            break;
        case 0x283:
        case 0xF40:
            t.sendAux("zoomIn", true);
            t.sendAux("zoomOut", true);
            break;
        case 0x284:
            t.sendAux("focusIn", false);
            t.sendAux("focusOut", false);
            break;
        case 0x285:
            t.sendAux("irisOpen", false);
            t.sendAux("irisClose", false);
            break;
        case 0x290: t.sendAux("focusIn", ! k.down); break;
        case 0x291: t.sendAux("focusOut", ! k.down); break;
        case 0x292: t.sendAux("irisOpen", ! k.down); break;
        case 0x293: t.sendAux("irisClose", ! k.down); break;
        case 0x2A1: t.sendAux("washer", ! k.down); break;
        case 0x2A2: t.sendAux("wiper", ! k.down); break;
        case 0x2A3: if (k.down) t.sendAux("lamp", true); break;
        case 0x296: if (k.down) t.sendAux("autoPanOn", true); break;
        case 0x298: if (k.down) t.sendAux("patrolOn", true); break;
        case 0x294:
            if (k.down)
            {
                const int number = decoderwire::leadingInt(keypadEntry);
                lastNumber = number;
                if (number >= 0)
                    t.sendPreset(storeMode ? "store" : "goto", number);
                clearEntry();
            }
            break;
        case 0x423:
            if (! k.down)
            {
                const int number = decoderwire::leadingInt(keypadEntry);
                lastNumber = number;
                t.sendSwitch(number);
            }
            clearEntry();
            break;
        case 0x42A: if (! k.down) storeMode = true; break;
        case 0xF50:
            t.sendAux("zoomOut", true);
            t.sendAux("zoomIn", false);
            break;
        case 0xF60:
            t.sendAux("zoomIn", true);
            t.sendAux("zoomOut", false);
            break;
        case 0xF90:
        case 0xFA0:
            t.panSpeedLetter = 'k' + k.speed;
            t.sendMove(k.key == 0xF90 ? 3 : 7);
            break;
        case 0xFD0:
        case 0xFE0:
            t.tiltSpeedLetter = 'K' + k.speed;
            t.sendMove(k.key == 0xFD0 ? 5 : 1);
            break;
        default:
            if (k.key >= 0x430 && k.key <= 0x439 && ! k.down && keypadEntry.length() < 9)
                keypadEntry << juce::String(k.key - 0x430);
            break;
    }
}

//--------------------------------------------------------------------------------------------------
// Windows, selection, drops

void DecoderControlV1::setDisplayMode(int mode, bool)
{
    displayMode = juce::jlimit(0, 5, mode);
    activeWindow = -1;
    worker->setLayoutName(displayMode);
    sendRepaintRequest("DecoderControlV1");
}

void DecoderControlV1::processSelection(bool tileSelected)
{
    if (tileSelected)
    {
        sendSelectionStatus("DecoderViewComponent_Selected", "StreamVideo", "change", true);
        selected = true;
    }
    else
    {
        activeWindow = -1;
        selected = false;
    }
}

void DecoderControlV1::sendSelectionStatus(const char* origin, const char* type, const char* action, bool forSelection)
{
    auto m = object();
    set(m, "origin", origin);
    set(m, "type", type);
    set(m, "action", action);
    if (forSelection)
    {
        set(m, "windowName", windowName);
        set(m, "decoder_type", 1);
        set(m, "decoder_layouts", worker->getLayoutNames().joinIntoString(","));
    }
    set(m, "pid", pid);
    set(m, "mode", displayMode);
    set(m, "active_segment", activeWindow);
    set(m, "res", worker->getWindowResolution(0));
    juce::Array<juce::var> cameras;
    for (int i = 0; i < decoderwire::v1Grid(displayMode).windows; ++i)
    {
        auto c = object();
        set(c, "site_id", windows[(size_t) i].getProperty("site_id", {}));
        set(c, "alias_camera_num", windows[(size_t) i].getProperty("alias_camera_num", {}));
        cameras.add(c);
    }
    set(m, "cameraList", cameras);
    sendToListeners(m);
}

void DecoderControlV1::mouseDown(const juce::MouseEvent& e, bool tileSelected)
{
    try
    {
        const int index = decoderwire::v1WindowAt(getWidth(), getHeight(), displayMode, e.x, e.y);
        activeWindow = (displayMode == 0 || index == activeWindow || ! tileSelected) ? -1 : index;
        activateWindow(activeWindow);
        if (activeWindow >= 0)
            sendCameraSelection(activeWindow);
        sendComponentSelection();
    }
    BT_CATCH_AND_REPORT("DecoderControlV1::mouseDown")
}

void DecoderControlV1::itemDropped(const juce::DragAndDropTarget::SourceDetails& details)
{
    const auto& d = details.description;
    const auto type = text(d, "type");
    if (type == "DisplayPlugin")
        setDisplayMode((int) d.getProperty("mode", {}), false);
    else if (type == "CameraItem")
    {
        if (displayMode != 0)
        {
            const int index = decoderwire::v1WindowAt(getWidth(), getHeight(), displayMode, details.localPosition.x, details.localPosition.y);
            if (index >= 0 && index != activeWindow)
                activeWindow = index;
        }
        cameraSelection(text(d, "site_id"), (int) d.getProperty("alias_camera_num", {}), 0, text(d, "compression"));
    }
}

//--------------------------------------------------------------------------------------------------
// Events, status

void DecoderControlV1::getEvents(const juce::var& request)
{
    const int w = eventWindow();
    auto r = request.clone();
    set(r, "id", "abc");
    startEventList(r, worker->getWindowSiteId(w), worker->getWindowHost(w), worker->getWindowUser(w), worker->getWindowMenuPassword(w),
                   "DecoderControlV1::getEvents");
}

void DecoderControlV1::statusChanged(juce::var message)
{
    // The worker reports on its own thread; the tile hears it on the message thread.
    juce::MessageManager::callAsync([target = self, message] {
        if (auto* v = target.getComponent())
            v->sendToListeners(message);
    });
}

void DecoderControlV1::commandFinished(const juce::var& result)
{
    sendToListeners(result);
}

void DecoderControlV1::drawOutlines(juce::Graphics& g)
{
    try
    {
        const auto grid = decoderwire::v1Grid(displayMode);
        const int W = getWidth(), H = getHeight();
        if (displayMode == 0)
        {
            drawOutlinedText(g, text(windows[0], "title"), { 4, (H - 8) / 2, W - 8, H - 8 }, juce::Justification::centredTop);
            return;
        }
        drawGrid(g, grid);
        drawActiveCell(g, grid);
        const auto a = decoderwire::gridArea(W, H);
        const int cw = (a.right - a.left) / grid.columns, ch = a.height / grid.rows;
        for (int i = 0; i < grid.windows; ++i)
        {
            const int x = a.left + (i % grid.columns) * cw, y = a.top + (i / grid.columns) * ch;
            drawOutlinedText(g, text(windows[(size_t) i], "title"), { x + 4, y + 4 + ch / 2, juce::jmax(cw - 8, 0), juce::jmax(ch - 8, 0) },
                             juce::Justification::centredTop);
        }
    }
    BT_CATCH_AND_REPORT("DecoderControlV1::drawOutlines")
}
