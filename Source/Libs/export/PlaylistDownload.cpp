/*
 * Turns an export message into a download plan and drives the worker that fetches its clips. The
 * plan is built once, in the session's constructor, and its entries, items, camera texts and rows
 * share one index, which is how a worker message naming an item finds its table row.
 * startDownload() lends the items to a run. The run's messages come back through deliver() to
 * handleDownloadMessage(), on the message thread when a poster was supplied. A run that is still
 * busy when the session needs a new one, or goes away, is cut off and takes its items along, so
 * the session does not wait for it.
 */
#include "PlaylistDownload.h"

#include "Logging.h"
#include "PlaylistFile.h"
#include "TextBuilder.h"
#include "Utilities.h"
#include "WorkerEnd.h"

#include <mutex>

namespace
{
// Text goes through leadingInt; a void value gives 0. A 64-bit integer is narrowed to its low 32
// bits, so 4294967297 becomes 1.
int asInt(const juce::var& v)
{
    if (v.isString())
        return leadingInt(v.toString());
    if (v.isDouble())
    {
        const double d = (double) v;
        // Both bounds lie one past the int range and are excluded, because the cast drops the
        // fraction: 2147483647.9 gives 2147483647, while 2147483648.0 gives 0. NaN fails both
        // comparisons and gives 0 too.
        return d > -2147483649.0 && d < 2147483648.0 ? (int) d : 0;
    }
    if (v.isInt64())
        return (int) (juce::int64) v;
    return (int) v;
}

// A site identifier becomes a folder name: one plain name, no separators, no "." or "..",
// no control characters.
juce::String plainName(const juce::String& name)
{
    TextBuilder kept;
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Replacement is one for one: "a/b" becomes "a-b", and "../x" becomes "..-x", an ordinary
        // name. That leaves just the two whole names tested below.
        kept.add((c < 0x20 || c == 0x7F || c == '/' || c == '\\') ? (juce::juce_wchar) '-' : c);
    }
    const auto out = kept.toString();
    if (out == "." || out == "..")
        return "-";
    return out;
}
}

// Works in two passes, because each item needs the folder and name, and those depend on the site
// and earliest start found in the first pass. A message without a list array gives no items, a
// span of 0 to 0 and the name "Capture-000000-010170".
void PlaylistDownloadPlan::build(const juce::var& message, const juce::String& saveLocation)
{
    juce::Array<juce::var> list;
    if (const auto* a = message["list"].getArray())
        list = *a;
    entries = juce::var(juce::Array<juce::var>());
    // The array owns its items and deletes them here, so no run may still be using them. The
    // session builds in its constructor, before there is a run.
    items.clear();
    cameraTexts.clear();
    rows.clear();
    siteId.clear();

    juce::int64 first = 0, last = 0;
    if (! list.isEmpty())
    {
        // The end comes from the last entry in list order, not from the latest end. With offsets
        // 0, entries at 100 for 50 s and 200 for 30 s give last = 230; first begins there and the
        // loop lowers it to 100.
        const auto& e = list.getReference(list.size() - 1);
        // The cast on the first operand makes the whole sum 64-bit, so large values do not
        // overflow while being added.
        last = (juce::int64) asInt(e["utc"]) + asInt(e["offset"]) + asInt(e["duration"]);
        first = last;
    }
    for (const auto& e : list)
    {
        if (siteId.isEmpty())
            siteId = e["site_id"].toString();
        const auto local = (juce::int64) asInt(e["utc"]) + asInt(e["offset"]);
        if (local < first)
            first = local;
    }
    start = (int32_t) first;
    end = (int32_t) last;
    name = PlaylistNames::playlistName(siteId, start);

    const auto folder = siteId.isEmpty() ? saveLocation : saveLocation + juce::File::getSeparatorString() + plainName(siteId);
    // Every pass adds one element to each of the four lists. Skipping an entry in just one of them
    // would put progress and camera texts on the wrong rows.
    for (const auto& e : list)
    {
        entries.getArray()->add(PlaylistFile::fileEntry(e));
        auto* item = new DownloadItem();
        // The worker's "itemupdate" messages name an item by this uid; updateItemProgress() looks
        // it up to find the row.
        item->uid = makeRandomString();
        item->folder = folder;
        item->name = name;
        item->url = e["url"].toString();
        item->user = e["user"].toString();
        item->password = e["pass"].toString();
        item->camera = juce::String(asInt(e["phys_camera_num"]));
        // The item keeps its own entry's site, while the folder above comes from the first site
        // found, so entries of several sites share one folder.
        item->siteId = e["site_id"].toString();
        item->proxy = (bool) e["proxy"];
        // This is the plain utc value; the offset goes into the plan's start and end, not into the
        // item.
        item->startTime = asInt(e["utc"]);
        item->duration = asInt(e["duration"]);
        items.add(item);
        cameraTexts.add(juce::String(asInt(e["alias_camera_num"])) + ":" + e["ctitle"].toString());
        rows.add();
    }
}

