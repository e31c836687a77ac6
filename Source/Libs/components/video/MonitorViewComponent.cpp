#include "MonitorViewComponent.h"
#include "BackgroundRequest.h"
#include "CrashLog.h"
#include "HttpRequestObject.h"
#include "HttpSendKeysObject.h"
#include "KavroObject.h"
#include "Logging.h"
#include "PluginManagerComponent.h"
#include "SendKeysObject.h"
#include "SysVarStoreVer2.h"
#include "TileChrome.h"
#include "UntrustedPicture.h"
#include "Utilities.h"
#include "VideoTexture.h"
#include "WorkerEnd.h"

namespace
{
constexpr int artworkWidth = 167, artworkHeight = 157;

MonitorViewComponent::EditorFactory& editorFactory()
{
    static MonitorViewComponent::EditorFactory factory;
    return factory;
}

MonitorViewComponent::KeySenderFactory& keySenderFactory()
{
    static MonitorViewComponent::KeySenderFactory factory = [](bool httpKeys) -> std::unique_ptr<SendKeysBaseObject> {
        if (httpKeys)
            return std::make_unique<HttpSendKeysObject>();
        return std::make_unique<SendKeysObject>();
    };
    return factory;
}

// A monitor on its foot, drawn once: the screen's place is what screenArea gives for a box of
// the artwork's own size.
juce::Image drawArtwork()
{
    juce::Image image(juce::Image::ARGB, artworkWidth, artworkHeight, true);
    juce::Graphics g(image);
    const auto screen = MonitorViewComponent::screenArea({ 0, 0, artworkWidth, artworkHeight });
    g.setColour(juce::Colour(0xff3a3a3a));
    g.fillRoundedRectangle(juce::Rectangle<float>(2.0f, 2.0f, artworkWidth - 4.0f, (float) screen.getBottom() + 8.0f), 6.0f);
    g.setColour(juce::Colour(0xff101010));
    g.fillRect(screen);
    g.setColour(juce::Colour(0xff3a3a3a));
    g.fillRect(artworkWidth / 2 - 10, screen.getBottom() + 10, 20, artworkHeight - screen.getBottom() - 20);
    g.fillRoundedRectangle(juce::Rectangle<float>(artworkWidth / 2.0f - 40.0f, artworkHeight - 12.0f, 80.0f, 10.0f), 3.0f);
    return image;
}
} // namespace

void MonitorViewComponent::setEditorFactory(EditorFactory factory)
{
    editorFactory() = std::move(factory);
}

void MonitorViewComponent::setKeySenderFactory(KeySenderFactory factory)
{
    keySenderFactory() = std::move(factory);
}

//==============================================================================
LoadMonImgObject::LoadMonImgObject(MonitorViewComponent& t, const juce::String& url, const juce::String& user, const juce::String& password,
                                   bool https, const juce::String& p)
    : juce::Thread("loadactcam"),
      tile(&t),
      // The site's scheme: a device set for HTTPS gets its picture request, with the video
      // login, over TLS.
      request(std::make_unique<HttpRequestObject>(url, user, password, https)),
      path(p)
{
}

LoadMonImgObject::~LoadMonImgObject()
{
    cancel();
    waitForThreadToExit(-1);
}

void LoadMonImgObject::cancel()
{
    signalThreadShouldExit();
    request->cancel();
}

void LoadMonImgObject::run()
{
    try
    {
        int size = path.isNotEmpty() ? request->fetch(path) : 0;
        if (size > 0 && ! threadShouldExit())
        {
            juce::HeapBlock<char> buffer((size_t) size);
            if (request->readReply(buffer.get(), size) == size && ! threadShouldExit())
            {
                MonitorViewComponent::imageLoaded(tile, buffer.get(), (size_t) size);
                return;
            }
        }
        MonitorViewComponent::imageLoaded(tile, nullptr, 0);
    }
    catch (...)
    {
        logPrintf("LoadMonImgObject: the picture fetch failed");
    }
}

