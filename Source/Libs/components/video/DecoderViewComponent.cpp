/*
 * Hosts one decoder view inside a layout tile and swaps it when the decoder generation changes.
 * The view is not added as a child component here, so painting, bounds, mouse and drop events are
 * handed to it by this code. JSON action messages come in through actionListenerCallback, which
 * decides whether they change the selection or lock, go on to the view, or stop. Messages from the
 * view and from the tile itself leave through decoderViewMessage. Listeners are tied to the
 * current view object, so each swap has to detach the old view before destroying it and attach the
 * new one.
 */
#include "DecoderViewComponent.h"
#include "CrashLog.h"
#include "DecoderControlV1.h"
#include "DecoderViewEdit.h"
#include "KavroHD.h"
#include "Logging.h"
#include "MenuBarKeyComponent.h"
#include "PluginManagerComponent.h"
#include "TileChrome.h"
#include "Utilities.h"

namespace
{
// The factory is a function-local static, so it is constructed on first use and can be set from
// other static initialisers. It stays empty until setEditorFactory is called, which is why
// handleMenu tests it before use.
DecoderViewComponent::EditorFactory& editorFactory()
{
    static DecoderViewComponent::EditorFactory factory;
    return factory;
}
} // namespace

void DecoderViewComponent::setEditorFactory(EditorFactory factory)
{
    editorFactory() = std::move(factory);
}

// A null owner is allowed: the tile then has no owner listening and takes the plain name
// "Decoder". The corner must exist before any resized() or setLocked() call, because both
// dereference it without a check. It is added hidden and shown later by setLocked or
// setFullscreen.
DecoderViewComponent::DecoderViewComponent(PluginManagerComponent* ownerToUse) : owner(ownerToUse)
{
    if (owner != nullptr)
        addListener(owner);
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(true);
    id = makeRandomString();
    windowName = owner != nullptr ? owner->newTileName("Decoder") : juce::String("Decoder");
    resizeCorner = std::make_unique<juce::ResizableCornerComponent>(this, &constrainer);
    addChildComponent(resizeCorner.get());
    view = std::make_unique<KavroHD>(id);
    view->setName(windowName);
    attachView();
}

DecoderViewComponent::~DecoderViewComponent()
{
    detachView();
    view = nullptr;
    resizeCorner = nullptr;
}

// The link runs both ways: the tile listens to the view, and the view receives the action messages
// the tile broadcasts, such as those from keyPressed. detachView must undo both halves while the
// view still exists.
void DecoderViewComponent::attachView()
{
    view->addListener(this);
    addActionListener(view.get());
}

void DecoderViewComponent::detachView()
{
    if (view == nullptr)
        return;
    view->removeListener(this);
    removeActionListener(view.get());
}

// The var takes ownership of the new object, so nothing is deleted by hand. fill runs after type
// and origin are set and can add to them. The origin is what lets actionListenerCallback drop the
// tile's own messages when they come back round.
void DecoderViewComponent::send(const char* type, std::function<void(juce::DynamicObject&)> fill)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", type);
    o->setProperty("origin", "DecoderViewComponent");
    if (fill)
        fill(*o);
    decoderViewMessage(juce::var(o));
}

//==============================================================================
void DecoderViewComponent::createDecoderView(int type)
{
    // The decoder and output carry over to the new view as an object of their own.
    auto* carried = new juce::DynamicObject();
    // The old view's site and output have to be read before it is destroyed. Without an old view
    // the carried object stays empty.
    if (view != nullptr)
    {
        carried->setProperty("id", id);
        carried->setProperty("decoder_site_id", view->getProperties("decoder_site_id").toString());
        carried->setProperty("decoder_output", view->getProperties("decoder_output"));
        detachView();
        view = nullptr;
    }
    // An unknown type falls back to HD, so a type of 99, say, still yields a view and callers can
    // use it without a null check afterwards.
    if (type != firstGeneration && type != hdGeneration)
    {
        logPrintf("DecoderViewComponent: unknown decoder type %d, using the HD decoder", type);
        type = hdGeneration;
    }
    if (type == firstGeneration)
        view = std::make_unique<DecoderControlV1>(id);
    else
        view = std::make_unique<KavroHD>(id);
    view->setName(windowName);
    attachView();
    view->setSettings(juce::var(carried));
    view->setBounds(view->getX(), view->getY(), getWidth(), getHeight());
}

