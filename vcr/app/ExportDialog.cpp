/*
 * Lets the user set a start time, an end time and a destination folder, then copies the recording
 * files of that range there on a CopyThread. FormShow fills the fields from start and end, and
 * cmdExportClick reads them back through ValidateTimes, collects the file list and starts the
 * thread. The thread reports through callbacks that are posted to the message thread before they
 * touch a control. Stopping does not wait: stopCopy moves the running copy into stoppedCopies,
 * which dropEndedCopies clears or the next export takes over.
 */
#include "ExportDialog.h"
#include "ControlForm.h"
#include "DebugPrint.h"
#include "MainForm.h"
#include "VcrDates.h"
#include "DesktopDialogs.h"
#include <algorithm>

namespace
{
// The site id comes from the recording: it may name only one folder of the destination.
juce::String plainName(const juce::String& text)
{
    // Separators become underscores before createLegalFileName would drop them, so "a/b" gives
    // "a_b" and "../x" gives ".._x", one folder name in either case.
    auto name = juce::File::createLegalFileName(text.trim().replaceCharacter('/', '_').replaceCharacter('\\', '_'));
    // These two names would still point at the destination itself or its parent, so they count as
    // no name.
    return name == "." || name == ".." ? juce::String() : name;
}

// Converts the time and date as shown to recording time by taking off the display offset. On
// failure out stays untouched, and dateBlank tells an empty date from an unreadable entry.
bool readPair(const juce::TextEditor& time, const juce::TextEditor& date, int format, int offset, int& out,
              bool& dateBlank)
{
    int32_t shown = 0;
    const auto outcome = readTimeEntry(time.getText(), date.getText(), format, shown);
    dateBlank = outcome == VcrTimeEntry::noDate;
    if (outcome != VcrTimeEntry::ok)
        return false;
    out = shown - offset;
    return true;
}
}

TParExport::TParExport(TDisp& m) : main(m)
{
    // The order matters to resized(), which places these labels by index: 3 and 4 are the time
    // hints.
    const char* texts[5] = { "Start", "End", "Destination Folder", "hh:mm:ss", "hh:mm:ss" };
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
        e->setFont(juce::Font(15.0f));
        // Eight characters hold exactly hh:mm:ss or dd/mm/yy.
        e->setInputRestrictions(8, "0123456789 :-/");
        addAndMakeVisible(*e);
    }
    mskStartTime.setText("  :  :  ", false);
    mskEndTime.setText("  :  :  ", false);
    mskStartDate.setText("  /  /  ", false);
    mskEndDate.setText("  /  /  ", false);
    addAndMakeVisible(ProgressBar1);
    addAndMakeVisible(cmdExport);
    // Added hidden, because it shares its place with cmdExport and the two are swapped when an
    // export starts or ends.
    addChildComponent(cmdCancel);
    cmdExport.onClick = [this] { cmdExportClick(); };
    cmdCancel.onClick = [this] { cmdCancelClick(); };
    for (auto* e : { &mskStartDate, &mskEndDate })
        e->setTextToShowWhenEmpty(vcrEmptyDateField, juce::Colours::grey);
    addAndMakeVisible(ExportFolder);
    addAndMakeVisible(RootFolder);
    RootFolder.setTooltip("Select Export Destination");
    RootFolder.onClick = [this] { RootFolderClick(); };
    addAndMakeVisible(status);
    setSize(clientWidth, clientHeight);
}

TParExport::~TParExport()
{
    // Only asks the copy to stop; the thread object is then destroyed along with stoppedCopies.
    stopCopy();
}

void TParExport::SetDateFormat(int format)
{
    // Stored even when the format is unknown; the labels then stay as they are and FormShow falls
    // back to day-month-year.
    dateFormat = format;
    auto* order = vcrDateOrder(format);
    if (order == nullptr)
        return;
    lblStartDate.setText(order->label, juce::dontSendNotification);
    lblEndDate.setText(order->label, juce::dontSendNotification);
    dateMask = order->mask;
    // The old text was in the previous order, so it is emptied and the grey placeholder shows
    // until FormShow fills the fields.
    mskStartDate.setText({}, false);
    mskEndDate.setText({}, false);
}

