/*
 * Hosts one video view in a movable tile and joins it to a timeline bar, a soft-key bar and the
 * owner. The tile lays out and paints these parts itself and hands them mouse and key events by
 * hand. Messages from the view climb through viewChanged to the tile's listeners; messages from
 * outside come in through actionListenerCallback, which filters them by window name, pid,
 * selection and time lock before passing them on. The selected, locked and fullscreen flags decide
 * who takes a click or drag. The view may be null, so each use of it is checked.
 */
#include "VideoViewComponent.h"
#include "CrashLog.h"
#include "Logging.h"
#include "PluginManagerComponent.h"
#include "Utilities.h"
#include "VideoEditComponent.h"
#include "VideoViewEditBase.h"
#if BT_HAVE_STREAMVIDEO
 #include "StreamVideo.h"
 #include "TileMessages.h"
#endif

namespace
{
// A function-local static, so the factory exists from its first use, even if that comes while
// other statics are still being set up.
VideoViewComponent::ViewFactory& viewFactory()
{
    static VideoViewComponent::ViewFactory factory;
    return factory;
}

// The origin set here is the mark by which actionListenerCallback ignores messages made by a tile.
// The var takes over the new object, so nobody deletes it by hand.
juce::var makeMessage(const char* type)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", type);
    o->setProperty("origin", "VideoViewComponent");
    return juce::var(o);
}

#if BT_HAVE_STREAMVIDEO
// The soft-key bar's view of a StreamVideo.
class StreamVideoKeys : public SoftKeyView
{
public:
    explicit StreamVideoKeys(StreamVideo& v) : view(v) {}
    juce::String getViewId() override { return view.getPid(); }
    juce::var getCurrentCamera() override
    {
        // A scratch object on the stack: the view fills in its whole state and only the two camera
        // keys are copied into the result.
        juce::DynamicObject state;
        view.getStateVar(state);
        auto* o = new juce::DynamicObject();
        o->setProperty("site_id", state.getProperty("site_id"));
        o->setProperty("alias_camera_num", state.getProperty("alias_camera_num"));
        return juce::var(o);
    }
    void getStateVar(juce::DynamicObject& target) override { view.getStateVar(target); }
    int getLayoutMode() override { return view.getLayoutMode(); }
    void setSelectedSegment(int segment) override { view.setActiveSegment(segment); }
    void sendCameraSelect(const juce::String& siteId, int camera, int utc, int timeline, int segment) override
    {
        view.sendCameraSelect(siteId, camera, utc, timeline, segment);
    }
    void sendPtzMovement(int direction, int speed) override { view.sendPtzMovement(direction, speed); }
    void sendPtzState(const juce::String& command, int flag, int speed) override { view.sendPtzState(command, flag, speed); }
    void handleMessageText(const juce::String& text) override { view.actionListenerCallback(text); }

private:
    StreamVideo& view;
};
#endif

constexpr int timelineHeight = 30;
constexpr int smallestTile = 20;
} // namespace

// Only tiles built after this call use the new factory, since each tile makes its view once, in
// its constructor. An empty factory brings back the built-in choice.
void VideoViewComponent::setViewFactory(ViewFactory factory)
{
    viewFactory() = std::move(factory);
}

// A factory that is set decides alone: if it returns null, the tile has no view and there is no
// fallback to StreamVideo.
std::unique_ptr<VideoViewBase> VideoViewComponent::makeView(const juce::String& tileId)
{
    if (viewFactory())
        return viewFactory()(tileId);
#if BT_HAVE_STREAMVIDEO
    return std::make_unique<StreamVideo>(tileId);
#else
    return nullptr;
#endif
}

