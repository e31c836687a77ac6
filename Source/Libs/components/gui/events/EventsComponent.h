#pragma once
// The event list: one row per event that a device search, an activity search or an opened
// recording reported, with its time, camera, alarm text and whether video was recorded. A click
// (or the keyboard) on a row asks the layout's tiles and decoders to play that camera from a
// little before the event; a right click copies the selected events to the playlists. The list
// fills only from the messages the tiles forward; it never talks to a device.
//
// Hosts: the floating frame EventsPluginComponent (palette "EventsPanelPlugin", layout type 14)
// and the tools panel's section EventsPropertyComponent ("Events").
#include "ContentToolsSection.h"
#include "ControlContent.h"
#include "ControlPluginFrame.h"
#include "PluginEditComponent.h"
#include "ToolsPanelComponent.h"

class EventsComponent;

// The "Event List" page of the list's "Properties" dialog: Overlap and, on a frame, whether the
// frame shows in a locked layout.
class EventsEditComponent : public CustomPluginEditComponent, public juce::Button::Listener
{
public:
    explicit EventsEditComponent (bool hasFrame);
    ~EventsEditComponent() override;

    void loadSettings (PluginEditComponent& dialog) override;
    void saveSettings (PluginEditComponent& dialog) override;
    void buttonClicked (juce::Button*) override {}
    void resized() override;

    juce::GroupComponent group { {}, "Event List" };
    juce::Label overlapLabel { {}, "Overlap:" }, visibleLabel { {}, "Default Visible:" };
    juce::TextEditor overlapEditor;
    juce::ToggleButton visibleToggle;

private:
    const bool framed;
};

class EventsComponent : public ControlContent, public juce::TableListBoxModel
{
public:
    enum MenuIds
    {
        copyToPlaylistId = 1,
        propertiesId = 2
    };

    // frame: the hosting frame, or null in the tools panel.
    explicit EventsComponent (GuiPluginComponents* frame);
    ~EventsComponent() override;

    // GuiComponents
    void loadSettings (const juce::var& settings) override;
    juce::var saveSettings() override;
    juce::var getProperty (const juce::String& name) override;
    void setProperty (const juce::String& name, const juce::var& value) override;
    juce::Component* getEditComponent() override { return editPage.get(); }

    void buttonClicked (juce::Button*) override {}
    void actionListenerCallback (const juce::String& message) override;
    void handleMessage (const juce::var& message);

    // The list: replaced (with the timeline of the message that carried it), one record
    // appended, emptied.
    void setEvents (const juce::Array<juce::var>& items, int timeline);
    void addEvent (const juce::var& item);
    void clearEvents();
    // The listed events, for an event list made anew in this one's place.
    juce::var workingContent() const;
    void restoreWorkingContent (const juce::var& kept);

    // On: the list takes clicks and the host shows only when visibility is set; off: the host is
    // being arranged, always shows and lets the clicks through.
    void setWorking (bool on);
    bool isWorking() const noexcept { return working; }

    void showCellMenu();
    void showBackgroundMenu();
    void handleMenuResult (int result);
    void copyToPlaylist();

    // TableListBoxModel
    int getNumRows() override { return records.size(); }
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent& e) override;
    void backgroundClicked (const juce::MouseEvent& e) override;
    void sortOrderChanged (int, bool) override {}
    void selectedRowsChanged (int lastRowSelected) override;

    void resized() override;
    void paint (juce::Graphics&) override {}

    const juce::Array<juce::var>& getRecords() const noexcept { return records; }
    const juce::String& getListedSite() const noexcept { return listedSite; }
    int getOverlap() const noexcept { return overlap; }
    bool getVisibility() const noexcept { return visibility; }
    juce::TableListBox& getTable() noexcept { return table; }
    EventsEditComponent& getEditPage() noexcept { return *editPage; }
    // The text of a cell as painted (for the tests and the log).
    juce::String cellText (int row, int columnId) const;

private:
    juce::Component& host();
    void applyHostVisibility();
    void sendSelection (int row);

    juce::Array<juce::var> records;
    juce::String listedSite;
    int lastRowSent = -1;   // the row whose selection was sent last, -1 after a new list
    juce::TableListBox table;
    int overlap = 2;
    bool visibility = true;
    bool working = false;
    std::unique_ptr<EventsEditComponent> editPage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EventsComponent)
};

class EventsPluginComponent : public ControlPluginFrame
{
public:
    static const Kind kind;
    explicit EventsPluginComponent (PluginManagerComponent* owner);

    void setLocked (bool shouldBeLocked) override;
    void resized() override;
    EventsComponent& getEvents() { return static_cast<EventsComponent&> (*getContent()); }

    juce::GroupComponent group { {}, "Events" };

protected:
    bool passesToContent (const juce::var& message) override;
    void applySettings (const juce::var& settings) override;
};

// The tools panel's "Events" section.
class EventsPropertyComponent : public ContentToolsSection<EventsComponent>
{
public:
    explicit EventsPropertyComponent (const juce::String& name = "Events");

    EventsComponent& getEvents() { return *content; }
};
