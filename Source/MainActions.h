#pragma once
// The actions behind the main menu and a few message kinds of other components: partition
// files and recorder drives opened as stored sites, imports, playlists, disc export, snapshots,
// scheme and layout-control updates, layout switching, renaming and deleting, sound files.
// Results go out as UI messages to every listener of the main content component.
#include "ExportedMedia.h"
#include "JuceIncludes.h"
#include "ParImport.h"
#include <atomic>
#include <functional>
#include <memory>

class MainContentComponent;

class MainActions : public juce::Component
{
public:
    explicit MainActions(MainContentComponent& owner);
    ~MainActions() override;

    void processAction(const juce::var& message);

    // How messages reach every listener of the main content component (set by it).
    std::function<void(const juce::var&)> broadcast;

    // The steps after each file chooser, for a choice already made.
    void openParFiles(const juce::Array<juce::File>& files);
    // Walks the folder for partitions and reads them on the reader's thread; the site entry and
    // what the walk left out come back to the message thread.
    void importFolder(const juce::File& folder);
    void importVideoFolder(const juce::File& folder);
    // The legacy site lists under the root, read on the reader's thread, handed on as site
    // database messages on the message thread; links are not followed, and what was left out is
    // told to the user.
    void importLegacySites(const juce::File& root);
    // Reads and parses the file on the reader's thread; the playlists get what they can hold (the
    // file's first entries) on the message thread, and the user is told of a cut.
    void openPlaylist(const juce::File& file, const juce::var& message);
    // Collects the folder's files on the reader's thread, then opens the burn dialog with them
    // and with what was left out.
    void exportFolder(const juce::File& folder);

    void screenCapture();
    void processLayoutAction(const juce::String& layoutName, bool storePrevious);
    void renameLayout(const juce::String& oldName, const juce::String& newName);
    void deleteLayoutFile(const juce::String& name);
    void playSound(const juce::String& relativePath);

    // A layout name is a plain file name inside the console's folder; anything else is no layout.
    static bool isPlainLayoutName(const juce::String& name);
    static juce::File layoutFile(const juce::String& name);
    // The layout file name a stored "worksheet" stands for, when it is a layout the layout actions
    // could have made: a plain ".json" name in the console's folder, given alone or as the full
    // path the console writes, of a file that holds a layout or does not exist yet. Empty, with
    // the reason, for anything else (another folder, a path that climbs out of it, one of the
    // console's other files).
    static juce::String worksheetLayoutName(const juce::String& worksheet, juce::String& reason);

private:
    void broadcastMessage(const juce::var& message);
    void sendSiteEntry(const juce::var& entry);
    void showDiscExport(DvdExport& collected);
    void chooseFiles(const juce::String& title, const juce::String& patterns, int flags,
                     std::function<void(const juce::Array<juce::File>&)> then);

    MainContentComponent& owner;
    ParImport parImport;
    DvdExport dvdExport;
    // False once the actions are gone: what the reader sends back after that is dropped.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    // Files too large to read on the message thread (playlists); its destructor waits for the
    // one being read.
    juce::ThreadPool fileReader { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainActions)
};