VideoViewComponent::VideoViewComponent(PluginManagerComponent* ownerToUse) : owner(ownerToUse)
{
    setWantsKeyboardFocus(true);
    setBroughtToFrontOnMouseClick(true);
    setRepaintsOnMouseActivity(true);
    if (owner != nullptr)
        addListener(owner);

    // Id and name must be settled before the view is made, because the view receives both.
    id = makeRandomString();
    windowName = owner != nullptr ? owner->newTileName("Main") : juce::String("Main");

    resizeCorner = std::make_unique<juce::ResizableCornerComponent>(this, &constrainer);
    // Added hidden; setLocked and setFullscreen decide when the corner shows.
    addChildComponent(resizeCorner.get());

    view = makeView(id);
    if (view != nullptr)
    {
        view->setName(windowName);
        view->addListener(this);
        // From here on, what passOn sends out can reach the view; the key bar is registered in the
        // same way at the end.
        addActionListener(view.get());
    }
    timeline = std::make_unique<TimelineBarComponent>(view.get());
    inactivity = std::make_unique<juce::MouseInactivityDetector>(*this);
    // After a second without movement the cursor is hidden; movements of up to 2 pixels do not
    // count.
    inactivity->setDelay(1000);
    inactivity->setMouseMoveTolerance(2);
    inactivity->addListener(this);
    // A view that is a SoftKeyView already is used directly. Otherwise a StreamVideo gets an
    // adapter, and for other views the key bar is given a null pointer.
    auto* keyView = dynamic_cast<SoftKeyView*>(view.get());
#if BT_HAVE_STREAMVIDEO
    if (keyView == nullptr)
        if (auto* stream = dynamic_cast<StreamVideo*>(view.get()))
        {
            softKeyAdapter = std::make_unique<StreamVideoKeys>(*stream);
            keyView = softKeyAdapter.get();
        }
#endif
    keyBar = std::make_unique<MenuBarKeyComponent>(keyView);
    keyBar->addListener(this);
    addActionListener(keyBar.get());
}

// Takes the parts down in order of dependence: the key bar uses the adapter and the adapter refers
// to the view, so they go in that order. Listeners are removed before their objects are destroyed,
// so no call can arrive in between.
VideoViewComponent::~VideoViewComponent()
{
    if (keyBar != nullptr)
    {
        keyBar->removeListener(this);
        removeActionListener(keyBar.get());
    }
    keyBar = nullptr;
    softKeyAdapter = nullptr;
    if (view != nullptr)
    {
        view->removeListener(this);
        removeActionListener(view.get());
    }
    if (inactivity != nullptr)
        inactivity->removeListener(this);
    inactivity = nullptr;
    view = nullptr;
    timeline = nullptr;
}

//==============================================================================
void VideoViewComponent::setSelected(bool b)
{
    selected = b;
    if (view != nullptr)
        view->setSelected(b);
    repaint();
}

void VideoViewComponent::setTimeLock(int v)
{
    timeLock = v;
    if (view != nullptr)
        view->setTimeLock(v);
}

void VideoViewComponent::stopAllSources()
{
    if (view != nullptr)
        view->stopAllSources();
}

void VideoViewComponent::restartSources()
{
    if (view != nullptr)
        view->restartSources();
}

bool VideoViewComponent::updateSources()
{
    // A tile without a view answers true.
    return view != nullptr ? view->updateSources() : true;
}

// Setting the flag is enough to fill the screen, because resized sees it and calls setFullscreen
// with the full-screen area. No FullscreenChanged message is sent.
void VideoViewComponent::setFullscreenFlag(bool b)
{
    fullscreen = b;
    resized();
}

// In full screen locked ends up false whatever b is. In a window the lock swaps roles: a locked
// tile gives drags to its view, an unlocked one is itself moved by them and shows its resize
// corner.
void VideoViewComponent::setLocked(bool b)
{
    locked = fullscreen ? false : b;
    // A full-screen tile is never dragged: its view takes the clicks and drags (a box drag zooms).
    if (view != nullptr)
        view->setInteractive(locked || fullscreen);
    resizeCorner->setVisible(! locked && ! fullscreen);
}

bool VideoViewComponent::ownerAllowsFullscreen() const
{
    return owner == nullptr || owner->getFullscreenDisabled() == 0;
}

// Restores the tile from a layout record, or only its view when the record is not marked "layout".
// Values of the wrong type leave the name, id and timeline setting as they were, while
// "fullscreen" then reads as false.
void VideoViewComponent::setLayout(const juce::var& record)
{
    if (record["layout"].toString() != "layout")
    {
        if (view != nullptr)
            view->restoreState(record);
        return;
    }
    locked = false;
    if (record["id"].isString())
        id = record["id"].toString();
    if (record["window"].isString())
        windowName = record["window"].toString();
    // The view gets its name before restoreState, so it restores under the name it will keep.
    if (view != nullptr)
        view->setName(windowName);
    // Read from the record only when the owner permits full screen; otherwise the tile comes back
    // as a window.
    fullscreen = ownerAllowsFullscreen() && record["fullscreen"].isBool() && (bool) record["fullscreen"];

    const auto bounds = storedBounds(record);
    // Must be known before the bounds are set, because resized splits the height between view and
    // timeline by this flag.
    if (record["displayTimeline"].isBool())
        displayTimeline = (bool) record["displayTimeline"];
    if (view != nullptr)
        view->restoreState(record);

    // In full screen the stored bounds are not applied; resized finds the area itself. A windowed
    // tile comes back locked, whatever it was when saved.
    if (fullscreen)
        resized();
    else
    {
        locked = true;
        setLocked(true);
        setBounds(bounds);
    }
    if (windowName == "Main" || fullscreen)
        setSelected(true);
    if (keyBar != nullptr && view != nullptr)
    {
        // Done after restoreState, because the layout mode is asked from the view.
        keyBar->setLayoutMode(view->getLayoutMode());
        keyBar->refreshKeyLabels();
    }
}

