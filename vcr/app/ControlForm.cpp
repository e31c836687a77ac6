/*
 * Drives the operator's panel: clicks, menu choices and timeline presses become calls on the main
 * display and its replay engine, and a one-second timer reads their state back to refresh buttons,
 * time fields, camera colours and status panels. start() looks for exported media, loads the keys,
 * docks the form, then applies the stored settings and after them the command line, so the command
 * line wins. Both routes and the menu go through the same Set methods, which keep the stored
 * preference, the menu tick and the display in step. Opening recordings passes from a chooser
 * through a callback to a load, then to a reset of selection and layout and a rebuild of both
 * timeline graphs. The graphs are arrays of column codes painted into images held by the two
 * boxes, with selection, zoomCentre and clickTime shared between them.
 */
#include "ControlForm.h"
#include <Utilities.h>
#include "AboutBox.h"
#include "CaptureDialog.h"
#include "DebugPrint.h"
#include "ExportDialog.h"
#include "FrameDecryption.h"
#include "MainForm.h"
#include "OpenFilesChooser.h"
#include "Replay.h"
#include "VcrDates.h"
#include "VcrMedia.h"
#include "DesktopDialogs.h"

namespace
{
const juce::Colour timelineGreen(0, 128, 0), timelineYellow(255, 255, 0), timelineGrey(128, 128, 128),
    timelineRed(255, 0, 0);
const juce::Colour cameraRed(255, 0, 0), cameraGreen(0, 187, 0);
// Pairs an audio menu item with the channel number handed to SetAudioChannel. The number 0 is left
// out of the table because audioClick uses it for no item ticked.
constexpr int audioChoices[][2] = { { miAud1, 1 }, { miAud2, 2 }, { miAssociatedAudio, 3 }, { miAudStereo, 4 } };

juce::String windText(const char* prefix, int step)
{
    return juce::String(prefix) + juce::String(step);
}

// A bottom-up line of a timeline column from the bottom edge to y (end point left out).
void columnLine(juce::Graphics& g, int x, int height, int y)
{
    // A y at or below the bottom edge draws nothing. With height 34 and y 17 the line fills rows
    // 17 to 33, which is 17 pixels.
    if (y < height)
        g.fillRect(x, y, 1, height - y);
}

class FormMenuModel : public VcrMenuModel
{
public:
    using VcrMenuModel::VcrMenuModel;
};
}

juce::String rewindHint(int step) { return windText("Rewind x", step); }
juce::String forwardHint(int step) { return windText("Forward x", step); }

// ---- starting folder --------------------------------------------------------------------

namespace
{
// Where the open dialogs start before the user has chosen a folder: where recordings are likely
// to be, the user's documents, else the home folder (not the folder of the program).
juce::String firstStartingFolder()
{
    const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    return (documents.isDirectory() ? documents : juce::File::getSpecialLocation(juce::File::userHomeDirectory)).getFullPathName();
}

// The folder kept from an earlier run, unless it is gone or is the program's own folder, which
// earlier versions kept when the user had chosen none.
juce::String startingFolder(const juce::String& kept, const juce::String& programFolder)
{
    // juce::File expects an absolute path, so a relative or empty text becomes an empty File
    // instead. That is no directory, and the test below then falls back to the first starting
    // folder.
    const juce::File folder(juce::File::isAbsolutePath(kept) ? kept : juce::String());
    if (! folder.isDirectory() || folder == juce::File(programFolder))
        return firstStartingFolder();
    return folder.getFullPathName();
}
}

// ---- picture button and paint box -------------------------------------------------------

PictureButton::PictureButton(const juce::String& name, int p, int d) : juce::Button(name), picture(p), disabledPicture(d) {}

// The base class goes first so that the pressed look is set before the action runs. With
// actOnMouseDown the action comes on the press and not on the release; the record button uses this
// and sets no onClick beside it.
void PictureButton::mouseDown(const juce::MouseEvent& e)
{
    juce::Button::mouseDown(e);
    if (actOnMouseDown && isEnabled() && onMouseDown)
        onMouseDown();
}

// Pictures are drawn as shapes chosen by number, not loaded as images. Other methods read the
// number back through getPicture() as the button's state, so a change of numbers here must be
// followed there.
void PictureButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    auto r = getLocalBounds().toFloat().reduced(1.0f);
    g.setColour(down ? juce::Colour(0xff9aa4ae) : highlighted ? juce::Colour(0xffdfe5eb) : juce::Colour(0xffcfd5db));
    g.fillRoundedRectangle(r, 3.0f);
    // A disabled button shows its second picture number, while the stored picture stays as it is
    // and returns when the button is enabled.
    const int shown = isEnabled() ? picture : disabledPicture;
    // These numbers are drawn grey even on an enabled button. Export with picture 17 looks pale
    // but can still be pressed; it then offers the whole recording.
    const bool disabledLook = ! isEnabled() || shown == 1 || shown == 5 || shown == 7 || shown == 9 || shown == 11
                              || shown == 13 || shown == 17;
    g.setColour(disabledLook ? juce::Colours::grey : juce::Colour(0xff203040));
    const auto c = r.getCentre();
    // Shapes scale with the button's width. A 32 pixel button is 30 wide after the one pixel
    // inset, so s is 8.4 and a triangle is 16.8 high.
    const float s = r.getWidth() * 0.28f;
    juce::Path p;
    // The triangle reaches half of s behind cx and 0.6 of s in front of it, so a right and a left
    // triangle are mirror images about cx.
    auto triangle = [&](float cx, bool right) {
        if (right)
            p.addTriangle(cx - s * 0.5f, c.y - s, cx - s * 0.5f, c.y + s, cx + s * 0.6f, c.y);
        else
            p.addTriangle(cx + s * 0.5f, c.y - s, cx + s * 0.5f, c.y + s, cx - s * 0.6f, c.y);
    };
    // A number without a case leaves the path empty, and the button then shows its background
    // alone.
    switch (shown)
    {
        case 0: case 1: case 3: triangle(c.x, true); break;
        case 2: p.addRectangle(c.x - s * 0.8f, c.y - s, s * 0.5f, s * 2); p.addRectangle(c.x + s * 0.3f, c.y - s, s * 0.5f, s * 2); break;
        case 4: case 5: triangle(c.x - s * 0.3f, true); p.addRectangle(c.x + s * 0.4f, c.y - s, s * 0.3f, s * 2); break;
        case 6: case 7: triangle(c.x + s * 0.3f, false); p.addRectangle(c.x - s * 0.7f, c.y - s, s * 0.3f, s * 2); break;
        case 8: case 9: triangle(c.x - s * 0.4f, true); triangle(c.x + s * 0.5f, true); break;
        case 10: case 11: triangle(c.x + s * 0.4f, false); triangle(c.x - s * 0.5f, false); break;
        // The round pictures choose their own colour and so replace the one set above. The record
        // button uses 12 when idle, 13 while its dialog is open and 15 while a recording runs.
        case 12: case 13: p.addEllipse(c.x - s, c.y - s, s * 2, s * 2); g.setColour(shown == 12 ? juce::Colour(0xffa01010) : juce::Colours::grey); break;
        case 15: p.addEllipse(c.x - s, c.y - s, s * 2, s * 2); g.setColour(juce::Colours::red); break;
        case 16: case 17: p.addRectangle(c.x - s, c.y - s * 0.2f, s * 2, s * 1.2f); p.addTriangle(c.x - s * 0.6f, c.y - s * 0.2f, c.x + s * 0.6f, c.y - s * 0.2f, c.x, c.y - s); break;
        default: break;
    }
    g.fillPath(p);
}

// Copies a finished image and computes nothing, so a repaint is cheap. PaintTimeline and
// PaintZoomTimeline make the image; until they have run the box is black.
void TimelineBox::paint(juce::Graphics& g)
{
    if (picture.isValid())
        g.drawImageAt(picture, 0, 0);
    else
        g.fillAll(juce::Colours::black);
}

// ---- construction -----------------------------------------------------------------------