//==============================================================================
MonitorViewComponent::MonitorViewComponent(PluginManagerComponent* ownerToUse) : owner(ownerToUse)
{
    if (owner != nullptr)
        addListener(owner);
    setWantsKeyboardFocus(true);
    variables = std::make_unique<SysVarStoreVer2>();
    id = makeRandomString();
    reconnectPending = true;
    windowName = owner != nullptr ? owner->newTileName("Monitor") : juce::String("Monitor");
    artwork = drawArtwork();
    resizeCorner = std::make_unique<juce::ResizableCornerComponent>(this, &constrainer);
    addChildComponent(resizeCorner.get());
    editor = std::make_unique<MonitorVideoEdit>(this);
    source = std::make_unique<KavroObject>("kavro");
    source->addListener(this);
}

MonitorViewComponent::~MonitorViewComponent()
{
    // The fetch and the probe may hang on a silent device: both end in the background, and
    // neither reaches this tile afterwards.
    endLoader();
    keyProbe = nullptr;
    if (source != nullptr)
    {
        source->stop();
        source->removeListener(this);
    }
    source = nullptr;
    // A sender may be in the middle of a connection attempt; it reports to nothing.
    workerend::deleteLater(std::move(keySender));
    editor = nullptr;
    stopTimer();
}

void MonitorViewComponent::endLoader()
{
    if (loader == nullptr)
        return;
    loader->cancel();
    workerend::deleteLater(std::move(loader));
}

void MonitorViewComponent::send(const char* type, std::function<void(juce::DynamicObject&)> fill)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", type);
    o->setProperty("origin", "MonitorViewComponent");
    if (fill)
        fill(*o);
    callTileChanged(juce::var(o));
}

juce::Image MonitorViewComponent::getPicture() const
{
    std::lock_guard<std::mutex> held(pictureLock);
    return picture;
}

//==============================================================================
void MonitorViewComponent::setSelected(bool b)
{
    selected = fullscreen ? false : b;
    if ((selected || fullscreen) && isShowing())
        grabKeyboardFocus();
    repaint();
}

void MonitorViewComponent::stopAllSources()
{
    if (source == nullptr)
        return;
    source->stopStreaming();
    // The viewport's context is closing on this thread: the stream's texture goes with it.
    // Kept, its name would mean nothing in the next context, or another tile's picture.
    if (juce::OpenGLContext::getCurrentContext() != nullptr)
        source->releaseTextures();
}

void MonitorViewComponent::restartSources()
{
    // The stream stopped with the viewport's context; the monitor output is asked for again,
    // as when the layout is loaded. A snapshot is a picture of the tile's own and stays.
    if (source == nullptr || ! monitorStream)
        return;
    source->restartReader();
    reconnect();
}

bool MonitorViewComponent::updateSources()
{
    return source != nullptr && source->checkForNewFrames();
}

void MonitorViewComponent::setFullscreenFlag(bool on)
{
    fullscreen = on;
    resized();
}

void MonitorViewComponent::setLocked(bool b)
{
    locked = fullscreen ? false : b;
    resizeCorner->setVisible(! locked && ! fullscreen);
}

void MonitorViewComponent::setFullscreen(bool on, juce::Rectangle<int> area)
{
    if (on)
    {
        setBounds(area);
        resizeCorner->setVisible(false);
    }
    else
        resizeCorner->setVisible(! locked);
    const bool leaving = fullscreen && ! on;
    fullscreen = on;
    if (leaving)
        setSelected(true);
    else if (on)
        setSelected(false);
}

void MonitorViewComponent::setLayout(const juce::var& record)
{
    if (record["layout"].toString() == "layout")
    {
        locked = false;
        if (record["id"].isString())
            id = record["id"].toString();
        if (record["window"].isString())
            windowName = record["window"].toString();
        fullscreen = (bool) record["fullscreen"];
        monitorSiteId = record["monitor_site_id"].toString();
        monitorNum = (int) record["monitor_num"];
        monitorStream = (bool) record["monitor_stream"];
        if (record["monitor_res"].isString())
            monitorRes = record["monitor_res"].toString();
        if (fullscreen)
            resized();
        else
        {
            locked = true;
            setBounds(storedBounds(record));
        }
    }
    reconnectPending = true;
    startTimer(500);
}

