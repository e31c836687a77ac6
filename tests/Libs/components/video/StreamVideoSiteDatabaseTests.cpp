// A restored view asking the real site database for the cameras it stored: each camera comes
// back to the segment it was stored in, and a camera the database no longer has (a deleted site,
// a temporary server of an earlier run) is named in the log and its segment says so.
#include "TileTestSupport.h"
#include <SiteDatabase.h>
#include <SiteDatabaseQueries.h>
#include <TestSupport.h>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace tiletest;
using juce::var;

namespace
{
juce::File asFile (const std::filesystem::path& p) { return juce::File (juce::String (p.string())); }

// Acts as JUCE's process-wide logger for as long as it lives. The tests create it after adding
// their sites, so it holds the lines of the restore and not those of the setup.
class LogLines : public juce::Logger
{
public:
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override
    {
        // Log lines can arrive on another thread while the test reads them, so both methods take
        // the lock.
        const std::lock_guard<std::mutex> held (lock);
        lines.add (m);
    }
    bool contains (const juce::String& text) const
    {
        const std::lock_guard<std::mutex> held (lock);
        for (const auto& l : lines)
            if (l.contains (text))
                return true;
        return false;
    }

private:
    mutable std::mutex lock;
    juce::StringArray lines;
};

// Carries the view's requests to the database, as the layout and the main content do (the
// delayed "onload" command run at once), and its replies back as broadcast text.
class Bridge : public VideoViewBase::Listener, public SiteDatabase::Listener
{
public:
    // This hooks up the database side alone. The test sets view and adds the bridge to the view
    // itself, and takes it off again before the view goes.
    explicit Bridge (SiteDatabase& d) : db (d) { db.addListener (this); }
    ~Bridge() override
    {
        db.removeListener (this);
        *alive = false;
    }
    // A SiteDatabase message is itself the request, while an AsyncCommand carries the request
    // under cmd. Messages of other types are ignored.
    void viewChanged (const juce::var& message) override
    {
        const auto type = message["type"].toString();
        if (type == "SiteDatabase")
            db.handleRequest (message);
        else if (type == "AsyncCommand")
            db.handleRequest (message["cmd"]);
    }
    void onViewAudio (const void*, const void*, int, int) override {}
    void siteDatabaseMessage (const juce::var& message) override
    {
        // Posting the reply means the view gets it after the call that asked has returned, not in
        // the middle of it. A posted reply can outlive the bridge, so the lambda holds its own
        // share of the flag and tests it before touching the view member.
        juce::MessageManager::callAsync ([this, token = alive, text = juce::JSON::toString (message)] {
            if (*token && view != nullptr)
                view->actionListenerCallback (text);
        });
    }

    SiteDatabase& db;
    // Not owned. It is null until the test sets it, and replies handled before that are dropped.
    // Once the view is destroyed no messages may be pumped until the bridge is gone too, as this
    // pointer isn't cleared.
    StreamVideo* view = nullptr;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

class StoredCamerasTest : public ViewTest
{
protected:
    // The variables are set before the base class starts up, so that whatever looks them up from
    // then on finds the temporary folder. Tear-down runs in the opposite order and removes the
    // folder last.
    static void SetUpTestSuite()
    {
        home = std::make_unique<testsupport::TempDir> ("tile-db-home");
        setenv ("HOME", home->path().c_str(), 1);
        setenv ("XDG_CONFIG_HOME", (home->path() / ".config").c_str(), 1);
        setenv ("XDG_DATA_HOME", (home->path() / ".local").c_str(), 1);
        ViewTest::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        ViewTest::TearDownTestSuite();
        home.reset();
    }

    // The site gets cameras 1 and 2, so a stored camera 7 of it counts as missing. A failing
    // ASSERT ends this helper and marks the test failed, but the caller carries on.
    static void addSite (SiteDatabase& db, const char* id)
    {
        auto record = std::make_unique<SiteRecord>();
        record->id = id;
        record->name = id;
        record->site_id = id;
        record->url = "127.0.0.1:9";
        juce::Array<var> cameras;
        for (int a = 1; a <= 2; ++a)
            cameras.add (object ({ { "site_id", id }, { "alias_camera_num", a }, { "phys_camera_num", a }, { "title", "Cam " + juce::String (a) } }));
        record->cameraList = cameras;
        ASSERT_TRUE (db.addSite (std::move (record)));
    }

