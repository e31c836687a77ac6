/*
 * Checks how a playlist is written to disk, read back, turned into download items and followed
 * while it downloads. An export message built here goes into a plan or a session, the entries that
 * come out are saved to a temporary folder, and the resulting file is read again and handed to a
 * playlist model as an open message. Files that must be refused are written byte by byte and
 * matched against the reason given. The session test feeds in worker messages and watches the
 * status and refresh callbacks, so neither a network nor a window is involved.
 */
#include "ExportTestFiles.h"
#include "PlaylistDownload.h"
#include "PlaylistFile.h"
#include "PlaylistModel.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace
{
// The returned var holds the reference-counted object, so nothing has to delete it. Copies of the
// var share that object: a property set through one copy shows in the others.
juce::var object(std::initializer_list<std::pair<const char*, juce::var>> props)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : props)
        o->setProperty(key, value);
    return juce::var(o);
}

// The site is a var so that a test can pass a number, a string or an empty string. The physical
// camera number is the alias plus 10, which lets an assertion tell which of the two was used:
// alias 3 gives 13. The connection fields are there to be found in the download items and to be
// absent from a saved file.
juce::var archivedEntry(int utc, int offset, int duration, const juce::var& site, int alias, const char* title)
{
    return object({ { "action", "eventcopy" }, { "utc", utc }, { "offset", offset }, { "id", "ev" }, { "site_id", site },
                    { "phys_camera_num", alias + 10 }, { "alias_camera_num", alias }, { "overlap", 2 }, { "ctitle", title },
                    { "duration", duration }, { "url", "10.0.0.5" }, { "user", "viewer" }, { "pass", "secret" }, { "proxy", true } });
}

juce::var exportMessage(juce::Array<juce::var> list, const juce::String& currentDir = {})
{
    return object({ { "type", "MainAction" }, { "action", "export_playlist" }, { "origin", "SiteDatabase" }, { "mode", 1 },
                    { "currentDir", currentDir }, { "list", list } });
}
}

TEST(PlaylistFile, SavedFileHoldsTheTenKeysAndReadsBackIntoThePlaylist)
{
    TempDir dir("plst");
    auto withDetails = archivedEntry(1000, 3600, 60, "7", 3, "Gate");
    withDetails.getDynamicObject()->setProperty("details", "Motion");
    withDetails.getDynamicObject()->setProperty("temp_uId", "aB3dE5");
    const juce::Array<juce::var> list { withDetails, archivedEntry(1100, 3600, 30, "7", 4, "Yard") };

    // The message has no currentDir and the callbacks are left empty; the session has to work with
    // neither.
    PlaylistDownloadSession session(exportMessage(list), juce::File(juce::String(dir.path().string())), {});
    // The extension is wrong and the folder does not exist yet, on purpose: saving has to replace
    // ".txt" with ".plst" and create "lists".
    juce::File target(juce::String((dir / "lists/trip.txt").string()));
    ASSERT_TRUE(PlaylistFile::save(target, session.plan.entries).wasOk());

    const auto text = testsupport::readFile(dir / "lists/trip.plst");
    EXPECT_FALSE(fs::exists(dir / "lists/trip.txt"));
    // Owner-only, the folder it made too.
    EXPECT_EQ(fs::status(dir / "lists/trip.plst").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(dir / "lists").permissions(), fs::perms::owner_all);
    // A search backwards from position 0 can match only at the very start, so this tests that the
    // text begins with the bracket.
    EXPECT_NE(text.rfind("[", 0), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos) << "no credentials in the file";
    EXPECT_EQ(text.find("10.0.0.5"), std::string::npos);
    EXPECT_EQ(text.find("proxy"), std::string::npos);
    EXPECT_EQ(text.find("temp_uId"), std::string::npos);
    // The null comes from the second entry, "Yard", which was never given details; the first has
    // "Motion".
    EXPECT_NE(text.find("\"details\": null"), std::string::npos) << "a missing key is written as null";
    EXPECT_NE(text.find('\n'), std::string::npos) << "multi-line form";

    juce::var read;
    ASSERT_TRUE(PlaylistFile::read(juce::File(juce::String((dir / "lists/trip.plst").string())), read).wasOk());
    ASSERT_EQ(read.getArray()->size(), 2);
    juce::StringArray keys;
    // The properties are walked in the order they were stored, so the comparison below fails on a
    // changed order as well as on a missing or extra key.
    for (auto& p : read[0].getDynamicObject()->getProperties())
        keys.add(p.name.toString());
    EXPECT_EQ(keys, PlaylistFile::keys()) << "ten keys in their fixed order";
    EXPECT_EQ(read[0]["details"].toString(), "Motion");
    EXPECT_EQ((int) read[0]["utc"], 1000);

    // The file opens into a playlist with the same clips.
    juce::Array<juce::var> sent;
    PlaylistModel model([&](const juce::var& m) { sent.add(m); });
    const auto open = PlaylistFile::openPlaylistMessage(juce::File(juce::String((dir / "lists/trip.plst").string())), "open_playlist");
    EXPECT_EQ(open["currentDir"].toString(), juce::String((dir / "lists").string()));
    model.handleMessage(open);
    EXPECT_EQ(model.currentDir, juce::String((dir / "lists").string()));
    ASSERT_EQ(model.size(), 2);
    EXPECT_EQ(model.getEntry(1)["ctitle"].toString(), "Yard");
    EXPECT_EQ((int) model.getEntry(1)["alias_camera_num"], 4);
    // The starts lie 100 s apart, yet the first clip keeps its 60 s: loading does not stretch a
    // clip to meet the next.
    EXPECT_EQ((int) model.getEntry(0)["duration"], 60) << "stored durations are kept";

    // An empty playlist is an empty array.
    ASSERT_TRUE(PlaylistFile::save(juce::File(juce::String((dir / "empty").string())), juce::var(juce::Array<juce::var>())).wasOk());
    EXPECT_EQ(testsupport::readFile(dir / "empty.plst"), "[]");
}