void MonitorViewComponent::getLayout(juce::var& record)
{
    auto* o = newLayoutRecord(id, windowName, "monitor", fullscreen);
    o->setProperty("monitor_site_id", monitorSiteId);
    o->setProperty("monitor_num", monitorNum);
    o->setProperty("monitor_stream", monitorStream);
    o->setProperty("monitor_res", monitorRes);
    record = juce::var(o);
}

juce::StringArray MonitorViewComponent::getVariableNames()
{
    return variables->getVariableNames();
}

juce::Value& MonitorViewComponent::getVariable(const juce::String&, const juce::String& name)
{
    return variables->getVariable(name);
}

juce::var MonitorViewComponent::getProperty(const juce::String& name)
{
    if (name == "WindowName")
        return windowName;
    if (name == "monitor_site_id")
        return monitorSiteId;
    if (name == "monitor_num")
        return monitorNum;
    if (name == "monitor_stream")
        return monitorStream;
    if (name == "monitor_res")
        return monitorRes;
    return {};
}

void MonitorViewComponent::setProperty(const juce::String& name, const juce::var& value)
{
    if (name == "WindowName")
    {
        windowName = value.toString();
        repaint();
    }
    else if (name == "monitor_site_id")
        monitorSiteId = value.toString();
    else if (name == "monitor_num")
        monitorNum = (int) value;
    else if (name == "monitor_stream")
        monitorStream = (bool) value;
    else if (name == "monitor_res")
        monitorRes = value.toString();
}

void MonitorViewComponent::refreshEditor()
{
    if (editor != nullptr)
        editor->getSettings();
}

//==============================================================================
void MonitorViewComponent::requestCamera(const juce::String& siteId, int cameraAlias)
{
    send("SiteDatabase", [&](juce::DynamicObject& o) {
        o.setProperty("action", "get_camera");
        o.setProperty("camera_alias", cameraAlias);
        o.setProperty("id", siteId);
        o.setProperty("pid", id);
    });
}

void MonitorViewComponent::reconnect()
{
    if (keySender != nullptr)
        keySender->setHost({}, 0);
    requestCamera(monitorSiteId, 0);
    if (monitorNum == 0)
    {
        {
            std::lock_guard<std::mutex> held(pictureLock);
            picture = {};
        }
        if (source != nullptr)
            source->stop();
        startTimer(100);
    }
    if ((selected || fullscreen) && isShowing())
        grabKeyboardFocus();
}

void MonitorViewComponent::actionListenerCallback(const juce::String& text)
{
    const auto m = parseUntrustedJson(text);
    if (m.getDynamicObject() == nullptr || m["origin"].toString() == "MonitorViewComponent")
        return;
    const auto type = m["type"].toString();
    const auto action = m["action"].toString();
    if ((selected || fullscreen) && type == "usbTelemKbd" && keySender != nullptr)
        keySender->addKey(m);
    if (type == "ScriptChange" && action == "pluginSelect")
    {
        if (m["name"].toString() == windowName)
            setSelected(true);
    }
    else if (type == "LayoutChanged" && action == "lock")
        setLocked((bool) m["mode"]);
    else if (type == "SiteDatabase_Response" && m["pid"].toString() == id)
        handleDatabaseReply(m);
}

