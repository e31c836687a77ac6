#pragma once
// The console's address book: site records, groups, folders and stored PTZ presets, kept in
// "tarnwell.json". Views talk to it only by messages: a "SiteDatabase" request goes to
// actionListenerCallback; answers ("SiteDatabase_Response") and change notices
// ("SiteDatabaseChanged") go to every registered listener, last registered first.
//
// Request handlers are looked up by "action". The record and folder actions are built in; other
// libraries plug theirs in with setActionHandler (or addHandlerInstaller, applied to every
// database constructed afterwards) and the device queries with setAsyncQueryRunner.
#include "SiteFolders.h"
#include "SiteListDocument.h"
#include "SiteRecord.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class SiteDatabase : public juce::ChangeBroadcaster, public juce::ActionListener, private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void siteDatabaseMessage(const juce::var& message) = 0;
    };

    // Starts the device queries of requests that need the network. It owns whatever it starts
    // (commands, threads); the database destroys it early in its own destruction. Results come
    // back through SiteDatabase::handleQueryResult, from any thread.
    class AsyncQueryRunner
    {
    public:
        virtual ~AsyncQueryRunner() = default;
        virtual void startAsyncQuery(SiteDatabase& database, const juce::var& request) = 0;
    };

    using ActionHandler = std::function<void(SiteDatabase&, const juce::var& request)>;
    using HandlerInstaller = std::function<void(SiteDatabase&)>;

    // Sets up the lists, registers the in-memory database file system, loads the document file
    // (an empty database with the default groups when that fails) and starts the automatic
    // health pass 5 s later.
    explicit SiteDatabase(const juce::File& documentFile);
    // Stops the health pass, saves the document, unregisters the in-memory file system.
    ~SiteDatabase() override;

    static SiteDatabase* getInstance();

    // --- Messages ---------------------------------------------------------------------------
    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    // Every listener, last registered first; a listener may remove itself or others meanwhile.
    void callListeners(const juce::var& message);

    // Parses the JSON text and dispatches it when its "type" is "SiteDatabase".
    void actionListenerCallback(const juce::String& message) override;
    // The same for an already parsed request (the request object is handed on, not copied).
    void handleRequest(const juce::var& request);
    // Runs the requests in order and tells the listeners of their changes once, at the end: a
    // batch of announced multicast sites is one "SiteDatabaseChanged", not one per site.
    void handleRequests(const juce::Array<juce::var>& requests);

    // Replaces the handler of one action; the dispatcher runs it inside the usual exception
    // guard under the name "SiteDatabase::action_<action>". An empty handler removes it.
    void setActionHandler(const juce::String& action, ActionHandler handler);
    bool hasActionHandler(const juce::String& action) const;
    // Runs for every database constructed after this call (and not for existing ones).
    static void addHandlerInstaller(HandlerInstaller installer);
    // Every action the dispatcher knows, in its order of tests.
    static const juce::StringArray& knownActions();

    void setAsyncQueryRunner(std::unique_ptr<AsyncQueryRunner> runner);
    AsyncQueryRunner* getAsyncQueryRunner() const { return queryRunner.get(); }
    // Hands the request (shared, not copied) to the query runner; logs when there is none.
    void startAsyncQuery(const juce::var& request);
    // A device query's result. Applied on the message thread: from another thread it is
    // posted there, and dropped when the database is gone or shutting down by then.
    void handleQueryResult(const juce::var& result);
    juce::String applyServerDetailsResult(const juce::var& result);
    void applyHealthCheckResult(const juce::var& result);
    bool isShuttingDown() const { return shuttingDown.load(); }

    // {"type": "SiteDatabaseChanged", "origin": "SiteDatabase", "action": "parentHierarchyChanged"}
    static void notifyHierarchyChanged();
    // How many change notices have gone out that changed only the multicast sites (sites that
    // SAP announcements add and remove), and how many others. The site tree compares them with
    // what it last showed, to rebuild only the multicast part of an estate of a hundred thousand
    // sites when only that changed.
    uint64_t getMulticastRevision() const { return multicastRevision; }
    uint64_t getEstateRevision() const { return estateRevision; }

    // --- Program-wide multiway limits (act on the global database; nothing without one) -------
    static void setMaxReplaySegments(int n);
    static void setMaxLiveSegmentsHi(int n);
    static void setMaxLiveSegmentsMed(int n);
    static void setMaxLiveSegmentsLo(int n);
    static void setMaxLiveSegmentsVeryLo(int n);
    const MultiwayLimits& getProgramLimits() const { return limits; }
    // The same limits under the names the console reads them by.
    const int& maxReplaySegments { limits.replay };
    const int& maxLiveHi { limits.liveHi };
    const int& maxLiveMed { limits.liveMed };
    const int& maxLiveLo { limits.liveLo };
    const int& maxLiveVeryLo { limits.liveVeryLo };
    void setProgramLimits(const MultiwayLimits& newLimits);

    // --- Document ------------------------------------------------------------------------------
    juce::var toVar() const;
    void fromVar(const juce::var& fileObject);
    // Reads and parses the file; a file that exists but does not parse (or is not an object)
    // is first copied aside as "<name>_<mmddyyHHMMSS>.bak" and the lists keep their content.
    juce::Result loadDocument(const juce::File& file);
    // The text of a site database file as its object (void for an empty text); fails for text
    // that is not JSON or holds something other than an object.
    static juce::Result parseDocumentText(const juce::String& text, juce::var& fileObject);
    // Writes the file through a temporary file; a failed write is reported. For the document
    // file the write is the save thread's, in order with the saves it has waiting, and this
    // waits for it (at most saveWaitLimitMs): meant for a save on purpose, not for each change.
    juce::Result saveDocument(const juce::File& file);
    static constexpr int saveWaitLimitMs = 30000;
    // Loads the file; on failure resets to the defaults and returns false.
    bool loadFromFile(const juce::File& file);
    juce::Result save() { return saveDocument(documentFile); }
    juce::String getDocumentTitle() const { return "Empty"; }
    juce::File getLastDocumentOpened() const { return lastDocument; }
    void setLastDocumentOpened(const juce::File& file) { lastDocument = file; }
    const juce::File& getFile() const { return documentFile; }
    bool hasChangedSinceSaved() const { return changedFlag; }
    void setChangedFlag(bool hasChanged);
    // Every change (each "SiteDatabaseChanged" notice, each stored position) flags the document
    // and saves it saveDelayMs after the last change (a change of the multicast sites alone
    // does not: the file keeps none of them), so a burst of changes is one write and a
    // crash loses at most that moment; the destructor saves whatever is still waiting (waiting
    // at most saveWaitLimitMs for the disc). The message thread only copies what the file keeps;
    // the save thread makes the text and writes it, one save after the other, and reports back,
    // so an older copy never lands over a newer one. A save that fails is tried again after
    // saveDelayMs, then after twice as long each time, up to longestSaveRetryMs. A save is
    // pending from the change until its write has been reported.
    static constexpr int saveDelayMs = 1000;
    static constexpr int longestSaveRetryMs = 60000;
    void noteChanged();
    bool isSavePending() const;
    // Empties sites, groups and folders, adds the two default groups, flags the document.
    void resetToDefaults();

    // --- Lists -----------------------------------------------------------------------------------
    juce::OwnedArray<SiteRecord>& getSiteList() { return sites; }
    const juce::OwnedArray<SiteRecord>& getSiteList() const { return sites; }
    // Names of the sites whose stored passwords this installation's key does not decode: their
    // passwords must be entered again (the stored texts are kept meanwhile).
    juce::StringArray getSitesNeedingPasswords() const;
    juce::OwnedArray<FolderRecord>& getFolderList() { return folders; }
    const juce::OwnedArray<FolderRecord>& getFolderList() const { return folders; }
    const juce::StringArray& getGroupList() const { return groups; }
    juce::OwnedArray<StoredPtzEntry>& getStoredPtzList() { return storedPtz; }
    const juce::OwnedArray<StoredPtzEntry>& getStoredPtzList() const { return storedPtz; }

    // Appends the group unless present; flags the document unless it is one of the groups that
    // are never saved. Returns "".
    juce::String addGroup(const juce::String& groupName);
    // Takes the record, or refuses it (same url as a present site; a multicast camera joins the
    // multicast server of its url). A refused record is deleted here.
    bool addSite(std::unique_ptr<SiteRecord> record);
    // The same, leaving a refused record with the caller.
    bool addSiteUnlessDuplicate(SiteRecord* record);
    // Appends unless a folder of the same id or name exists; a refused folder is deleted here.
    bool addFolder(std::unique_ptr<FolderRecord> folder);
    // Sites and sub-folders of the folder move to its parent folder (the top level for a top-level
    // folder); the folder is removed and deleted.
    void deleteFolder(const FolderRecord* folder);
    void removeFolder(const FolderRecord* folder) { deleteFolder(folder); }
    void moveSiteBefore(const juce::String& siteId, const juce::String& targetId);
    // Clears every site's selection, then selects the site found for the key. Returns "".
    juce::String selectSite(const juce::String& key, const juce::String& camsSelected, int time);

    // --- Look-ups ------------------------------------------------------------------------------
    // By id, then url, then site_id (local files covering the time, top-level, any).
    SiteRecord* findSiteById(const juce::String& key, int time = 0) const;
    // First site whose id, else site_id, equals the key.
    SiteRecord* findDecoderById(const juce::String& key) const;
    // The site of exactly this id, found without a pass over the list while the list keeps still.
    SiteRecord* findSiteWithId(const juce::String& id) const { return siteWithId(id); }
    // The multicast servers and the sites filed under "Multicast Servers", in list order, found
    // without a pass over the list: announced sites come and go several times a second beside
    // the stored estate. Valid until the list next changes.
    const std::vector<SiteRecord*>& getMulticastSites() const;
    FolderRecord* findFolderById(const juce::String& id) const;

    juce::var getServerDetailsFull(const juce::String& key, int time = 0) const;
    juce::var getServerStatus(const juce::String& key) const;
    juce::var getDecoderDetails(const juce::String& key) const;
    juce::var getSiteField(const juce::String& key, int fieldIndex) const;
    juce::var getSiteCameraList(const juce::String& key, int time = 0) const;
    juce::String getServerDetailsJsonWithoutCredentials(const juce::String& key) const;
    juce::var getFolderContents(const juce::String& folderId) const;
    juce::StringArray getSiteFieldList(int fieldIndex) const;
    juce::String buildSiteListJson(const juce::String& siteId) const;
    // The same document as the control server's threads read it, without the message thread:
    // built from the ids this database published at its last change (every change it flags or
    // announces, and its loading).
    std::shared_ptr<SiteListDocument> getSiteListDocument() const { return siteListDocument; }

    juce::var getCamera(const juce::String& key, int cameraAlias, int preset, int time) const;
    juce::var buildCameraGroup(const juce::String& key, const juce::Array<int>& aliases,
                               const juce::Array<juce::var>& presets, int time) const;
    juce::var getCameraList(const juce::String& key, int firstAlias, int count, int time) const;
    juce::var getCameraMapDetails(const juce::String& key, int mapNumber) const;
    juce::String getCamConfigParameter(const juce::String& siteId, int cameraAlias, const juce::String& param) const;

    int countStoredSites() const;
    int countAutoHealthSites() const;
    juce::var getAutoHealthSites() const;

    bool setSiteFlagBySiteId(const juce::String& siteId, bool isAvailable, bool all);
    void setSiteLatitudeBySiteId(double latitude, const juce::String& siteId);
    void setSiteLongitudeBySiteId(double longitude, const juce::String& siteId);

    // --- Stored PTZ presets --------------------------------------------------------------------
    // {"id", "camera_alias", "preset"} -> {"preset", "z", "x", "y"} or void.
    juce::var findStoredPtz(const juce::var& request) const;
    // {"id", "camera_alias", "param": {"preset", "z", "x", "y"}}. Returns "".
    juce::String storePtzPreset(const juce::var& request);

    // --- Built-in request handlers -------------------------------------------------------------
    void action_server_add(const juce::var& request);
    void action_server_edit(const juce::var& request);
    void action_server_remove(const juce::var& request);
    void action_server_update(const juce::var& request);
    void action_server_health_check(const juce::var& request);
    void action_folder_add(const juce::var& request);
    void action_folder_add_sub_folder(const juce::var& request);
    void action_folder_rename(const juce::var& request);
    void action_folder_delete(const juce::var& request);
    void action_itemDropped(const juce::var& request);
    void action_ptz(const juce::var& request);

    // The automatic health pass (run by the timer: 5 s after start, then hourly). Each call asks
    // one site and returns; the timer brings the next site 100 ms later, then the next pass.
    void runAutoHealthPass();

    // The status a site shows once its device asked for a weaker login than the Digest it asked
    // for before (nothing was sent).
    static constexpr const char* weakerLoginRefusedStatus = "Login refused: the device asked for a weaker login than Digest";
    // A site's status after the console refused its device's HTTPS certificate begins with this,
    // followed by ": " and what the certificate is.
    static constexpr const char* certificateRefusedStatus = "Certificate refused";
    // Brings the sites' Digest marks and the HTTP objects' record of Digest devices together:
    // a marked site marks its device, a site whose device asked for Digest is marked (and saved).
    void syncDigestMarks();
    // The same for one site; true when the site was marked now.
    bool syncDigestMark(SiteRecord& site);