// The tile makes the record and the view then adds its own keys to the same object, so view keys
// must not reuse the names the tile has written.
void VideoViewComponent::getLayout(juce::var& record)
{
    auto* o = newLayoutRecord(id, windowName, "kavro", fullscreen);
    o->setProperty("displayTimeline", displayTimeline);
    record = juce::var(o);
    if (view != nullptr)
        view->saveState(record);
}

juce::StringArray VideoViewComponent::getVariableNames()
{
    return view != nullptr ? view->getVariableNames() : juce::StringArray();
}

// Returns a reference, so a tile without a view needs a real object to refer to. That one
// placeholder serves all names.
juce::Value& VideoViewComponent::getVariable(const juce::String& group, const juce::String& name)
{
    return view != nullptr ? view->getVariable(group, name) : placeholder;
}

juce::var VideoViewComponent::getProperty(const juce::String& name)
{
    if (name == "WindowName")
        return windowName;
    return view != nullptr ? view->getProperty(name) : juce::var();
}

void VideoViewComponent::setProperty(const juce::String& name, const juce::var& value)
{
    // The tile handles the name itself and keeps the view's copy in step. actionListenerCallback
    // compares against this name, so a rename changes which messages the tile answers to.
    if (name == "WindowName")
    {
        windowName = value.toString();
        if (view != nullptr)
            view->setName(windowName);
        repaint();
        return;
    }
    if (view != nullptr)
        view->setProperty(name, value);
}

juce::Component* VideoViewComponent::getEditor()
{
    return view != nullptr ? view->getEditor() : nullptr;
}

void VideoViewComponent::refreshEditor()
{
    // A page of the VideoViewEditBase kind reads its settings again; another editor is only
    // repainted.
    if (auto* page = dynamic_cast<VideoViewEditBase*>(getEditor()))
        page->getSettings();
    else if (auto* editor = getEditor())
        editor->repaint();
}

bool VideoViewComponent::isInterestedInDragSource(const SourceDetails& details)
{
    return view != nullptr && view->isInterestedInItem(details);
}

void VideoViewComponent::itemDropped(const SourceDetails& details)
{
    if (view != nullptr)
        view->itemDropped(details);
}

// Entering takes on the given area and hides the corner. Leaving ignores the area and keeps the
// present bounds, so whoever switches it off has to see to the window's size; handleMenu tells the
// listeners with FullscreenChanged.
void VideoViewComponent::setFullscreen(bool on, juce::Rectangle<int> area)
{
    if (on)
    {
        setBounds(area);
        resizeCorner->setVisible(false);
    }
    else
        resizeCorner->setVisible(! locked);
    fullscreen = on;
    // In full screen the view takes the mouse even when the tile is not locked.
    if (view != nullptr)
        view->setInteractive(on || locked);
}

//==============================================================================
void VideoViewComponent::sendLayoutChanged()
{
    viewChanged(makeMessage("LayoutChanged"));
}

void VideoViewComponent::sendFullscreenChanged()
{
    auto m = makeMessage("FullscreenChanged");
    m.getDynamicObject()->setProperty("fullscreen", fullscreen);
    viewChanged(m);
}

void VideoViewComponent::sendDeleteComponent()
{
    viewChanged(makeMessage("DeleteComponent"));
}

void VideoViewComponent::sendSelectComponent(const juce::var& param)
{
    auto m = makeMessage("SelectComponent");
    m.getDynamicObject()->setProperty("param", param);
    viewChanged(m);
}

// The single way out for messages, both the view's and those of the send methods. A LayoutChanged
// also goes to the key bar as JSON text, since the bar is no listener of the tile's own messages.
// An ActionMessage ends here with a repaint.
void VideoViewComponent::viewChanged(const juce::var& message)
{
    const auto type = message["type"].toString();
    if (type == "LayoutChanged" && keyBar != nullptr)
        keyBar->actionListenerCallback(juce::JSON::toString(message, true));
    if (type == "ActionMessage")
    {
        repaint();
        return;
    }
    callTileChanged(message);
}

