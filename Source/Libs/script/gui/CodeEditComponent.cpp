#include "CodeEditComponent.h"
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
    saveIfChanged();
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
        folder.createDirectory();
    scriptFile = std::make_unique<juce::File>(folder.getChildFile(name + ".c"));
    if (scriptFile->existsAsFile())
    {
        logPrintf("Code Editor found <%s>", scriptFile->getFullPathName().toRawUTF8());
        editor->loadContent(scriptFile->loadFileAsString());
        document.setSavePoint();
    }
    else
    {
        logPrintf("Code Editor <%s> not found", scriptFile->getFullPathName().toRawUTF8());
        // Counts as changed, so the next save writes the new file.
        editor->loadContent({});
        document.replaceAllContent(defaultText);
    }
}

void codeeditcomponent::saveIfChanged()
{
    if (scriptFile == nullptr || ! document.hasChangedSinceSavePoint())
        return;
    logPrintf("Save File Script");
    scriptFile->replaceWithText(document.getAllContent(), false, false, nullptr);
}

void codeeditcomponent::buttonClicked(juce::Button* button)
{
    if (button != &saveButton)
        return;
    logPrintf("Save file and Restart Script");
    saveIfChanged();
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
