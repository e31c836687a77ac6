/*
 * Runs whole downloads against a simulated device and checks what lands on disc, which messages
 * listeners get and what the items hold afterwards. Helpers build raw or replay items, start a
 * download by its kind ("raw", "playlist" or "filtered") and wait for its thread, while a
 * collector records the messages that arrive on the download's own threads. Stored partitions are
 * opened again and their records counted by camera. Device rules force refusals, stalls and cut
 * connections, and file size limits stand in for a full disc. The remaining tests call the static
 * helpers for request forms, file names, packet headers, time stamps and layout frames directly.
 */
#include "HttpDownloadObject.h"
#include "HttpGetObject.h"
#include "NetworkSupport.h"
#include "NetworkTestSupport.h"
#include "PartitionFile.h"
#include "PictureHeader.h"
#include "SimulatorClient.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

namespace
{
// Timing defaults are global to the process, so the short ones are set before the test body
// creates its objects, and the standard ones are put back for whatever test runs next.
class Downloads : public ::testing::Test
{
protected:
    void SetUp() override { NetworkTimings::setDefaults(shortTimings()); }
    void TearDown() override { NetworkTimings::setDefaults(NetworkTimings {}); }
    LogCapture log;
    testsupport::TempDir dir { "dl" };
};

// Listener that keeps the messages of a download. They arrive on another thread while the test may
// be reading, so the array is only touched under the lock.
struct Collector : HttpDownloadObject::Listener
{
    void downloadChanged(const juce::var& m) override
    {
        std::lock_guard<std::mutex> held(lock);
        messages.add(m);
        // Runs with the lock still held and on the sender's thread: a callback that called all(),
        // lastOf() or completed() would deadlock, as std::mutex is not recursive. The callbacks
        // here therefore use only the message and the item.
        if (onMessage)
            onMessage(m);
    }
    // Hands out a copy, so that callers can walk the messages without holding the lock while more
    // of them arrive.
    juce::Array<juce::var> all()
    {
        std::lock_guard<std::mutex> held(lock);
        return messages;
    }
    // The last "itemupdate" of an item, and whether "complete" came.
    juce::var lastOf(const juce::String& uid)
    {
        // Stays void when no message names the item. Tests use isVoid() on the result to prove
        // that an item was never started.
        juce::var last;
        for (const auto& m : all())
            if (m["uid"].toString() == uid)
                last = m;
        return last;
    }
    bool completed()
    {
        // Only a "complete" action counts. A download that ends early sends "failed" or nothing,
        // so false after the thread has ended means that it did not run to its regular end.
        for (const auto& m : all())
            if (m["action"].toString() == "complete")
                return true;
        return false;
    }
    std::mutex lock;
    juce::Array<juce::var> messages;
    // Must be set before the download starts, since the sending thread reads it without any other
    // protection against a change.
    std::function<void(const juce::var&)> onMessage;
};

// Computes the content that the device serves for a path, so that no reference files are needed.
// Byte i is (31 * i + sum of the path's characters) % 251: for "/" the sum is 47, giving 47, 78,
// 109 and so on. The path must be in the form with forward slashes, because a different spelling
// changes the sum and thereby all bytes.
std::string expectedFile(const std::string& path)
{
    unsigned sum = 0;
    for (unsigned char c : path)
        sum += c;
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (char) ((i * 31 + sum) % 251);
    return bytes;
}

// Gives an empty string for a file that cannot be opened, so a missing file fails a comparison
// with expected content instead of throwing.
std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Makes an item for one file to be copied as it is. The caller keeps ownership: the list given to
// the download holds raw pointers, so the item must live until the download's thread has ended.
std::unique_ptr<DownloadItem> rawItem(const sim::SimulatorProcess& device, const std::filesystem::path& folder, const char* uid,
                                      const char* path, const char* name)
{
    auto item = std::make_unique<DownloadItem>();
    item->uid = uid;
    item->url = juce::String(device.hostPort());
    item->user = "admin";
    item->password = "admin";
    item->folder = juce::String(folder.string());
    item->path = path;
    item->name = name;
    item->camera = "1";
    return item;
}

// Starts the download and blocks until its thread ends, for at most 30 seconds. The result of the
// wait is dropped, so a download that hangs shows up in the checks that follow; tests that depend
// on the end itself call waitForThreadToExit() and assert it.
void runDownload(HttpDownloadObject& download, const juce::String& kind, juce::Array<DownloadItem*>& items)
{
    // This call alone sets the thread going. It gets the address of the caller's list, which
    // therefore has to outlast the download.
    download.setRequest(kind, &items);
    download.waitForThreadToExit(30000);
}
}

TEST(HttpGetObject, RequestFormsOfDirectProxiedAndLegacyItems)
{
    struct Case
    {
        const char* path;
        bool proxy, legacy;
        const char* expected;
    };
    // Direct and proxied requests turn backslashes into slashes. The proxy form also drops the
    // leading slashes, both of them in "//store/b.VID", since the path becomes a query value. A
    // legacy item keeps its backslashes, gets one slash in front and ignores the proxy setting.
    for (const auto& c : { Case { "\\video\\a.par", false, false, "/video/a.par" }, Case { "\\video\\a.par", true, false, "/cgi-bin/cipproxyget.cgi?cam=3&file=video/a.par" },
                           Case { "//store/b.VID", true, false, "/cgi-bin/cipproxyget.cgi?cam=3&file=store/b.VID" },
                           Case { "dir\\c.VID", false, true, "/dir\\c.VID" }, Case { "dir\\c.VID", true, true, "/dir\\c.VID" } })
    {
        DownloadItem item;
        item.path = c.path;
        item.proxy = c.proxy;
        item.legacy = c.legacy;
        item.camera = "3";
        EXPECT_EQ(HttpGetObject::requestFor(item), juce::String(c.expected)) << c.path << " proxy " << c.proxy << " legacy " << c.legacy;
    }
}