    static inline std::unique_ptr<testsupport::TempDir> home;
};

var stored (const char* site, int alias) { return object ({ { "site_id", site }, { "alias_camera_num", alias }, { "ptz", var() } }); }
// An empty segment is an entry with the same three keys and void values, not a gap in the array: a
// camera's position in the list is its segment.
var nothingStored() { return object ({ { "site_id", var() }, { "alias_camera_num", var() }, { "ptz", var() } }); }
}

TEST_F (StoredCamerasTest, RestoredCamerasComeBackToTheirOwnSegments)
{
    // Per segment: "A:n" shows camera n of site A; "idle" is an empty segment; "missing" is a
    // stored camera the database does not have.
    struct Case
    {
        const char* what;
        int mode;
        juce::Array<var> cameras;
        std::vector<juce::String> segments;
    };
    const Case cases[] = {
        { "a gap and a lost site in a quad", 1, { stored ("A", 1), nothingStored(), stored ("A", 2), stored ("Gone", 1) },
          { "A:1", "idle", "A:2", "missing" } },
        { "a camera in the second segment only", 1, { nothingStored(), stored ("A", 2), nothingStored(), nothingStored() },
          { "idle", "A:2", "idle", "idle" } },
        { "a camera its site no longer has", 1, { stored ("A", 7), stored ("A", 2), nothingStored(), stored ("A", 1) },
          { "missing", "A:2", "idle", "A:1" } },
        { "a lost site in full", 0, { stored ("Gone", 3) }, { "missing" } },
        { "nothing stored", 1, { nothingStored(), nothingStored(), nothingStored(), nothingStored() }, { "idle", "idle", "idle", "idle" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Directory, database, log, factory and view are new for each case, so created() and the
        // log speak for this case alone.
        testsupport::TempDir dbDir ("tile-db");
        SiteDatabase db (asFile (dbDir / "tarnwell.json"));
        installSiteDatabaseQueries (db);
        addSite (db, "A");
        LogLines log;

        host.clear();
        factory = std::make_shared<FakeFactory>();
        view = makeView ("TILE2");
        Bridge bridge (db);
        bridge.view = view.get();
        // The bridge has to be listening before restoreState(), or the request for the cameras
        // would not reach the database.
        view->addListener (&bridge);

        view->restoreState (object ({ { "mode", c.mode }, { "preserve", true },
                                      { "savedConnectionDetails", object ({ { "mode", c.mode }, { "res", "med" }, { "cameraList", c.cameras } }) } }));
        int expectedSources = 0, expectedMissing = 0;
        for (const auto& s : c.segments)
        {
            expectedSources += s.startsWith ("A:") ? 1 : 0;
            expectedMissing += s == "missing" ? 1 : 0;
        }
        if (expectedSources + expectedMissing == 0)
        {
            EXPECT_TRUE (host.of ("AsyncCommand").isEmpty()) << "a view that stored no camera asks for none";
        }
        else
        {
            // The answer has been taken once its cameras are placed, or the lost one is marked.
            EXPECT_TRUE (pumpUntil ([&] {
                // Idle segments add to neither count, as they have no source and are not marked.
                // The first case waits for 2 placed and 1 marked.
                int placed = 0, marked = 0;
                for (int i = 0; i < (int) c.segments.size(); ++i)
                {
                    placed += view->getSegmentSource (i) != nullptr ? 1 : 0;
                    marked += view->isSegmentEmpty (i) ? 1 : 0;
                }
                return placed == expectedSources && marked == expectedMissing;
            }));
            // Whatever is still queued is handled before the checks, so an extra source or a wrong
            // mark that comes late is caught.
            flushMessages();
        }

        EXPECT_EQ (view->getLayoutMode(), c.mode);
        EXPECT_EQ (factory->created(), expectedSources) << "no connection for a segment without a camera";
        for (int i = 0; i < (int) c.segments.size(); ++i)
        {
            SCOPED_TRACE ("segment " + std::to_string (i + 1));
            const auto& want = c.segments[(size_t) i];
            const auto entry = view->getSegmentEntry (i);
            if (want.startsWith ("A:"))
            {
                EXPECT_EQ (entry["site_id"], var ("A"));
                EXPECT_EQ (tile::toInt (entry["alias_camera_num"]), want.getTrailingIntValue());
                ASSERT_NE (view->getSegmentSource (i), nullptr);
                EXPECT_EQ (view->getSegmentSource (i)->getCamera(), want.getTrailingIntValue());
                EXPECT_FALSE (view->isSegmentEmpty (i));
                continue;
            }
            EXPECT_FALSE (entry.isObject());
            EXPECT_EQ (view->getSegmentSource (i), nullptr);
            EXPECT_EQ (view->isSegmentEmpty (i), want == "missing") << "only a lost camera shows the not-found picture";
            // Segments are counted from 1 in the log: the first case needs "segment 4: camera 1 of
            // site Gone is not in the site database", and a found or idle segment must leave no
            // such line.
            const auto line = "segment " + juce::String (i + 1) + ": camera " + c.cameras[i]["alias_camera_num"].toString() + " of site "
                              + c.cameras[i]["site_id"].toString() + " is not in the site database";
            EXPECT_EQ (log.contains (line), want == "missing") << line;
        }

        // The view belongs to the fixture and would outlive the bridge and the database, which are
        // locals, so it is detached and destroyed while both still exist.
        view->removeListener (&bridge);
        view.reset();
    }
}

// A stored camera of a site whose camera list could not be read because the console refused its
// device's certificate says that in its segment, not that the camera is not found; a lost site's
// camera is still not found, and the other cameras come back as ever.
TEST_F (StoredCamerasTest, ACameraOfASiteWhoseCertificateWasRefusedSaysSo)
{
    testsupport::TempDir dbDir ("tile-db");
    SiteDatabase db (asFile (dbDir / "tarnwell.json"));
    installSiteDatabaseQueries (db);
    addSite (db, "A");
    // Site C gets no camera list. Its status is the refused constant followed by a reason, so the
    // status has to be recognised with more text after it.
    auto refused = std::make_unique<SiteRecord>();
    refused->id = refused->name = refused->site_id = "C";
    refused->url = "127.0.0.1:10";
    refused->connection_https = 1;
    refused->status = juce::String (SiteDatabase::certificateRefusedStatus) + ": not from an authority this console trusts";
    ASSERT_TRUE (db.addSite (std::move (refused)));
    LogLines log;

    host.clear();
    factory = std::make_shared<FakeFactory>();
    view = makeView ("TILE3");
    Bridge bridge (db);
    bridge.view = view.get();
    view->addListener (&bridge);
    // Indexes 0 and 3 are refused, 1 is found and 2 belongs to a lost site, so one restore mixes
    // all three outcomes.
    const juce::Array<var> cameras { stored ("C", 1), stored ("A", 1), stored ("Gone", 1), stored ("C", 2) };
    view->restoreState (object ({ { "mode", 1 }, { "preserve", true },
                                  { "savedConnectionDetails", object ({ { "mode", 1 }, { "res", "med" }, { "cameraList", cameras } }) } }));
    // A refused segment counts as empty just as a lost one does, so the wait covers 0, 2 and 3,
    // and isSegmentCertificateRefused() then tells them apart.
    ASSERT_TRUE (pumpUntil ([&] { return view->isSegmentEmpty (0) && view->isSegmentEmpty (2) && view->isSegmentEmpty (3); }));
    flushMessages();

    EXPECT_TRUE (view->isSegmentCertificateRefused (0));
    EXPECT_NE (view->getSegmentSource (1), nullptr);
    EXPECT_FALSE (view->isSegmentCertificateRefused (1));
    EXPECT_FALSE (view->isSegmentCertificateRefused (2)) << "a lost site's camera is not found";
    EXPECT_TRUE (view->isSegmentCertificateRefused (3));
    for (int segment : { 1, 4 })
        EXPECT_TRUE (log.contains ("segment " + juce::String (segment) + ": the cameras of site C could not be read, its certificate was refused"));
    view->removeListener (&bridge);
    view.reset();
}
