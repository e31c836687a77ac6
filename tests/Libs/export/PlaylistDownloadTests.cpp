#include "NetworkSupport.h"
#include "PartitionFile.h"
#include "PlaylistDownload.h"
#include "PlaylistTestSupport.h"
#include "SimulatorClient.h"
#include "TestSupport.h"
#include "WorkerEnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace
{
// The site's clock is an hour ahead of UTC.
juce::var entry(const sim::SimulatorProcess& device, int camera, int utc, int duration)
{
    return playlistEntry(device, camera, utc, duration, 3600);
}

int storedRecords(const fs::path& file)
{
    auto* p = partition_new();
    p->name = file.string();
    int records = -1;
    if (partition_open(p) == 0)
        records = p->entryCount();
    partition_free(p);
    return records;
}

struct Shown
{
    std::mutex lock;
    juce::StringArray statuses;
    bool downloading = false;
    void status(const juce::String& s)
    {
        std::lock_guard<std::mutex> g(lock);
        statuses.add(s);
    }
    bool has(const juce::String& s)
    {
        std::lock_guard<std::mutex> g(lock);
        return statuses.contains(s);
    }
    PlaylistDownloadSession::Callbacks callbacks()
    {
        PlaylistDownloadSession::Callbacks c;
        c.status = [this](const juce::String& s) { status(s); };
        c.downloading = [this](bool d) {
            std::lock_guard<std::mutex> g(lock);
            downloading = d;
        };
        return c;
    }
};

class PlaylistDownloads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NetworkTimings t;
        t.connectTimeoutSeconds = 2;
        t.streamFirstDataMs = 700;
        t.requestFirstDataMs = 800;
        t.stallMs = 600;
        t.delayedReconnectMs = 1200;
        t.retries = 4;
        NetworkTimings::setDefaults(t);
    }
    void TearDown() override { NetworkTimings::setDefaults(NetworkTimings {}); }
    TempDir dir { "plstdl" };
};
}

TEST_F(PlaylistDownloads, AllEntriesGoIntoOnePartitionInTheFirstSitesFolder)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    Shown shown;
    PlaylistDownloadSession session(playlistMessage({ entry(device, 1, 1700000000, 1), entry(device, 2, 1700000010, 1) }, dir.path()),
                                    juce::File(), shown.callbacks());
    session.startDownload();
    EXPECT_TRUE(shown.has("Playlist Download"));
    ASSERT_TRUE(testsupport::waitFor([&] { return shown.has("Download finished"); }, std::chrono::seconds(30)));

    const auto file = dir / "7" / (session.plan.name.toStdString() + ".par");
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(session.plan.name, "7-231320-141123") << "the earliest local start";
    EXPECT_GT(storedRecords(file), 40) << "both one-second ranges in the one file";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "7"), fs::directory_iterator()), 1);
    EXPECT_DOUBLE_EQ(session.plan.rows.progressOf(0), 1.0);
    EXPECT_DOUBLE_EQ(session.plan.rows.progressOf(1), 1.0);
    const auto replays = device.requestsTo("/replay_pic.cgi");
    ASSERT_FALSE(replays.isEmpty());
    EXPECT_TRUE(replays.getLast()["target"].toString().contains("time=1700000010")) << "ranges start at UTC";
}

TEST_F(PlaylistDownloads, CancelThenDownloadAgainAndCloseDuringADownload)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    Shown shown;
    auto session = std::make_unique<PlaylistDownloadSession>(playlistMessage({ entry(device, 1, 1700000000, 3600) }, dir.path()),
                                                             juce::File(), shown.callbacks());
    session->startDownload();
    ASSERT_TRUE(testsupport::waitFor([&] { return session->plan.rows.progressOf(0) > 0.0; }, std::chrono::seconds(20)));
    session->cancel();
    EXPECT_FALSE(shown.downloading);

    // Download right after Cancel: the worker that is still ending keeps its items and ends in
    // the background; the new run has a worker of its own and is never waited for.
    // The limits stand against a worker held up by its device for seconds; here the worker
    // ends within milliseconds, so a limit of a second or two only keeps a busy machine out.
    const auto requests = device.requestsTo("/replay_pic.cgi").size();
    auto started = std::chrono::steady_clock::now();
    session->startDownload();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(shown.downloading);
    ASSERT_TRUE(testsupport::waitFor([&] { return device.requestsTo("/replay_pic.cgi").size() > requests; }, std::chrono::seconds(20)));

    // Closing the dialog mid-download returns at once; the worker ends in the background
    // before its items go.
    started = std::chrono::steady_clock::now();
    session.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(workerend::waitUntilAllEnded(15000));
    EXPECT_FALSE(shown.has("Download finished"));
}

// A playlist file that cannot be written (here the disc has no room for it) ends the download:
// the dialog leaves its downloading state, shows why and keeps no file.
TEST_F(PlaylistDownloads, AFileThatCannotBeWrittenEndsTheDownloadWithItsReason)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    Shown shown;
    PlaylistDownloadSession session(playlistMessage({ entry(device, 1, 1700000000, 1) }, dir.path()), juce::File(), shown.callbacks());
    const auto folder = dir / "7";
    fs::create_directories(folder);

    {
        testsupport::FileSizeLimit full(64 * 1024);
        session.startDownload();
        EXPECT_TRUE(shown.downloading);
        ASSERT_TRUE(testsupport::waitFor([&] { return shown.has("Download failed: parfile error"); }, std::chrono::seconds(30)));
    }
    EXPECT_FALSE(shown.downloading);
    EXPECT_FALSE(session.isDownloading());
    EXPECT_EQ(session.plan.cameraCellText(0), "parfile error");
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_FALSE(shown.has("Download finished"));
}