TEST_F(Downloads, RawFilesArriveWholeDirectlyAndThroughTheProxyAndSkippedOnesAreLeft)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    // Backslashes in the path are deliberate: the content check below uses the slash form, which
    // matches only if the request was converted.
    auto direct = rawItem(device, dir / "out", "a", "\\store\\cam01\\part0001.VID", "part0001.VID");
    auto skipped = rawItem(device, dir / "out", "b", "/store/cam02/part0002.VID", "part0002.VID");
    skipped->skip = 1;
    auto relayed = rawItem(device, dir / "out", "c", "/store/cam03/part0003.VID", "unused");
    relayed->proxy = true;
    relayed->camera = "3";
    // A proxied item takes its file name from here and not from its name field. The leading "../"
    // would put the file beside the folder if it were followed.
    relayed->cameraId = "../site-cam3.VID";
    juce::Array<DownloadItem*> items { direct.get(), skipped.get(), relayed.get() };

    HttpDownloadObject download;
    Collector out;
    download.addListener(&out);
    runDownload(download, "raw", items);

    EXPECT_EQ(readFile(dir / "out" / "part0001.VID"), expectedFile("/store/cam01/part0001.VID"));
    // Owner-only, the folder it made too.
    EXPECT_EQ(std::filesystem::status(dir / "out" / "part0001.VID").permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(dir / "out").permissions(), std::filesystem::perms::owner_all);
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "part0002.VID"));
    EXPECT_EQ(readFile(dir / "out" / "site-cam3.VID"), expectedFile("/store/cam03/part0003.VID")) << "the name is kept inside the folder";
    // This is where "../site-cam3.VID" would end up if it were joined to the folder unchanged.
    EXPECT_FALSE(std::filesystem::exists(dir / "site-cam3.VID"));
    // The right content alone would not show which way it came, so the recorded request has to
    // prove that the proxy was used.
    EXPECT_FALSE(device.requestsTo("/cgi-bin/cipproxyget.cgi?cam=3&file=store/cam03/part0003.VID").isEmpty());

    for (const char* uid : { "a", "c" })
    {
        const auto last = out.lastOf(uid);
        EXPECT_EQ((double) last["progress"], 1.0) << uid;
        EXPECT_EQ(last["status"].toString(), juce::String()) << uid;
    }
    // A skipped item is passed over without a message, not even one that reports it as finished.
    EXPECT_TRUE(out.lastOf("b").isVoid());
    EXPECT_EQ(direct->httpStatus.load(), 200);
    EXPECT_EQ(direct->expectedSize.load(), 300000);
    // The item must be released again after its transfer; the counter going back to 0 shows that.
    EXPECT_EQ(direct->busy.load(), 0);
    EXPECT_TRUE(out.completed());
    const auto first = out.all()[0];
    EXPECT_EQ(first["type"].toString(), juce::String("DownloadChange"));
    EXPECT_EQ(first["origin"].toString(), juce::String("HttpDownloadObject"));
    EXPECT_EQ(first["action"].toString(), juce::String("itemupdate"));
    EXPECT_TRUE(log.contains("HttpDownloadObject: finished"));
}

TEST_F(Downloads, RawRepliesWithoutLengthAreReadToTheirEnd)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    // Without an announced length the end of the connection is the only sign that the file is
    // whole.
    device.addRule({ { "path", "/store/" }, { "no_length", "1" } });
    auto item = rawItem(device, dir.path(), "a", "/store/x.VID", "x.VID");
    juce::Array<DownloadItem*> items { item.get() };
    HttpDownloadObject download;
    Collector out;
    download.addListener(&out);
    runDownload(download, "raw", items);
    EXPECT_EQ(readFile(dir / "x.VID"), expectedFile("/store/x.VID"));
    // 0 stands for an unknown size. The item must still count as finished, so success cannot
    // depend on the received size reaching the expected one.
    EXPECT_EQ(item->expectedSize.load(), 0);
    EXPECT_EQ(out.lastOf("a")["status"].toString(), juce::String());
    EXPECT_TRUE(out.completed());
}

TEST_F(Downloads, RawFailuresLeaveNoFileAndNameTheirCause)
{
    // One way for the device to turn a request down, and the status text that the item must end
    // with. An empty rule leaves the device at its normal behaviour, where only the password
    // decides.
    struct Case
    {
        std::map<std::string, std::string> rule;
        const char* password;
        const char* status;
    };
    const Case cases[] = {
        { { { "path", "/store/" }, { "status", "404" } }, "admin", "Connection Refused" },
        { { { "path", "/store/" }, { "status", "403" } }, "admin", "Connection Refused" },
        { { { "path", "/store/" }, { "status", "302" }, { "location", "/elsewhere" } }, "admin", "Connection Redirect" },
        { {}, "wrong", "Auth Failed" },
        // A device's error page: as long as it announces, and no file (it was reported
        // finished, with progress 1 and no status).
        { { { "path", "/store/" }, { "status", "500" }, { "body", "device error" } }, "admin", "HTTP error 500" },
    };
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    for (const auto& c : cases)
    {
        // Drops the rule of the case before. Otherwise the wrong password case would still meet
        // the redirect and report that.
        device.reset();
        if (! c.rule.empty())
            device.addRule(c.rule);
        auto item = rawItem(device, dir.path(), "a", "/store/y.VID", "y.VID");
        item->password = c.password;
        juce::Array<DownloadItem*> items { item.get() };
        HttpDownloadObject download;
        Collector out;
        download.addListener(&out);
        runDownload(download, "raw", items);
        EXPECT_FALSE(std::filesystem::exists(dir / "y.VID")) << c.status;
        EXPECT_EQ(out.lastOf("a")["status"].toString(), juce::String(c.status));
        EXPECT_EQ(out.lastOf("a")["result"].toString(), juce::String(HttpDownloadObject::resultFailed)) << c.status;
        EXPECT_EQ((double) out.lastOf("a")["progress"], 0.0) << c.status << ": a failed item is not shown finished";
        // For raw files a refusal by the device ends only that item. The download itself still
        // runs to "complete", unlike after a local file error or an abort.
        EXPECT_TRUE(out.completed()) << "a failed item is handled: " << c.status;
        EXPECT_TRUE(log.contains("HttpDownloadObject: download error deleting"));
    }
}

// A file of the item's name that was there before (an earlier download) stays as it was until
// the new one is whole, and only then is replaced.
TEST_F(Downloads, RawDownloadOverAStoredFileReplacesItOnlyWhenWhole)
{
    // One way for a transfer to end over an existing file. Only the case that brings all 300000
    // bytes may replace it; the others stop after about 20000.
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> rule;
        bool abortOnData;
        bool replaced;
    };
    // "stalled" and "aborted" share the same device rule and differ in who ends the transfer: the
    // stall time in the first, the item's abort flag in the second.
    const Case cases[] = {
        { "refused", { { "path", "/store/" }, { "status", "404" } }, false, false },
        { "cut off", { { "path", "/store/" }, { "close_after", "20000" } }, false, false },
        { "stalled", { { "path", "/store/" }, { "stall_after", "20000" } }, false, false },
        { "aborted", { { "path", "/store/" }, { "stall_after", "20000" } }, true, false },
        { "whole", {}, false, true },
    };
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    const std::string earlier = "a recording downloaded before";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        device.reset();
        if (! c.rule.empty())
            device.addRule(c.rule);
        // A fresh folder for each case keeps the count of entries below meaningful, whatever the
        // case before left in it.
        std::filesystem::remove_all(dir / "w");
        std::filesystem::create_directory(dir / "w");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the download can look at the file.
        std::ofstream(dir / "w" / "w.VID", std::ios::binary) << earlier;
        auto item = rawItem(device, dir / "w", "a", "/store/w.VID", "w.VID");
        juce::Array<DownloadItem*> items { item.get() };
        HttpDownloadObject download;
        Collector out;
        if (c.abortOnData)
            out.onMessage = [&](const juce::var&) {
                // Waits for the point at which the device stalls, so that the abort hits a
                // transfer that has already written data and has something to clean up.
                if (item->receivedSize >= 20000)
                    item->abort = 1;
            };
        download.addListener(&out);
        runDownload(download, "raw", items);
        EXPECT_EQ(readFile(dir / "w" / "w.VID"), c.replaced ? expectedFile("/store/w.VID") : earlier);
        // Counts the folder's entries. A leftover under any other name would make it 2, which a
        // check for one particular temporary name could miss.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "w"), std::filesystem::directory_iterator()), 1)
            << "no part of the transfer is left";
    }
}

