#pragma once
#include "JuceIncludes.h"
#include "SysVarStoreVer2.h"

// The document over "NonVolVar.json": loads the file into a private store when created and,
// when deleted, copies its variables into the global store (as it was at creation) and writes
// the file back. A file that exists but does not parse is kept as a time-stamped ".bak" copy
// before it can be replaced.
class StoreUser : public juce::FileBasedDocument
{
public:
    explicit StoreUser(const juce::File& file);
    ~StoreUser() override;

    juce::String getDocumentTitle() override { return "Empty"; }
    juce::Result loadDocument(const juce::File& file) override;
    juce::Result saveDocument(const juce::File& file) override;
    juce::File getLastDocumentOpened() override { return lastDocumentOpened; }
    void setLastDocumentOpened(const juce::File& file) override { lastDocumentOpened = file; }

    void loadVariablesVar(const juce::var& parsed);
    void setVariable(const juce::String& name, const juce::String& value, const juce::String& unit);
    juce::var buildVariablesVar();

    SysVarStoreVer2& getStore() { return *ownStore; }
    // Where an unreadable file was kept aside by the load, or File() when nothing was kept.
    juce::File getPreservedCopy() const { return preservedCopy; }

private:
    std::unique_ptr<SysVarStoreVer2> ownStore;
    SysVarStoreVer2* const globalStore;
    juce::File lastDocumentOpened;
    juce::File preservedCopy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StoreUser)
};
