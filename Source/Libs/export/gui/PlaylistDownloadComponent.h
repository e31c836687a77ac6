#pragma once
#include "DialogKeys.h"
#include "PlaylistDownload.h"
#include "StatusBarComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The "Playlist Download" dialog: fetches the recordings a playlist names into one partition
// file and saves the playlist as a ".plst" file.
class PlaylistDownloadComponent : public juce::Component, public juce::Button::Listener, public juce::TableListBoxModel
{
public:
    // defaultFolder: the user folder, used when the message names no "currentDir".
    PlaylistDownloadComponent(const juce::var& message, const juce::File& defaultFolder);
    // A download under way is told to stop and ends in the background with its items.
    ~PlaylistDownloadComponent() override;

    void buttonClicked(juce::Button* button) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    int getNumRows() override;
    void paintRowBackground(juce::Graphics&, int, int, int, bool) override {}
    void paintCell(juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell(int row, int columnId, bool isRowSelected, juce::Component* existing) override;

    // Shows the dialog in a modal window that owns it.
    static void show(const juce::var& message, const juce::File& defaultFolder);

    PlaylistDownloadSession& getSession() { return *session; }

    juce::GroupComponent downloadGroup { {}, "Download Information" }, fileGroup { {}, "File Information" };
    juce::Label fromLabel { {}, "From:" }, startLabel, toLabel { {}, "To:" }, endLabel, locationLabel { {}, "Save Location:" };
    juce::TextEditor locationField;
    juce::TextButton browseButton { "Browse" }, saveButton { "Save Playlist" }, cancelButton { "Cancel" },
        downloadButton { "Download" }, burnButton { "Burn" }, exitButton { "Exit" };
    juce::TableListBox table;
    StatusBarComponent statusBar;

private:
    std::unique_ptr<PlaylistDownloadSession> session;
    std::unique_ptr<juce::FileChooser> chooser;

    // Several of its buttons act on the fields: Return is left to the one with the keyboard.
    DialogKeys keys { *this, nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PlaylistDownloadComponent)
};