TEST_F(Downloads, RawLocalFileThatCannotBeOpenedEndsTheDownload)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    // A regular file stands at the path of the wanted folder, so creating anything below it fails
    // with ENOTDIR, whatever rights the test runs with.
    std::ofstream(dir / "blocker") << "a file where the folder should be";
    auto item = rawItem(device, dir / "blocker", "a", "/store/z.VID", "z.VID");
    // This item could be stored without trouble. It is there to show that a local file error ends
    // the whole download and not just the item at fault.
    auto next = rawItem(device, dir.path(), "b", "/store/z.VID", "z.VID");
    juce::Array<DownloadItem*> items { item.get(), next.get() };
    HttpDownloadObject download;
    Collector out;
    download.addListener(&out);
    runDownload(download, "raw", items);
    // The item's failure, then the end of the download with its reason.
    const auto messages = out.all();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0]["status"].toString(), juce::String("File I/O error"));
    // The failure comes before any transfer, so the message leaves progress out altogether instead
    // of sending 0.
    EXPECT_FALSE(messages[0].hasProperty("progress"));
    EXPECT_EQ(messages[1]["action"].toString(), juce::String("failed"));
    EXPECT_EQ(messages[1]["status"].toString(), "Disk write error: " + juce::String(std::strerror(ENOTDIR))) << juce::JSON::toString(messages[1]);
    EXPECT_FALSE(out.completed());
    // The local file is opened before the device is asked: with no place to store the data, no
    // request goes out for either item.
    EXPECT_TRUE(device.requestsTo("/store/").isEmpty());
    EXPECT_TRUE(log.contains("HttpDownloadObject: file open error abort"));
}

TEST_F(Downloads, AbortOfARawItemStopsTheTransferAndTheWholeDownload)
{
    // The stalled transfer could end by itself only after a minute, far beyond anything a busy
    // machine adds to the abort.
    auto timings = shortTimings();
    timings.stallMs = 60000;
    // Replaces the short timings from SetUp for this test only; TearDown restores the standard
    // ones.
    NetworkTimings::setDefaults(timings);
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    device.addRule({ { "path", "/store/slow" }, { "stall_after", "1000" } });
    auto item = rawItem(device, dir.path(), "a", "/store/slow.VID", "slow.VID");
    auto next = rawItem(device, dir.path(), "b", "/store/next.VID", "next.VID");
    juce::Array<DownloadItem*> items { item.get(), next.get() };
    HttpDownloadObject download;
    Collector out;
    // Aborting only once bytes have arrived makes sure that the transfer is under way, held by the
    // device after 1000 bytes, and not still connecting.
    out.onMessage = [&](const juce::var&) {
        if (item->receivedSize > 0)
            item->abort = 1;
    };
    download.addListener(&out);
    const auto start = std::chrono::steady_clock::now();
    runDownload(download, "raw", items);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "ended by the abort, not the stall time";
    EXPECT_EQ(out.lastOf("a")["status"].toString(), juce::String("Connection Abort"));
    // Only the first item's flag was set, yet the second is not started: an abort applies to the
    // rest of the list too.
    EXPECT_TRUE(out.lastOf("b").isVoid());
    EXPECT_FALSE(out.completed());
    EXPECT_TRUE(log.contains("HttpDownloadObject: abort"));
    // What arrived of a file cut short is no recording: it goes, and nothing takes the name.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Downloads, GetterThatCannotWriteReportsAFileErrorNotSuccess)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    DownloadItem item;
    item.path = "/store/full.VID";
    // On Linux this device opens normally and fails writes with "no space left", which gives a
    // full disc without filling one.
    item.file = std::fopen("/dev/full", "wb");
    ASSERT_NE(item.file, nullptr);
    {
        // The inner scope destroys the getter before the file is closed below, so its thread
        // cannot write to a closed FILE.
        HttpGetObject getter(juce::String(device.hostPort()), "admin", "admin", false);
        getter.transfer(&item);
        getter.waitForThreadToExit(10000);
    }
    std::fclose(item.file);
    EXPECT_EQ(item.status, juce::String("File I/O error"));
    // The device did answer with the file, but the status of a good reply must not stand for an
    // item whose data could not be stored.
    EXPECT_NE(item.httpStatus.load(), 200);
}

TEST_F(Downloads, EmptyListsAndUnknownKindsOnlyLogTheEnd)
{
    HttpDownloadObject a, b;
    Collector out;
    a.addListener(&out);
    b.addListener(&out);
    juce::Array<DownloadItem*> none;
    DownloadItem one;
    juce::Array<DownloadItem*> items { &one };
    // Neither an empty list nor a kind that is not known sends a message, so a listener does not
    // get "complete" for them. The line in the log is the only trace of their end.
    runDownload(a, "raw", none);
    runDownload(b, "copy", items);
    EXPECT_TRUE(out.all().isEmpty());
    EXPECT_EQ(log.matching("HttpDownloadObject: finished").size(), 2u);
}