// One download run: the worker, the item list it walks, and the way its messages come back to
// the session. The items and the lock are declared before the worker, so that they outlive
// its thread when the run is deleted.
class PlaylistDownloadSession::Run : public HttpDownloadObject::Listener
{
public:
    // The number tells this run's messages from those of an earlier run that were posted but not
    // yet handled.
    Run(PlaylistDownloadSession& s, int n) : session(&s), number(n) { worker.addListener(this); }
    // Raises the stop flag before the members go. The worker is declared last and so is destroyed
    // first, while the lock and the item arrays still exist.
    ~Run() override { worker.signalThreadShouldExit(); }

    void downloadChanged(const juce::var& message) override
    {
        // Held during the whole delivery, so once detach() has returned, no call from this run is
        // inside the session. The mutex is not recursive: code reached from deliver() on this
        // thread must not call detach().
        std::lock_guard<std::mutex> held(lock);
        if (session != nullptr)
            session->deliver(message, number);
    }
    // A delivery under way only hands the message on: waiting for it is short.
    void detach()
    {
        std::lock_guard<std::mutex> held(lock);
        session = nullptr;
    }

    juce::OwnedArray<DownloadItem> ownedItems;   // once the session has let the run go
    // Plain pointers in the order the worker walks. The plan owns the items until leaveRun() moves
    // ownership to ownedItems; the addresses stay the same, so these pointers remain valid.
    juce::Array<DownloadItem*> items;
    std::mutex lock;
    PlaylistDownloadSession* session;
    const int number;
    HttpDownloadObject worker;
};

namespace
{
// Copies what describes the download and leaves out the state of a run: abort, busy, writer and
// status. The uid is kept, so rows and messages still match. A new descriptive field in
// DownloadItem needs a line here, or it is lost on a restart after Cancel.
std::unique_ptr<DownloadItem> copyOf(const DownloadItem& i)
{
    auto c = std::make_unique<DownloadItem>();
    c->uid = i.uid;
    c->swVersion = i.swVersion;
    c->path = i.path;
    c->folder = i.folder;
    c->name = i.name;
    c->url = i.url;
    c->user = i.user;
    c->password = i.password;
    c->camera = i.camera;
    c->siteId = i.siteId;
    c->cameraId = i.cameraId;
    c->proxy = i.proxy;
    c->https = i.https;
    c->legacy = i.legacy;
    c->startTime = i.startTime;
    c->duration = i.duration;
    c->skip = i.skip;
    return c;
}
}

PlaylistDownloadSession::PlaylistDownloadSession(const juce::var& message, const juce::File& defaultFolder, Callbacks handlers)
    : callbacks(std::move(handlers))
{
    downloadFolder = message["currentDir"].toString();
    if (downloadFolder.isEmpty())
        downloadFolder = defaultFolder.getFullPathName();
    // The folder has to be settled first, since build() copies it into the items.
    plan.build(message, downloadFolder);
}

PlaylistDownloadSession::~PlaylistDownloadSession()
{
    // No copies are needed, as the plan goes away with the session. A run whose worker has already
    // ended is simply deleted below.
    if (run != nullptr && run->worker.isThreadRunning())
        leaveRun(false);
    run = nullptr;
}

// Needs a current run; both callers check. Detaching comes first, so that nothing the old worker
// still reports reaches a session that is moving on.
void PlaylistDownloadSession::leaveRun(bool keepCopies)
{
    run->detach();
    run->worker.signalThreadShouldExit();
    // The run's own array is empty until now, so the swap leaves the plan without items. With
    // items A, B, C the old run keeps those three, and the plan gets copies in the same order,
    // matching the rows.
    run->ownedItems.swapWith(plan.items);
    if (keepCopies)
        for (auto* i : run->ownedItems)
            plan.items.add(copyOf(*i).release());
    workerend::deleteLater(std::move(run));
}

void PlaylistDownloadSession::deliver(const juce::var& message, int runNumber)
{
    if (! callbacks.onMessageThread)
    {
        handleDownloadMessage(message);
        return;
    }
    callbacks.onMessageThread([this, message, runNumber] {
        // Tested when the work runs, not when it is posted: if run 1 posted a message and
        // startDownload() has since made run 2, the numbers differ and the message is dropped.
        if (run != nullptr && run->number == runNumber)
            handleDownloadMessage(message);
    });
}

juce::String PlaylistDownloadSession::defaultSaveName() const
{
    return PlaylistNames::playlistName(plan.siteId, plan.start);
}

