#pragma once
// A control docked in the controls panel: it owns the control's content, gives it its whole
// area, passes every message text that reaches it on to the content and the content's messages
// to its own listeners (the controls panel), and saves and restores its placement record
// {"layout" "layout", "x", "y", "w", "h", "visible"}. It starts locked and nothing unlocks it, so
// its controls always take the clicks.
#include "ControlContent.h"
#include "JuceIncludes.h"
#include "ListenerSet.h"

class ControlPanelComponent : public juce::Component,
                              public juce::ActionListener,
                              public juce::ActionBroadcaster,
                              public GuiComponents::Listener
{
public:
    // Implemented by the controls panel.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void panelComponentMessage (const juce::var& message) = 0;
    };

    ~ControlPanelComponent() override;

    void addListener (Listener* l) { panelListeners.add (l); }
    void removeListener (Listener* l) { panelListeners.remove (l); }

    juce::var saveLayout();
    void restoreLayout (const juce::var& record);

    void actionListenerCallback (const juce::String& message) override;
    void guiComponentMessage (const juce::var& message) override;

    // Locked: the content's controls take the clicks and the resize corner is hidden.
    void setLocked (bool shouldBeLocked);
    bool isLocked() const noexcept { return locked; }

    void resized() override;
    void paint (juce::Graphics&) override {}

    ControlContent* getContent() const noexcept { return content.get(); }
    juce::ResizableCornerComponent& getResizeCorner() { return *resizeCorner; }
    int getDefaultWidth() const noexcept { return defaultWidth; }
    int getDefaultHeight() const noexcept { return defaultHeight; }

protected:
    ControlPanelComponent (const char* className, int defaultWidth, int defaultHeight);
    // Called once by the kind's constructor; the panel takes its default size then.
    void setContent (std::unique_ptr<ControlContent> newContent);

private:
    ListenerSet<Listener> panelListeners;
    bool locked = true;
    const int defaultWidth, defaultHeight;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> resizeCorner;
    std::unique_ptr<ControlContent> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlPanelComponent)
};
