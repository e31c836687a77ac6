/*
 * Holds the sites with their folders, groups and stored PTZ positions, answers look-ups on them
 * and keeps their JSON file up to date. Requests are dispatched by action name to handlers; device
 * queries go to a runner, whose results are brought to the message thread before they touch the
 * lists. A change notice raises a revision, publishes the site list and, for the stored estate,
 * starts a delayed save. That save copies the data on the message thread and lets a writer thread
 * put it on disc and report back. Worker threads reach the database only through a weak reference,
 * so late messages find nothing once it is gone.
 */
#include "SiteDatabase.h"
#include "CrashLog.h"
#include "DeviceQueryParsers.h"
#include "DigestLogins.h"
#include "FileRead.h"
#include "FileWrite.h"
#include "Logging.h"
#include "MemVfs.h"
#include "SiteDatabaseMessages.h"
#include "Utilities.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using juce::String;
using juce::var;
using sitedbmsg::get;

namespace
{
// The database constructed last. The static setters and notifyHierarchyChanged work on it and do
// nothing when it is null.
SiteDatabase* theInstance = nullptr;

// The name crash reports give for the site database's handlers.
constexpr const char* handlerSourceName = "Source/Libs/components/sitetree/sitedatabase";

// A site database file is a few hundred kilobytes; anything far beyond is not one.
constexpr int64_t maxDocumentBytes = 64 * 1024 * 1024;

// Milliseconds: the first health pass starts 5 s after construction, later ones an hour after the
// last request, with 100 ms between two sites of a pass.
constexpr int firstHealthPassMs = 5000;
constexpr int healthPassIntervalMs = 3600000;
constexpr int healthRequestSpacingMs = 100;

std::mutex installerLock;
// A function-local static is built on first use, so an installer may be added from another source
// file's static initialisation. Callers hold installerLock.
std::vector<SiteDatabase::HandlerInstaller>& installers()
{
    static std::vector<SiteDatabase::HandlerInstaller> list;
    return list;
}

String text(const var& object, const char* key) { return get(object, key).toString(); }
int integer(const var& object, const char* key) { return varToInt(get(object, key)); }

// Sites of these groups live only as long as the program runs: takeSnapshot leaves them out, and
// adding such a group does not mark the document changed.
bool isUnsavedGroup(const String& group)
{
    return group == sitegroups::temporaryServers || group == sitegroups::localFiles || group == sitegroups::multicastServers;
}

// An empty list is written as JSON null. fromVar reads that back as no entries, because getArray
// gives null for it.
var arrayOrNull(const juce::Array<var>& items) { return items.isEmpty() ? var() : var(items); }

// Twelve digits in UTC, month first, down to the second. Two backups of one file made within the
// same second would get the same name.
String backupStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    char buffer[32] = {};
    std::strftime(buffer, sizeof(buffer), "%m%d%y%H%M%S", &utc);
    return buffer;
}

var newObject() { return var(new juce::DynamicObject()); }

// Either the flag or the address can ask for HTTPS. Endpoints have to be built and compared with
// this answer, not with the flag alone.
bool usesHttps(const SiteRecord& site) { return site.connection_https != 0 || site.url.trimStart().startsWithIgnoreCase("https://"); }
credentials::Endpoint deviceOf(const SiteRecord& site) { return credentials::endpointOf(site.url, usesHttps(site)); }

// The camera entry every camera answer starts from: a deep copy completed with its "id"
// and the site's legacy-connection value.
var makeCameraEntry(const var& camera, const var& description)
{
    var entry = sitedbmsg::cloneObject(camera);
    if (! sitedbmsg::isPresent(entry, "id"))
    {
        const String siteId = text(description, "id");
        const String first = integer(description, "servtype") == servtypes::multicast ? text(camera, "title")
                                                                                       : text(camera, "alias_camera_num");
        // Alias 3 at the site with id "abc" gives "3_abc". For a multicast site the camera's title
        // takes the place of the alias number.
        sitedbmsg::set(entry, "id", first + "_" + siteId);
    }
    sitedbmsg::set(entry, "connection_legacy", get(description, "connection_legacy"));
    return entry;
}
} // namespace

// --- Construction ---------------------------------------------------------------------------------

class SiteDatabase::SaveTimer final : public juce::Timer
{
public:
    explicit SaveTimer(SiteDatabase& owner) : database(owner) {}
    void timerCallback() override
    {
        // JUCE timers repeat, so this makes it a single shot. A timer left running would also keep
        // isSavePending true.
        stopTimer();
        database.savePendingChanges();
    }

private:
    SiteDatabase& database;
};

// What the file keeps, copied on the message thread; the save thread makes the file of it.
struct SiteDatabase::Snapshot
{
    juce::File file;
    // Number of this save, rising by one each time. It stays 0 for a copy written directly to some
    // other file, which nobody waits for or reports.
    uint64_t generation = 0;
    // The change count when the copy was made; saveFinished compares it to see whether something
    // changed during the write.
    uint64_t changesSaved = 0;
    var folders;                       // the folders' stored form, or void for none
    std::vector<SiteFileFields> servers, decoders;
    bool hasStoredPtz = false;
    var storedPtz;

    var toVar() const
    {
        const auto listOf = [](const std::vector<SiteFileFields>& records) {
            juce::Array<var> items;
            items.ensureStorageAllocated((int) records.size());
            for (const auto& record : records)
                items.add(record.toFileVar());
            return arrayOrNull(items);
        };
        var object = newObject();
        // The "folders" key is left out when there are none, while "servers" and "decoders" are
        // always written, as null when empty.
        if (! folders.isVoid())
            sitedbmsg::set(object, "folders", folders);
        sitedbmsg::set(object, "servers", listOf(servers));
        sitedbmsg::set(object, "decoders", listOf(decoders));
        if (hasStoredPtz)
            sitedbmsg::set(object, "storedptz", storedPtz);
        return object;
    }

    // Works on the copy alone, so it can run on the save thread while the message thread goes on
    // changing the lists.
    juce::Result write() const
    {
        if (file == juce::File())
            return juce::Result::fail("Site database: no file to save to");
        createOwnerOnlyFolder(file.getParentDirectory());
        // Written aside and renamed into place, so a failed save leaves the previous file as it
        // was. The file holds stored passwords, hence the owner-only folder and mode.
        const auto written = writeTextFileAtomically(file, juce::JSON::toString(toVar(), false), ownerOnlyFileMode);
        if (written.failed())
            return juce::Result::fail("Site database " + file.getFullPathName() + " was not saved: " + written.getErrorMessage());
        return written;
    }
};

// The save thread. The database hands it copies (a copy still waiting is replaced by a newer
// one) and it writes them in the order given, reporting each to the database on the message
// thread. Owned jointly by the database and its thread, so that a thread held up by the disc at
// quit can be left to finish while the process ends: the rename keeps the file whole.
class SiteDatabase::SaveWriter final : public std::enable_shared_from_this<SaveWriter>
{
public:
    explicit SaveWriter(const juce::WeakReference<SiteDatabase>& owner) : database(owner) {}
    // finish has to be called first: it joins or detaches the thread, and destroying a std::thread
    // that is still joinable ends the process.
    ~SaveWriter() { jassert(! thread.joinable()); }

    // Message thread.
    void submit(std::unique_ptr<Snapshot> snapshot)
    {
        {
            const std::lock_guard<std::mutex> held(lock);
            // A copy the thread has not begun is dropped here in favour of the newer one. Its
            // generation is never reported, which saveFinished allows for.
            waiting = std::move(snapshot);
            // Started on the first save and not in the constructor, because shared_from_this needs
            // a shared_ptr that already owns the object. The thread's own reference keeps the
            // writer alive if it is detached.
            if (! thread.joinable())
                thread = std::thread([self = shared_from_this()] { self->run(); });
        }
        wake.notify_all();
    }

