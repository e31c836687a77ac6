/*
 * Builds ISO images from lists of file, folder and tree nodes, writes them to disk and reads them
 * back to check names, places and bytes. A DiscImageRequest carries the nodes, the layout choice
 * and the callbacks into createFileSystemImage, which returns an image or null and reports its
 * steps as statuses. An image that was built is then written with writeToFile, which has its own
 * progress callback and cancel flag. Failures are therefore tested in two places: during the
 * build, where the statuses tell what happened, and during the write, where the returned Result
 * does and no target file may remain.
 */
#include "DiscImage.h"
#include "ExportTestFiles.h"
#include "ExportedMedia.h"
#include "IsoReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace
{
juce::String str(const fs::path& p)
{
    return juce::String(p.string());
}

// Holds what one build needs and leaves behind. The request points at cancel and its status
// callback at this object, so a Build must stay alive and in place while run works.
struct Build
{
    juce::StringArray statuses;
    std::atomic<bool> cancel { false };
    std::unique_ptr<DiscImage> image;

    // Replaces the image of an earlier run and leaves it null when the build fails. The statuses
    // are not cleared, so a second run on the same object would add to the first list.
    void run(juce::OwnedArray<FileBaseObject>& nodes, bool exportLayout, const juce::String& volume = "EXPORT",
             std::function<void(const juce::String&)> onStatus = {})
    {
        DiscImageRequest request;
        request.volumeName = volume;
        request.exportLayout = exportLayout;
        request.nodes = &nodes;
        request.cancelRequested = &cancel;
        // The status is stored before onStatus is called, so a callback that sets cancel does so
        // with its own trigger already on the list.
        request.postStatus = [this, onStatus](const juce::String& s) {
            statuses.add(s);
            if (onStatus)
                onStatus(s);
        };
        image = createFileSystemImage(request);
    }
};
}

TEST(DiscImage, ExportLayoutImageReadsBackWithItsNamesAndBytes)
{
    TempDir dir("iso");
    writeTestFile(dir / "player/Vcr.exe", "replay tool");
    writeTestFile(dir / "player/lib/codec.so", "codec");
    writeTestFile(dir / "user/AUTORUN.INF", ExportedMedia::autorunText().toStdString());
    // 5000 bytes take up three sectors of 2048 bytes without filling the last. Reading back
    // exactly 5000 shows that the length comes from the directory record and not from the sectors
    // used.
    writeTestFile(dir / "rec/cam1/Gate-101010-010125.par", std::string(5000, 'g'));
    writeTestFile(dir / "rec/Long recording name with spaces and more than thirty characters.par", "long");
    writeTestFile(dir / "clips/one.par", "1");
    // 150 letters and the extension make a name of 154 characters.
    const std::string longName = std::string(150, 'n') + ".par";
    writeTestFile(dir / "rec" / longName, "n");

    juce::OwnedArray<FileBaseObject> nodes;
    nodes.add(new TreeObject(str(dir / "player")));
    nodes.add(new FileObject(str(dir / "user/AUTORUN.INF")));
    nodes.add(new FileObject(str(dir / "rec/cam1/Gate-101010-010125.par")));
    nodes.add(new FileObject(str(dir / "rec/Long recording name with spaces and more than thirty characters.par")));
    // This path is never written to disk, so the node stands for a recording that disappeared
    // after it was chosen.
    nodes.add(new FileObject(str(dir / "rec/vanished.par")));
    nodes.add(new FileObject(str(dir / "rec" / longName)));
    nodes.add(new TreeObject(str(dir / "clips")));
    // A folder node without a source on disk: it appears in the image as an empty directory at the
    // root, even with the export layout on.
    nodes.add(new DirObject("notes"));

    Build build;
    build.run(nodes, true, "Site 7 export");
    ASSERT_NE(build.image, nullptr) << build.statuses.joinIntoString(" | ");
    EXPECT_EQ(build.statuses[0], "Creating File System...");
    EXPECT_TRUE(build.statuses.contains("Adding \"vanished.par\" to file system..."));
    // One opening status and one for each of the eight nodes make nine. The missing file has its
    // "Adding" line like the others, but no failure line follows it.
    EXPECT_EQ(build.statuses.size(), 1 + nodes.size()) << "a vanished file is skipped without a message";

    double lastProgress = 0;
    const auto isoPath = dir / "out/disc.iso";
    fs::create_directories(dir / "out");
    // The progress must never go back, and it has to end at exactly 1.0, which is checked after
    // the write.
    const auto written = build.image->writeToFile(juce::File(str(isoPath)), [&](double p) {
        EXPECT_GE(p, lastProgress);
        lastProgress = p;
    });
    ASSERT_TRUE(written.wasOk()) << written.getErrorMessage();
    EXPECT_DOUBLE_EQ(lastProgress, 1.0);

    const auto iso = readIsoImage(isoPath.string());
    ASSERT_TRUE(iso.error.empty()) << iso.error;
    ASSERT_TRUE(iso.hasJoliet);
    EXPECT_EQ(iso.jolietVolumeId, "Site 7 export");
    const auto& j = iso.joliet;
    // The at() calls below throw for a name that is not there, so presence is asserted first.
    ASSERT_TRUE(j.count("AUTORUN.INF") && j.count("player/Vcr.exe") && j.count("player/lib/codec.so"));
    EXPECT_EQ(iso.fileText(j.at("AUTORUN.INF")), ExportedMedia::autorunText().toStdString());
    EXPECT_EQ(iso.fileText(j.at("player/Vcr.exe")), "replay tool");
    ASSERT_TRUE(j.count("dload/Gate-101010-010125.par")) << "recordings lie directly under dload";
    EXPECT_EQ(iso.fileText(j.at("dload/Gate-101010-010125.par")), std::string(5000, 'g'));
    EXPECT_TRUE(j.count("dload/Long recording name with spaces and more than thirty characters.par"));
    EXPECT_FALSE(j.count("dload/vanished.par"));
    bool longNameKept = false;
    for (auto& [path, e] : j)
        longNameKept |= path.rfind("dload/nnnnnnnn", 0) == 0;
    EXPECT_TRUE(longNameKept) << "a name past the Joliet limit is shortened, not refused";
    EXPECT_TRUE(j.count("dload/clips/one.par")) << "a folder other than player goes under dload whole";
    ASSERT_TRUE(j.count("notes"));
    EXPECT_TRUE(j.at("notes").directory);
    // The primary hierarchy carries the same tree for readers without Joliet.
    EXPECT_TRUE(iso.primary.count("DLOAD") && iso.primary.count("AUTORUN.INF"));
}

