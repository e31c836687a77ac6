/*
 * Shows a site's map picture with its camera hotspots in a movable frame and turns a press on a
 * hotspot into a camera selection. Messages arrive as JSON text in actionListenerCallback: one
 * that names a site leads to a request for its map details, and takeReply hands the reply to a
 * LoadMapObject. Its thread fetches the picture and posts it to onMapDataLoaded on the message
 * thread, where a generation number drops results of replaced loaders. Painting places the
 * hotspots that mouseDown later tests.
 */
#include "CameraMapComponent.h"
#include "MenuPlacement.h"
#include "DialogLook.h"
#include "HttpRequestObject.h"
#include "Logging.h"
#include "MapEditComponent.h"
#include "PluginManagerComponent.h"
#include "SiteDatabase.h"
#include "UntrustedPicture.h"
#include "Utilities.h"
#include "WorkerEnd.h"

namespace
{
juce::var makeMessage(const char* type)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", type);
    // actionListenerCallback drops messages with this origin, so the component does not react to
    // its own.
    o->setProperty("origin", CameraMapComponent::className);
    return juce::var(o);
}

// A reply key as text; a missing key gives an empty text.
juce::String textOf(const juce::var& data, const char* key)
{
    const auto v = data.getProperty(key, {});
    return v.isVoid() ? juce::String() : v.toString();
}

bool integerOf(const juce::var& record, const char* key, int& out)
{
    const auto v = record.getProperty(key, {});
    // Numbers written as text are refused. On false, out keeps its value, and restoreLayout relies
    // on that for its zeros.
    if (! (v.isInt() || v.isInt64() || v.isDouble()))
        return false;
    // Limited before the cast, because converting a double outside the int range is undefined: 5e9
    // becomes 1000000.
    out = (int) juce::jlimit(-1.0e6, 1.0e6, (double) v);
    return true;
}
} // namespace

//==============================================================================
LoadMapObject::LoadMapObject(const MapLoadRequest& r, CameraMapComponent* m, int g) : juce::Thread("loadmap"), request(r), map(m), generation(g)
{
    // Started in the body, once request, map and generation are set, because run may read them at
    // once.
    startThread();
}

LoadMapObject::~LoadMapObject()
{
    // The cancel must come first: the wait has no time limit and would otherwise last as long as
    // the transfer. The wait itself is needed because run uses this object's members.
    cancel();
    waitForThreadToExit(-1);
}

void LoadMapObject::cancel()
{
    signalThreadShouldExit();
    // A replaced or closing map no longer wants the picture: the transfer ends now.
    std::lock_guard<std::mutex> held(transferLock);
    if (transfer != nullptr)
        transfer->cancel();
}

void LoadMapObject::run()
{
    auto http = std::make_unique<HttpRequestObject>(request.url, request.user, request.password, request.https);
    // Nothing is posted in this case, so onMapDataLoaded is not called.
    if (request.pictureName.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> held(transferLock);
        // The exit flag is tested under the lock that cancel takes after setting it. Either cancel
        // finds the transfer and ends it, or this test sees the flag; a cancel cannot slip between
        // the two.
        if (threadShouldExit())
            return;
        transfer = http.get();
    }
    const int size = http->fetch("/" + request.pictureName);
    juce::MemoryBlock bytes;
    // Stays true when fetch returns 0 or less. The empty block is then posted, and onMapDataLoaded
    // shows the "No Map Available" picture; only a reply that breaks off is dropped.
    bool complete = true;
    if (size > 0)
    {
        bytes.setSize((size_t) size);
        complete = http->readReply(bytes.getData(), size) == size;
    }
    {
        std::lock_guard<std::mutex> held(transferLock);
        // Cleared under the lock before http is destroyed at the end of run, so cancel never
        // reaches a dead transfer.
        transfer = nullptr;
    }
    if (threadShouldExit())
        return;
    if (! complete)
    {
        logPrintf("LoadMapObject: the map picture of %s ended short, dropped", request.siteId.toRawUTF8());
        return;
    }
    // The lambda runs later on the message thread, when this loader may be gone, so it captures
    // copies and not this. getComponent gives null if the map has been deleted by then.
    const auto target = map;
    const auto siteId = request.siteId, hotspotText = request.hotspots;
    const int sent = generation;
    juce::MessageManager::callAsync([target, bytes, siteId, hotspotText, sent] {
        if (auto* m = target.getComponent())
            m->onMapDataLoaded(bytes, siteId, hotspotText, sent);
    });
}

