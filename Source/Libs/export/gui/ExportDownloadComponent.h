#pragma once
#include "FileRead.h"
#include "BurnFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ExportDownloadComponent;

// The export list's model: one row per entry, its path, bold and outlined when selected.
class edListItem : public juce::Component, public juce::ListBoxModel
{
public:
    explicit edListItem(ExportDownloadComponent& owner) : dialog(owner) {}
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent&) override;

private:
    ExportDownloadComponent& dialog;
};

// The dialog in which the operator drags downloaded files and folders from a tree of the user
// folder into an export list, and ends with copy to a drive (result 2) or burn (result 1).
// The opener reads exportList and playerToggle after the window has closed.
class ExportDownloadComponent : public juce::Component,
                                public juce::Button::Listener,
                                public juce::FileBrowserListener,
                                public juce::DragAndDropContainer,
                                public juce::DragAndDropTarget
{
public:
    // The tree starts at startFolder (the user folder when none is given).
    explicit ExportDownloadComponent(const juce::File& startFolder = {});
    ~ExportDownloadComponent() override;

    void buttonClicked(juce::Button* button) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    void selectionChanged() override;
    void fileClicked(const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked(const juce::File&) override {}
    void browserRootChanged(const juce::File&) override {}

    bool isInterestedInDragSource(const SourceDetails&) override { return true; }
    void itemDropped(const SourceDetails& details) override;

    // Shows the dialog modally; the callback gets the result and the dialog before it is deleted.
    static void show(std::function<void(int result, ExportDownloadComponent& dialog)> done);

    juce::OwnedArray<FileBaseObject> exportList;
    int selectedRow = -1;
    juce::File firstFolder, secondFolder;

    juce::TimeSliceThread previewThread { "file preview" };
    // Only folders and regular files are offered (a named pipe would hold the copy or the burn).
    RegularFileFilter regularFiles { "*", "*", "regular files" };
    juce::DirectoryContentsList folderList { &regularFiles, previewThread };
    juce::FileTreeComponent fileTree { folderList };
    edListItem listModel { *this };
    juce::ListBox listBox { {}, &listModel };
    juce::ToggleButton playerToggle { "Add Player" };
    juce::TextButton firstFolderButton { "Downloads" }, secondFolderButton { "Documents" }, removeButton { "Remove" },
        copyButton { "Copy to Drive" }, burnButton { "Burn to Disc" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ExportDownloadComponent)
};
