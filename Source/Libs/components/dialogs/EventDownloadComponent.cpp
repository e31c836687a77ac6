#include "EventDownloadComponent.h"
#include "CalendarComponent.h"
#include "DVDBurnComponent.h"
#include "DialogLook.h"
#include "DownloadTableCells.h"
#include "EventFormat.h"
#include "ExportDownloadComponent.h"
#include "ExportToDriveComponent.h"
#include "ExportedMedia.h"
#include "Logging.h"
#include "TextBuilder.h"
#include "UserFolders.h"
#include "Utilities.h"
#include "WorkerEnd.h"
#include "DesktopDialogs.h"

#include <map>

namespace
{
// Names from the site record or the device become one plain file name inside the save
// location: no separators, no "..", no control characters.
juce::String plainName (const juce::String& name)
{
    TextBuilder kept;
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && c != 0x7F && c != '/' && c != '\\')
            kept.add (c);
    }
    const auto out = kept.toString();
    if (out.isEmpty() || out == "." || out == "..")
        return "download";
    return out;
}

juce::String lastPathComponent (const juce::String& path)
{
    return path.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
}
}

//==============================================================================
// The workers report on their threads; their messages reach the session on the message thread,
// and none once the session has gone.
class EventDownloadSession::Reports : public HttpListObject::Listener, public HttpDownloadObject::Listener
{
public:
    explicit Reports (EventDownloadSession& s) : session (&s) {}
    // Message thread.
    void detach() { *alive = false; }