//==============================================================================
CameraMapComponent::CameraMapComponent(PluginManagerComponent* ownerManager) : id(makeRandomString()), owner(ownerManager)
{
    logPrintf("CameraMapComponentCreated");
    setBroughtToFrontOnMouseClick(true);
    setRepaintsOnMouseActivity(true);
    if (owner != nullptr)
        addListener(owner);
    constrainer.setMinimumSize(20, 20);
    resizeCorner = std::make_unique<juce::ResizableCornerComponent>(this, &constrainer);
    // Added without being shown; setLocked makes the corner visible when the frame is unlocked.
    addChildComponent(*resizeCorner);
    resizeCorner->setAlwaysOnTop(true);
}

CameraMapComponent::~CameraMapComponent()
{
    logPrintf("~CameraMapComponent");
    // The corner was given pointers to this component and to the constrainer, so it goes before
    // them.
    resizeCorner = nullptr;
    endLoader();
    hotspots.clear();
    mapPicture = {};
}

void CameraMapComponent::endLoader()
{
    // A fetch from a silent device is not waited for: the old loader ends on its own.
    if (loader == nullptr)
        return;
    // Deleting a LoadMapObject waits for its thread, which would hold up the message thread. So it
    // is only told to stop here, and its ownership passes to deleteLater.
    loader->cancel();
    workerend::deleteLater(std::move(loader));
}

void CameraMapComponent::setSelected(bool flag)
{
    selected = flag;
    repaint();
}

void CameraMapComponent::setLocked(bool newLocked)
{
    locked = newLocked;
    resizeCorner->setVisible(! locked);
}

void CameraMapComponent::restoreLayout(const juce::var& record)
{
    if (record.getProperty("action", {}).toString() != "layout")
        return;
    // An entry that is missing or no text leaves the present value alone; the same goes for
    // "mapnum" and "window" below.
    if (const auto v = record.getProperty("id", {}); v.isString())
        id = v.toString();
    int x = 0, y = 0, w = 0, h = 0;
    integerOf(record, "x", x);
    integerOf(record, "y", y);
    integerOf(record, "width", w);
    integerOf(record, "height", h);
    // A frame of no size could never be seen, moved or deleted.
    if (w < constrainer.getMinimumWidth() || h < constrainer.getMinimumHeight())
    {
        logPrintf("CameraMapComponent: size %d x %d of a layout entry is too small, 20 x 20 at least is used", w, h);
        // An entry of 300 x 5 becomes 300 x 20; a side that is large enough is not changed.
        w = juce::jmax(w, constrainer.getMinimumWidth());
        h = juce::jmax(h, constrainer.getMinimumHeight());
    }
    setBounds(x, y, w, h);
    if (const auto v = record.getProperty("mapnum", {}); v.isString())
        mapNumber = v.toString();
    if (const auto v = record.getProperty("window", {}); v.isString())
        windowName = v.toString();
}

juce::var CameraMapComponent::saveLayout()
{
    // Counterpart of restoreLayout, which reads these keys back except "type". A new key has to be
    // added in both.
    auto* o = new juce::DynamicObject();
    o->setProperty("id", id);
    o->setProperty("type", (int) GuiPluginComponents::cameraMapKind);
    o->setProperty("action", "layout");
    o->setProperty("x", getX());
    o->setProperty("y", getY());
    o->setProperty("width", getWidth());
    o->setProperty("height", getHeight());
    o->setProperty("mapnum", mapNumber);
    o->setProperty("window", windowName);
    return juce::var(o);
}

//==============================================================================
void CameraMapComponent::sendMessage(const juce::var& message)
{
    callPluginComponentMessage(message);
}

void CameraMapComponent::requestMapDetails(const juce::String& site, bool update)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "SiteDatabase");
    o->setProperty("origin", className);
    o->setProperty("action", "get_camera_map_details");
    o->setProperty("id", site);
    o->setProperty("pid", id);
    // takeReply looks for a flag of this name in the reply: when true, the map is loaded again
    // even for the site already on show.
    o->setProperty("update", update);
    o->setProperty("mapnum", mapNumber);
    sendMessage(juce::var(o));
}

