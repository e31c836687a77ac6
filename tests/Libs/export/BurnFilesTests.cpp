#include "BurnFiles.h"
#include "ExportTestFiles.h"
#include "ExportedMedia.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::TempDir;

TEST(BurnFiles, FileSizeOnDiscCountsWholeSectorsPlusOne)
{
    TempDir dir("burnsize");
    const struct { uint64_t bytes, expected; } cases[] = {
        { 0, 0 }, { 1, 2048 }, { 2047, 2048 }, { 2048, 4096 }, { 2049, 4096 }, { 4096, 6144 },
    };
    for (const auto& c : cases)
    {
        const auto file = dir / ("f" + std::to_string(c.bytes));
        writeTestFile(file, std::string(c.bytes, 'x'));
        EXPECT_EQ(FileObject(juce::String(file.string())).getSizeOnDisc(), c.expected) << c.bytes << " bytes";
    }
    EXPECT_EQ(FileObject(juce::String((dir / "missing").string())).getSizeOnDisc(), 0u);

    // A sparse file past 4 GiB is counted in 64 bits.
    const auto big = dir / "big";
    writeTestFile(big, "");
    fs::resize_file(big, 5ull << 30);
    EXPECT_EQ(FileObject(juce::String(big.string())).getSizeOnDisc(), (5ull << 30) + 2048);
}