void VideoViewComponent::onViewAudio(const void* audioHeader, const void* data, int size, int channel)
{
    callTileAudio(audioHeader, data, size, channel);
}

// The order of the tests matters. The first ones deal with messages that concern a tile whether it
// is selected or not; then a selected, full-screen or addressed tile gets the rest unchanged; only
// what is left over is looked at for the time lock.
void VideoViewComponent::actionListenerCallback(const juce::String& text)
{
    const auto message = parseUntrustedJson(text);
    if (message.getDynamicObject() == nullptr)
        return;
    // Messages a tile has made itself are dropped, so they do not come round again.
    if (message["origin"].toString() == "VideoViewComponent")
        return;
    const auto type = message["type"].toString();
    const auto action = message["action"].toString();

    if (type == "ScriptChange" && action == "pluginSelect")
    {
        // Also deselects: a tile whose name differs from the one in the message loses its
        // selection.
        setSelected(message["name"].toString() == windowName);
        return;
    }
    // Script commands reach the named tile even when it is not selected.
    if (type == "ScriptChange" && (action == "cameraSelect" || action == "asyncCommand") && message["name"].toString() == windowName)
    {
        passOn(text);
        return;
    }
    if (type == "LayoutChanged" && action == "lock")
    {
        setLocked((bool) message["mode"]);
        return;
    }
    if (type == "SelectionChange" && action == "disconnect")
    {
        passOn(text);
        return;
    }
    // Another window's view reports a change, so this tile gives up its selection. A report with
    // this tile's own name goes on to the tests below.
    if (type == "StreamVideo" && action == "change" && message["windowName"].toString() != windowName)
    {
        setSelected(false);
        repaint();
        return;
    }
    if (type == "TimelineBarControlModeChange")
    {
        passOn(text);
        return;
    }
#if BT_HAVE_STREAMVIDEO
    // The view numbers its camera requests in their pid ("<id>#<n>").
    const bool forThisView = tile::isReplyForTile(message["pid"].toString(), id);
#else
    const bool forThisView = message["pid"].toString() == id;
#endif
    if (selected || fullscreen || forThisView)
    {
        passOn(text);
        return;
    }
    // A time-locked tile follows jumps in time although it is not selected.
    if ((type == "SelectionChange" || type == "ControlModeChange") && timeLock != 0)
    {
        // An event selection is rewritten as a goto command. With utc 1000 and a time lock of 2,
        // the param becomes { type 1, utc 1000, timelock 2 }, and the view handles it like a jump
        // from the goto control.
        if (action == "event_select")
        {
            auto* param = new juce::DynamicObject();
            param->setProperty("type", 1);
            param->setProperty("utc", message["utc"]);
            param->setProperty("timelock", timeLock);
            auto* m = new juce::DynamicObject();
            m->setProperty("type", "ControlModeChange");
            m->setProperty("origin", "GotoControlComponent");
            m->setProperty("action", "change");
            m->setProperty("param", juce::var(param));
            passOn(juce::JSON::toString(juce::var(m), false));
            return;
        }
        const auto param = message["param"];
        const bool gotoChange = message["origin"].toString() == "GotoControlComponent" && action == "change";
        // The object test comes first, so a missing or plain param is not taken for type 0.
        const bool typeZero = param.getDynamicObject() != nullptr && param.hasProperty("type") && (int) param["type"] == 0;
        if (gotoChange || typeZero)
            passOn(text);
    }
}

//==============================================================================
juce::PopupMenu VideoViewComponent::buildPropertiesMenu()
{
    juce::PopupMenu menu;
    // A disabled entry that only shows the name, so its id needs no case in handleMenu.
    menu.addItem(4, "Name: " + windowName, false);
    menu.addItem(5, "Properties", true);
    if (ownerAllowsFullscreen())
    {
        menu.addSeparator();
        // Enabled only while unlocked, and ticked while on.
        menu.addItem(1, "Fullscreen", ! locked, fullscreen);
    }
    if (! fullscreen)
    {
        menu.addSeparator();
        menu.addItem(3, "Locked", true, locked);
    }
    menu.addSeparator();
    menu.addItem(6, "Display Timeline", true, displayTimeline);
    if (view != nullptr)
        view->showContextMenu(menu);
    menu.addSeparator();
    menu.addItem(2, "Delete", ! locked);
    return menu;
}