void CameraMapComponent::actionListenerCallback(const juce::String& text)
{
    const auto message = parseUntrustedJson(text);
    if (! message.isObject() || message.getProperty("origin", {}).toString() == className)
        return;
    const auto type = message.getProperty("type", {}).toString();
    const auto action = message.getProperty("action", {}).toString();
    if (type == "SelectionChange")
    {
        if (action == "disconnect")
        {
            // With no site set, takeReply accepts the next reply whatever site it is for.
            siteId = {};
            hotspots.clear();
            hotspotText = {};
            showNoMap();
            notice = {};
            repaint();
        }
    }
    else if (type == "LayoutChanged")
    {
        if (action == "lock")
            setLocked((bool) message.getProperty("mode", {}));
    }
    else if (type == "SiteDatabase_Response")
    {
        if (action == "get_camera_map_details")
            takeReply(message);
    }
    else if (type == "SiteDatabase")
    {
        // Asked without update, so choosing another camera of the site on show does not load its
        // map again.
        if (action == "get_camera" || action == "get_camera_list" || action == "get_camera_group")
            requestMapDetails(message.getProperty("id", {}).toString(), false);
    }
}

void CameraMapComponent::takeReply(const juce::var& reply)
{
    const auto data = reply.getProperty("data", {});
    if (data.isVoid() || (data.isString() && data.toString().isEmpty()) || ! data.isObject())
        return;
    logString("%s", cameramap::replyForLog(reply).toRawUTF8());

    const auto replySite = textOf(data, "site_id");
    // With site A on show, a reply for A is ignored unless it has the update flag, while one for B
    // is taken.
    const bool take = siteId.isEmpty() || replySite != siteId || (bool) reply.getProperty("update", {});
    if (! take)
        return;
    // Kept so that settingsDialogClosed knows which site to ask for again.
    siteData = data;
    MapLoadRequest request;
    request.siteId = replySite;
    request.url = textOf(data, "url");
    request.user = textOf(data, "user");
    request.password = textOf(data, "pass_video");
    request.pictureName = textOf(data, "map_hotspot_graphic");
    request.hotspots = textOf(data, "map_hotspots");
    // The reply carries the video password: a site that is set for HTTPS gets it over HTTPS.
    if (data.hasProperty("connection_https"))
        request.https = (bool) data.getProperty("connection_https", {});
    else if (auto* database = SiteDatabase::getInstance())
        if (auto* site = database->findSiteById(replySite))
            request.https = site->connection_https != 0;
    // A device without a map picture is asked for nothing and the map on show stays; an empty
    // frame says what is missing instead of staying a blank box.
    if (request.pictureName.isEmpty() && ! mapPicture.isValid())
    {
        notice = "No map picture on " + (replySite.isNotEmpty() ? replySite : juce::String("this device"))
                 + (request.hotspots.isEmpty() ? juce::String(", and no camera hotspots") : juce::String());
        repaint();
    }
    // The old loader is cancelled before the new one gets the next generation number. Cancelling
    // cannot call back a result that is already posted, and the number is there for that case.
    endLoader();
    loader = std::make_unique<LoadMapObject>(request, this, ++loaderGeneration);
}

void CameraMapComponent::onMapDataLoaded(const juce::MemoryBlock& bytes, const juce::String& loadedSite,
                                         const juce::String& loadedHotspots, int generation)
{
    // If loader 3 had posted its picture just before loader 4 was made, 3 no longer matches and
    // the late picture does not replace the newer map.
    if (generation != loaderGeneration)
        return;
    logPrintf("onMapDataLoaded %d", (int) bytes.getSize());
    // Cleared before the picture is looked at, so that the hotspots of the former map cannot stay
    // over a new or missing one.
    hotspots.clear();
    hotspotText = {};
    // The frame's site is the site of the map on show: a hotspot's camera belongs to it, and a
    // reply for any other site (the one shown before included) is taken.
    siteId = loadedSite;
    if (bytes.getSize() > 0)
    {
        mapPicture = loadUntrustedPicture(bytes.getData(), bytes.getSize());
        if (! mapPicture.isValid())
            logPrintf("CameraMapComponent: the map picture of %s is no picture the console reads", loadedSite.toRawUTF8());
        hotspotText = loadedHotspots;
    }
    else
    {
        showNoMap();
    }
    if (hotspotText.isNotEmpty())
        hotspots = cameramap::parseHotspots(hotspotText);
    // The order of the cases matters. An empty reply also leaves the hotspots empty, but the drawn
    // picture already says so and needs no notice; an unreadable picture is reported before
    // missing hotspots.
    if (bytes.getSize() == 0)
        notice = {};
    else if (! mapPicture.isValid())
        notice = "The map picture of " + loadedSite + " is no picture the console reads";
    else if (hotspots.empty())
        notice = "No camera hotspots on this map";
    else
        notice = {};
    repaint();
}

