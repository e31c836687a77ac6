// What the console keeps of its user is readable by its owner alone, whatever the umask lets
// through: the atomic writes, appends, folders and backups of the shared file helpers.
#include "CrashLog.h"
#include "FileWrite.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
juce::File asFile(const std::filesystem::path& p) { return juce::File(juce::String(p.string())); }

int modeOf(const std::filesystem::path& p)
{
    struct stat info {};
    return ::stat(p.c_str(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

// The usual umask, which lets group and others read what is made with 0644 or 0755.
struct UsualUmask
{
    UsualUmask() : previous(::umask(022)) {}
    ~UsualUmask() { ::umask(previous); }
    mode_t previous;
};
} // namespace

TEST(OwnerOnlyFiles, WritesAppendsFoldersAndBackupsAreTheOwnersAlone)
{
    UsualUmask umask;
    testsupport::TempDir dir("owner-only");

    const auto written = dir / "settings.json";
    ASSERT_TRUE(writeTextFileAtomically(asFile(written), "{}", ownerOnlyFileMode).wasOk());
    EXPECT_EQ(modeOf(written), 0600);
    // Rewriting a file that an older version left readable to all makes it the owner's.
    ASSERT_TRUE(asFile(dir / "old.json").replaceWithText("{}"));
    ASSERT_EQ(::chmod((dir / "old.json").c_str(), 0644), 0);
    ASSERT_TRUE(writeTextFileAtomically(asFile(dir / "old.json"), "{\"a\": 1}", ownerOnlyFileMode).wasOk());
    EXPECT_EQ(modeOf(dir / "old.json"), 0600);

    const auto appended = dir / "script.log";
    ASSERT_TRUE(appendToFile(asFile(appended), "one", 3).wasOk());
    ASSERT_TRUE(appendToFile(asFile(appended), "two", 3).wasOk());
    EXPECT_EQ(modeOf(appended), 0600);
    EXPECT_EQ(testsupport::readFile(appended), "onetwo");
    EXPECT_TRUE(appendToFile(asFile(dir / "missing" / "x.log"), "x", 1).failed());

    const auto crashLog = dir / "Crash.log";
    ASSERT_TRUE(appendCrashRecord(asFile(crashLog), nullptr, "a.cpp", 1, "f"));
    EXPECT_EQ(modeOf(crashLog), 0600);

    const auto backup = copyAsideAsBackup(asFile(written));
    ASSERT_TRUE(backup.existsAsFile());
    EXPECT_EQ(modeOf(backup.getFullPathName().toStdString()), 0600);

    const auto nested = dir / "Documents" / "BrackmooreTarnwell_v2";
    ASSERT_TRUE(createOwnerOnlyFolder(asFile(nested)).wasOk());
    EXPECT_EQ(modeOf(nested), 0700);
    EXPECT_EQ(modeOf(dir / "Documents"), 0700);
    const auto older = dir / "older";
    std::filesystem::create_directories(older);
    ASSERT_EQ(::chmod(older.c_str(), 0755), 0);
    ASSERT_TRUE(createOwnerOnlyFolder(asFile(older)).wasOk());
    EXPECT_EQ(modeOf(older), 0755) << "a folder that is there is left to restrictFolderToOwner";
    ASSERT_TRUE(restrictFolderToOwner(asFile(older)).wasOk());
    EXPECT_EQ(modeOf(older), 0700);
    EXPECT_TRUE(restrictFolderToOwner(asFile(dir / "not-there")).failed());
}