//==============================================================================
namespace
{
// What a partition holds, reduced to the cameras of its records, so that tests can compare order
// and number without looking at picture data.
struct Stored
{
    juce::Array<int> layoutCameras;    // camera of each layout frame, in order of storing
    juce::Array<int> pictureCameras;   // camera of each picture record
    // Counts the entries of at least 20 bytes, whether layout frame, picture or anything else, so
    // it can exceed the two lists together.
    int records = 0;
    // The starting value remains if the partition cannot be opened, which keeps a failed open
    // apart from a real kind of 0.
    uint32_t kind = 99;
};

// Opens a stored partition and sorts its records into layout frames and pictures. A file that is
// missing or no partition gives an empty result and no error, so callers must expect a number of
// records for the check to mean something.
Stored readPartition(const std::filesystem::path& file)
{
    Stored s;
    auto* p = partition_new();
    p->name = file.string();
    if (partition_open(p) == 0)
    {
        s.kind = p->header.kind;
        std::vector<uint8_t> buffer(replayFrameBufferSize);
        for (int e = 0; e < p->entryCount(); ++e)
        {
            // The read takes its entry from this field and not from an argument, so it has to be
            // set before each call.
            p->currentEntry = e;
            const int n = partition_read_entry(p, buffer.data(), buffer.size());
            // The length of a layout frame's head. The check also covers failed reads and
            // guarantees that the camera fields up to byte 12 come from this entry and not from
            // the one read into the buffer before.
            if (n < 20)
                continue;
            ++s.records;
            uint32_t magic, camera;
            // memcpy is used because the bytes of the buffer are not typed as integers; it avoids
            // alignment and aliasing problems.
            std::memcpy(&magic, buffer.data(), 4);
            // The partition keeps the head words of text frames big-endian.
            const auto be32 = [&](size_t at) {
                return ((uint32_t) buffer[at] << 24) | ((uint32_t) buffer[at + 1] << 16) | ((uint32_t) buffer[at + 2] << 8) | buffer[at + 3];
            };
            // The two kinds need different readings of the same first word: layout frames are
            // compared big-endian with the camera at byte 4, picture headers in the host's order
            // with the camera at byte 8.
            if (be32(0) == HttpDownloadObject::layoutFrameMagic)
                s.layoutCameras.add((int) be32(4));
            else if (magic == kavro::pictureHeaderMagic)
            {
                std::memcpy(&camera, buffer.data() + 8, 4);
                s.pictureCameras.add((int) camera);
            }
        }
    }
    // Needed after a failed open as well, since partition_new() handed over the object before the
    // attempt.
    partition_free(p);
    return s;
}

// Makes an item for a stretch of recorded pictures. At the 25 pictures a second that the tests
// expect from the device, the 2 seconds set here give 50 pictures. Ownership stays with the
// caller, as for raw items.
std::unique_ptr<DownloadItem> replayItem(const sim::SimulatorProcess& device, const std::filesystem::path& folder, const char* uid, int camera,
                                         const char* name)
{
    auto item = std::make_unique<DownloadItem>();
    item->uid = uid;
    item->url = juce::String(device.hostPort());
    item->user = "admin";
    item->password = "admin";
    item->folder = juce::String(folder.string());
    item->name = name;
    item->camera = juce::String(camera);
    item->startTime = 1700000000;
    item->duration = 2;
    return item;
}
}

TEST_F(Downloads, PlaylistStoresEveryItemInOnePartitionWithALayoutFrameBeforeEach)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    // The first item names the partition: "site:1/playlist" becomes "site-1-playlist.par" and the
    // second item's name has no effect. The two missing folder levels have to be created on the
    // way.
    auto first = replayItem(device, dir / "new" / "folder", "a", 1, "site:1/playlist");
    auto second = replayItem(device, dir / "new" / "folder", "b", 2, "ignored");
    juce::Array<DownloadItem*> items { first.get(), second.get() };
    HttpDownloadObject download;
    Collector out;
    download.addListener(&out);
    runDownload(download, "playlist", items);

    const auto replays = device.requestsTo("/replay_pic.cgi");
    ASSERT_FALSE(replays.isEmpty());
    const auto target = replays.getLast()["target"].toString();
    EXPECT_TRUE(target.contains("cam=2") && target.contains("time=1700000000") && target.contains("duration=2") && target.contains("pframes=on"))
        << target;

    const auto file = dir / "new" / "folder" / "site-1-playlist.par";
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto stored = readPartition(file);
    // One layout frame per item and in list order; without them a reader could not tell where the
    // view changes from camera 1 to camera 2.
    EXPECT_EQ(stored.layoutCameras, juce::Array<int>({ 1, 2 }));
    EXPECT_EQ(stored.pictureCameras.size(), 100) << "two seconds of 25 pictures a second per item";
    EXPECT_EQ(stored.pictureCameras.getFirst(), 1);
    EXPECT_EQ(stored.pictureCameras.getLast(), 2);
    // The items share one partition object that is freed at the end. A pointer left in an item
    // that outlives the download would dangle.
    EXPECT_EQ(first->writer, nullptr);
    EXPECT_EQ(second->writer, nullptr) << "no item keeps the freed partition";

    for (const char* uid : { "a", "b" })
    {
        EXPECT_EQ((double) out.lastOf(uid)["progress"], 1.0);
        EXPECT_EQ(out.lastOf(uid)["status"].toString(), juce::String("Downloading..."));
    }
    // Pictures report their progress through the range: 0 at its start, rising after it.
    juce::Array<double> progress;
    // For a length of 2 seconds the picture at 1 second gives 1 / 2 = 0.5. The exact list also
    // shows that the 25 pictures within one second do not send a message each.
    for (const auto& m : out.all())
        if (m["uid"].toString() == "a")
            progress.add((double) m["progress"]);
    // Progress goes with each new second of picture time: start, 0 s, 1 s, then the end.
    EXPECT_EQ(progress, juce::Array<double>({ 0.0, 0.0, 0.5, 1.0 }));
    EXPECT_TRUE(out.completed());
}

TEST_F(Downloads, FilteredItemsGetPartitionsOfTheirOwnWithoutLayoutFrames)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    auto first = replayItem(device, dir.path(), "a", 3, "one");
    auto second = replayItem(device, dir.path(), "b", 4, "two");
    // Different lengths make the two partitions tell apart by their number of pictures as well: 2
    // x 25 = 50 and 1 x 25 = 25.
    second->duration = 1;
    juce::Array<DownloadItem*> items { first.get(), second.get() };
    HttpDownloadObject download;
    Collector out;
    download.addListener(&out);
    runDownload(download, "filtered", items);

    EXPECT_TRUE(device.requestsTo("/replay_pic.cgi").getLast()["target"].toString().contains("control=FFWD"));
    const auto one = readPartition(dir / "one.par");
    const auto two = readPartition(dir / "two.par");
    EXPECT_TRUE(one.layoutCameras.isEmpty());
    EXPECT_EQ(one.pictureCameras.size(), 50);
    EXPECT_EQ(two.pictureCameras.size(), 25);
    EXPECT_EQ(two.pictureCameras.getFirst(), 4);
    EXPECT_EQ(one.kind, 0u) << "readers sort the index";
    EXPECT_TRUE(out.completed());
}