    // Message thread: hands the copy on and waits for its write; nothing when the write has not
    // ended within the limit (it may still end later).
    std::optional<juce::Result> submitAndWait(std::unique_ptr<Snapshot> snapshot, int limitMs)
    {
        // Read before the move, after which the snapshot is no longer ours to look at.
        const auto generation = snapshot->generation;
        submit(std::move(snapshot));
        std::unique_lock<std::mutex> held(lock);
        // A write of a newer generation counts too. The condition is checked before waiting, so a
        // write that has already ended is not missed.
        if (! done.wait_for(held, std::chrono::milliseconds(limitMs), [&] { return writtenGeneration >= generation; }))
            return std::nullopt;
        return lastResult;
    }

    // Message thread, at the end: lets the thread write what it has and stop, waiting at most
    // the limit; a thread still writing by then is left to end on its own.
    void finish(int limitMs)
    {
        std::unique_lock<std::mutex> held(lock);
        // Does not cut off a waiting copy: run looks at the copy first and stops only when there
        // is none.
        stopping = true;
        wake.notify_all();
        if (! thread.joinable())
            return;
        // A limit of 0 just checks whether the thread has already stopped.
        if (done.wait_for(held, std::chrono::milliseconds(limitMs), [this] { return stopped; }))
        {
            held.unlock();
            thread.join();
        }
        else
        {
            logPrintf("SiteDatabase: the save thread is still writing after %d s; it is left to end on its own", limitMs / 1000);
            // The detached thread still holds its shared reference, so the mutex and the fields it
            // uses outlive the database.
            thread.detach();
        }
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> held(lock);
        for (;;)
        {
            // The condition covers work handed over before the thread got here, which a bare wait
            // would sleep through.
            wake.wait(held, [this] { return waiting != nullptr || stopping; });
            if (waiting == nullptr)
                break;
            std::unique_ptr<Snapshot> snapshot = std::move(waiting);
            // The disc is used without the lock, so submit never makes the message thread wait for
            // a write.
            held.unlock();
            const auto result = snapshot->write();
            const auto generation = snapshot->generation, changesSaved = snapshot->changesSaved;
            // A copy of a large estate takes a while to let go of: not while the lock is held.
            snapshot.reset();
            // Without a message loop nobody would receive the report; submitAndWait still learns
            // the outcome from lastResult.
            if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
                juce::MessageManager::callAsync([weak = database, generation, changesSaved, result] {
                    if (auto* db = weak.get())
                        db->saveFinished(generation, changesSaved, result);
                });
            held.lock();
            // Set together with lastResult under the lock, so a waiter that sees its generation
            // also sees the result that belongs to it.
            writtenGeneration = generation;
            lastResult = result;
            done.notify_all();
        }
        stopped = true;
        done.notify_all();
    }

    // Copied from the database's own reference on its thread; the save thread only copies it.
    const juce::WeakReference<SiteDatabase> database;
    std::mutex lock;
    std::condition_variable wake, done;
    std::unique_ptr<Snapshot> waiting;
    // The last generation whose write has ended, whether it succeeded or failed.
    uint64_t writtenGeneration = 0;
    juce::Result lastResult = juce::Result::ok();
    bool stopping = false, stopped = false;
    std::thread thread;
};

// What the HTTP objects report about Digest devices, from their threads, gathered until the
// message thread takes it: a refusal loop of a stream posts one message, not one per attempt.
class SiteDatabase::DigestWatch final : public credentials::DigestLoginListener
{
public:
    struct Event
    {
        credentials::Endpoint device;
        bool https = false;
        bool refused = false;
    };

    explicit DigestWatch(SiteDatabase& owner) : target(owner.selfReference) { credentials::addDigestLoginListener(this); }
    ~DigestWatch() { credentials::removeDigestLoginListener(this); }

    void digestAsked(const credentials::Endpoint& device, bool https) override { add({ device, https, false }); }
    void weakerLoginRefused(const credentials::Endpoint& device, bool https, const juce::String&) override
    {
        add({ device, https, true });
    }

    std::vector<Event> take()
    {
        const std::lock_guard<std::mutex> held(lock);
        // Cleared in the same locked step that empties the list, so an event arriving afterwards
        // posts a new message and is not left lying.
        posted = false;
        return std::exchange(events, {});
    }

private:
    void add(const Event& event)
    {
        {
            const std::lock_guard<std::mutex> held(lock);
            // The same report about the same device is kept once until the events are taken, so
            // the list grows with the number of devices and not of attempts.
            const bool known = std::any_of(events.begin(), events.end(), [&event](const Event& e) {
                return e.refused == event.refused && e.https == event.https && e.device == event.device;
            });
            if (! known)
                events.push_back(event);
            // The exchange returns the old value: the first event since the last take posts the
            // message, later ones travel with it.
            if (std::exchange(posted, true))
                return;
        }
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr)
            return;
        juce::MessageManager::callAsync([weak = target] {
            if (auto* db = weak.get())
                db->takeDigestEvents();
        });
    }

    // Copied from the database's own reference on its thread; workers only copy it.
    const juce::WeakReference<SiteDatabase> target;
    std::mutex lock;
    std::vector<Event> events;
    // True from the first event added until take collects the list.
    bool posted = false;
};

SiteDatabase::SiteDatabase(const juce::File& file) : saveTimer(std::make_unique<SaveTimer>(*this)), documentFile(file)
{
    logPrintf("SiteDatabase: %s", file.getFullPathName().toRawUTF8());
    theInstance = this;
    // Has to be set before the save writer and the digest watch are made, because each copies this
    // reference when it is constructed.
    selfReference = this;
    memvfsRegister();
    // Comes before the added installers run, so that those can replace a built-in handler.
    installBuiltInHandlers();
    saveWriter = std::make_shared<SaveWriter>(selfReference);
    loadFromFile(documentFile);
    // Made once the sites are loaded; syncDigestMarks then tells the credentials code which of
    // their devices use Digest.
    digestWatch = std::make_unique<DigestWatch>(*this);
    syncDigestMarks();

    std::vector<HandlerInstaller> toRun;
    {
        std::lock_guard<std::mutex> guard(installerLock);
        // Copied under the lock and run without it, so an installer may itself call
        // addHandlerInstaller without a deadlock.
        toRun = installers();
    }
    for (auto& install : toRun)
        if (install)
            install(*this);

    startTimer(firstHealthPassMs);
}

SiteDatabase::~SiteDatabase()
{
    stopTimer();
    saveTimer->stopTimer();
    // From here on noteChanged starts no timer, query results are dropped and finished saves are
    // not retried.
    shuttingDown = true;
    digestWatch.reset();
    // Withdraws the Digest-only devices this database had registered.
    credentials::setDigestOnlyDevices(this, {});

    // The process ends only once the save thread has written what it holds, unless the disc
    // has not answered for saveWaitLimitMs.
    bool waitedLongEnough = false;
    if (keepUnloadedFile)
    {
        logPrintf("SiteDatabase: %s was not loaded and could not be copied aside; it is left as it is",
                  documentFile.getFullPathName().toRawUTF8());
    }
    else
    {
        const auto started = juce::Time::getMillisecondCounter();
        const auto saved = saveDocument(documentFile);
        if (saved.failed())
            logPrintf("SiteDatabase: %s", saved.getErrorMessage().toRawUTF8());
        // If the save has already used up the full limit, finish is given 0 below, so that
        // quitting does not wait for the same stalled disc twice.
        waitedLongEnough = juce::Time::getMillisecondCounter() - started >= (juce::uint32) saveWaitLimitMs;
    }
    saveWriter->finish(waitedLongEnough ? 0 : saveWaitLimitMs);

    // Running queries are ended before the in-memory file system goes, since a query may be
    // reading a database image through it.
    queryRunner.reset();
    memvfsUnregister();

    storedPtz.clear();
    folders.clear();
    groups.clear();
    sites.clear();
    listeners.clear();
    // A database constructed later may have taken the place; that one must not be unset.
    if (theInstance == this)
        theInstance = nullptr;
    logPrintf("~SiteDatabase");
}

SiteDatabase* SiteDatabase::getInstance() { return theInstance; }

// --- Messages -----------------------------------------------------------------------------------

void SiteDatabase::addListener(Listener* listener)
{
    jassert(listener != nullptr);
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere(listener);
}