void DecoderViewComponent::setSelected(bool b)
{
    selected = b;
    if (view != nullptr)
        view->processSelection(b);
    repaint();
}

// With the flag on, resized() fits the tile to the fullscreen area. With it off, the tile keeps
// its present bounds.
void DecoderViewComponent::setFullscreenFlag(bool on)
{
    fullscreen = on;
    resized();
}

// The view learns of the lock state and of the fullscreen state through the same call,
// frameStateChanged; setFullscreen uses it too.
void DecoderViewComponent::setLocked(bool b)
{
    locked = b;
    if (view != nullptr)
        view->frameStateChanged(b);
    resizeCorner->setVisible(! locked && ! fullscreen);
}

// The area is used only when entering; leaving does not restore earlier bounds. The flag is set
// after setBounds, so on entry from the menu the resized() that setBounds triggers still sees the
// old value and does not call back into this method.
void DecoderViewComponent::setFullscreen(bool on, juce::Rectangle<int> area)
{
    if (on)
    {
        setBounds(area);
        resizeCorner->setVisible(false);
    }
    else
        resizeCorner->setVisible(! locked);
    fullscreen = on;
    if (view != nullptr)
        view->frameStateChanged(on);
}

void DecoderViewComponent::setLayout(const juce::var& record)
{
    // A record without the layout marker holds only view settings: id, name, lock and decoder type
    // stay as they are.
    if (record["layout"].toString() != "layout")
    {
        if (view != nullptr)
            view->setSettings(record);
        return;
    }
    locked = false;
    if (record["id"].isString())
        id = record["id"].toString();
    if (record["window"].isString())
        windowName = record["window"].toString();
    // A missing "fullscreen" entry converts to false, whereas a missing id, window or decoder type
    // keeps the current value.
    fullscreen = (bool) record["fullscreen"];
    if (record["decoder_type"].isInt() || record["decoder_type"].isInt64())
        decoderType = (int) record["decoder_type"];
    createDecoderView(decoderType);
    // Read back from the view because createDecoderView may have replaced an unknown type;
    // refreshEditor later compares against this value.
    decoderType = view->getDecoderType();
    view->setName(windowName);
    const auto bounds = storedBounds(record);
    view->setSettings(record);
    // A fullscreen tile ignores the stored bounds and stays unlocked; any other tile is locked and
    // placed at them.
    if (fullscreen)
        resized();
    else
    {
        locked = true;
        setLocked(true);
        setBounds(bounds);
    }
}

void DecoderViewComponent::getLayout(juce::var& record)
{
    auto* o = newLayoutRecord(id, windowName, "decoder", fullscreen);
    record = juce::var(o);
    if (view != nullptr)
        view->getSettings(record);
}

juce::StringArray DecoderViewComponent::getVariableNames()
{
    return view != nullptr ? view->getVariableNames() : juce::StringArray();
}

juce::Value& DecoderViewComponent::getVariable(const juce::String& group, const juce::String& name)
{
    return view != nullptr ? view->getVariable(group, name) : value;
}

juce::var DecoderViewComponent::getProperty(const juce::String& name)
{
    if (name == "WindowName")
        return windowName;
    // This name works as a command: it makes the view update its server lists and returns an empty
    // var, not the ids.
    if (name == "getDecoderSiteIds")
    {
        if (view != nullptr)
            view->updateServerLists();
        return {};
    }
    return view != nullptr ? view->getProperties(name) : juce::var();
}

void DecoderViewComponent::setProperty(const juce::String& name, const juce::var& v)
{
    if (name == "WindowName")
    {
        windowName = v.toString();
        if (view != nullptr)
            view->setName(windowName);
        repaint();
    }
    else if (view != nullptr)
        view->setProperties(name, v);
}

juce::Component* DecoderViewComponent::getEditor()
{
    return view != nullptr ? view->getEditor() : nullptr;
}

