#include "KavroHD.h"
#include "CrashLog.h"
#include "Logging.h"
#include "NetworkSupport.h"
#include "Utilities.h"

using namespace decoderview;

namespace
{
// A copy without any "pass..." key, at any depth: what goes to the decoder or the log carries
// no video server's password.
juce::var withoutSecrets(const juce::var& v, int depth = 0)
{
    if (depth > 32)
        return {};
    if (auto* o = v.getDynamicObject())
    {
        auto copy = object();
        for (const auto& p : o->getProperties())
            if (! p.name.toString().startsWithIgnoreCase("pass"))
                set(copy, p.name.toString().toRawUTF8(), withoutSecrets(p.value, depth + 1));
        return copy;
    }
    if (const auto* a = v.getArray())
    {
        juce::Array<juce::var> items;
        for (const auto& item : *a)
            items.add(withoutSecrets(item, depth + 1));
        return items;
    }
    return v;
}

const juce::Array<juce::var>* cameraListOf(const juce::var& reply)
{
    const auto* list = reply.getProperty("data", {}).getProperty("cameraList", {}).getArray();
    return list != nullptr && ! list->isEmpty() ? list : nullptr;
}

juce::String json(const juce::var& v)
{
    return juce::JSON::toString(v, true);
}
}

KavroHD::KavroHD(const juce::String& tileId) : DecoderViewBase(tileId)
{
    windows.resize(decoderwire::hdWindows);
    decoderType = 2;
    settingsPanel = std::make_unique<KavroHDEdit>(this);
    forwarder = std::make_unique<ActionForwarderObject>();
    forwarder->addListener(this);
}

KavroHD::~KavroHD()
{
    // The forwarder's thread ends before anything it could call back into goes.
    forwarder.reset();
    stopTimer();
    pendingRequests.clear();
    settingsPanel.reset();
}

//--------------------------------------------------------------------------------------------------
// Settings and refresh

void KavroHD::setSettings(const juce::var& settings)
{
    DecoderViewBase::setSettings(settings);
    startTimer(500);
}

void KavroHD::timerCallback()
{
    stopTimer();
    sendRepaintRequest("KavroHD");
    requestServerDetails();
}

void KavroHD::requestServerDetails()
{
    sendServerDetailsRequest("get_decoder_details");
}

void KavroHD::updateServerLists()
{
    juce::StringArray items;
    items.addTokens(decoderList.getProperty("servers", {}).toString(), ",", "");
    juce::StringArray decoders;
    decoders.addTokens(decoderList.getProperty("decoders", {}).toString(), ",", "");
    items.addArray(decoders);
    items.removeEmptyStrings();
    fillSiteIdBox(items, false);
}

//--------------------------------------------------------------------------------------------------
// Incoming UI messages

void KavroHD::actionListenerCallback(const juce::String& text_)
{
    const auto m = parseMessage(text_);
    if (m.getDynamicObject() == nullptr)
        return;
    const auto origin = text(m, "origin");
    const auto type = text(m, "type");
    const auto action = text(m, "action");

    if (origin == "KavroHD")
        return;
    if (type == "SiteDatabase")
    {
        // A camera group goes to the view it is addressed to: every view hears every tile's
        // requests, and another tile's (or a map's for another tile) must not refill this decoder.
        if (action == "get_camera_group" && text(m, "pid") == pid)
        {
            applyCameraList(m);
            forwardCameraGroup(m);
        }
        return;
    }
    if (type == "usbTelemKbd")
    {
        addMessage(text_);
        return;
    }
    if (type == "ControlModeChange")
    {
        handleControlMode(m);
        return;
    }
    if (origin == "MainContentComponent")
        return;
    if (type == "SelectionChange")
    {
        logPrintf("%s", json(withoutSecrets(m)).toRawUTF8());
        if (action == "cameraSelect" || action == "playlist_select" || action == "event_select")
        {
            forwardCameraSelect(action, text(m, "site_id"), (int) m.getProperty("alias_camera_num", {}),
                                has(m, "utc") ? (int) m.getProperty("utc", {}) : 0);
            startTimer(500);
        }
        else if (action == "disconnect")
        {
            if (has(m, "selected_only"))
            {
                if (text(m, "pid") == pid && (bool) m.getProperty("selected_only", {}))
                    addMessage(text_);
            }
            else
                addMessage(text_);
            startTimer(500);
        }
        return;
    }
    if (type == "SiteDatabase_Response")
        handleDatabaseReply(m);
    else if (type == "PluginModeChange" && action == "change")
        setDisplayMode((int) m.getProperty("mode", {}), text(m, "client") == "pap");
    else if (type == "EventsChange" && action == "listupdate")
    {
        latestTime = (int) m.getProperty("latesttime", {});
        earliestTime = (int) m.getProperty("earliesttime", {});
    }
}