TEST(DiscImage, WithoutExportLayoutEverythingGoesToTheRoot)
{
    TempDir dir("isoflat");
    writeTestFile(dir / "a.par", "a");
    writeTestFile(dir / "cam2/b.par", "b");
    juce::OwnedArray<FileBaseObject> nodes;
    nodes.add(new FileObject(str(dir / "a.par")));
    nodes.add(new TreeObject(str(dir / "cam2")));

    Build build;
    build.run(nodes, false, "");
    ASSERT_NE(build.image, nullptr);
    const auto isoPath = dir / "flat.iso";
    const auto written = build.image->writeToFile(juce::File(str(isoPath)));
    ASSERT_TRUE(written.wasOk()) << written.getErrorMessage();
    const auto iso = readIsoImage(isoPath.string());
    ASSERT_TRUE(iso.error.empty()) << iso.error;
    // Without the export layout a single file lies at the root and a folder keeps its own name
    // there, with its files below it. Only the dload level is gone.
    EXPECT_TRUE(iso.joliet.count("a.par") && iso.joliet.count("cam2/b.par"));
    EXPECT_FALSE(iso.joliet.count("dload"));
    EXPECT_EQ(iso.jolietVolumeId, "") << "an empty volume name stays empty";
}

TEST(DiscImage, BuildFailuresReportTheirStatus)
{
    TempDir dir("isofail");
    writeTestFile(dir / "x/same.par", "1");
    writeTestFile(dir / "y/same.par", "2");
    writeTestFile(dir / "z.par", "3");

    {
        juce::OwnedArray<FileBaseObject> nodes;
        nodes.add(new FileObject(str(dir / "x/same.par")));
        nodes.add(new FileObject(str(dir / "y/same.par")));
        nodes.add(new FileObject(str(dir / "z.par")));
        Build build;
        build.run(nodes, true);
        EXPECT_EQ(build.image, nullptr);
        // Both files would become dload/same.par. The second one fails and ends the build at once,
        // so z.par is not even announced, unlike after a cancel, where the remaining nodes are
        // still gone through.
        EXPECT_EQ(build.statuses[build.statuses.size() - 1], "Failed Adding \"same.par\" to file system...");
        EXPECT_FALSE(build.statuses.contains("Adding \"z.par\" to file system..."));
    }
    {
        // Cancel during the build: the remaining nodes are still added, each followed by the
        // cancel status, and no image comes out.
        juce::OwnedArray<FileBaseObject> nodes;
        nodes.add(new FileObject(str(dir / "x/same.par")));
        nodes.add(new FileObject(str(dir / "z.par")));
        Build build;
        build.run(nodes, true, "V", [&build](const juce::String& s) {
            if (s.startsWith("Adding \"same.par\""))
                build.cancel = true;
        });
        EXPECT_EQ(build.image, nullptr);
        EXPECT_EQ(build.statuses.joinIntoString("|"),
                  "Creating File System...|Adding \"same.par\" to file system...|User Canceled!|"
                  "Adding \"z.par\" to file system...|User Canceled!");
    }
}

