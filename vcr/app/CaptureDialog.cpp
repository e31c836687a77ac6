/*
 * Collects the range, file name, folder and frame-rate choice for a capture and moves the replay
 * to the chosen start. FormShow turns start and end into text, and edits travel back through
 * readPair and ValidateTimes into the same two integers. Those integers exclude main.TimeOffset(),
 * while the fields show times with it added. SetDateFormat blanks the dates, so FormShow has to
 * run after it to fill them. cmdCaptureClick stores path and fullRate, sets accepted and closes
 * the dialog, or shows an error and leaves it open.
 */
#include "CaptureDialog.h"
#include "DebugPrint.h"
#include "MainForm.h"
#include "VcrDates.h"
#include "DesktopDialogs.h"

namespace
{
void styleEdit(juce::TextEditor& e)
{
    e.setFont(juce::Font(15.0f));
    // Eight characters are just enough for "00:00:00" or "00/00/00".
    e.setInputRestrictions(8, "0123456789 :-/");
}

// Reads one edit pair (time, date) by the date order into seconds since 1970 minus the offset.
bool readPair(const juce::TextEditor& time, const juce::TextEditor& date, int format, int offset, int& out)
{
    int32_t shown = 0;
    if (readTimeEntry(time.getText(), date.getText(), format, shown) != VcrTimeEntry::ok)
        return false;
    // FormShow adds the offset and this takes it off: with an offset of 3600, a shown 7200 is
    // stored as 3600. When the read fails, out keeps its old value.
    out = shown - offset;
    return true;
}

juce::String notReadable(const char* which, const juce::TextEditor& time, const juce::TextEditor& date)
{
    return juce::String("Error: ") + which + " '" + time.getText().trim() + " " + date.getText().trim()
           + "' is not a valid time and date";
}
}

TScreenCapture::TScreenCapture(TDisp& m) : main(m)
{
    const char* texts[5] = { "Start", "End", "Filename", "hh:mm:ss", "hh:mm:ss" };
    for (int i = 0; i < 5; ++i)
    {
        labels[i].setText(texts[i], juce::dontSendNotification);
        addAndMakeVisible(labels[i]);
    }
    for (auto* l : { &lblStartDate, &lblEndDate })
    {
        l->setText("dd/mm/yy", juce::dontSendNotification);
        addAndMakeVisible(*l);
    }
    for (auto* e : { &mskStartTime, &mskStartDate, &mskEndTime, &mskEndDate })
    {
        styleEdit(*e);
        addAndMakeVisible(*e);
    }
    mskStartTime.setText("00:00:00", false);
    mskEndTime.setText("00:00:00", false);
    mskStartDate.setText("00/00/00", false);
    mskEndDate.setText("00/00/00", false);
    // The start fields get a handler because a new start moves the replay. An edited end waits
    // until ValidateTimes next runs, at the latest on Capture.
    mskStartTime.onTextChange = [this] { startFieldChanged(); };
    mskStartDate.onTextChange = [this] { startFieldChanged(); };
    for (auto* e : { &mskStartDate, &mskEndDate })
        e->setTextToShowWhenEmpty(vcrEmptyDateField, juce::Colours::grey);
    addAndMakeVisible(ExportFolder);
    addAndMakeVisible(RootFolder);
    RootFolder.setTooltip("Select Export Destination");
    RootFolder.onClick = [this] { RootFolderClick(); };
    addAndMakeVisible(cmdCapture);
    cmdCapture.onClick = [this] { cmdCaptureClick(); };
    addAndMakeVisible(fullRateBox);
    fullRateBox.onClick = [this] { fullRateClick(); };
    addAndMakeVisible(status);
    setSize(clientWidth, clientHeight);
}

void TScreenCapture::SetDateFormat(int format)
{
    dateFormat = format;
    auto* order = vcrDateOrder(format);
    if (order == nullptr)
        return;
    lblStartDate.setText(order->label, juce::dontSendNotification);
    lblEndDate.setText(order->label, juce::dontSendNotification);
    dateMask = order->mask;
    // Dates left in the previous order could be read with day and month swapped, so both are
    // cleared. The flag keeps startFieldChanged from acting on the blanks.
    initialising = true;
    mskStartDate.setText({}, false);
    mskEndDate.setText({}, false);
    initialising = false;
}