TEST(PlaylistFile, BrokenFilesAreRefusedWithAReason)
{
    TempDir dir("plstbad");
    struct Case
    {
        const char* name;
        std::string content;
        // Part of the expected message; nullptr marks content that must be accepted.
        const char* reason;
    };
    // Entry numbers in the messages count from 1, so the string after one good object is entry 2.
    // The last two cases belong together: brackets count towards the nesting limit as structure,
    // but 1000 of them inside a string do not.
    const Case cases[] = {
        { "empty", "", "not a playlist" },
        { "cut", "[{\"utc\": 1", "not a playlist" },
        { "object", "{\"utc\": 1}", "no list of entries" },
        { "number", "42", "not a playlist" },
        { "scalars", "[1, 2]", "entry 1 is not an object" },
        { "mixed", "[{\"utc\": 1}, \"x\"]", "entry 2 is not an object" },
        { "latin1", "[{\"ctitle\": \"Caf\xe9\"}]", "not UTF-8" },
        { "deep", std::string(200000, '['), "nested more than 32 levels deep" },
        { "deepString", "[{\"ctitle\": \"" + std::string(1000, '[') + "\"}]", nullptr },
    };
    for (const auto& c : cases)
    {
        writeTestFile(dir / (std::string(c.name) + ".plst"), c.content);
        // Starts with a value so that the void check below proves a failed read clears the
        // caller's variable instead of leaving the old list in it.
        juce::var list = juce::var("previous");
        const auto r = PlaylistFile::read(juce::File(juce::String((dir / (std::string(c.name) + ".plst")).string())), list);
        if (c.reason == nullptr)
        {
            EXPECT_TRUE(r.wasOk()) << c.name << ": " << r.getErrorMessage();
            continue;
        }
        EXPECT_TRUE(r.failed()) << c.name;
        EXPECT_TRUE(r.getErrorMessage().contains(c.reason)) << c.name << ": " << r.getErrorMessage();
        EXPECT_TRUE(list.isVoid()) << c.name;
    }

    juce::var list;
    EXPECT_TRUE(PlaylistFile::read(juce::File(juce::String((dir / "missing.plst").string())), list).getErrorMessage().contains("not found"));
    // The file has to exist before it can be resized. Growing it to one byte over the limit avoids
    // writing that much content, and the expected reason shows that size is reported rather than
    // the broken JSON.
    writeTestFile(dir / "huge.plst", "[");
    fs::resize_file(dir / "huge.plst", PlaylistFile::maximumFileSize + 1);
    EXPECT_TRUE(PlaylistFile::read(juce::File(juce::String((dir / "huge.plst").string())), list).getErrorMessage().contains("too large"));
}

