#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include "VcrExport.h"
#include <memory>
#include <vector>

class TDisp;
class TVcrControl;

// The modal dialog that exports a time range as self-playing media: it builds the folder
// tree, copies the player and hands the partition files to the copy thread, whose progress
// it shows.
class TParExport : public juce::Component
{
public:
    static constexpr int clientWidth = 317, clientHeight = 172;

    explicit TParExport(TDisp& main);
    ~TParExport() override;
    void setControlForm(TVcrControl* form) { control = form; }

    void SetDateFormat(int format);
    // Reads the edits into start and end; false when a field is not a number.
    bool ValidateTimes();
    void FormShow();
    void FormHide();
    bool FormCloseQuery() const { return cmdExport.isVisible(); }
    void RootFolderClick();
    void cmdExportClick();
    void cmdCancelClick();
    bool exporting() const { return cmdCancel.isVisible(); }

    int dateFormat = 0;
    int start = 0, end = 0;
    juce::String programFolder, namePrefix, destinationRoot, exportPath, playerSettings;
    juce::StringArray fileList;

    juce::Label lblStartDate, lblEndDate;
    juce::TextEditor mskStartTime, mskStartDate, mskEndTime, mskEndDate, ExportFolder;
    juce::ProgressBar ProgressBar1 { progress };
    juce::TextButton cmdExport { "Export" }, cmdCancel { "Cancel" }, RootFolder { "..." };
    juce::Label status;
    double progress = 0.0;   // 0 .. 1 as the bar shows it
    int progressValue() const { return (int) std::lround(progress * 100.0); }
    juce::String dateMask = "!99/99/00;1;_";

    void resized() override;
    void paint(juce::Graphics&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

private:
    void stopCopy();
    void dropEndedCopies();
    TDisp& main;
    TVcrControl* control = nullptr;
    std::unique_ptr<CopyThread> copyThread;
    std::vector<std::unique_ptr<CopyThread>> stoppedCopies;   // told to stop, not yet ended
    juce::Label labels[5];
    std::unique_ptr<juce::FileChooser> chooser;
    bool wasShowing = false;
};
