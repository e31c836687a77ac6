// What the console keeps of its user is readable by its owner alone, whatever the umask lets
// through: the atomic writes, appends, folders and backups of the shared file helpers.
#include "CrashLog.h"
#include "FileWrite.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <cstdlib>
#include <thread>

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

namespace
{
// Runs one atomic write on a thread of its own while this process has no descriptor left,
// and gives descriptors back once the writer waits to try again, or never.
juce::Result writeWhileOutOfDescriptors(const juce::File& target, const juce::String& text, bool freeThemWhileItWaits)
{
    std::atomic<pid_t> writerThread { 0 };
    std::atomic<bool> go { false }, done { false }, mayEnd { false };
    juce::Result result = juce::Result::ok();
    std::thread writer([&] {
        writerThread = testsupport::currentThreadId();
        while (! go)
            std::this_thread::yield();
        result = writeTextFileAtomically(target, text, ownerOnlyFileMode);
        done = true;
        // The thread ends once descriptors are back: with none left, the sanitizer build
        // cannot check the virtual calls that end a thread.
        while (! mayEnd)
            std::this_thread::yield();
    });
    while (writerThread == 0)
        std::this_thread::yield();
    // What the writer is doing, read through a file opened while descriptors are still there.
    const int syscallFile = ::open(("/proc/self/task/" + std::to_string(writerThread.load()) + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
    const auto sleepsBeforeRetry = [&] {
        char text[64] = {};
        return ::pread(syscallFile, text, sizeof(text) - 1, 0) > 0 && std::atoi(text) == SYS_clock_nanosleep;
    };

    rlimit before {};
    ::getrlimit(RLIMIT_NOFILE, &before);
    std::vector<int> taken;
    {
        rlimit lowered = before;
        lowered.rlim_cur = 256;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
        go = true;
        if (freeThemWhileItWaits)
        {
            while (! done && ! sleepsBeforeRetry())
                std::this_thread::yield();
            for (int fd : taken)
                ::close(fd);
            taken.clear();
        }
        while (! done)
            std::this_thread::yield();
    }
    for (int fd : taken)
        ::close(fd);
    mayEnd = true;
    writer.join();
    ::close(syscallFile);
    ::setrlimit(RLIMIT_NOFILE, &before);
    return result;
}
}

TEST(AtomicWrites, AWriteOutOfDescriptorsIsTriedAgainAndNeverCostsThePreviousFile)
{
    testsupport::TempDir dir("atomic-retry");
    const auto target = asFile(dir / "tarnwell.json");
    ASSERT_TRUE(writeTextFileAtomically(target, "{\"version\": 1}", ownerOnlyFileMode).wasOk());

    // Descriptors that never come back: the write fails, says why, and the file is as it was.
    const auto failed = writeWhileOutOfDescriptors(target, "{\"version\": 2}", false);
    EXPECT_TRUE(failed.failed());
    EXPECT_TRUE(failed.getErrorMessage().contains("Too many open files")) << failed.getErrorMessage();
    EXPECT_EQ(target.loadFileAsString(), "{\"version\": 1}");

    // Descriptors that come back while the writer waits: the write is done.
    const auto saved = writeWhileOutOfDescriptors(target, "{\"version\": 3}", true);
    EXPECT_TRUE(saved.wasOk()) << saved.getErrorMessage();
    EXPECT_EQ(target.loadFileAsString(), "{\"version\": 3}");
    // Nothing half-written is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1);
}

// A file that could not be read is copied aside before it is replaced; a named pipe in its place
// held the copy (and the console's start) until another program opened it. What is no regular
// file is not copied, at once; a regular file is copied whole with its access rights.
TEST(OwnerOnlyFiles, OnlyRegularFilesAreCopied)
{
    testsupport::TempDir dir("copykinds");
    const auto pipe = dir / "settings.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.json");
    std::atomic<bool> done { false };
    std::thread release([&] {
        testsupport::waitFor([&] { return done.load(); }, std::chrono::seconds(20));
        ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(copyAsideAsBackup(asFile(pipe)), juce::File());
    const auto refused = copyRegularFile(asFile(dir / "zero.json"), asFile(dir / "zero.copy"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    done = true;
    release.join();
    EXPECT_EQ(refused.getErrorMessage().toStdString(), (dir / "zero.json").string() + ": it is not a regular file (a device)");
    EXPECT_FALSE(std::filesystem::exists(dir / "zero.copy"));
    int left = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left += e.path().extension() == ".bak" ? 1 : 0;
    EXPECT_EQ(left, 0) << "nothing is left of a copy that was not made";

    const std::string bytes(3 << 20, 'x');
    std::ofstream(dir / "big.json", std::ios::binary) << bytes;
    ::chmod((dir / "big.json").c_str(), 0640);
    const auto backup = copyAsideAsBackup(asFile(dir / "big.json"));
    ASSERT_TRUE(backup.existsAsFile());
    EXPECT_EQ(testsupport::readFile(backup.getFullPathName().toStdString()), bytes);
    EXPECT_EQ(modeOf(backup.getFullPathName().toStdString()), 0640);
}

// A copy over a file that is there (a backup of the same name made a moment before) that fails on
// the way, here at the file-size limit: the copy truncated the file that was there and then
// removed it. The file stays as it was, and nothing of the copy is left beside it.
TEST(OwnerOnlyFiles, ACopyThatFailsOverAFileLeavesItAsItWas)
{
    testsupport::TempDir dir("copyover");
    const std::string bytes(3 << 20, 'x');
    std::ofstream(dir / "big.json", std::ios::binary) << bytes;
    std::ofstream(dir / "big.bak", std::ios::binary) << "the earlier backup";
    juce::Result copied = juce::Result::ok();
    {
        testsupport::FileSizeLimit limit(1 << 20);
        copied = copyRegularFile(asFile(dir / "big.json"), asFile(dir / "big.bak"));
    }
    EXPECT_TRUE(copied.failed());
    EXPECT_EQ(testsupport::readFile(dir / "big.bak"), "the earlier backup");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 2) << "a part of the failed copy was left";

    ASSERT_TRUE(copyRegularFile(asFile(dir / "big.json"), asFile(dir / "big.bak")).wasOk());
    EXPECT_EQ(testsupport::readFile(dir / "big.bak"), bytes);
}

// A log that a script appends to, with a named pipe in its place: the append held the script
// thread until another program opened the pipe for reading. It fails at once instead.
TEST(OwnerOnlyFiles, AppendsGoToRegularFilesOnly)
{
    testsupport::TempDir dir("appendkinds");
    testsupport::HeldPipes pipes;
    ASSERT_TRUE(pipes.make(dir / "script.log"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(appendToFile(asFile(dir / "script.log"), "line\n", 5).failed());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "script.log"));
}