void PlaylistDownloadSession::report(const juce::String& s)
{
    if (callbacks.status)
        callbacks.status(s);
}

void PlaylistDownloadSession::startDownload()
{
    if (plan.items.isEmpty())
        return;
    // After a Cancel the worker may still be ending its current step: it keeps its items.
    if (run != nullptr && run->worker.isThreadRunning())
        leaveRun(true);
    // A run whose worker has ended is used again and keeps its number; a new one is made after
    // leaveRun() or on the first start.
    if (run == nullptr)
        run = std::make_unique<Run>(*this, ++runs);
    run->items.clearQuick();
    for (auto* item : plan.items)
    {
        // Clears what an earlier run left in the items. No worker is using them here: they are
        // either fresh copies or belong to a worker that has ended.
        item->abort = 0;
        item->busy = 0;
        item->writer = nullptr;
        item->status.clear();
        run->items.add(item);
    }
    plan.rows.start();
    stopping = false;
    // The worker gets the address of the run's array, not the plan's, so plan.items can change
    // hands without affecting it. Rows and flags are reset before this, as reports may follow from
    // here on.
    run->worker.setRequest("playlist", &run->items);
    report("Playlist Download");
    downloadingNow = true;
    if (callbacks.downloading)
        callbacks.downloading(true);
}

void PlaylistDownloadSession::cancel()
{
    // Has to be read before the next lines clear downloadingNow and signal the thread; afterwards
    // the answer would be lost.
    const bool running = downloadingNow && run != nullptr && run->worker.isThreadRunning();
    downloadingNow = false;
    if (callbacks.downloading)
        callbacks.downloading(false);
    if (run != nullptr)
        run->worker.signalThreadShouldExit();
    if (running)
    {
        stopping = true;
        report("Stopping the download...");
    }
    else
    {
        // With no download counted as running, no last message is awaited to close the rows, so it
        // is done here.
        plan.rows.runEnded();
        report("Download stopped");
        if (callbacks.refresh)
            callbacks.refresh();
    }
}

void PlaylistDownloadSession::handleDownloadMessage(const juce::var& message)
{
    if (message["type"].toString() != "DownloadChange")
        return;
    const auto action = message["action"].toString();
    if (action == "itemupdate")
    {
        updateItemProgress(message["uid"].toString(), message["status"].toString(), (double) message["progress"], message["result"].toString());
        return;
    }
    // Other actions are ignored and leave the state as it is; only these three end a run.
    if (action != "complete" && action != "failed" && action != "stopped")
        return;
    // The run's one last message.
    downloadingNow = false;
    stopping = false;
    // The rows are closed before failedCount() is read below. Two failed items then give "Download
    // finished, 2 failed".
    plan.rows.runEnded();
    if (callbacks.downloading)
        callbacks.downloading(false);
    if (action == "complete")
    {
        const int failed = plan.rows.failedCount();
        report(failed == 0 ? juce::String("Download finished") : "Download finished, " + juce::String(failed) + " failed");
    }
    else if (action == "failed")
        // The worker has ended and removed what it could not finish.
        report("Download failed: " + message["status"].toString());
    else
        report("Download stopped");
    if (callbacks.refresh)
        callbacks.refresh();
}

// The position of the uid in plan.items is the row number. An unknown uid changes no row, but its
// status is still shown.
void PlaylistDownloadSession::updateItemProgress(const juce::String& uid, const juce::String& status, double progress, const juce::String& result)
{
    for (int i = 0; i < plan.items.size(); ++i)
        if (plan.items[i]->uid == uid)
            plan.rows.update(i, progress, status, result);
    // Once Cancel was pressed, the worker's last reports do not say it is downloading.
    if (! stopping)
        report(status);
    if (callbacks.refresh)
        callbacks.refresh();
}

juce::String PlaylistDownloadPlan::cameraCellText(int row) const
{
    const auto error = juce::isPositiveAndBelow(row, rows.size()) ? rows.failureOf(row) : juce::String();
    // A row outside the list gives an empty text, because StringArray returns an empty string for
    // an index out of range.
    return error.isNotEmpty() ? error : cameraTexts[row];
}

juce::Result PlaylistDownloadSession::savePlaylist(const juce::File& chosen)
{
    juce::File target;
    // save() fills target with the name after the extension was forced, so choosing "night.txt"
    // reports "night.plst saved". The log gets the full reason of a failure, the status bar a
    // short text.
    const auto r = PlaylistFile::save(chosen, plan.entries, &target);
    if (r.failed())
    {
        logPrintf("PlaylistDownloadComponent: %s", r.getErrorMessage().toRawUTF8());
        report("Error saving file");
        return r;
    }
    report(target.getFileName() + " saved");
    return r;
}