TEST(PlaylistDownloadPlan, ItemsNamesAndTimesFromTheArchivedList)
{
    PlaylistDownloadPlan plan;
    plan.build(exportMessage({ archivedEntry(1000, 0, 10, "", 1, "A"), archivedEntry(500, 0, 20, 7, 3, "Gate"),
                               archivedEntry(800, 0, 30, "8", 2, "B") }),
               "/save");
    EXPECT_EQ(plan.start, 500);
    // The last entry in list order gives 800 + 30 = 830, although the first one runs until 1000 +
    // 10 = 1010.
    EXPECT_EQ(plan.end, 830) << "the last entry's end, not the latest end";
    EXPECT_EQ(PlaylistNames::formatTime(plan.start), "Thu, 01 Jan 1970 00:08:20");
    // The first entry has no site, so the number 7 of the second is taken, as text; the "8" of the
    // third comes too late.
    EXPECT_EQ(plan.siteId, "7");
    // Site, time of day and date of the start: 500 s after midnight is 00:08:20 on 1 January 1970.
    EXPECT_EQ(plan.name, "7-000820-010170");
    ASSERT_EQ(plan.items.size(), 3);
    juce::StringArray uids;
    for (auto* item : plan.items)
    {
        EXPECT_EQ(item->folder, "/save/7") << "every entry goes to the first site's folder";
        EXPECT_EQ(item->name, plan.name);
        EXPECT_EQ(item->url, "10.0.0.5");
        EXPECT_EQ(item->password, "secret");
        EXPECT_TRUE(item->proxy);
        uids.addIfNotAlreadyThere(item->uid);
    }
    // Duplicates are not added, so three remain only if every item has its own uid. Worker reports
    // name their item by it.
    EXPECT_EQ(uids.size(), 3);
    EXPECT_EQ(plan.items[1]->camera, "13");
    EXPECT_EQ(plan.items[1]->startTime, 500) << "the range starts at UTC, without the offset";
    EXPECT_EQ(plan.items[1]->duration, 20);
    EXPECT_EQ(plan.cameraCellText(1), "3:Gate");

    // No list: nothing to download, the times of 1970 and the capture name.
    plan.build(exportMessage({}), "/save");
    EXPECT_TRUE(plan.items.isEmpty());
    EXPECT_EQ(plan.name, "Capture-000000-010170");
    EXPECT_EQ(PlaylistNames::formatTime(plan.end), "Thu, 01 Jan 1970 00:00:00");
    EXPECT_EQ(PlaylistFile::toText(plan.entries), "[]");

    // A site identifier from the site database never leaves the save location.
    plan.build(exportMessage({ archivedEntry(1, 0, 1, "../../etc", 1, "A") }), "/save");
    // Each slash becomes a dash, which leaves one folder name instead of a path that climbs
    // upwards. A bare ".." has no slash to replace and is turned into a dash as a whole.
    EXPECT_EQ(plan.items[0]->folder, "/save/..-..-etc");
    plan.build(exportMessage({ archivedEntry(1, 0, 1, "..", 1, "A") }), "/save");
    EXPECT_EQ(plan.items[0]->folder, "/save/-");
}

TEST(PlaylistDownloadSession, StatusOfSavesAndWorkerMessages)
{
    TempDir dir("plstsession");
    juce::StringArray statuses;
    int refreshes = 0;
    PlaylistDownloadSession::Callbacks callbacks;
    callbacks.status = [&](const juce::String& s) { statuses.add(s); };
    callbacks.refresh = [&] { ++refreshes; };
    const juce::File user(juce::String((dir / "user").string()));
    PlaylistDownloadSession session(exportMessage({ archivedEntry(1000, 0, 10, "7", 1, "A") }), user, callbacks);
    EXPECT_EQ(session.downloadFolder, user.getFullPathName()) << "no currentDir: the user folder";
    EXPECT_EQ(session.defaultSaveName(), "7-001640-010170");

    ASSERT_TRUE(session.savePlaylist(juce::File(juce::String((dir / "out/trip.txt").string()))).wasOk());
    // Joining all statuses also shows that building the session reported none, and that the name
    // shown is the one written, not the one asked for.
    EXPECT_EQ(statuses.joinIntoString("|"), "trip.plst saved");
    // An ordinary file stands where the next save needs a folder, so that folder cannot be created
    // and the save fails.
    writeTestFile(dir / "blocker", "x");
    EXPECT_TRUE(session.savePlaylist(juce::File(juce::String((dir / "blocker/trip").string()))).failed());
    EXPECT_EQ(statuses[statuses.size() - 1], "Error saving file");

    const auto uid = session.plan.items[0]->uid;
    auto update = [&](double progress, const char* status) {
        session.handleDownloadMessage(object({ { "type", "DownloadChange" }, { "origin", "HttpDownloadObject" }, { "action", "itemupdate" },
                                         { "uid", uid }, { "progress", progress }, { "status", status } }));
    };
    update(0.5, "Downloading...");
    EXPECT_DOUBLE_EQ(session.plan.rows.progressOf(0), 0.5);
    update(0.0, "Connection Refused");
    EXPECT_DOUBLE_EQ(session.plan.rows.progressOf(0), 0.5) << "progress 0 leaves the bar";
    EXPECT_EQ(statuses[statuses.size() - 1], "Connection Refused") << "its status is still shown";
    session.handleDownloadMessage(object({ { "type", "DownloadChange" }, { "action", "complete" } }));
    EXPECT_EQ(statuses[statuses.size() - 1], "Download finished");
    // The two item updates and the completion make 3; the saves before them changed the status
    // without a refresh.
    EXPECT_EQ(refreshes, 3) << "each report, and the end, which gives the rows their outcome";

    // With currentDir the downloads start there.
    PlaylistDownloadSession there(exportMessage({ archivedEntry(1000, 0, 10, "", 1, "A") }, "/media/lists"), user, {});
    // The currentDir of the message wins over the user folder passed beside it.
    EXPECT_EQ(there.plan.items[0]->folder, "/media/lists") << "no site: directly in the save location";
}