void MonitorViewComponent::handleDatabaseReply(const juce::var& answer)
{
    const auto action = answer["action"].toString();
    if (action == "get_camera")
        connectMonitor(answer);
    else if (action == "get_database_list" && editor != nullptr)
    {
        auto servers = juce::StringArray::fromTokens(answer["servers"].toString(), ",", {});
        servers.sort(true);
        auto& list = editor->getSiteList();
        // The list usually arrives after the open dialog has shown the tile's site: a refill keeps
        // that site (or the one the user picked) shown, even when the list no longer names it.
        const auto shown = list.getText();
        list.clear(juce::dontSendNotification);
        juce::String previous;
        for (int i = 0; i < servers.size(); ++i)
        {
            const auto& entry = servers[i];
            if ((i > 0 && entry == previous) || (i == 0 && entry.isEmpty()))
            {
                previous = entry;
                continue;
            }
            list.addItem(entry, i + 1);
            previous = entry;
        }
        list.setText(shown, juce::dontSendNotification);
    }
}

void MonitorViewComponent::probeKeyInput(const juce::var& data)
{
    // The answer decides the kind of sender; the message thread never waits for it.
    const bool https = (int) data["connection_https"] != 0;
    keyProbe = std::make_unique<BackgroundRequest>(url, data["user"].toString(), data["pass_video"].toString(), https,
                                                   "/keyin.cgi?connectiontype=test", 5,
                                                   [this](const BackgroundRequest::Reply& reply) { keyInputProbed(reply.status); });
}

void MonitorViewComponent::keyInputProbed(int status)
{
    keyProbe = nullptr;
    const auto data = keyData;
    const bool https = (int) data["connection_https"] != 0;
    if (status == 200)
        keySender = keySenderFactory() ? keySenderFactory()(true) : nullptr;
    // The plain TCP key input has no login and no encryption: it is used only where the device
    // is reached over plain HTTP and did not refuse the login, never as a way around HTTPS or
    // a rejected password.
    else if (https || status == 401 || status == 403)
        logPrintf("MonitorViewComponent: key input probe of %s failed (status %d); keys are not sent", url.toRawUTF8(), status);
    else
        keySender = keySenderFactory() ? keySenderFactory()(false) : nullptr;
    configureKeySender(data);
}

void MonitorViewComponent::configureKeySender(const juce::var& data)
{
    if (keySender == nullptr)
        return;
    const bool https = (int) data["connection_https"] != 0;
    keySender->setHost(data["url"].toString(), https ? 1 : 0);
    if (dynamic_cast<SendKeysObject*>(keySender.get()) == nullptr)
    {
        keySender->setUsername(data["user"].toString());
        keySender->setPassword(data["pass_video"].toString());
    }
}

void MonitorViewComponent::connectMonitor(const juce::var& answer)
{
    const auto data = answer["data"];
    if (data.getDynamicObject() == nullptr || data["cameraList"].isVoid() || (data["cameraList"].isArray() && data["cameraList"].size() == 0))
        return;
    url = data["url"].toString();
    const bool https = (int) data["connection_https"] != 0;
    keyData = data;
    if (keySender == nullptr && keyProbe == nullptr && url.isNotEmpty())
        probeKeyInput(data);
    configureKeySender(data);
    if (! monitorStream)
    {
        if (monitorNum == 0)
            return;
        const auto path = juce::String::formatted("/monitor.cgi?monitor=%d&fields=1&id=%d", monitorNum, juce::Random::getSystemRandom().nextInt(10000));
        endLoader();
        loader = std::make_unique<LoadMonImgObject>(*this, url, data["user"].toString(), data["pass_video"].toString(), https, path);
        loader->startThread();
        return;
    }
    if (source == nullptr)
        return;
    source->setIdentifier(data["site_id"].toString());
    source->setHost(url);
    source->setUsername(data["user"].toString());
    source->setPassword(data["pass_video"].toString());
    source->setDownloadPassword(data["pass_download"].toString());
    source->selectCamera(monitorNum);
    source->setCamera(monitorNum);
    source->setResolution(monitorRes);
    source->monitor();
}