TEST(DiscImage, WriteToFileLeavesNoTargetWhenCancelledOrUnwritable)
{
    TempDir dir("isowrite");
    writeTestFile(dir / "big.par", std::string(3 << 20, 'b'));
    // Gives each block a fresh image of one 3 MiB file. A failing ASSERT inside a lambda leaves
    // the lambda alone, and it requires the lambda to return nothing.
    auto make = [&](Build& build, juce::OwnedArray<FileBaseObject>& nodes) {
        nodes.add(new FileObject(str(dir / "big.par")));
        build.run(nodes, true);
        ASSERT_NE(build.image, nullptr);
    };
    {
        juce::OwnedArray<FileBaseObject> nodes;
        Build build;
        make(build, nodes);
        // This flag belongs to the write and is separate from build.cancel, which goes into the
        // request for the build.
        std::atomic<bool> cancel { false };
        const auto result = build.image->writeToFile(juce::File(str(dir / "c.iso")), [&](double p) {
            // Set from inside the progress callback once about a third is written, so there is
            // already data on disk that has to be removed.
            if (p > 0.3)
                cancel = true;
        }, &cancel);
        EXPECT_TRUE(result.failed());
        EXPECT_FALSE(fs::exists(dir / "c.iso"));
        std::size_t leftovers = 0;
        // Adds 1 for each file in the target's folder with the temporary name in it. The target
        // itself cannot be mistaken for one, as c.iso does not contain that text.
        for (auto& e : fs::directory_iterator(dir.path()))
            leftovers += e.path().filename().string().find("c_temp") != std::string::npos;
        EXPECT_EQ(leftovers, 0u) << "the temporary file is removed";
    }
    // Root may write into a folder whatever its permissions say, so the refusal can be tested only
    // as another user.
    if (::geteuid() != 0)
    {
        juce::OwnedArray<FileBaseObject> nodes;
        Build build;
        make(build, nodes);
        fs::create_directories(dir / "ro");
        fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_TRUE(build.image->writeToFile(juce::File(str(dir / "ro/d.iso"))).failed());
        // Reached whatever the line above found, since EXPECT does not leave the test, so the
        // folder does not stay read-only.
        fs::permissions(dir / "ro", fs::perms::owner_all);
        EXPECT_FALSE(fs::exists(dir / "ro/d.iso"));
    }
    {
        juce::OwnedArray<FileBaseObject> nodes;
        Build build;
        make(build, nodes);
        // Declared outside the inner block so that the outcome can be checked after the disk limit
        // has ended with its scope. The limit is 1 MiB, against an image of more than 3 MiB.
        juce::Result result = juce::Result::ok();
        {
            DiskFullAfter full(1 << 20);
            result = build.image->writeToFile(juce::File(str(dir / "full.iso")));
        }
        EXPECT_TRUE(result.failed()) << "a full target is reported";
        EXPECT_FALSE(fs::exists(dir / "full.iso"));
    }
    {
        juce::OwnedArray<FileBaseObject> nodes;
        Build build;
        make(build, nodes);
        // The parent of the target is a regular file, so no folder can be made there. This fails
        // for root as well, unlike the read-only folder above.
        writeTestFile(dir / "notafolder", "x");
        EXPECT_TRUE(build.image->writeToFile(juce::File(str(dir / "notafolder/e.iso"))).failed());
    }
    {
        // An image that is dropped unread ends its generation thread cleanly.
        juce::OwnedArray<FileBaseObject> nodes;
        Build build;
        make(build, nodes);
        build.image.reset();
    }
}

TEST(DiscImage, FolderExportWithTwoFilesOfOneNameStopsAtTheSecond)
{
    TempDir dir("isodup");
    writeTestFile(dir / "rec/cam1/clip.par", "1");
    writeTestFile(dir / "rec/cam2/clip.par", "2");
    writeTestFile(dir / "bin/player/Vcr", "tool");
    DvdExport exportEntry;
    // The folder is added file by file, not as a tree, so cam1 and cam2 do not appear in the image
    // and both clips head for dload/clip.par.
    exportEntry.addFolderFiles(juce::File(str(dir / "rec")));
    auto material = exportEntry.prepareBurnMaterial(juce::File(str(dir / "bin/player")), juce::File(str(dir / "user")));
    // The player, AUTORUN.INF and the two clips. The count shows that the preparation keeps both
    // files of one name; the clash comes out only during the build.
    ASSERT_EQ(material.nodes.size(), 4);
    // The node for AUTORUN.INF is already in the list, and the file it names is written here,
    // before the build reads it.
    ASSERT_TRUE(ExportedMedia::writeAutorunInf(material.madeFilesFolder).wasOk());

    Build build;
    build.run(material.nodes, material.exportLayout);
    EXPECT_EQ(build.image, nullptr);
    EXPECT_EQ(build.statuses.joinIntoString("|"),
              "Creating File System...|Adding \"player\" to file system...|Adding \"AUTORUN.INF\" to file system...|"
              "Adding \"clip.par\" to file system...|Adding \"clip.par\" to file system...|Failed Adding \"clip.par\" to file system...");
}

