#pragma once
#include "DownloadItem.h"
#include "DownloadRows.h"
#include "HttpDownloadObject.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>

// What the playlist download dialog makes of a "MainAction" "export_playlist" message: the
// reduced entries for the playlist file, the time span, the name, and one download item per
// entry, all writing into one partition file "<save location>/<first site>/<name>.par".
struct PlaylistDownloadPlan
{
    juce::String siteId;          // "site_id" of the first entry that has one
    int32_t start = 0, end = 0;   // earliest local start; the last entry's local end
    juce::String name;            // playlist name: siteId + "-" + stamp, or "Capture-" + stamp
    juce::var entries;            // the ten playlist-file keys of every entry
    juce::OwnedArray<DownloadItem> items;
    juce::StringArray cameraTexts;   // "alias:ctitle" of each item
    DownloadRows rows;               // progress, outcome and failure text of each item

    // The Camera column: the failure text when there is one, else "alias:ctitle".
    juce::String cameraCellText(int row) const;

    // Builds everything anew. saveLocation is the Save Location field's text.
    void build(const juce::var& message, const juce::String& saveLocation);
};

// The download and save sequencing of the playlist download dialog, without its controls.
// The dialog shows what the callbacks report. Nothing here waits for the worker: a run that is
// cancelled or left behind ends in the background with the items it uses.
class PlaylistDownloadSession
{
public:
    struct Callbacks
    {
        std::function<void(const juce::String&)> status;   // the status bar
        std::function<void()> refresh;                      // the item table
        std::function<void(bool downloading)> downloading;  // Download disabled and Cancel shown while true
        // Runs the work on the message thread later (the dialog posts it there). Without one,
        // the worker's messages are handled on the worker's thread.
        std::function<void(std::function<void()> work)> onMessageThread;
    };

    // defaultFolder: the user folder, taken when the message names no "currentDir".
    PlaylistDownloadSession(const juce::var& message, const juce::File& defaultFolder, Callbacks callbacks);
    // A running worker is told to stop and ends in the background, with its items.
    ~PlaylistDownloadSession();

    // Download: hands the items to the worker ("playlist" kind). A worker still finishing a
    // cancelled run keeps its items and ends in the background; this run gets copies of them.
    void startDownload();
    // Cancel: asks the worker's thread to stop; the items' own flags are not touched. Until the
    // worker has ended the status says the download is stopping, then that it stopped.
    void cancel();
    // Save Playlist: writes the entries as a ".plst" file (the extension is forced) and shows
    // "<name> saved", or "Error saving file" when it could not be written.
    juce::Result savePlaylist(const juce::File& chosen);
    // Browse: later saves start there; items already built keep their folder.
    void setDownloadFolder(const juce::String& folder) { downloadFolder = folder; }

    void handleDownloadMessage(const juce::var& message);
    // result: the item's outcome on its last message ("finished", "failed", "cancelled"), else empty.
    void updateItemProgress(const juce::String& uid, const juce::String& status, double progress, const juce::String& result = {});

    juce::String defaultSaveName() const;
    bool isDownloading() const { return downloadingNow; }

    juce::String downloadFolder;
    PlaylistDownloadPlan plan;

private:
    class Run;
    void report(const juce::String& s);
    void deliver(const juce::var& message, int runNumber);
    // Lets the current run go: nothing of it reaches the session any more, and it ends in the
    // background with the items (the plan keeps copies when asked to).
    void leaveRun(bool keepCopies);

    Callbacks callbacks;
    std::unique_ptr<Run> run;
    int runs = 0;
    bool downloadingNow = false;
    bool stopping = false;   // Cancel was pressed and the run has not reported its end yet
};
