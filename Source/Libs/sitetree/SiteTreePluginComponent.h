#pragma once
// The movable, resizable frame that docks the site panel on a user layout. It relays the
// panel's messages to its owner (the layout's plug-in manager), relays other components'
// broadcasts to the panel, follows the layout's lock mode, and saves and restores its place.
//
// Layout record, keys in this order: "id", "type" 12, "action" "layout", "x", "y", "width",
// "height" (integers).
#include "GuiPluginComponents.h"
#include "SitePanelComponent.h"

#include <type_traits>

class SiteTreePluginComponent : public GuiPluginComponents, public SitePanelComponent::Listener
{
public:
    enum MenuIds
    {
        settingsId = 1,
        deleteId = 2,
        lockedId = 3
    };

    static constexpr int defaultWidth = 200, defaultHeight = 200;
    static constexpr int minimumSize = 120;

    // The plug-in manager that creates the frame from a drop or a saved layout; it receives the
    // frame's messages.
    template <typename Owner, std::enable_if_t<std::is_same_v<Owner, PluginManagerComponent>, int> = 0>
    explicit SiteTreePluginComponent(Owner* owner)
        : SiteTreePluginComponent(owner, static_cast<GuiPluginComponents::Listener*>(owner))
    {
    }
    // manager: what getOwner answers (may be null); owner: the listener told of the frame's
    // messages (a null owner is refused).
    SiteTreePluginComponent(PluginManagerComponent* manager, GuiPluginComponents::Listener* owner);
    ~SiteTreePluginComponent() override;

    void sitePanelChanged(const juce::var& message) override;
    void actionListenerCallback(const juce::String& message) override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent&) override {}
    void mouseExit(const juce::MouseEvent&) override {}
    void paint(juce::Graphics&) override {}
    void resized() override;
    bool keyPressed(const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged(bool, juce::Component*) override { return false; }
    bool isInterestedInDragSource(const SourceDetails&) override { return false; }
    void itemDropped(const SourceDetails&) override {}

    bool isSelected() override { return selected; }
    void setSelected(bool shouldBeSelected) override { selected = shouldBeSelected; }
    void markRemoved() override { removed = true; }
    bool isRemoved() override { return removed; }
    void setLocked(bool shouldBeLocked) override;
    void restoreLayout(const juce::var& record) override;
    juce::var saveLayout() override;
    PluginManagerComponent* getOwner() override { return manager; }

    juce::PopupMenu buildPopupMenu() const;
    void handleMenuResult(int result);

    bool isLocked() const { return locked; }
    const juce::String& getId() const { return id; }
    SitePanelComponent& getPanel() { return *panel; }
    juce::ResizableCornerComponent& getResizer() { return *resizer; }
    juce::ComponentBoundsConstrainer& getConstrainer() { return constrainer; }

private:
    juce::String id;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> resizer;
    PluginManagerComponent* manager = nullptr;
    GuiPluginComponents::Listener* owner = nullptr;
    juce::ComponentDragger dragger;
    std::unique_ptr<SitePanelComponent> panel;
    bool locked = true;
    bool selected = false, removed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SiteTreePluginComponent)
};