// A partition file is preallocated while it records; once the download is finished it is only
// as long as its header, records and index, so a clip of seconds does not take the whole
// preallocation on a disc or a drive. Both ways of storing (one file per item, one for a
// playlist) end the same way.
TEST_F(Downloads, AFinishedPartitionIsAsLongAsWhatItHolds)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    // The kind serves as folder name too, which keeps the two ways of storing apart within one
    // temporary directory.
    for (const char* kind : { "filtered", "playlist" })
    {
        const auto folder = dir / kind;
        auto item = replayItem(device, folder, "a", 1, "clip");
        juce::Array<DownloadItem*> items { item.get() };
        HttpDownloadObject download;
        Collector out;
        download.addListener(&out);
        runDownload(download, kind, items);
        ASSERT_TRUE(out.completed()) << kind;

        std::vector<std::filesystem::path> made;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            made.push_back(e.path());
        // Exactly one entry also means that no working file of the recording has stayed behind.
        ASSERT_EQ(made.size(), 1u) << kind;
        auto* p = partition_new();
        p->name = made.front().string();
        ASSERT_EQ(partition_open(p), 0) << kind;
        uint64_t end = 0;
        // The end of the file is the furthest end of any section, whatever their order. The cast
        // comes before the addition so that the sum is made in 64 bits.
        for (const auto& section : p->sections)
            end = std::max<uint64_t>(end, (uint64_t) section.offset + section.size);
        const int entries = p->entryCount();
        partition_free(p);
        EXPECT_GT(entries, 0) << kind;
        EXPECT_EQ(std::filesystem::file_size(made.front()), end) << kind << ": the file ends with its index";
        EXPECT_EQ(readPartition(made.front()).pictureCameras.size(), 50) << kind << ": and still reads whole";
    }
}

TEST_F(Downloads, ReplayKindsOfAnHttpsSiteStreamOverTls)
{
    sim::SimulatorProcess::Options options;
    options.https = true;
    sim::SimulatorProcess device(options);
    ASSERT_TRUE(device.ok());
    // The simulator's certificate is signed by its own authority, so the client has to be told to
    // accept it. The setting outlasts the test body and is cleared again at its end.
    network::setTrustedCaFile(device.caFile());
    for (const char* kind : { "filtered", "playlist" })
    {
        device.reset();
        auto item = replayItem(device, dir / kind, "a", 1, "tls");
        item->url = juce::String(device.tlsHostPort());
        item->https = true;
        item->duration = 1;
        juce::Array<DownloadItem*> items { item.get() };
        HttpDownloadObject download;
        Collector out;
        download.addListener(&out);
        runDownload(download, kind, items);

        const auto replays = device.requestsTo("/replay_pic.cgi");
        ASSERT_FALSE(replays.isEmpty()) << kind;
        // Checks every request and not just the last one, so that a plain attempt before the
        // encrypted one would be found.
        for (const auto& r : replays)
            EXPECT_TRUE((bool) r["tls"]) << kind << ": the site's password never goes over plain HTTP";
        EXPECT_EQ(readPartition(dir / kind / "tls.par").pictureCameras.size(), 25) << kind;
        EXPECT_TRUE(out.completed()) << kind;
    }
    network::setTrustedCaFile({});
}

TEST(HttpDownloadObject, PartitionNamesAreOnePlainFileNameInTheFolder)
{
    struct Case { const char* name; const char* expected; };
    // Slashes and colons become dashes, control characters are dropped, and of a name with
    // backslashes only the part after the last one remains, so "a\..\b" gives "b". Names that are
    // empty or consist of one or two dots fall back to "download". In "..-..-etc-evil" the dots
    // may stay, because without separators they are part of an ordinary name.
    for (const auto& c : { Case { "site:1/playlist", "site-1-playlist" }, Case { "..", "download" }, Case { ".", "download" },
                           Case { "", "download" }, Case { "a\\..\\b", "b" }, Case { "x\x01\x1fy", "xy" },
                           Case { "../../etc/evil", "..-..-etc-evil" } })
    {
        DownloadItem item;
        item.folder = "/store";
        item.name = c.name;
        // The result is folder and name without the ".par" ending that the stored file carries.
        EXPECT_EQ(HttpDownloadObject::partitionBaseName(item), juce::String("/store/") + c.expected) << c.name;
    }
}

TEST_F(Downloads, StreamFailuresNameTheirCauseAndTheNextItemFollows)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    auto missing = replayItem(device, dir.path(), "a", 9, "missing");   // the device has four cameras
    auto refused = replayItem(device, dir.path(), "b", 1, "refused");
    refused->password = "wrong";
    auto good = replayItem(device, dir.path(), "c", 2, "good");
    good->duration = 1;
    // The two failing items come first, so the good one proves that refusals by the device do not
    // stop a replay download.
    juce::Array<DownloadItem*> items { missing.get(), refused.get(), good.get() };
    HttpDownloadObject download;
    Collector out;
    download.addListener(&out);
    runDownload(download, "filtered", items);
    EXPECT_EQ(missing->status, juce::String("Connection Refused"));
    EXPECT_EQ(refused->status, juce::String("Auth Failed"));
    EXPECT_EQ(readPartition(dir / "good.par").pictureCameras.size(), 25);
    EXPECT_TRUE(out.completed());
}

