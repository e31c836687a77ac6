/*
 * Runs a SiteDatabase against a document in a temporary folder and compares what it holds in
 * memory with what stands on disc. A test builds a database on the path, which loads the document
 * at once, changes the lists directly or by request, and saves by save(), saveDocument() or the
 * destructor. The inner braces matter: they end one database's life, with the save that may bring,
 * before the file is read or a second database is built on it. The other half of the tests feed in
 * documents that are empty, broken, blocked or enciphered with foreign keys, and check what is
 * kept.
 */
#include "SiteDbTestSupport.h"

#include <ctime>

using namespace sitedbtest;
using juce::var;

namespace
{
// The test framework builds a new fixture for each test. The directory has to be declared before
// the file, since members are initialised in order of declaration and the path of the file is
// taken from the directory.
struct SiteDatabaseFile : ::testing::Test
{
    testsupport::TempDir dir { "sitedb-file" };
    juce::File file = asFile(dir / "tarnwell.json");

    // Looks in the document's own folder without descending. Because it asks for files, a folder
    // with a matching name is not counted, which matters where a test puts such folders in the
    // way.
    juce::Array<juce::File> backups() const
    {
        return file.getParentDirectory().findChildFiles(juce::File::findFiles, false, "tarnwell_*.bak");
    }

    // Puts a record into the list without going through a request, so a test can choose id and
    // group freely. The url doubles as the site_id, and release() hands the record over to the
    // list.
    static void addSite(SiteDatabase& db, const char* id, const char* url, const char* group, int servtype = 0)
    {
        auto r = std::make_unique<SiteRecord>();
        r->id = id;
        r->url = url;
        r->site_id = url;
        r->group = group;
        r->servtype = servtype;
        db.getSiteList().add(r.release());
    }
};
} // namespace

TEST_F(SiteDatabaseFile, SaveAndLoadRoundTripKeepsWhatIsStoredAndDropsRunTimeGroups)
{
    {
        // No document exists at this point, so the database starts with empty lists and its two
        // built-in groups.
        SiteDatabase db(file);
        EXPECT_EQ(db.getGroupList().joinIntoString("|"), "Stored Image Servers|Kavro Decoders");
        addSite(db, "S1", "10.0.0.1", sitegroups::storedImageServers);
        db.getSiteList().getLast()->pass_video = "pw-video";
        db.getSiteList().getLast()->folderId = "F1";
        addSite(db, "D1", "10.0.0.2", sitegroups::decoders, 3);
        // Five sites are added, one to each group, but two of the groups are stored. The decoder
        // also carries a nested list, to show that a value made of arrays and objects survives the
        // trip.
        db.getSiteList().getLast()->siteList = array({ object({ { "site_id", "Depot" } }) });
        addSite(db, "T1", "10.0.0.3", sitegroups::temporaryServers);
        addSite(db, "M1", "239.1.1.1", sitegroups::multicastServers, 2);
        addSite(db, "L1", "Local_L1", sitegroups::localFiles, 1);
        auto folder = std::make_unique<FolderRecord>();
        folder->id = "F1";
        folder->name = "North";
        db.addFolder(std::move(folder));
        db.storePtzPreset(object({ { "id", "S1" }, { "camera_alias", 2 }, { "param", object({ { "preset", 3 }, { "z", 1.1 } }) } }));
        db.storePtzPreset(object({ { "id", "Par-replay" }, { "camera_alias", 1 }, { "param", object({ { "preset", 1 } }) } }));
    } // the destructor saves

    // Read after the closing brace above, because the text is there once the destructor has run.
    const auto text = file.loadFileAsString();
    EXPECT_FALSE(text.contains("pw-video")) << "passwords are enciphered in the file";
    EXPECT_FALSE(text.startsWith("\xef\xbb\xbf"));
    const auto top = juce::JSON::parse(text);
    EXPECT_EQ(keysOf(top).joinIntoString(","), "folders,servers,decoders,storedptz");
    EXPECT_EQ(top["servers"].size(), 1);
    EXPECT_EQ(top["decoders"].size(), 1);
    EXPECT_EQ(top["storedptz"].size(), 1) << "entries of replayed partition files are not written";

    // A second database on the same path loads in its constructor. Of the five sites S1 and D1
    // come back, servers before decoders, so the indexes 0 and 1 below are fixed.
    SiteDatabase db(file);
    ASSERT_EQ(db.getSiteList().size(), 2) << "temporary, multicast and local-files sites do not survive a restart";
    EXPECT_EQ(db.getSiteList()[0]->id, "S1");
    EXPECT_EQ(db.getSiteList()[0]->pass_video, "pw-video");
    EXPECT_EQ(db.getSiteList()[0]->folderId, "F1");
    EXPECT_EQ(db.getSiteList()[1]->group, "Kavro Decoders");
    EXPECT_EQ(json(db.getSiteList()[1]->siteList), R"([{"site_id": "Depot"}])");
    ASSERT_EQ(db.getFolderList().size(), 1);
    EXPECT_EQ(db.getFolderList()[0]->name, "North");
    // The lookup takes the preset number beside id and camera_alias, whereas storing takes it
    // inside param. 1.1 has no exact binary form, so its float widened to double differs from the
    // double 1.1, and the exact comparison with 1.1f shows which width was kept.
    const auto ptz = db.findStoredPtz(object({ { "id", "S1" }, { "camera_alias", 2 }, { "preset", 3 } }));
    EXPECT_EQ((double) ptz["z"], (double) 1.1f) << "zoom is held as a 32-bit float";
    EXPECT_NE((double) ptz["z"], 1.1);
    EXPECT_FALSE(db.hasChangedSinceSaved());
}