void MonitorViewComponent::imageLoaded(juce::Component::SafePointer<MonitorViewComponent> tile, const void* data, size_t size)
{
    if (size == 0 || data == nullptr)
        return;
    auto image = loadUntrustedPicture(data, size);
    if (! image.isValid())
    {
        logPrintf("MonitorViewComponent: the monitor picture could not be read (%d bytes)", (int) size);
        return;
    }
    juce::MessageManager::callAsync([tile, image] {
        if (tile == nullptr)
            return;
        {
            std::lock_guard<std::mutex> held(tile->pictureLock);
            tile->picture = image;
        }
        tile->startTimer(100);
    });
}

void MonitorViewComponent::timerCallback()
{
    stopTimer();
    repaint();
    if (reconnectPending)
    {
        reconnectPending = false;
        reconnect();
    }
}

//==============================================================================
juce::PopupMenu MonitorViewComponent::buildMenu()
{
    return tilechrome::buildMenu(windowName, locked, fullscreen, {});
}

void MonitorViewComponent::showProperties()
{
    juce::Component::SafePointer<MonitorViewComponent> self(this);
    buildMenu().showMenuAsync(juce::PopupMenu::Options(), [self](int result) {
        if (self != nullptr && result != 0)
            self->handleMenu(result);
    });
}

void MonitorViewComponent::handleMenu(int result)
{
    send("LayoutChanged");
    switch (result)
    {
        case 2:
            send("DeleteComponent");
            break;
        case 1:
            setFullscreen(! fullscreen, fullscreenArea(owner));
            send("FullscreenChanged", [this](juce::DynamicObject& o) { o.setProperty("fullscreen", fullscreen); });
            break;
        case 3:
            setLocked(! locked);
            break;
        case 5:
            send("SiteDatabase", [this](juce::DynamicObject& o) {
                o.setProperty("action", "get_database_list");
                o.setProperty("pid", id);
                o.setProperty("folderName", "root");
            });
            if (editorFactory())
            {
                if (auto* content = editorFactory()(*this))
                    tilechrome::showEditDialog(content, *this, false, [this](int r) {
                        if (r != 0)
                            reconnect();
                    });
            }
            else
                logPrintf("MonitorViewComponent: no Plugin Edit dialog in this build");
            break;
        default:
            break;
    }
}

//==============================================================================
int MonitorViewComponent::codeForKey(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return 0;
    const int code = key.getKeyCode();
    const int functionKeys[] = { juce::KeyPress::F1Key, juce::KeyPress::F2Key, juce::KeyPress::F3Key, juce::KeyPress::F4Key, juce::KeyPress::F5Key };
    for (int i = 0; i < 5; ++i)
        if (code == functionKeys[i])
            return 561 + i;
    if (code == juce::KeyPress::F6Key)
        return 712;
    if (code == juce::KeyPress::F7Key)
        return 708;
    if (code == juce::KeyPress::F8Key)
        return 709;
    if (code == juce::KeyPress::F9Key)
        return 710;
    if (code == juce::KeyPress::returnKey)
        return 1037;
    if (code == juce::KeyPress::upKey)
        return 659;
    if (code == juce::KeyPress::downKey)
        return 664;
    if (code == juce::KeyPress::leftKey)
        return 675;
    if (code == juce::KeyPress::rightKey)
        return 662;
    if (code >= '0' && code <= '9')
        return 1072 + (code - '0');
    if (code >= juce::KeyPress::numberPad0 && code <= juce::KeyPress::numberPad9)
        return 1072 + (code - juce::KeyPress::numberPad0);
    return 0;
}

bool MonitorViewComponent::keyPressed(const juce::KeyPress& key)
{
    const int code = codeForKey(key);
    if (code == 0)
    {
        logPrintf("Key Not Recognised");
        return false;
    }
    if (keySender != nullptr)
        for (int c : { code, code + 32768 })
        {
            auto* o = new juce::DynamicObject();
            o->setProperty("type", "usbTelemKbd");
            o->setProperty("origin", "MonitorViewComponent");
            o->setProperty("uvk_code", c);
            keySender->addKey(juce::var(o));
        }
    return true;
}

