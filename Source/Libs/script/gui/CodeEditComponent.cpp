/*
 * Loads one script into a code editor, writes it back, and shows what the script thread last
 * reported about it. Choosing a script replaces the document and marks it unedited; from then on
 * the document's changed state decides whether leaving the text raises a question. Run reports
 * arrive through the scriptstatus listener and are also fetched after a load, so the status line
 * follows the file shown. Writes go through writeTextFileAtomically, at once from the button or
 * later from the question's callback.
 */
#include "CodeEditComponent.h"
#include "FileWrite.h"
#include "FileRead.h"
#include "Logging.h"
#include "QncRun.h"
#include "ScriptInterpreter.h"
#include <filesystem>

codeeditcomponent::codeeditcomponent()
{
    // Scripts here are Linux text files: new lines typed in the editor end with LF alone.
    document.setNewLineCharacters("\n");
    editor = std::make_unique<juce::CodeEditorComponent>(document, &tokeniser);
    addAndMakeVisible(editor.get());
    addAndMakeVisible(saveButton);
    saveButton.addListener(this);
    statusLine.setJustificationType(juce::Justification::centredLeft);
    statusLine.setMinimumHorizontalScale(1.0f);
    // Two lines of it fit beside the button: the reason and what to do.
    statusLine.setFont(juce::Font(13.0f));
    statusLine.setBorderSize(juce::BorderSize<int>(1, 2, 1, 2));
    addAndMakeVisible(statusLine);
    // Registered once the label is set up, because scriptRunChanged writes to it.
    scriptstatus::addListener(this);
    resized();
}

codeeditcomponent::~codeeditcomponent()
{
    scriptstatus::removeListener(this);
    saveButton.removeListener(this);
    if (hasUnsavedEdits())
    {
        // Once the program is quitting nobody is left to answer.
        if (juce::MessageManager::getInstance()->hasStopMessageBeenSent())
            logPrintf("Code Editor <%s>: changes not saved", scriptFile->getFullPathName().toRawUTF8());
        else
            offerToSave(*scriptFile, document.getAllContent());
    }
    scriptFile = nullptr;
    // The editor component refers to document and tokeniser, so it goes while both still exist.
    editor = nullptr;
}

void codeeditcomponent::setEditorName(const juce::String& requested)
{
    const auto name = requested == "New" ? juce::String("Script") : requested;
    logPrintf("Code Editor name set to <%s>", name.toRawUTF8());
    if (name.isEmpty())
        return;
    const juce::File folder(getScriptsFolder());
    if (! folder.isDirectory())
        createOwnerOnlyFolder(folder);
    const auto file = folder.getChildFile(name + ".c");
    // Has to come before scriptFile and the document are replaced, as the question copies both.
    if (hasUnsavedEdits())
    {
        // Only unsaved edits stop here; without them the same name goes on and reads the file from
        // disk again.
        if (file == *scriptFile)
            return;
        offerToSave(*scriptFile, document.getAllContent());
    }
    scriptFile = std::make_unique<juce::File>(file);
    fileMissing = ! scriptFile->existsAsFile();
    if (! fileMissing)
    {
        logPrintf("Code Editor found <%s>", scriptFile->getFullPathName().toRawUTF8());
        juce::String text;
        if (const auto read = readOwnTextFile(*scriptFile, text, 64 * 1024 * 1024); read.failed())
            reportUnreadableFile("The script " + scriptFile->getFullPathName() + " could not be read: " + read.getErrorMessage() + ".");
        editor->loadContent(text);
    }
    else
    {
        logPrintf("Code Editor <%s> not found", scriptFile->getFullPathName().toRawUTF8());
        editor->loadContent(defaultText);
    }
    // From here the loaded text or the template counts as unedited.
    document.setSavePoint();
    // The latest report was last matched against the previous file; matching it again fills or
    // clears the line for this one.
    scriptRunChanged(scriptstatus::current());
}

namespace
{
bool sameFile(const juce::File& a, const juce::File& b)
{
    std::error_code failed;
    const std::filesystem::path pa(a.getFullPathName().toStdString()), pb(b.getFullPathName().toStdString());
    // Compares the files themselves, so a link and its target match. With the error code it
    // returns false instead of throwing, for instance when a file does not exist, and the plain
    // path comparison decides.
    if (std::filesystem::equivalent(pa, pb, failed))
        return true;
    return a == b;
}
}