TEST_F(SiteDatabaseFile, EmptyListsWriteNullOrNothing)
{
    SiteDatabase db(file);
    ASSERT_TRUE(db.saveDocument(file).wasOk());
    const auto top = juce::JSON::parse(file.loadFileAsString());
    // With nothing in them, servers and decoders are still written as keys with a null value,
    // while folders and storedptz are left out entirely.
    EXPECT_EQ(keysOf(top).joinIntoString(","), "servers,decoders");
    EXPECT_TRUE(top["servers"].isVoid());

    // A stored-PTZ entry whose presets are all cleared is not written; the key stays, as null.
    db.storePtzPreset(object({ { "id", "S" }, { "camera_alias", 1 }, { "param", object({ { "preset", 1 } }) } }));
    // Unsetting the preset leaves its entry in the list. The list is therefore not empty and the
    // key appears, unlike in the save above, but no entry is left to write under it.
    db.getStoredPtzList()[0]->channels[0]->presets[0]->isSet = false;
    const auto v = db.toVar();
    EXPECT_TRUE(v.hasProperty("storedptz"));
    EXPECT_TRUE(v["storedptz"].isVoid());
}

TEST_F(SiteDatabaseFile, MissingKeysNullListsAndEmptyFilesLoadAsEmpty)
{
    // An empty file, an object without keys, and an object whose keys hold null, a number and a
    // string where lists belong.
    const char* contents[] = { "", "{}", "{\"servers\": null, \"decoders\": 5, \"folders\": \"x\"}" };
    for (const char* content : contents)
    {
        ASSERT_TRUE(file.replaceWithText(content));
        SiteDatabase db(file);
        EXPECT_EQ(db.getSiteList().size(), 0) << content;
        EXPECT_EQ(db.getGroupList().size(), 2) << content;
        // The constructor cannot return a result, so the same file is loaded once more to see that
        // it counts as a good document. That is also why no backup is expected.
        EXPECT_TRUE(db.loadDocument(file).wasOk()) << content;
        EXPECT_TRUE(backups().isEmpty()) << content;
    }
}