void KavroHD::handleControlMode(const juce::var& m)
{
    const auto param = m.getProperty("param", {});
    switch ((int) param.getProperty("type", -1))
    {
        case 0:
            // The state changes, and Status tells it, once the decoder has taken the command
            // (handleReplyOnMessageThread); a command dropped or refused changes nothing.
            addMessage(json(m), controlStateConfirmation);
            break;
        case 1:
            addMessage(json(m));
            sendStatus();
            break;
        case 2:
        case 3:
            addMessage(json(m));
            break;
        case 5:
            processEvents(param, "KavroHD");
            break;
        default:
            break;
    }
}

void KavroHD::handleDatabaseReply(const juce::var& reply)
{
    const auto action = text(reply, "action");
    // Every view hears every reply; the camera and decoder answers name the asking tile by pid.
    const bool ours = text(reply, "pid") == pid;
    if (action == "get_camera")
    {
        if (ours)
            applyCamera(reply);
    }
    else if (action == "get_camera_list" || action == "get_camera_group")
    {
        if (ours)
            applyCameraList(reply);
    }
    else if (action == "get_decoder_details")
    {
        const auto data = reply.getProperty("data", {});
        if (! ours)
            return;
        const bool known = data.getDynamicObject() != nullptr && ! data.getDynamicObject()->getProperties().isEmpty();
        noteDecoderSiteAnswer(known);
        if (! known || forwarder == nullptr)
            return;
        const auto url = text(data, "url");
        decoderHost = url;
        // Host and credentials change together, so one decoder's login never goes to another.
        if (url.isNotEmpty())
        {
            forwarder->setHost(url, (int) data.getProperty("connection_https", 0) != 0);
            forwarder->setUsername(text(data, "user"));
            forwarder->setPassword(text(data, "pass_video"));
            auto request = object();
            set(request, "origin", "KavroHD");
            set(request, "type", "HttpRequest");
            set(request, "action", "layout");
            set(request, "request", "/console_layout.cgi");
            forwarder->addRequest(json(request));
        }
        else
        {
            forwarder->setHost({}, false);
            forwarder->setUsername({});
            forwarder->setPassword({});
        }
    }
    else if (action == "get_decoder_list")
    {
        decoderList = reply;
        updateServerLists();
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
}

//--------------------------------------------------------------------------------------------------
// Forwarding

bool KavroHD::addMessage(const juce::String& text_, const juce::String& confirmAction)
{
    return forwarder != nullptr && forwarder->addMessage(text_, confirmAction);
}

void KavroHD::forwardCameraSelect(const juce::String& action, const juce::String& siteId, int camera, int utc)
{
    auto m = object();
    set(m, "type", "SelectionChange");
    set(m, "origin", "KavroHD");
    set(m, "action", action);
    set(m, "site_id", siteId);
    set(m, "alias_camera_num", camera);
    set(m, "utc", utc);
    addMessage(json(m));
}

void KavroHD::forwardCameraGroup(const juce::var& message)
{
    auto m = object();
    set(m, "type", "SelectionChange");
    set(m, "origin", "KavroHD");
    set(m, "action", text(message, "action"));
    set(m, "data", withoutSecrets(message));
    addMessage(json(m));
}

void KavroHD::sendActiveSegment(int index)
{
    auto m = object();
    set(m, "type", "PluginModeChange");
    set(m, "origin", "KavroHD");
    set(m, "action", "activeSegment");
    set(m, "activeSegment", index);
    addMessage(json(m));
}

void KavroHD::sendModeChange(int mode, bool pap)
{
    auto m = object();
    set(m, "type", "PluginModeChange");
    set(m, "origin", "KavroHD");
    set(m, "action", "change");
    set(m, "mode", mode);
    if (pap)
        set(m, "client", "pap");
    addMessage(json(m));
}

void KavroHD::sendStatus()
{
    auto m = object();
    set(m, "origin", "KavroHD");
    set(m, "type", "Status");
    set(m, "action", "change");
    set(m, "chanId", "");
    set(m, "update", 1);
    set(m, "resolution", resolution);
    set(m, "format", "");
    set(m, "state", state);
    set(m, "host", "");
    set(m, "hasLive", true);
    set(m, "timeline", timeline);
    set(m, "offset", timelineOffset);
    sendToListeners(m);
}

//--------------------------------------------------------------------------------------------------
// Replies of the decoder

void KavroHD::handleReply(const juce::var& reply)
{
    juce::MessageManager::callAsync([target = self, reply] {
        if (auto* v = target.getComponent())
            v->handleReplyOnMessageThread(reply);
    });
}

void KavroHD::commandFinished(const juce::var& result)
{
    handleReply(result);
}

void KavroHD::handleReplyOnMessageThread(const juce::var& reply)
{
    if (text(reply, "type") != "HttpRequest")
    {
        sendToListeners(reply);
        return;
    }
    const auto action = text(reply, "action");
    if (action == "layout" && text(reply, "reply").isNotEmpty())
        applyLayout(text(reply, "reply"));
    else if (action == controlStateConfirmation || action == commandConfirmation)
    {
        const auto command = parseMessage(text(reply, "message"));
        const int status = (int) reply.getProperty("status", 0);
        const bool playback = action == controlStateConfirmation;
        const auto wanted = text(command.getProperty("param", {}), "action").toUpperCase();
        if (status != 200)
        {
            if (playback)
                logPrintf("KavroHD: %s refused by the decoder (%d), the state stays %s", wanted.toRawUTF8(), status, state.toRawUTF8());
            showRefusal(command, status);
            return;
        }
        if (notice.isNotEmpty())
        {
            notice.clear();
            sendRepaintRequest("KavroHD");
        }
        if (playback)
        {
            state = wanted;
            sendStatus();
        }
    }
}

void KavroHD::showRefusal(const juce::var& command, int status)
{
    auto what = text(command, "action");
    if (command.getProperty("param", {}).getDynamicObject() != nullptr && text(command.getProperty("param", {}), "action").isNotEmpty())
        what = text(command.getProperty("param", {}), "action");
    if (what.isEmpty())
        what = text(command, "type");
    juce::String why;
    if (status == 0)
        why = "no answer";
    else if (status == 401)
        why = "login refused (HTTP 401)";
    else if (status == 403)
        why = "refused (HTTP 403)";
    else
        why = "HTTP " + juce::String(status);
    const auto decoder = decoderHost.isNotEmpty() ? network::redactForLog(decoderHost) : juce::String("The decoder");
    notice = decoder + " did not take " + (what.isNotEmpty() ? "\"" + what + "\"" : juce::String("the command")) + ": " + why;
    logPrintf("KavroHD: %s", notice.toRawUTF8());
    sendRepaintRequest("KavroHD");
    startTimer(500);
}

void KavroHD::applyLayout(const juce::String& replyText)
{
    juce::String error;
    const auto layout = decoderwire::parseHdLayout(replyText, error);
    if (! layout)
    {
        // A broken answer leaves the mirror as it was; the next refresh tries again.
        logPrintf("KavroHD: layout of %s not used: %s", network::redactForLog(decoderHost).toRawUTF8(), error.toRawUTF8());
        return;
    }
    if (layout->displayMode)
        displayMode = *layout->displayMode;
    if (layout->displayAct)
        displayAct = *layout->displayAct;
    if (layout->displayVmd)
        displayVmd = *layout->displayVmd;
    if (layout->displayVsd)
        displayVsd = *layout->displayVsd;
    if (layout->displayTxtInImg)
        displayTxtInImg = *layout->displayTxtInImg;
    if (layout->displayTimedateOverlays)
        displayTimedateOverlays = *layout->displayTimedateOverlays;
    if (layout->thermopile)
        thermopile = *layout->thermopile;
    if (layout->state)
        state = layout->state->toUpperCase();
    if (layout->resolution)
        resolution = *layout->resolution;
    if (layout->timeline)
        timeline = *layout->timeline;
    if (layout->timelineOffset)
        timelineOffset = *layout->timelineOffset;
    for (int i = 0; i < decoderwire::hdWindows; ++i)
        windows[(size_t) i] = layout->segments[(size_t) i];
    sendStatus();
    requestCameras();
    sendRepaintRequest("KavroHD");
}

void KavroHD::requestCameras()
{
    const auto grid = decoderwire::hdGrid(displayMode);
    auto r = object();
    set(r, "type", "SiteDatabase");
    if (grid.windows < 2)
    {
        set(r, "action", "get_camera");
        set(r, "origin", "KavroHD");
        set(r, "pid", pid);
        set(r, "id", windows[0].getProperty("site_id", {}));
        set(r, "camera_alias", windows[0].getProperty("alias_camera_num", {}));
    }
    else
    {
        juce::StringArray ids, aliases;
        for (int i = 0; i < grid.windows; ++i)
        {
            const auto& w = windows[(size_t) i];
            if (has(w, "site_id"))
            {
                ids.add(text(w, "site_id"));
                aliases.add(text(w, "alias_camera_num"));
            }
            else
            {
                ids.add("empty");
                aliases.add("empty");
            }
        }
        set(r, "action", "get_camera_group");
        set(r, "origin", "KavroHD");
        set(r, "pid", pid);
        set(r, "id", ids.joinIntoString(","));
        set(r, "camera_alias_group", aliases.joinIntoString(","));
    }
    sendToListeners(r);
}

void KavroHD::setWindowCamera(int index, const juce::var& camera, const juce::var& data)
{
    if (index < 0 || index >= decoderwire::hdWindows)
        return;
    auto entry = camera.clone();
    if (entry.getDynamicObject() == nullptr)
    {
        windows[(size_t) index] = juce::var();
        return;
    }
    // A camera behind its own address gets only its own credentials.
    const bool ownUrl = hasValue(camera, "url") && text(camera, "url") != text(data, "url");
    auto pick = [&](const char* cameraKey, const char* dataKey) {
        if (hasValue(camera, cameraKey))
            return text(camera, cameraKey);
        return ownUrl ? juce::String() : text(data, dataKey);
    };
    set(entry, "url", hasValue(camera, "url") ? text(camera, "url") : text(data, "url"));
    set(entry, "user", pick("user", "user"));
    set(entry, "pass", pick("pass_video", "pass_video"));
    windows[(size_t) index] = entry;
}

void KavroHD::applyCamera(const juce::var& reply)
{
    const auto* list = cameraListOf(reply);
    if (list == nullptr)
        return;
    setWindowCamera(activeWindow >= 0 ? activeWindow : 0, list->getFirst(), reply.getProperty("data", {}));
    sendRepaintRequest("KavroHD");
}

void KavroHD::applyCameraList(const juce::var& reply)
{
    const auto* list = cameraListOf(reply);
    if (list == nullptr)
        return;
    if (reply.getProperty("mode", {}).isInt())
        setDisplayMode((int) reply.getProperty("mode", {}), text(reply, "client") == "pap");
    const auto data = reply.getProperty("data", {});
    const int count = decoderwire::hdGrid(displayMode).windows;
    for (int i = 0; i < count; ++i)
    {
        if (i < list->size())
            setWindowCamera(i, list->getReference(i), data);
        else
            windows[(size_t) i] = juce::var();
    }
    sendRepaintRequest("KavroHD");
}

//--------------------------------------------------------------------------------------------------
// Windows, drops, menu

int KavroHD::windowAt(int x, int y) const
{
    return decoderwire::hdWindowAt(getWidth(), getHeight(), displayMode, x, y);
}

void KavroHD::setDisplayMode(int mode, bool pap)
{
    int next = mode;
    if (pap)
        next = juce::jmin(mode, 7);
    else if (mode == 5 && (displayMode == 5 || displayMode == 6))
        next = displayMode + 1;
    displayMode = juce::jlimit(0, 7, next);
    activeWindow = -1;
    sendActiveSegment(-1);
    for (int i = decoderwire::hdGrid(displayMode).windows; i < decoderwire::hdWindows; ++i)
        windows[(size_t) i] = juce::var();
    sendRepaintRequest("KavroHD");
    sendModeChange(mode, pap);
}

void KavroHD::processSelection(bool tileSelected)
{
    if (! tileSelected)
    {
        activeWindow = -1;
        sendActiveSegment(-1);
    }
}

void KavroHD::itemDropped(const juce::DragAndDropTarget::SourceDetails& details)
{
    const auto& d = details.description;
    const auto type = text(d, "type");
    if (type == "DisplayPlugin")
        setDisplayMode((int) d.getProperty("mode", {}), false);
    else if (type == "CameraItem")
    {
        const int index = windowAt(details.localPosition.x, details.localPosition.y);
        if (displayMode != 0 && index != activeWindow)
        {
            activeWindow = index;
            sendActiveSegment(index);
        }
        forwardCameraSelect("cameraSelect", text(d, "site_id"), (int) d.getProperty("alias_camera_num", {}), 0);
        startTimer(500);
    }
}

void KavroHD::mouseDown(const juce::MouseEvent& e, bool tileSelected)
{
    try
    {
        const int index = windowAt(e.x, e.y);
        activeWindow = (displayMode == 0 || index == activeWindow || ! tileSelected) ? -1 : index;
        sendActiveSegment(activeWindow);
        if (activeWindow >= 0)
            sendCameraSelection(activeWindow);
        sendComponentSelection();
        if (tileSelected)
            sendStatus();
    }
    BT_CATCH_AND_REPORT("KavroHD::mouseDown")
}

bool KavroHD::getDisplayFlag(int menuId) const
{
    switch (menuId)
    {
        case displayActivityId: return displayAct;
        case displayVmdId: return displayVmd;
        case displayAnalyticsId: return displayVsd;
        case displayTextInImageId: return displayTxtInImg;
        case displayOverlaysId: return displayTimedateOverlays;
        default: return false;
    }
}

void KavroHD::addDisplayMenuItems(juce::PopupMenu& menu)
{
    menu.addItem(displayActivityId, "Display Activity", true, displayAct);
    menu.addItem(displayVmdId, "Display VMD", true, displayVmd);
    menu.addItem(displayOverlaysId, "Display Overlays", true, displayTimedateOverlays);
    menu.addItem(displayAnalyticsId, "Display Analytics", true, displayVsd);
    menu.addItem(displayTextInImageId, "Display TextInImage", true, displayTxtInImg);
    menu.addItem(thermopileOffId, "Thermopile (Off)", true, thermopile == 0);
    menu.addItem(thermopileMergeId, "Thermopile (Merge)", true, thermopile == 1);
    menu.addItem(thermopileFalseColourId, "Thermopile (False Colour Only)", true, thermopile == 2);
}

void KavroHD::handleDisplayMenuResult(int itemId)
{
    switch (itemId)
    {
        case displayActivityId: displayAct = ! displayAct; break;
        case displayVmdId: displayVmd = ! displayVmd; break;
        case displayAnalyticsId: displayVsd = ! displayVsd; break;
        case displayTextInImageId: displayTxtInImg = ! displayTxtInImg; break;
        case displayOverlaysId: displayTimedateOverlays = ! displayTimedateOverlays; break;
        case thermopileOffId: thermopile = 0; break;
        case thermopileMergeId: thermopile = 1; break;
        case thermopileFalseColourId: thermopile = 2; break;
        default: break;
    }
    sendDisplayOptions();
}

void KavroHD::sendDisplayOptions()
{
    auto m = object();
    set(m, "type", "DisplayOptions");
    set(m, "origin", "KavroHD");
    set(m, "action", "change");
    set(m, "displayAct", displayAct);
    set(m, "displayVmd", displayVmd);
    set(m, "displayVsd", displayVsd);
    set(m, "displayTxtInImg", displayTxtInImg);
    set(m, "displayTimedateOverlays", displayTimedateOverlays);
    set(m, "thermopile_fc_enabled", thermopile);
    set(m, "append", "&overlay=pbm");
    set(m, "thermopile_fc_low_limit", -200);
    set(m, "thermopile_fc_high_limit", 300);
    addMessage(json(m));
}

//--------------------------------------------------------------------------------------------------
// Events and painting

void KavroHD::getEvents(const juce::var& request)
{
    const auto w = getWindow(eventWindow());
    startEventList(request.clone(), text(w, "site_id"), text(w, "url"), text(w, "user"), text(w, "pass"), "KavroHD::getEvents");
}

void KavroHD::drawOutlines(juce::Graphics& g)
{
    try
    {
        const int W = getWidth(), H = getHeight();
        if (notice.isNotEmpty())
            drawOutlinedText(g, notice, { 4, H - 22, W - 8, 18 }, juce::Justification::centredLeft);
        const auto grid = decoderwire::hdGrid(displayMode);
        if (grid.windows == 1)
        {
            const auto& w = windows[0];
            if (text(w, "site_id").isNotEmpty())
                drawOutlinedText(g, text(w, "site_id"), { 4, 4, W - 8, H - 8 }, juce::Justification::centred);
            if (w.getDynamicObject() != nullptr)
                drawOutlinedText(g, text(w, "title") + ":" + text(w, "alias_camera_num"), { 4, 24, W - 8, H - 8 }, juce::Justification::centred);
            return;
        }
        drawGrid(g, grid);
        drawActiveCell(g, grid);
        const auto a = decoderwire::gridArea(W, H);
        const int cw = (a.right - a.left) / grid.columns, ch = a.height / grid.rows;
        const int line = juce::jmax(1, juce::jmin(16, ch / 3));
        for (int i = 0; i < grid.windows; ++i)
        {
            const auto& w = windows[(size_t) i];
            if (w.getDynamicObject() == nullptr)
                continue;
            const int x = a.left + (i % grid.columns) * cw + 2, y = a.top + (i / grid.columns) * ch + 2;
            const int width = juce::jmax(cw - 4, 0);
            drawOutlinedText(g, text(w, "site_id"), { x, y, width, line }, juce::Justification::centred);
            drawOutlinedText(g, text(w, "title"), { x, y + line, width, line }, juce::Justification::centred);
            drawOutlinedText(g, text(w, "alias_camera_num"), { x, y + 2 * line, width, line }, juce::Justification::centred);
        }
    }
    BT_CATCH_AND_REPORT("KavroHD::drawOutlines")
}
