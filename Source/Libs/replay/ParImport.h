#pragma once
#include "JuceIncludes.h"
#include "PartitionFile.h"
#include "ReplayCursor.h"
#include <functional>
#include <memory>
#include <vector>

// Brings recordings from the local file system into the site tree: chosen files, a
// folder searched for recordings, or a recorder disk listed by its master index.
// The result is one site entry (a JSON-style object) describing all recordings.
class ParImport
{
public:
    ParImport();
    ~ParImport();
    ParImport(const ParImport&) = delete;
    ParImport& operator=(const ParImport&) = delete;

    // Every "*.PAR", "*.par", "*.idx" and "*.IDX" below `folder`. Links are not followed and a
    // folder that cannot be read does not end the walk; both are added to leftOut ("path:
    // reason") when it is given, and logged. It reads the disc: call it off the message thread.
    const juce::StringArray& findFiles(const juce::File& folder, juce::StringArray* leftOut = nullptr);
    // The partitions a recorder disk's "vidctrl.dat" lists, as paths.
    const juce::StringArray& AppendMasterIndex(const juce::File& folder);
    // The site entry for `files`, or void when none could be taken.
    juce::var createSiteEntry(const juce::StringArray& files);
    int processFiles(const juce::StringArray& files);
    juce::String importFile();
    void readLensInfo(const juce::String& xml);
    void clear();

    // The date pattern of the entry's name ("%d-%m-%Y" or the US form). The owner
    // points this at the program's locale rule; the default is the non-US form.
    std::function<juce::String()> datePattern;

    juce::String siteId;
    juce::StringArray cameraTitles;   // position = camera number - 1
    juce::StringArray lensTexts;      // JSON texts, position = camera number - 1

    struct ImportFile : ReplayFileEntry
    {
        uint64_t cameraMask = 0;
    };
    const std::vector<ImportFile>& fileList() const { return files; }
    // The file list as the replay cursor takes it.
    std::vector<ReplayFileEntry> replayFiles() const;

    bool firstIsPair = false;
    bool anyPair = false;
    uint32_t start = 0, end = 0;
    uint64_t cameraMask = 0;

private:
    void addDefaultTitles(bool withLensTexts);
    int readFirstRecordLens();
    // Titles from the cameras' own pictures, for a file without an xml section.
    void readPictureTitles(uint64_t cameras);

    std::unique_ptr<PartitionFile, void (*)(PartitionFile*)> reader;
    std::vector<ImportFile> files;
    juce::StringArray found;
};

// What the main window sends for an entry: the entry with "servtype" 1, "type"
// "SiteDatabase", "origin" "MainActions" and "action" "server_add"; void for void.
juce::var parImportServerAddRequest(const juce::var& entry);