// A replay item ends, and says how: one without a length is not asked for (its request would
// show one picture and never end), a device's error answer, a stream that stops moving (the
// device holds it), and a stall that a retry got over (it came whole: the time-out of the first
// attempt is no failure). A failed item leaves no empty partition, and the next item follows.
TEST_F(Downloads, ReplayItemsEndFinishedOrFailedWithTheirReason)
{
    // A way for the first item to end. The second item is the same in all cases and must finish in
    // all of them.
    struct Case
    {
        const char* name;
        int duration;
        std::map<std::string, std::string> rule;
        const char* status;   // empty: finished
        bool asked;
    };
    // The rules match on "cam=1&", so only the first item is affected. "held" stalls on every
    // attempt, while "stalled once" has a count of 1: the first request uses it up and the retry
    // gets the whole stream.
    const Case cases[] = {
        { "no length", 0, {}, HttpDownloadObject::noLengthText, false },
        { "server error", 2, { { "path", "/replay_pic.cgi?cam=1&" }, { "status", "500" }, { "body", "device error" } }, "HTTP error 500", true },
        { "held", 2, { { "path", "/replay_pic.cgi?cam=1&" }, { "stall_after", "30000" } }, "Connection Timeout", true },
        { "stalled once", 2, { { "path", "/replay_pic.cgi?cam=1&" }, { "stall_after", "30000" }, { "count", "1" } }, "", true },
    };
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    for (const char* kind : { "filtered", "playlist" })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(kind) + ", " + c.name);
            device.reset();
            if (! c.rule.empty())
                device.addRule(c.rule);
            const auto folder = dir / kind / c.name;
            auto item = replayItem(device, folder, "a", 1, "clip");
            item->duration = c.duration;
            // A playlist has one partition for both items, named after the first; filtered items
            // need names of their own or the second would store over the first.
            auto next = replayItem(device, folder, "b", 2, kind == std::string("playlist") ? "clip" : "next");
            next->duration = 1;
            juce::Array<DownloadItem*> items { item.get(), next.get() };
            HttpDownloadObject download;
            Collector out;
            download.addListener(&out);
            download.setRequest(kind, &items);
            // Within the reader's retries and a reconnect delay, not for as long as a device holds.
            ASSERT_TRUE(download.waitForThreadToExit(30000));
            const bool fails = *c.status != 0;
            const auto last = out.lastOf("a");
            // A finished item still shows "Downloading..." in its last message; the result field
            // is what tells finished from failed.
            EXPECT_EQ(last["status"].toString(), juce::String(fails ? c.status : "Downloading..."));
            EXPECT_EQ(last["result"].toString(), juce::String(fails ? HttpDownloadObject::resultFailed : HttpDownloadObject::resultFinished));
            EXPECT_EQ((double) last["progress"], fails ? 0.0 : 1.0);
            EXPECT_EQ(item->status, juce::String(c.status)) << "the item keeps the reason, and none once it came whole";
            EXPECT_EQ(out.lastOf("b")["result"].toString(), juce::String(HttpDownloadObject::resultFinished)) << "the next item follows";
            EXPECT_TRUE(out.completed());
            bool askedForIt = false;
            for (const auto& r : device.requestsTo("/replay_pic.cgi"))
                askedForIt = askedForIt || r["target"].toString().contains("cam=1&");
            EXPECT_EQ(askedForIt, c.asked);
            if (kind == std::string("filtered"))
            {
                // "held" is the failing case that did bring data, 30000 bytes before the stall, so
                // its partition stays. In the other two failing cases no picture arrived.
                EXPECT_EQ(std::filesystem::exists(folder / "clip.par"), ! fails || std::string(c.name) == "held")
                    << "a failed item that brought nothing leaves no partition";
            }
        }
}

TEST_F(Downloads, AbortOfAReplayItemEndsTheDownloadAndFinishesItsPartition)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    auto item = replayItem(device, dir.path(), "a", 1, "long");
    // An hour of pictures leaves time for the abort. The first progress above 0 comes after a
    // second of picture time, 1 / 3600, so records have arrived by then.
    item->duration = 3600;
    auto next = replayItem(device, dir.path(), "b", 2, "next");
    juce::Array<DownloadItem*> items { item.get(), next.get() };
    HttpDownloadObject download;
    Collector out;
    out.onMessage = [&](const juce::var& m) {
        if ((double) m["progress"] > 0.0)
            item->abort = 1;
    };
    download.addListener(&out);
    runDownload(download, "filtered", items);
    EXPECT_EQ(out.lastOf("a")["status"].toString(), juce::String("Connection Abort"));
    // Progress goes back to 0 on an abort, so a listener does not go on showing a partly filled
    // bar.
    EXPECT_EQ((double) out.lastOf("a")["progress"], 0.0);
    EXPECT_TRUE(out.lastOf("b").isVoid());
    EXPECT_FALSE(out.completed());
    EXPECT_GT(readPartition(dir / "long.par").records, 0) << "what arrived is kept in a finished file";
    EXPECT_FALSE(std::filesystem::exists(dir / "next.par"));
}

namespace
{
// A folder that does not exist counts as 0. The check is needed because directory_iterator throws
// on a missing path.
int partitionFilesIn(const std::filesystem::path& folder)
{
    int n = 0;
    if (std::filesystem::is_directory(folder))
        for (const auto& e : std::filesystem::directory_iterator(folder))
            n += e.path().extension() == ".par" ? 1 : 0;
    return n;
}

// The reason from the first "failed" message, or an empty string if none came, which then differs
// from the non-empty texts it is compared with.
juce::String failedReason(Collector& out)
{
    for (const auto& m : out.all())
        if (m["action"].toString() == "failed")
            return m["status"].toString();
    return {};
}
}

// A disc that fills up while a replay is stored (here: a file size limit that the partition
// passes once the first second is in): the item names the cause, the download ends without
// "complete" and without the next item, and nothing that looks like a whole file is left.
TEST_F(Downloads, ReplayThatCannotBeWrittenFailsAndLeavesNoFile)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    for (const char* kind : { "filtered", "playlist" })
    {
        device.reset();
        const auto folder = dir / kind;
        auto first = replayItem(device, folder, "a", 1, "full");
        // Long enough that much is left to write when the limit is set after the first second.
        first->duration = 20;
        auto second = replayItem(device, folder, "b", 2, "next");
        juce::Array<DownloadItem*> items { first.get(), second.get() };
        HttpDownloadObject download;
        Collector out;
        // Made on the packet thread, before the records of the second second are written.
        std::optional<testsupport::FileSizeLimit> full;
        out.onMessage = [&](const juce::var& m) {
            // The check on the optional sets the limit once only; later messages with progress
            // would otherwise replace it.
            if (m["uid"].toString() == "a" && (double) m["progress"] > 0.0 && ! full)
                full.emplace(64 * 1024);
        };
        download.addListener(&out);
        runDownload(download, kind, items);
        // The limit is created on the packet thread and removed here. That thread has to be over
        // before both sides touch the same optional, and runDownload() does not report whether its
        // wait succeeded.
        ASSERT_FALSE(download.isThreadRunning()) << kind;
        // Lifted before the next kind starts, so that its partition can be created at full size
        // and fails during writing as well.
        full.reset();

        ASSERT_TRUE(out.lastOf("a").isObject()) << kind;
        const auto status = out.lastOf("a")["status"].toString();
        // Only the start is compared because the system's own error text follows. The checks below
        // require exactly this text from the item and from the "failed" message.
        EXPECT_TRUE(status.startsWith("Disk write error: ")) << kind << ": " << status;
        EXPECT_EQ((double) out.lastOf("a")["progress"], 0.0) << kind;
        EXPECT_EQ(first->status, status) << kind;
        EXPECT_EQ(failedReason(out), status) << kind;
        EXPECT_FALSE(out.completed()) << kind;
        EXPECT_TRUE(out.lastOf("b").isVoid()) << kind << ": the download ends at the failed item";
        EXPECT_EQ(partitionFilesIn(folder), 0) << kind;
        EXPECT_EQ(first->writer, nullptr) << kind;
        EXPECT_EQ(second->writer, nullptr) << kind;
    }

    // A partition whose first file cannot even be made (the disc has no room for it) ends the
    // same way.
    device.reset();
    // Made in advance so that the emptiness check at the end has a folder to look at, whether or
    // not the download would have created it.
    std::filesystem::create_directories(dir / "dev");
    auto item = replayItem(device, dir / "dev", "a", 1, "x");
    juce::Array<DownloadItem*> items { item.get() };
    HttpDownloadObject download;
    Collector out;
    download.addListener(&out);
    {
        // Here the limit is in force before the partition is created, so making the file fails and
        // not a later write. That is why the reason is "parfile error" and not a disk write error.
        testsupport::FileSizeLimit full(64 * 1024);
        runDownload(download, "filtered", items);
    }
    EXPECT_EQ(out.lastOf("a")["status"].toString(), juce::String("parfile error"));
    EXPECT_EQ(failedReason(out), juce::String("parfile error"));
    EXPECT_FALSE(out.completed());
    EXPECT_TRUE(std::filesystem::is_empty(dir / "dev"));
}