void TParExport::FormShow()
{
    auto* order = vcrDateOrder(dateFormat);
    const char* datePattern = order != nullptr ? order->dateText : "%d-%m-%y";
    const char* stampPattern = order != nullptr ? order->stampFormat : "%H%M%S-%d%m%y";
    if (destinationRoot.isEmpty())
        destinationRoot = programFolder;
    const int offset = main.TimeOffset();
    // Widened before the addition, so that a late time plus the offset cannot overflow an int.
    const int64_t t = (int64_t) start + offset;
    mskStartTime.setText(formatUtc("%H:%M:%S", t), false);
    mskStartDate.setText(formatUtc(datePattern, t), false);
    const auto stamp = formatUtc(stampPattern, t);
    const auto prefix = plainName(namePrefix);
    // With no usable prefix and the fallback pattern, a start shown as 14:30:00 on 7 March 2024
    // gives "Export-143000-070324".
    ExportFolder.setText((prefix.isNotEmpty() ? prefix : juce::String("Export")) + "-" + stamp, false);
    const int64_t e = (int64_t) end + offset;
    mskEndTime.setText(formatUtc("%H:%M:%S", e), false);
    mskEndDate.setText(formatUtc(datePattern, e), false);
    progress = 0.0;
    status.setText({}, juce::dontSendNotification);
    cmdExport.setVisible(true);
    cmdCancel.setVisible(false);
}

// Start is stored before the end is read, so a bad end time returns false with a new start already
// in place. A blank date is not an error: reading stops there with true and the stored value
// stays.
bool TParExport::ValidateTimes()
{
    const int offset = main.TimeOffset();
    int value = 0;
    bool blank = false;
    if (! readPair(mskStartTime, mskStartDate, dateFormat, offset, value, blank))
        return blank;
    if (value != start)
    {
        vcrDebugPrint("Export Start time changed");
        start = value;
    }
    if (! readPair(mskEndTime, mskEndDate, dateFormat, offset, value, blank))
        return blank;
    if (value != end)
    {
        vcrDebugPrint("Export End time changed");
        end = value;
    }
    return true;
}

void TParExport::RootFolderClick()
{
    // Held in a member because launchAsync returns at once and the chooser has to outlive this
    // call.
    chooser = std::make_unique<juce::FileChooser>("Select Export Destination Folder", juce::File(destinationRoot), juce::String(), desktopFileDialogsAvailable());
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                         [safe = juce::Component::SafePointer<TParExport>(this)](const juce::FileChooser& fc) {
                             // An empty result means the user cancelled, and the earlier
                             // destination is kept.
                             if (safe != nullptr && fc.getResult() != juce::File())
                                 safe->destinationRoot = fc.getResult().getFullPathName();
                         });
}