TVcrControl::TVcrControl(TDisp& m, TParExport& e, TScreenCapture& c, const juce::File& program, const juce::File& settings)
    : main(m), exportForm(e), captureForm(c), programFile(program), settingsFile(settings)
{
    programFolder = programFile.getParentDirectory().getFullPathName();
    // Export and capture begin in the program's folder until settings or a closed dialog supply
    // another one.
    exportFolder = captureFolder = programFolder;
    mediaProgramFolder = programFile.getParentDirectory();
    prefs = VcrPreferences::withFolder(programFolder);
    prefs.initialDir = lastFolder = firstStartingFolder();
    // The display holds a plain pointer to this form from here on, and the destructor takes it
    // back.
    main.setControlForm(this);
    setName("VcrControl");

    for (auto* g : { &grpLocateImage, &grpPlaybackControls, &grpDisplay })
        addAndMakeVisible(*g);
    addAndMakeVisible(Timelinebar);
    addAndMakeVisible(ZoomTimeline);
    addAndMakeVisible(SelectionRwd);
    addAndMakeVisible(SelectionAdv);
    // Both timelines start disabled. EnableControls turns the zoom timeline on after a load, while
    // the overview waits for a drive import.
    Timelinebar.setEnabled(false);
    ZoomTimeline.setEnabled(false);
    // They move the zoom window over the overview, which only a recorder drive's import shows;
    // enabled without it they did nothing the user could see.
    SelectionRwd.setEnabled(false);
    SelectionAdv.setEnabled(false);
    // An opaque component promises JUCE that it paints its whole area. The box keeps that promise
    // with an image made at its own size, or with a black fill.
    Timelinebar.setOpaque(true);
    // The press is handled before the menu opens, because a right click stores clickTime there and
    // the menu's marks read it later.
    Timelinebar.onDown = [this](const juce::MouseEvent& ev) {
        timelinebarMouseDown(ev.x, ev.mods.isLeftButtonDown(), ev.mods.isRightButtonDown());
        if (ev.mods.isRightButtonDown())
            showMarkersMenu(Timelinebar);
    };
    // With an empty zoom window the press handler returns without setting clickTime. The menu is
    // therefore held back too, or a mark would take the time of an earlier click.
    ZoomTimeline.onDown = [this](const juce::MouseEvent& ev) {
        zoomTimelineMouseDown(ev.x, ev.mods.isLeftButtonDown(), ev.mods.isRightButtonDown());
        if (ev.mods.isRightButtonDown() && main.ZoomEnd() != main.ZoomStart())
            showMarkersMenu(ZoomTimeline);
    };
    ZoomTimeline.onMove = [this](const juce::MouseEvent& ev) { zoomTimelineMouseMove(ev.x); };
    // Empties the panel in which mouse moves show the time under the pointer.
    ZoomTimeline.onLeave = [this] { setStatus(2, {}); };
    SelectionRwd.onClick = [this] { SelectionRwdClick(); };
    SelectionAdv.onClick = [this] { SelectionAdvClick(); };

    for (auto* l : { &lblGotoTime, &lblGotoDate })
    {
        l->setFont(juce::Font(12.0f));
        grpLocateImage.addAndMakeVisible(*l);
    }
    // Labels have no double click callback of this kind, so a separate listener forwards it. The
    // destructor removes the listener from the label again.
    gotoLabelClicks.onDoubleClick = [this] { lblGotoTimeDblClick(); };
    lblGotoTime.addMouseListener(&gotoLabelClicks, false);
    for (auto* ed : { &mskGotoTime, &mskGotoDate })
    {
        ed->setFont(juce::Font(16.0f));
        // Eight characters hold a full entry such as 23:59:59 or 31-12-24. The filter checks
        // characters and not their order; readTimeEntry judges the entry when Goto is pressed.
        ed->setInputRestrictions(8, "0123456789 :-/");
        ed->setEnabled(false);
        grpLocateImage.addAndMakeVisible(*ed);
    }
    // Unfilled places show as the mask's blank character; the text itself stays empty.
    mskGotoDate.setTextToShowWhenEmpty(vcrEmptyDateField, juce::Colours::grey);
    mskGotoTime.setTextToShowWhenEmpty("__:__:__", juce::Colours::grey);
    cmdGoto.setEnabled(false);
    cmdGoto.onClick = [this] { cmdGotoClick(); };
    grpLocateImage.addAndMakeVisible(cmdGoto);

    // The transport buttons stay disabled until EnableControls or followTransportState turns them
    // on, since there is nothing to play yet.
    for (auto* b : { &spcmdExport, &spcmdRecord, &spcmdRewind, &spcmdPlay, &spcmdForward, &spcmdFrameReview,
                     &spcmdFrameAdvance })
    {
        b->setEnabled(false);
        grpPlaybackControls.addAndMakeVisible(*b);
    }
    spcmdExport.setHint("Export");
    spcmdRewind.setHint("Rewind x2");
    spcmdPlay.setHint("Play");
    spcmdForward.setHint("Forward x2");
    spcmdFrameReview.setHint("Frame Review");
    spcmdFrameAdvance.setHint("Frame Advance");
    spcmdRecord.setHint("Capture Display");
    // Export begins with the grey arrow, which stands for no complete selection. TimelineTimer
    // changes it to 16 when both marks are set.
    spcmdExport.setPicture(17);
    spcmdExport.onClick = [this] { spcmdExportClick(); };
    // Recording reacts to the press, so onMouseDown is set here in place of onClick.
    spcmdRecord.actOnMouseDown = true;
    spcmdRecord.onMouseDown = [this] { spcmdRecordMouseDown(); };
    spcmdRewind.onClick = [this] { spcmdRewindClick(); };
    spcmdPlay.onClick = [this] { spcmdPlayClick(); };
    spcmdForward.onClick = [this] { spcmdForwardClick(); };
    spcmdFrameReview.onClick = [this] { spcmdFrameReviewClick(); };
    spcmdFrameAdvance.onClick = [this] { spcmdFrameAdvanceClick(); };

    for (auto* b : { &spcmdFull, &spcmdMulti })
    {
        // The shared radio group turns one button off when the other is set on.
        b->setRadioGroupId(2);
        // A click does not change the toggle by itself. The handlers set it, so Multi stays lit
        // while repeated clicks step through its levels.
        b->setClickingTogglesState(false);
        b->setEnabled(false);
        grpDisplay.addAndMakeVisible(*b);
    }
    spcmdFull.setToggleState(true, juce::dontSendNotification);
    spcmdFull.onClick = [this] { pressFull(); };
    spcmdMulti.onClick = [this] {
        spcmdMulti.setToggleState(true, juce::dontSendNotification);
        spcmdMultiClick();
    };
    // The index is captured by value because the loop variable is gone when the click comes. It
    // names the button and not the camera, which depends on the caption at that time.
    for (int i = 0; i < 16; ++i)
    {
        sbCam[i].setButtonText(juce::String(i + 1));
        sbCam[i].setEnabled(false);
        sbCam[i].onClick = [this, i] { sbCamClick(i); };
        addAndMakeVisible(sbCam[i]);
    }
    sbAlt.setEnabled(false);
    sbAlt.onClick = [this] { sbAltClick(); };
    addAndMakeVisible(sbAlt);
    for (auto& p : statusPanels)
    {
        p.setFont(juce::Font(11.0f));
        p.setColour(juce::Label::outlineColourId, juce::Colours::grey);
        addAndMakeVisible(p);
    }

    // The model shares the display's menu state, so ticks set there by the Set methods also show
    // in this form's own menu bar.
    menuModel = std::make_unique<VcrMenuModel>(main.menuState(), [this](int id) { menuItemClicked(id); });
    menuBar = std::make_unique<juce::MenuBarComponent>(menuModel.get());
    // Added without being shown: the bar appears when the form floats, and dock() hides it again.
    addChildComponent(*menuBar);
    // Must stay behind the creation of menuBar, because setSize leads to resized(), which uses
    // that pointer without a null check.
    setSize(clientWidth, clientHeight);
}

TVcrControl::~TVcrControl()
{
    // Stopped first, so that no tick can reach the form while it is being taken apart.
    stopTimer();
    lblGotoTime.removeMouseListener(&gotoLabelClicks);
    // A run from exported media leaves the settings file as it was. SaveSettings also does nothing
    // when no store exists.
    if (! exportedMedia)
        SaveSettings();
    mainGraph.clear();
    zoomGraph.clear();
    if (main.dockedForm() == this)
        main.setDockedForm(nullptr);
    // The floating window shows this form without owning it. Its content is cleared here so that
    // the window does not keep a pointer to a destroyed component.
    if (floatingWindow != nullptr)
        floatingWindow->clearContentComponent();
    main.setControlForm(nullptr);
}

juce::Result TVcrControl::start(const std::vector<std::string>& arguments)
{
    // Shown before it docks: the key, exported media and both timelines come first.
    setVisible(true);
    // Zero means that no range has been shown yet, so the first range read by TimelineTimer counts
    // as a change and is painted.
    shownStart = shownEnd = 0;
    // Must come before the key is loaded and before the first recordings are opened, since both
    // depend on exportedMedia.
    IsExportedMedia();
    // The default key of exported media is a setting with the built-in value as its default.
    if (const auto key = VcrSettingsStore(settingsFile).readDefaultKey(); key.isNotEmpty())
        SetDefaultDecryptionKey(key.toStdString());
    // Follows the setting of the default key, so the key file is handled with the right default in
    // place.
    LoadDecryptionKey(juce::File(programFolder).getChildFile(vcrKeyFileName).getFullPathName().toStdString(),
                      exportedMedia);
    if (exportedMedia)
        CheckExportedMedia();
    BuildTimeline(0);
    BuildZoomTimeline();

    // Docking comes before the settings and may enlarge the main window, in which case resized()
    // fetches the graphs again at the new width.
    dock();
    // Stored settings go first and the command line second. Both use ApplyParam, so a value given
    // on the command line replaces the stored one.
    LoadSettings();
    auto result = runCommandLine(arguments);
    // Dropping the store is what prevents saving: SaveSettings returns at once when it is null,
    // also when the destructor calls it.
    if (result.failed())
    {
        // The start ends here: the run never began, so nothing of it is saved.
        settingsStore = nullptr;
        return result;
    }
    // The timer starts after a successful start, so state updates do not mix with the loading
    // above.
    startTimer(1000);
    return result;
}

// Values that were parsed are applied even when the line also holds an error. The error is
// reported afterwards, and start() then gives up the run.
juce::Result TVcrControl::runCommandLine(const std::vector<std::string>& arguments)
{
    const auto line = parseVcrCommandLine(arguments);
    for (const auto& l : line.logLines)
        vcrDebugPrint("%s", l.toRawUTF8());
    for (const auto& v : line.values)
        ApplyParam(v);
    return line.error.isEmpty() ? juce::Result::ok() : juce::Result::fail(line.error);
}

// ---- docking ----------------------------------------------------------------------------

void TVcrControl::dock()
{
    // At the first docking there is no window yet. Later the content is released before the window
    // is destroyed, so the form survives the change.
    if (floatingWindow != nullptr)
    {
        floatingWindow->clearContentComponent();
        floatingWindow = nullptr;
    }
    // Hidden before the size is set, so that the layout caused by setSize no longer reserves the
    // 22 pixel menu row. Coming from a floating window the height really changes, which is what
    // triggers that layout.
    menuBar->setVisible(false);
    setSize(clientWidth, clientHeight);
    main.setDockedForm(this);
    RecordDockState(1);
}

