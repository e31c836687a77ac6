#include "ControlPluginFrame.h"
#include "Logging.h"
#include "PluginManagerComponent.h"
#include "Utilities.h"

ControlPluginFrame::ControlPluginFrame (PluginManagerComponent* manager, const Kind& frameKind)
    : kind (frameKind), id (makeRandomString()), owner (manager)
{
    if (kind.className != nullptr)
        logPrintf ("%sCreated", kind.className);
    setBroughtToFrontOnMouseClick (true);
    setRepaintsOnMouseActivity (true);
    setAlwaysOnTop (true);
    jassert (owner != nullptr);
    if (owner != nullptr)
        addListener (owner);
    resizeCorner = std::make_unique<juce::ResizableCornerComponent> (this, &constrainer);
    addChildComponent (*resizeCorner);
    resizeCorner->setAlwaysOnTop (true);
}

ControlPluginFrame::~ControlPluginFrame()
{
    if (kind.className != nullptr)
        logPrintf ("~%s", kind.className);
    if (content != nullptr)
    {
        // A held button's release still reaches the tiles while the frame and its owner exist.
        content->releaseHeldButtons();
        removeActionListener (content.get());
        content->removeListener (this);
        content = nullptr;
    }
    resizeCorner = nullptr;
}

void ControlPluginFrame::setContent (std::unique_ptr<ControlContent> newContent)
{
    content = std::move (newContent);
    addAndMakeVisible (*content);
    addActionListener (content.get());
    content->addListener (this);
    content->setInterceptsMouseClicks (false, locked);
    resizeCorner->toFront (false);
}

void ControlPluginFrame::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    repaint();
}

void ControlPluginFrame::setLocked (bool shouldBeLocked)
{
    locked = shouldBeLocked;
    if (content != nullptr)
        content->setInterceptsMouseClicks (false, locked);
    resizeCorner->setVisible (! locked);
}

//==============================================================================
void ControlPluginFrame::restoreLayout (const juce::var& record)
{
    const auto place = controls::readFramePlacement (record);
    if (place.id)
        id = *place.id;
    int x = place.x, y = place.y, width = place.width, height = place.height;
    const auto settings = record["settings"];
    if (! settings.isVoid())
        applySettings (settings);
    if (width == 0 || height == 0)
    {
        width = kind.defaultWidth;
        height = kind.defaultHeight;
    }
    setBounds (x, y, width, height);
}

juce::var ControlPluginFrame::saveLayout()
{
    return controls::frameRecord (id, kind.layoutType, getX(), getY(), getWidth(), getHeight(), settingsRecord());
}

juce::var ControlPluginFrame::settingsRecord()
{
    return content != nullptr ? content->saveSettings() : juce::var();
}

void ControlPluginFrame::applySettings (const juce::var& settings)
{
    if (content == nullptr)
        return;
    content->loadSettings (settings);
    // The content keeps its opacity when the settings name none: a record without
    // "Opaqueness" must not leave an invisible frame that still takes clicks.
    setAlpha ((float) content->getSettings().opacity);
}

void ControlPluginFrame::openSettings()
{
    if (content != nullptr)
        content->showPropertiesDialog();
}

//==============================================================================
void ControlPluginFrame::actionListenerCallback (const juce::String& text)
{
    const auto message = parseUntrustedJson (text);
    if (ignoresOwnOrigin() && message["origin"].toString() == kind.origin)
        return;
    if (message["type"].toString() == "LayoutChanged")
    {
        if (message["action"].toString() == "lock")
            setLocked ((bool) message["mode"]);
        return;
    }
    if (passesToContent (message))
        sendActionMessage (text);
}

void ControlPluginFrame::guiComponentMessage (const juce::var& message)
{
    send (message);
}

void ControlPluginFrame::sendLayoutChanged()
{
    send (controls::plainMessage ("LayoutChanged", kind.origin));
}

void ControlPluginFrame::sendDeleteComponent()
{
    send (controls::plainMessage ("DeleteComponent", kind.origin));
}

juce::PopupMenu ControlPluginFrame::buildSettingsMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (lockedId, "Locked", true, locked);
    menu.addItem (settingsId, "Settings", true);
    menu.addItem (deleteId, "Delete", ! locked);
    return menu;
}

void ControlPluginFrame::showSettingsMenu()
{
    juce::Component::SafePointer<ControlPluginFrame> self (this);
    // At the pointer, as every other right-click menu of the layout.
    buildSettingsMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [self] (int result) {
        if (self != nullptr && result != 0)
            self->handleMenuResult (result);
    });
}

void ControlPluginFrame::handleMenuResult (int itemId)
{
    switch (itemId)
    {
        case settingsId:
            openSettings();
            break;
        case deleteId:
            sendDeleteComponent();
            break;
        case lockedId:
            setLocked (! locked);
            break;
        default:
            break;
    }
}

//==============================================================================
void ControlPluginFrame::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        showSettingsMenu();
        return;
    }
    dragger.startDraggingComponent (this, e);
}

void ControlPluginFrame::mouseDrag (const juce::MouseEvent& e)
{
    if (! locked && ! e.mods.isRightButtonDown())
        dragger.dragComponent (this, e, &constrainer);
}

void ControlPluginFrame::mouseUp (const juce::MouseEvent& e)
{
    if (e.getDistanceFromDragStart() != 0)
        sendLayoutChanged();
}

void ControlPluginFrame::resized()
{
    const int width = getWidth(), height = getHeight();
    if (content != nullptr)
        content->setBounds (0, 0, width, height);
    juce::Rectangle<int> area;
    if (auto* parent = getParentComponent())
        area = parent->getLocalBounds();
    else if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        area = display->totalArea;
    int visibleWidth = width, visibleHeight = height;
    if (! area.isEmpty())
    {
        if (getX() + width > area.getWidth())
            visibleWidth = area.getWidth() - getX();
        if (getY() + height > area.getHeight())
            visibleHeight = area.getHeight() - getY();
    }
    constrainer.setMinimumSize (kind.minimumWidth, kind.minimumHeight);
    constrainer.setMinimumOnscreenAmounts (visibleHeight + 2, visibleWidth + 2, visibleHeight + 2, visibleWidth + 2);
    resizeCorner->setBounds (width - 12, height - 12, 10, 10);
}
