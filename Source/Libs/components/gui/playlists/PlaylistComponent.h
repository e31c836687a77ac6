#pragma once
// The playlist: a table of recorded clips (date, camera, details) over the playlist model. A
// click or the arrow keys replay a clip in the tiles while capture is off; a right click on a
// row adjusts or removes it, below the rows opens the properties. Every playlist keeps its own
// list and hears the console's messages through its host.
//
// Hosts: the tools panel's section PlaylistPropertyComponent ("Playlist") and the floating frame
// PlaylistPluginComponent (palette "PlaylistPanelPlugin", layout type 15).
#include "ContentToolsSection.h"
#include "ControlContent.h"
#include "ControlPluginFrame.h"
#include "PlaylistModel.h"
#include "PluginEditComponent.h"
#include "ToolsPanelComponent.h"

class PlaylistEditComponent;

// The "Playlist" page of the playlist's "Properties" dialog: the pre-roll of captured clips.
class PlistEditComponent : public CustomPluginEditComponent
{
public:
    PlistEditComponent();
    ~PlistEditComponent() override;

    void loadSettings (PluginEditComponent& dialog) override;
    void saveSettings (PluginEditComponent& dialog) override;
    void resized() override;

    juce::GroupComponent group { {}, "Playlist" };
    juce::Label overlapLabel { {}, "Overlap:" };
    juce::TextEditor overlapField;
    int overlap = 2;
};

class PlaylistComponent : public ControlContent, public juce::TableListBoxModel, public PlaylistModel::Table
{
public:
    enum MenuIds
    {
        removeId = 1,
        adjustId = 2,
        propertiesId = 3
    };

    // frame: the hosting frame, or null in the tools panel.
    explicit PlaylistComponent (GuiPluginComponents* frame);
    ~PlaylistComponent() override;

    // GuiComponents
    void loadSettings (const juce::var& settings) override;
    juce::var saveSettings() override;
    juce::var getProperty (const juce::String& name) override;
    void setProperty (const juce::String& name, const juce::var& value) override;
    juce::Component* getEditComponent() override { return editPage.get(); }

    void buttonClicked (juce::Button*) override {}
    void actionListenerCallback (const juce::String& message) override { model.actionListenerCallback (message); }
    // The clips, for a playlist made anew in this one's place.
    juce::var workingContent() const { return model.getList(); }
    void restoreWorkingContent (const juce::var& list) { model.restoreList (list); }

    // Locked: the table works; unlocked: the clicks go through to the frame, which is moved.
    void setChildClicksEnabled (bool locked);

    void showEntryMenu();
    void showBackgroundMenu();
    void handleMenuResult (int id);
    // The "Playlist Edit" dialog for the first selected row.
    void showEditDialog();
    void removeSelected();

    // PlaylistModel::Table
    int firstSelectedRow() const override { return table.getSelectedRow (0); }
    void selectRow (int row) override { table.selectRow (row); }
    void deselectRow (int row) override { table.deselectRow (row); }
    void refresh() override;

    // TableListBoxModel
    int getNumRows() override { return model.size(); }
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent& e) override;
    void backgroundClicked (const juce::MouseEvent& e) override;
    void sortOrderChanged (int, bool) override {}
    void selectedRowsChanged (int lastRowSelected) override;

    void resized() override { table.setBounds (getLocalBounds()); }
    void paint (juce::Graphics&) override {}

    juce::String cellText (int row, int columnId) const;
    PlaylistModel& getModel() noexcept { return model; }
    juce::TableListBox& getTable() noexcept { return table; }
    PlistEditComponent& getEditPage() noexcept { return *editPage; }

private:
    juce::TableListBox table;
    PlaylistModel model;
    std::unique_ptr<PlistEditComponent> editPage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistComponent)
};

class PlaylistPluginComponent : public ControlPluginFrame
{
public:
    static const Kind kind;
    explicit PlaylistPluginComponent (PluginManagerComponent* owner);

    void setLocked (bool shouldBeLocked) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    PlaylistComponent& getPlaylist() { return static_cast<PlaylistComponent&> (*getContent()); }

    juce::GroupComponent group { {}, "Playlist" };
};

// The tools panel's "Playlist" section. The section's own playlist messages never come back
// into it.
class PlaylistPropertyComponent : public ContentToolsSection<PlaylistComponent>
{
public:
    explicit PlaylistPropertyComponent (const juce::String& name = "Playlist");

    void loadSettings (const juce::var& settings) { content->loadSettings (settings); }
    juce::var saveSettings() { return content->saveSettings(); }

    PlaylistComponent& getPlaylist() { return *content; }
};