void TVcrControl::undock()
{
    // The form has to leave the main display before it becomes the content of another window.
    main.setDockedForm(nullptr);
    RecordDockState(0);
    // Made visible before setSize adds 22 pixels of height, because resized() looks at its
    // visibility to move the controls down.
    menuBar->setVisible(true);
    // Closing the floating form closes the program, as its close request does when docked.
    struct FloatingWindow : juce::DocumentWindow
    {
        explicit FloatingWindow(TVcrControl& f)
            : juce::DocumentWindow("VCR", juce::Colours::lightgrey, juce::DocumentWindow::closeButton), form(f) {}
        void closeButtonPressed() override
        {
            // The close button passes the request on and leaves the window in place; the receiver
            // decides what happens.
            if (form.onCloseRequest)
                form.onCloseRequest();
        }
        TVcrControl& form;
    };
    floatingWindow = std::make_unique<FloatingWindow>(*this);
    floatingWindow->setUsingNativeTitleBar(true);
    setSize(clientWidth, clientHeight + 22);
    // The window does not own the form, and the second argument fits the window to the form's
    // size.
    floatingWindow->setContentNonOwned(this, true);
    // Places the window 10 pixels below the main window with their centres in line. For a main
    // window at x 100 with width 1000, the form's middle lies at x 600.
    if (auto* top = main.getTopLevelComponent())
        floatingWindow->setTopLeftPosition(top->getX() + top->getWidth() / 2 - clientWidth / 2,
                                           top->getBottom() + 10);
    floatingWindow->setVisible(true);
}

void TVcrControl::RecordDockState(int dockedNow)
{
    docked = dockedNow;
    dockStateKnown = 1;
    // A docked form needs room, so a main display below 900 by 700 is brought to 950 by 700.
    // Undocking leaves the size alone.
    if (docked && (main.getWidth() < 900 || main.getHeight() < 700))
    {
        // Half of the growth is taken off the position on each axis. From 800 by 600 the growth is
        // 150 and 100, so the window moves 75 left and 50 up, but not past 0.
        const int growW = 950 - main.getWidth(), growH = 700 - main.getHeight();
        // At an early docking the display may not be inside a window yet. Its own size is then set
        // directly.
        if (auto* window = dynamic_cast<juce::ResizableWindow*>(main.getTopLevelComponent()))
        {
            // The window grows about its centre.
            window->setContentComponentSize(950, 700);
            window->setTopLeftPosition(std::max(0, window->getX() - growW / 2), std::max(0, window->getY() - growH / 2));
        }
        else
            main.setSize(950, 700);
    }
}

void TVcrControl::mouseDoubleClick(const juce::MouseEvent&)
{
    // The form's free area is its grabber: a double click docks or undocks it.
    if (docked)
        undock();
    else
        dock();
}

// ---- layout -----------------------------------------------------------------------------

void TVcrControl::resized()
{
    // Every row below is placed relative to top, which is 22 when the menu bar shows and 0 when it
    // does not.
    int top = 0;
    if (menuBar->isVisible())
    {
        menuBar->setBounds(0, 0, getWidth(), 22);
        top = 22;
    }
    const int w = getWidth();
    // The extra width goes to the timelines, and the controls at the right edge move by the same
    // amount. With a stretch of 100 the timelines are 979 wide and the first camera button sits at
    // x 800.
    const int stretch = w - clientWidth;
    Timelinebar.setBounds(41, top + 9, 879 + stretch, 34);
    ZoomTimeline.setBounds(41, top + 47, 879 + stretch, 34);
    SelectionRwd.setBounds(8, top + 9, 32, 32);
    SelectionAdv.setBounds(921 + stretch, top + 9, 32, 32);
    // The bounds of the labels, fields and buttons that follow are relative to their group and not
    // to the form, so they need no top or stretch.
    grpLocateImage.setBounds(8, top + 90, 242, 57);
    lblGotoTime.setBounds(11, 2, 70, 18);
    lblGotoDate.setBounds(84, 2, 70, 18);
    mskGotoTime.setBounds(5, 22, 66, 24);
    mskGotoDate.setBounds(83, 22, 70, 24);
    cmdGoto.setBounds(168, 22, 65, 24);
    grpPlaybackControls.setBounds(256, top + 90, 330, 41);
    spcmdExport.setBounds(8, 5, 32, 32);
    spcmdRecord.setBounds(40, 5, 32, 32);
    spcmdRewind.setBounds(72, 5, 32, 32);
    spcmdPlay.setBounds(104, 5, 32, 32);
    spcmdForward.setBounds(136, 5, 32, 32);
    spcmdFrameReview.setBounds(232, 5, 32, 32);
    spcmdFrameAdvance.setBounds(264, 5, 32, 32);
    grpDisplay.setBounds(621 + stretch, top + 90, 73, 57);
    spcmdFull.setBounds(2, 2, 69, 25);
    spcmdMulti.setBounds(2, 30, 69, 25);
    // Two rows of eight. Button index 9 has column 1 in the lower row, so it goes to x 725 plus
    // stretch and y 111 plus top.
    for (int i = 0; i < 16; ++i)
        sbCam[i].setBounds(700 + stretch + (i % 8) * 25, top + (i < 8 ? 90 : 111), 25, 21);
    sbAlt.setBounds(905 + stretch, top + 90, 50, 21);
    const int barY = getHeight() - 19;
    statusPanels[0].setBounds(0, barY, 400, 19);
    statusPanels[2].setBounds(w - 100, barY, 100, 19);
    // Panel 1 takes what panels 0 and 2 leave.
    statusPanels[1].setBounds(400, barY, std::max(0, w - 500), 19);
    // The timelines follow the form's width: their graphs are fetched again.
    if (Timelinebar.picture.isValid() && Timelinebar.picture.getWidth() != Timelinebar.getWidth())
    {
        BuildTimeline(zoomCentre);
        BuildZoomTimeline();
    }
}

void TVcrControl::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    g.setColour(juce::Colours::grey);
    for (auto* grp : { &grpLocateImage, &grpPlaybackControls, &grpDisplay })
        g.drawRect(grp->getBounds(), 1);
}

// ---- menu -------------------------------------------------------------------------------

void TVcrControl::menuItemClicked(int item)
{
    auto& menus = main.menuState();
    switch (item)
    {
        case miFileOpen: mnuFileOpenClick(); break;
        case miFolder: FolderClick(); break;
        case miDriveA: DriveAClick(); break;
        case miDriveB: DriveBClick(); break;
        case miExport: spcmdExportClick(); break;
        case miSnapshotSave: mnuFileSnapshotSaveClick(); break;
        // Exit is a request, like the close button of the floating window, and does nothing when
        // no handler is set.
        case miExit:
            if (onCloseRequest)
                onCloseRequest();
            break;
        case miAud1: case miAud2: case miAudStereo: case miAssociatedAudio: audioClick(item); break;
        case miKnots: SetSpeedUnits(0); break;
        case miKmh: SetSpeedUnits(1); break;
        case miMph: SetSpeedUnits(2); break;
        case miDdmmyy: SetDateFormat(0); break;
        case miMmddyy: SetDateFormat(1); break;
        case miYymmdd: SetDateFormat(2); break;
        case miAvi: SetCaptureType(1); break;
        case miWmv: SetCaptureType(0); break;
        // The tick still shows the state before the click, so a ticked item asks for 0 and an
        // unticked one for 1. The setter then changes the tick; the toggles below work alike.
        case miMaintainAspect: SetAspect(menus.isTicked(miMaintainAspect) ? 0 : 1); break;
        case miEmbedded: SetEmbedded(menus.isTicked(miEmbedded) ? 0 : 1); break;
        case miAnalytics: SetAnalytics(menus.isTicked(miAnalytics) ? 0 : 1); break;
        // The sense is reversed here: a tick means the limit is removed. Clicking a ticked item
        // therefore sends 1 and puts the limit back.
        case miRemoveLimit: SetMultiLimit(menus.isTicked(miRemoveLimit) ? 1 : 0); break;
        case miAbout:
            if (aboutBox != nullptr)
            {
                aboutBox->FormShow();
                showDialog(*aboutBox, aboutBox->caption, {});
            }
            break;
        default:
            // The embedded items have consecutive menu ids, so the distance from miGpsTimedate is
            // the item's index. SetEmbeddedItem uses the same sum the other way round for the
            // tick.
            if (item >= miGpsTimedate && item <= miVehicleData)
                SetEmbeddedItem(item - miGpsTimedate, menus.isTicked(item) ? 0 : 1);
            break;
    }
}

namespace
{
// A modal dialog window around a form that lives on; the form may refuse to be closed.
class FormDialogWindow : public juce::DialogWindow
{
public:
    FormDialogWindow(const juce::String& title, juce::Colour background, std::function<bool()> query)
        : juce::DialogWindow(title, background, true, true), canClose(std::move(query))
    {
    }
    // Asks the form first and stays open when the query answers false. Without a query it closes
    // with result 0.
    void closeButtonPressed() override
    {
        if (! canClose || canClose())
            exitModalState(0);
    }
    // Escape takes the same route as the close button, so it cannot get past the form's query.
    // Returning true marks the key as handled.
    bool escapeKeyPressed() override
    {
        closeButtonPressed();
        return true;
    }

private:
    std::function<bool()> canClose;
};
}

// Returns while the dialog is still open. Work that depends on its outcome belongs in the closed
// callback and not after the call.
void TVcrControl::showDialog(juce::Component& content, const juce::String& title, std::function<void(int)> closed,
                             std::function<bool()> canClose)
{
    // No owner is stored for this window, because the modal state started below deletes it when it
    // is dismissed.
    auto* window = new FormDialogWindow(title, getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
                                        std::move(canClose));
    window->setUsingNativeTitleBar(true);
    window->setResizable(false, false);
    // The content is shared and not owned, so deleting the window leaves the form ready for the
    // next time.
    window->setContentNonOwned(&content, true);
    window->centreAroundComponent(&main, window->getWidth(), window->getHeight());
    window->setVisible(true);
    // The last argument asks for the window's deletion after dismissal. A caller without a closed
    // callback gets a null one, as the about box does.
    window->enterModalState(true, closed ? juce::ModalCallbackFunction::create(closed) : nullptr, true);
}