private:
    class SaveTimer;
    class SaveWriter;
    struct Snapshot;
    class DigestWatch;
    std::unique_ptr<Snapshot> takeSnapshot(const juce::File& file) const;
    void saveFinished(uint64_t generation, uint64_t changesSaved, const juce::Result& result);
    void takeDigestEvents();
    void savePendingChanges();
    void timerCallback() override;
    void applyQueryResult(const juce::var& result);
    void publishSiteList();
    // A change that touched the multicast sites alone: the file keeps none of them.
    enum class ChangeScope
    {
        estate,
        multicastSitesOnly
    };
    void postChangeNotice(const juce::var& request, ChangeScope scope = ChangeScope::estate);
    void callListenersWithScope(const juce::var& message, ChangeScope scope);
    // Brings the multicast rows up to date: kept while the list has the size it had and each
    // row still holds its site; made anew with one pass otherwise.
    void refreshMulticastRows() const;
    static bool isMulticastSite(const SiteRecord& site);
    void forgetMulticastRows() const { multicastListSize = -1; }
    void installBuiltInHandlers();
    void addFolderFromRequest(const juce::var& request, bool subFolder);
    SiteRecord* siteWithId(const juce::String& id) const;

    std::unique_ptr<AsyncQueryRunner> queryRunner;
    std::unique_ptr<SaveTimer> saveTimer;
    // Shared with the save thread, which may outlive the database when the disc does not
    // answer at quit.
    std::shared_ptr<SaveWriter> saveWriter;
    uint64_t lastSaveGeneration = 0; // of the last copy handed to the save thread
    uint64_t changeCount = 0;        // changes flagged so far: a save clears the flag only if none came after its copy
    bool saveInFlight = false;       // a copy is with the save thread and not yet reported
    std::unique_ptr<DigestWatch> digestWatch;
    juce::OwnedArray<SiteRecord> sites;
    juce::StringArray groups;
    juce::OwnedArray<FolderRecord> folders;
    juce::OwnedArray<StoredPtzEntry> storedPtz;
    juce::File lastDocument;
    juce::File documentFile;
    std::atomic<bool> shuttingDown { false };
    bool changedFlag = false;
    bool batching = false;            // handleRequests holds the change notices back
    juce::String batchedChange;       // the action of the last notice held back
    ChangeScope batchedScope = ChangeScope::multicastSitesOnly;   // of all notices held back
    uint64_t multicastRevision = 0, estateRevision = 0;
    bool keepUnloadedFile = false; // the document file did not load and has no backup copy
    int saveRetryMs = 0;           // the pause before the next try of a failed save; 0 after a save
    MultiwayLimits limits;
    juce::Array<Listener*> listeners;
    std::map<juce::String, ActionHandler> handlers;
    // The row of each site id (its first site), since the tree looks every row up by id at every
    // rebuild. The list is changed in place from many places, so a row is believed only while
    // the site there still has the id; a stale index is made again once, when a look-up finds
    // it so. Message thread only, as every look-up is.
    mutable std::unordered_map<juce::String, int> idRows;
    // The rows of the multicast sites, in list order, and the list's size when they were made.
    // Only the multicast requests change them in place; a change the rows do not follow (a site
    // added elsewhere, removed, moved or dropped on another group) makes them anew at the next
    // look-up. Message thread only.
    struct MulticastRow
    {
        int row;
        SiteRecord* site;
    };
    mutable std::vector<MulticastRow> multicastRows;
    mutable std::vector<SiteRecord*> multicastSites;
    mutable int multicastListSize = -1;
    juce::StringArray pendingHealthChecks;   // site ids the running health pass has yet to ask
    // Shared with the control server's readers, which may hold it after the database is gone.
    std::shared_ptr<SiteListDocument> siteListDocument = std::make_shared<SiteListDocument>();
    // Made once on the constructing thread, so workers only ever copy it.
    juce::WeakReference<SiteDatabase> selfReference;

    JUCE_DECLARE_WEAK_REFERENCEABLE(SiteDatabase)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SiteDatabase)
};