    void downloadChanged (const juce::var& message) override
    {
        juce::MessageManager::callAsync ([s = session, alive = alive, message] {
            if (! *alive)
                return;
            try
            {
                s->handleMessage (message);
            }
            catch (const std::exception& e)
            {
                logPrintf ("EventDownloadSession: %s", e.what());
            }
        });
    }

private:
    EventDownloadSession* const session;
    const std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

// What a session leaves when it goes while a worker runs: the worker ends on the ending
// thread (removing what it had not finished), then the items it used go.
struct EventDownloadSession::Leftover
{
    std::unique_ptr<HttpListObject> lister;
    std::unique_ptr<HttpDownloadObject> downloader;
    std::shared_ptr<Reports> reports;
    juce::OwnedArray<DownloadItem> items;
    std::unique_ptr<juce::Array<DownloadItem*>> itemPointers;
};

//==============================================================================
EventDownloadSession::EventDownloadSession (const juce::var& message, const juce::File& defaultFolder, Callbacks cb)
    : callbacks (std::move (cb)), reports (std::make_shared<Reports> (*this))
{
    const int time = (int) message["time"];
    if (! message["camera_alias"].isVoid() && message["camera_alias"].toString().isNotEmpty())
        cameraAliasText = juce::String (leadingInt(message["camera_alias"].toString()));
    offset = (int) message["offset"];
    const auto window = events::initialWindow (time, offset, currentTimeSeconds64());
    to = window.end;
    from = window.start;
    data = message["data"];
    folder = message["currentDir"].toString();
    if (folder.isEmpty())
        folder = defaultFolder.getFullPathName();
}

EventDownloadSession::~EventDownloadSession()
{
    stopTimer();
    reports->detach();
    for (auto* i : items)
        i->abort = 1;
    const bool running = (lister != nullptr && lister->isThreadRunning()) || (downloader != nullptr && downloader->isThreadRunning());
    if (! running)
    {
        lister = nullptr;
        downloader = nullptr;
        return;
    }
    if (lister != nullptr)
        lister->cancel();
    if (downloader != nullptr)
        downloader->signalThreadShouldExit();
    auto left = std::make_unique<Leftover>();
    left->lister = std::move (lister);
    left->downloader = std::move (downloader);
    left->reports = reports;
    left->items.swapWith (items);
    left->itemPointers = std::move (itemPointers);
    workerend::deleteLater ([l = left.release()] {
        l->lister = nullptr;
        l->downloader = nullptr;
        delete l;
    });
}

void EventDownloadSession::report (const juce::String& s)
{
    if (callbacks.status)
        callbacks.status (s);
}

void EventDownloadSession::setDownloading (bool on)
{
    downloadingNow = on;
    if (callbacks.downloading)
        callbacks.downloading (on);
}

void EventDownloadSession::deleteItems()
{
    itemPointers->clear();
    items.clear();
    sources.clear();
    rows.clear();
    if (callbacks.refresh)
        callbacks.refresh();
}

bool EventDownloadSession::setRaw (bool shouldBeRaw)
{
    // The worker reads and writes the items while it runs: they stay until it has ended.
    if (downloadingNow)
    {
        report ("Download in progress");
        return false;
    }
    raw = shouldBeRaw;
    deleteItems();
    return true;
}


bool EventDownloadSession::isListing() const
{
    return lister != nullptr && lister->isThreadRunning();
}

juce::String EventDownloadSession::siteFolder() const
{
    return juce::File (folder).getChildFile (plainName (data["site_id"].toString())).getFullPathName();
}

juce::var EventDownloadSession::listRequest (const juce::String& camerasText) const
{
    auto* o = new juce::DynamicObject();
    for (const char* key : { "url", "id", "site_id", "connection_https", "user", "pass_video", "pass_menu", "pass_download", "sw_version", "camlist_version" })
    {
        static const std::map<juce::String, const char*> renamed { { "url", "host" }, { "pass_video", "pass" }, { "pass_menu", "menupass" },
                                                                  { "pass_download", "dldpass" } };
        const auto it = renamed.find (key);
        o->setProperty (it != renamed.end() ? it->second : key, data[key]);
    }
    const bool proxy = (bool) data["db_proxy"];
    o->setProperty ("cgitype", proxy ? "proxyvparts" : "vparts");
    o->setProperty ("from", (int) (from - offset));
    o->setProperty ("to", (int) (to - offset));
    if (proxy)
        o->setProperty ("cameras", camerasText.isNotEmpty() ? camerasText : cameraAliasText);
    return juce::var (o);
}

void EventDownloadSession::list (const juce::String& camerasText)
{
    if (downloadingNow)
    {
        report ("Download in progress");
        return;
    }
    if (! raw)
    {
        buildFilteredItems (camerasText);
        return;
    }
    if (isListing())
    {
        // The worker reads its request while it runs; a new one waits for it to end.
        report ("Listing in progress");
        return;
    }
    const auto request = listRequest (camerasText);
    deleteItems();
    if (lister == nullptr)
    {
        lister = std::make_unique<HttpListObject>();
        lister->addListener (reports.get());
    }
    lister->startRequest (request);
}

void EventDownloadSession::buildFilteredItems (const juce::String& camerasText)
{
    const auto numbers = parseIntList (camerasText);
    const int rangeStart = (int) (from - offset);
    const int rangeLength = (int) (to - from);
    deleteItems();
    const auto* cameras = data["cameraList"].getArray();
    const bool proxy = (bool) data["db_proxy"];
    for (const auto& number : numbers)
    {
        if (cameras == nullptr)
            break;
        const juce::var* found = nullptr;
        for (const auto& c : *cameras)
            if (c["alias_camera_num"].toString() == number)
            {
                found = &c;
                break;
            }
        if (found == nullptr)
            continue;
        auto* item = new DownloadItem();
        item->uid = makeRandomString();
        const auto title = (*found)["title"].toString();
        item->path = number + ":" + title;
        item->name = number + "-" + title;
        item->folder = siteFolder();
        item->url = data["url"].toString();
        item->user = data["user"].toString();
        item->password = data["pass_video"].toString();
        // The video password goes to an HTTPS site only over HTTPS.
        item->https = (bool) data["connection_https"];
        item->swVersion = data["sw_version"].toString();
        item->siteId = data["site_id"].toString();
        item->proxy = proxy;
        item->camera = proxy ? number : (*found)["phys_camera_num"].toString();
        item->startTime = rangeStart;
        item->duration = rangeLength;
        // A range cut by Cancel is no download: the worker keeps nothing of it.
        item->keepUnfinished = false;
        items.add (item);
        itemPointers->add (item);
        sources.add (item->path);
        rows.add();
    }
    if (callbacks.refresh)
        callbacks.refresh();
}

void EventDownloadSession::addListedFiles (const juce::Array<juce::var>& list)
{
    for (const auto& entry : list)
    {
        const auto file = entry["file"].toString();
        const auto cameraId = entry["cameraId"].toString();
        if (file.isEmpty())
            continue;
        bool listed = false;
        for (auto* i : items)
            listed = listed || (i->cameraId == cameraId && i->path == file);
        if (listed)
            continue;
        auto* item = new DownloadItem();
        item->uid = makeRandomString();
        item->path = file;
        item->camera = entry["camera"].toString();
        item->cameraId = cameraId;
        item->proxy = (bool) entry["proxy"];
        item->legacy = (int) entry["legacy"] != 0;
        items.add (item);
        itemPointers->add (item);
        sources.add (file);
        rows.add();
    }
    if (callbacks.refresh)
        callbacks.refresh();
}

void EventDownloadSession::startDownload()
{
    if (items.isEmpty() || downloadingNow)
        return;
    if (downloader != nullptr && downloader->isThreadRunning())
    {
        // The last run has reported its end and is leaving its thread: it goes in the
        // background, and a fresh worker takes the new run.
        downloader->signalThreadShouldExit();
        workerend::deleteLater ([old = downloader.release(), kept = reports] { delete old; });
    }
    // The raw kind passes unticked rows over; the filtered kind fetches every row.
    juce::Array<bool> skipped;
    for (auto* i : items)
        skipped.add (raw && i->skip != 0);
    rows.start (skipped);
    if (raw)
    {
        const auto downloadPassword = data["pass_download"].toString();
        for (auto* i : items)
        {
            i->folder = siteFolder();
            i->name = plainName (lastPathComponent (i->path));
            i->abort = 0;
            i->busy = 0;
            i->receivedSize = 0;
            i->expectedSize = 0;
            i->swVersion = data["sw_version"].toString();
            i->https = (bool) data["connection_https"];
            i->url = data["url"].toString();
            i->user = data["user"].toString();
            i->password = downloadPassword.isNotEmpty() ? downloadPassword : data["pass_menu"].toString();
            i->status.clear();
        }
    }
    else
        for (auto* i : items)
            i->abort = 0;
    if (downloader == nullptr)
    {
        downloader = std::make_unique<HttpDownloadObject>();
        downloader->addListener (reports.get());
    }
    setDownloading (true);
    report (raw ? "Downloading" : "Filtered Download");
    downloader->setRequest (raw ? "raw" : "filtered", itemPointers.get());
}

void EventDownloadSession::cancel()
{
    for (auto* i : items)
        i->abort = 1;
    if (downloader != nullptr && downloader->isThreadRunning())
    {
        // The worker stops at its next look at the flags; what it has written of the current
        // item is known, and removed, once it has ended. The dialog does not wait for that.
        downloader->signalThreadShouldExit();
        if (! stopping)
            report ("Stopping the download...");
        stopping = true;
        startTimer (50);
        return;
    }
    stopped();
}

void EventDownloadSession::timerCallback()
{
    if (downloader != nullptr && downloader->isThreadRunning())
        return;
    stopTimer();
    stopped();
}

void EventDownloadSession::stopped()
{
    stopping = false;
    rows.runEnded();
    setDownloading (false);
    report ("Download stopped");
    if (callbacks.refresh)
        callbacks.refresh();
}

juce::File EventDownloadSession::targetOf (int row) const
{
    const auto* i = items[row];
    if (i == nullptr)
        return {};
    if (raw)
    {
        auto dir = juce::File (i->folder.isNotEmpty() ? i->folder : siteFolder());
        return dir.getChildFile (plainName (i->proxy ? i->cameraId : i->name));
    }
    return juce::File (HttpDownloadObject::partitionBaseName (*i) + ".par");
}

int EventDownloadSession::rowOf (const juce::String& uid) const
{
    for (int i = 0; i < items.size(); ++i)
        if (items[i]->uid == uid)
            return i;
    return -1;
}

void EventDownloadSession::handleMessage (const juce::var& message)
{
    if (message["type"].toString() != "DownloadChange")
        return;
    const auto action = message["action"].toString();
    if (action == "listupdate")
    {
        if (const auto* list = message["list"].getArray())
            addListedFiles (*list);
    }
    else if (action == "itemupdate")
    {
        const auto status = message["status"].toString();
        rows.update (rowOf (message["uid"].toString()), (double) message["progress"], status, message["result"].toString());
        // Once Cancel was pressed, the worker's last reports do not say it is downloading.
        if (! stopping)
            report (status);
        if (callbacks.refresh)
            callbacks.refresh();
    }
    else if ((action == "failed" || action == "complete" || action == "stopped") && (stopping || ! downloadingNow))
    {
        // A cancel ends this run itself once the worker has gone.
    }
    else if (action == "failed" || action == "stopped")
    {
        // The worker has ended and removed the file it could not finish.
        setDownloading (false);
        rows.runEnded();
        report (action == "failed" ? "Download failed: " + message["status"].toString() : juce::String ("Download stopped"));
        if (callbacks.refresh)
            callbacks.refresh();
    }
    else if (action == "complete")
    {
        setDownloading (false);
        rows.runEnded();
        const int failed = rows.failedCount();
        report (failed == 0 ? juce::String ("Download finished") : "Download finished, " + juce::String (failed) + " failed");
        if (callbacks.refresh)
            callbacks.refresh();
    }
}

juce::String EventDownloadSession::addCamera (const juce::String& camerasText, int cameraId)
{
    return camerasText.isEmpty() ? juce::String (cameraId) : camerasText + "," + juce::String (cameraId);
}

juce::String EventDownloadSession::fileText (int row) const
{
    if (! juce::isPositiveAndBelow (row, items.size()))
        return {};
    const auto failure = rows.failureOf (row);
    return failure.isNotEmpty() ? failure : sources[row];
}

void EventDownloadSession::setSkipped (int row, bool skipped)
{
    if (auto* i = items[row])
        i->skip = skipped ? 1 : 0;
}

bool EventDownloadSession::isSkipped (int row) const
{
    const auto* i = items[row];
    return i != nullptr && i->skip != 0;
}

//==============================================================================
namespace
{
// The tick box of a row: ticked means downloaded.
class ToggleColumnCustomComponent : public juce::Component, public juce::Button::Listener
{
public:
    explicit ToggleColumnCustomComponent (EventDownloadComponent& d) : dialog (d)
    {
        addAndMakeVisible (box);
        box.addListener (this);
    }
    void setRow (int r)
    {
        row = r;
        box.setToggleState (! dialog.isItemSkipped (r), juce::dontSendNotification);
    }
    void resized() override { box.setBounds (getLocalBounds().reduced (2)); }
    void buttonClicked (juce::Button*) override
    {
        if (juce::isPositiveAndBelow (row, dialog.getNumRows()))
            dialog.setItemSkipped (row, ! box.getToggleState());
    }

private:
    EventDownloadComponent& dialog;
    juce::ToggleButton box;
    int row = -1;
};

// The window of the dialog: its close button asks the dialog first.
class DownloadWindow : public juce::DialogWindow
{
public:
    DownloadWindow (const juce::String& title, juce::Colour background, bool escapeCloses)
        : juce::DialogWindow (title, background, escapeCloses, true), escapeClosesWindow (escapeCloses)
    {
    }
    void closeButtonPressed() override
    {
        if (auto* d = dynamic_cast<EventDownloadComponent*> (getContentComponent()); d != nullptr && ! d->canCloseWindow())
            return;
        exitModalState (0);
        setVisible (false);
    }

private:
    // The framework's Escape hides the window without asking: it goes the close button's way.
    bool escapeKeyPressed() override
    {
        if (! escapeClosesWindow)
            return false;
        closeButtonPressed();
        return true;
    }