// ---- transport --------------------------------------------------------------------------

void TVcrControl::windStepReset()
{
    // The tag holds the wind step in use, and 0 means none. The next click on Rewind or Forward
    // then begins its steps again from nextWindStep(0).
    spcmdRewind.tag = 0;
    spcmdForward.tag = 0;
    spcmdRewind.setHint("Rewind x2");
    spcmdForward.setHint("Forward x2");
}

void TVcrControl::spcmdPlayClick()
{
    windStepReset();
    const int mode = main.ReplayMode();
    // Any moving state counts as running, so a press while winding pauses. Pressing again from
    // stop or pause plays.
    if (mode != replayStop && mode != replayPause)
    {
        main.SetStatusText("PAUSE");
        if (auto* r = main.replay())
            r->Pause();
    }
    else
    {
        main.SetStatusText("Play");
        if (auto* r = main.replay())
            r->Play(false);
    }
    // The engine takes the command at once: the frame steps are there as soon as it pauses, not
    // only at the next state update a second later.
    followTransportState(main.ReplayMode());
}

void TVcrControl::spcmdRewindClick()
{
    // Changing direction starts afresh: the other button's step and hint are reset, while repeated
    // clicks on this one step on from its own tag.
    spcmdForward.tag = 0;
    spcmdForward.setHint("Forward x2");
    // The new step is stored first, since the engine call, the hint and the status text below all
    // read it from the tag.
    spcmdRewind.tag = nextWindStep(spcmdRewind.tag);
    if (auto* r = main.replay())
        r->Rewind(spcmdRewind.tag);
    spcmdRewind.setHint(rewindHint(spcmdRewind.tag));
    main.SetStatusText(windText("RWND x", spcmdRewind.tag));
    followTransportState(main.ReplayMode());
}

void TVcrControl::spcmdForwardClick()
{
    // Mirrors spcmdRewindClick with the directions exchanged.
    spcmdRewind.tag = 0;
    spcmdRewind.setHint("Rewind x2");
    spcmdForward.tag = nextWindStep(spcmdForward.tag);
    if (auto* r = main.replay())
        r->FastForward(spcmdForward.tag);
    spcmdForward.setHint(forwardHint(spcmdForward.tag));
    main.SetStatusText(windText("FFWD x", spcmdForward.tag));
    followTransportState(main.ReplayMode());
}

void TVcrControl::spcmdFrameReviewClick()
{
    // A single frame step ends any winding, so the step counters go back to their start as well.
    windStepReset();
    if (auto* r = main.replay())
        r->FrameReview();
    main.SetStatusText("FRWND");
}

void TVcrControl::spcmdFrameAdvanceClick()
{
    windStepReset();
    if (auto* r = main.replay())
        r->FrameAdvance();
    main.SetStatusText("FADV");
}

void TVcrControl::spcmdFullClick()
{
    // Segment and camera are read before SetLayout, so they describe the layout the operator was
    // looking at. The camera then fills the full view. When the selected segment is 0 no camera is
    // chosen here.
    const int s = main.SelectedSegment();
    const int c = main.SegmentCamera(s);
    multiLevel = 0;
    main.clearDoubleClickReturn();
    main.SetLayout(0);
    if (s != 0)
        main.SelectCamera(c);
}

void TVcrControl::spcmdMultiClick()
{
    // Each click moves on from the current level, and the preference tells nextMultiLevel whether
    // the limit applies.
    multiLevel = nextMultiLevel(multiLevel, prefs.multiLimit != 0);
    main.clearDoubleClickReturn();
    main.SetMaxSeg(1);
    main.SetLayout(multiLevel);
}

// Loads call this as well as the button, so it sets the toggle itself instead of relying on a
// click.
void TVcrControl::pressFull()
{
    spcmdFull.setToggleState(true, juce::dontSendNotification);
    spcmdFullClick();
}

void TVcrControl::pressPlay() { spcmdPlayClick(); }

// Goes straight to a given level without stepping. The toggle is set without a notification, so no
// click handler runs a second layout change.
void TVcrControl::SetMultiLevel(int level)
{
    multiLevel = level;
    (level != 0 ? spcmdMulti : spcmdFull).setToggleState(true, juce::dontSendNotification);
    main.SetLayout(multiLevel);
}

// The camera number comes from the caption, so the same button selects camera 1 or 17 depending on
// the bank. Captions must therefore begin with the number.
void TVcrControl::sbCamClick(int buttonIndex)
{
    if (buttonIndex >= 0 && buttonIndex < 16)
        main.SelectCamera(leadingInt(sbCam[buttonIndex].getButtonText()));
}

// Switches the sixteen buttons between the two banks. In bank 1 index 0 reads 17, and the Alt
// button names the bank that the next click brings, here 1-16. Enabled states and colours follow
// at the next UpdateCameraButtons.
void TVcrControl::sbAltClick()
{
    cameraBank = cameraBank == 0 ? 1 : 0;
    for (int i = 0; i < 16; ++i)
        sbCam[i].setButtonText(juce::String(cameraBank * 16 + i + 1));
    sbAlt.setButtonText(cameraBank == 0 ? "17-32" : "1-16");
}

void TVcrControl::UpdateCameraButtons(uint32_t present, uint32_t shown, uint32_t active)
{
    // The bank is taken from the first caption: 1 gives base 0 and 17 gives base 16.
    const int base = leadingInt(sbCam[0].getButtonText()) > 15 ? 16 : 0;
    for (int i = 0; i < 16; ++i)
    {
        // Bit n stands for camera n + 1. In the second bank button index 3 tests bit 19, which is
        // camera 20; the highest bit reached is 31, so the shift stays within 32 bits.
        const uint32_t bit = 1u << (base + i);
        sbCam[i].setEnabled((present & bit) != 0);
        juce::Colour colour = juce::Colours::black;
        // A camera on display is red even when it is also active. Green marks one that is active
        // but not displayed.
        if (shown & bit)
            colour = cameraRed;
        else if (active & bit)
            colour = cameraGreen;
        // Both text colours are set so that the caption looks the same whatever the button's
        // toggle state.
        sbCam[i].setColour(juce::TextButton::textColourOffId, colour);
        sbCam[i].setColour(juce::TextButton::textColourOnId, colour);
    }
}

void TVcrControl::audioClick(int item)
{
    auto& menus = main.menuState();
    // A click on a ticked item clears the ticks and sends 0. A click on an unticked one ticks it
    // alone and sends its number from the table.
    int choice = 0;
    if (menus.isTicked(item))
        for (auto& a : audioChoices)
            menus.setTicked(a[0], false);
    else
        for (auto& a : audioChoices)
        {
            menus.setTicked(a[0], a[0] == item);
            if (a[0] == item)
                choice = a[1];
        }
    main.SetAudioChannel(choice);
}

void TVcrControl::cmdGotoClick()
{
    // Filled in by readTimeEntry and used in the ok case alone.
    int32_t shown = 0;
    const auto timeText = mskGotoTime.getText().trim();
    const auto dateText = mskGotoDate.getText().trim();
    switch (readTimeEntry(timeText, dateText, prefs.dateFormat, shown))
    {
        case VcrTimeEntry::ok:
            // A jump ends winding, so the wind steps start over before the display is moved.
            windStepReset();
            main.Goto(shown);
            break;
        // Without a date there is no jump and no message, unlike the two cases below, which show
        // the entry back to the operator.
        case VcrTimeEntry::noDate:
            break;
        case VcrTimeEntry::badNumber:
        case VcrTimeEntry::badDate:
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "VCR",
                                                   "'" + timeText + " " + dateText + "' is not a valid time and date");
            break;
    }
}

void TVcrControl::lblGotoTimeDblClick() { main.toggleDiagnostics(); }

// Sets what depends on whether the picture moves. It runs on every state update and straight after
// play, rewind and forward clicks.
void TVcrControl::followTransportState(int mode)
{
    const bool halted = mode == replayStop || mode == replayPause;
    // An unlisted mode returns early, and the buttons keep the state they had.
    if (! halted && mode != replayPlay && mode != replayRewind && mode != replayFastForward)
        return;
    // Picture 2, the pause bars, means that something is moving. spcmdRecordMouseDown reads this
    // number to decide whether it must pause first.
    spcmdPlay.setPicture(halted ? 0 : 2);
    spcmdPlay.setHint(halted ? "Play" : "Pause");
    // Goto and the frame steps work from a standing picture, so they are enabled while halted.
    // EnableControls does not touch them. The casts give the mixed control types one common
    // pointer type for the list.
    for (juce::Component* c : { (juce::Component*) &cmdGoto, (juce::Component*) &mskGotoTime,
                                (juce::Component*) &mskGotoDate, (juce::Component*) &spcmdFrameAdvance,
                                (juce::Component*) &spcmdFrameReview })
        c->setEnabled(halted);
}