TEST(BurnFiles, NameIsTheTextAfterTheLastSeparator)
{
    const struct { const char* path; const char* name; } cases[] = {
        { "/video/a.mp4", "a.mp4" }, { "a.mp4", "a.mp4" }, { "/video/", "" }, { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileObject(c.path).getName(), juce::String(c.name)) << c.path;
}

TEST(BurnFiles, TreeListsOneLevelAndCountsOnlyItsOwnFiles)
{
    TempDir dir("burntree");
    writeTestFile(dir / "t/a", "1");
    writeTestFile(dir / "t/b", "2");
    writeTestFile(dir / "t/.hidden", "3");
    writeTestFile(dir / "t/sub/deep", std::string(10000, 'x'));
    fs::create_directories(dir / "only/sub1");
    fs::create_directories(dir / "only/sub2");

    TreeObject tree(juce::String((dir / "t").string()));
    EXPECT_EQ(tree.files.size(), 3);
    ASSERT_EQ(tree.folders.size(), 1);
    EXPECT_TRUE(tree.folders[0]->isDir());
    EXPECT_EQ(tree.folders[0]->getName(), "sub");
    EXPECT_EQ(tree.getSizeOnDisc(), 3u * 2048u);

    TreeObject folders(juce::String((dir / "only").string()));
    EXPECT_EQ(folders.folders.size(), 2);
    EXPECT_EQ(folders.getSizeOnDisc(), 0u);

    TreeObject missing(juce::String((dir / "nothing").string()));
    EXPECT_TRUE(missing.files.isEmpty() && missing.folders.isEmpty());
    EXPECT_EQ(missing.getSizeOnDisc(), 0u);
}

TEST(BurnFiles, StreamIsOpenedOnceAndRetriedWhileMissing)
{
    TempDir dir("burnstream");
    const auto file = dir / "late.par";
    FileObject node(juce::String(file.string()));
    EXPECT_EQ(node.getStream(), nullptr);
    EXPECT_FALSE(fs::exists(file)) << "asking for a stream must not create the file";

    writeTestFile(file, "abcdef");
    auto* first = node.getStream();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(node.getStream(), first);
    EXPECT_EQ(first->size(), 6);

    // The open stream still reads a file that was removed meanwhile.
    fs::remove(file);
    char buffer[8] = {};
    EXPECT_EQ(first->readAt(2, buffer, sizeof(buffer)), 4);
    EXPECT_EQ(std::string(buffer, 4), "cdef");
}

// A named pipe among the files to burn held the image builder in its opening until another
// program opened it; it is no file to burn, at once.
TEST(BurnFiles, OnlyARegularFileOpensAsAStream)
{
    TempDir dir("burnkinds");
    testsupport::HeldPipes pipes;
    ASSERT_TRUE(pipes.make(dir / "pipe.par"));
    fs::create_symlink("/dev/zero", dir / "zero.par");
    const auto start = std::chrono::steady_clock::now();
    for (const char* name : { "pipe.par", "zero.par" })
    {
        FileObject item(juce::String((dir / name).string()));
        EXPECT_EQ(item.getStream(), nullptr) << name;
        EXPECT_EQ(item.getSizeOnDisc(), 0u) << name;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ExportedMedia, AutorunFileHasItsFixedBytes)
{
    TempDir dir("autorun");
    const juce::File folder(juce::String((dir / "docs/BrackmooreTarnwell_v2").string()));
    ASSERT_TRUE(ExportedMedia::writeAutorunInf(folder).wasOk()) << "missing parent folders are created";
    const auto first = testsupport::readFile(dir / "docs/BrackmooreTarnwell_v2/AUTORUN.INF");
    EXPECT_EQ(first, "[autorun]\r\nopen=player\\Vcr.exe \r\nicon=player\\Vcr.exe,0\r\naction=Start ShellRun-CD\r\n");
    EXPECT_EQ(first.size(), 82u);

    writeTestFile(dir / "docs/BrackmooreTarnwell_v2/AUTORUN.INF", "something older and longer than the autorun text .........................");
    ASSERT_TRUE(ExportedMedia::writeAutorunInf(folder).wasOk());
    EXPECT_EQ(testsupport::readFile(dir / "docs/BrackmooreTarnwell_v2/AUTORUN.INF"), first);
}

TEST(ExportedMedia, AutorunThatCannotBeWrittenFailsAndLeavesNothing)
{
    TempDir dir("autorunfail");
    writeTestFile(dir / "plain", "a file, not a folder");
    fs::create_directories(dir / "full");
    struct Case
    {
        const char* name;
        fs::path folder;
        unsigned long sizeLimit;   // 0: none
    };
    const Case cases[] = {
        { "folder below a regular file", dir / "plain" / "media", 0 },
        { "medium full", dir / "full", 10 },
    };
    for (const auto& c : cases)
    {
        juce::Result result = juce::Result::ok();
        {
            std::optional<testsupport::FileSizeLimit> full;
            if (c.sizeLimit > 0)
                full.emplace(c.sizeLimit);
            result = ExportedMedia::writeAutorunInf(juce::File(juce::String(c.folder.string())));
        }
        EXPECT_TRUE(result.failed()) << c.name;
        EXPECT_FALSE(fs::exists(c.folder / "AUTORUN.INF")) << c.name;
    }
    // The failed write left no temporary file behind either.
    EXPECT_TRUE(fs::is_empty(dir / "full"));
}

TEST(DvdExport, CollectsEveryFileBelowTheFolderAndAddsPlayerAndAutorun)
{
    TempDir dir("dvdexport");
    writeTestFile(dir / "rec/a.par", "a");
    writeTestFile(dir / "rec/cam1/b.par", "b");
    writeTestFile(dir / "rec/cam1/.c", "c");
    fs::create_directories(dir / "rec/empty");
    writeTestFile(dir / "bin/player/Vcr", "exe");

    DvdExport exportEntry;
    exportEntry.addFolderFiles(juce::File(juce::String((dir / "rec").string())));
    ASSERT_EQ(exportEntry.items.size(), 3);
    juce::StringArray names;
    for (auto* item : exportEntry.items)
    {
        EXPECT_TRUE(item->isFile());
        names.add(item->getName());
    }
    names.sort(false);
    EXPECT_EQ(names.joinIntoString(","), ".c,a.par,b.par");

    const juce::File user(juce::String((dir / "user").string()));
    auto material = exportEntry.prepareBurnMaterial(juce::File(juce::String((dir / "bin/player").string())), user);
    EXPECT_TRUE(material.exportLayout);
    ASSERT_EQ(material.nodes.size(), 5);
    EXPECT_TRUE(material.nodes[0]->isTree());
    EXPECT_EQ(material.nodes[0]->getName(), "player");
    EXPECT_EQ(material.nodes[1]->path, user.getChildFile("AUTORUN.INF").getFullPathName());
    EXPECT_EQ(material.madeFilesFolder, user);
    EXPECT_FALSE(user.exists()) << "preparing writes nothing: the burn or image start makes the file";
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(material.nodes[i]->path, exportEntry.items[i - 2]->path) << "own nodes in item order";

    // Without a player folder the disc holds the recordings only.
    auto bare = exportEntry.prepareBurnMaterial(juce::File(juce::String((dir / "none").string())), user);
    EXPECT_EQ(bare.nodes.size(), 3);

    // A folder without files gives nothing to burn.
    exportEntry.addFolderFiles(juce::File(juce::String((dir / "rec/empty").string())));
    EXPECT_TRUE(exportEntry.items.isEmpty());
    EXPECT_TRUE(exportEntry.prepareBurnMaterial(juce::File(juce::String((dir / "bin/player").string())), user).nodes.isEmpty());
}

// A drive's root holds folders nobody may read (a root-owned lost+found) and links; the walk
// goes on past every one of them, wherever the file system lists them, follows no link (one
// back up would collect the tree again and again), and names each one for the user. The walk
// runs as an ordinary user, for whom the unreadable folders really cannot be opened.
TEST(DvdExport, CollectsEveryReadableFileAndNamesTheFoldersAndLinksLeftOut)
{
    TempDir dir("dvdwalk");
    const auto rec = dir / "rec";
    juce::StringArray expected, unreadable;
    for (int n = 1; n <= 5; ++n)
    {
        writeTestFile(rec / ("cam" + std::to_string(n)) / ("clip" + std::to_string(n) + ".par"), "recorded");
        expected.add("clip" + juce::String(n) + ".par");
        // Interleaved with the cameras: in any listing order some come before readable ones.
        const auto locked = rec / ("locked" + std::to_string(n));
        testsupport::makeUnreadableFolder(locked);
        unreadable.add(juce::String(locked.string()));
    }
    writeTestFile(dir / "elsewhere/other.par", "not chosen");
    fs::create_directory_symlink("..", rec / "cam1" / "up");
    fs::create_directory_symlink(dir / "elsewhere", rec / "linked");

    DvdExport exportEntry;
    testsupport::runAsOrdinaryUser([&] { exportEntry.addFolderFiles(juce::File(juce::String(rec.string())), {}); });

    juce::StringArray names;
    for (auto* item : exportEntry.items)
        names.add(item->getName());
    names.sort(false);
    EXPECT_EQ(names.joinIntoString(","), expected.joinIntoString(",")) << "every readable file, each once";
    const auto leftOut = exportEntry.leftOut.joinIntoString("\n");
    for (const auto& folder : unreadable)
        EXPECT_TRUE(leftOut.contains(folder + ": cannot be read")) << leftOut;
    EXPECT_TRUE(leftOut.contains((rec / "cam1" / "up").string() + ": symbolic link, not followed")) << leftOut;
    EXPECT_TRUE(leftOut.contains((rec / "linked").string() + ": symbolic link, not followed")) << leftOut;
    EXPECT_EQ(exportEntry.leftOut.size(), 7);
    // The dialog gets the same list with the material.
    const auto material = exportEntry.prepareBurnMaterial({}, {});
    EXPECT_EQ(material.leftOut, exportEntry.leftOut);

    for (const auto& folder : unreadable)
        fs::permissions(folder.toStdString(), fs::perms::owner_all);
}

// The console's own files are known by what they are, not by how their path is spelt: through
// a link to the documents folder the site database was listed for export, and the key file
// reached through a link to the configuration folder was not taken for the console's.
TEST(ExportedMedia, TheConsolesOwnFilesAreKnownByWhatTheyAre)
{
    TempDir dir("ownfiles");
    writeTestFile(dir / "docs/console/tarnwell.json", "{}");
    writeTestFile(dir / "docs/console/SITE-1/clip.par", "clip");
    writeTestFile(dir / "docs/console/scripts/Script.c", "int main() {}");
    writeTestFile(dir / "config/installation-keys.json", "{}");
    writeTestFile(dir / "rec/clip.par", "clip");
    fs::create_directory_symlink(dir / "docs", dir / "docs-link");
    fs::create_directory_symlink(dir / "config", dir / "config-link");
    fs::create_directory_symlink(dir / "docs/console", dir / "rec/console-link");
    ASSERT_EQ(::link((dir / "docs/console/tarnwell.json").c_str(), (dir / "rec/sites.json").c_str()), 0);
    const ExportedMedia::PrivateFiles own { juce::File(dir.path().string() + "/docs/console"), juce::File(dir.path().string() + "/config") };
    const struct
    {
        const char* path;
        bool own;
    } cases[] = {
        { "docs/console/tarnwell.json", true },
        { "docs-link/console/tarnwell.json", true },
        { "rec/console-link/tarnwell.json", true },
        { "rec/sites.json", true },   // another name of the site database
        { "config-link/installation-keys.json", true },
        { "docs-link/console/scripts/Script.c", true },
        { "docs-link/console/SITE-1/clip.par", false },   // a download
        { "rec/clip.par", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(own.contains(juce::File(dir.path().string() + "/" + c.path)), c.own) << c.path;
}

// A folder chosen for export that is a link is not followed, and the user is told where it
// leads: through one to the documents folder the console's own folder went into the list.
TEST(DvdExport, AFolderThatIsALinkIsNotExportedAndSaysWhereItLeads)
{
    TempDir dir("dvdlink");
    writeTestFile(dir / "docs/console/tarnwell.json", "{}");
    writeTestFile(dir / "docs/clip.par", "clip");
    fs::create_directory_symlink(dir / "docs", dir / "docs-link");
    DvdExport exportEntry;
    exportEntry.addFolderFiles(juce::File(juce::String((dir / "docs-link").string())),
                               { juce::File(juce::String((dir / "docs/console").string())), juce::File(juce::String((dir / "config").string())) });
    EXPECT_EQ(exportEntry.items.size(), 0);
    EXPECT_EQ(exportEntry.leftOut.joinIntoString("\n"),
              juce::String((dir / "docs-link").string() + ": symbolic link, not followed (it leads to " + (dir / "docs").string()
                           + "; choose that folder to export what it holds)"));
}

TEST(ExportHandOff, TheExportListsEntriesGoOnWithThePlayerOnlyWhenAskedAndPresent)
{
    TempDir dir("handoff");
    writeTestFile(dir / "user/a.par", "a");
    writeTestFile(dir / "user/cam1/b.par", "b");
    writeTestFile(dir / "bin/player/Vcr", "exe");
    auto path = [&](const char* p) { return juce::String((dir / p).string()); };
    juce::OwnedArray<FileBaseObject> list;
    list.add(new FileObject(path("user/a.par")));
    list.add(new FileObject(path("user/cam1")));   // a dropped folder is an entry like a file
    const juce::File player(path("bin/player")), missing(path("bin/none")), made(path("made"));

    struct Case
    {
        bool addPlayer;
        const juce::File* playerFolder;
        bool playerGoes;
    };
    for (const Case& c : { Case { true, &player, true }, Case { false, &player, false }, Case { true, &missing, false } })
    {
        SCOPED_TRACE(testing::Message() << "player asked " << c.addPlayer << ", folder " << c.playerFolder->getFullPathName());
        const auto sources = ExportHandOff::copySources(list, c.addPlayer, *c.playerFolder);
        ASSERT_EQ(sources.size(), c.playerGoes ? 3 : 2);
        EXPECT_EQ(sources[0]->path, path("user/a.par")) << "the list's order";
        EXPECT_EQ(sources[1]->path, path("user/cam1"));
        if (c.playerGoes)
        {
            EXPECT_EQ(sources[2]->path, player.getFullPathName()) << "the player last, as a file entry";
        }

        const auto material = ExportHandOff::burnMaterial(list, c.addPlayer, *c.playerFolder, made);
        EXPECT_TRUE(material.exportLayout);
        const int first = c.playerGoes ? 2 : 0;
        ASSERT_EQ(material.nodes.size(), first + 2);
        if (c.playerGoes)
        {
            EXPECT_TRUE(material.nodes[0]->isTree());
            EXPECT_EQ(material.nodes[0]->getName(), "player");
            EXPECT_EQ(material.nodes[1]->path, made.getChildFile("AUTORUN.INF").getFullPathName());
        }
        EXPECT_TRUE(material.nodes[first]->isFile());
        EXPECT_TRUE(material.nodes[first + 1]->isTree()) << "a folder goes on the disc whole";
        EXPECT_EQ(material.nodes[first + 1]->path, path("user/cam1"));
        EXPECT_FALSE(made.exists()) << "nothing is written before the burn starts";
    }
}

// What is no regular file in a folder to export (a named pipe, a socket) is left out and named,
// not passed over without a word.
TEST(DvdExport, NamedPipesInTheFolderAreLeftOutAndNamed)
{
    TempDir dir("dvdpipes");
    writeTestFile(dir / "rec/clip.par", "clip");
    ASSERT_EQ(::mkfifo((dir / "rec/pipe.par").c_str(), 0600), 0);
    DvdExport exportEntry;
    exportEntry.addFolderFiles(juce::File(juce::String((dir / "rec").string())), {});
    ASSERT_EQ(exportEntry.items.size(), 1);
    EXPECT_EQ(exportEntry.items[0]->getName(), "clip.par");
    EXPECT_EQ(exportEntry.leftOut.joinIntoString("\n"), juce::String((dir / "rec/pipe.par").string() + ": not a regular file"));
}