    const bool escapeClosesWindow;
};
}

EventDownloadComponent::EventDownloadComponent (const juce::var& message) : EventDownloadComponent (message, getUserFolder())
{
}

EventDownloadComponent::EventDownloadComponent (const juce::var& message, const juce::File& defaultFolder)
{
    EventDownloadSession::Callbacks callbacks;
    callbacks.status = [this] (const juce::String& s) { statusBar.setStatusText (s); };
    callbacks.refresh = [this] {
        downloadButton.setEnabled (! session->isDownloading() && session->size() > 0);
        table.updateContent();
        table.repaint();
    };
    callbacks.downloading = [this] (bool on) { showDownloading (on); };
    session = std::make_unique<EventDownloadSession> (message, defaultFolder, std::move (callbacks));

    for (auto* c : std::initializer_list<juce::Component*> { &downloadGroup, &typeGroup, &fileGroup, &fromCaption, &toCaption, &fromTime, &toTime,
                                                            &locationLabel, &locationField, &browseButton, &filteredToggle, &rawToggle, &camerasLabel,
                                                            &cameraCombo, &camerasField, &addButton, &table, &listButton, &downloadButton,
                                                            &cancelButton, &exitButton, &exportButton })
        addAndMakeVisible (c);
    for (auto* g : { &downloadGroup, &typeGroup, &fileGroup })
        g->setInterceptsMouseClicks (false, true);
    for (auto* l : { &fromTime, &toTime })
    {
        l->addMouseListener (this, false);
        l->setComponentID (juce::String (l == &fromTime ? session->from : session->to));
        l->setText (timeLabelText (l == &fromTime ? session->from : session->to), juce::dontSendNotification);
    }
    addAndMakeVisible (statusBar);
    camerasLabel.setJustificationType (juce::Justification::centredRight);
    locationField.setReadOnly (true);
    locationField.setText (session->folder, false);
    cameraCombo.setEditableText (false);
    if (const auto* cameras = session->data["cameraList"].getArray())
        for (const auto& c : *cameras)
            if ((int) c["alias_camera_num"] != 0)
                cameraCombo.addItem (c["title"].toString(), (int) c["alias_camera_num"]);
    if (session->cameraAliasText.isNotEmpty())
        cameraCombo.setSelectedId (leadingInt(session->cameraAliasText), juce::sendNotificationAsync);
    cameraCombo.addListener (this);
    if ((bool) session->data["db_proxy"])
        camerasField.setText (session->cameraAliasText, true);
    else
        camerasField.setEnabled (false);

    table.setModel (this);
    table.setHeaderHeight (20);
    table.setRowHeight (20);
    auto& header = table.getHeader();
    const int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable;
    header.addColumn ("File", 1, 90, 5, 210, flags);
    header.addColumn ("Progress", 2, 80, 5, 110, flags);
    header.addColumn ({}, 3, 26, 5, 26, flags);
    header.setStretchToFitActive (true);

    for (auto* b : std::initializer_list<juce::Button*> { &browseButton, &addButton, &listButton, &downloadButton, &cancelButton, &exitButton,
                                                          &exportButton })
        b->addListener (this);
    downloadButton.setEnabled (false);
    cancelButton.setVisible (false);
    for (auto* t : { &filteredToggle, &rawToggle })
    {
        t->setRadioGroupId (typeRadioGroup);
        t->addListener (this);
    }
    setSize (400, 440);
    rawToggle.setToggleState (true, juce::sendNotificationSync);
}

EventDownloadComponent::~EventDownloadComponent()
{
    table.setModel (nullptr);
    session = nullptr;
}

juce::DialogWindow* EventDownloadComponent::launch (std::unique_ptr<EventDownloadComponent> dialog, juce::Component* opener, bool escapeCloses)
{
    const auto background = opener != nullptr ? dialoglook::dialogBackground (*opener)
                                               : juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    auto* window = new DownloadWindow ("Select Download Time & Date", background, escapeCloses);
    window->setUsingNativeTitleBar (true);
    window->setResizable (false, false);
    dialog->setVisible (true);
    window->setContentOwned (dialog.release(), true);
    window->centreAroundComponent (opener, window->getWidth(), window->getHeight());
    window->enterModalState (true, nullptr, true);
    return window;
}

void EventDownloadComponent::showDownloading (bool on)
{
    cancelButton.setVisible (on);
    downloadButton.setEnabled (! on && session->size() > 0);
    if (session->isRaw() || ! on)
        listButton.setVisible (! on);
}

void EventDownloadComponent::rawSelected()
{
    if (! session->setRaw (true))
    {
        filteredToggle.setToggleState (true, juce::dontSendNotification);
        return;
    }
    camerasField.setText ({}, true);
    camerasLabel.setEnabled (false);
    addButton.setEnabled (false);
    cameraCombo.setEnabled (false);
    camerasField.setEnabled ((bool) session->data["db_proxy"]);
    downloadButton.setEnabled (false);
}

void EventDownloadComponent::filteredSelected()
{
    if (! session->setRaw (false))
    {
        rawToggle.setToggleState (true, juce::dontSendNotification);
        return;
    }
    camerasField.setText (session->cameraAliasText, true);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &camerasField, &camerasLabel, &addButton, &cameraCombo })
        c->setEnabled (true);
    downloadButton.setEnabled (false);
}

