#include "CodeEditComponent.h"
#include "FileWrite.h"
#include "FileRead.h"
#include "Logging.h"
#include "QncRun.h"
#include "ScriptInterpreter.h"

codeeditcomponent::codeeditcomponent()
{
    // Scripts here are Linux text files: new lines typed in the editor end with LF alone.
    document.setNewLineCharacters("\n");
    editor = std::make_unique<juce::CodeEditorComponent>(document, &tokeniser);
    addAndMakeVisible(editor.get());
    addAndMakeVisible(saveButton);
    saveButton.addListener(this);
    resized();
}

codeeditcomponent::~codeeditcomponent()
{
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
    if (hasUnsavedEdits())
    {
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
    document.setSavePoint();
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
    fileMissing = false;
    document.setSavePoint();
}

void codeeditcomponent::buttonClicked(juce::Button* button)
{
    if (button != &saveButton)
        return;
    logPrintf("Save file and Restart Script");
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
    if (editor != nullptr)
        editor->setBounds(5, 5, juce::jmax(0, getWidth() - 10), juce::jmax(0, getHeight() - 40));
    saveButton.setBounds(getWidth() - 100, getHeight() - 35, 90, 30);
}
