#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include "VcrPreferences.h"
#include "VcrTimelineMath.h"
#include <memory>
#include <vector>

class TDisp;
class TParExport;
class TScreenCapture;
class TfrmAboutBox;
class VcrSettingsStore;

// A 32 x 32 button that shows one of the transport pictures by its index.
class PictureButton : public juce::Button
{
public:
    PictureButton(const juce::String& name, int picture, int disabledPicture);
    void setPicture(int index) { picture = index; repaint(); }
    int getPicture() const { return picture; }
    void setHint(const juce::String& text) { hint = text; setTooltip(text); }
    const juce::String& getHint() const { return hint; }
    int tag = 0;   // wind speed step of the rewind and forward buttons
    bool actOnMouseDown = false;
    std::function<void()> onMouseDown;

    void mouseDown(const juce::MouseEvent& e) override;
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;

private:
    int picture, disabledPicture;
    juce::String hint;
};

// A paint box that copies its finished picture and reports mouse events.
class TimelineBox : public juce::Component, public juce::SettableTooltipClient
{
public:
    juce::Image picture;
    std::function<void(const juce::MouseEvent&)> onDown, onMove;
    std::function<void()> onLeave;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override { if (onDown) onDown(e); }
    void mouseMove(const juce::MouseEvent& e) override { if (onMove) onMove(e); }
    void mouseExit(const juce::MouseEvent&) override { if (onLeave) onLeave(); }
};

// The transport control form: timelines, goto fields, transport, record and export buttons,
// view and camera buttons, the status bar and the program's menu. Every command goes
// through the main form's facade; a one-second timer reads the engine's state back.
class TVcrControl : public juce::Component, private juce::Timer
{
public:
    static constexpr int clientWidth = 961, clientHeight = 170;

    // programFile: the replay tool's own program file; arguments: the command line.
    TVcrControl(TDisp& main, TParExport& exportForm, TScreenCapture& captureForm, const juce::File& programFile,
                const juce::File& settingsFile);
    // The About box is made after this form.
    void setAboutBox(TfrmAboutBox* box) { aboutBox = box; }
    ~TVcrControl() override;

    // Start-up steps after construction: dock, settings, command line, show. False (with the
    // message) when an argument value is not a whole number.
    juce::Result start(const std::vector<std::string>& arguments);

    // ---- operations other forms call ------------------------------------------------
    void SetMultiLevel(int level);
    void EnableControls(bool on);
    int FilesInRange(int from, int to, juce::StringArray& list);
    void menuItemClicked(int item);
    // Called when the program is to end (Exit, close of either form).
    std::function<void()> onCloseRequest;

    // ---- transport ------------------------------------------------------------------
    void spcmdPlayClick();
    void spcmdRewindClick();
    void spcmdForwardClick();
    void spcmdFrameReviewClick();
    void spcmdFrameAdvanceClick();
    void spcmdFullClick();
    void spcmdMultiClick();
    void sbCamClick(int buttonIndex);
    void sbAltClick();
    void audioClick(int item);
    void cmdGotoClick();
    void TimelineTimer();
    void UpdateCameraButtons(uint32_t present, uint32_t shown, uint32_t active);
    void UpdatePlayState(int mode, int layout);
    void lblGotoTimeDblClick();
    void windStepReset();

    // ---- timelines ------------------------------------------------------------------
    void BuildTimeline(int centre);
    void BuildZoomTimeline();
    void PaintTimeline();
    void PaintZoomTimeline();
    void timelinebarMouseDown(int x, bool left, bool right);
    void zoomTimelineMouseDown(int x, bool left, bool right);
    void zoomTimelineMouseMove(int x);
    void SelectionRwdClick();
    void SelectionAdvClick();
    void MarkStartClick();
    void MarkEndClick();
    void ClearClick();
    void spcmdExportClick();
    void spcmdRecordMouseDown();
    // What the capture dialog handed back; the record press continues with it.
    void captureDialogClosed();
    void exportDialogClosed();

    // ---- settings -------------------------------------------------------------------
    void LoadSettings();
    void SaveSettings();
    void ApplyParam(const VcrPreferenceValue& value);
    void SetAspect(int v);
    void SetEmbedded(int v);
    void SetAnalytics(int v);
    void SetSpeedUnits(int u);
    void SetEmbeddedItem(int item, int v);
    void SetCaptureType(int t);
    void SetDateFormat(int f);
    void SetMultiLimit(int v);
    const VcrPreferences& preferences() const { return prefs; }