void EventDownloadComponent::buttonClicked (juce::Button* b)
{
    if (b == &rawToggle || b == &filteredToggle)
    {
        if (! b->getToggleState())
            return;
        if (b == &rawToggle)
            rawSelected();
        else
            filteredSelected();
        return;
    }
    if (b == &exitButton)
    {
        if (canCloseWindow())
            dialoglook::endModal (*this, 1);
    }
    else if (b == &listButton)
    {
        session->from = leadingInt64(fromTime.getComponentID());
        session->to = leadingInt64(toTime.getComponentID());
        session->list (camerasField.isEnabled() ? camerasField.getText() : juce::String());
    }
    else if (b == &downloadButton)
    {
        session->from = leadingInt64(fromTime.getComponentID());
        session->to = leadingInt64(toTime.getComponentID());
        session->folder = locationField.getText();
        session->startDownload();
    }
    else if (b == &cancelButton)
        session->cancel();
    else if (b == &exportButton)
        startExportHandOff();
    else if (b == &addButton)
        camerasField.setText (EventDownloadSession::addCamera (camerasField.getText(), cameraCombo.getSelectedId()), true);
    else if (b == &browseButton)
    {
        chooser = std::make_unique<juce::FileChooser> ("Choose download location", juce::File (locationField.getText()), juce::String(), desktopFileDialogsAvailable());
        juce::Component::SafePointer<EventDownloadComponent> self (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [self] (const juce::FileChooser& fc) {
                                  const auto chosen = fc.getResult();
                                  if (self == nullptr || chosen == juce::File())
                                      return;
                                  self->session->folder = chosen.getFullPathName();
                                  self->locationField.setText (chosen.getFullPathName(), false);
                              });
    }
}