void SiteDatabase::removeListener(Listener* listener) { listeners.removeAllInstancesOf(listener); }

void SiteDatabase::callListeners(const var& message) { callListenersWithScope(message, ChangeScope::estate); }

void SiteDatabase::callListenersWithScope(const var& message, ChangeScope scope)
{
    // Messages of other types go to the listeners without counting as a change.
    if (text(message, "type") == sitedbmsg::changedType)
    {
        if (scope == ChangeScope::multicastSitesOnly)
        {
            // Multicast sites are not stored, so this path raises a separate revision and starts
            // no save.
            ++multicastRevision;
            // The peers' site list names the multicast sites too; the file does not.
            publishSiteList();
        }
        else
        {
            ++estateRevision;
            // Publishes the site list as well, through setChangedFlag, and starts the save delay.
            noteChanged();
        }
    }
    // A callback may remove listeners, also ones below its own place: walk a copy and skip
    // whoever is gone by then, so nobody is called after removal and nobody twice.
    const auto snapshot = listeners;
    // Runs from the listener added last to the one added first.
    for (int i = snapshot.size(); --i >= 0;)
        if (listeners.contains(snapshot.getUnchecked(i)))
            snapshot.getUnchecked(i)->siteDatabaseMessage(message);
}

const juce::StringArray& SiteDatabase::knownActions()
{
    // A name in this list does not mean that a handler is set for it; hasActionHandler answers
    // that.
    static const juce::StringArray names {
        "get_camera_list", "get_camera", "get_camera_group", "get_camera_map_details", "get_server_details",
        "get_server_details_full", "get_decoder_details", "get_server_ids", "get_database_list", "get_decoder_list",
        "get_cam_config_parameter", "set_camera_selection", "server_add", "server_update", "server_remove",
        "server_edit", "health_check", "decoder_server_add", "decoder_server_remove", "decoder_site_update",
        "decoder_site_refresh", "decoder_store_layout", "folder_add", "folder_add_sub_folder", "folder_rename",
        "folder_delete", "group_delete", "itemDropped", "export_playlist", "export_events", "playlist_select",
        "download", "retrieve", "ptz_store_position", "ptz_goto_position"
    };
    return names;
}

void SiteDatabase::actionListenerCallback(const String& message) { handleRequest(parseUntrustedJson(message)); }

void SiteDatabase::handleRequest(const var& request)
{
    // Anything but a request object, including text that did not parse, is dropped here without an
    // answer.
    if (! get(request, "type").isString() || get(request, "type").toString() != sitedbmsg::requestType)
        return;
    const String action = text(request, "action");
    const auto found = handlers.find(action);
    if (found == handlers.end() || ! found->second)
        return;

    // Used in crash reports only. Where several actions share one method, the name is set to that
    // method's below.
    String handlerName = "SiteDatabase::action_" + action;
    if (action == "health_check")
        handlerName = "SiteDatabase::action_server_health_check";
    else if (action == "ptz_store_position" || action == "ptz_goto_position")
        handlerName = "SiteDatabase::action_ptz";
    else if (action == "download" || action == "retrieve")
        handlerName = "SiteDatabase::action_get_download_details";
    // The handler may replace itself; run a copy.
    const auto handler = found->second;
    // No exception leaves this function. handleRequests depends on that: a throw would skip the
    // remaining requests and leave batching switched on.
    try
    {
        handler(*this, request);
    }
    catch (const std::exception& e)
    {
        sendUnhandledException(&e, handlerSourceName, __LINE__, handlerName.toRawUTF8());
    }
    catch (...)
    {
        sendUnhandledException(nullptr, handlerSourceName, __LINE__, handlerName.toRawUTF8());
    }
}

void SiteDatabase::setActionHandler(const String& action, ActionHandler handler)
{
    // An empty handler removes the action; handleRequest then ignores requests for it.
    if (handler)
        handlers[action] = std::move(handler);
    else
        handlers.erase(action);
}

bool SiteDatabase::hasActionHandler(const String& action) const
{
    const auto found = handlers.find(action);
    return found != handlers.end() && static_cast<bool>(found->second);
}

// Installers are run by the constructor, so one added later takes effect only in databases made
// after it.
void SiteDatabase::addHandlerInstaller(HandlerInstaller installer)
{
    std::lock_guard<std::mutex> guard(installerLock);
    installers().push_back(std::move(installer));
}

void SiteDatabase::installBuiltInHandlers()
{
    using Member = void (SiteDatabase::*)(const var&);
    const std::pair<const char*, Member> builtIns[] = {
        { "server_add", &SiteDatabase::action_server_add },
        { "server_update", &SiteDatabase::action_server_update },
        { "server_remove", &SiteDatabase::action_server_remove },
        { "server_edit", &SiteDatabase::action_server_edit },
        { "health_check", &SiteDatabase::action_server_health_check },
        { "folder_add", &SiteDatabase::action_folder_add },
        { "folder_add_sub_folder", &SiteDatabase::action_folder_add_sub_folder },
        { "folder_rename", &SiteDatabase::action_folder_rename },
        { "folder_delete", &SiteDatabase::action_folder_delete },
        { "itemDropped", &SiteDatabase::action_itemDropped },
        { "ptz_store_position", &SiteDatabase::action_ptz },
        { "ptz_goto_position", &SiteDatabase::action_ptz },
    };
    for (const auto& builtIn : builtIns)
    {
        // Copied so that the lambda holds the member pointer by value and not a reference to the
        // loop's element.
        const Member member = builtIn.second;
        setActionHandler(builtIn.first, [member](SiteDatabase& db, const var& request) { (db.*member)(request); });
    }
    // Recognised, and deliberately without effect.
    for (const char* action : { "group_delete", "export_events", "playlist_select" })
        setActionHandler(action, [](SiteDatabase&, const var&) {});
}

void SiteDatabase::postChangeNotice(const var& request, ChangeScope scope)
{
    // Within a batch only the last action's name is kept, and the scope can widen to the estate
    // but not narrow again. One stored change among many multicast ones therefore still leads to a
    // save.
    if (batching)
    {
        batchedChange = text(request, "action");
        if (scope == ChangeScope::estate)
            batchedScope = ChangeScope::estate;
    }
    else
        callListenersWithScope(sitedbmsg::makeChangeNotice(text(request, "action")), scope);
}

void SiteDatabase::handleRequests(const juce::Array<var>& requests)
{
    // A handler may send a batch of its own while one is running. Its requests join the outer
    // batch, which sends the single notice.
    if (batching)
    {
        for (const auto& r : requests)
            handleRequest(r);
        return;
    }
    batching = true;
    batchedChange = {};
    // Starts at the narrowest scope; postChangeNotice widens it when a request changes stored
    // data.
    batchedScope = ChangeScope::multicastSitesOnly;
    for (const auto& r : requests)
        handleRequest(r);
    // Switched off before the notice goes out, so requests made by listeners send their own
    // notices again.
    batching = false;
    // When no request posted a change there is no notice. Three folder_add requests that each post
    // one end in a single notice.
    if (batchedChange.isNotEmpty())
        callListenersWithScope(sitedbmsg::makeChangeNotice(std::exchange(batchedChange, {})), batchedScope);
}

void SiteDatabase::notifyHierarchyChanged()
{
    if (theInstance != nullptr)
        theInstance->callListeners(sitedbmsg::makeChangeNotice("parentHierarchyChanged"));
}

// --- Device queries -------------------------------------------------------------------------------

void SiteDatabase::setAsyncQueryRunner(std::unique_ptr<AsyncQueryRunner> runner) { queryRunner = std::move(runner); }

void SiteDatabase::startAsyncQuery(const var& request)
{
    // Without a runner the request is logged and dropped, and no notice follows.
    if (queryRunner == nullptr)
    {
        logPrintf("SiteDatabase: no device queries for \"%s\"", text(request, "action").toRawUTF8());
        return;
    }
    queryRunner->startAsyncQuery(*this, request);
}