void TVcrControl::UpdatePlayState(int mode, int layout)
{
    if (mode == replayStop || mode == replayPause)
    {
        main.SetStatusText("Paused");
        windStepReset();
    }
    else if (mode == replayPlay)
    {
        main.SetStatusText("Play");
        // JUCE expects a component to be showing before it takes the focus, so that is tested
        // along with the enabled state.
        if (spcmdPlay.isEnabled() && spcmdPlay.isShowing())
            spcmdPlay.grabKeyboardFocus();
    }
    followTransportState(mode);
    // The layout can change without a press on this panel. Taking it over here makes the next
    // Multi click step on from what is really displayed.
    if (layout != multiLevel)
    {
        multiLevel = layout;
        if (layout == 0)
            spcmdFull.setToggleState(true, juce::dontSendNotification);
        else if (layout == 1)
            spcmdMulti.setToggleState(true, juce::dontSendNotification);
    }
    // A recording can end by itself. When the display reports none active, the red dot goes back
    // to the idle one, and the next press opens the dialog again.
    if (spcmdRecord.getPicture() == 15 && ! main.CaptureActive())
        spcmdRecord.setPicture(12);
    // A recording that could not be written (a full disc) ended like any other: the operator is told.
    if (const auto failure = main.TakeCaptureFailure(); failure.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "VCR", "The recording could not be written: " + failure + ".");
}

// Called with the outcome of a load. Switching on leaves the overview and its two arrows
// untouched, because these belong to a drive import and driveChosen enables them itself; switching
// off includes them.
void TVcrControl::EnableControls(bool on)
{
    for (juce::Component* c : { (juce::Component*) &spcmdPlay, (juce::Component*) &spcmdRecord,
                                (juce::Component*) &spcmdRewind, (juce::Component*) &spcmdForward,
                                (juce::Component*) &spcmdFull, (juce::Component*) &spcmdMulti,
                                (juce::Component*) &ZoomTimeline, (juce::Component*) &sbAlt })
        c->setEnabled(on);
    for (auto& b : sbCam)
        b.setEnabled(on);
    // Exported media cannot be exported again, so this button stays off there whatever the load
    // gave.
    spcmdExport.setEnabled(on && ! exportedMedia);
    if (! on)
        for (juce::Component* c : { (juce::Component*) &SelectionRwd, (juce::Component*) &SelectionAdv,
                                    (juce::Component*) &Timelinebar })
            c->setEnabled(false);
}

void TVcrControl::TimelineTimer()
{
    // The state is read once at the top, so the steps below work with the same values.
    const int start = main.StartTime(), end = main.EndTime(), current = main.CurrentTime();
    const int offset = main.TimeOffset();
    const uint32_t active = main.ActiveCameraMask();
    const int mode = main.ReplayMode();
    const auto fileName = main.ReplayFileName();

    // A start or end of 0 means there is no range. The offset is added in 64 bits so that the sum
    // cannot overflow an int.
    if (start != 0 && end != 0)
    {
        const int64_t ss = (int64_t) start + offset, se = (int64_t) end + offset;
        // The overview is repainted when the displayed range differs from the last one, not on
        // every tick.
        if (ss != shownStart || se != shownEnd)
        {
            shownStart = ss;
            shownEnd = se;
            PaintTimeline();
        }
    }
    else
        shownStart = shownEnd = 0;
    if (current != 0)
    {
        const int64_t shown = (int64_t) current + offset;
        // The position lines and labels are redrawn when the displayed time has moved, so a paused
        // picture costs no painting.
        if (shown != lastShownTime)
        {
            lastShownTime = shown;
            PaintTimeline();
            PaintZoomTimeline();
        }
    }

    // While halted the fields are open for typing, so they are left alone. Otherwise each tick
    // would overwrite what the operator is entering.
    if (current != 0 && mode != replayPause && mode != replayStop)
    {
        const int64_t shown = (int64_t) current + offset;
        mskGotoTime.setText(formatUtc("%H:%M:%S", shown), false);
        mskGotoDate.setText(formatUtc(dateTextPattern().toRawUTF8(), shown), false);
    }

    // Panel 0 belongs to the selection while the record button is idle. During the capture dialog
    // or a recording it holds their messages instead.
    if (spcmdRecord.getPicture() == 12)
    {
        // An error text from a failed capture is left standing and found by its word Error, so
        // that message must keep the word.
        if (statusPanels[0].getText().contains("Error"))
            spcmdExport.setPicture(17);
        else if (selection.complete())
        {
            // The marks are kept without the offset, which is added here for display, as it is for
            // the other times.
            setStatus(0, "Selected: " + formatUtc(longFormat().toRawUTF8(), (int64_t) selection.start + offset) + " - "
                             + formatUtc(longFormat().toRawUTF8(), (int64_t) selection.end + offset));
            spcmdExport.setPicture(16);
        }
        else
        {
            setStatus(0, {});
            spcmdExport.setPicture(17);
        }
    }
    else
        spcmdExport.setPicture(17);

    setStatus(1, fileName);
    UpdateCameraButtons(main.CameraMaskOfFile(), main.DisplayedCameraMask(), active);
    UpdatePlayState(mode, main.LayoutLevel());
    // Files found unreadable only when playback reached them.
    tellUnreadableRecordings();
}

// ---- timelines --------------------------------------------------------------------------

juce::String TVcrControl::longFormat() const
{
    // An unknown date format falls back to day, month, year, so a label can be formed in any case.
    // The two methods below do the same.
    auto* o = vcrDateOrder(prefs.dateFormat);
    return o != nullptr ? o->longFormat : "%H:%M:%S %d-%m-%y";
}

juce::String TVcrControl::shortFormat() const
{
    auto* o = vcrDateOrder(prefs.dateFormat);
    return o != nullptr ? o->shortFormat : "%d-%m-%y";
}

juce::String TVcrControl::dateTextPattern() const
{
    auto* o = vcrDateOrder(prefs.dateFormat);
    return o != nullptr ? o->dateText : "%d-%m-%y";
}

// Remembers the centre, so later rebuilds can ask for the same zoom window. A centre of 0 means
// that none has been chosen. The buffer has one code for each pixel column, with 100 as a stand-by
// width before the first layout.
void TVcrControl::BuildTimeline(int centre)
{
    const int width = Timelinebar.getWidth() > 0 ? Timelinebar.getWidth() : 100;
    zoomCentre = centre;
    // Filled with zeros first, so a column that GetGraph leaves alone has a defined value.
    mainGraph.assign((size_t) width, 0);
    main.GetGraph(mainGraph.data(), width, 0, centre);
    PaintTimeline();
}

// Follows BuildTimeline wherever the two are used, since that call is the one that passes the zoom
// centre; here the centre argument is 0.
void TVcrControl::BuildZoomTimeline()
{
    const int width = ZoomTimeline.getWidth() > 0 ? ZoomTimeline.getWidth() : 100;
    zoomGraph.assign((size_t) width, 0);
    // The graph kind depends on the overview: 1 when it is enabled after a drive import, otherwise
    // 2. The enabled state must therefore be settled before this runs.
    main.GetGraph(zoomGraph.data(), width, Timelinebar.isEnabled() ? 1 : 2, 0);
    PaintZoomTimeline();
}

namespace
{
// Writes five times: the first at the left edge, the last ending at the right edge and three
// centred on the quarters. For a width of 879 the centres are 219, 439 and 657.
void drawLabels(juce::Graphics& g, int width, const VcrTimelineLabels& labels, const juce::String& longFmt,
                const juce::String& middleFmt)
{
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(11.0f));
    const auto font = g.getCurrentFont();
    auto text = [&](int64_t t, const juce::String& fmt) { return formatUtc(fmt.toRawUTF8(), t); };
    auto write = [&](const juce::String& s, int x) {
        // A black box under the text keeps it readable over the coloured columns, so labels have
        // to be drawn after them.
        g.setColour(juce::Colours::black);
        g.fillRect(x, 0, font.getStringWidth(s), (int) std::ceil(font.getHeight()));
        g.setColour(juce::Colours::white);
        g.drawSingleLineText(s, x, (int) font.getAscent());
    };
    write(text(labels.times[0], longFmt), 2);
    const int centres[3] = { width / 4, width / 2, (width / 4) * 3 };
    for (int i = 0; i < 3; ++i)
    {
        const auto s = text(labels.times[i + 1], middleFmt);
        write(s, centres[i] - font.getStringWidth(s) / 2);
    }
    const auto last = text(labels.times[4], longFmt);
    write(last, width - font.getStringWidth(last));
}
}

void TVcrControl::PaintTimeline()
{
    // An image needs at least one pixel each way, also before the box has been laid out.
    const int W = std::max(1, Timelinebar.getWidth()), H = std::max(1, Timelinebar.getHeight());
    juce::Image picture(juce::Image::RGB, W, H, true);
    juce::Graphics g(picture);
    g.fillAll(juce::Colours::black);
    // A disabled overview stays plain black: no columns, marks or labels.
    if (Timelinebar.isEnabled())
    {
        for (int x = 0; x < (int) mainGraph.size(); ++x)
        {
            switch (mainGraph[(size_t) x])
            {
                // The recorded columns take the lower half. At height 34 they start at row 17 and
                // leave the top for the labels.
                case graphOverviewFirst: case graphOverviewSecond: g.setColour(timelineGreen); columnLine(g, x, H, H - H / 2); break;
                case graphOverviewZoomRecorded: g.setColour(timelineYellow); columnLine(g, x, H, H - H / 2); break;
                case graphOverviewZoomGap: g.setColour(timelineGrey); columnLine(g, x, H, H - H / 2); break;
                default: break;
            }
        }
        const int start = main.StartTime(), end = main.EndTime(), current = main.CurrentTime();
        // An empty range has no width to map times onto, so the position and the marks are
        // skipped.
        if (end != start)
        {
            if (current != 0)
            {
                g.setColour(juce::Colours::white);
                // The position line takes the lowest quarter. At height 34 it covers rows 26 to
                // 33, in front of the half-height columns.
                columnLine(g, timelineColumnOf(current, W, start, end - start), H, H - H / 4);
            }
            // Marks are drawn after the position line, so red wins where both fall in one column.
            // A mark of 0 is not set.
            g.setColour(timelineRed);
            for (int32_t mark : { selection.start, selection.end })
                if (mark != 0)
                    columnLine(g, timelineColumnOf(mark, W, start, end - start), H, H - H / 4);
        }
        // Labels use the range with the offset added, whereas columns and marks above use the
        // times without it. The two must not be mixed.
        if (shownStart != 0 && shownEnd != 0)
        {
            const auto labels = timelineLabels(shownStart, shownEnd);
            drawLabels(g, W, labels, longFormat(), labels.timesOnly ? juce::String("%H:%M:%S") : shortFormat());
        }
    }
    Timelinebar.picture = picture;
    Timelinebar.repaint();
}