TEST_F(Downloads, DeletingTheObjectEndsAReplayItemThatWasNotAborted)
{
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    auto item = replayItem(device, dir.path(), "a", 1, "long");
    item->duration = 3600;
    juce::Array<DownloadItem*> items { item.get() };
    auto download = std::make_unique<HttpDownloadObject>();
    Collector out;
    download->addListener(&out);
    download->setRequest("filtered", &items);
    // Going by the order of messages in a replay (start, 0 s, 1 s), a third one means that
    // pictures have arrived, so the deletion hits a running stream.
    ASSERT_TRUE(eventually([&] { return out.all().size() > 2; }, std::chrono::seconds(10)));
    const auto start = std::chrono::steady_clock::now();
    // Nothing has set the item's abort flag, so the destructor has to stop the stream by itself
    // and soon, although almost an hour of it is left.
    download.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(out.completed());
    // Deleting the object must still close the partition properly: without a valid index the file
    // would not open and would give 0 records.
    EXPECT_GT(readPartition(dir / "long.par").records, 0);
}

// A partition of the item's name that an earlier download stored stays as it was whatever ends
// the new one early (an abort, the object going, a full disc), and is replaced only by a
// finished one; nothing of the new one is left beside it.
TEST_F(Downloads, ReplayOverAStoredPartitionReplacesItOnlyWhenFinished)
{
    // The ways a replay can end here. Only the first may replace the stored partition.
    enum class End { finished, aborted, abortedNothingKept, deleted, diskFull };
    struct Case
    {
        const char* name;
        const char* kind;
        End end;
    };
    const Case cases[] = {
        { "filtered, finished", "filtered", End::finished },     { "playlist, finished", "playlist", End::finished },
        { "filtered, aborted", "filtered", End::aborted },       { "playlist, aborted", "playlist", End::aborted },
        { "filtered, aborted, nothing kept", "filtered", End::abortedNothingKept },
        { "filtered, object deleted", "filtered", End::deleted }, { "playlist, object deleted", "playlist", End::deleted },
        { "filtered, disc full", "filtered", End::diskFull },    { "playlist, disc full", "playlist", End::diskFull },
    };
    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    const std::string earlier = "a partition downloaded before";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto folder = dir / "p";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        std::ofstream(folder / "x.par", std::ios::binary) << earlier;
        auto item = replayItem(device, folder, "a", 1, "x");
        // One second runs to its end quickly; an hour makes sure that the other endings come
        // first.
        item->duration = c.end == End::finished ? 1 : 3600;
        // Even with unfinished downloads kept, the aborted cases must leave the earlier partition
        // alone. What was received is kept only where nothing stored would be lost, as in the
        // abort test without an earlier file.
        item->keepUnfinished = c.end != End::abortedNothingKept;
        juce::Array<DownloadItem*> items { item.get() };
        auto download = std::make_unique<HttpDownloadObject>();
        Collector out;
        std::optional<testsupport::FileSizeLimit> full;
        // Atomic because it is set on the download's thread while the test polls it from its own.
        std::atomic<bool> arriving { false };
        out.onMessage = [&](const juce::var& m) {
            if ((double) m["progress"] <= 0.0)
                return;
            // Set at the first progress above 0, so that deletion, abort and full disc all meet a
            // partition that is already being written.
            arriving = true;
            if (c.end == End::aborted || c.end == End::abortedNothingKept)
                item->abort = 1;
            if (c.end == End::diskFull && ! full)
                full.emplace(64 * 1024);
        };
        download->addListener(&out);
        download->setRequest(c.kind, &items);
        if (c.end == End::deleted)
        {
            ASSERT_TRUE(eventually([&] { return arriving.load(); }, std::chrono::seconds(10)));
            download.reset();
        }
        else
            ASSERT_TRUE(download->waitForThreadToExit(30000));
        // Ends the object in the cases that have not deleted it yet. This comes before the limit
        // is lifted, as the callback refers to the optional and must not run any more.
        download.reset();
        full.reset();

        if (c.end == End::finished)
            EXPECT_GT(readPartition(folder / "x.par").records, 0);
        else
            EXPECT_EQ(readFile(folder / "x.par"), earlier);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
            << "nothing of the download is left beside it";
    }
}

//==============================================================================
namespace
{
// Builds a packet as if it had come from a stream. The channel counts from 0, whereas cameras
// count from 1, so channel 2 is expected as camera 3 below.
std::unique_ptr<StreamPacket> packetOf(int type, int channel, const std::vector<uint8_t>& bytes, uint32_t time = 0)
{
    auto p = StreamPacket::allocate(type, kavro::streamKindBinary, bytes.size());
    std::memcpy(p->data.get(), bytes.data(), bytes.size());
    p->channel = channel;
    p->time = time;
    return p;
}

// Reads four bytes in the host's order, which is little-endian on the usual machines. There is no
// range check: at + 4 must not exceed the size, so tests check sizes first where it matters.
uint32_t le32(const std::vector<uint8_t>& d, size_t at)
{
    uint32_t v;
    std::memcpy(&v, d.data() + at, 4);
    return v;
}
}

