#include "DecoderViewBase.h"
#include "CrashLog.h"
#include "DecoderViewEdit.h"
#include "Logging.h"
#include "Utilities.h"

extern const unsigned char decoderBackgroundPng[];
extern const int decoderBackgroundPngSize;

namespace decoderview
{
juce::var object()
{
    return juce::var(new juce::DynamicObject());
}

void set(juce::var& o, const char* key, const juce::var& value)
{
    if (auto* d = o.getDynamicObject())
        d->setProperty(key, value);
}

juce::String text(const juce::var& o, const char* key)
{
    return o.getProperty(key, {}).toString();
}

bool has(const juce::var& o, const char* key)
{
    auto* d = o.getDynamicObject();
    return d != nullptr && d->hasProperty(key);
}

bool hasValue(const juce::var& o, const char* key)
{
    if (! has(o, key))
        return false;
    const auto& v = o.getProperty(key, {});
    return ! v.isVoid() && ! v.isUndefined() && ! (v.isString() && v.toString().isEmpty());
}

juce::var parseMessage(const juce::String& json)
{
    juce::var parsed;
    if (parseUntrustedJson(json, parsed, 64).failed())
        return {};
    return parsed;
}
}

using namespace decoderview;

namespace
{
DecoderViewBase::DialogFactory& eventSearchFactory()
{
    static DecoderViewBase::DialogFactory f;
    return f;
}

DecoderViewBase::DialogFactory& downloadFactory()
{
    static DecoderViewBase::DialogFactory f;
    return f;
}

void launchDialog(DecoderViewBase& view, std::unique_ptr<juce::Component> content, const char* title, juce::Colour background)
{
    content->setVisible(true);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = background;
    options.content.setOwned(content.release());
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    auto* window = options.launchAsync();
    if (window != nullptr)
        juce::ModalComponentManager::getInstance()->attachCallback(
            window, juce::ModalCallbackFunction::forComponent(+[](int, DecoderViewBase*) {}, &view));
}
}

void DecoderViewBase::setEventSearchDialogFactory(DialogFactory factory)
{
    eventSearchFactory() = std::move(factory);
}

void DecoderViewBase::setDownloadDialogFactory(DialogFactory factory)
{
    downloadFactory() = std::move(factory);
}

DecoderViewBase::DecoderViewBase(const juce::String& tileId) : pid(tileId)
{
    background = juce::ImageFileFormat::loadFrom(decoderBackgroundPng, (size_t) decoderBackgroundPngSize);
}

DecoderViewBase::~DecoderViewBase()
{
    pendingRequests.clear();
}

juce::var DecoderViewBase::getWindow(int index) const
{
    return index >= 0 && index < (int) windows.size() ? windows[(size_t) index] : juce::var();
}

void DecoderViewBase::setSettings(const juce::var& settings)
{
    pid = settings.getProperty("id", {}).toString();
    if (settings.getProperty("decoder_site_id", {}).isString())
        decoderSiteId = settings.getProperty("decoder_site_id", {}).toString();
    if (hasValue(settings, "decoder_output"))
        decoderOutput = (int) settings.getProperty("decoder_output", {});
    if (hasValue(settings, "decoder_type"))
        decoderType = (int) settings.getProperty("decoder_type", {});
}

void DecoderViewBase::getSettings(juce::var& settings)
{
    if (auto* o = settings.getDynamicObject())
    {
        o->setProperty("decoder_site_id", decoderSiteId);
        o->setProperty("decoder_output", decoderOutput);
        o->setProperty("decoder_type", decoderType);
    }
}

juce::var DecoderViewBase::getProperties(const juce::String& name)
{
    if (name == "decoder_site_id")
        return decoderSiteId;
    if (name == "decoder_output")
        return decoderOutput;
    if (name == "decoder_type")
        return decoderType;
    return {};
}

void DecoderViewBase::setProperties(const juce::String& name, const juce::var& value)
{
    if (name == "decoder_site_id")
        decoderSiteId = value.toString();
    else if (name == "decoder_output")
        decoderOutput = (int) value;
    else if (name == "decoder_type")
        decoderType = (int) value;
}

bool DecoderViewBase::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& details)
{
    const auto type = text(details.description, "type");
    return type == "CameraItem" || type == "DisplayPlugin";
}

void DecoderViewBase::sendToListeners(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.decoderViewMessage(message); });
}

void DecoderViewBase::sendRepaintRequest(const char* origin)
{
    auto m = object();
    set(m, "origin", origin);
    set(m, "type", "ActionMessage");
    sendToListeners(m);
}

void DecoderViewBase::sendComponentSelection()
{
    auto m = object();
    set(m, "type", "SelectComponent");
    set(m, "origin", "DecoderViewComponent");
    set(m, "param", juce::var());
    sendToListeners(m);
}