void EventDownloadComponent::startExportHandOff()
{
    juce::Component::SafePointer<EventDownloadComponent> self (this);
    ExportDownloadComponent::show ([self] (int result, ExportDownloadComponent& list) {
        // The list is deleted after this call: what the copy or the burn needs is taken now.
        if (self == nullptr || list.exportList.isEmpty())
            return;
        const auto player = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (ExportedMedia::playerFolderName);
        const bool addPlayer = list.playerToggle.getToggleState();
        if (result == 1)
        {
            // The autorun file is made in the console's own folder, as the disc export makes it.
            DVDBurnComponent::show (ExportHandOff::burnMaterial (list.exportList, addPlayer, player, getUserFolder()), "Burn Downloaded Video");
            return;
        }
        if (result != 2)
            return;
        auto sources = std::make_shared<juce::OwnedArray<FileBaseObject>> (ExportHandOff::copySources (list.exportList, addPlayer, player));
        self->exportChooser = std::make_unique<juce::FileChooser> ("Select Export Location", getUserFolder(), juce::String(), desktopFileDialogsAvailable());
        self->exportChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                          [self, sources] (const juce::FileChooser& fc) {
                                              const auto chosen = fc.getResult();
                                              if (self == nullptr || chosen == juce::File())
                                                  return;
                                              ExportToDriveComponent::show (chosen.getFullPathName(), *sources);
                                          });
    });
}