void DecoderViewComponent::refreshEditor()
{
    if (view == nullptr)
        return;
    // The panel goes first because its settings may change the type the view reports. If that now
    // differs from decoderType, the view is rebuilt, and the server details are then requested
    // from the new one.
    if (auto* panel = view->getEditor())
        panel->getSettings();
    if (view->getDecoderType() != decoderType)
    {
        createDecoderView(view->getDecoderType());
        decoderType = view->getDecoderType();
    }
    else
        view->setName(windowName);
    view->requestServerDetails();
}

bool DecoderViewComponent::isInterestedInDragSource(const SourceDetails& details)
{
    return view != nullptr && view->isInterestedInDragSource(details);
}

void DecoderViewComponent::itemDropped(const SourceDetails& details)
{
    if (view != nullptr)
        view->itemDropped(details);
    setSelected(true);
}

//==============================================================================
void DecoderViewComponent::actionListenerCallback(const juce::String& text)
{
    const auto m = parseUntrustedJson(text);
    if (m.getDynamicObject() == nullptr || m["origin"].toString() == "DecoderViewComponent")
        return;
    const auto type = m["type"].toString();
    const auto action = m["action"].toString();
    // A pluginSelect naming "Decoder 2" selects the tile of that name and deselects the others.
    if (type == "ScriptChange")
    {
        if (action == "pluginSelect")
            setSelected(m["name"].toString() == windowName);
        return;
    }
    if (type == "LayoutChanged")
    {
        if (action == "lock")
            setLocked((bool) m["mode"]);
        return;
    }
    if (type == "SelectionChange" && action == "disconnect")
    {
        if (view != nullptr)
            view->actionListenerCallback(text);
        return;
    }
    // These change messages only ever deselect: the tile they name keeps its state. For
    // StreamVideo, prevent_monitor_select leaves the selection alone, but only as a real boolean
    // true; the number 1 does not count.
    if (type == "decoder" && action == "change")
    {
        if (m["windowName"].toString() != windowName)
        {
            setSelected(false);
            repaint();
        }
        return;
    }
    if (type == "StreamVideo" && action == "change")
    {
        if (m["windowName"].toString() != windowName && ! (m["prevent_monitor_select"].isBool() && (bool) m["prevent_monitor_select"]))
        {
            setSelected(false);
            repaint();
        }
        return;
    }
    // Whatever is left reaches the view only if the tile is selected, fullscreen or addressed by
    // its id in "pid".
    if (view != nullptr && (selected || fullscreen || m["pid"].toString() == id))
        view->actionListenerCallback(text);
}

void DecoderViewComponent::decoderViewMessage(const juce::var& message)
{
    // An ActionMessage only asks for a redraw and stops here; the rest goes on to the tile's
    // listeners.
    if (message["type"].toString() == "ActionMessage")
    {
        repaint();
        return;
    }
    callTileChanged(message);
}

//==============================================================================
juce::PopupMenu DecoderViewComponent::buildMenu()
{
    return tilechrome::buildMenu(windowName, locked, fullscreen, [this](juce::PopupMenu& menu) {
        if (view != nullptr)
            view->addDisplayMenuItems(menu);
    });
}

void DecoderViewComponent::showProperties()
{
    // The menu returns at once and the tile may be deleted while it is open, hence the safe
    // pointer. Result 0 means the menu was dismissed.
    juce::Component::SafePointer<DecoderViewComponent> self(this);
    buildMenu().showMenuAsync(juce::PopupMenu::Options(), [self](int result) {
        if (self != nullptr && result != 0)
            self->handleMenu(result);
    });
}

