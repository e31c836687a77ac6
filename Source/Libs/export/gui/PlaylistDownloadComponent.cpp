/*
 * Shows a playlist's download as a dialog: its time span, its folder and a table with one row per
 * plan item. The session holds the plan and does the work, while the dialog passes button clicks
 * to it and reads the rows back whenever the table refreshes. Results return through callbacks set
 * before the session is built, and work from its worker is queued to the message thread. The
 * session must therefore exist before the table gets its model, and must go while the controls are
 * still there.
 */
#include "PlaylistDownloadComponent.h"

#include "DownloadTableCells.h"
#include "Logging.h"
#include "PlaylistFile.h"
#include "DesktopDialogs.h"

PlaylistDownloadComponent::PlaylistDownloadComponent(const juce::var& message, const juce::File& defaultFolder)
{
    PlaylistDownloadSession::Callbacks callbacks;
    callbacks.status = [this](const juce::String& s) { statusBar.setStatusText(s); };
    callbacks.refresh = [this] {
        table.updateContent();
        table.repaint();
    };
    // The buttons follow the session's report, not the click: Cancel is visible just while a
    // download runs, and Download is disabled for that time, so a second one cannot be started
    // from here.
    callbacks.downloading = [this](bool downloading) {
        downloadButton.setEnabled(! downloading);
        cancelButton.setVisible(downloading);
        if (! downloading)
            exitButton.setEnabled(true);
    };
    // The worker's messages are handled on the message thread, while the dialog is there; the
    // worker never waits for it.
    callbacks.onMessageThread = [self = juce::Component::SafePointer<PlaylistDownloadComponent>(this)](std::function<void()> work) {
        // Queued work can come up after the dialog was deleted, so the pointer is tested when the
        // work runs, not when it is queued. Deletion happens on the same thread, so the dialog
        // cannot vanish between the test and the call.
        juce::MessageManager::callAsync([self, work] {
            if (self != nullptr)
                work();
        });
    };
    session = std::make_unique<PlaylistDownloadSession>(message, defaultFolder, std::move(callbacks));

    for (auto* c : std::initializer_list<juce::Component*> { &downloadGroup, &fromLabel, &startLabel, &toLabel, &endLabel, &locationLabel,
                                                            &locationField, &browseButton, &fileGroup, &table, &saveButton, &cancelButton,
                                                            &downloadButton, &burnButton, &exitButton })
        addAndMakeVisible(c);
    for (auto* l : { &fromLabel, &startLabel, &toLabel, &endLabel })
        l->setEnabled(false);
    startLabel.setText(PlaylistNames::formatTime(session->plan.start), juce::dontSendNotification);
    endLabel.setText(PlaylistNames::formatTime(session->plan.end), juce::dontSendNotification);
    // The folder is changed through Browse, which updates the session along with this text; typing
    // here would change the text alone.
    locationField.setReadOnly(true);
    locationField.setText(session->downloadFolder, false);
    cancelButton.setVisible(false);
    burnButton.setEnabled(false);
    for (auto* b : { &browseButton, &saveButton, &cancelButton, &downloadButton, &burnButton, &exitButton })
        b->addListener(this);

    // The column ids 1 and 2 are what paintCell and refreshComponentForCell test: 1 is painted as
    // text, 2 holds a progress bar component.
    auto& header = table.getHeader();
    const int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable;
    header.addColumn("Camera", 1, 90, 5, 210, flags);
    header.addColumn("Progress", 2, 80, 5, 120, flags);
    header.setStretchToFitActive(true);
    table.setHeaderHeight(20);
    table.setRowHeight(20);
    // Setting the model makes the table ask for its row count at once, which reads the session's
    // plan, so this comes after the session is created.
    table.setModel(this);

    addAndMakeVisible(statusBar);
    setSize(400, 440);
}

PlaylistDownloadComponent::~PlaylistDownloadComponent()
{
    // The table lets go of the model first, since getNumRows and the cell methods use the session
    // without testing it for null.
    table.setModel(nullptr);
    // Ended here rather than with the other members, because its callbacks hold a plain pointer to
    // this dialog and touch its controls.
    session.reset();
}