TEST(HttpDownloadObject, PacketsGetAHeaderWithTheirCameraAndTime)
{
    // A picture with its own header keeps it; camera and time come from it.
    auto header = kavro::makeClearedHeader();
    header.magic = kavro::pictureHeaderMagic;
    header.cameraNumber = 5;
    header.time = 1234;
    const auto record = kavro::writePictureHeader(header, false);
    std::vector<uint8_t> picture(record.begin(), record.end());
    // Adds picture bytes behind the header up to 200 in all. The record must come through
    // unchanged, with no second header in front.
    picture.resize(200, 0x11);
    HttpDownloadObject::Normalised n;
    ASSERT_TRUE(HttpDownloadObject::normalisePacket(*packetOf(2, 0, picture), n));
    EXPECT_EQ(n.camera, 5);
    EXPECT_EQ(n.time, 1234u);
    EXPECT_EQ(n.data, picture);

    // Too short for a header: stored as it came, with the packet's channel.
    ASSERT_TRUE(HttpDownloadObject::normalisePacket(*packetOf(0, 2, { 0x11, 0xDE, 0xCA, 0xDE, 1, 2, 3, 4, 5, 6 }, 77), n));
    EXPECT_EQ(n.camera, 3);
    EXPECT_EQ(n.time, 77u);
    EXPECT_EQ(n.data.size(), 10u);

    // A JPEG whose information travels in its comment.
    header.cameraNumber = 7;
    header.time = 1600000000;
    const std::string comment = kavro::buildCommentBlock(header);
    std::vector<uint8_t> bare = { 0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9 };
    const auto jpegText = kavro::insertCommentSegment(bare, comment);
    ASSERT_FALSE(jpegText.empty());
    const std::vector<uint8_t> jpeg(jpegText.begin(), jpegText.end());
    // The packet goes in as type 1 on channel 0 and comes out as type 0 with camera 7: what the
    // comment says takes precedence over the channel.
    ASSERT_TRUE(HttpDownloadObject::normalisePacket(*packetOf(1, 0, jpeg), n));
    EXPECT_EQ(n.type, 0);
    EXPECT_EQ(n.camera, 7);
    EXPECT_EQ(n.time, 1600000000u);
    // The result is header, comment and then the whole JPEG. The comment is in there twice, since
    // the JPEG keeps its own copy; both lengths stand in the header at bytes 16 and 20.
    ASSERT_EQ(n.data.size(), kavro::pictureHeaderSize + comment.size() + jpeg.size());
    EXPECT_EQ(le32(n.data, 0), kavro::pictureHeaderMagic);
    EXPECT_EQ(le32(n.data, 4), 2u);
    EXPECT_EQ(le32(n.data, 16), (uint32_t) comment.size());
    EXPECT_EQ(le32(n.data, 20), (uint32_t) jpeg.size());
    EXPECT_EQ(std::string(n.data.begin() + kavro::pictureHeaderSize, n.data.begin() + (long) (kavro::pictureHeaderSize + comment.size())), comment);

    // Camera information as XML: a header of its own with the decoded time.
    const std::string xml = "<camera><info><timeStamp>2020-02-29T12:00:01.500z</timeStamp></info></camera>";
    ASSERT_TRUE(HttpDownloadObject::normalisePacket(*packetOf(12, 3, std::vector<uint8_t>(xml.begin(), xml.end()), 5), n));
    EXPECT_EQ(n.type, 12);
    EXPECT_EQ(n.camera, 4);
    // The time in the XML replaces the packet's 5, and the half second is cut off: 12:00:01.500
    // counts as 12:00:01.
    EXPECT_EQ(n.time, 1582977601u);
    EXPECT_EQ(le32(n.data, 8), 4u);
    EXPECT_EQ(le32(n.data, 12), 9u);
    EXPECT_EQ(le32(n.data, 24), (uint32_t) xml.size());
    // For packets that get a header of their own, the time stands at byte 44, the camera at byte 8
    // and the length of the content at byte 24.
    EXPECT_EQ(le32(n.data, 44), 1582977601u);

    // Bytes that are not UTF-8 are read as single characters, never past the packet.
    const std::string broken = "<c><info><timeStamp>20\x12" "0-02-29T12:info></ca\xdbmera>";
    ASSERT_TRUE(HttpDownloadObject::normalisePacket(*packetOf(12, 0, std::vector<uint8_t>(broken.begin(), broken.end())), n));
    EXPECT_EQ(n.time, 0u);

    // Content that is not XML carries no time, so the packet's 99 is used and written into the new
    // header too.
    ASSERT_TRUE(HttpDownloadObject::normalisePacket(*packetOf(19, 0, { 1, 2, 3 }, 99), n));
    EXPECT_EQ(n.time, 99u);
    EXPECT_EQ(le32(n.data, 44), 99u);

    EXPECT_FALSE(HttpDownloadObject::normalisePacket(*packetOf(kavro::packetTypeAudio, 0, { 1, 2, 3 }, 99), n)) << "audio is not stored";
    EXPECT_EQ(n.time, 99u) << "but its time still counts as progress";
}

TEST(HttpDownloadObject, XmlTimeStampsAndTheLayoutFrame)
{
    struct Case
    {
        const char* xml;
        uint32_t expected;
    };
    // Fractions are cut off, so .999 does not round up, and a day after 29 February 2000 checks
    // the leap year. The info element is found only as the first child: with another element
    // before it the result is 0, as for empty, nested or missing time stamps and text that is no
    // XML.
    for (const auto& c : { Case { "<a><info><timeStamp>1970-01-02T00:00:00.000z</timeStamp></info></a>", 86400u },
                           Case { "<a><info><timeStamp>2000-03-01T00:00:00.999z</timeStamp></info></a>", 951868800u },
                           Case { "<a><other/><info><timeStamp>2000-03-01T00:00:00.0z</timeStamp></info></a>", 0u },
                           Case { "<a><info><timeStamp></timeStamp></info></a>", 0u },
                           Case { "<a><info><timeStamp><x/><y/></timeStamp></info></a>", 0u },
                           Case { "<a><info><stamp>2000-03-01T00:00:00.0z</stamp></info></a>", 0u },
                           Case { "not xml", 0u } })
        EXPECT_EQ(HttpDownloadObject::decodeXMLTimeStamp(c.xml), c.expected) << c.xml;

    // The camera appears twice, as a number in the head and with two digits ("03") in the text.
    // The head is 20 bytes: magic, camera, length including the head, time and a zero word.
    const auto frame = HttpDownloadObject::layoutFrame(3, 4321);
    const std::string text = "[LAYOUT]\nViewerLayout=loc.brenvar.awt.DefaultLayoutPlugin\nViewerLayout.Layout=Single\nViewerLayout.Camera=03\n";
    ASSERT_EQ(frame.size(), 20 + text.size());
    // The frame is built in the host's byte order here; only in a stored partition are these words
    // big-endian.
    EXPECT_EQ(le32(frame, 0), 0xFEDCBA98u);
    EXPECT_EQ(le32(frame, 4), 3u);
    EXPECT_EQ(le32(frame, 8), (uint32_t) frame.size());
    EXPECT_EQ(le32(frame, 12), 4321u);
    EXPECT_EQ(le32(frame, 16), 0u);
    EXPECT_EQ(std::string(frame.begin() + 20, frame.end()), text);
}