void SiteDatabase::handleQueryResult(const var& result)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    // May be called from any thread. The message keeps a shared reference to the result object,
    // not a deep copy, so a worker must not change the result after handing it over.
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        applyQueryResult(result);
        return;
    }
    // Workers never touch the lists: the result is applied where every reader runs.
    juce::MessageManager::callAsync([target = selfReference, result] {
        if (auto* db = target.get())
            db->applyQueryResult(result);
    });
}

void SiteDatabase::applyQueryResult(const var& result)
{
    // Also reached by messages queued before shutdown began; those results are discarded.
    if (result.getDynamicObject() == nullptr || shuttingDown)
        return;
    if (text(result, "type") != sitedbmsg::changedType)
        return;
    const String action = text(result, "action");
    if (action == "server_add")
    {
        // A site whose address is already listed is refused and the new record freed. selectSite
        // then finds the existing site by that address.
        addSite(std::make_unique<SiteRecord>(result, limits));
        selectSite(text(result, "url"), text(result, "timeline"), 0);
    }
    else if (action == "server_update")
    {
        applyServerDetailsResult(result);
        // The details may have changed the address or the Digest settings, so the device lists are
        // made anew.
        syncDigestMarks();
    }
    else if (action == "health_check")
    {
        applyHealthCheckResult(result);
    }
    auto notice = sitedbmsg::makeChangeNotice(action);
    if (action == "server_update")
    {
        // Which site's query this was and whether its device's certificate was refused: a tile
        // showing that site's cameras as not found then says why.
        const auto full = getServerDetailsFull(text(result, "id"), 0);
        if (! full.isVoid())
        {
            sitedbmsg::set(notice, "id", get(full, "id"));
            sitedbmsg::set(notice, "site_id", get(full, "site_id"));
            sitedbmsg::set(notice, "certificate_refused", text(full, "status").startsWith(certificateRefusedStatus));
        }
    }
    // Goes out with estate scope, so every applied result, a health check's too, also starts the
    // save delay.
    callListeners(notice);
}

String SiteDatabase::applyServerDetailsResult(const var& result)
{
    const String id = text(result, "id");
    for (auto* site : sites)
        if (site->id == id)
            return site->applyServerDetails(result);
    // The site may have been removed while its query ran; the result is then dropped and only this
    // text tells.
    return "no server id match";
}

void SiteDatabase::applyHealthCheckResult(const var& result)
{
    const String id = text(result, "id");
    for (auto* site : sites)
        if (site->id == id)
        {
            site->applyHealthCheck(result);
            return;
        }
}

void SiteDatabase::timerCallback() { runAutoHealthPass(); }

// Carries Digest knowledge both ways between the record and the credentials code. True means the
// record learned something new and has to be saved.
bool SiteDatabase::syncDigestMark(SiteRecord& site)
{
    // Local files and multicast sources are not asked for logins.
    if (site.servtype == servtypes::localFiles || site.servtype == servtypes::multicast)
        return false;
    const auto device = deviceOf(site);
    if (site.digest_only)
        credentials::addDigestOnlyDevice(this, device, usesHttps(site));
    // What the record already knows is passed on. Otherwise the record takes over what the
    // credentials code has seen, and that is the case that returns true.
    if (site.auth_digest)
        credentials::noteDigestAsked(device, usesHttps(site));
    else if (credentials::digestAskedBefore(device, usesHttps(site)))
        return site.auth_digest = true;
    return false;
}

void SiteDatabase::syncDigestMarks()
{
    bool marked = false;
    // The whole list again, so that a site set back to Basic, moved or removed frees its device.
    std::vector<std::pair<credentials::Endpoint, bool>> digestOnly;
    for (auto* site : sites)
    {
        // The call stands left of the "or" so that it runs for each site; the other way round, the
        // first marked site would stop the rest from being registered.
        marked = syncDigestMark(*site) || marked;
        if (site->digest_only && site->servtype != servtypes::localFiles && site->servtype != servtypes::multicast)
            digestOnly.emplace_back(deviceOf(*site), usesHttps(*site));
    }
    credentials::setDigestOnlyDevices(this, digestOnly);
    if (marked)
        noteChanged();
}

void SiteDatabase::takeDigestEvents()
{
    // The message may have been queued before the watch was removed.
    if (digestWatch == nullptr || shuttingDown)
        return;
    bool refused = false;
    for (const auto& event : digestWatch->take())
    {
        // Events that only say Digest was asked for need nothing here: syncDigestMarks below picks
        // them up through digestAskedBefore.
        if (! event.refused)
            continue;
        // Several sites can point at one device, so each match gets the status and the loop does
        // not stop at the first.
        for (auto* site : sites)
            if (usesHttps(*site) == event.https && deviceOf(*site) == event.device)
            {
                site->status = weakerLoginRefusedStatus;
                refused = true;
            }
    }
    syncDigestMarks();
    // One notice covers all the refusals taken in this round.
    if (refused)
        callListeners(sitedbmsg::makeChangeNotice("server_update"));
}

void SiteDatabase::runAutoHealthPass()
{
    stopTimer();
    // An empty queue means a new pass begins; otherwise this call continues the current one with
    // its next site.
    if (pendingHealthChecks.isEmpty())
    {
        const int count = countAutoHealthSites();
        if (count > 0)
        {
            logPrintf("found %d servers with auto health enabled", count);
            const var list = getAutoHealthSites();
            if (auto* entries = list.getArray())
                for (const auto& entry : *entries)
                    pendingHealthChecks.add(text(entry, "site_id"));
        }
    }
    // One site per step: the steps are spaced by this timer, so the message thread never waits
    // between two devices. A site removed while the pass runs is passed over.
    while (! pendingHealthChecks.isEmpty() && ! shuttingDown)
    {
        // Taken off the queue before the query starts, so a site that cannot be found is not tried
        // again in this pass.
        const String siteId = pendingHealthChecks[0];
        pendingHealthChecks.remove(0);
        // The details are read now and not when the pass began, so an address or password edited
        // in between is used.
        const var full = getServerDetailsFull(siteId, 0);
        if (full.isVoid())
            continue;
        var request = newObject();
        sitedbmsg::set(request, "type", sitedbmsg::requestType);
        sitedbmsg::set(request, "origin", "AutoHealth");
        sitedbmsg::set(request, "action", "health_check");
        sitedbmsg::set(request, "id", get(full, "id"));
        sitedbmsg::set(request, "url", get(full, "url"));
        sitedbmsg::set(request, "user", get(full, "user"));
        sitedbmsg::set(request, "pass", get(full, "pass_video"));
        sitedbmsg::set(request, "passmenu", get(full, "pass_menu"));
        sitedbmsg::set(request, "connection_https", get(full, "connection_https"));
        startAsyncQuery(request);
        // With three sites the requests start about 0, 100 and 200 ms into the pass, and the next
        // pass begins an hour after the third.
        startTimer(pendingHealthChecks.isEmpty() ? healthPassIntervalMs : healthRequestSpacingMs);
        return;
    }
    // Reached when no site has health checks on or all queued ones are gone; the next look is in
    // an hour.
    if (! shuttingDown)
        startTimer(healthPassIntervalMs);
}

// --- Program-wide limits --------------------------------------------------------------------------

void SiteDatabase::setProgramLimits(const MultiwayLimits& newLimits)
{
    limits = newLimits;
    for (auto* site : sites)
        site->setProgramLimits(limits);
}

namespace
{
// Changes one field and applies the whole set again, so that every site gets the new limits.
void setLimit(int MultiwayLimits::*field, int n)
{
    if (auto* db = SiteDatabase::getInstance())
    {
        auto l = db->getProgramLimits();
        l.*field = n;
        db->setProgramLimits(l);
    }
}
} // namespace

void SiteDatabase::setMaxReplaySegments(int n) { setLimit(&MultiwayLimits::replay, n); }
void SiteDatabase::setMaxLiveSegmentsHi(int n) { setLimit(&MultiwayLimits::liveHi, n); }
void SiteDatabase::setMaxLiveSegmentsMed(int n) { setLimit(&MultiwayLimits::liveMed, n); }
void SiteDatabase::setMaxLiveSegmentsLo(int n) { setLimit(&MultiwayLimits::liveLo, n); }
void SiteDatabase::setMaxLiveSegmentsVeryLo(int n) { setLimit(&MultiwayLimits::liveVeryLo, n); }

