/*
 * Hosts a site panel in a frame that can be dragged and resized, and carries messages both ways.
 * Incoming broadcasts are filtered in actionListenerCallback and sent on to the panel; the panel's
 * messages, finished drags and the delete choice go out through callPluginComponentMessage. The
 * locked flag ties the parts together: it decides whether the panel or the frame gets the mouse,
 * whether the corner shows and whether dragging or deleting is possible.
 */
#include "SiteTreePluginComponent.h"
#include "Logging.h"
#include "SiteTreeMessages.h"
#include "SiteRecord.h"
#include "Utilities.h"

SiteTreePluginComponent::SiteTreePluginComponent(PluginManagerComponent* pluginManager, GuiPluginComponents::Listener* frameOwner)
    : manager(pluginManager), owner(frameOwner)
{
    logPrintf("SiteTreePluginComponentCreated");
    id = makeRandomString();
    if (owner != nullptr)
        addListener(owner);
    else
        logPrintf("SiteTreePluginComponent: no owner to tell");
    // The resizer and the panel must both exist before setLocked and setSize below, because
    // setLocked and resized use them without a null check.
    resizer = std::make_unique<juce::ResizableCornerComponent>(this, &constrainer);
    addAndMakeVisible(*resizer);
    panel = std::make_unique<SitePanelComponent>(nullptr);
    addAndMakeVisible(*panel);
    addActionListener(panel.get());
    panel->addListener(this);
    // Locked, as every frame of a layout starts: one restored from a saved layout comes back as
    // the layout is used (locked), and the plug-in manager unlocks a dropped one.
    setLocked(true);
    setSize(defaultWidth, defaultHeight);
}

SiteTreePluginComponent::~SiteTreePluginComponent()
{
    logPrintf("~SiteTreePluginComponent");
    // The broadcaster keeps a plain pointer to the panel, so the panel is taken off the list
    // before it is destroyed.
    removeActionListener(panel.get());
    panel.reset();
    resizer.reset();
}

void SiteTreePluginComponent::sitePanelChanged(const juce::var& message) { callPluginComponentMessage(message); }

void SiteTreePluginComponent::actionListenerCallback(const juce::String& message)
{
    const auto parsed = parseUntrustedJson(message);
    // Messages that carry this class's name as origin stop here and are not echoed to the panel.
    if (parsed.getProperty("origin", {}).toString() == "SiteTreePluginComponent")
        return;
    if (parsed.getProperty("type", {}).toString() == "LayoutChanged")
    {
        // Any LayoutChanged message ends here, whatever its action; a lock message without "mode"
        // unlocks.
        if (parsed.getProperty("action", {}).toString() == "lock")
            setLocked((bool) parsed.getProperty("mode", false));
        return;
    }
    sendActionMessage(message);
}

void SiteTreePluginComponent::setLocked(bool shouldBeLocked)
{
    locked = shouldBeLocked;
    // Unlocked, clicks on the panel fall through to the frame, which is then dragged.
    panel->setInterceptsMouseClicks(locked, locked);
    resizer->setVisible(! locked);
}

juce::var SiteTreePluginComponent::saveLayout()
{
    auto* o = new juce::DynamicObject();
    o->setProperty("id", id);
    o->setProperty("type", (int) GuiPluginComponents::siteTreeKind);
    o->setProperty("action", "layout");
    o->setProperty("x", getX());
    o->setProperty("y", getY());
    o->setProperty("width", getWidth());
    o->setProperty("height", getHeight());
    // The var takes over the reference-counted object, so nothing has to delete it.
    return juce::var(o);
}

void SiteTreePluginComponent::restoreLayout(const juce::var& record)
{
    if (record.getProperty("action", {}).toString() != "layout")
    {
        setBounds(0, 0, defaultWidth, defaultHeight);
        return;
    }
    // Without a text id in the record, the random one from the constructor stays.
    if (const auto savedId = record.getProperty("id", {}); savedId.isString())
        id = savedId.toString();
    const int x = varToInt(record.getProperty("x", {}));
    const int y = varToInt(record.getProperty("y", {}));
    const int width = varToInt(record.getProperty("width", {}));
    const int height = varToInt(record.getProperty("height", {}));
    // One zero is enough to drop both sizes: a saved 300 x 0 becomes 200 x 200 at the saved
    // position.
    if (width != 0 && height != 0)
        setBounds(x, y, width, height);
    else
        setBounds(x, y, defaultWidth, defaultHeight);
}

void SiteTreePluginComponent::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        // The menu returns at once and answers later, when the frame may be gone; the safe pointer
        // is then null.
        buildPopupMenu().showMenuAsync(juce::PopupMenu::Options(),
                                       [self = juce::Component::SafePointer<SiteTreePluginComponent>(this)](int result) {
                                           if (self != nullptr)
                                               self->handleMenuResult(result);
                                       });
        return;
    }
    // Started even while locked, since mouseDrag checks the lock before it moves anything.
    dragger.startDraggingComponent(this, e);
}

void SiteTreePluginComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (! locked && ! e.mods.isRightButtonDown())
        dragger.dragComponent(this, e, &constrainer);
}

void SiteTreePluginComponent::mouseUp(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    if (juce::roundToInt(e.getDistanceFromDragStart()) != 0)
        callPluginComponentMessage(sitetree::frameMessage("LayoutChanged"));
}

juce::PopupMenu SiteTreePluginComponent::buildPopupMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(lockedId, "Locked", true, locked);
    menu.addSeparator();
    menu.addItem(settingsId, "Settings");
    menu.addItem(deleteId, "Delete", ! locked);
    return menu;
}

void SiteTreePluginComponent::handleMenuResult(int result)
{
    // A dismissed menu gives 0, which matches no id. Deleting only sends a request; the frame
    // doesn't destroy itself.
    if (result == deleteId)
        callPluginComponentMessage(sitetree::frameMessage("DeleteComponent"));
    else if (result == lockedId)
        setLocked(! locked);
}

void SiteTreePluginComponent::resized()
{
    panel->setBounds(4, 4, juce::jmax(0, getWidth() - 8), juce::jmax(0, getHeight() - 8));

    int a = getWidth(), b = getHeight();
    const auto area = getParentComponent() != nullptr ? getParentComponent()->getLocalBounds()
                                                      : juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
                                                            ? juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea
                                                            : juce::Rectangle<int>();
    // Keeps just the part inside the area: at x 900 and width 200 in a parent 1000 wide, a becomes
    // 100. A move alone doesn't call resized, so these amounts date from the last change of size.
    if (area.getWidth() < getRight())
        a = area.getWidth() - getX();
    if (area.getHeight() < getBottom())
        b = area.getHeight() - getY();
    constrainer.setMinimumSize(minimumSize, minimumSize);
    constrainer.setMinimumOnscreenAmounts(b + 2, a + 2, b + 2, a + 2);
    // In a 200 x 200 frame the corner spans 188 to 198 and lies under the panel, which ends at
    // 196; it gets clicks there because an unlocked panel lets them through.
    resizer->setBounds(getWidth() - 12, getHeight() - 12, 10, 10);
}