void DecoderViewComponent::handleMenu(int result)
{
    // Sent for every choice, before it is carried out. Results 1, 2, 3 and 5 belong to the tile
    // and all others go to the view, so the view's own menu items must not use those numbers.
    send("LayoutChanged");
    switch (result)
    {
        case 2:
            send("DeleteComponent");
            break;
        case 3:
            setLocked(! locked);
            break;
        case 1:
            setFullscreen(! fullscreen, fullscreenArea(owner));
            // The lambda runs after setFullscreen, so the message carries the new state.
            send("FullscreenChanged", [this](juce::DynamicObject& o) { o.setProperty("fullscreen", fullscreen); });
            break;
        case 5:
            // The list is requested before the dialog opens. The tile's id goes along as pid, and
            // a reply carrying it passes the filter in actionListenerCallback even when the tile
            // is not selected.
            send("SiteDatabase", [this](juce::DynamicObject& o) {
                o.setProperty("action", "get_decoder_list");
                o.setProperty("pid", id);
                o.setProperty("folderName", "root");
            });
            if (editorFactory())
                if (auto* content = editorFactory()(*this))
                    tilechrome::showEditDialog(content, *this, true, {});
            if (! editorFactory())
                logPrintf("DecoderViewComponent: no Plugin Edit dialog in this build");
            break;
        default:
            if (view != nullptr)
                view->handleDisplayMenuResult(result);
            break;
    }
}

//==============================================================================
bool DecoderViewComponent::keyPressed(const juce::KeyPress& key)
{
    // The key goes straight to the view as an action listener, without the selection test in
    // actionListenerCallback. Returning true consumes every key.
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "usbTelemKbd");
    o->setProperty("origin", "MainContentComponent");
    o->setProperty("uvk_code", MenuBarKeyComponent::codeForKey(key));
    sendActionMessage(juce::JSON::toString(juce::var(o), true));
    return true;
}

void DecoderViewComponent::paint(juce::Graphics& g)
{
    // The view is painted first so that the name and frame lie on top of the picture.
    if (view != nullptr)
        view->paint(g);
    tilechrome::drawName(g, windowName, getLocalBounds());
    tilechrome::drawFrame(g, getLocalBounds(), selected, fullscreen ? juce::Colours::black : juce::Colour(139, 0, 0));
}

void DecoderViewComponent::resized()
{
    tilechrome::constrain(*this, constrainer, *resizeCorner);
    // setFullscreen may change the size and so re-enter resized(). The nesting ends once the
    // bounds equal the area, as JUCE calls resized() only on a size change.
    if (fullscreen)
        setFullscreen(true, fullscreenArea(owner));
    if (view != nullptr)
        view->setBounds(view->getX(), view->getY(), getWidth(), getHeight());
    callDockListeners();
}

void DecoderViewComponent::mouseDown(const juce::MouseEvent& e)
{
    try
    {
        if (e.mods.isRightButtonDown())
        {
            showProperties();
            return;
        }
        // The view is told whether the tile was selected before this click, since SelectComponent
        // is sent afterwards.
        if (view != nullptr)
            view->mouseDown(e, selected);
        dragger.startDraggingComponent(this, e);
        send("SelectComponent", [](juce::DynamicObject& o) { o.setProperty("param", juce::var()); });
    }
    BT_CATCH_AND_REPORT("DecoderViewComponent::mouseDown")
}

void DecoderViewComponent::mouseDrag(const juce::MouseEvent& e)
{
    try
    {
        // A locked tile stays put, but the view still receives the drag.
        if (! locked)
            dragger.dragComponent(this, e, &constrainer);
        if (view != nullptr)
            view->mouseDrag(e);
        // Setting the flag first means SelectComponent goes out once, not on each further drag
        // event.
        if (! selected)
        {
            setSelected(true);
            send("SelectComponent", [](juce::DynamicObject& o) { o.setProperty("param", juce::var()); });
        }
        callDockListeners();
    }
    BT_CATCH_AND_REPORT("DecoderViewComponent::mouseDrag")
}

void DecoderViewComponent::mouseMove(const juce::MouseEvent& e)
{
    if (view != nullptr)
        view->mouseMove(e);
}

void DecoderViewComponent::mouseExit(const juce::MouseEvent& e)
{
    if (view != nullptr)
        view->mouseExit(e);
}

void DecoderViewComponent::mouseUp(const juce::MouseEvent& e)
{
    if (view != nullptr)
        view->mouseUp(e);
}

void DecoderViewComponent::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (view != nullptr)
        view->mouseDoubleClick(e);
}

void DecoderViewComponent::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Unlike the JUCE default, this does not pass the wheel on to the parent component.
    if (view != nullptr)
        view->mouseWheelMove(e, wheel);
}