// --- Document -------------------------------------------------------------------------------------

var SiteDatabase::toVar() const { return takeSnapshot(documentFile)->toVar(); }

// Cheap enough for the message thread with a hundred thousand sites: texts are shared, not
// copied, and nothing of the file's form is made here but the few folders and positions.
std::unique_ptr<SiteDatabase::Snapshot> SiteDatabase::takeSnapshot(const juce::File& file) const
{
    auto snapshot = std::make_unique<Snapshot>();
    snapshot->file = file;
    // Taken together with the lists on the message thread, so the number states exactly which
    // changes the copy contains.
    snapshot->changesSaved = changeCount;
    if (! folders.isEmpty())
    {
        juce::Array<var> items;
        for (auto* f : folders)
            items.add(f->toVar());
        snapshot->folders = var(items);
    }
    snapshot->servers.reserve((size_t) sites.size());
    for (auto* site : sites)
    {
        // Decoders share the sites list in memory but have a list of their own in the file;
        // unsaved groups go to neither.
        if (site->group == sitegroups::decoders)
            snapshot->decoders.push_back(site->fileFields());
        else if (! isUnsavedGroup(site->group))
            snapshot->servers.push_back(site->fileFields());
    }
    if (! storedPtz.isEmpty())
    {
        juce::Array<var> entries;
        // Entries without a set preset, and those whose site_id starts with "Par-", are not
        // stored.
        for (auto* entry : storedPtz)
            if (entry->hasSetPreset() && ! entry->site_id.startsWith("Par-"))
                entries.add(entry->toVar());
        // Set even when the filter above left nothing; the key is then written as null.
        snapshot->hasStoredPtz = true;
        snapshot->storedPtz = arrayOrNull(entries);
    }
    return snapshot;
}

// Replaces everything held in memory, so it belongs after the text has been parsed. A void object
// gives an empty database with the two fixed groups.
void SiteDatabase::fromVar(const var& fileObject)
{
    sites.clear();
    // The multicast rows hold plain pointers to the sites deleted one line above, so they must not
    // outlive them.
    forgetMulticastRows();
    groups.clear();
    folders.clear();
    storedPtz.clear();
    groups.add(sitegroups::storedImageServers);
    groups.add(sitegroups::decoders);

    if (auto* items = get(fileObject, "folders").getArray())
        for (const auto& item : *items)
            folders.add(new FolderRecord())->fromVar(item);
    // Both lists end up in the one sites list; takeSnapshot separates them again by group.
    for (const char* listKey : { "servers", "decoders" })
        if (auto* items = get(fileObject, listKey).getArray())
            for (const auto& item : *items)
            {
                auto* site = sites.add(new SiteRecord());
                site->setProgramLimits(limits);
                site->fromFileVar(item);
            }
    if (auto* items = get(fileObject, "storedptz").getArray())
        for (const auto& item : *items)
            storedPtz.add(new StoredPtzEntry())->fromVar(item);
}

juce::StringArray SiteDatabase::getSitesNeedingPasswords() const
{
    juce::StringArray names;
    for (const auto* site : sites)
        if (site->needsPasswordEntry())
            names.add(site->name.isNotEmpty() ? site->name : site->site_id);
    // Names are meant for the log: a site without a name is given by its site_id.
    return names;
}

juce::Result SiteDatabase::loadDocument(const juce::File& file)
{
    // An absent file, as on a first start, fails without a backup or a message to the user, since
    // there is nothing to keep.
    if (! file.existsAsFile())
        return juce::Result::fail("Site database " + file.getFullPathName() + " does not exist");

    String problem;
    var parsed;
    String text;
    // Reading and parsing stop at the first problem, and an empty text in "problem" means both
    // went well. The lists are still untouched at this point.
    if (const auto read = readOwnTextFile(file, text, maxDocumentBytes); read.failed())
        problem = read.getErrorMessage();
    else if (const auto parsedOk = parseDocumentText(text, parsed); parsedOk.failed())
        problem = parsedOk.getErrorMessage();

    if (problem.isEmpty())
    {
        // The file's content is now in memory, so later saves may overwrite it.
        if (file == documentFile)
            keepUnloadedFile = false;
        fromVar(parsed);
        const auto unreadable = getSitesNeedingPasswords();
        if (! unreadable.isEmpty())
            logPrintf("SiteDatabase: the stored passwords of %d sites do not decode with this installation's key and are kept "
                      "as they are; enter them again: %s",
                      unreadable.size(), unreadable.joinIntoString(", ").toRawUTF8());
        return juce::Result::ok();
    }

    // What the file holds survives beside it before an empty database can overwrite it.
    const auto backup = file.getParentDirectory().getChildFile(file.getFileNameWithoutExtension() + "_" + backupStamp() + ".bak");
    const bool copied = copyRegularFile(file, backup).wasOk();
    // Without a copy the file must not be overwritten by the empty database this load leaves.
    if (! copied && file == documentFile)
        keepUnloadedFile = true;
    const String message = "Site database " + file.getFullPathName() + " was not loaded: " + problem
                           + (copied ? "; kept as " + backup.getFullPathName() : "; no backup could be written");
    logPrintf("SiteDatabase: %s", message.toRawUTF8());
    // The sites are missing from the tree until the file is mended: the user is told why.
    reportUnreadableFile(message);
    return juce::Result::fail(message);
}

juce::Result SiteDatabase::parseDocumentText(const String& text, var& fileObject)
{
    fileObject = var();
    const auto parsed = parseUntrustedJson(text, fileObject);
    if (parsed.failed())
        return juce::Result::fail("it is not JSON (" + parsed.getErrorMessage() + ")");
    // A void document, such as JSON null, passes as an empty database; a list, number or text does
    // not.
    if (! fileObject.isVoid() && fileObject.getDynamicObject() == nullptr)
    {
        fileObject = var();
        return juce::Result::fail("it holds no JSON object");
    }
    return juce::Result::ok();
}

juce::Result SiteDatabase::saveDocument(const juce::File& file)
{
    auto snapshot = takeSnapshot(file);
    // An export to another file is written here on the calling thread and leaves the changed flag
    // and the generations alone.
    if (file != documentFile || file == juce::File())
        return snapshot->write();
    // The new number makes reports of earlier writes out of date, so saveFinished ignores them.
    snapshot->generation = ++lastSaveGeneration;
    saveInFlight = true;
    const auto path = file.getFullPathName();
    const auto written = saveWriter->submitAndWait(std::move(snapshot), saveWaitLimitMs);
    // saveInFlight stays set, because the write may still end; saveFinished then settles the
    // flags.
    if (! written.has_value())
        return juce::Result::fail("Site database " + path + " was not saved: the disc did not answer within "
                                  + String(saveWaitLimitMs / 1000) + " s");
    // The thread's report comes later (or never, without a message loop); the outcome is known now.
    saveInFlight = false;
    if (written->wasOk())
    {
        keepUnloadedFile = false;
        // The message thread has been waiting here since the copy was made, so no change can have
        // slipped in and the flag may be cleared without comparing counts.
        setChangedFlag(false);
    }
    return *written;
}

bool SiteDatabase::loadFromFile(const juce::File& file)
{
    const auto loaded = loadDocument(file);
    if (loaded.failed())
    {
        // Leaves an empty database marked as changed; the file's own content has been copied aside
        // by loadDocument or is protected by keepUnloadedFile.
        resetToDefaults();
        return false;
    }
    setLastDocumentOpened(file);
    // Set directly, as loading is no edit: the change count stays and nobody is notified. The site
    // list therefore has to be published separately.
    changedFlag = false;
    publishSiteList();
    return true;
}

void SiteDatabase::noteChanged()
{
    setChangedFlag(true);
    if (! shuttingDown)
        saveTimer->startTimer(saveDelayMs);
}

