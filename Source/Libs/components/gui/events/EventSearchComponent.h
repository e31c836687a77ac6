#pragma once
// The event search control: five joined buttons in a group "Events" (export, "Search",
// "Retrieve", "Previous", "Next"). Each press sends one "ControlModeChange" whose "param" has
// "type" 5; the tiles turn it into a device request or a dialog. The control keeps the picture
// time of the tile that reported last and the event filter's choices, which become the masks of
// "Retrieve", "Previous" and "Next".
//
// The event filter: eight toggles in a group "Event Filter" ("All", "System", "VMD", "Zone",
// "Person", "Vehicle", "Unknown", "General"). A press sends the toggle's new state; every filter
// control sets its toggles from the filter messages that come back, its own included.
#include "ControlContent.h"
#include "ControlPanelComponent.h"
#include "ControlPluginFrame.h"
#include "EventFormat.h"

class EventSearchComponent : public ControlContent
{
public:
    explicit EventSearchComponent (GuiPluginComponents* frame);
    ~EventSearchComponent() override;

    void buttonClicked (juce::Button* button) override;
    void actionListenerCallback (const juce::String& message) override;
    void setScheme (int dark) override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    int getStatusTime() const noexcept { return statusTime; }
    int getStatusOffset() const noexcept { return statusOffset; }
    const events::SearchFilter& getFilter() const noexcept { return filter; }

    juce::GroupComponent group { {}, "Events" };
    juce::TextButton retrieveButton { "Retrieve" }, previousButton { "Previous" }, nextButton { "Next" }, searchButton { "Search" };
    juce::DrawableButton exportButton { "export", juce::DrawableButton::ImageOnButtonBackground };

    // The export symbol of a scheme (dark: light lines).
    static juce::Image exportPicture (bool dark);

private:
    std::unique_ptr<juce::DrawableImage> picture;
    int statusTime = 0, statusOffset = 0;
    events::SearchFilter filter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EventSearchComponent)
};

class EventSearchPluginComponent : public ControlPluginFrame
{
public:
    static const Kind kind;
    explicit EventSearchPluginComponent (PluginManagerComponent* owner);
    EventSearchComponent& getSearch() { return static_cast<EventSearchComponent&> (*getContent()); }
};

class EventSearchPanelComponent : public ControlPanelComponent
{
public:
    EventSearchPanelComponent();
    EventSearchComponent& getSearch() { return static_cast<EventSearchComponent&> (*getContent()); }
};

//==============================================================================
class FilterComponent : public ControlContent
{
public:
    explicit FilterComponent (GuiPluginComponents* frame);
    ~FilterComponent() override;

    void buttonClicked (juce::Button* button) override;
    void actionListenerCallback (const juce::String& message) override;
    bool noKindSelected() const;

    void paint (juce::Graphics&) override {}
    void resized() override;

    juce::ToggleButton& toggle (int index) { return *toggles[(size_t) index]; }

    juce::GroupComponent group { {}, "Event Filter" };
    juce::ToggleButton allToggle { "All" }, systemToggle { "System" }, vmdToggle { "VMD" }, zoneToggle { "Zone" },
        personToggle { "Person" }, vehicleToggle { "Vehicle" }, unknownToggle { "Unknown" }, generalToggle { "General" };

private:
    std::array<juce::ToggleButton*, events::numFilterToggles> toggles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterComponent)
};

class FilterPluginComponent : public ControlPluginFrame
{
public:
    static const Kind kind;
    explicit FilterPluginComponent (PluginManagerComponent* owner);
    FilterComponent& getFilter() { return static_cast<FilterComponent&> (*getContent()); }

protected:
    // No echo test here: a message in the frame's own name is acted on or passed on like any other.
    bool ignoresOwnOrigin() const override { return false; }
};

class FilterPanelComponent : public ControlPanelComponent
{
public:
    FilterPanelComponent();
    FilterComponent& getFilter() { return static_cast<FilterComponent&> (*getContent()); }
};