void EventDownloadComponent::editTime (juce::Label& label)
{
    juce::Component::SafePointer<juce::Label> target (&label);
    CalendarComponent::launch ((int) leadingInt64(label.getComponentID()), "Select Time & Date", *this,
                               [target] (int result, CalendarComponent* chosen) {
                                   if (result != 0 && target != nullptr && chosen != nullptr)
                                       showSelectedTime (result, target.getComponent(), chosen->getTime());
                               });
}

void EventDownloadComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &fromTime || e.eventComponent == &toTime)
        editTime (*static_cast<juce::Label*> (e.eventComponent));
}

void EventDownloadComponent::resized()
{
    auto area = getLocalBounds();
    statusBar.setBounds (area.removeFromBottom (juce::jmin (20, area.getHeight())));
    auto buttons = area.removeFromBottom (30).reduced (0, 5);
    int x = buttons.getRight() - 8;
    for (auto* b : { &exitButton, &downloadButton, &listButton })
    {
        x -= 70;
        b->setBounds (x, buttons.getY(), 70, 20);
        x -= 5;
    }
    cancelButton.setBounds (listButton.getBounds());
    exportButton.setBounds (8, buttons.getY(), 70, 20);
    area.reduce (8, 8);

    auto top = area.removeFromTop (110);
    downloadGroup.setBounds (top);
    auto inside = top.reduced (16, 20);
    auto row = inside.removeFromTop (14);
    fromCaption.setBounds (row.removeFromLeft (row.getWidth() / 2));
    toCaption.setBounds (row);
    row = inside.removeFromTop (16);
    fromTime.setBounds (row.removeFromLeft (row.getWidth() / 2));
    toTime.setBounds (row);
    inside.removeFromTop (6);
    row = inside.removeFromTop (24);
    locationLabel.setBounds (row.removeFromLeft (100));
    browseButton.setBounds (row.removeFromRight (70));
    locationField.setBounds (row.reduced (4, 0));

    area.removeFromTop (8);
    auto type = area.removeFromTop (90);
    typeGroup.setBounds (type);
    inside = type.reduced (16, 20);
    row = inside.removeFromTop (24);
    filteredToggle.setBounds (row.removeFromLeft (row.getWidth() / 2));
    rawToggle.setBounds (row);
    inside.removeFromTop (4);
    row = inside.removeFromTop (24);
    camerasLabel.setBounds (row.removeFromLeft (70));
    addButton.setBounds (row.removeFromRight (50));
    cameraCombo.setBounds (row.removeFromLeft (row.getWidth() / 2).reduced (2, 0));
    camerasField.setBounds (row.reduced (2, 0));

    area.removeFromTop (8);
    fileGroup.setBounds (area);
    table.setBounds (area.reduced (16));
}

