#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <string>
#include <vector>

class TDisp;
class TParExport;
class TScreenCapture;
class TVcrControl;
class TfrmAboutBox;

// The replay tool's five forms in their creation order, and the main window around the
// main form. Deleting it closes the transport form first, then the dialogs and the main
// form, whose engine threads stop in its destructor.
class VcrForms
{
public:
    VcrForms(const juce::File& programFile, const juce::File& settingsFile);
    ~VcrForms();
    // Runs the transport form's start-up; fails on a bad command-line value.
    juce::Result start(const std::vector<std::string>& arguments);

    TDisp& mainForm() { return *main; }
    TVcrControl& control() { return *transport; }
    TParExport& exportForm() { return *exporter; }
    TScreenCapture& captureForm() { return *capture; }
    TfrmAboutBox& aboutBox() { return *about; }
    juce::DocumentWindow& window();

    std::function<void()> onQuit;

private:
    class MainWindow;
    std::unique_ptr<MainWindow> mainWindow;
    TDisp* main = nullptr;   // owned by the main window
    std::unique_ptr<TParExport> exporter;
    std::unique_ptr<TScreenCapture> capture;
    std::unique_ptr<TVcrControl> transport;
    std::unique_ptr<TfrmAboutBox> about;
};

// The path of the running program file as it was started (links are not followed, so a
// copy of the player on exported media finds its own medium).
juce::File runningProgramFile();