bool SiteDatabase::isSavePending() const { return saveInFlight || saveTimer->isTimerRunning(); }

void SiteDatabase::savePendingChanges()
{
    if (shuttingDown || ! changedFlag)
        return;
    // Holds back automatic saves only; saveDocument, called on purpose, still writes and clears
    // the flag when it succeeds.
    if (keepUnloadedFile)
    {
        logPrintf("SiteDatabase: %s was not loaded and could not be copied aside; changes are kept until it is saved on purpose",
                  documentFile.getFullPathName().toRawUTF8());
        return;
    }
    auto snapshot = takeSnapshot(documentFile);
    snapshot->generation = ++lastSaveGeneration;
    // Set before the copy is handed on, so isSavePending has no gap between the timer and the
    // write.
    saveInFlight = true;
    saveWriter->submit(std::move(snapshot));
}

void SiteDatabase::saveFinished(uint64_t generation, uint64_t changesSaved, const juce::Result& saved)
{
    // A newer copy is on its way and reports for itself.
    if (generation != lastSaveGeneration)
        return;
    saveInFlight = false;
    if (saved.wasOk())
    {
        keepUnloadedFile = false;
        // Copied at change 7 with the count now at 8, the file lacks one change: the flag stays
        // set, and the timer that change started saves it.
        if (changesSaved == changeCount)
            setChangedFlag(false);
        saveRetryMs = 0;
        return;
    }
    if (shuttingDown)
        return;
    // The file on disc is still the last one saved; the changes are tried again later, each
    // time after a longer pause, until a save succeeds.
    saveRetryMs = saveRetryMs == 0 ? saveDelayMs : std::min(saveRetryMs * 2, longestSaveRetryMs);
    logPrintf("SiteDatabase: %s; tried again in %d s", saved.getErrorMessage().toRawUTF8(), saveRetryMs / 1000);
    saveTimer->startTimer(saveRetryMs);
}

void SiteDatabase::setChangedFlag(bool hasChanged)
{
    if (hasChanged)
    {
        // Counted even when the flag is already set; otherwise a change made during a write would
        // go unnoticed by saveFinished.
        ++changeCount;
        publishSiteList();
    }
    if (changedFlag == hasChanged)
        return;
    changedFlag = hasChanged;
    // Sent only on the step from unchanged to changed, not for each further change.
    if (hasChanged)
        sendChangeMessage();
}

void SiteDatabase::resetToDefaults()
{
    groups.clear();
    sites.clear();
    // As in fromVar, the rows point at sites that have just been deleted.
    forgetMulticastRows();
    folders.clear();
    groups.add(sitegroups::storedImageServers);
    groups.add(sitegroups::decoders);
    // Marks the change but starts no save delay of its own; the next noteChanged or the shutdown
    // save writes it.
    setChangedFlag(true);
}

// --- Lists ----------------------------------------------------------------------------------------

String SiteDatabase::addGroup(const String& groupName)
{
    if (! groups.contains(groupName))
    {
        groups.add(groupName);
        if (! isUnsavedGroup(groupName))
            setChangedFlag(true);
    }
    return {};
}

// On true the list has taken the record over; on false it still belongs to the caller. addSite is
// built on this rule.
bool SiteDatabase::addSiteUnlessDuplicate(SiteRecord* record)
{
    if (record == nullptr)
        return false;
    refreshMulticastRows();
    if (record->servtype == servtypes::multicast)
    {
        // Only a multicast server of the same address takes an announced camera: looked up among
        // the multicast sites, not through the stored estate.
        for (auto* site : multicastSites)
            if (site->servtype == servtypes::multicast && site->url == record->url)
            {
                // The address is known, so the announcement adds its camera to the existing site
                // and the record itself is not needed.
                site->appendFirstCameraOf(*record);
                return false;
            }
    }
    else
    {
        for (auto* site : sites)
            if (site->url == record->url && site->group != sitegroups::multicastServers)
                return false;
    }
    addGroup(record->group);
    sites.add(record);
    // The new site is added to the rows directly, which spares the next refresh a pass over the
    // whole list.
    if (isMulticastSite(*record))
    {
        multicastRows.push_back({ sites.size() - 1, record });
        multicastSites.push_back(record);
    }
    // Kept equal to the list's size also for other sites, since a difference is what makes
    // refreshMulticastRows rebuild.
    multicastListSize = sites.size();
    return true;
}

bool SiteDatabase::isMulticastSite(const SiteRecord& site)
{
    return site.servtype == servtypes::multicast || site.group == sitegroups::multicastServers;
}

void SiteDatabase::refreshMulticastRows() const
{
    // Example: a site removed before a multicast row and another added at the end leave the size
    // equal, but the row now holds a different pointer and the rows are rebuilt.
    if (multicastListSize == sites.size())
    {
        // A row that holds its site still (the pointer compared before it is followed) and a list
        // of the same size: nothing was removed, moved or replaced before a multicast row.
        const bool hold = std::all_of(multicastRows.begin(), multicastRows.end(), [this](const MulticastRow& r) {
            return sites[r.row] == r.site && isMulticastSite(*r.site);
        });
        if (hold)
            return;
    }
    // Both vectors are filled in the same order, so element i of each stands for the same site.
    multicastRows.clear();
    multicastSites.clear();
    for (int i = 0; i < sites.size(); ++i)
        if (auto* site = sites.getUnchecked(i); isMulticastSite(*site))
        {
            multicastRows.push_back({ i, site });
            multicastSites.push_back(site);
        }
    multicastListSize = sites.size();
}

const std::vector<SiteRecord*>& SiteDatabase::getMulticastSites() const
{
    // The result refers to a member that a later refresh fills again, so it must not be kept
    // across changes to the list.
    refreshMulticastRows();
    return multicastSites;
}

bool SiteDatabase::addSite(std::unique_ptr<SiteRecord> record)
{
    if (! addSiteUnlessDuplicate(record.get()))
        return false;
    // Released only now that the list owns the record; after a refusal above, the unique_ptr frees
    // it. A Digest mark learned here has to be saved.
    if (syncDigestMark(*record.release()))
        noteChanged();
    return true;
}

bool SiteDatabase::addFolder(std::unique_ptr<FolderRecord> folder)
{
    if (folder == nullptr)
        return false;
    // Ids and names have to be unique among all folders, whatever their parent.
    for (auto* f : folders)
        if (f->id == folder->id || f->name == folder->name)
            return false;
    folders.add(folder.release());
    return true;
}

void SiteDatabase::deleteFolder(const FolderRecord* folder)
{
    if (folder == nullptr)
        return;
    // Copied because the pointer usually refers to an element of the list, which is deleted below
    // while the id is still being compared.
    const String id = folder->id;
    // Sites and sub-folders move up to the deleted folder's parent (the top level for a
    // top-level folder): a sub-folder left pointing at a folder that is gone would be shown
    // nowhere, with everything filed in it.
    const String parent = folder->folderId != id ? folder->folderId : String();
    for (auto* site : sites)
        if (site->folderId == id)
            site->folderId = parent;
    for (auto* f : folders)
        if (f->folderId == id)
            f->folderId = parent;
    for (int i = 0; i < folders.size(); ++i)
        if (folders[i]->id == id)
        {
            folders.remove(i);
            return;
        }
}

void SiteDatabase::moveSiteBefore(const String& siteId, const String& targetId)
{
    int s = -1, t = -1;
    for (int i = 0; i < sites.size(); ++i)
    {
        if (s < 0 && sites[i]->id == siteId)
            s = i;
        if (t < 0 && sites[i]->id == targetId)
            t = i;
    }
    // An unknown site is not moved, nor is one dropped on itself.
    if (s < 0 || s == t)
        return;
    // An unknown target means the end of the list.
    if (t < 0)
        sites.move(s, sites.size() - 1);
    else
        sites.move(s, s < t ? t - 1 : t);
}