void DecoderViewBase::sendCameraSelection(int window)
{
    const auto w = getWindow(window);
    auto m = object();
    set(m, "origin", "DecoderControlV1");
    set(m, "type", "SiteDatabase");
    set(m, "action", "set_camera_selection");
    set(m, "id", text(w, "site_id"));
    set(m, "pid", pid);
    set(m, "camera_alias", (int) w.getProperty("alias_camera_num", {}));
    sendToListeners(m);
}

void DecoderViewBase::sendServerDetailsRequest(const char* action)
{
    auto m = object();
    set(m, "type", "SiteDatabase");
    set(m, "origin", "DecoderViewComponent");
    set(m, "action", action);
    set(m, "site_id", decoderSiteId);
    set(m, "pid", pid);
    sendToListeners(m);
}

void DecoderViewBase::processEvents(const juce::var& param, const char* eventRequestOrigin)
{
    const auto action = text(param, "action");
    auto listRequest = [](int direction) {
        auto r = object();
        set(r, "cgitype", "events");
        set(r, "direction", direction);
        set(r, "eventNumberOfEvents", 30);
        return r;
    };
    if (action == "retrieve")
    {
        const int time = (int) param.getProperty("time", {});
        const int offset = (int) param.getProperty("offset", {});
        earliestTime = latestTime = -1;
        if ((bool) param.getProperty("filtered", false))
        {
            sendEventRequest(action, param, eventRequestOrigin);
            return;
        }
        auto r = object();
        set(r, "cgitype", "events");
        set(r, "eventTime", time);
        set(r, "eventOffset", offset);
        set(r, "direction", 0);
        set(r, "eventNumberOfEvents", 30);
        set(r, "eventLatestTime", -1);
        set(r, "eventEarliestTime", -1);
        getEvents(r);
    }
    else if (action == "prev")
    {
        auto r = listRequest(0);
        set(r, "eventLatestTime", -1);
        set(r, "eventEarliestTime", earliestTime);
        getEvents(r);
    }
    else if (action == "next")
    {
        auto r = listRequest(1);
        set(r, "eventLatestTime", latestTime);
        set(r, "eventEarliestTime", -1);
        getEvents(r);
    }
    else if (action == "download")
        sendEventRequest(action, param, eventRequestOrigin);
}

void DecoderViewBase::sendEventRequest(const juce::String& action, const juce::var& param, const char* origin)
{
    const auto w = getWindow(eventWindow());
    auto m = object();
    set(m, "type", "SiteDatabase");
    set(m, "action", action);
    set(m, "origin", origin);
    set(m, "id", w.getProperty("site_id", {}));
    set(m, "pid", pid);
    set(m, "time", param.getProperty("time", {}));
    set(m, "offset", param.getProperty("offset", {}));
    set(m, "camera_alias", w.getProperty("alias_camera_num", {}));
    sendToListeners(m);
}

void DecoderViewBase::startEventList(juce::var request, const juce::String& siteId, const juce::String& host, const juce::String& user,
                                     const juce::String& pass, const char* operationName)
{
    try
    {
        if (request.getDynamicObject() == nullptr)
            return;
        // The request goes to the window's own video server with that server's credentials.
        set(request, "site_id", siteId);
        set(request, "host", host);
        set(request, "user", user);
        set(request, "pass", pass);
        earliestTime = (int) request.getProperty("eventEarliestTime", -1);
        latestTime = (int) request.getProperty("eventLatestTime", -1);
        const int direction = (int) request.getProperty("direction", 0);
        if (direction != 0 && ! has(request, "eventTime"))
        {
            if (latestTime == -1)
                return;
            set(request, "eventTime", latestTime);
            set(request, "eventStarttime", latestTime);
        }
        if (direction == 0 && ! has(request, "eventTime"))
        {
            if (earliestTime == -1)
                return;
            set(request, "eventTime", earliestTime - 1);
            set(request, "eventStarttime", 0);
        }

        struct Relay : AsyncCgiCommand::Listener
        {
            juce::Component::SafePointer<DecoderViewBase> view;
            void commandFinished(const juce::var& result) override
            {
                // The tile and an open event search touch components: they hear it on the message thread.
                auto target = view;
                juce::MessageManager::callAsync([target, result] {
                    if (auto* v = target.getComponent())
                        v->deliverOnMessageThread(result);
                });
            }
        };
        auto* command = pendingRequests.add(new AsyncCgiCommand());
        relays.push_back(std::make_unique<Relay>());
        static_cast<Relay*>(relays.back().get())->view = this;
        command->addListener(relays.back().get());
        command->start(request);
    }
    BT_CATCH_AND_REPORT(operationName)
}