void EventDownloadComponent::paint (juce::Graphics& g)
{
    g.fillAll (dialoglook::dialogBackground (*this));
    g.setColour (findColour (juce::Label::textColourId));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 4.0f, 0.5f);
}

void EventDownloadComponent::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected)
{
    g.setFont (g.getCurrentFont().withHeight (12.0f));
    if (rowIsSelected)
        g.fillAll (findColour (juce::TextEditor::highlightColourId));
    g.setColour (findColour (juce::Label::textColourId));
    const auto text = columnId == 1 ? session->fileText (row) : juce::String();
    g.drawText (text, 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

juce::Component* EventDownloadComponent::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    if (columnId == 2)
    {
        auto* bar = dynamic_cast<ProgressColumnCustomComponent*> (existing);
        if (bar == nullptr)
        {
            delete existing;
            bar = new ProgressColumnCustomComponent (this);
        }
        bar->progress = session->progressOf (row);
        bar->setText (session->rowWord (row));
        bar->repaint();
        return bar;
    }
    if (columnId == 3)
    {
        auto* tick = dynamic_cast<ToggleColumnCustomComponent*> (existing);
        if (tick == nullptr)
        {
            delete existing;
            tick = new ToggleColumnCustomComponent (*this);
        }
        tick->setRow (row);
        return tick;
    }
    delete existing;
    return nullptr;
}

void EventDownloadComponent::sortOrderChanged (int newSortColumnId, bool)
{
    logPrintf ("SortColumnId %d", newSortColumnId);
}