// The script itself matches in any state but none. An include matches only after a failure and by
// file name alone: with util.c shown, an error in "lib/util.c" or "util.c" both match.
bool codeeditcomponent::concernsShownFile(const ScriptRunStatus& status) const
{
    if (scriptFile == nullptr || status.state == ScriptRunStatus::State::none)
        return false;
    if (sameFile(*scriptFile, juce::File(status.script)))
        return true;
    // An include the script stopped in, named as the script wrote it, lies in the scripts folder.
    return status.state == ScriptRunStatus::State::failed && status.errorFile.isNotEmpty() && status.errorFile != status.script
           && scriptFile->getFileName() == status.errorFile.fromLastOccurrenceOf("/", false, false);
}

void codeeditcomponent::scriptRunChanged(const ScriptRunStatus& status)
{
    const bool shown = concernsShownFile(status);
    statusLine.setText(shown ? status.describe() : juce::String(), juce::dontSendNotification);
    statusLine.setTooltip(statusLine.getText());
    const bool failed = shown && status.state == ScriptRunStatus::State::failed;
    // Set on every report, so the red of an earlier failure does not stay.
    statusLine.setColour(juce::Label::textColourId, failed ? juce::Colours::red.brighter(0.3f)
                                                           : getLookAndFeel().findColour(juce::Label::textColourId));
}

void codeeditcomponent::offerToSave(const juce::File& file, const juce::String& text)
{
    logPrintf("Code Editor <%s>: changes not saved, asking", file.getFullPathName().toRawUTF8());
    const auto options = juce::MessageBoxOptions()
                             .withIconType(juce::MessageBoxIconType::QuestionIcon)
                             .withTitle("Script not saved")
                             .withMessage("The changes to " + file.getFileName() + " have not been saved.")
                             .withButton("Save")
                             .withButton("Discard");
    // Captures copies and not this. Save answers 1; any other result leaves the file untouched.
    juce::AlertWindow::showAsync(options, [file, text](int result) {
        if (result != 1)
        {
            logPrintf("Code Editor <%s>: changes discarded", file.getFullPathName().toRawUTF8());
            return;
        }
        logPrintf("Save File Script");
        if (writeTextFileAtomically(file, text, ownerOnlyFileMode).failed())
        {
            logPrintf("Code Editor could not write <%s>", file.getFullPathName().toRawUTF8());
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Script not saved",
                                                   "Could not write " + file.getFullPathName(), "Ok");
        }
    });
}

void codeeditcomponent::save()
{
    // A missing file is written even when the template is unedited, a case hasUnsavedEdits() does
    // not count.
    if (scriptFile == nullptr || ! (fileMissing || document.hasChangedSinceSavePoint()))
        return;
    logPrintf("Save File Script");
    if (writeTextFileAtomically(*scriptFile, document.getAllContent(), ownerOnlyFileMode).failed())
    {
        logPrintf("Code Editor could not write <%s>", scriptFile->getFullPathName().toRawUTF8());
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Script not saved",
                                               "Could not write " + scriptFile->getFullPathName(), "Ok");
        return;
    }
    // Reached only after a successful write; after a failure both stay as they were, so the next
    // press tries again.
    fileMissing = false;
    document.setSavePoint();
}

void codeeditcomponent::buttonClicked(juce::Button* button)
{
    if (button != &saveButton)
        return;
    logPrintf("Save file and Restart Script");
    // Saved first so that the restart comes after the new text is on disk. The restart follows
    // even when there was nothing to write.
    save();
    if (auto* thread = QncRun::instance())
        thread->restartScript();
}

void codeeditcomponent::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(128, 128, 128));
    g.drawRect(getLocalBounds(), 1);
}

void codeeditcomponent::resized()
{
    // The constructor calls this at size zero, hence the clamping. At 400 x 300 the editor gets
    // 390 x 260, the button starts at x 300 and the status line ends at 295.
    if (editor != nullptr)
        editor->setBounds(5, 5, juce::jmax(0, getWidth() - 10), juce::jmax(0, getHeight() - 40));
    saveButton.setBounds(getWidth() - 100, getHeight() - 35, 90, 30);
    statusLine.setBounds(5, getHeight() - 35, juce::jmax(0, getWidth() - 110), 30);
}
