#pragma once
#include "DriveCopy.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class FileBaseObject;

// The progress dialog of a copy to a drive: which file or folder is being copied, the free
// space left on the destination, Cancel between two sources, Ok once the copy run has ended.
class ExportToDriveComponent : public juce::Component, public juce::Button::Listener
{
public:
    ExportToDriveComponent(const juce::String& threadName, const juce::String& destination,
                           const juce::OwnedArray<FileBaseObject>& exportList);
    // Stops the copy thread and waits for it; a source in progress is finished first.
    ~ExportToDriveComponent() override;

    void buttonClicked(juce::Button* button) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    // Shows the dialog in a modal window that owns it ("Export Video Progress").
    static void show(const juce::String& destination, const juce::OwnedArray<FileBaseObject>& exportList);

    juce::Label statusLabel, spaceLabel;
    juce::TextButton okButton { "Ok" }, cancelButton { "Cancel" };
    juce::StringArray sources;
    juce::String destination;

private:
    std::unique_ptr<ExportToDriveJob> job;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ExportToDriveComponent)
};
