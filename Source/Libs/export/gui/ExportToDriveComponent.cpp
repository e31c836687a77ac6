#include "ExportToDriveComponent.h"

#include "BurnFiles.h"

namespace
{
// Runs a change of the controls from the copy thread under the message-thread lock. The lock
// is asked for on behalf of that thread, so it is refused once the thread is asked to stop
// (the dialog is being deleted) and the change is skipped.
template <typename Change>
void underMessageLock(Change&& change)
{
    const juce::MessageManagerLock held(juce::Thread::getCurrentThread());
    if (held.lockWasGained())
        change();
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
    callbacks.status = [this](const juce::String& s) {
        underMessageLock([&] {
            statusLabel.setText(s, juce::dontSendNotification);
            statusLabel.repaint();
        });
    };
    callbacks.space = [this](const juce::String& s) {
        underMessageLock([&] { spaceLabel.setText(s, juce::dontSendNotification); });
    };
    callbacks.finished = [this](bool, int) {
        underMessageLock([&] { okButton.setEnabled(true); });
    };
    job = std::make_unique<ExportToDriveJob>(threadName, destination, sources, std::move(callbacks));
    // Asked before the thread starts, so that its first look already finds the request.
    job->requestStart();
    job->startThread();
}

ExportToDriveComponent::~ExportToDriveComponent()
{
    job.reset();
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