TEST_F(SiteDatabaseFile, BrokenFileIsKeptAsBackupAndReportedClearly)
{
    // A truncated file, one that is not JSON at all and one that is JSON but no object.
    const juce::String good = "{\"servers\": [{\"id\": \"S1\", \"url\": \"h\"}]}";
    // Cutting five characters takes off h"}]} and leaves the text ending inside the opened string
    // of the url.
    const juce::String broken[] = { good.substring(0, good.length() - 5), "not json", "[1, 2]" };
    for (const auto& content : broken)
    {
        // Copies of the round before hold other content and would fail the comparison with this
        // round's content below.
        for (auto& b : backups())
            b.deleteFile();
        ASSERT_TRUE(file.replaceWithText(content));

        {
            SiteDatabase db(file);
            EXPECT_EQ(db.getSiteList().size(), 0);
            EXPECT_EQ(db.getGroupList().joinIntoString("|"), "Stored Image Servers|Kavro Decoders");
            EXPECT_TRUE(db.hasChangedSinceSaved());
            EXPECT_EQ(file.loadFileAsString(), content) << "the stored file is untouched until a save";

            // The constructor's load has failed without a word to the caller; loading again gives
            // the message, which has to name both the document and the copy made of it.
            const auto result = db.loadDocument(file);
            EXPECT_TRUE(result.failed());
            EXPECT_TRUE(result.getErrorMessage().contains("tarnwell.json")) << result.getErrorMessage();
            EXPECT_TRUE(result.getErrorMessage().contains(".bak")) << result.getErrorMessage();
        }

        const auto copies = backups();
        // A backup's name holds the time to the second, so the two loads of this round may leave
        // one copy or two.
        ASSERT_GE(copies.size(), 1) << content;
        for (const auto& copy : copies)
        {
            EXPECT_EQ(copy.loadFileAsString(), content);
            // "tarnwell_" + 12 digits + ".bak"
            const auto stamp = copy.getFileNameWithoutExtension().fromFirstOccurrenceOf("tarnwell_", false, false);
            // Month, day, year, hour, minute and second, two digits each, make the 12.
            EXPECT_EQ(stamp.length(), 12) << copy.getFileName();
            EXPECT_TRUE(stamp.containsOnly("0123456789")) << copy.getFileName();
        }
    }
}

TEST_F(SiteDatabaseFile, LoadingAnotherFileFailsWithoutLosingTheLists)
{
    SiteDatabase db(file);
    addSite(db, "S1", "h", sitegroups::storedImageServers);
    const auto other = asFile(dir / "other.json");
    ASSERT_TRUE(other.replaceWithText("{\"servers\": ["));
    // The text has to be read in full before the lists are touched; clearing them first would lose
    // S1 here.
    EXPECT_TRUE(db.loadDocument(other).failed());
    EXPECT_EQ(db.getSiteList().size(), 1) << "a failed load keeps the lists as they were";
}

TEST_F(SiteDatabaseFile, FailedSaveIsReported)
{
    // The parent "folder" is a plain file, so nothing can be written below it.
    const auto blocker = asFile(dir / "blocker");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    SiteDatabase db(file);
    const auto result = db.saveDocument(blocker.getChildFile("tarnwell.json"));
    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.getErrorMessage().contains("not saved")) << result.getErrorMessage();
}

TEST_F(SiteDatabaseFile, SaveReplacesTheFileWhole)
{
    SiteDatabase db(file);
    addSite(db, "S1", "h", sitegroups::storedImageServers);
    ASSERT_TRUE(db.save().wasOk());
    const auto first = file.loadFileAsString();
    addSite(db, "S2", "h2", sitegroups::storedImageServers);
    ASSERT_TRUE(db.save().wasOk());
    EXPECT_NE(file.loadFileAsString(), first);
    EXPECT_EQ(juce::JSON::parse(file.loadFileAsString())["servers"].size(), 2);
    EXPECT_TRUE(dir.path().has_filename());
    // A temporary file left beside the document would mean that a save did not clean up after
    // itself.
    EXPECT_EQ(file.getParentDirectory().findChildFiles(juce::File::findFiles, false, "*.tmp*").size(), 0);
}

TEST_F(SiteDatabaseFile, BrokenFileThatCannotBeCopiedAsideIsNotOverwritten)
{
    // Folders in the way of every backup name of the next seconds make the copy fail.
    const std::time_t now = std::time(nullptr);
    // Six names are blocked, from one second before now to four after, so that the copy still
    // meets a folder if the clock ticks before the database is built. The stamp is in UTC, hence
    // gmtime_r.
    for (int s = -1; s < 5; ++s)
    {
        const std::time_t t = now + s;
        std::tm utc {};
        gmtime_r(&t, &utc);
        char stamp[32] = {};
        std::strftime(stamp, sizeof(stamp), "%m%d%y%H%M%S", &utc);
        const auto blocker = file.getParentDirectory().getChildFile("tarnwell_" + juce::String(stamp) + ".bak");
        ASSERT_TRUE(blocker.getChildFile("keep").create()); // a folder that is not empty cannot be replaced
    }
    ASSERT_TRUE(file.replaceWithText("{\"servers\": [{\"id\": \"S1\""));
    {
        // The destructor at the end of this block is what is being tested: saving the empty lists
        // there would destroy the sites, as no backup could be made.
        SiteDatabase db(file);
        EXPECT_TRUE(db.getSiteList().isEmpty());
    }
    EXPECT_EQ(file.loadFileAsString(), "{\"servers\": [{\"id\": \"S1\"") << "the only copy of the sites is kept";

    // Once the user saves on purpose, the file is theirs to replace.
    {
        SiteDatabase db(file);
        ASSERT_TRUE(db.save().wasOk());
    }
    EXPECT_TRUE(juce::JSON::parse(file.loadFileAsString()).isObject());
}