void DecoderViewBase::deliverOnMessageThread(const juce::var& result)
{
    sendToListeners(result);
}

void DecoderViewBase::openEventSearchDialog(const juce::var& reply)
{
    auto& factory = eventSearchFactory();
    if (! factory)
    {
        logPrintf("%s: no event search dialog to open", getName().toRawUTF8());
        return;
    }
    if (auto content = factory(*this, reply))
        launchDialog(*this, std::move(content), "Event Search", getLookAndFeel().findColour(0x1005702));
}

void DecoderViewBase::openDownloadDialog(const juce::var& reply)
{
    auto& factory = downloadFactory();
    if (! factory)
    {
        logPrintf("%s: no download dialog to open", getName().toRawUTF8());
        return;
    }
    if (auto content = factory(*this, reply))
        launchDialog(*this, std::move(content), "Select Download Time & Date", juce::Colours::lightgrey);
}

void DecoderViewBase::fillSiteIdBox(juce::StringArray items, bool ignoreCase)
{
    auto* panel = dynamic_cast<DecoderSettingsPanel*>(settingsPanel.get());
    if (panel == nullptr)
        return;
    items.sort(ignoreCase);
    auto& box = panel->getSiteIdBox();
    const auto kept = box.getText();
    box.clear(juce::sendNotificationAsync);
    juce::String last;
    bool any = false;
    for (int i = 0; i < items.size(); ++i)
    {
        if (any && items[i] == last)
            continue;
        box.addItem(items[i], i + 1);
        last = items[i];
        any = true;
    }
    box.setText(kept, juce::dontSendNotification);
}

void DecoderViewBase::noteDecoderSiteAnswer(bool known)
{
    const auto missing = known ? juce::String() : decoderSiteId;
    if (missing == missingDecoderSite)
        return;
    missingDecoderSite = missing;
    if (missing.isNotEmpty())
        logPrintf("DecoderViewBase: the site list has no decoder \"%s\" for tile %s", missing.toRawUTF8(), pid.toRawUTF8());
    sendRepaintRequest("DecoderViewBase");
}

juce::StringArray DecoderViewBase::missingSiteNotice() const
{
    if (! isDecoderSiteMissing())
        return {};
    return { "Decoder site \"" + decoderSiteId + "\" is not in the site list",
             "Add the decoder to the site list, then choose it in this tile's Properties" };
}

void DecoderViewBase::paint(juce::Graphics& g)
{
    if (background.isValid())
        g.drawImage(background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
    drawOutlines(g);
    const auto notice = missingSiteNotice();
    if (notice.isEmpty())
        return;
    const int line = 20, top = getHeight() / 2 - line;
    for (int i = 0; i < notice.size(); ++i)
        drawOutlinedText(g, notice[i], { 4, top + i * line, juce::jmax(getWidth() - 8, 0), line }, juce::Justification::centred);
}

void DecoderViewBase::drawOutlinedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification)
{
    if (text.isEmpty())
        return;
    g.setFont(g.getCurrentFont().boldened());
    g.setColour(juce::Colours::black);
    for (auto [dx, dy] : { std::pair { -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 } })
        g.drawText(text, area.translated(dx, dy), justification, true);
    g.setColour(juce::Colours::lightgrey);
    g.drawText(text, area, justification, true);
}

void DecoderViewBase::drawGrid(juce::Graphics& g, decoderwire::GridShape grid)
{
    const auto a = decoderwire::gridArea(getWidth(), getHeight());
    g.setColour(juce::Colours::blue);
    for (int r = 1; r < grid.rows; ++r)
    {
        const float y = (float) a.top + (float) a.height * (float) r / (float) grid.rows;
        g.drawLine((float) a.left, y, (float) a.right, y, 0.5f);
    }
    for (int c = 1; c < grid.columns; ++c)
    {
        const float x = (float) a.left + (float) (a.right - a.left) * (float) c / (float) grid.columns;
        g.drawLine(x, (float) a.top, x, (float) (a.top + a.height), 0.5f);
    }
}

void DecoderViewBase::drawActiveCell(juce::Graphics& g, decoderwire::GridShape grid)
{
    if (activeWindow < 0 || activeWindow >= grid.windows)
        return;
    const auto a = decoderwire::gridArea(getWidth(), getHeight());
    const int cw = (a.right - a.left) / grid.columns, ch = a.height / grid.rows;
    const int x = a.left + (activeWindow % grid.columns) * cw, y = a.top + (activeWindow / grid.columns) * ch;
    g.setColour(juce::Colours::blue);
    g.drawRoundedRectangle((float) x, (float) y + 1.0f, (float) cw, (float) ch - 1.0f, 4.0f, 2.0f);
    g.setColour(juce::Colours::lightgrey);
}