void VideoViewComponent::showProperties()
{
    // The menu answers later, when the tile may be gone; the safe pointer is then null. A result
    // of 0 means the menu was closed without a choice.
    juce::Component::SafePointer<VideoViewComponent> self(this);
    buildPropertiesMenu().showMenuAsync(juce::PopupMenu::Options(), [self](int result) {
        if (result != 0 && self != nullptr)
            self->handleMenu(result);
    });
}

void VideoViewComponent::handleMenu(int menuId)
{
    switch (menuId)
    {
        case 1:
            // The area matters only on the way in. The message follows the change, so it carries
            // the new state.
            setFullscreen(! fullscreen, fullscreenArea(owner));
            sendFullscreenChanged();
            break;
        case 2:
            sendDeleteComponent();
            break;
        case 3:
            setLocked(! locked);
            break;
        case 5:
        {
            // Confirmed: the view records its cameras and the layout hears of the change.
            juce::Component::SafePointer<VideoViewComponent> self(this);
            VideoEditComponent::launch(std::make_unique<VideoEditComponent>(this), *this, [self](int result) {
                if (result != 0 && self != nullptr && self->view != nullptr)
                    self->view->getCameraState();
            });
            break;
        }
        case 6:
            displayTimeline = ! displayTimeline;
            // The view gives up or wins back the timeline's strip, so the parts are laid out again
            // before the repaint.
            resized();
            repaint();
            break;
        default:
            if (view != nullptr)
                view->toggleDisplayOption(menuId);
            break;
    }
}

//==============================================================================
void VideoViewComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff000000));
    if (view != nullptr)
    {
        juce::Graphics::ScopedSaveState state(g);
        // The clip keeps the view inside its own area. The origin is not moved, so the view draws
        // in the tile's coordinates, and the saved state lifts the clip again for the parts that
        // follow.
        g.reduceClipRegion(view->getBounds());
        view->paint(g);
    }
    if (displayTimeline && timeline != nullptr)
        timeline->paint(g);

    if (! fullscreen)
    {
        // A tile narrower than 8 pixels would give a negative size, hence the lower limit of 0.
        const juce::Rectangle<int> box(4, 4, juce::jmax(getWidth() - 8, 0), juce::jmax(getHeight() - 8, 0));
        g.setColour(juce::Colour(0xff000000));
        // Four black copies, each one pixel off, form an outline that keeps the light name
        // readable on a bright picture.
        for (auto offset : { juce::Point<int>(-1, 0), juce::Point<int>(1, 0), juce::Point<int>(0, -1), juce::Point<int>(0, 1) })
            g.drawText(windowName, box + offset, juce::Justification::topRight, true);
        g.setColour(juce::Colour(0xffd3d3d3));
        g.drawText(windowName, box, juce::Justification::topRight, true);
    }
    if (keyBar != nullptr)
        keyBar->paint(g);

    const bool thick = selected;
    const float t = thick ? 2.0f : 1.0f;
    g.setColour(selected && ! fullscreen ? juce::Colour(0xff8b0000) : juce::Colour(0xff000000));
    g.drawRoundedRectangle(1.0f, 1.0f, (float) getWidth() - t, (float) getHeight() - t, 4.0f, thick ? 2.0f : 0.5f);
}

void VideoViewComponent::resized()
{
    // Only the part of the tile that lies within its parent's right and bottom edges counts for
    // the limits below.
    int w = getWidth(), h = getHeight();
    if (auto* p = getParentComponent())
    {
        w = juce::jmin(w, p->getWidth() - getX());
        h = juce::jmin(h, p->getHeight() - getY());
    }
    constrainer.setMinimumSize(smallestTile, smallestTile);
    // The amounts exceed the tile's size, so a tile that fits in its parent cannot be dragged even
    // partly out of it.
    constrainer.setMinimumOnscreenAmounts(h + 2, w + 2, h + 2, w + 2);
    resizeCorner->setBounds(getWidth() - 12, getHeight() - 12, 10, 10);
    // This sets the bounds again from within resized. It comes to rest because juce calls resized
    // only on a change of size, and the second round asks for the same area.
    if (fullscreen)
        setFullscreen(true, fullscreenArea(owner));

    if (view != nullptr)
    {
        // With the timeline shown, a tile 480 high leaves 450 for the view and puts the bar at y
        // 450.
        if (displayTimeline)
            view->setBounds(view->getX(), view->getY(), getWidth(), juce::jmax(getHeight() - timelineHeight, 0));
        else
            view->setBounds(view->getX(), view->getY(), getWidth(), getHeight());
    }
    // Placed even while hidden; paint and the mouse methods test displayTimeline before they use
    // the bar.
    if (timeline != nullptr)
        timeline->setBounds(0, getHeight() - timelineHeight, getWidth(), timelineHeight);
    // Covers the view only, so the keys stay above the timeline strip; it must come after the view
    // has its new height.
    if (keyBar != nullptr)
        keyBar->setBounds(0, 0, getWidth(), view != nullptr ? view->getHeight() : getHeight());
    callDockListeners();
}

