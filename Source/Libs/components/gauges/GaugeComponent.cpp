/*
 * Hosts a single gauge in a frame that the user can move, size, lock, dock to a video tile and
 * save. restoreLayout builds the gauge from a description, sets the bounds and ends in
 * settingsChanged, which applies the settings and docks the frame. Docking runs in two directions:
 * dockToWindow turns the frame's bounds into percentages of the tile, and dockedWindowMoved turns
 * the percentages back into bounds; the docking flag keeps the second from setting off the first.
 * User actions and the street map's messages go out to the listeners, while broadcasts come in as
 * JSON text and are partly handed on to the gauge.
 */
#include "GaugeComponent.h"
#include "GaugeFactory.h"
#include "GaugeFormat.h"
#include "Logging.h"
#include "PluginManagerComponent.h"
#include "Utilities.h"

#include <cmath>

namespace
{
// Outgoing messages carry this as their origin, and actionListenerCallback compares against it to
// drop the frame's own.
constexpr const char* className = "GaugeComponent";

gaugeformat::Box toBox(juce::Rectangle<int> r)
{
    return { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
}

juce::var makeMessage(const char* type)
{
    // The object is reference counted; the returned var keeps it alive.
    auto* o = new juce::DynamicObject();
    o->setProperty("type", type);
    o->setProperty("origin", className);
    return juce::var(o);
}

// On refusal out is left untouched, so the caller's initial value serves as the default.
bool readNumber(const juce::var& v, int& out)
{
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        const double d = (double) v;
        if (std::isfinite(d))
        {
            // The limit comes before the cast, since converting a double beyond the range of int
            // is undefined. 12.9 becomes 12 and 5e9 becomes 1000000.
            out = (int) juce::jlimit(-1.0e6, 1.0e6, d);
            return true;
        }
    }
    return false;
}

// An integer key of a layout entry or drop: numbers are taken (fractions cut), anything else
// (a text, a list, a missing key) is refused and named once in the log.
bool readInteger(const juce::var& entry, const char* key, int& out)
{
    const auto v = entry.getProperty(key, {});
    if (readNumber(v, out))
        return true;
    // A missing key reads as void and is passed over without a log line.
    if (! v.isVoid())
        logPrintf("GaugeComponent: \"%s\" is not a number, ignored", key);
    return false;
}
} // namespace

GaugeComponent::GaugeComponent(PluginManagerComponent* ownerManager) : id(makeRandomString()), owner(ownerManager)
{
    logPrintf("GaugeComponentCreated");
    setBroughtToFrontOnMouseClick(true);
    setRepaintsOnMouseActivity(true);
    // Gauges float above the video tiles they are laid over.
    setAlwaysOnTop(true);
    if (owner != nullptr)
        addListener(owner);
    constrainer.setMinimumSize(minimumSize, minimumSize);
    resizer = std::make_unique<juce::ResizableCornerComponent>(this, &constrainer);
    addChildComponent(*resizer);
    // The corner stays hidden until setLocked unlocks the frame.
    resizer->setVisible(false);
    resizer->setAlwaysOnTop(true);
}

GaugeComponent::~GaugeComponent()
{
    logPrintf("~GaugeComponent");
    // This has to come first: it asks the gauge for its "WindowName" to find the tile.
    leaveDockingTile();
    // The page belongs to the gauge and is deleted with it, so the pointer is dropped beforehand.
    editor = nullptr;
    gauge.reset();
    resizer.reset();
}

//==============================================================================
int GaugeComponent::modeOf(const juce::var& description)
{
    const auto type = description.getProperty("type", {}).toString();
    // An unknown type or a mode that is not a number gives 0.
    int mode = 0;
    if (type == "GaugePlugin")
        readNumber(description.getProperty("mode", {}), mode);
    else if (type == "layout")
        readNumber(description.getProperty("currentMode", {}), mode);
    return mode;
}