void TVcrControl::PaintZoomTimeline()
{
    const int W = std::max(1, ZoomTimeline.getWidth()), H = std::max(1, ZoomTimeline.getHeight());
    juce::Image picture(juce::Image::RGB, W, H, true);
    juce::Graphics g(picture);
    g.fillAll(juce::Colours::black);
    g.setColour(timelineGreen);
    for (int x = 0; x < (int) zoomGraph.size(); ++x)
    {
        // A column where a new file begins is taller, so file borders stand out. At height 34 a
        // plain column is 12 pixels high and a new file's is 17.
        const auto v = zoomGraph[(size_t) x];
        if (v == graphZoomFirst || v == graphZoomSecond)
            columnLine(g, x, H, H - H / 4 - H / 8);
        else if (v == graphZoomFirstNewFile || v == graphZoomSecondNewFile)
            columnLine(g, x, H, H - H / 2);
    }
    // juce::Image shares its pixels between copies, so the lines and labels drawn through g below
    // still appear in the stored picture. With no zoom window the picture is already complete
    // here.
    ZoomTimeline.picture = picture;
    const int zs = main.ZoomStart(), ze = main.ZoomEnd(), offset = main.TimeOffset();
    const int span = ze - zs;
    if (span == 0)
        return;
    const int current = main.CurrentTime();
    if ((int64_t) current + offset != 0)
    {
        g.setColour(timelineYellow);
        // Times are placed relative to the zoom window's start and span, not to the whole
        // recording.
        columnLine(g, timelineColumnOf(current, W, zs, span), H, H - H / 2);
    }
    g.setColour(timelineRed);
    for (int32_t mark : { selection.start, selection.end })
        if (mark != 0)
            columnLine(g, timelineColumnOf(mark, W, zs, span), H, H - H / 2);
    if ((int64_t) zs + offset != 0 && (int64_t) ze + offset != 0)
    {
        VcrTimelineLabels labels;
        const int64_t s0 = (int64_t) zs + offset;
        labels.times[0] = s0;
        // The labels stand at quarters of the window in whole seconds. A span of 3600 gives 900,
        // 1800 and 2700 after the start; a span of 10 gives 2, 5 and 7.
        labels.times[1] = s0 + span / 4;
        labels.times[2] = s0 + span / 2;
        labels.times[3] = s0 + span / 2 + span / 4;
        labels.times[4] = (int64_t) ze + offset;
        drawLabels(g, W, labels, longFormat(), "%H:%M:%S");
    }
    ZoomTimeline.repaint();
}

// A left press centres the zoom window on the time under the pointer without moving playback. A
// right press keeps that time in clickTime for the marker menu.
void TVcrControl::timelinebarMouseDown(int x, bool left, bool right)
{
    const int start = main.StartTime(), end = main.EndTime();
    const int32_t t = timelineTimeAt(x, Timelinebar.getWidth(), start, end - start);
    vcrDebugPrint("Selected %f %d", 100.0 / std::max(1, Timelinebar.getWidth()) * x, x);
    vcrDebugPrint("Time %d (%s)", t, formatUtc("%H:%M:%S", t).toRawUTF8());
    if (left)
    {
        BuildTimeline(t);
        BuildZoomTimeline();
    }
    else if (right)
        clickTime = t;
}

void TVcrControl::zoomTimelineMouseDown(int x, bool left, bool right)
{
    const int zs = main.ZoomStart(), ze = main.ZoomEnd();
    // Without a zoom window there is no time under the pointer, and clickTime keeps its former
    // value.
    if (ze - zs == 0)
        return;
    // With 0 as the start the result is a distance in seconds from the window's left edge, which
    // both buttons then add to zs.
    const int32_t d = timelineTimeAt(x, ZoomTimeline.getWidth(), 0, ze - zs);
    if (left)
    {
        // GotoFile is given the time with the offset, while clickTime for a right press is kept
        // without it, like the selection's marks.
        const int32_t s = zs + main.TimeOffset() + d;
        windStepReset();
        main.GotoFile(s);
        // Both fields are filled at once, so the operator sees the new time before the next tick.
        mskGotoTime.setText(formatUtc("%H:%M:%S", s), false);
        mskGotoDate.setText(formatUtc(dateTextPattern().toRawUTF8(), s), false);
    }
    else if (right)
        clickTime = zs + d;
}

void TVcrControl::zoomTimelineMouseMove(int x)
{
    const int zs = main.ZoomStart(), ze = main.ZoomEnd();
    // Stays empty when there is no zoom window, which clears the tooltip and the panel.
    juce::String hint;
    if (ze - zs != 0)
        hint = formatUtc("%H:%M:%S", (int64_t) zs + main.TimeOffset() + timelineTimeAt(x, ZoomTimeline.getWidth(), 0, ze - zs));
    ZoomTimeline.setTooltip(hint);
    setStatus(2, hint);
}

// Returns before the operator has chosen. The choice works on the clickTime stored by the press
// that opened the menu, and result 0, a dismissed menu, does nothing.
void TVcrControl::showMarkersMenu(juce::Component& target)
{
    juce::PopupMenu m;
    m.addItem(1, "Mark Start");
    m.addItem(2, "Mark End");
    m.addItem(3, "Clear");
    m.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&target).withMousePosition(),
                    [safe = juce::Component::SafePointer<TVcrControl>(this)](int result) {
                        // The form may have been destroyed while the menu was open; the safe
                        // pointer is then null.
                        if (safe == nullptr)
                            return;
                        if (result == 1)
                            safe->MarkStartClick();
                        else if (result == 2)
                            safe->MarkEndClick();
                        else if (result == 3)
                            safe->ClearClick();
                    });
}

void TVcrControl::SelectionRwdClick()
{
    const int start = main.StartTime();
    // A centre of 0 means none chosen yet, so moving back begins from the recording's start.
    if (zoomCentre == 0)
        zoomCentre = start;
    vcrDebugPrint("Time (%s)", formatUtc("%H:%M:%S", zoomCentre).toRawUTF8());
    zoomCentre = zoomCentreBack(zoomCentre, start, main.ZoomHalfSpan());
    vcrDebugPrint("New Time (%s)", formatUtc("%H:%M:%S", zoomCentre).toRawUTF8());
    BuildTimeline(zoomCentre);
    BuildZoomTimeline();
}

void TVcrControl::SelectionAdvClick()
{
    const int start = main.StartTime(), end = main.EndTime(), half = main.ZoomHalfSpan();
    // Half a window after the start is the centre of the first full window, and moving on begins
    // from there.
    if (zoomCentre == 0)
        zoomCentre = start + half;
    vcrDebugPrint("Time (%s)", formatUtc("%H:%M:%S", zoomCentre).toRawUTF8());
    zoomCentre = zoomCentreOn(zoomCentre, start, end, half);
    vcrDebugPrint("New Time (%s)", formatUtc("%H:%M:%S", zoomCentre).toRawUTF8());
    BuildTimeline(zoomCentre);
    BuildZoomTimeline();
}

void TVcrControl::MarkStartClick()
{
    // The helper changes the selection and its result decides whether Export is enabled. On
    // exported media the button stays off in either case.
    if (markSelectionStart(selection, clickTime, main.EndTime()) && ! exportedMedia)
        spcmdExport.setEnabled(true);
    // Rebuilt whatever the result, so that the red lines match the selection. The same centre
    // keeps the zoom window in place.
    BuildTimeline(zoomCentre);
    BuildZoomTimeline();
}

void TVcrControl::MarkEndClick()
{
    // Same rule as for the start mark, though this helper is not given the recording's end.
    if (markSelectionEnd(selection, clickTime) && ! exportedMedia)
        spcmdExport.setEnabled(true);
    BuildTimeline(zoomCentre);
    BuildZoomTimeline();
}

void TVcrControl::ClearClick()
{
    // Both marks return to 0, the value that painting and the two dialogs treat as not set.
    selection = {};
    setStatus(0, {});
    spcmdExport.setPicture(17);
    BuildTimeline(zoomCentre);
    BuildZoomTimeline();
}

int TVcrControl::FilesInRange(int from, int to, juce::StringArray& list)
{
    return main.FilesInRange(from, to, list);
}

void TVcrControl::spcmdExportClick()
{
    // Playback is paused before the dialog opens, so the picture stands still while the range is
    // exported.
    if (auto* r = main.replay())
    {
        main.SetStatusText("PAUSE");
        r->Pause();
    }
    // The export form keeps no link to this panel. Its inputs are copied in here before each
    // showing, and exportDialogClosed copies the folder back.
    exportForm.destinationRoot = exportFolder;
    exportForm.namePrefix = main.SiteId();
    exportForm.start = selection.start;
    exportForm.end = selection.end;
    playerSettings = buildPlayerArguments(prefs);
    exportForm.playerSettings = playerSettings;
    exportForm.programFolder = programFolder;
    // With nothing marked the whole recording is offered. With a single mark this is skipped and
    // the test below fails, so no dialog opens.
    if (exportForm.start == 0 && exportForm.end == 0)
    {
        exportForm.start = main.StartTime();
        exportForm.end = main.EndTime();
    }
    if (exportForm.start != 0 && exportForm.end != 0)
    {
        // The form prepares itself from the values above, so FormShow must come after them and
        // before the dialog is displayed.
        exportForm.FormShow();
        showDialog(
            exportForm, "Export",
            [safe = juce::Component::SafePointer<TVcrControl>(this)](int) {
                if (safe != nullptr)
                    safe->exportDialogClosed();
            },
            [this] { return exportForm.FormCloseQuery(); });
    }
}