void PlaylistDownloadComponent::buttonClicked(juce::Button* button)
{
    if (button == &downloadButton)
        session->startDownload();
    else if (button == &cancelButton)
        session->cancel();
    else if (button == &exitButton)
    {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState(1);
    }
    else if (button == &browseButton)
    {
        // The chooser is kept beyond this call because launchAsync() returns at once and the
        // object must live until its callback has run.
        chooser = std::make_unique<juce::FileChooser>("Choose download location", juce::File(locationField.getText()), juce::String(), desktopFileDialogsAvailable());
        chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                             [this](const juce::FileChooser& fc) {
                                 const auto chosen = fc.getResult();
                                 // A cancelled chooser gives an empty File; the folder then stays
                                 // as it was.
                                 if (chosen == juce::File())
                                     return;
                                 session->setDownloadFolder(chosen.getFullPathName());
                                 locationField.setText(chosen.getFullPathName(), false);
                             });
    }
    else if (button == &saveButton)
    {
        // Reads the session's folder at the time of the click, so a folder chosen with Browse is
        // where saving starts.
        const auto start = juce::File(session->downloadFolder).getChildFile(session->defaultSaveName());
        chooser = std::make_unique<juce::FileChooser>("Choose save location", start, "*.plst", desktopFileDialogsAvailable());
        chooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                             [this](const juce::FileChooser& fc) {
                                 const auto chosen = fc.getResult();
                                 if (chosen != juce::File())
                                     session->savePlaylist(chosen);
                             });
    }
}

void PlaylistDownloadComponent::resized()
{
    auto area = getLocalBounds();
    statusBar.setBounds(area.removeFromBottom(20));
    auto buttons = area.removeFromBottom(30).reduced(0, 5);
    saveButton.setBounds(buttons.getX() + 5, buttons.getY(), 70, 20);
    // Placed from the right edge inwards, 70 wide with gaps of 5. At a width of 400, Exit starts
    // at 325, Burn at 250, Download at 175 and Cancel at 100, which clears Save, ending at 75.
    int x = buttons.getRight() - 5;
    for (auto* b : { &exitButton, &burnButton, &downloadButton, &cancelButton })
    {
        x -= 70;
        b->setBounds(x, buttons.getY(), 70, 20);
        x -= 5;
    }
    area.reduce(8, 8);
    auto top = area.removeFromTop(110);
    downloadGroup.setBounds(top);
    // Leaves 70 of the 110 pixels of height, enough for the rows of 22, 22 and 24 below; a further
    // row needs a taller group.
    auto inside = top.reduced(16, 20);
    auto row = inside.removeFromTop(22);
    fromLabel.setBounds(row.removeFromLeft(50));
    startLabel.setBounds(row);
    row = inside.removeFromTop(22);
    toLabel.setBounds(row.removeFromLeft(50));
    endLabel.setBounds(row);
    row = inside.removeFromTop(24);
    locationLabel.setBounds(row.removeFromLeft(100));
    browseButton.setBounds(row.removeFromRight(70));
    locationField.setBounds(row.reduced(4, 0));
    area.removeFromTop(8);
    fileGroup.setBounds(area);
    table.setBounds(area.reduced(16));
}

void PlaylistDownloadComponent::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    g.setColour(getLookAndFeel().findColour(juce::Label::textColourId));
    g.drawRoundedRectangle(getLocalBounds().toFloat().reduced(1.0f), 4.0f, 0.5f);
}

int PlaylistDownloadComponent::getNumRows()
{
    return session->plan.items.size();
}

void PlaylistDownloadComponent::paintCell(juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected)
{
    // The progress column is covered by its own component, so there is nothing to paint for it.
    if (columnId != 1)
        return;
    if (rowIsSelected)
        g.fillAll(getLookAndFeel().findColour(juce::TableListBox::ColourIds::backgroundColourId).contrasting(0.2f));
    g.setColour(getLookAndFeel().findColour(juce::Label::textColourId));
    g.setFont(12.0f);
    g.drawText(session->plan.cameraCellText(row), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

// The table hands over ownership of the existing component: it must be returned for reuse or
// deleted here, or it leaks. A null return leaves the cell to paintCell.
juce::Component* PlaylistDownloadComponent::refreshComponentForCell(int row, int columnId, bool, juce::Component* existing)
{
    if (columnId != 2)
    {
        delete existing;
        return nullptr;
    }
    // Table cells are recycled as rows scroll, so a reused bar may still show another row; its
    // progress and text are both set again below. The cast gives null for a missing component as
    // well as for one of another type, and deleting null is harmless.
    auto* bar = dynamic_cast<PlaylistProgressColumnCustomComponent*>(existing);
    if (bar == nullptr)
    {
        delete existing;
        bar = new PlaylistProgressColumnCustomComponent(this);
    }
    bar->progress = session->plan.rows.progressOf(row);
    // The row's outcome in place of its percentage, once it has one.
    bar->setText(session->plan.rows.wordOf(row));
    bar->repaint();
    return bar;
}

void PlaylistDownloadComponent::show(const juce::var& message, const juce::File& defaultFolder)
{
    juce::DialogWindow::LaunchOptions options;
    // The window owns the dialog and deletes it on closing, which ends the session through the
    // destructor. No callback is attached, so the exit value is not used here.
    options.content.setOwned(new PlaylistDownloadComponent(message, defaultFolder));
    options.dialogTitle = "Playlist Download";
    options.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}