void GaugeComponent::restoreLayout(const juce::var& description)
{
    const auto type = description.getProperty("type", {}).toString();
    juce::Rectangle<int> area;
    if (type == "GaugePlugin")
    {
        readInteger(description, "mode", mode);
    }
    else if (type == "layout")
    {
        // Without a text id the frame keeps the random one from its construction.
        if (const auto newId = description.getProperty("id", {}); newId.isString())
            id = newId.toString();
        readInteger(description, "currentMode", mode);
        // Keys that are missing or refused stay 0. For the width or height, that asks for the
        // gauge's default size further down.
        int x = 0, y = 0, w = 0, h = 0;
        readInteger(description, "x", x);
        readInteger(description, "y", y);
        readInteger(description, "width", w);
        readInteger(description, "height", h);
        if (w < 0 || h < 0)
        {
            logPrintf("GaugeComponent: size %d x %d of a layout entry is negative, the gauge's own size is used", w, h);
            w = juce::jmax(w, 0);
            h = juce::jmax(h, 0);
        }
        area = { x, y, w, h };
    }

    // A new gauge hands its own page over while it is built; a kind without a page must not
    // leave the old gauge's page (deleted with it) in the slot.
    auto* previousEditor = editor;
    editor = nullptr;
    if (auto made = gaugefactory::createGauge(mode, *this))
    {
        // The editor slot belongs to the gauge that is built now; the old gauge's page goes
        // with it.
        if (gauge != nullptr)
        {
            removeChildComponent(gauge.get());
            gauge->removeGaugeListener(this);
        }
        // The old gauge is deleted by this assignment, after it has been taken off the frame and
        // its listener list.
        gauge = std::move(made);
        addAndMakeVisible(*gauge);
        // The frame takes the clicks on the gauge's own surface in either state. The gauge's child
        // controls get theirs only while the frame is locked.
        gauge->setInterceptsMouseClicks(false, locked);
        if (mode == streetMapMode)
            gauge->addGaugeListener(this);
        // The new gauge was added above the resize corner and would cover it.
        resizer->toFront(false);
    }
    else
    {
        // Nothing was built, so a gauge from before stays in place and needs its page back in the
        // slot.
        editor = previousEditor;
        if (! gaugefactory::hasGauge(mode))
            logPrintf("GaugeComponent: gauge mode %d is not a gauge kind, the frame stays empty", mode);
    }

    if (gauge != nullptr)
    {
        gauge->loadSettings(description);
        // The rectangle is changed in place: for a dropped script gauge, 0 x 0 becomes 600 x 400.
        gauge->getDefaultBounds(area);
    }
    else
    {
        area.setSize(emptyFrameSize, emptyFrameSize);
    }
    // The bounds must be final before settingsChanged, because docking there measures the frame
    // against the tile.
    setBounds(area);
    settingsChanged();
}

void GaugeComponent::saveLayout(juce::var& result)
{
    auto* entry = new juce::DynamicObject();
    result = juce::var(entry);
    entry->setProperty("id", id);
    entry->setProperty("type", "layout");
    entry->setProperty("currentMode", mode);
    entry->setProperty("x", getX());
    entry->setProperty("y", getY());
    entry->setProperty("width", getWidth());
    entry->setProperty("height", getHeight());
    // The gauge writes into the same object after the frame, so a gauge key of the same name would
    // replace the frame's.
    if (gauge != nullptr)
        gauge->saveSettings(*entry);
}

juce::var GaugeComponent::saveLayout()
{
    juce::var result;
    saveLayout(result);
    return result;
}

void GaugeComponent::settingsChanged()
{
    if (gauge != nullptr)
    {
        // A gauge may hold back a changed property until this call, so docking, which reads
        // "WindowName" and "Tracking", comes after it.
        gauge->applySettings(false);
        if (mode == streetMapMode)
            sendMapMessage("start", {});
    }
    dockToWindow(true);
}

void GaugeComponent::setLocked(bool newLocked)
{
    locked = newLocked;
    if (gauge != nullptr)
        gauge->setInterceptsMouseClicks(false, locked);
    // An unlocked frame takes every click itself, so the gauge's own buttons and fields seem
    // dead: the frame says why while the pointer rests on it.
    setTooltip(locked ? juce::String() : unlockedTip);
    resizer->setVisible(! locked);
    // sendMapMessage uses the gauge without a test, so its callers have to make sure there is one.
    if (mode == streetMapMode && gauge != nullptr)
        sendMapMessage("setLocked", locked);
}

void GaugeComponent::sendMapMessage(const char* action, const juce::var& value)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "MapComponent");
    o->setProperty("origin", className);
    o->setProperty("action", action);
    // An action without a value, such as "start", is sent without the key.
    if (! value.isVoid())
        o->setProperty("value", value);
    gauge->handleMessage(juce::JSON::toString(juce::var(o), true));
}

//==============================================================================
juce::Value GaugeComponent::getVariable(const juce::String& windowName, const juce::String& group, const juce::String& name)
{
    // Without a manager, callers share the one placeholder value instead of a stored variable.
    if (owner == nullptr)
        return placeholder;
    return juce::Value(owner->getScopeVariable(windowName, group, name));
}

