#pragma once
// The "Select Download Time & Date" dialog: fetches one device's recordings of a time range
// into the save location. Raw: the device lists its recorded files of the range, the operator
// ticks the ones to fetch and each is copied as it is. Filtered: the operator names cameras and
// the range of each is stored as a partition file "<camera>-<title>.par".
//
// EventDownloadSession is the dialog without its controls: the items, the list and download
// workers and what their messages change; the component shows what the session reports.
#include "DialogKeys.h"
#include "DownloadItem.h"
#include "DownloadRows.h"
#include "HttpDownloadObject.h"
#include "HttpListObject.h"
#include "StatusBarComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class EventDownloadSession : private juce::Timer
{
public:
    struct Callbacks
    {
        std::function<void (const juce::String&)> status;    // the status bar
        std::function<void()> refresh;                        // the item table
        std::function<void (bool downloading)> downloading;  // Download, Cancel and List follow it
    };

    // message: the site database's answer to a "download" request ("time", "offset",
    // "camera_alias", "data", optional "currentDir"). defaultFolder: the user folder.
    EventDownloadSession (const juce::var& message, const juce::File& defaultFolder, Callbacks callbacks);
    // Stops both workers without waiting for them: they end in the background with the items
    // they use, and remove what a download had not finished.
    ~EventDownloadSession() override;

    // Raw or Filtered: the items are deleted (refused while a download runs).
    bool setRaw (bool raw);
    bool isRaw() const noexcept { return raw; }
    // List: the device's files of the range (Raw) or one item per named camera (Filtered).
    void list (const juce::String& camerasText);
    // The request of a Raw listing.
    juce::var listRequest (const juce::String& camerasText) const;
    void buildFilteredItems (const juce::String& camerasText);
    // Download: nothing without items.
    void startDownload();
    // Cancel: every transfer stops; once the worker has ended, "Download stopped" is reported.
    // A file (raw) or partition (filtered) takes its name only once it is whole: the worker
    // removes what it had not finished, and the files of the rows stay as they were. Until then the download counts as
    // running.
    void cancel();
    bool isStopping() const noexcept { return stopping; }

    // The workers' messages, on the message thread (they are posted there).
    void handleMessage (const juce::var& message);

    // Add: the camera id appended to the cameras text.
    static juce::String addCamera (const juce::String& camerasText, int cameraId);

    int size() const { return items.size(); }
    DownloadItem* item (int row) const { return items[row]; }
    double progressOf (int row) const { return rows.progressOf (row); }
    // What the row's bar says of its item's outcome (finished, failed, cancelled, not started…).
    juce::String rowWord (int row) const { return juce::isPositiveAndBelow (row, rows.size()) ? rows.wordOf (row) : juce::String(); }
    // The File column: the failure text of the row when it has one, else its source.
    juce::String fileText (int row) const;
    void setSkipped (int row, bool skipped);
    bool isSkipped (int row) const;
    bool isDownloading() const noexcept { return downloadingNow; }
    bool isListing() const;
    // The local file (or partition base) an item is stored in.
    juce::File targetOf (int row) const;

    int64_t from = 0, to = 0;   // the device's local times of the range
    int offset = 0;
    juce::String cameraAliasText;
    juce::String folder;        // the save location
    juce::var data;             // the site record

private:
    class Reports;
    struct Leftover;
    void report (const juce::String& s);
    void setDownloading (bool on);
    void deleteItems();
    void addListedFiles (const juce::Array<juce::var>& list);
    int rowOf (const juce::String& uid) const;
    juce::String siteFolder() const;
    void stopped();
    void timerCallback() override;

    Callbacks callbacks;
    bool raw = true;
    bool downloadingNow = false;
    bool stopping = false;
    // The workers' listener: posts their messages to this session while it exists.
    std::shared_ptr<Reports> reports;
    juce::OwnedArray<DownloadItem> items;
    // The download worker holds this list's address: it lives on the heap, so that it can go
    // with a worker that outlives the session.
    std::unique_ptr<juce::Array<DownloadItem*>> itemPointers = std::make_unique<juce::Array<DownloadItem*>>();
    juce::StringArray sources;
    DownloadRows rows;
    std::unique_ptr<HttpListObject> lister;
    std::unique_ptr<HttpDownloadObject> downloader;
};

class EventDownloadComponent : public juce::Component, public juce::Button::Listener, public juce::ComboBox::Listener, public juce::TableListBoxModel
{
public:
    explicit EventDownloadComponent (const juce::var& message);
    // defaultFolder: where downloads go when the message names no "currentDir".
    EventDownloadComponent (const juce::var& message, const juce::File& defaultFolder);
    ~EventDownloadComponent() override;

    // The dialog in its modal window as the openers show it; the window owns it. While a
    // download runs (or is still stopping) its close button, Escape and Exit are refused.
    // Without an opener the window is centred on the screen.
    static juce::DialogWindow* launch (std::unique_ptr<EventDownloadComponent> dialog, juce::Component* opener, bool escapeCloses);
    // Whether the window may close now.
    bool canCloseWindow() const { return ! session->isDownloading(); }

    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    int getNumRows() override { return session->size(); }
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool isRowSelected, juce::Component* existing) override;
    void sortOrderChanged (int newSortColumnId, bool) override;

    void setItemSkipped (int row, bool skipped) { session->setSkipped (row, skipped); }
    bool isItemSkipped (int row) const { return session->isSkipped (row); }
    double getItemProgress (int row) const { return session->progressOf (row); }
    EventDownloadSession& getSession() { return *session; }

    juce::GroupComponent downloadGroup { {}, "Download Information" }, typeGroup { {}, "Download Type" }, fileGroup { {}, "File Information" };
    juce::Label fromCaption { {}, "From:" }, toCaption { {}, "To:" }, fromTime, toTime, locationLabel { {}, "Save Location:" },
        camerasLabel { {}, "Cameras:" };
    juce::TextEditor locationField, camerasField;
    juce::TextButton browseButton { "Browse" }, addButton { "Add" }, listButton { "List" }, downloadButton { "Download" },
        cancelButton { "Cancel" }, exitButton { "Exit" }, exportButton { "Export" };
    juce::ToggleButton filteredToggle { "Filtered" }, rawToggle { "Raw" };
    juce::ComboBox cameraCombo;
    juce::TableListBox table;
    StatusBarComponent statusBar;

    static constexpr int typeRadioGroup = 8765;

private:
    void rawSelected();
    void filteredSelected();
    void editTime (juce::Label& label);
    void showDownloading (bool downloading);
    // Export: the export list in its own window, then the copy to a drive or the burn it ends with.
    void startExportHandOff();

    std::unique_ptr<EventDownloadSession> session;
    std::unique_ptr<juce::FileChooser> chooser, exportChooser;

    // Several of its buttons act on the fields: Return is left to the one with the keyboard.
    DialogKeys keys { *this, nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EventDownloadComponent)
};