void TVcrControl::exportDialogClosed()
{
    exportForm.FormHide();
    // The folder chosen in the form becomes the start for the next export and is what SaveSettings
    // stores.
    exportFolder = exportForm.destinationRoot;
}

void TVcrControl::spcmdRecordMouseDown()
{
    vcrDebugPrint("spcmdRecordMouseDown %d", spcmdRecord.getPicture());
    // Any picture other than the idle 12 means that this press stops the capture. The picture is
    // reset here at once and does not wait for the next state update.
    if (spcmdRecord.getPicture() != 12)
    {
        spcmdRecord.setPicture(12);
        setStatus(0, {});
        main.StopCaptureToFile();
        spcmdRecord.setHint("Capture Display");
        return;
    }
    resumeAfterCapture = false;
    // Picture 2 means playing or winding. spcmdPlayClick then pauses, and the flag makes
    // captureDialogClosed press it again.
    if (spcmdPlay.getPicture() == 2)
    {
        spcmdPlayClick();
        resumeAfterCapture = true;
    }
    captureForm.destinationFolder = captureFolder;
    captureForm.programFolder = programFolder;
    captureForm.namePrefix = main.SiteId();
    captureForm.start = selection.start;
    captureForm.end = selection.end;
    // Without marks the capture covers 600 seconds, ten minutes, from the current position.
    if (captureForm.start == 0 && captureForm.end == 0)
    {
        captureForm.start = main.CurrentTime();
        captureForm.end = captureForm.start + 600;
    }
    const bool wmv = main.menuState().isTicked(miWmv);
    // Picture 13 also tells TimelineTimer to leave panel 0 alone while the dialog is open.
    spcmdRecord.setPicture(13);
    setStatus(0, wmv ? "Select Wmv..." : "Select Avi...");
    captureForm.extension = wmv ? ".wmv" : ".avi";
    captureForm.FormShow();
    showDialog(captureForm, "Screen Capture", [safe = juce::Component::SafePointer<TVcrControl>(this)](int) {
        if (safe != nullptr)
            safe->captureDialogClosed();
    });
}

// Runs whether the form was accepted or cancelled. Each path leaves the record button either on
// 15, recording, or on 12, idle.
void TVcrControl::captureDialogClosed()
{
    captureFolder = captureForm.destinationFolder;
    const bool wmv = captureForm.extension == ".wmv";
    const juce::String kind = wmv ? "Wmv" : "Avi";
    if (captureForm.accepted)
    {
        setStatus(0, "Selected " + kind + "..." + captureForm.path);
        // A range of zero or negative length never reaches the display, because the first test
        // fails and the error branch is taken. The last argument is a length in seconds and not an
        // end time.
        if (captureForm.end > captureForm.start
            && main.StartCaptureToFile(captureForm.path, captureForm.start, captureForm.fullRate,
                                       captureForm.end - captureForm.start))
        {
            spcmdRecord.setPicture(15);
            spcmdRecord.setHint("Stop Capture");
            setStatus(0, (captureForm.fullRate ? "Fullrate Recording To " : "Display Currently Recording To ") + kind + "...");
        }
        else
        {
            // TimelineTimer looks for the word Error in this text and then leaves the message
            // standing.
            setStatus(0, "Error Saving " + kind);
            spcmdRecord.setPicture(12);
        }
    }
    else
    {
        setStatus(0, {});
        spcmdRecord.setPicture(12);
    }
    // Playback that was paused for the dialog goes on after every outcome, also a cancel. The flag
    // is cleared first so that it serves for one dialog.
    if (resumeAfterCapture)
    {
        resumeAfterCapture = false;
        spcmdPlayClick();
    }
}

// ---- settings ---------------------------------------------------------------------------

void TVcrControl::LoadSettings()
{
    // Keeping the store marks the settings as loaded, and SaveSettings writes nothing without it.
    settingsStore = std::make_unique<VcrSettingsStore>(settingsFile);
    for (const auto& v : settingsStore->read(prefs))
        ApplyParam(v);
}

void TVcrControl::SaveSettings()
{
    // Null before LoadSettings has run and after a failed start, when stored settings must not be
    // replaced.
    if (settingsStore == nullptr)
        return;
    // The folders in use are kept in their own fields and are copied into the preferences just
    // before writing.
    prefs.initialDir = lastFolder;
    prefs.exportDest = exportFolder;
    prefs.captureDest = captureFolder;
    // A failed write is logged and nothing more, since this also runs while the form is being
    // destroyed.
    if (auto r = settingsStore->write(prefs); r.failed())
        vcrDebugPrint("VcrControl: settings not saved: %s", r.getErrorMessage().toRawUTF8());
}

// The common entry for stored settings and command line values, so both have the same effects as
// the menu.
void TVcrControl::ApplyParam(const VcrPreferenceValue& v)
{
    switch (v.key)
    {
        case VcrPreferenceKey::aspect: SetAspect(v.number); break;
        case VcrPreferenceKey::embedded: SetEmbedded(v.number); break;
        case VcrPreferenceKey::vsd: SetAnalytics(v.number); break;
        case VcrPreferenceKey::speedUnits: SetSpeedUnits(v.number); break;
        case VcrPreferenceKey::embeddedItem: SetEmbeddedItem(v.item, v.number); break;
        case VcrPreferenceKey::captureType: SetCaptureType(v.number); break;
        case VcrPreferenceKey::dateFormat: SetDateFormat(v.number); break;
        case VcrPreferenceKey::multiLimit: SetMultiLimit(v.number); break;
        // The opening folder is checked and may be replaced, so a removed folder does not come
        // back. The export and capture folders below are taken as given.
        case VcrPreferenceKey::initialDir: prefs.initialDir = lastFolder = startingFolder(v.text, programFolder); break;
        case VcrPreferenceKey::exportDest: prefs.exportDest = exportFolder = v.text; break;
        case VcrPreferenceKey::captureDest: prefs.captureDest = captureFolder = v.text; break;
    }
}

// Updates three places together: the preference to be saved, the menu tick and the display.
// Changing one of them elsewhere would let them drift apart; the setters that follow keep the same
// rule.
void TVcrControl::SetAspect(int v)
{
    prefs.aspect = v;
    main.menuState().setTicked(miMaintainAspect, v != 0);
    main.SetAspect(v);
}

void TVcrControl::SetEmbedded(int v)
{
    prefs.embedded = v;
    main.menuState().setTicked(miEmbedded, v != 0);
    main.SetEmbedded(v);
}

void TVcrControl::SetAnalytics(int v)
{
    prefs.vsd = v;
    main.menuState().setTicked(miAnalytics, v != 0);
    main.SetAnalytics(v);
}

void TVcrControl::SetSpeedUnits(int u)
{
    prefs.speedUnits = u;
    main.SetSpeedUnits(u);
    // The order matches the unit numbers: 0 knots, 1 km/h, 2 mph. Another number is stored and
    // passed on but leaves the ticks unchanged.
    const int items[3] = { miKnots, miKmh, miMph };
    if (u >= 0 && u <= 2)
        main.menuState().tickAlone(items[u], { miKnots, miKmh, miMph });
}

void TVcrControl::SetEmbeddedItem(int item, int v)
{
    // The index may come from a settings file or the command line, so it is checked before it
    // reaches the array.
    if (item < 0 || item >= vcrEmbeddedItemCount)
        return;
    prefs.embeddedItems[(size_t) item] = v;
    main.menuState().setTicked(miGpsTimedate + item, v != 0);
    main.SetEmbeddedItem(item, v);
}

void TVcrControl::SetCaptureType(int t)
{
    prefs.captureType = t;
    main.SetCaptureType(t);
    // 0 is WMV and 1 is AVI. The tick matters beyond the menu: spcmdRecordMouseDown reads it to
    // choose the file extension.
    if (t == 0 || t == 1)
        main.menuState().tickAlone(t == 0 ? miWmv : miAvi, { miWmv, miAvi });
}

void TVcrControl::SetDateFormat(int f)
{
    prefs.dateFormat = f;
    // An unknown format changes neither the menu nor the display. The table below has three
    // entries indexed by f, so a format added to vcrDateOrder needs an item here too.
    if (auto* order = vcrDateOrder(f))
    {
        const int items[3] = { miDdmmyy, miMmddyy, miYymmdd };
        main.menuState().tickAlone(items[f], { miDdmmyy, miMmddyy, miYymmdd });
        main.SetDateFormat(order->displayFormat);
        lblGotoDate.setText(order->label, juce::dontSendNotification);
        gotoDateMask = order->mask;
        // A date typed in the former order would be read wrongly in the new one, so the field is
        // emptied.
        mskGotoDate.setText({}, false);
    }
    captureForm.SetDateFormat(f);
    exportForm.SetDateFormat(f);
}

void TVcrControl::SetMultiLimit(int v)
{
    prefs.multiLimit = v;
    // The menu item says that the limit is removed, so it is ticked when the preference is 0.
    main.menuState().setTicked(miRemoveLimit, v == 0);
}

// ---- opening ----------------------------------------------------------------------------

void TVcrControl::IsExportedMedia()
{
    exportedMedia = false;
    mediaRoot = findExportedMediaRoot(mediaProgramFolder);
    // An empty File means that no exported media was found. Otherwise the drive items are turned
    // off, since this run plays what the media holds.
    if (mediaRoot != juce::File())
    {
        exportedMedia = true;
        main.menuState().setEnabled(miDriveA, false);
        main.menuState().setEnabled(miDriveB, false);
    }
}