void TScreenCapture::FormShow()
{
    auto* order = vcrDateOrder(dateFormat);
    const char* datePattern = order != nullptr ? order->dateText : "%d-%m-%y";
    const char* stampPattern = order != nullptr ? order->stampFormat : "%H%M%S-%d%m%y";
    if (destinationFolder.isEmpty())
        destinationFolder = programFolder;
    initialising = true;
    const int offset = main.TimeOffset();
    const int64_t t = (int64_t) start + offset;
    mskStartTime.setText(formatUtc("%H:%M:%S", t), false);
    mskStartDate.setText(formatUtc(datePattern, t), false);
    fileName = proposedName(stampPattern, t);
    ExportFolder.setText(fileName, false);
    const int64_t e = (int64_t) end + offset;
    mskEndTime.setText(formatUtc("%H:%M:%S", e), false);
    mskEndDate.setText(formatUtc(datePattern, e), false);
    status.setText({}, juce::dontSendNotification);
    cmdCapture.setVisible(true);
    // The comparison uses start without the offset, but GotoFile is given the shown time. A replay
    // already at the start is not moved.
    if (main.CurrentTime() != start)
        main.GotoFile(start + offset);
    // The tick stays as the user left it: a full-rate user captures at full rate every time.
    initialising = accepted = fullRate = false;
}

juce::String TScreenCapture::proposedName(const char* stampPattern, int64_t shownStart) const
{
    // No dot is added before the extension, so it has to bring its own. With no prefix and
    // "%H%M%S-%d%m%y", a shown 13:05:09 on 2 March 2024 gives "Capture-130509-020324" plus the
    // extension.
    return (namePrefix.isNotEmpty() ? namePrefix : juce::String("Capture")) + "-" + formatUtc(stampPattern, shownStart) + extension;
}

// The start is settled first: if it does not read, the result is 0 and neither value changes. An
// end that does not read keeps its old value. A new end is stored without affecting the result,
// which tells startFieldChanged whether to jump.
int TScreenCapture::ValidateTimes()
{
    for (auto* e : { &mskStartTime, &mskStartDate, &mskEndTime, &mskEndDate })
        if (splitFieldTriple(e->getText()).anyEmpty())
            return 0;
    const int offset = main.TimeOffset();
    int changed = 0;
    int value = 0;
    if (! readPair(mskStartTime, mskStartDate, dateFormat, offset, value))
        return 0;
    if (value != start)
    {
        vcrDebugPrint("Capture Start time changed");
        start = value;
        changed = 1;
    }
    if (readPair(mskEndTime, mskEndDate, dateFormat, offset, value) && value != end)
    {
        vcrDebugPrint("Capture End time changed");
        end = value;
    }
    return changed;
}

juce::String TScreenCapture::unreadableTimes() const
{
    int ignored = 0;
    if (! readPair(mskStartTime, mskStartDate, dateFormat, 0, ignored))
        return notReadable("Start", mskStartTime, mskStartDate);
    if (! readPair(mskEndTime, mskEndDate, dateFormat, 0, ignored))
        return notReadable("End", mskEndTime, mskEndDate);
    return {};
}

void TScreenCapture::startFieldChanged()
{
    if (initialising)
        return;
    // A start that does not read is said so and moves nothing; the replay jumps only to what
    // the fields show.
    int ignored = 0;
    if (! readPair(mskStartTime, mskStartDate, dateFormat, 0, ignored))
    {
        status.setText(notReadable("Start", mskStartTime, mskStartDate), juce::dontSendNotification);
        return;
    }
    status.setText({}, juce::dontSendNotification);
    // This runs on each text change, so the jump waits for a start that both reads and differs
    // from the stored one.
    if (ValidateTimes() == 1)
    {
        // The proposed name carries the start: it follows a start the user picks, unless the
        // user has named the file already.
        if (ExportFolder.getText() == fileName)
        {
            auto* order = vcrDateOrder(dateFormat);
            // fileName has to change together with the field, or the next new start would take
            // this proposal for a name the user typed.
            fileName = proposedName(order != nullptr ? order->stampFormat : "%H%M%S-%d%m%y", (int64_t) start + main.TimeOffset());
            ExportFolder.setText(fileName, false);
        }
        main.GotoFile(start + main.TimeOffset());
    }
}