    // ---- opening --------------------------------------------------------------------
    void IsExportedMedia();
    void CheckExportedMedia();
    void mnuFileOpenClick();
    void FolderClick();
    void DriveAClick();
    void DriveBClick();
    void mnuFileSnapshotSaveClick();
    // The steps after each dialog, with what the user chose (empty: cancelled).
    void openFilesChosen(const juce::Array<juce::File>& files);
    void folderChosen(const juce::File& folder);
    void driveChosen(const juce::File& folder, bool secondDrive);
    void snapshotChosen(const juce::File& file, bool confirmedOverwrite);
    bool runsFromExportedMedia() const { return exportedMedia; }
    const juce::File& exportedMediaRoot() const { return mediaRoot; }
    // Where exported media are looked for (the folder of the program file by default).
    void setProgramFolderForMedia(const juce::File& folder) { mediaProgramFolder = folder; }

    // ---- docking --------------------------------------------------------------------
    void dock();
    void undock();
    void RecordDockState(int dockedNow);
    bool isDocked() const { return docked != 0; }

    // ---- state read by tests and dialogs -------------------------------------------
    juce::String lastFolder, programFolder, exportFolder, captureFolder;
    int multiLevel = 0;
    int cameraBank = 0;
    VcrSelection selection;
    int32_t clickTime = 0;
    int32_t zoomCentre = 0;
    int64_t shownStart = 0, shownEnd = 0;
    int64_t lastShownTime = 0;
    juce::String playerSettings;
    std::vector<uint8_t> mainGraph, zoomGraph;

    PictureButton spcmdExport { "Export", 16, 17 }, spcmdRecord { "Record", 12, 13 },
        spcmdRewind { "Rewind", 10, 11 }, spcmdPlay { "Play", 3, 1 }, spcmdForward { "Forward", 8, 9 },
        spcmdFrameReview { "FrameReview", 6, 7 }, spcmdFrameAdvance { "FrameAdvance", 4, 5 },
        SelectionRwd { "SelectionRwd", 6, 7 }, SelectionAdv { "SelectionAdv", 4, 5 };
    juce::TextButton spcmdFull { "Full" }, spcmdMulti { "Multi" }, sbAlt { "17-32" }, cmdGoto { "Goto" };
    juce::TextButton sbCam[16];
    juce::Label lblGotoTime { {}, "hh:mm:ss" }, lblGotoDate { {}, "dd/mm/yy" };
    juce::TextEditor mskGotoTime, mskGotoDate;
    juce::String gotoDateMask = "!90/90/00;1;_";
    juce::Label statusPanels[3];
    TimelineBox Timelinebar, ZoomTimeline;

    void resized() override;
    void paint(juce::Graphics&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;

private:
    void timerCallback() override { TimelineTimer(); }
    void pressFull();
    void pressPlay();
    void afterSuccessfulLoad(bool play);
    // Tells the user, in a box, of the recordings the engine could not read (left out at a
    // load or passed over while playing).
    void tellUnreadableRecordings();
    // The transport buttons and goto fields as the engine's mode wants them.
    void followTransportState(int mode);
    void disableTimelineForLoad();
    void showDialog(juce::Component& content, const juce::String& title, std::function<void(int)> closed,
                    std::function<bool()> canClose = {});
    void showMarkersMenu(juce::Component& target);
    juce::Result runCommandLine(const std::vector<std::string>& arguments);
    juce::String longFormat() const;
    juce::String shortFormat() const;
    juce::String dateTextPattern() const;
    void setStatus(int panel, const juce::String& text) { statusPanels[panel].setText(text, juce::dontSendNotification); }

    TDisp& main;
    TParExport& exportForm;
    TScreenCapture& captureForm;
    TfrmAboutBox* aboutBox = nullptr;
    juce::File programFile;
    juce::File mediaProgramFolder;
    juce::File mediaRoot;
    VcrPreferences prefs;
    std::unique_ptr<VcrSettingsStore> settingsStore;
    juce::File settingsFile;
    int docked = 0, dockStateKnown = 0;
    bool exportedMedia = false;
    bool resumeAfterCapture = false;
    std::unique_ptr<juce::MenuBarModel> menuModel;
    std::unique_ptr<juce::MenuBarComponent> menuBar;
    std::unique_ptr<juce::DocumentWindow> floatingWindow;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Component grpLocateImage, grpPlaybackControls, grpDisplay;
    juce::TooltipWindow tooltips { this };
    struct DoubleClicks : juce::MouseListener
    {
        std::function<void()> onDoubleClick;
        void mouseDoubleClick(const juce::MouseEvent&) override { if (onDoubleClick) onDoubleClick(); }
    } gotoLabelClicks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TVcrControl)
};

// Texts of the transport form that the display shows.
juce::String rewindHint(int step);
juce::String forwardHint(int step);