void TVcrControl::tellUnreadableRecordings()
{
    // Called after loads and on each tick, so the usual case is an empty list and a quick return.
    const auto named = main.TakeUnreadableFiles();
    if (named.isEmpty())
        return;
    constexpr int listed = 10;   // the box shows 2048 characters at most
    juce::StringArray lines;
    // At most ten names are listed. With 13 files the box shows ten names and then "and 3 more".
    for (int i = 0; i < juce::jmin(listed, named.size()); ++i)
        lines.add(named[i]);
    if (named.size() > listed)
        lines.add("and " + juce::String(named.size() - listed) + " more");
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "VCR",
                                           (named.size() == 1 ? juce::String("This recording cannot be read and is not played:\n")
                                                              : juce::String("These recordings cannot be read and are not played:\n"))
                                               + lines.joinIntoString("\n"));
}

// The common end of opening a folder or exported media. Controls are enabled first, and the old
// marks are dropped because they refer to times in the previous recordings.
void TVcrControl::afterSuccessfulLoad(bool play)
{
    EnableControls(true);
    main.SetMaxSeg(0);
    selection = {};
    pressFull();
    if (play)
        pressPlay();
    BuildTimeline(0);
    BuildZoomTimeline();
}

void TVcrControl::CheckExportedMedia()
{
    // The segments are cleared before the media is opened, as in the other ways of loading.
    main.ResetSegments(0);
    const auto folder = exportedRecordingsFolder(mediaRoot);
    // An empty folder result skips the opening, and the controls are then turned off just as for a
    // failed load.
    if (folder != juce::File() && main.OpenParFiles(folder, true))
        afterSuccessfulLoad(true);
    else
        EnableControls(false);
    tellUnreadableRecordings();
}

// The overview, its arrows and the second drive belong to an imported first drive. They are turned
// off before another source is chosen, and driveChosen turns them on again.
void TVcrControl::disableTimelineForLoad()
{
    SelectionRwd.setEnabled(false);
    SelectionAdv.setEnabled(false);
    Timelinebar.setEnabled(false);
    main.menuState().setEnabled(miDriveB, false);
}

void TVcrControl::mnuFileOpenClick()
{
    // The engine is stopped before the chooser opens, so nothing plays while its recordings are
    // about to be replaced.
    if (auto* r = main.replay())
        r->Stop();
    main.SetStatusText("LOADING");
    disableTimelineForLoad();
    // The framework's chooser takes no typed name when several files may be chosen.
    OpenFilesChooser::launch("Open", juce::File(lastFolder), "*.par;*.PAR;*",
                             [safe = juce::Component::SafePointer<TVcrControl>(this)](const juce::Array<juce::File>& files) {
                                 if (safe != nullptr)
                                     safe->openFilesChosen(files);
                             },
                             "Par");
}

void TVcrControl::openFilesChosen(const juce::Array<juce::File>& files)
{
    // An empty list is a cancelled chooser. Returning before ResetSegments leaves the segments as
    // they were.
    if (files.isEmpty())
    {
        main.SetStatusText("LOADING CANCELED");
        return;
    }
    main.ResetSegments(0);
    if (files.size() == 1)
    {
        if (files[0].existsAsFile())
        {
            lastFolder = prefs.initialDir = files[0].getParentDirectory().getFullPathName();
            EnableControls(main.LoadParFile(files[0].getFullPathName()) != 0);
        }
    }
    else
    {
        // When several files are chosen, the first one's folder is where the next chooser starts.
        lastFolder = prefs.initialDir = files[0].getParentDirectory().getFullPathName();
        juce::StringArray paths;
        for (const auto& f : files)
            paths.add(f.getFullPathName());
        EnableControls(main.LoadParFiles(paths) != 0);
    }
    tellUnreadableRecordings();
    main.SetMaxSeg(0);
    selection = {};
    pressFull();
    pressPlay();
    BuildTimeline(0);
    BuildZoomTimeline();
}

void TVcrControl::FolderClick()
{
    if (auto* r = main.replay())
        r->Stop();
    main.SetStatusText("LOADING");
    disableTimelineForLoad();
    // The chooser is a member because launchAsync returns at once and the object must live until
    // the callback. Opening another chooser replaces it.
    chooser = std::make_unique<juce::FileChooser>("Select Video Folder", juce::File(lastFolder), juce::String(), desktopFileDialogsAvailable());
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                         [safe = juce::Component::SafePointer<TVcrControl>(this)](const juce::FileChooser& fc) {
                             if (safe != nullptr)
                                 safe->folderChosen(fc.getResult());
                         });
}

void TVcrControl::folderChosen(const juce::File& folder)
{
    // An empty File means the operator cancelled, and the segments are not reset.
    if (folder == juce::File())
    {
        main.SetStatusText("LOADING CANCELED");
        return;
    }
    main.ResetSegments(0);
    lastFolder = prefs.initialDir = folder.getFullPathName();
    const bool loaded = main.OpenParFiles(folder, true) != 0;
    // Told before the result is tested, so the operator learns of unreadable files after a failed
    // load as well.
    tellUnreadableRecordings();
    if (! loaded)
    {
        EnableControls(false);
        return;
    }
    afterSuccessfulLoad(true);
}

void TVcrControl::DriveAClick()
{
    if (auto* r = main.replay())
        r->Stop();
    main.SetStatusText("STOP");
    disableTimelineForLoad();
    chooser = std::make_unique<juce::FileChooser>("Select Video Drive 1", juce::File(), juce::String(), desktopFileDialogsAvailable());
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                         [safe = juce::Component::SafePointer<TVcrControl>(this)](const juce::FileChooser& fc) {
                             if (safe != nullptr && fc.getResult() != juce::File())
                                 safe->driveChosen(fc.getResult(), false);
                         });
}

void TVcrControl::DriveBClick()
{
    if (auto* r = main.replay())
        r->Stop();
    main.SetStatusText("STOP");
    // Written out instead of calling disableTimelineForLoad, which would also turn off the menu
    // item for the second drive.
    SelectionRwd.setEnabled(false);
    SelectionAdv.setEnabled(false);
    Timelinebar.setEnabled(false);
    chooser = std::make_unique<juce::FileChooser>("Append Video Drive 2", juce::File(), juce::String(), desktopFileDialogsAvailable());
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                         [safe = juce::Component::SafePointer<TVcrControl>(this)](const juce::FileChooser& fc) {
                             if (safe != nullptr && fc.getResult() != juce::File())
                                 safe->driveChosen(fc.getResult(), true);
                         });
}

void TVcrControl::driveChosen(const juce::File& folder, bool secondDrive)
{
    main.ResetSegments(0);
    const auto index = masterIndexForFolder(folder);
    vcrDebugPrint("Drive %s", mountRootOf(folder).getFullPathName().toRawUTF8());
    // A folder without an index file ends the import here, with the segments already reset.
    if (! index.existsAsFile())
        return;
    vcrDebugPrint(secondDrive ? "Found vidctrl on Drive 2" : "Found vidctrl on Drive 1");
    // The second drive is appended to what the first import gave; the first drive begins a new
    // index.
    const int ok = secondDrive ? main.AppendMasterIndex(index.getFullPathName())
                               : main.ImportMasterIndex(index.getFullPathName());
    tellUnreadableRecordings();
    if (! ok)
    {
        EnableControls(false);
        return;
    }
    // A second drive can be appended once a first one has been imported, so its menu item becomes
    // available here.
    if (! secondDrive)
        main.menuState().setEnabled(miDriveB, true);
    EnableControls(true);
    main.SetMaxSeg(0);
    selection = {};
    pressFull();
    // EnableControls(true) leaves these three off. They must be on before the graphs are built,
    // since PaintTimeline draws nothing on a disabled overview and BuildZoomTimeline picks its
    // graph kind by it.
    SelectionRwd.setEnabled(true);
    SelectionAdv.setEnabled(true);
    Timelinebar.setEnabled(true);
    BuildTimeline(0);
    BuildZoomTimeline();
}

void TVcrControl::mnuFileSnapshotSaveClick()
{
    chooser = std::make_unique<juce::FileChooser>("Save SnapShot", juce::File(lastFolder), "*.jpg;*.jpeg", desktopFileDialogsAvailable());
    chooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                         [safe = juce::Component::SafePointer<TVcrControl>(this)](const juce::FileChooser& fc) {
                             if (safe == nullptr || fc.getResult() == juce::File())
                                 return;
                             auto file = fc.getResult();
                             // The extension is added before the test for an existing file, so the
                             // question concerns the name that will really be written.
                             if (file.getFileExtension().isEmpty())
                                 file = file.withFileExtension(".jpg");
                             safe->lastFolder = safe->prefs.initialDir = file.getParentDirectory().getFullPathName();
                             // A new file needs no question and is saved at once; an existing one
                             // waits for the answer.
                             if (! file.exists())
                             {
                                 safe->snapshotChosen(file, true);
                                 return;
                             }
                             // Returns immediately because a callback is given. The file is
                             // captured by value, and the form is checked again since it may be
                             // gone by the time of the answer.
                             juce::AlertWindow::showOkCancelBox(
                                 juce::MessageBoxIconType::QuestionIcon, "VCR",
                                 "Do you really want to overwrite " + file.getFileName() + " ?", "Yes", "No", nullptr,
                                 juce::ModalCallbackFunction::create([safe, file](int yes) {
                                     if (safe != nullptr)
                                         safe->snapshotChosen(file, yes != 0);
                                 }));
                         });
}

void TVcrControl::snapshotChosen(const juce::File& file, bool confirmedOverwrite)
{
    // The answer No arrives here as false and leaves the existing file untouched. A file that does
    // not exist is written either way.
    if (file.exists() && ! confirmedOverwrite)
        return;
    main.SaveSnapshot(file.getFullPathName());
}