// A site database brought from another installation: its passwords are listed as needing entry,
// survive saves and edits that do not give a new one, and a new one replaces the stored text.
TEST_F(SiteDatabaseFile, PasswordsOfAnotherInstallationSurviveSavesUntilEnteredAgain)
{
    const StoredPasswordKeyPair otherInstallation { { "10001", "ffe000ff" }, { "57edf941", "ffe000ff" } };
    // Enciphered with another key pair, so this installation cannot read it, while S2's password
    // below uses the installation's own keys.
    const auto foreign = encryptStoredPassword("video-secret", otherInstallation);
    ASSERT_TRUE(file.replaceWithText(json(object(
        { { "servers", array({ object({ { "id", "S1" }, { "name", "Depot" }, { "url", "10.0.0.1" }, { "pass_video", foreign } }),
                               object({ { "id", "S2" }, { "name", "Yard" }, { "url", "10.0.0.2" },
                                        { "pass_video", encryptStoredPassword("own") } }) }) } }))));
    // Reads the file anew on each call, so it shows the stored text as of that moment.
    const auto storedVideo = [&] {
        const auto parsed = juce::JSON::parse(file.loadFileAsString());
        return parsed["servers"][0]["pass_video"].toString();
    };
    {
        SiteDatabase db(file);
        // Depot alone is listed, since Yard's password could be read. In memory the unreadable
        // password is empty; its stored text is kept apart from that field.
        EXPECT_EQ(db.getSitesNeedingPasswords(), juce::StringArray("Depot"));
        EXPECT_EQ(db.getSiteList()[0]->pass_video, "");

        // An edit from a dialog that could not show the password sends it empty.
        db.actionListenerCallback(juce::JSON::toString(request("server_edit", { { "id", "S1" }, { "name", "Depot" }, { "url", "10.0.0.1" },
                                                                                { "pass_video", "" } })));
        ASSERT_TRUE(db.save().wasOk());
        EXPECT_EQ(storedVideo(), foreign);
    }
    {
        SiteDatabase db(file);
        EXPECT_EQ(storedVideo(), foreign) << "loading and saving again keeps it";
        db.actionListenerCallback(juce::JSON::toString(request("server_edit", { { "id", "S1" }, { "name", "Depot" }, { "url", "10.0.0.1" },
                                                                                { "pass_video", "entered-again" } })));
        EXPECT_TRUE(db.getSitesNeedingPasswords().isEmpty());
        ASSERT_TRUE(db.save().wasOk());
        // value_or turns a text that cannot be deciphered into an empty string, so that case fails
        // the comparison like a wrong password does.
        EXPECT_EQ(tryDecryptStoredPassword(storedVideo()).value_or(""), "entered-again");
    }

    // A kept password belongs to its address like any other: an edit that moves the site drops it.
    ASSERT_TRUE(file.replaceWithText(json(object(
        { { "servers", array({ object({ { "id", "S1" }, { "name", "Depot" }, { "url", "10.0.0.1" }, { "pass_video", foreign } }) }) } }))));
    {
        SiteDatabase db(file);
        db.actionListenerCallback(juce::JSON::toString(request("server_edit", { { "id", "S1" }, { "url", "10.0.0.9" } })));
        EXPECT_TRUE(db.getSitesNeedingPasswords().isEmpty());
        ASSERT_TRUE(db.save().wasOk());
        EXPECT_EQ(storedVideo(), "");
    }
}