juce::StringArray GaugeComponent::getScopeVariableNames(const juce::String& scope)
{
    return owner != nullptr ? owner->getScopeVariableNames(scope) : juce::StringArray();
}

juce::StringArray GaugeComponent::getWindowList()
{
    juce::StringArray list;
    if (owner != nullptr)
        list = owner->getScopeVariableList();
    // The global store is offered even when the manager does not list it.
    if (! list.contains("Global"))
        list.add("Global");
    list.sort(true);
    return list;
}

juce::var GaugeComponent::getGaugeProperty(const juce::String& name)
{
    // Without a gauge the result is void, which reads as an empty text or false, so callers can
    // convert it untested.
    return gauge != nullptr ? gauge->getProperty(name) : juce::var();
}

void GaugeComponent::setGaugeProperty(const juce::String& name, const juce::var& value)
{
    if (gauge != nullptr)
        gauge->setProperty(name, value);
}

//==============================================================================
void GaugeComponent::dockToWindow(bool join)
{
    if (gauge == nullptr || owner == nullptr)
        return;
    const auto name = getGaugeProperty("WindowName").toString();
    // "Global" names the shared store and not a tile, so there is nothing to dock to.
    if (name == "Global")
        return;
    auto* tile = owner->findTile(name);
    if (tile == nullptr || ! (bool) getGaugeProperty("Tracking"))
        return;
    if (join)
    {
        // Leaving the previous tile first keeps the frame from being moved by two tiles at once.
        if (dockedTile != nullptr && dockedTile.getComponent() != tile)
            dockedTile->removeDockListener(this);
        // With join false this step is skipped and only the percentages are measured again, as
        // after a drag or a resize.
        tile->addDockListener(this);
        dockedTile = tile;
    }
    gaugeformat::DockPercent p;
    // A tile without area has no proportions to keep: the last ones stay.
    if (! gaugeformat::dockPercentages(toBox(tile->getBounds()), toBox(getBounds()), p))
        return;
    percentages = { p.width, p.height, p.x, p.y };
    logPrintf("%d %d %d %d", p.width, p.height, p.x, p.y);
}

void GaugeComponent::dockedWindowMoved(juce::Rectangle<int> tileBounds)
{
    // A change of size runs resized inside setBounds. Without the flag it would measure the
    // percentages again from rounded bounds, and the errors would add up with each move of the
    // tile.
    docking = true;
    const auto b = gaugeformat::dockedBounds(toBox(tileBounds), { percentages.width, percentages.height, percentages.x, percentages.y });
    setBounds(b.x, b.y, b.width, b.height);
    docking = false;
}

void GaugeComponent::leaveDockingTile()
{
    // The pointer turns null when the tile is deleted, so a tile that has gone is not touched.
    if (dockedTile != nullptr)
        dockedTile->removeDockListener(this);
    dockedTile = nullptr;
    // The tile the gauge names now need not be the one joined earlier, so it is looked up and left
    // as well.
    if (owner != nullptr && gauge != nullptr)
        if (auto* tile = owner->findTile(getGaugeProperty("WindowName").toString()))
            tile->removeDockListener(this);
}

//==============================================================================
void GaugeComponent::callListeners(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.gaugeFrameMessage(this, message); });
}

void GaugeComponent::sendFrameMessage(const char* type)
{
    callListeners(makeMessage(type));
}

void GaugeComponent::gaugeMessage(const juce::var& message)
{
    callListeners(message);
}

void GaugeComponent::actionListenerCallback(const juce::String& text)
{
    const auto message = parseUntrustedJson(text);
    if (! message.isObject())
        return;
    // The frame's own messages can come back with the broadcasts; they are dropped by their
    // origin.
    if (message.getProperty("origin", {}).toString() == className)
        return;
    const auto type = message.getProperty("type", {}).toString();
    const auto action = message.getProperty("action", {}).toString();
    const auto origin = message.getProperty("origin", {}).toString();

    if (type == "LayoutChanged" && action == "lock")
        setLocked((bool) message.getProperty("mode", {}));
    else if (type == "SiteDatabase" && action == "server_update")
    {
        // The gauge gets the original text and parses it for itself.
        if (gauge != nullptr)
            gauge->handleMessage(text);
    }
    else if (type == "SiteDatabase_Response" && origin == "SiteDatabase" && action == "get_server_details_full"
             && message.getProperty("pid", {}).toString() == id)
    {
        // The answer is passed on only in the frame whose id it carries as "pid".
        if (gauge != nullptr)
            gauge->handleMessage(text);
    }

    // This test stands outside the chain above. Here "pid" only has to be present and is not
    // compared with the frame's id.
    if (origin == "StreamVideo" && action == "set_camera_selection" && message.getProperty("pid", {}).toString().isNotEmpty())
        if (gauge != nullptr)
            gauge->handleMessage(text);
}