String SiteDatabase::selectSite(const String& key, const String& camsSelected, int time)
{
    // Cleared everywhere first, so at most one site is selected, and none when the key is unknown.
    for (auto* site : sites)
    {
        site->selected = false;
        site->cams_selected = {};
    }
    if (auto* site = findSiteById(key, time))
    {
        site->selected = true;
        site->cams_selected = camsSelected;
    }
    return {};
}

// --- Look-ups -------------------------------------------------------------------------------------

SiteRecord* SiteDatabase::siteWithId(const String& id) const
{
    // The index is not updated when the list changes, so a hit is trusted only if the site in that
    // row still has the id. A row past the end gives null.
    if (const auto found = idRows.find(id); found != idRows.end())
        if (auto* site = sites[found->second]; site != nullptr && site->id == id)
            return site;
    // Not indexed, or the list changed since: a key that is no id (a url, a site_id) costs the
    // one pass it always did, and only an id that is there makes the index anew.
    for (auto* site : sites)
        if (site->id == id)
        {
            idRows.clear();
            idRows.reserve((size_t) sites.size());
            for (int i = 0; i < sites.size(); ++i)
                idRows.emplace(sites.getUnchecked(i)->id, i);
            return site;
        }
    return nullptr;
}

// Tries the most exact meaning of the key first: id, then address, then the local recording
// covering the time, then a site_id at the top level, then any site_id. Changing this order
// changes which of several equal sites answers.
SiteRecord* SiteDatabase::findSiteById(const String& key, int time) const
{
    if (auto* site = siteWithId(key))
        return site;
    for (auto* site : sites)
        if (site->url == key)
            return site;
    // The end is exclusive: a recording at 100 lasting 60 answers for 159 but not for 160. The sum
    // is made in 64 bits, so a late start with a long duration cannot overflow.
    for (auto* site : sites)
        if (site->site_id == key && site->group == sitegroups::localFiles && site->timeline <= time
            && (int64_t) time < (int64_t) site->timeline + site->duration)
            return site;
    for (auto* site : sites)
        if (site->site_id == key && site->folderId.isEmpty())
            return site;
    for (auto* site : sites)
        if (site->site_id == key)
            return site;
    return nullptr;
}

// Knows only ids and site_ids; an address, a time or the folder plays no part here.
SiteRecord* SiteDatabase::findDecoderById(const String& key) const
{
    if (auto* site = siteWithId(key))
        return site;
    for (auto* site : sites)
        if (site->site_id == key)
            return site;
    return nullptr;
}

FolderRecord* SiteDatabase::findFolderById(const String& id) const
{
    for (auto* f : folders)
        if (f->id == id)
            return f;
    return nullptr;
}

var SiteDatabase::getServerDetailsFull(const String& key, int time) const
{
    // A void answer means that no site matches; callers test for that before they read fields.
    auto* site = findSiteById(key, time);
    return site != nullptr ? site->toFullVar() : var();
}

var SiteDatabase::getServerStatus(const String& key) const
{
    auto* site = findSiteById(key, 0);
    return site != nullptr ? site->toStatusVar() : var();
}

var SiteDatabase::getDecoderDetails(const String& key) const
{
    auto* site = findDecoderById(key);
    return site != nullptr ? site->toDetailsVar() : var();
}

var SiteDatabase::getSiteField(const String& key, int fieldIndex) const
{
    auto* site = findSiteById(key, 0);
    return site != nullptr ? site->getFieldByIndex(fieldIndex) : var();
}

var SiteDatabase::getSiteCameraList(const String& key, int time) const
{
    auto* site = findSiteById(key, time);
    // Cloned, so the caller may change the list without touching the site's own.
    return site != nullptr ? site->cameraList.clone() : var();
}

String SiteDatabase::getServerDetailsJsonWithoutCredentials(const String& key) const
{
    const var full = getServerDetailsFull(key, 0);
    auto* o = full.getDynamicObject();
    if (o == nullptr)
        return {};
    // These names have to cover each credential toFullVar writes; a field added there for a new
    // password has to be added here too.
    for (const char* secret : { "user", "pass_menu", "pass_video", "pass_download", "pass_mqtt" })
        o->removeProperty(secret);
    return juce::JSON::toString(full, false);
}

var SiteDatabase::getFolderContents(const String& folderId) const
{
    auto* folder = findFolderById(folderId);
    if (folder == nullptr)
        return {};
    juce::Array<var> siteItems, folderItems;
    for (auto* site : sites)
        if (site->folderId == folderId)
            siteItems.add(site->toStatusVar());
    // An empty folderId means the top level, so such a folder is nobody's child, even if a folder
    // with an empty id were asked for.
    for (auto* f : folders)
        if (f->folderId.isNotEmpty() && f->folderId == folderId)
            folderItems.add(f->toVar());
    var result = newObject();
    sitedbmsg::set(result, "id", folder->id);
    sitedbmsg::set(result, "name", folder->name);
    // Null when there are none, not an empty list; the same holds for the folders.
    sitedbmsg::set(result, "siteList", arrayOrNull(siteItems));
    sitedbmsg::set(result, "folderList", arrayOrNull(folderItems));
    return result;
}

juce::StringArray SiteDatabase::getSiteFieldList(int fieldIndex) const
{
    juce::StringArray list;
    for (auto* site : sites)
        list.add(site->getFieldByIndex(fieldIndex).toString());
    return list;
}

void SiteDatabase::publishSiteList()
{
    // Some milliseconds for a hundred thousand sites: the ids are shared, not copied.
    juce::StringArray ids;
    ids.ensureStorageAllocated(sites.size());
    for (auto* site : sites)
        ids.add(site->site_id);
    // Hands over a finished list of ids, so whoever reads the published document does not touch
    // the sites.
    siteListDocument->publish(std::move(ids));
}

String SiteDatabase::buildSiteListJson(const String& siteId) const
{
    juce::StringArray ids;
    for (auto* site : sites)
        ids.add(site->site_id);
    return devicequery::siteListDocument(siteId, ids);
}

var SiteDatabase::getCamera(const String& key, int cameraAlias, int preset, int time) const
{
    var presetRequest = newObject();
    // A request with a preset number and no "z", so buildCameraGroup looks the position up among
    // the stored ones.
    sitedbmsg::set(presetRequest, "preset", preset);
    return buildCameraGroup(key, { cameraAlias }, { presetRequest }, time);
}

// Makes a copy of the site's details whose "cameraList" holds the wanted cameras, each with the
// PTZ position for its place in the request. With no aliases given, all the site's cameras are
// taken in order.
var SiteDatabase::buildCameraGroup(const String& key, const juce::Array<int>& aliases, const juce::Array<var>& presets,
                                   int time) const
{
    const var description = getServerDetailsFull(key, time);
    if (description.isVoid())
        return {};
    var group = sitedbmsg::cloneObject(description);
    // Asks by the id just found and not by the caller's key, so that details and cameras come from
    // the same site.
    const var cameraList = getSiteCameraList(text(description, "id"), time);
    const juce::Array<var> noCameras;
    // Refers into cameraList or noCameras, both of which have to stay alive until the entries are
    // built.
    const auto& cameras = cameraList.isArray() ? *cameraList.getArray() : noCameras;

    juce::Array<var> entries;
    auto addEntry = [&](const var& camera, int presetPosition) {
        var entry = makeCameraEntry(camera, description);
        // Presets are matched by position; a camera beyond the last one gets a void position.
        if (presetPosition >= presets.size())
        {
            sitedbmsg::set(entry, "ptz", var());
        }
        else
        {
            const var& presetRequest = presets.getReference(presetPosition);
            // A request with "z" is itself a position and is used as it stands; without it,
            // "preset" names a stored position.
            if (varHasValue(get(presetRequest, "z")))
            {
                sitedbmsg::set(entry, "ptz", presetRequest.clone());
            }
            else
            {
                var lookup = newObject();
                // findStoredPtz compares this with the entries' site_id, so stored positions turn
                // up only when the caller's key is the site_id.
                sitedbmsg::set(lookup, "id", key);
                sitedbmsg::set(lookup, "camera_alias", get(camera, "alias_camera_num"));
                sitedbmsg::set(lookup, "preset", get(presetRequest, "preset"));
                sitedbmsg::set(entry, "camera_alias", get(camera, "alias_camera_num"));
                sitedbmsg::set(entry, "preset", get(presetRequest, "preset"));
                sitedbmsg::set(entry, "ptz", findStoredPtz(lookup));
            }
        }
        entries.add(entry);
    };

    if (aliases.isEmpty())
    {
        for (int i = 0; i < cameras.size(); ++i)
            addEntry(cameras.getReference(i), i);
    }
    else
    {
        // For aliases 0 and 5 at a site with cameras 2 and 3, the result has two elements: camera
        // 2 as the site's first, and a void one.
        for (int position = 0; position < aliases.size(); ++position)
        {
            const int alias = aliases[position];
            if (alias == 0)
            {
                // Alias 0 stands for the site's first camera.
                if (cameras.isEmpty())
                    entries.add(var());
                else
                    addEntry(cameras.getReference(0), position);
                continue;
            }
            // One element per position, so the caller's segments and presets stay in step: the
            // first camera with the alias, or a void element when the site has none.
            const var* found = nullptr;
            for (const auto& camera : cameras)
                if (integer(camera, "alias_camera_num") == alias)
                {
                    found = &camera;
                    break;
                }
            if (found != nullptr)
                addEntry(*found, position);
            else
                entries.add(var());
        }
    }
    sitedbmsg::set(group, "cameraList", var(entries));
    return group;
}

