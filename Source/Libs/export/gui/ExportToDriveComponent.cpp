#include "ExportToDriveComponent.h"

#include "BurnFiles.h"

#include "WorkerEnd.h"

namespace
{
// Runs a change of the controls on the message thread, while the dialog is there: the copy
// thread never waits for the message thread, and nothing reaches a dialog that has gone.
template <typename Change>
void onMessageThread(juce::Component::SafePointer<ExportToDriveComponent> dialog, Change&& change)
{
    juce::MessageManager::callAsync([dialog, change = std::forward<Change>(change)] {
        if (auto* d = dialog.getComponent())
            change(*d);
    });
}
}

ExportToDriveComponent::ExportToDriveComponent(const juce::String& threadName, const juce::String& destinationFolder,
                                               const juce::OwnedArray<FileBaseObject>& exportList)
    : destination(destinationFolder)
{
    for (auto* node : exportList)
        sources.add(node->path);
    statusLabel.setText("Idle", juce::dontSendNotification);
    statusLabel.setJustificationType(juce::Justification::centred);
    spaceLabel.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(statusLabel);
    addAndMakeVisible(spaceLabel);
    addAndMakeVisible(okButton);
    addAndMakeVisible(cancelButton);
    okButton.setEnabled(false);
    okButton.addListener(this);
    cancelButton.addListener(this);
    setSize(320, 150);

    ExportToDriveJob::Callbacks callbacks;
    const juce::Component::SafePointer<ExportToDriveComponent> self(this);
    callbacks.status = [self](const juce::String& s) {
        onMessageThread(self, [s](ExportToDriveComponent& d) {
            d.statusLabel.setText(s, juce::dontSendNotification);
            d.statusLabel.repaint();
        });
    };
    callbacks.space = [self](const juce::String& s) {
        onMessageThread(self, [s](ExportToDriveComponent& d) { d.spaceLabel.setText(s, juce::dontSendNotification); });
    };
    callbacks.finished = [self](bool, int) { onMessageThread(self, [](ExportToDriveComponent& d) { d.okButton.setEnabled(true); }); };
    job = std::make_unique<ExportToDriveJob>(threadName, destination, sources, std::move(callbacks));
    // Asked before the thread starts, so that its first look already finds the request.
    job->requestStart();
    job->startThread();
}

ExportToDriveComponent::~ExportToDriveComponent()
{
    // A file being copied is finished (a copy is never cut), on a thread of its own: the
    // dialog's end, as at the console's, does not wait for the disc.
    job->requestCancel();
    workerend::deleteLater(std::move(job));
}

void ExportToDriveComponent::buttonClicked(juce::Button* button)
{
    if (button == &okButton)
    {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState(0);
    }
    else if (button == &cancelButton)
        job->requestCancel();
}

void ExportToDriveComponent::resized()
{
    const int w = getWidth();
    statusLabel.setBounds(0, 10, w, 30);
    spaceLabel.setBounds(0, 40, w, 30);
    okButton.setBounds(w / 2 - 5 - 100, 80, 100, 30);
    cancelButton.setBounds(w / 2 + 5, 80, 100, 30);
}

void ExportToDriveComponent::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void ExportToDriveComponent::show(const juce::String& destinationFolder, const juce::OwnedArray<FileBaseObject>& exportList)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(new ExportToDriveComponent("video export", destinationFolder, exportList));
    options.dialogTitle = "Export Video Progress";
    options.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = false;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}