//==============================================================================
void GaugeComponent::setSelected(bool flag)
{
    selected = flag;
    repaint();
}

void GaugeComponent::paint(juce::Graphics& g)
{
    // A gauge covers the frame; without one, solid blue marks its place.
    if (gauge == nullptr)
        g.fillAll(juce::Colour(0xff0000ffu));
}

void GaugeComponent::resized()
{
    auto area = juce::Desktop::getInstance().getDisplays().getTotalBounds(true);
    // Without a parent the limits are those of all displays together.
    if (auto* parent = getParentComponent())
        area = parent->getLocalBounds();
    int w = getWidth(), h = getHeight();
    // The gauge is cut to the part inside the parent, while the frame keeps its size. In a parent
    // 1000 wide, a frame at 900 with a width of 200 gives the gauge 100.
    if (getRight() > area.getWidth())
        w = area.getWidth() - getX();
    if (getBottom() > area.getHeight())
        h = area.getHeight() - getY();
    // A frame wholly beyond the edge would give a negative size.
    w = juce::jmax(w, 0);
    h = juce::jmax(h, 0);
    constrainer.setMinimumSize(minimumSize, minimumSize);
    // Asking for more than the full size to stay visible at each edge keeps a frame that fits from
    // being dragged partly out of view.
    constrainer.setMinimumOnscreenAmounts(h + 2, w + 2, h + 2, w + 2);
    if (gauge != nullptr)
        gauge->setBounds(0, 0, w, h);
    resizer->setBounds(getWidth() - 12, getHeight() - 12, 10, 10);
    // When the user resizes the frame, its new proportions are stored; when the tile moves it, the
    // old ones must stay.
    if (! docking)
        dockToWindow(false);
}

void GaugeComponent::mouseDown(const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    // Each left click toggles the selection. The message goes out in both cases, so a listener has
    // to read the state from the frame.
    selected = ! selected;
    repaint();
    dragger.startDraggingComponent(this, e);
    sendFrameMessage("SelectComponent");
}

void GaugeComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (! locked)
        dragger.dragComponent(this, e, &constrainer);
    // The press that began this drag may have switched the selection off; a dragged frame is
    // selected again.
    if (! selected)
    {
        selected = true;
        repaint();
        sendFrameMessage("SelectComponent");
    }
}

void GaugeComponent::mouseUp(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        // The menu is answered later, when the frame may have been deleted.
        juce::Component::SafePointer<GaugeComponent> self(this);
        buildMenu().showMenuAsync(juce::PopupMenu::Options().withMousePosition(), [self](int result) {
            if (auto* frame = self.getComponent())
                frame->handleMenuResult(result);
        });
        return;
    }
    // A plain click changes no layout.
    if (juce::roundToInt(e.getDistanceFromDragStart()) == 0)
        return;
    // A move without a change of size does not run resized, so the percentages are measured here.
    if ((bool) getGaugeProperty("Tracking"))
        dockToWindow(false);
    sendFrameMessage("LayoutChanged");
}

juce::PopupMenu GaugeComponent::buildMenu() const
{
    juce::PopupMenu menu;
    // The numbers are the results handleMenuResult switches on; a menu closed without a choice
    // gives 0 and does nothing.
    menu.addItem(3, "Locked", true, locked);
    menu.addItem(1, "Settings");
    menu.addItem(2, "Delete", ! locked);
    return menu;
}

void GaugeComponent::handleMenuResult(int result)
{
    switch (result)
    {
        case 1:
            // The dialog can change the window name, so the frame leaves its tile while the old
            // name still stands. settingsChanged docks it again afterwards.
            leaveDockingTile();
            if (gauge != nullptr)
            {
                sendFrameMessage("LayoutChanged");
                gauge->openSettingsDialog();
            }
            break;
        case 2:
            leaveDockingTile();
            // The frame does not delete itself but asks its listeners to, and it does nothing with
            // its members after the message.
            sendFrameMessage("DeleteComponent");
            break;
        case 3:
            setLocked(! locked);
            break;
        default:
            break;
    }
}