// A folder taken whole as a tree (a folder of the export list, the player): the image library
// passes over a sub-folder it cannot read without a word. The image still holds everything
// readable, and what stays off is named. Built as an ordinary user, for whom the locked folder
// really is shut.
TEST(DiscImage, AFolderTreeNamesTheFoldersItCouldNotRead)
{
    TempDir dir("isolocked");
    writeTestFile(dir / "clips/cam1/one.par", "1");
    writeTestFile(dir / "clips/cam2/two.par", "2");
    const auto locked = dir / "clips/locked";
    testsupport::makeUnreadableFolder(locked);
    juce::OwnedArray<FileBaseObject> nodes;
    nodes.add(new TreeObject(str(dir / "clips")));
    Build build;
    juce::StringArray leftOut;
    // Only the build runs with lowered rights. Root would read the locked folder, and nothing
    // would be left out.
    testsupport::runAsOrdinaryUser([&] {
        DiscImageRequest request;
        request.volumeName = "EXPORT";
        request.exportLayout = true;
        request.nodes = &nodes;
        // Build::run has no parameter for this callback, so the request is filled in by hand here.
        request.leftOut = [&](const juce::String& line) { leftOut.add(line); };
        build.image = createFileSystemImage(request);
    });
    fs::permissions(locked, fs::perms::owner_all);
    ASSERT_NE(build.image, nullptr);
    ASSERT_EQ(leftOut.size(), 1) << leftOut.joinIntoString("\n");
    // One line per folder left out: its full path, then the reason given by the system.
    EXPECT_EQ(leftOut[0], str(locked) + ": cannot be read (Permission denied)");

    fs::create_directories(dir / "out");
    ASSERT_TRUE(build.image->writeToFile(juce::File(str(dir / "out/disc.iso"))).wasOk());
    const auto iso = readIsoImage((dir / "out/disc.iso").string());
    ASSERT_TRUE(iso.error.empty()) << iso.error;
    EXPECT_EQ(iso.joliet.count("dload/clips/cam1/one.par"), 1u);
    EXPECT_EQ(iso.joliet.count("dload/clips/cam2/two.par"), 1u);
}

// A folder dropped whole on the export list that holds the console's folder: its site database
// (with the sites' logins), settings and layouts stay off the disc, the downloads beside them go.
TEST(DiscImage, AFolderTreeLeavesTheConsolesOwnFilesOff)
{
    TempDir dir("isoown");
    writeTestFile(dir / "docs/console/tarnwell.json", "{\"pass\": \"secret\"}");
    writeTestFile(dir / "docs/console/settings.json", "{}");
    writeTestFile(dir / "docs/console/SITE-1/clip.par", "clip");
    juce::OwnedArray<FileBaseObject> nodes;
    nodes.add(new TreeObject(str(dir / "docs")));
    juce::StringArray leftOut;
    DiscImageRequest request;
    request.exportLayout = true;
    request.nodes = &nodes;
    request.leftOut = [&](const juce::String& line) { leftOut.add(line); };
    // The console's folder is named as a whole, yet only the files lying directly in it stay off;
    // the recording in its SITE-1 sub-folder is still exported. The second entry does not exist on
    // disk here and must do no harm.
    request.privateFiles = { juce::File(str(dir / "docs/console")), juce::File(str(dir / "config")) };
    auto image = createFileSystemImage(request);
    ASSERT_NE(image, nullptr);
    fs::create_directories(dir / "out");
    ASSERT_TRUE(image->writeToFile(juce::File(str(dir / "out/disc.iso"))).wasOk());
    const auto iso = readIsoImage((dir / "out/disc.iso").string());
    ASSERT_TRUE(iso.error.empty()) << iso.error;
    EXPECT_EQ(iso.joliet.count("dload/docs/console/SITE-1/clip.par"), 1u);
    EXPECT_EQ(iso.joliet.count("dload/docs/console/tarnwell.json"), 0u);
    EXPECT_EQ(iso.joliet.count("dload/docs/console/settings.json"), 0u);
    // The order in which a directory is read is not fixed, so the lines are sorted before they are
    // compared as one text.
    leftOut.sort(false);
    EXPECT_EQ(leftOut.joinIntoString("\n"), str(dir / "docs/console/settings.json") + ": the console's own file, never exported with a folder\n"
                                               + str(dir / "docs/console/tarnwell.json") + ": the console's own file, never exported with a folder");
}