void TScreenCapture::fullRateClick()
{
    // Full-rate capture works on the single view.
    if (fullRateBox.getToggleState())
        main.SetLayout(0);
}

void TScreenCapture::RootFolderClick()
{
    // launchAsync returns at once, so the chooser is a member that outlives this call. The dialog
    // may be gone when the callback runs, hence the SafePointer. Cancelling yields an empty File
    // and keeps the old folder.
    chooser = std::make_unique<juce::FileChooser>("Select Capture Destination Folder", juce::File(destinationFolder), juce::String(), desktopFileDialogsAvailable());
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                         [safe = juce::Component::SafePointer<TScreenCapture>(this)](const juce::FileChooser& fc) {
                             if (safe != nullptr && fc.getResult() != juce::File())
                                 safe->destinationFolder = fc.getResult().getFullPathName();
                         });
}

void TScreenCapture::cmdCaptureClick()
{
    const juce::File folder(destinationFolder);
    // Without the parent test, createDirectory would also create missing folders further up the
    // path.
    if (! folder.isDirectory() && folder.getParentDirectory().isDirectory())
    {
        folder.createDirectory();
        juce::Thread::sleep(100);
    }
    status.setText({}, juce::dontSendNotification);
    // The name becomes one plain file name: no folder parts can move the capture elsewhere.
    const auto name = juce::File::createLegalFileName(ExportFolder.getText().trim().replaceCharacter('/', '_'));
    // "." and ".." would resolve to the folder itself or its parent instead of a file inside it.
    if (name.isEmpty() || name == "." || name == "..")
    {
        status.setText("Error: Please Specify Capture Filename", juce::dontSendNotification);
        return;
    }
    // A range the user cannot see in the fields is never captured: the dialog stays open.
    const auto unreadable = unreadableTimes();
    if (unreadable.isNotEmpty())
    {
        status.setText(unreadable, juce::dontSendNotification);
        return;
    }
    // Both pairs are known to read by now, so this brings start and end in line with the fields,
    // including an end edited last.
    ValidateTimes();
    path = folder.getChildFile(name).getFullPathName();
    vcrDebugPrint("%s", path.toRawUTF8());
    fullRate = fullRateBox.getToggleState();
    // The results must be in place before close, because ending the modal state lets the caller go
    // on to read them.
    accepted = true;
    close(1);
}

void TScreenCapture::close(int result)
{
    if (auto* dw = findParentComponentOfClass<juce::DialogWindow>())
        dw->exitModalState(result);
}

void TScreenCapture::resized()
{
    labels[0].setBounds(16, 14, 40, 20);
    labels[1].setBounds(16, 40, 40, 20);
    labels[3].setBounds(60, 0, 70, 14);
    lblStartDate.setBounds(140, 0, 70, 14);
    mskStartTime.setBounds(60, 14, 75, 22);
    mskStartDate.setBounds(140, 14, 75, 22);
    mskEndTime.setBounds(60, 40, 75, 22);
    mskEndDate.setBounds(140, 40, 75, 22);
    // The headings above the start row serve both rows, so the end row's own are hidden.
    lblEndDate.setVisible(false);
    labels[4].setVisible(false);
    labels[2].setBounds(16, 70, 60, 20);
    ExportFolder.setBounds(80, 70, 190, 22);
    RootFolder.setBounds(274, 70, 28, 22);
    fullRateBox.setBounds(16, 98, 140, 22);
    cmdCapture.setBounds(200, 98, 100, 26);
    status.setBounds(0, getHeight() - 20, getWidth(), 20);
}

void TScreenCapture::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}
