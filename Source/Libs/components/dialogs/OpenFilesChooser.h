#pragma once
#include "FileRead.h"
// The open dialog for one or several existing files, shared by the console and the replay tool.
// The framework's file browser makes its name box read-only as soon as several files may be
// chosen, so a typed name or path could not be opened: this dialog keeps the framework's list
// (several files can be picked there) and puts its own name box below it. The box shows the
// picked files (in quotes when there are several) and takes a typed name, a path relative to the
// folder shown, an absolute path or several quoted names. Open (or Return in the box) takes
// files that exist; a name that does not exist, or a folder among several names, is refused in
// words in the dialog and in the log, and the dialog stays open. A typed folder is opened in the
// list instead.
#include "JuceIncludes.h"

#include <functional>
#include <memory>

class OpenFilesChooser : public juce::Component, private juce::FileBrowserListener
{
public:
    // The chosen files, or none when the dialog was cancelled.
    using Chosen = std::function<void(const juce::Array<juce::File>&)>;

    // `patterns` are wildcards separated by ";" for the files the list shows. A typed name
    // without an extension that does not exist is looked for with `defaultExtension` (as
    // written, then in capitals) when one is given.
    OpenFilesChooser(const juce::File& folder, const juce::String& patterns, const juce::String& defaultExtension = {});
    ~OpenFilesChooser() override;

    // Shows the dialog in a modal window of its own (asynchronously; the window owns the dialog)
    // and calls `then` once it closes.
    static juce::DialogWindow* launch(const juce::String& title, const juce::File& folder, const juce::String& patterns, Chosen then,
                                      const juce::String& defaultExtension = {});

    // What Open does.
    void open();

    const juce::Array<juce::File>& getChosenFiles() const { return chosen; }
    juce::FileBrowserComponent& getBrowser();
    juce::TextEditor& getNameBox() { return nameBox; }
    // The words of the last refusal; empty when there is none.
    juce::String getProblem() const { return problem.getText(); }

    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    class Browser;

    void selectionChanged() override;
    void fileClicked(const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked(const juce::File& file) override;
    void browserRootChanged(const juce::File&) override;

    // The names the box holds: several in quotes, or the whole text as one.
    juce::StringArray typedNames() const;
    juce::File resolve(const juce::String& name) const;
    void refuse(const juce::String& words);
    void finish(const juce::Array<juce::File>& files);

    RegularFileFilter filter;
    juce::String defaultExtension;
    std::unique_ptr<Browser> browser;
    juce::Label nameLabel { {}, "File name:" };
    juce::TextEditor nameBox;
    juce::Label problem;
    juce::TextButton openButton { "Open" }, cancelButton { "Cancel" };
    juce::String shownSelection;   // the box's text as the list's selection last set it
    juce::Array<juce::File> chosen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OpenFilesChooser)
};
