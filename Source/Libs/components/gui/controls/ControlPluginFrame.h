#pragma once
// The floating frame of a control on a layout: it owns the control's content, places, drags and
// resizes itself inside its parent, locks (its controls take the clicks) or unlocks (it takes
// them, to be moved), offers "Locked", "Settings" and "Delete" on a right click, and saves and
// restores its place and the content's settings as its layout record. The content's messages go
// to the plug-in manager with the frame; the layout's messages go on to the content, except the
// layout lock, which the frame keeps.
#include "ControlContent.h"
#include "GuiPluginComponents.h"
#include "JuceIncludes.h"

class PluginManagerComponent;

class ControlPluginFrame : public GuiPluginComponents, public GuiComponents::Listener
{
public:
    // What tells the kinds apart.
    struct Kind
    {
        const char* className;   // logged as "<name>Created" and "~<name>"; null: not logged
        const char* origin;      // sent as "origin", and ignored when it comes back
        int layoutType;          // the record's "type"
        int defaultWidth, defaultHeight;
        int minimumWidth = 80, minimumHeight = 40;
    };

    enum MenuIds
    {
        settingsId = 1,
        deleteId = 2,
        lockedId = 3
    };

    ~ControlPluginFrame() override;

    // GuiPluginComponents
    bool isSelected() override { return selected; }
    void setSelected (bool shouldBeSelected) override;
    void markRemoved() override { removed = true; }
    bool isRemoved() override { return removed; }
    void setLocked (bool shouldBeLocked) override;
    void restoreLayout (const juce::var& record) override;
    juce::var saveLayout() override;
    PluginManagerComponent* getOwner() override { return owner; }

    void actionListenerCallback (const juce::String& message) override;
    void guiComponentMessage (const juce::var& message) override;
    void sendLayoutChanged();
    void sendDeleteComponent();
    juce::PopupMenu buildSettingsMenu() const;
    void showSettingsMenu();
    void handleMenuResult (int itemId);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override {}
    void resized() override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged (bool, juce::Component*) override { return false; }
    bool isInterestedInDragSource (const SourceDetails&) override { return false; }
    void itemDropped (const SourceDetails&) override {}

    ControlContent* getContent() const noexcept { return content.get(); }
    const Kind& getKind() const noexcept { return kind; }
    const juce::String& getId() const noexcept { return id; }
    bool isLocked() const noexcept { return locked; }
    juce::ResizableCornerComponent& getResizeCorner() { return *resizeCorner; }
    juce::ComponentBoundsConstrainer& getConstrainer() { return constrainer; }

protected:
    ControlPluginFrame (PluginManagerComponent* owner, const Kind& kind);
    // Called once by the kind's constructor.
    void setContent (std::unique_ptr<ControlContent> newContent);
    // False keeps a message of the layout from the content.
    virtual bool passesToContent (const juce::var& message) { juce::ignoreUnused (message); return true; }
    // False: the frame acts on, or passes on, messages of its own origin too.
    virtual bool ignoresOwnOrigin() const { return true; }
    // The record's "settings" (void: none written), and what a restored record's settings do:
    // the content's by default.
    virtual juce::var settingsRecord();
    virtual void applySettings (const juce::var& settings);
    // The menu's "Settings".
    virtual void openSettings();
    void send (const juce::var& message) { callPluginComponentMessage (message); }
    void setId (const juce::String& newId) { id = newId; }
    juce::ComponentDragger& getDragger() { return dragger; }

private:
    const Kind kind;
    juce::String id;
    bool selected = false, removed = false, locked = true;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> resizeCorner;
    std::unique_ptr<ControlContent> content;
    PluginManagerComponent* const owner;
    juce::ComponentDragger dragger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlPluginFrame)
};