var SiteDatabase::getCameraList(const String& key, int firstAlias, int count, int time) const
{
    const var description = getServerDetailsFull(key, time);
    if (description.isVoid())
        return {};
    var result = sitedbmsg::cloneObject(description);
    const var cameraList = getSiteCameraList(text(description, "id"), time);
    const juce::Array<var> noCameras;
    const auto& cameras = cameraList.isArray() ? *cameraList.getArray() : noCameras;
    const int displayMaxcams = integer(description, "display_maxcams");

    int start = 0;
    // Alias 0, or one the site does not have, starts at the first camera.
    if (firstAlias != 0)
        for (int i = 0; i < cameras.size(); ++i)
            if (integer(cameras.getReference(i), "alias_camera_num") == firstAlias)
            {
                start = i;
                break;
            }

    juce::Array<var> entries;
    // The count applies to the cameras returned, so those left out below do not use it up.
    for (int i = start; i < cameras.size() && entries.size() < count; ++i)
    {
        const var& camera = cameras.getReference(i);
        // Cameras the device marks as not for this user are left out.
        const var access = get(camera, "cam_access");
        const String accessText = access.toString();
        // No value or 1 lets a camera through, 2 does so only when display_maxcams is not 0, and
        // other values leave it out.
        const bool allowed = accessText.isEmpty() || varToInt(access) == 1 || (varToInt(access) == 2 && displayMaxcams != 0);
        if (! allowed)
            continue;
        var entry = makeCameraEntry(camera, description);
        sitedbmsg::set(entry, "servtype", get(description, "servtype"));
        sitedbmsg::set(entry, "camera_alias", get(camera, "alias_camera_num"));
        sitedbmsg::set(entry, "preset", 0);
        var lookup = newObject();
        // As in buildCameraGroup, the stored position is found by site_id; preset 0 is asked for
        // here.
        sitedbmsg::set(lookup, "id", key);
        sitedbmsg::set(lookup, "camera_alias", get(camera, "alias_camera_num"));
        sitedbmsg::set(lookup, "preset", 0);
        sitedbmsg::set(entry, "ptz", findStoredPtz(lookup));
        sitedbmsg::set(entry, "display_maxcams", displayMaxcams);
        sitedbmsg::set(entry, "cam_access", access);
        entries.add(entry);
    }
    sitedbmsg::set(result, "cameraList", var(entries));
    return result;
}

var SiteDatabase::getCameraMapDetails(const String& key, int mapNumber) const
{
    auto* site = findSiteById(key, 0);
    if (site == nullptr)
        return {};
    const var full = site->toFullVar();
    var result = newObject();
    for (const char* k : { "camlist_version", "site_id", "name", "url", "user", "pass_menu", "pass_video", "pass_download" })
        sitedbmsg::set(result, k, get(full, k));
    auto pick = [mapNumber](const String& list) {
        const auto items = juce::StringArray::fromTokens(list, ",", "");
        if (items.isEmpty())
            return String();
        // The map number counts from 0 and is held within the list: with three maps, 7 gives the
        // third and -1 the first.
        return items[juce::jlimit(0, items.size() - 1, mapNumber)];
    };
    sitedbmsg::set(result, "map_hotspot_graphic", pick(site->map_hotspot_graphics));
    // The maps are separated by commas, so the commas within one map's text are kept as "!" and
    // turned back only after the map has been picked.
    sitedbmsg::set(result, "map_hotspots", pick(site->map_hotspots).replaceCharacter('!', ','));
    return result;
}

// Prefers a site at the top level and falls back to the first of that site_id inside a folder; an
// unknown site gives an empty text.
String SiteDatabase::getCamConfigParameter(const String& siteId, int cameraAlias, const String& param) const
{
    const SiteRecord* chosen = nullptr;
    for (auto* site : sites)
        if (site->site_id == siteId && site->folderId.isEmpty())
        {
            chosen = site;
            break;
        }
    if (chosen == nullptr)
        for (auto* site : sites)
            if (site->site_id == siteId)
            {
                chosen = site;
                break;
            }
    return chosen != nullptr ? chosen->getCamConfigParam(cameraAlias, param) : String();
}

int SiteDatabase::countStoredSites() const
{
    int n = 0;
    for (auto* site : sites)
        if (site->group == sitegroups::storedImageServers)
            ++n;
    return n;
}

int SiteDatabase::countAutoHealthSites() const
{
    int n = 0;
    // The same condition as in getAutoHealthSites; the two have to stay alike, since
    // runAutoHealthPass asks for the list only when this count is above 0.
    for (auto* site : sites)
        if (site->group == sitegroups::storedImageServers && site->auto_health == 1)
            ++n;
    return n;
}

var SiteDatabase::getAutoHealthSites() const
{
    juce::Array<var> items;
    for (auto* site : sites)
        if (site->group == sitegroups::storedImageServers && site->auto_health == 1)
        {
            var item = newObject();
            // Only the site_id is given; runAutoHealthPass reads the other details when the site's
            // turn comes.
            sitedbmsg::set(item, "site_id", site->site_id);
            items.add(item);
        }
    return var(items);
}

// With all set, siteId is ignored. Changes the value in memory only: no notice is sent and no save
// is started here.
bool SiteDatabase::setSiteFlagBySiteId(const String& siteId, bool isAvailable, bool all)
{
    bool any = false;
    for (auto* site : sites)
        if (all || site->site_id == siteId)
        {
            site->available = isAvailable;
            any = true;
        }
    return any;
}

void SiteDatabase::setSiteLatitudeBySiteId(double latitude, const String& siteId)
{
    // Each site sharing the site_id is set, not just the first, and as above the caller has to
    // report the change.
    for (auto* site : sites)
        if (site->site_id == siteId)
            site->latitude = latitude;
}

void SiteDatabase::setSiteLongitudeBySiteId(double longitude, const String& siteId)
{
    for (auto* site : sites)
        if (site->site_id == siteId)
            site->longitude = longitude;
}

// --- Stored PTZ presets ---------------------------------------------------------------------------

var SiteDatabase::findStoredPtz(const var& request) const
{
    const String siteId = text(request, "id");
    for (auto* entry : storedPtz)
        if (entry->site_id == siteId)
            return entry->findChannel(request);
    return {};
}

// Replaces or adds the preset within the site's entry, which is made on the first store, so a site
// has one entry. It starts no save itself, and the returned text is always empty.
String SiteDatabase::storePtzPreset(const var& request)
{
    const String siteId = text(request, "id");
    for (auto* entry : storedPtz)
        if (entry->site_id == siteId)
        {
            entry->setPreset(request);
            return {};
        }
    storedPtz.add(new StoredPtzEntry(siteId))->setPreset(request);
    return {};
}
