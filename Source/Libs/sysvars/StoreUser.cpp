/*
 * Loads the file's variables into a private store through loadDocument, loadVariablesVar and
 * setVariable, and writes that store back through saveDocument. Changes made to the private store
 * stay out of the global one until the destructor merges them and then saves.
 */
#include "StoreUser.h"
#include "FileRead.h"
#include "Logging.h"
#include "NonVolVarFile.h"

StoreUser::StoreUser(const juce::File& file)
    : juce::FileBasedDocument(".json", "*.json", "Load variables", "Save variables"),
      ownStore(std::make_unique<SysVarStoreVer2>(nullptr)),
      globalStore(SysVarStoreVer2::getGlobalStore())
{
    // Set before loading because loadFrom goes back to the previous file when it fails, and the
    // destructor needs this path to save to.
    setFile(file);
    // Failure needs no report: a missing file simply means no variables yet.
    loadFrom(file, false, false);
}

StoreUser::~StoreUser()
{
    if (globalStore != nullptr)
    {
        auto& store = *ownStore;
        for (const auto& name : store.getVariableNames())
        {
            // Plain setVariable, so a global variable that already equals the value notifies
            // nobody; global variables the private store lacks are left alone.
            globalStore->setVariable(name, store.getVariableValue(name));
            globalStore->setUnit(name, store.getUnit(name));
        }
    }
    // With all flags off, no overwrite question, file chooser or message box can hold up the
    // destructor.
    const auto result = saveAs(getFile(), false, false, false, false);
    if (result != juce::FileBasedDocument::savedOk)
        logPrintf("StoreUser: saving %s failed", getFile().getFullPathName().toRawUTF8());
    ownStore.reset();
}

juce::Result StoreUser::loadDocument(const juce::File& file)
{
    juce::var parsed;
    const auto result = nonvolvar::readFile(file, parsed);
    if (result.failed())
    {
        // Saving this document replaces the file: keep what the user had first.
        preservedCopy = nonvolvar::preserveUnreadableFile(file);
        if (file.existsAsFile())
            reportUnreadableFile("The variables file " + file.getFullPathName() + " could not be read; its variables are not loaded. "
                                 + (preservedCopy != juce::File() ? "The file is kept as " + preservedCopy.getFullPathName() + "."
                                                                  : juce::String("No copy of it could be made.")));
        return result;
    }
    loadVariablesVar(parsed);
    return juce::Result::ok();
}

juce::Result StoreUser::saveDocument(const juce::File& file)
{
    const auto result = nonvolvar::writeFile(file, *ownStore);
    if (result.failed())
        logPrintf("StoreUser::saveDocument: %s", result.getErrorMessage().toRawUTF8());
    return result;
}

void StoreUser::loadVariablesVar(const juce::var& parsed)
{
    nonvolvar::forEachVariable(parsed, [this](const juce::String& name, const juce::String& value,
                                              const juce::String& unit) { setVariable(name, value, unit); });
}

void StoreUser::setVariable(const juce::String& name, const juce::String& value, const juce::String& unit)
{
    // The private store has no owner, so a name such as "Global:X" stays an ordinary record here
    // and is resolved only when copied to the global store.
    ownStore->setVariableAlways(name, juce::var(value));
    ownStore->setUnit(name, unit);
}

juce::var StoreUser::buildVariablesVar()
{
    return nonvolvar::buildVariablesVar(*ownStore);
}
