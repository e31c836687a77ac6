#include "ControlPanelComponent.h"
#include "Logging.h"

ControlPanelComponent::ControlPanelComponent (const char* className, int width, int height)
    : defaultWidth (width), defaultHeight (height)
{
    logPrintf ("%s", className);
    resizeCorner = std::make_unique<juce::ResizableCornerComponent> (this, &constrainer);
}

ControlPanelComponent::~ControlPanelComponent()
{
    if (content != nullptr)
    {
        content->releaseHeldButtons();
        removeActionListener (content.get());
        content->removeListener (this);
        // getContent() answers null while the content goes.
        std::unique_ptr<ControlContent> gone (content.release());
        gone = nullptr;
    }
    resizeCorner = nullptr;
}

void ControlPanelComponent::setContent (std::unique_ptr<ControlContent> newContent)
{
    content = std::move (newContent);
    addAndMakeVisible (*content);
    addActionListener (content.get());
    content->addListener (this);
    addChildComponent (*resizeCorner);
    resizeCorner->setVisible (false);
    setBounds (getX(), getY(), defaultWidth, defaultHeight);
}

juce::var ControlPanelComponent::saveLayout()
{
    return controls::panelRecord (getX(), getY(), getWidth(), getHeight(), isVisible());
}

void ControlPanelComponent::restoreLayout (const juce::var& record)
{
    const auto place = controls::readPanelPlacement (record, defaultWidth, defaultHeight);
    if (! place)
        return;
    setVisible (place->visible);
    setBounds (place->x, place->y, place->width, place->height);
}

void ControlPanelComponent::actionListenerCallback (const juce::String& message)
{
    sendActionMessage (message);
}

void ControlPanelComponent::guiComponentMessage (const juce::var& message)
{
    panelListeners.call ([&] (Listener& l) { l.panelComponentMessage (message); });
}

void ControlPanelComponent::setLocked (bool shouldBeLocked)
{
    locked = shouldBeLocked;
    if (content != nullptr)
        content->setInterceptsMouseClicks (false, locked);
    resizeCorner->setVisible (! locked);
}

void ControlPanelComponent::resized()
{
    if (content != nullptr)
        content->setBounds (0, 0, getWidth(), getHeight());
    resizeCorner->setBounds (getWidth() - 14, getHeight() - 14, 10, 10);
}
