#pragma once
// The document that owns the current layout record and keeps it in its layout file. The
// document is never without a record: a missing or unreadable file gives the built-in default.
#include "JuceIncludes.h"

class LayoutDocument : public juce::FileBasedDocument
{
public:
    explicit LayoutDocument(const juce::File& layoutFile);
    ~LayoutDocument() override;

    // Replaces the record with the built-in default layout; the changed flag stays as it is.
    void buildDefaultLayout();
    // Sets "LayoutFile" and then the key on the root object, and marks the document changed.
    void setLayoutProperty(const juce::String& key, const juce::var& value);
    juce::var& getValue() { return record; }
    const juce::var& getValue() const { return record; }
    // What was wrong with the file when it was loaded (empty when it read cleanly).
    const juce::StringArray& getLoadProblems() const { return loadProblems; }
    // Writes the record to the document file now; a failed write is logged and returned.
    juce::Result saveToFile();
    // The same, and a failed write is also told to the operator, as at the document's end.
    juce::Result saveNow();
    // A document that goes with changes writes them; when that fails the operator is told (a
    // message box, or this instead of it), since the changes go with the document.
    using ProblemReport = std::function<void(const juce::String& title, const juce::String& text)>;
    static void setProblemReport(ProblemReport report);

    juce::String getDocumentTitle() override;
    juce::Result loadDocument(const juce::File& file) override;
    juce::Result saveDocument(const juce::File& file) override;
    juce::File getLastDocumentOpened() override { return lastDocumentOpened; }
    void setLastDocumentOpened(const juce::File& file) override { lastDocumentOpened = file; }

private:
    void reportFailedSave(const juce::Result& saved, const juce::String& consequence);

    juce::var record;
    juce::File lastDocumentOpened;
    juce::StringArray loadProblems;
    // The file held something that could not be read as it was: it is copied aside once,
    // before the first write replaces it.
    juce::File unreadFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LayoutDocument)
};
