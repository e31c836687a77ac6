#include "VcrMedia.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace
{
juce::File tree(const testsupport::TempDir& dir, std::initializer_list<const char*> files)
{
    const juce::File root(dir.path().string());
    for (auto f : files)
    {
        auto file = root.getChildFile(f);
        file.getParentDirectory().createDirectory();
        file.replaceWithText("x");
    }
    return root;
}
}

TEST(VcrMedia, ExportedMediaIsFoundAboveThePlayerFolder)
{
    testsupport::TempDir dir("media");
    const auto root = tree(dir, { "disk/AUTORUN.INF", "disk/Player/VCR", "lower/autorun.inf", "lower/player/VCR",
                                  "plain/bin/VCR" });
    EXPECT_EQ(findExportedMediaRoot(root.getChildFile("disk/Player")), root.getChildFile("disk"));
    EXPECT_EQ(findExportedMediaRoot(root.getChildFile("lower/player")), root.getChildFile("lower"));
    EXPECT_EQ(findExportedMediaRoot(root.getChildFile("plain/bin")), juce::File());
}

TEST(VcrMedia, RecordingsFolderPrefersDloadEvenWhenItHoldsNothing)
{
    testsupport::TempDir dir("media");
    const auto root = tree(dir, { "a/DLOAD/readme.txt", "a/ARCH/x.par", "b/ARCH/sub/y.PAR", "c/other/z.par" });
    EXPECT_EQ(exportedRecordingsFolder(root.getChildFile("a")), root.getChildFile("a/DLOAD"));
    EXPECT_TRUE(listPartitionFiles(exportedRecordingsFolder(root.getChildFile("a")), true).isEmpty());
    EXPECT_EQ(exportedRecordingsFolder(root.getChildFile("b")), root.getChildFile("b/ARCH"));
    EXPECT_EQ(exportedRecordingsFolder(root.getChildFile("c")), juce::File());
}

TEST(VcrMedia, PartitionFilesAreListedInAnyLetterCaseWithOrWithoutSubFolders)
{
    testsupport::TempDir dir("media");
    const auto root = tree(dir, { "rec/b.par", "rec/A.PAR", "rec/notes.txt", "rec/day2/c.Par", "rec/day2/deep/d.par" });
    const auto flat = listPartitionFiles(root.getChildFile("rec"), false);
    ASSERT_EQ(flat.size(), 2);
    EXPECT_EQ(flat[0].getFileName(), "A.PAR");
    EXPECT_EQ(listPartitionFiles(root.getChildFile("rec"), true).size(), 4);
    EXPECT_TRUE(listPartitionFiles(root.getChildFile("missing"), true).isEmpty());
}

// Opening a folder of recordings: a link back up made the framework's walk list the same
// partitions again under every level of the link, and a folder that could not be read went
// unmentioned. Links are not followed, and both are named; the walk runs as an ordinary user, for
// whom the locked folder really is shut.
TEST(VcrMedia, PartitionFilesOfAFolderAreListedOnceAndWhatWasLeftOutIsNamed)
{
    testsupport::TempDir dir("medialinks");
    const auto root = tree(dir, { "rec/a.par", "rec/day2/b.par" });
    std::filesystem::create_directory_symlink("..", dir / "rec" / "day2" / "up");
    const auto locked = dir / "rec" / "locked";
    testsupport::makeUnreadableFolder(locked);

    juce::Array<juce::File> files;
    juce::StringArray leftOut;
    testsupport::runAsOrdinaryUser([&] { files = listPartitionFiles(root.getChildFile("rec"), true, &leftOut); });
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);

    EXPECT_EQ(files, juce::Array<juce::File>({ root.getChildFile("rec/a.par"), root.getChildFile("rec/day2/b.par") }));
    const auto said = leftOut.joinIntoString("\n");
    EXPECT_EQ(leftOut.size(), 2) << said;
    EXPECT_TRUE(said.contains(root.getChildFile("rec/day2/up").getFullPathName() + ": symbolic link, not followed")) << said;
    EXPECT_TRUE(said.contains(juce::String(locked.string()) + ": cannot be read")) << said;
}

TEST(VcrMedia, MasterIndexIsTakenFromTheDiskOfTheChosenFolder)
{
    testsupport::TempDir dir("media");
    const auto root = tree(dir, { "diskE/video/vidctrl.dat", "diskE/video/0001/a.par", "diskF/Video/VIDCTRL.DAT" });
    root.getChildFile("diskE/some/deep/folder").createDirectory();
    // Whatever folder of the disk was picked, its index is found.
    EXPECT_EQ(masterIndexForFolder(root.getChildFile("diskE/some/deep/folder")),
              root.getChildFile("diskE/video/vidctrl.dat"));
    EXPECT_EQ(masterIndexForFolder(root.getChildFile("diskE/video/0001")), root.getChildFile("diskE/video/vidctrl.dat"));
    EXPECT_EQ(masterIndexForFolder(root.getChildFile("diskF")), root.getChildFile("diskF/Video/VIDCTRL.DAT"));
    // A folder of a medium without an index names the (missing) index at the medium's root.
    root.getChildFile("empty").createDirectory();
    EXPECT_FALSE(masterIndexForFolder(root.getChildFile("empty")).exists());
}