void TParExport::cmdExportClick()
{
    status.setText({}, juce::dontSendNotification);
    progress = 0.0;
    if (control != nullptr)
        programFolder = control->programFolder;
    const auto folderName = plainName(ExportFolder.getText());
    const juce::File target = juce::File(destinationRoot).getChildFile(folderName);
    exportPath = target.getFullPathName();
    // Without a folder name the files would land in the destination root itself, so the export
    // ends here, before the buttons are swapped.
    if (folderName.isEmpty())
    {
        status.setText("Error: Please Specify Destination Folder", juce::dontSendNotification);
        return;
    }
    cmdExport.setVisible(false);
    cmdCancel.setVisible(true);
    if (! ValidateTimes())
    {
        status.setText("Export Error: the start or end is not a valid time", juce::dontSendNotification);
        return;
    }
    fileList.clear();
    if (control != nullptr)
        control->FilesInRange(start, end, fileList);
    else
        main.FilesInRange(start, end, fileList);

    // Must come before the new thread is built: it moves a copy still running into stoppedCopies,
    // which the new thread receives below.
    stopCopy();
    auto safe = juce::Component::SafePointer<TParExport>(this);
    CopyThread::Callbacks callbacks;
    // The callbacks hold a SafePointer, checked on the message thread, because the dialog may be
    // gone by the time a posted call runs.
    callbacks.status = [safe](const juce::String& text) {
        juce::MessageManager::callAsync([safe, text] {
            if (safe != nullptr)
                safe->status.setText(text, juce::dontSendNotification);
        });
    };
    callbacks.progress = [safe](int value) {
        juce::MessageManager::callAsync([safe, value] {
            // The thread reports percent and the bar wants a fraction, so 45 becomes 0.45.
            if (safe != nullptr)
                safe->progress = value / 100.0;
        });
    };
    callbacks.finished = [safe](const juce::String& text) {
        juce::MessageManager::callAsync([safe, text] {
            // After a cancel the buttons are already back and the status must not be overwritten
            // by the stopped copy.
            if (safe == nullptr || ! safe->cmdCancel.isVisible())
                return;
            safe->cmdExport.setVisible(true);
            safe->cmdCancel.setVisible(false);
            safe->status.setText(text, juce::dontSendNotification);
        });
    };
    callbacks.ended = [safe] {
        juce::MessageManager::callAsync([safe] {
            if (safe != nullptr)
                safe->dropEndedCopies();
        });
    };
    // The media tree and the player are written on the copy thread too: the medium may be
    // slow, and the dialog keeps answering meanwhile.
    auto prepare = [target, program = juce::File(programFolder), arguments = playerSettings] {
        // Works on copies captured at the click, so later changes to the dialog's fields do not
        // reach a running export.
        return prepareExportMedia(target, program, arguments);
    };
    copyThread = std::make_unique<CopyThread>(fileList, target, std::move(callbacks), std::move(prepare), std::move(stoppedCopies));
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before stopCopy
    // uses it again.
    stoppedCopies.clear();
}

// A stopped copy finishes the file it is copying on its own thread; the dialog keeps it
// until it has ended, or hands it to the next export, which waits for it off this thread.
void TParExport::stopCopy()
{
    // Cancelling, hiding and destroying the dialog all come through here, also when no copy was
    // started.
    if (copyThread == nullptr)
        return;
    copyThread->requestStop();
    stoppedCopies.push_back(std::move(copyThread));
}

void TParExport::dropEndedCopies()
{
    // Copies that are still running stay in the list until a later call finds them ended.
    stoppedCopies.erase(std::remove_if(stoppedCopies.begin(), stoppedCopies.end(),
                                       [](const std::unique_ptr<CopyThread>& c) { return ! c->isRunning(); }),
                        stoppedCopies.end());
}

void TParExport::cmdCancelClick()
{
    stopCopy();
    fileList.clear();
    cmdExport.setVisible(true);
    cmdCancel.setVisible(false);
}

void TParExport::FormHide()
{
    cmdCancelClick();
}

void TParExport::visibilityChanged()
{
    // Acts only on the change from showing to hidden, so repeated notifications do not cancel
    // twice.
    if (wasShowing && ! isShowing())
        FormHide();
    wasShowing = isShowing();
}

void TParExport::parentHierarchyChanged()
{
    // isShowing() also depends on the parents, so removing the dialog from its window has to be
    // checked as well.
    visibilityChanged();
}

void TParExport::resized()
{
    labels[0].setBounds(16, 14, 40, 20);
    labels[1].setBounds(16, 40, 40, 20);
    labels[3].setBounds(60, 0, 70, 14);
    lblStartDate.setBounds(140, 0, 70, 14);
    mskStartTime.setBounds(60, 14, 75, 22);
    mskStartDate.setBounds(140, 14, 75, 22);
    mskEndTime.setBounds(60, 40, 75, 22);
    mskEndDate.setBounds(140, 40, 75, 22);
    // The hints above the start row serve both rows, so the end row's own hints stay hidden.
    lblEndDate.setVisible(false);
    labels[4].setVisible(false);
    labels[2].setBounds(16, 68, 120, 18);
    ExportFolder.setBounds(16, 86, 250, 22);
    RootFolder.setBounds(270, 86, 28, 22);
    ProgressBar1.setBounds(16, 114, 170, 22);
    cmdExport.setBounds(200, 112, 100, 26);
    cmdCancel.setBounds(200, 112, 100, 26);
    status.setBounds(0, getHeight() - 20, getWidth(), 20);
}

void TParExport::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}