juce::Image CameraMapComponent::makeNoMapPicture()
{
    juce::Image picture(juce::Image::ARGB, 640, 480, true);
    juce::Graphics g(picture);
    g.fillAll(juce::Colours::lightcyan);
    g.setColour(juce::Colours::red);
    g.setFont(40.0f);
    g.drawText("No Map Available", picture.getBounds(), juce::Justification::centredTop, true);
    return picture;
}

void CameraMapComponent::showNoMap()
{
    // This is a valid picture like a loaded one, so paint scales it in the same way and takeReply
    // does not take the frame for an empty one.
    mapPicture = makeNoMapPicture();
}

//==============================================================================
void CameraMapComponent::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // An invalid picture counts as 0 x 0, which ends the painting before the hotspots.
    const int pw = mapPicture.isValid() ? mapPicture.getWidth() : 0, ph = mapPicture.isValid() ? mapPicture.getHeight() : 0;
    const auto area = cameramap::pictureArea(w, h, pw, ph);
    g.fillAll(juce::Colours::lightblue);
    g.setColour(selected ? juce::Colours::red : juce::Colours::darkgrey);
    if (mapPicture.isValid())
        g.drawImageWithin(mapPicture, area.x, area.y, area.width, area.height, juce::RectanglePlacement::stretchToFit);
    // Keeps the selected outline, 2 wide, inside the frame: at a width of 200 the rectangle runs
    // from 1 to 199 and its line covers 0 to 200.
    const float t = selected ? 2.0f : 1.0f;
    g.drawRoundedRectangle(1.0f, 1.0f, (float) w - t, (float) h - t, 4.0f, selected ? 2.0f : 0.5f);
    if (notice.isNotEmpty())
    {
        // Over an empty frame in its middle; under a shown map along its foot, clear of the map.
        g.setColour(juce::Colours::black);
        g.setFont(15.0f);
        const auto box = mapPicture.isValid() ? juce::Rectangle<int>(6, h - 42, w - 12, 36) : juce::Rectangle<int>(6, 6, w - 12, h - 12);
        g.drawFittedText(notice, box, juce::Justification::centred, 3);
        g.setColour(selected ? juce::Colours::red : juce::Colours::darkgrey);
    }

    if (pw <= 0 || ph <= 0)
        return;
    // The hotspots are placed anew at each painting, from the area the picture has now. mouseDown
    // tests the same list, so presses go by what was last painted.
    cameramap::placeHotspots(hotspots, area, pw, ph);
    // What is drawn of a circle is what a press can hit: the part on the picture.
    g.reduceClipRegion(area.x, area.y, area.width, area.height);
    g.setColour(juce::Colours::red);
    for (const auto& spot : hotspots)
        if (spot.width > 0 && spot.height > 0)
            g.drawEllipse((float) spot.left, (float) spot.top, (float) spot.width, (float) spot.height, 1.0f);
}

void CameraMapComponent::resized()
{
    // The whole desktop is the limit only while there is no parent.
    auto area = juce::Desktop::getInstance().getDisplays().getTotalBounds(true);
    if (auto* parent = getParentComponent())
        area = parent->getLocalBounds();
    int w = getWidth(), h = getHeight();
    // Only the part inside the area counts: at x 700 with a width of 200 in a parent 800 wide, w
    // becomes 100. The component itself is not resized.
    if (getRight() > area.getWidth())
        w = area.getWidth() - getX();
    if (getBottom() > area.getHeight())
        h = area.getHeight() - getY();
    // A frame wholly outside gives a negative size, for instance 800 - 900 = -100, and that
    // becomes 0.
    w = juce::jmax(w, 0);
    h = juce::jmax(h, 0);
    constrainer.setMinimumSize(20, 20);
    // The amounts are what must stay visible at each edge. Being larger than the part inside, they
    // keep a frame that fits from being dragged even partly out.
    constrainer.setMinimumOnscreenAmounts(h + 2, w + 2, h + 2, w + 2);
    resizeCorner->setBounds(getWidth() - 12, getHeight() - 12, 10, 10);
}