//==============================================================================
void VideoViewComponent::mouseMove(const juce::MouseEvent& e)
{
    if (view != nullptr)
        view->mouseMove(e);
    if (keyBar != nullptr)
        keyBar->mouseMove(e);
}

void VideoViewComponent::mouseExit(const juce::MouseEvent& e)
{
    if (view != nullptr)
        view->mouseExit(e);
}

void VideoViewComponent::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (view != nullptr)
        view->mouseDoubleClick(e);
}

void VideoViewComponent::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (view != nullptr)
        view->mouseWheelMove(e, wheel);
}

// Offers the click in turn: the right button opens a menu, then a soft key may take it, then the
// view and the timeline see it. Only a click the timeline did not use selects the tile and
// prepares a drag.
void VideoViewComponent::mouseDown(const juce::MouseEvent& e)
{
    try
    {
        if (e.mods.isRightButtonDown())
        {
            // At or below the top of the shown timeline the bar's own menu opens instead of the
            // tile's.
            if (displayTimeline && timeline != nullptr && timeline->isAtOrBelowTop(e.y))
                timeline->showProperties();
            else
                showProperties();
            return;
        }
        if (keyBar != nullptr)
            if (const int code = keyBar->hitKey(e.x, e.y); code != 0)
            {
                // A click on a soft key counts as a press of that key and goes no further, so it
                // neither reaches the view nor selects the tile.
                keyBar->keyPressed(juce::KeyPress(code));
                return;
            }
        if (view != nullptr)
            view->mouseDown(e, ! selected && ! fullscreen);
        const bool timelineClick = displayTimeline && timeline != nullptr && timeline->handleClick(e.x, e.y);
        if (! timelineClick)
        {
            // Started even for a locked tile; mouseDrag decides whether it moves. The dragger
            // needs this starting point before dragComponent can work.
            dragger.startDraggingComponent(this, e);
            sendSelectComponent({});
        }
    }
    BT_CATCH_AND_REPORT("VideoViewComponent::mouseDown")
}

void VideoViewComponent::mouseDrag(const juce::MouseEvent& e)
{
    try
    {
        // A locked or full-screen tile stays put, but its view still receives the drag below.
        if (! locked && ! fullscreen)
            dragger.dragComponent(this, e, &constrainer);
        if (view != nullptr)
            view->mouseDrag(e);
        // Dragging an unselected tile selects it at once; after that the flag is set, so the
        // message goes out only once per drag.
        if (! selected && ! fullscreen)
        {
            setSelected(true);
            sendSelectComponent({});
        }
        callDockListeners();
    }
    BT_CATCH_AND_REPORT("VideoViewComponent::mouseDrag")
}

void VideoViewComponent::mouseUp(const juce::MouseEvent& e)
{
    try
    {
        // A release over one of the five colour keys belongs to the key bar, so the view does not
        // take it as the end of a click on the picture.
        const bool onKey = keyBar != nullptr && [&] {
            for (int i = 0; i < 5; ++i)
                if (keyBar->getColourKey(i).bounds.contains(e.position))
                    return true;
            return false;
        }();
        if (! onKey && view != nullptr)
            view->mouseUp(e);
        if (displayTimeline && timeline != nullptr)
            timeline->mouseUp(e);
    }
    BT_CATCH_AND_REPORT("VideoViewComponent::mouseUp")
}

// A key the bar does not use returns false, which lets juce offer it to the parent component.
bool VideoViewComponent::keyPressed(const juce::KeyPress& key)
{
    if (keyBar == nullptr || ! keyBar->keyPressed(key))
        return false;
    repaint();
    return true;
}

void VideoViewComponent::mouseBecameInactive()
{
    // The cursor in use is remembered, so that mouseBecameActive brings back that one rather than
    // the default.
    savedCursor = getMouseCursor();
    setMouseCursor(juce::MouseCursor::NoCursor);
}

void VideoViewComponent::mouseBecameActive()
{
    setMouseCursor(savedCursor);
}