juce::Rectangle<int> MonitorViewComponent::artworkBox(juce::Rectangle<int> area, int aw, int, bool snapshotMode, int pw, int ph)
{
    int h0 = (aw / 16) * 9;
    if (snapshotMode && pw > 0 && ph > 0)
    {
        const double ratio = (double) pw / (double) ph;
        if (ratio < 1.4)
            h0 = (int) (aw / ratio);
    }
    return juce::RectanglePlacement(juce::RectanglePlacement::centred).appliedTo(juce::Rectangle<int>(0, 0, aw, h0), area);
}

juce::Rectangle<int> MonitorViewComponent::screenArea(juce::Rectangle<int> box)
{
    const int x0 = box.getX() + (int) (box.getWidth() * 0.05), x1 = box.getX() + (int) (box.getWidth() * 0.95);
    const int y0 = box.getY() + (int) (box.getHeight() * 0.07), y1 = box.getY() + (int) (box.getHeight() * 0.84);
    return { x0, y0, x1 - x0, y1 - y0 };
}

void MonitorViewComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    const auto pic = getPicture();
    const bool snapshotMode = ! monitorStream;
    const auto box = artworkBox(getLocalBounds(), artwork.getWidth(), artwork.getHeight(), snapshotMode && pic.isValid(), pic.getWidth(), pic.getHeight());
    g.drawImage(artwork, box.toFloat(), juce::RectanglePlacement::stretchToFit);
    if (! fullscreen)
        tilechrome::drawName(g, windowName, getLocalBounds());
    const auto screen = screenArea(box);
    if (snapshotMode && pic.isValid())
        g.drawImage(pic, screen.toFloat(), juce::RectanglePlacement::stretchToFit);
    else if (source != nullptr && monitorNum != 0 && source->getTextureID(0) != 0)
    {
        VideoTextureInfo info;
        info.textureId = (std::uint32_t) source->getTextureID(0);
        info.yuvMode = source->getTextureMode(0);
        info.fisheye = source->getFisheyeMode(0) != 0;
        info.width = source->getWidth(0);
        info.height = source->getHeight(0);
        info.imgHeight = source->getfullHeight(0);
        info.fullWidthProportion = source->getfullWidthProportion(0);
        info.fullHeightProportion = source->getfullHeightProportion(0);
        drawVideoTexture(g, info, screen.getX(), screen.getY(), screen.getWidth(), screen.getHeight(), juce::RectanglePlacement::stretchToFit);
    }
    const float t = selected ? 2.0f : 1.0f;
    g.setColour(selected ? juce::Colour(255, 0, 0) : juce::Colours::black);
    g.drawRoundedRectangle(1.0f, 1.0f, (float) getWidth() - t, (float) getHeight() - t, 4.0f, selected ? 2.0f : 0.5f);
}

void MonitorViewComponent::resized()
{
    tilechrome::constrain(*this, constrainer, *resizeCorner);
    if (fullscreen)
        setFullscreen(true, fullscreenArea(owner));
    callDockListeners();
}

void MonitorViewComponent::mouseDown(const juce::MouseEvent& e)
{
    try
    {
        if (e.mods.isRightButtonDown())
        {
            showProperties();
            return;
        }
        setSelected(! selected);
        dragger.startDraggingComponent(this, e);
        send("SelectComponent", [](juce::DynamicObject& o) { o.setProperty("param", juce::var()); });
        if (! monitorStream)
            reconnect();
    }
    BT_CATCH_AND_REPORT("MonitorViewComponent::mouseDown")
}

void MonitorViewComponent::mouseDrag(const juce::MouseEvent& e)
{
    try
    {
        if (! locked && ! fullscreen)
            dragger.dragComponent(this, e, &constrainer);
        if (! selected)
        {
            setSelected(true);
            send("SelectComponent", [](juce::DynamicObject& o) { o.setProperty("param", juce::var()); });
        }
        callDockListeners();
    }
    BT_CATCH_AND_REPORT("MonitorViewComponent::mouseDrag")
}