void CameraMapComponent::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        // The menu answers later, when the component may have been deleted, so the callback holds
        // a SafePointer.
        juce::Component::SafePointer<CameraMapComponent> self(this);
        buildMenu().showMenuAsync(menuAtPointer(), [self](int result) {
            if (auto* m = self.getComponent())
                m->handleMenuResult(result);
        });
        return;
    }
    setSelected(true);
    // Hotspots answer only in a locked frame; in an unlocked one a press is the start of a move.
    if (locked)
    {
        const int camera = cameramap::hitHotspot(hotspots, e.x, e.y);
        if (camera > 0)
        {
            auto message = makeMessage("SelectionChange");
            auto* o = message.getDynamicObject();
            o->setProperty("action", "cameraSelect");
            o->setProperty("id", juce::String());
            o->setProperty("site_id", siteId);
            o->setProperty("title", "Map");
            // The hotspot gives one number, and it goes out under both keys.
            o->setProperty("phys_camera_num", camera);
            o->setProperty("alias_camera_num", camera);
            sendMessage(message);
        }
    }
    // Started for a locked frame as well; mouseDrag decides whether it moves.
    dragger.startDraggingComponent(this, e);
    sendMessage(makeMessage("SelectComponent"));
}

void CameraMapComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (! locked)
        dragger.dragComponent(this, e, &constrainer);
    if (! selected)
        sendMessage(makeMessage("SelectComponent"));
}

void CameraMapComponent::mouseUp(const juce::MouseEvent& e)
{
    // A press without movement reports no change of layout.
    if (juce::roundToInt(e.getDistanceFromDragStart()) != 0)
        sendMessage(makeMessage("LayoutChanged"));
}

juce::PopupMenu CameraMapComponent::buildMenu() const
{
    juce::PopupMenu menu;
    // The numbers 1 to 3 are the cases of handleMenuResult and must change together with them. A
    // menu closed without a choice gives 0, which does nothing there.
    menu.addItem(3, "Locked", true, locked);
    menu.addSeparator();
    menu.addItem(1, "Settings");
    menu.addItem(2, "Delete", ! locked);
    return menu;
}

void CameraMapComponent::handleMenuResult(int result)
{
    switch (result)
    {
        case 1: openSettingsDialog(); break;
        // The component does not delete itself: it only sends the request and stays usable when
        // the call returns.
        case 2: sendMessage(makeMessage("DeleteComponent")); break;
        case 3: setLocked(! locked); break;
        default: break;
    }
}

juce::DialogWindow* CameraMapComponent::openSettingsDialog()
{
    auto* dialog = new MapEditComponent(this);
    dialog->setAlwaysOnTop(true);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "MapPlugin Edit";
    options.dialogBackgroundColour = dialoglook::dialogBackground(*this);
    // The window now owns the dialog and deletes it, so nothing here may.
    options.content.setOwned(dialog);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    auto* window = options.launchAsync();
    juce::Component::SafePointer<CameraMapComponent> self(this);
    // The callback runs when the dialog closes. The map may be gone by then, hence the
    // SafePointer.
    if (window != nullptr)
        juce::ModalComponentManager::getInstance()->attachCallback(window, juce::ModalCallbackFunction::create([self](int result) {
                                                                       if (auto* m = self.getComponent())
                                                                           m->settingsDialogClosed(result);
                                                                   }));
    return window;
}

void CameraMapComponent::settingsDialogClosed(int result)
{
    // A result of 0 leaves the map as it is, and so does a frame that has taken no reply yet, as
    // it has no site to ask for.
    if (result == 0 || ! siteData.isObject())
        return;
    // The update flag is needed because the site is the same as before and takeReply would ignore
    // the reply without it. The request carries the present mapNumber.
    requestMapDetails(textOf(siteData, "site_id"), true);
}
