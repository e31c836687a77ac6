#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

class TDisp;

// The modal dialog that confirms a capture: its range, file name, destination folder and
// whether to capture at the full frame rate. The transport form sets the input fields before
// showing it and reads the result fields afterwards.
class TScreenCapture : public juce::Component
{
public:
    static constexpr int clientWidth = 317, clientHeight = 172;

    explicit TScreenCapture(TDisp& main);

    void SetDateFormat(int format);
    // Reads the four edits into start and end; 1 when the start changed.
    int ValidateTimes();
    // The status text for the first time and date pair that does not read; empty when all do.
    juce::String unreadableTimes() const;
    void FormShow();
    void cmdCaptureClick();
    void fullRateClick();
    void RootFolderClick();
    void startFieldChanged();

    // Inputs and results.
    int dateFormat = 0;
    int start = 0, end = 0;
    bool accepted = false, fullRate = false, initialising = false;
    juce::String namePrefix, destinationFolder, fileName, path, extension;
    juce::String programFolder;   // taken when the destination is empty

    juce::Label lblStartDate, lblEndDate;
    juce::TextEditor mskStartTime, mskStartDate, mskEndTime, mskEndDate, ExportFolder;
    juce::ToggleButton fullRateBox { "Full FrameRate" };
    juce::TextButton cmdCapture { "Capture" }, RootFolder { "..." };
    juce::Label status;
    juce::String dateMask = "!99/99/00;1;_";

    void resized() override;
    void paint(juce::Graphics&) override;

private:
    void close(int result);
    // The name offered for a capture that starts at this shown time.
    juce::String proposedName(const char* stampPattern, int64_t shownStart) const;
    TDisp& main;
    juce::Label labels[5];
    std::unique_ptr<juce::FileChooser> chooser;
};
