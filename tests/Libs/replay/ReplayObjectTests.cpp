/*
 * Plays small recordings through the replay source and checks what a tile and a render thread
 * would get from it. Most tests write records into a temporary partition, load it into a Source,
 * start a transport command and wait for the replay thread to report through the Tile or the mode;
 * the others hand single records straight to processFrame and read the channel at once. Pictures
 * are compared with a reference decode of the same packets. Replay calls that take a camera key
 * count from 1, while channels, descriptors and written records count from 0. A Stop message stays
 * in the Tile until it is cleared, so a test that waits for a second stop has to clear first.
 */
#include "Fisheye.h"
#include "IdxPairFixture.h"
#include "RawPartition.h"
#include "ReplayFixtures.h"
#include "ReplayObject.h"
#include <SysVarStoreVer2.h>
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <chrono>
#include <climits>
#include <functional>
#include <mutex>

using namespace replayfixtures;
using namespace std::chrono_literals;
namespace raw = rawpartition;

namespace
{
// Noon on a whole second, so that the expected clock texts such as "12:00:01" and the split into
// seconds and milliseconds follow directly from a record's offset.
const uint32_t T0 = utc(2026, 3, 1, 12, 0, 0);

// The log lines written while it lives.
struct LogLines : juce::Logger
{
    // The current logger is global to the process and the destructor sets it to null instead of
    // restoring a previous one, so two of these must not overlap.
    LogLines() { juce::Logger::setCurrentLogger(this); }
    ~LogLines() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& m) override
    {
        const juce::ScopedLock sl(lock);
        all.add(m);
    }
    // Counts lines that contain the text, not its occurrences. The lock is needed because the
    // replay thread may be adding a line while the test counts.
    int count(const juce::String& text)
    {
        const juce::ScopedLock sl(lock);
        int n = 0;
        for (const auto& l : all)
            n += l.contains(text) ? 1 : 0;
        return n;
    }
    juce::CriticalSection lock;
    juce::StringArray all;
};

// What the tile would see of the replay source.
struct Tile : VideoObject::Listener
{
    // Copies the samples, so that the test can look at them after the callback has returned and
    // whatever happens to the caller's buffer.
    void audioDataReceived(const juce::String& id, const AudioBlockHeader*, const juce::uint8* samples, int length,
                           int channel) override
    {
        std::lock_guard<std::mutex> g(lock);
        audio.push_back({ id, Bytes(samples, samples + length), channel });
    }
    void packetReceived(StreamPacket*) override {}
    void videoObjectMessage(const juce::String&, const juce::var& message) override
    {
        std::lock_guard<std::mutex> g(lock);
        messages.push_back(message);
    }

    int count(const juce::String& sstate)
    {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (const auto& m : messages)
            n += m["sstate"].toString() == sstate ? 1 : 0;
        return n;
    }
    // Returns a copy, which lets a test walk through the messages without holding the lock against
    // the thread that delivers them.
    std::vector<juce::var> all()
    {
        std::lock_guard<std::mutex> g(lock);
        return messages;
    }
    // Drops the messages and leaves the audio. Needed before a second waitForStop, which would
    // otherwise find the Stop of the run before.
    void clear()
    {
        std::lock_guard<std::mutex> g(lock);
        messages.clear();
    }

    struct Audio
    {
        juce::String id;
        Bytes samples;
        int channel;
    };
    // Guards both lists below: the callbacks write them while the test thread reads.
    std::mutex lock;
    std::vector<juce::var> messages;
    std::vector<Audio> audio;
};

// The render thread's side of a channel: what was uploaded last, without a GL context.
struct UploadedPicture : Texture
{
    int getTextureID() override { return 7; }
    int getWidth() override { return width; }
    int getHeight() override { return rows; }
    // Keeps the sizes and not the pixels. The row count comes from the pixel class, so getHeight
    // gives the rows of the texture, which need not equal the picture height passed in.
    void loadYUV(const juce::uint8*, int w, int h, int pixelClass) override
    {
        width = w;
        rows = pixelclass::textureRows(h, pixelClass);
        ++uploads;
    }
    void loadARGB(const juce::uint8*, int, int) override {}
    void loadARGB2(const juce::uint8*, int, int) override {}
    void loadShownPicture(const juce::uint8*, int, int) override {}
    // Counts the call and leaves the object alive, so a test can still read the counters after the
    // release.
    void releaseTexture() override
    {
        width = rows = 0;
        ++releases;
    }
    int width = 0, rows = 0, uploads = 0, releases = 0;
};

// Replaces the texture factory, so that the upload path runs without a GL context. The new object
// is held by the channel's own smart pointer, through which the texture test finds it again.
struct RenderedReplay : ReplayObject
{
    Texture* createTexture() override { return new UploadedPicture(); }
};

// A replay source with a listening tile, wired up the way most tests need it.
struct Source
{
    Source()
    {
        // Ten characters on purpose for the checks: messages and audio carry the first six,
        // "abcdef", whereas database events carry the identifier in full.
        replay.setIdentifier("abcdefghij");
        replay.setSiteId("site-7");
        replay.addListener(&tile);
    }
    // Takes the listener off while both objects still exist; the members are destroyed after this
    // body has run.
    ~Source() { replay.removeListener(&tile); }

    // Returns what openFileList reports, the number of files it accepted, which can be smaller
    // than the number given.
    int load(const std::vector<std::filesystem::path>& files)
    {
        juce::Array<juce::var> list;
        for (const auto& f : files)
            list.add(juce::String(f.string()));
        return replay.openFileList(list);
    }
    // Waits for the Stop message and for mode 1 together, as the two are set apart from each other
    // and either alone could be seen too early. A Stop left over from an earlier run meets the
    // first half at once.
    bool waitForStop(std::chrono::milliseconds timeout = 15s)
    {
        return testsupport::waitFor([&] { return tile.count("Stop") > 0 && replay.getMode() == 1; }, timeout);
    }
    bool waitForMode(int mode, std::chrono::milliseconds timeout = 5s)
    {
        return testsupport::waitFor([&] { return replay.getMode() == mode; }, timeout);
    }

    // Declared before the source, so it is destroyed after it and outlives anything the source may
    // still deliver.
    Tile tile;
    RenderedReplay replay;
};

// Copies the luma plane, the first width times height bytes of the stored picture: 3072 bytes for
// 64 x 48. The lock keeps the size and the buffer from one picture together. A buffer smaller than
// its stated size gives an empty result, which a comparison with a decoded picture then reports.
Bytes lumaOf(KavroChannel& c)
{
    const juce::ScopedLock sl(c.lock);
    const size_t n = (size_t) c.pictureWidth * (size_t) c.pictureHeight;
    return c.pictureBuffer.size() >= n ? Bytes(c.pictureBuffer.begin(), c.pictureBuffer.begin() + (long) n) : Bytes();
}

// Twelve different pictures, encoded once and shared by the tests; valid indexes are 0 to 11.
// Since they differ, a comparison tells which picture was shown last.
const std::vector<EncodedFrame>& jpegFrames()
{
    static const auto frames = encodeVideo(AV_CODEC_ID_MJPEG, 64, 48, 12);
    return frames;
}

// Splits an offset from T0 into the two header fields: 1900 ms becomes T0 + 1 and 900 ms. The
// constants 1 and 0 are the header's frame type and the record kind of an unmarked JPEG picture.
RecordToWrite jpegAt(int camera0, uint32_t timeMs, int frame, const std::string& comment = {})
{
    return pictureToWrite(camera0, T0 + timeMs / 1000, timeMs % 1000, jpegFrames()[(size_t) frame].data, 1, 0, 64, 48,
                          comment);
}

// Returns the paths of the files written; tests with a single recording use the first.
std::vector<std::filesystem::path> write(const testsupport::TempDir& dir, const std::string& name,
                                         const std::vector<RecordToWrite>& records)
{
    return writePartition(dir / name, records);
}

// Builds a text record with the picture header in front. The record holds the format in its frame
// type field, while the record type reaches processFrame through the descriptor, so the two must
// be given together at the call.
Bytes textFrame(int type, int format, const std::string& text)
{
    PictureSpec s;
    s.camera = 1;
    s.frameType = format;
    s.time = T0;
    (void) type;
    return pictureRecord(s, Bytes(text.begin(), text.end()));
}

// The camera description a recorder writes among the pictures, with the camera's lens.
RecordToWrite lensRecord(int camera0, uint32_t time, const std::string& lens)
{
    PictureSpec spec;
    spec.camera = camera0 + 1;
    spec.frameType = 9;   // camera information
    spec.time = time;
    // The id in the description counts from 1, so camera0 = 4 writes id 5 and its lens belongs to
    // channel 4.
    const std::string xml = "<info><cameraList><camera><id>" + std::to_string(camera0 + 1) + "</id><lens>" + lens
                            + "</lens></camera></cameraList></info>";
    // Record kind 12 is the same number that the lens test passes as descriptor type when it feeds
    // such a record directly.
    return { pictureRecord(spec, Bytes(xml.begin(), xml.end())), time, camera0, 12 };
}

// Leaves the remaining fields at their defaults; camera counts from 0.
ReplayObject::FrameDescriptor descriptor(int type, int camera = 0)
{
    ReplayObject::FrameDescriptor d;
    d.type = type;
    d.camera = camera;
    return d;
}
}

//==============================================================================
// Playing

TEST(ReplayObjectPlay, EachCameraReachesItsChannelPacedByTheRecordedTimes)
{
    testsupport::TempDir dir("rplay");
    std::vector<RecordToWrite> records;
    // The two cameras alternate every 100 ms: camera 1 at 0, 200 to 1800 ms and camera 3 at 100,
    // 300 to 1900 ms. The different picture indexes make a mix-up of channels visible.
    for (int i = 0; i < 10; ++i)
    {
        records.push_back(jpegAt(0, (uint32_t) i * 200, i));
        records.push_back(jpegAt(2, (uint32_t) i * 200 + 100, i + 1));
    }
    Source s;
    ASSERT_EQ(s.load(write(dir, "two", records)), 1);
    EXPECT_EQ(s.replay.getTimelineStart(1), (int) T0);
    // Bit n stands for camera n + 1, so cameras 1 and 3 give 0b101.
    EXPECT_EQ((uint64_t) s.replay.getSequenceMask(), 0b101u);
    juce::StringArray cameras;
    s.replay.buildCameraList(cameras);
    EXPECT_EQ(cameras, juce::StringArray({ "Camera 1", "Camera 3" }));

    // The first argument selects cameras 1 to 32 and the second the ones above, with the same bit
    // order as the mask just read.
    s.replay.selectSequence(0b101, 0);
    const auto started = std::chrono::steady_clock::now();
    s.replay.play(0);
    ASSERT_TRUE(s.waitForStop());
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // 1.9 s of recording, played at its own pace.
    EXPECT_GE(elapsed, 1600ms);
    EXPECT_LT(elapsed, 6s);

    // The last pictures lie at 1.8 s and 1.9 s, both in second 1. The space right after the
    // seconds matters: it shows that a stopped source gives no milliseconds.
    for (int key : { 1, 3 })
    {
        EXPECT_EQ(s.replay.getWidth(key), 64) << key;
        EXPECT_EQ(s.replay.getHeight(key), 48) << key;
        EXPECT_EQ(s.replay.getTitle(key), "Cam");
        EXPECT_TRUE(s.replay.getTime(key).startsWith("12:00:01 ")) << s.replay.getTime(key);
    }
    // Camera 2 is neither recorded nor selected, so its channel stays without size and time.
    EXPECT_EQ(s.replay.getWidth(2), 0);
    EXPECT_EQ(s.replay.getTime(2), "");
    EXPECT_EQ(s.replay.getReplayCounter(), 0b101);   // the cameras seen lately
    // The last pictures are the recorded ones.
    EXPECT_EQ(lumaOf(s.replay.getChannel(0)), decodeVideo(AV_CODEC_ID_MJPEG, { jpegFrames()[9].data }).luma.at(0));
    EXPECT_EQ(lumaOf(s.replay.getChannel(2)), decodeVideo(AV_CODEC_ID_MJPEG, { jpegFrames()[10].data }).luma.at(0));

    // One Status per camera and recorded second, then one Stop for the end of the files.
    const auto messages = s.tile.all();
    // Two cameras times the two recorded seconds, T0 and T0 + 1.
    EXPECT_EQ(s.tile.count("Play"), 4);
    ASSERT_EQ(s.tile.count("Stop"), 1);
    const auto& last = messages.back();
    EXPECT_EQ(last["sstate"].toString(), "Stop");
    EXPECT_EQ((int) last["state"], 1);
    EXPECT_EQ(last["type"].toString(), "Status");
    EXPECT_EQ(last["origin"].toString(), "ReplayObject");
    EXPECT_EQ(last["id"].toString(), "abcdef");
    EXPECT_EQ(last["siteId"].toString(), "site-7");
    EXPECT_FALSE((bool) last["hasLive"]);
    // The Stop carries the second of the last picture, 1.9 s after T0, cut to whole seconds.
    EXPECT_EQ((int) last["timeline"], (int) T0 + 1);
    EXPECT_EQ(s.replay.getPlayMode(), "Stop");
}

// A JPEG picture recorded with an alarm text (or another marking) has a cursor kind of its own:
// it is shown like the unmarked pictures, whether played, wound or stepped to.
TEST(ReplayObjectPlay, PicturesRecordedWithAnAlarmTextAreShown)
{
    testsupport::TempDir dir("ralarm");
    std::vector<RecordToWrite> records;
    for (int i = 0; i < 3; ++i)
    {
        // Written by hand because jpegAt has no alarm text. The three pictures lie a second apart,
        // each with a text of its own.
        PictureSpec spec;
        spec.camera = 1;
        spec.frameType = 1;
        spec.time = T0 + (uint32_t) i;
        spec.width = 64;
        spec.height = 48;
        spec.alarmText = "Door " + std::to_string(i);
        records.push_back({ pictureRecord(spec, jpegFrames()[(size_t) i].data), spec.time, 0, 0 });
    }
    const auto expected = [](int frame) { return decodeVideo(AV_CODEC_ID_MJPEG, { jpegFrames()[(size_t) frame].data }).luma.at(0); };
    const auto files = write(dir, "alarm", records);

    // Playing and stepping use separate sources, so that the second one starts at the beginning
    // and not where the first one ended.
    Source played;
    ASSERT_EQ(played.load(files), 1);
    played.replay.selectCamera(1);
    played.replay.play(0);
    ASSERT_TRUE(played.waitForStop());
    EXPECT_EQ(played.replay.getWidth(1), 64);
    EXPECT_EQ(lumaOf(played.replay.getChannel(0)), expected(2));

    Source stepped;
    ASSERT_EQ(stepped.load(files), 1);
    stepped.replay.selectCamera(1);
    stepped.replay.frameAdvance();
    // The step is carried out by the replay thread, so the test waits for the picture size to
    // appear before it compares the first picture.
    ASSERT_TRUE(testsupport::waitFor([&] { return stepped.replay.getWidth(1) == 64; }, 10s)) << "frame advance stops on it";
    EXPECT_EQ(lumaOf(stepped.replay.getChannel(0)), expected(0));
}

// Compares the last picture of a whole sequence. Pictures between key pictures build on those
// before them, so a record that is lost or decoded out of order on the way would usually show up
// in the last one too.
TEST(ReplayObjectPlay, Mpeg4AndH264RecordingsDecodeLikeTheReference)
{
    struct Case
    {
        AVCodecID codec;
        const char* name;
    };
    for (const auto& c : { Case { AV_CODEC_ID_MPEG4, "mpeg4" }, Case { AV_CODEC_ID_H264, "h264" } })
    {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir("rcodec");
        const auto frames = encodeVideo(c.codec, 64, 48, 10);
        ASSERT_EQ(frames.size(), 10u);
        std::vector<RecordToWrite> records;
        std::vector<Bytes> packets;
        for (size_t i = 0; i < frames.size(); ++i)
        {
            // All ten pictures fall into the second T0, from 0 to 360 ms, so their order rests on
            // the milliseconds alone.
            const uint32_t ms = (uint32_t) i * 40;
            records.push_back(pictureToWrite(0, T0, ms, frames[i].data, frameTypeFor(c.codec, frames[i].key),
                                             recordKindFor(c.codec, frames[i].key)));
            packets.push_back(frames[i].data);
        }
        Source s;
        ASSERT_EQ(s.load(write(dir, c.name, records)), 1);
        s.replay.selectCamera(1);
        s.replay.play(0);
        ASSERT_TRUE(s.waitForStop());
        EXPECT_FALSE(s.replay.decodeFailed(0));
        // The reference needs the whole sequence: a picture that builds on others can't be decoded
        // from its own packet alone.
        const auto reference = decodeVideo(c.codec, packets);
        // Stops here when the reference is empty, since back() on an empty list is undefined.
        ASSERT_FALSE(reference.luma.empty());
        EXPECT_EQ(lumaOf(s.replay.getChannel(0)), reference.luma.back());
    }
}

// Two files whose times follow each other, given in the wrong order, must play as one recording
// with a single end.
TEST(ReplayObjectPlay, FilesPlayInTimeOrderAndTheEndStopsOnce)
{
    testsupport::TempDir dir("rorder");
    std::vector<RecordToWrite> early, late;
    // The early file runs from 0 to 450 ms with pictures 0 to 3, the late one from 1000 to 1450 ms
    // with pictures 4 to 7. They share no recorded second.
    for (int i = 0; i < 4; ++i)
    {
        early.push_back(jpegAt(0, (uint32_t) i * 150, i));
        late.push_back(jpegAt(0, 1000 + (uint32_t) i * 150, i + 4));
    }
    const auto a = write(dir, "a", early), b = write(dir, "b", late);
    Source s;
    // Given late first: the list is kept in start order.
    ASSERT_EQ(s.load({ b[0], a[0] }), 2);
    juce::StringArray items;
    s.replay.listReplayItems(items);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], juce::String(a[0].string()));
    EXPECT_EQ(items[1], juce::String(b[0].string()));
    EXPECT_EQ(s.replay.getTimelineStart(1), (int) T0);
    EXPECT_EQ(s.replay.getCurrentTime(1), (int) T0 + 1);

    s.replay.selectCamera(1);
    s.replay.play(0);
    ASSERT_TRUE(s.waitForStop());
    std::vector<int> timeline;
    for (const auto& m : s.tile.all())
        timeline.push_back((int) m["timeline"]);
    // One Status for each of the two recorded seconds, then the Stop, which repeats the last
    // second. A file change therefore sends no Stop of its own.
    EXPECT_EQ(timeline, std::vector<int>({ (int) T0, (int) T0 + 1, (int) T0 + 1 }));
    EXPECT_EQ(lumaOf(s.replay.getChannel(0)), decodeVideo(AV_CODEC_ID_MJPEG, { jpegFrames()[7].data }).luma.at(0));

    // Playing again starts from the first file.
    s.tile.clear();
    // The messages have to be cleared before this call: the Stop of the first run would spoil the
    // count below, and the first message must belong to the new run.
    s.replay.play(0);
    ASSERT_TRUE(s.waitForStop());
    EXPECT_EQ(s.tile.count("Stop"), 1);
    EXPECT_EQ((int) s.tile.all().front()["timeline"], (int) T0);
}

// An empty list is no error: the source stays in play mode and sends neither a Status nor a Stop,
// so the log is the sign to wait for.
TEST(ReplayObjectPlay, WithoutFilesPlayWaitsAndShowsNothing)
{
    // Declared before the source, so that the logger is still in place while the source is being
    // destroyed.
    LogLines log;
    Source s;
    EXPECT_EQ(s.load({}), 0);
    s.replay.selectCamera(1);
    s.replay.play(0);
    // The replay thread says when it finds nothing to play, then waits.
    ASSERT_TRUE(testsupport::waitFor([&] { return log.count("TReplay: nothing to play") == 1; }, 5s));
    EXPECT_EQ(s.replay.getMode(), 2);
    EXPECT_TRUE(s.tile.all().empty());
    EXPECT_EQ(s.replay.getWidth(1), 0);
    EXPECT_EQ(s.replay.getSequenceMask(), 0);
}

//==============================================================================
// Transport

TEST(ReplayObjectTransport, PauseStepsGotoAndWinding)
{
    LogLines log;
    testsupport::TempDir dir("rtransport");
    std::vector<RecordToWrite> records;
    // Camera 1 has one picture on every full second from 0 to 9, so a step of one picture is also
    // a step of one second and getTimeVal tells exactly where the source stands.
    for (int i = 0; i < 10; ++i)
    {
        records.push_back(jpegAt(0, (uint32_t) i * 1000, i));
        // Between the pictures of camera 1: audio, and a camera that is not selected.
        records.push_back({ audioRecord(1, T0 + (uint32_t) i, 300, Bytes(4, 0), Bytes(64, 7)), T0 + (uint32_t) i, 0, 4 });
        // These lie half a second off. A step that stopped on one of them would leave the time of
        // camera 1 unchanged and fail the next settleOn.
        records.push_back(jpegAt(1, (uint32_t) i * 1000 + 500, 11));
    }
    Source s;
    ASSERT_EQ(s.load(write(dir, "t", records)), 1);
    s.replay.selectCamera(1);

    // Transport calls return before the replay thread has acted, so both the mode and the picture
    // time are waited for. The mode alone may already be right while the picture is still the old
    // one.
    auto settleOn = [&](int mode, uint32_t time) {
        return testsupport::waitFor([&] { return s.replay.getMode() == mode && s.replay.getTimeVal(1) == (int) time; },
                                    5s);
    };

    s.replay.frameAdvance();
    ASSERT_TRUE(settleOn(4, T0));
    // Mode 4 on its own reads as "Pause" in modeName; after a step the text still tells that a
    // step led to it.
    EXPECT_EQ(s.replay.getPlayMode(), "FAdv");
    // Paused and stepping show milliseconds.
    EXPECT_TRUE(s.replay.getTime(1).startsWith("12:00:00.000 ")) << s.replay.getTime(1);
    s.replay.frameAdvance();
    ASSERT_TRUE(settleOn(4, T0 + 1));
    s.replay.frameAdvance();
    ASSERT_TRUE(settleOn(4, T0 + 2));
    // From T0 + 2 back to T0 + 1: a reverse step has to pass over the audio and the other camera's
    // picture in between, just as the forward steps did.
    s.replay.frameReverse();
    ASSERT_TRUE(settleOn(4, T0 + 1));
    EXPECT_EQ(s.replay.getWidth(2), 0);   // camera 2 was never selected
    EXPECT_TRUE(s.tile.audio.empty());    // audio channel 0 plays nothing

    // A jump lands on the picture of that time.
    s.replay.gotoUtc((int) T0 + 5, 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return s.replay.getTimeVal(1) == (int) T0 + 5; }, 5s));
    // The jump stays in mode 11 after its picture is shown. The step that follows goes on from
    // there, to T0 + 6.
    EXPECT_EQ(s.replay.getMode(), 11);
    s.replay.frameAdvance();
    ASSERT_TRUE(settleOn(4, T0 + 6));

    // Fast forward x4 through the whole recording: its nine seconds in a quarter of that. The
    // limit lies as far from the 2.25 s it takes as from the 9 s it would take unhurried.
    s.replay.gotoUtc((int) T0, 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return s.replay.getTimeVal(1) == (int) T0; }, 5s));
    const auto started = std::chrono::steady_clock::now();
    // Cleared after the jump has settled and before the winding starts, so that the messages
    // counted below belong to the winding.
    s.tile.clear();
    s.replay.fastForward(4, 0);
    EXPECT_EQ(s.replay.getPlayMode(), "FFwd x4");
    ASSERT_TRUE(s.waitForStop());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5500ms);
    // The winding ends on the last picture of camera 1, nine seconds after the first.
    EXPECT_EQ(s.replay.getTimeVal(1), (int) T0 + 9);
    EXPECT_GE(s.tile.count("FFwd"), 2);

    // Rewind back to the start of the recording, where it stops.
    s.tile.clear();
    s.replay.rewind(8, 0);
    EXPECT_EQ(s.replay.getPlayMode(), "Rwnd x8");
    ASSERT_TRUE(s.waitForStop());
    EXPECT_EQ(s.replay.getTimeVal(1), (int) T0);
    EXPECT_GE(s.tile.count("Rwnd"), 2);

    // Playing, then paused: the picture time stands still.
    s.replay.play(0);
    // Waiting for the third picture makes sure that playing really moves on, and leaves enough
    // recording ahead for the step of one second below.
    ASSERT_TRUE(testsupport::waitFor([&] { return s.replay.getTimeVal(1) >= (int) T0 + 2; }, 5s));
    // The number is taken first and compared with later, because the steps above may have logged
    // pauses as well.
    const int pausesBefore = log.count("TReplay: Pause");
    s.replay.pause();
    ASSERT_TRUE(s.waitForMode(4));
    // The thread logs the pause once the picture it was on is done, and plays nothing after.
    ASSERT_TRUE(testsupport::waitFor([&] { return log.count("TReplay: Pause") == pausesBefore + 1; }, 5s));
    // Read after the log line and not after the mode: the mode changes while the thread may still
    // be busy with a picture, which would then move the time.
    const int held = s.replay.getTimeVal(1);
    // A second pause is handled after whatever the thread still had to do.
    s.replay.pause();
    ASSERT_TRUE(testsupport::waitFor([&] { return log.count("TReplay: Pause") == pausesBefore + 2; }, 5s));
    EXPECT_EQ(s.replay.getTimeVal(1), held);
    EXPECT_EQ(s.replay.getPlayMode(), "Pause");

    // One second on from the paused picture.
    EXPECT_EQ(s.replay.stepSecond(0), 0);
    EXPECT_EQ(s.replay.getTimeVal(1), held + 1);
    s.replay.play(0);
    EXPECT_EQ(s.replay.stepSecond(0), -1);
}

// The tile gets the audio blocks of the channel set by setAudioChannel. The transport test covers
// the opposite case, where channel 0 lets none through.
TEST(ReplayObjectTransport, AudioOfTheChosenChannelReachesTheTile)
{
    testsupport::TempDir dir("raudio");
    std::vector<RecordToWrite> records;
    for (int i = 0; i < 3; ++i)
    {
        records.push_back(jpegAt(0, (uint32_t) i * 100, i));
        // The blocks lie 50 ms after each picture, at 50, 150 and 250 ms, and are filled with 1, 2
        // and 3, so that the content shows their order.
        records.push_back({ audioRecord(1, T0, (uint32_t) i * 100 + 50, Bytes(4, 0), Bytes(32, (uint8_t) (i + 1))), T0,
                            0, 4 });
    }
    Source s;
    ASSERT_EQ(s.load(write(dir, "a", records)), 1);
    s.replay.selectCamera(1);
    s.replay.setAudioChannel(1);
    s.replay.play(0);
    ASSERT_TRUE(s.waitForStop());
    // Held to the end of the test, because the lists are read directly here and not through a
    // method that locks.
    std::lock_guard<std::mutex> g(s.tile.lock);
    ASSERT_EQ(s.tile.audio.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(s.tile.audio[i].samples, Bytes(32, (uint8_t) (i + 1)));
        EXPECT_EQ(s.tile.audio[i].channel, 1);
        EXPECT_EQ(s.tile.audio[i].id, "abcdef");
    }
}

// Needs no files: the mode texts and speeds change with the call itself, before anything is
// played.
TEST(ReplayObjectTransport, ModeTextsAndSpeeds)
{
    Source s;
    EXPECT_EQ(s.replay.getPlayMode(), "Stop");
    EXPECT_EQ(s.replay.getName(), "vcr");
    EXPECT_EQ(s.replay.getConnectionState(), 1);
    EXPECT_TRUE(s.replay.isNotStreaming());
    EXPECT_FALSE(s.replay.isConnectionFailed());

    // Fast forward after rewind puts the rewind speed back to 1, so the two speeds are not kept
    // side by side.
    s.replay.rewind(4, 0);
    s.replay.fastForward(2, 0);
    EXPECT_EQ(s.replay.getRewindSpeed(), 1);
    EXPECT_EQ(s.replay.getPlayMode(), "FFwd x2");

    // A speed doubles up to 256, then starts again at 2. A value outside this row stays as it is,
    // so 3 gives 3 and 0 gives 0.
    const std::vector<std::pair<int, int>> steps = { { 1, 2 }, { 2, 4 }, { 128, 256 }, { 256, 2 }, { 3, 3 }, { 0, 0 } };
    for (const auto& [from, to] : steps)
    {
        s.replay.setFastForwardSpeed(from);
        EXPECT_EQ(s.replay.nextFastForwardSpeed(), to) << from;
        s.replay.setRewindSpeed(from);
        EXPECT_EQ(s.replay.nextRewindSpeed(), to) << from;
    }

    // Several modes share a text: 9, 10 and 11 read as "GotoUTC", and a number without a text of
    // its own, such as 40, reads as "Stop".
    const std::vector<std::pair<int, const char*>> names = {
        { 0, "Stop" }, { 1, "Stop" }, { 2, "Play" }, { 3, "Stop" }, { 4, "Pause" }, { 5, "Rwnd" }, { 6, "FFwd" },
        { 7, "FRwd" }, { 8, "FAdv" }, { 9, "GotoUTC" }, { 10, "GotoUTC" }, { 11, "GotoUTC" }, { 12, "Stop" }, { 40, "Stop" }
    };
    for (const auto& [mode, text] : names)
        EXPECT_EQ(ReplayObject::modeName(mode), text) << mode;

    s.replay.stop();
    EXPECT_EQ(s.replay.getPlayMode(), "Stop");
    // The stop call has sent its message by the time it returns, so the last one can be read
    // without waiting.
    EXPECT_EQ(s.tile.all().back()["sstate"].toString(), "Stop");
}

//==============================================================================
// Bad input

TEST(ReplayObjectBadFiles, UnreadableFilesAreLeftOutAndTheRestPlays)
{
    testsupport::TempDir dir("rbad");
    std::vector<RecordToWrite> records;
    for (int i = 0; i < 4; ++i)
        records.push_back(jpegAt(0, (uint32_t) i * 100, i));
    const auto good = write(dir, "good", records)[0];
    // The first 20 bytes of a good partition make a file that begins correctly and then breaks
    // off.
    const Bytes whole = readAll(good);
    writeAll(dir / "garbage.par", Bytes(4000, 0x5A));
    writeAll(dir / "short.par", Bytes(whole.begin(), whole.begin() + 20));
    writeAll(dir / "notes.txt", Bytes(10, 'x'));

    Source s;
    // Five names, one accepted. The good file comes last, so a failure on any name before it must
    // not end the loading; missing.par was never written.
    EXPECT_EQ(s.load({ dir / "garbage.par", dir / "missing.par", dir / "short.par", dir / "notes.txt", good }), 1);
    s.replay.selectCamera(1);
    s.replay.play(0);
    ASSERT_TRUE(s.waitForStop());
    EXPECT_EQ(s.replay.getWidth(1), 64);
}

// Damage inside records must cost those pictures and nothing more: play goes on to the picture
// after them and ends normally.
TEST(ReplayObjectBadFiles, DamagedRecordsAreSkippedWithoutStoppingPlay)
{
    testsupport::TempDir dir("rdamaged");
    std::vector<RecordToWrite> records;
    for (int i = 0; i < 6; ++i)
        records.push_back(jpegAt(0, (uint32_t) i * 100, i));
    const auto file = write(dir, "d", records)[0];
    // In the written file: a picture whose header claims more data than its record holds,
    // and one whose JPEG data is noise.
    Bytes bytes = readAll(file);
    // Finds the picture headers by their magic number at every byte position, without relying on
    // the layout of the partition. Noise could match by chance, so the check asks for at least
    // six.
    std::vector<size_t> headers;
    for (size_t k = 0; k + 4 <= bytes.size(); ++k)
        if (le32(bytes, k) == kavro::pictureHeaderMagic)
            headers.push_back(k);
    ASSERT_GE(headers.size(), 6u);
    // The field at byte 20 of the header holds the length of the data; 100000 is far more than a
    // 64 x 48 JPEG picture occupies. The third picture is hit.
    putLe32(bytes, headers[2] + 20, 100000);
    // Starts 200 bytes behind the header's beginning, so the header of the fourth picture stays
    // readable and the damage is met in the decoder.
    for (size_t k = headers[3] + 200; k < headers[3] + 400; ++k)
        bytes[k] = (uint8_t) (k * 37);
    writeAll(file, bytes);
    Source s;
    ASSERT_EQ(s.load({ file }), 1);
    s.replay.selectCamera(1);
    s.replay.play(0);
    ASSERT_TRUE(s.waitForStop());
    // Picture 5 follows the two damaged ones; seeing it exactly as the reference decodes it shows
    // that neither spoiled the channel or the decoder.
    EXPECT_EQ(lumaOf(s.replay.getChannel(0)), decodeVideo(AV_CODEC_ID_MJPEG, { jpegFrames()[5].data }).luma.at(0));
}

// The damage is not noticed on opening, which still counts the file as accepted, but on playing,
// where it must lead to a normal stop.
TEST(ReplayObjectBadFiles, TruncatedPartitionPlaysWhatItCanAndStops)
{
    testsupport::TempDir dir("rtrunc");
    std::vector<RecordToWrite> records;
    for (int i = 0; i < 6; ++i)
        records.push_back(jpegAt(0, (uint32_t) i * 100, i));
    const auto file = write(dir, "t", records)[0];
    Bytes bytes = readAll(file);
    // Keep the header and index but overwrite the second half of the data with zeros.
    const size_t half = bytes.size() / 2;
    // The zeros cover a quarter of the file's size from its middle on: in a file of 20000 bytes
    // the bytes 10000 to 14999. The length stays the same, and so does the end of the file.
    std::fill(bytes.begin() + (long) half, bytes.begin() + (long) (half + bytes.size() / 4), 0);
    writeAll(file, bytes);
    Source s;
    ASSERT_EQ(s.load({ file }), 1);
    s.replay.selectCamera(1);
    s.replay.play(0);
    EXPECT_TRUE(s.waitForStop());
    EXPECT_EQ(s.replay.getWidth(1), 64);   // the pictures before the damage were shown
}

//==============================================================================
// Frame records and metadata

TEST(ReplayObjectRecords, TextRecordsCommentsAndDrawingLines)
{
    Source s;
    // Runs processFrame on the test's own thread, so the channel can be read as soon as it
    // returns. The frame is taken by value, which gives the call a buffer it may write to and
    // leaves the caller's bytes alone.
    auto feed = [&](int type, Bytes frame, int camera = 0) {
        s.replay.processFrame(descriptor(type, camera), frame.data(), (int) frame.size());
    };
    auto& c0 = s.replay.getChannel(0);
    auto& c2 = s.replay.getChannel(2);

    // A later type-16 text replaces the earlier one, while type-17 texts are joined until they are
    // taken.
    feed(16, textFrame(16, 0, "first16"));
    feed(16, textFrame(16, 0, "second16"));
    feed(17, textFrame(17, 0, "a=1;"));
    feed(17, textFrame(17, 0, "b=2\xC3;"));
    // The descriptor names channel 2 but the record's header names camera 1. The texts arrive in
    // channel 0, so for this type the header decides. The format picks the field: 15 goes to
    // embeddedTextA, 3 to embeddedText18.
    feed(18, textFrame(18, 15, "fifteen"), 2);
    feed(18, textFrame(18, 3, "general"), 2);
    {
        const juce::ScopedLock sl(c0.lock);
        EXPECT_EQ(c0.embeddedText16, "second16");
        // The byte 0xC3 is outside ASCII and arrives as a space.
        EXPECT_EQ(c0.embeddedText17, "a=1;b=2 ;");
        EXPECT_EQ(c0.embeddedTextA, "fifteen");
        EXPECT_EQ(c0.embeddedText18, "general");
        EXPECT_TRUE(c0.embeddedText18New);
    }
    {
        const juce::ScopedLock sl(c2.lock);
        EXPECT_TRUE(c2.embeddedText18.isEmpty());
    }

    // The comment of a picture: Draw lines become the overlay commands.
    PictureSpec spec;
    spec.camera = 1;
    spec.frameType = 1;
    spec.time = T0;
    spec.width = 64;
    spec.height = 48;
    // Tries the edges of the prefix: "Drawing:" is not "Draw:", a second colon belongs to the
    // command, and the byte 0xFF becomes a space in the embedded text. Two of the four lines are
    // drawing commands.
    spec.comment = "Draw:line 1,2,3,4\r\nDrawing:box\r\nSpeed:12\xFF\r\nDraw:text a:b\r\n";
    feed(0, pictureRecord(spec, jpegFrames()[0].data));
    EXPECT_EQ(s.replay.getVsdData(1), juce::StringArray({ "line 1,2,3,4", "text a:b" }));
    EXPECT_TRUE(s.replay.getEmbeddedData(1).contains("Speed:12 "));
    EXPECT_EQ(s.replay.getWidth(1), 64);
    EXPECT_TRUE(s.replay.getVsdData(2).isEmpty());
    EXPECT_TRUE(s.replay.getVsdData(99).isEmpty());

    // Lengths from the record are checked: a header that claims more than the frame holds,
    // text records too short for their header, and tiny frames do nothing.
    PictureSpec liar = spec;
    liar.camera = 4;
    liar.comment = "Draw:x\r\n";
    Bytes lying = pictureRecord(liar, jpegFrames()[0].data);
    // Byte 20 holds the data length, as in the damaged partition above.
    putLe32(lying, 20, 100000);
    feed(0, lying, 3);
    EXPECT_TRUE(s.replay.getVsdData(4).isEmpty());
    // A damaged UTC offset is ignored (calculating with it overflowed) and named once.
    {
        LogLines log;
        // The offset is read from a channel's first picture: two channels, two bad offsets.
        PictureSpec farOff = spec;
        // The second value is the smallest int, whose negation or multiplication overflows. Both
        // channels ignore their offset, yet a single line is logged, for the first.
        for (const auto& [camera, minutes] : { std::pair { 7, 2003134806 }, { 8, INT32_MIN } })
        {
            farOff.camera = camera;
            farOff.utcOffset = minutes;
            feed(0, pictureRecord(farOff, jpegFrames()[0].data), camera - 1);
            EXPECT_EQ(s.replay.getChannel(camera - 1).utcOffset.load(), 0);
            // Without an offset the picture keeps its recorded time.
            EXPECT_EQ(s.replay.getChannel(camera - 1).pictureTime.load(), (int) T0);
        }
        EXPECT_EQ(log.count("TReplay: UTC offset 2003134806 out of range, ignored"), 1);
        EXPECT_EQ(log.count("UTC offset"), 1);
    }
    // Three cases for channel 5: a length of 5000 for three characters, 100 zero bytes without a
    // valid header, and a frame of 8 bytes, shorter than any header.
    Bytes longText = textFrame(16, 0, "abc");
    putLe32(longText, 20, 5000);
    feed(16, longText, 5);
    feed(16, Bytes(100, 0), 5);
    feed(2, Bytes(8, 0x11), 5);
    {
        const juce::ScopedLock sl(s.replay.getChannel(5).lock);
        EXPECT_TRUE(s.replay.getChannel(5).embeddedText16.isEmpty());
    }

    // A layout text with an unknown layout is read without effect on the pictures.
    const Bytes layout = textRecord(0, T0, 0, "ViewerLayout.Layout=Twelve Way\nViewerLayout.Camera=3\n");
    s.replay.processFrame(descriptor(8), const_cast<juce::uint8*>(layout.data()), (int) layout.size());
    EXPECT_EQ(s.replay.getWidth(3), 0);

    // The embedded texts go to the source's own variable store once, each as what it is: the
    // type-16 text is the analytics, the type-17 texts the debug lines, and the type-18 records
    // a table of names and values.
    feed(16, textFrame(16, 0, "zone 3 alarm"));
    feed(17, textFrame(17, 0, "reboot 2"));
    // Formats 15 and 17 are the rows of names and of values. They are matched by position: Speed
    // with 42, Heading with North.
    feed(18, textFrame(18, 15, "Speed,Heading"));
    feed(18, textFrame(18, 16, "unused"));
    feed(18, textFrame(18, 17, "42,North"));
    auto& vars = s.replay.getSysVars();
    // Moves the waiting texts of camera 1 into the store and clears their marks, so that a second
    // call would not hand out the same texts again. The marks are checked at the end.
    s.replay.processEmbeddedData(&vars, 1, {});
    EXPECT_EQ(vars.getVariable("NVR Analytics").toString(), "zone 3 alarm");
    EXPECT_EQ(vars.getVariable("NVR Debug").toString(), "a=1;b=2 ;reboot 2") << "the debug texts not yet taken, joined";
    EXPECT_EQ(vars.getVariable("Speed").toString(), "42");
    EXPECT_EQ(vars.getVariable("Heading").toString(), "North");
    const juce::ScopedLock sl(c0.lock);
    EXPECT_FALSE(c0.channelTextNew);
    EXPECT_FALSE(c0.embeddedText16New);
    EXPECT_FALSE(c0.embeddedText17New);
    EXPECT_FALSE(c0.embeddedText18New);
}

// A JPEG without a picture header brings no aspect, so the values of the picture before have to be
// reset and not kept.
TEST(ReplayObjectRecords, APlainJpegCarriesNoAspectOfThePictureBefore)
{
    Source s;
    PictureSpec spec;
    spec.frameType = 1;
    spec.time = T0;
    spec.width = 64;
    spec.height = 48;
    Bytes withHeader = pictureRecord(spec, jpegFrames()[0].data);
    // The words are little endian and begin at bytes 126 and 128, so bytes 127 and 129 are their
    // high halves.
    withHeader[127] = 16;   // pixel aspect 16:9 in the high bytes of the two aspect words
    withHeader[129] = 9;
    s.replay.processFrame(descriptor(0), withHeader.data(), (int) withHeader.size());
    ASSERT_EQ(s.replay.getWidthAspect(1), 16);
    ASSERT_EQ(s.replay.getHeightAspect(1), 9);

    Bytes plain = jpegFrames()[1].data;
    // Type 1 is fed as bare JPEG data, so camera and size can't come from a picture header.
    s.replay.processFrame(descriptor(1), plain.data(), (int) plain.size());
    EXPECT_EQ(s.replay.getWidthAspect(1), 0);
    EXPECT_EQ(s.replay.getHeightAspect(1), 0);
    EXPECT_EQ(lumaOf(s.replay.getChannel(0)), decodeVideo(AV_CODEC_ID_MJPEG, { plain }).luma.at(0));
}

// Loads two files, the first with a camera description and events, the second with neither. The
// titles, lens values and events of the first must still be there after the second has been
// opened.
TEST(ReplayObjectRecords, XmlLensDataAndDatabaseEventsOfAPartition)
{
    testsupport::TempDir dir("rmeta");
    const auto rec = jpegAt(0, 0, 0).bytes;
    std::vector<uint32_t> off;
    // Also hands back the offset of each record, which the index entry needs to point at it.
    const Bytes data = raw::dataSection({ rec }, &off);
    const Bytes index = raw::indexSection(1, 16, { raw::kind1Entry(off[0], (uint32_t) rec.size(), T0, 0, 0, 0) });
    const std::string xml =
        "<info><siteId>recorder-9</siteId><cameraList>"
        "<camera><id>1</id><title>Front door</title><lens><lensType>FishEye</lensType><lensPitch>0</lensPitch>"
        "<lensProjectedDiameterToSensorHeightRatio>0</lensProjectedDiameterToSensorHeightRatio>"
        "<lensCentre>320x240</lensCentre></lens></camera>"
        "<camera><id>2</id><lens><lensProjectedDiameterToSensorHeightRatio>1.25</lensProjectedDiameterToSensorHeightRatio></lens></camera>"
        "</cameraList></info>";
    const std::string dbf = R"({"Events":[{"UTC":1000,"Offset":60,"Camera":2,"CTitle":"Gate","Title":"Motion","Duration":5,"Archive":1},
                                          {"UTC":2000,"Offset":60,"Camera":1,"CTitle":"Door","Title":"Alarm","Duration":9,"Archive":0}]})";
    const auto withMeta = dir / "meta.par";
    writeAll(withMeta, raw::assemble(4, { { sectionData, data }, { sectionIndex, index },
                                          { sectionXml, raw::optionalSection("DNI", xml) },
                                          { sectionDatabase, raw::optionalSection("DBF", dbf) } },
                                     T0, T0));
    const auto bare = dir / "bare.par";
    // Starts ten seconds later, so it comes second in the time order as well as in the list.
    writeAll(bare, raw::assemble(4, { { sectionData, data }, { sectionIndex, index } }, T0 + 10, T0 + 10));

    Source s;
    ASSERT_EQ(s.load({ withMeta, bare }), 2);
    EXPECT_EQ(s.replay.getTitle(1), "Front door");
    // The description gives camera 2 no title, so the source makes one from its number.
    EXPECT_EQ(s.replay.getTitle(2), "Camera 2");
    EXPECT_EQ(s.replay.getFishMapCenterX(1), 320);
    EXPECT_EQ(s.replay.getFishMapCenterY(1), 240);
    EXPECT_FLOAT_EQ(s.replay.getFishMapRadius(1), 1.0f);   // a ratio of 0 reads as 1
    EXPECT_EQ(s.replay.getFishMapMode(1), 1);
    // getChannel counts from 0: this is camera 2, whose ratio is 1.25.
    EXPECT_FLOAT_EQ(s.replay.getChannel(1).lensRatio.load(), 1.25f);
    // The site from the recording replaces the "site-7" that Source had set.
    EXPECT_EQ(s.replay.getSiteId(), "recorder-9");

    // Set after loading and still found in the events, so the identifier is put in when the
    // section is read, and not shortened as in the messages.
    s.replay.setIdentifier("replay-identifier");
    juce::StringArray events;
    events.add("left over");
    // The list is emptied first: "left over" is gone and the two events remain.
    s.replay.readDatabaseSection(events);
    ASSERT_EQ(events.size(), 2);
    const auto first = juce::JSON::parse(events[0]);
    EXPECT_EQ((int) first["utc"], 1000);
    EXPECT_EQ((int) first["offset"], 60);
    // One field may fill two: Camera gives the physical and the alias number, Title gives the
    // alarm text and the title.
    EXPECT_EQ((int) first["phys_camera_num"], 2);
    EXPECT_EQ((int) first["alias_camera_num"], 2);
    EXPECT_EQ(first["ctitle"].toString(), "Gate");
    EXPECT_EQ(first["alarmText"].toString(), "Motion");
    EXPECT_EQ(first["title"].toString(), "Motion");
    EXPECT_EQ((int) first["duration"], 5);
    EXPECT_EQ((int) first["archive"], 1);
    EXPECT_EQ(first["site_id"].toString(), "recorder-9");
    EXPECT_EQ(first["id"].toString(), "replay-identifier");
    EXPECT_EQ(juce::JSON::parse(events[1])["ctitle"].toString(), "Door");

    // A database section that is not JSON gives no events and no failure.
    const auto junk = dir / "junk.par";
    writeAll(junk, raw::assemble(4, { { sectionData, data }, { sectionIndex, index },
                                      { sectionDatabase, raw::optionalSection("DBF", "{not json") } },
                                 T0, T0));
    Source t;
    ASSERT_EQ(t.load({ junk }), 1);
    // The list still holds the two events from above, so finding it empty shows that it is cleared
    // even when the section can't be parsed.
    t.replay.readDatabaseSection(events);
    EXPECT_TRUE(events.isEmpty());
}

#if BT_REPLAY_HOTSPOTS
// A parameter text sets the arrows of a map. Arrows are separated by commas and their numbers by
// "x"; in getHotspotTarget they count from 1.
TEST(ReplayObjectRecords, ParameterTextsReplaceTheMapArrows)
{
    Source s;
    // In the first arrow 25.5 is the x position, 90 the angle and the last number, 3, the target
    // that a click returns.
    Bytes text = textFrame(15, 0, "sw=1\r\nmap_hotspot_arrow[0]=25.5x40x64x90x3,10x10x60x0x7\r\n");
    s.replay.processFrame(descriptor(15), text.data(), (int) text.size());
    float x = 0, y = 0, angle = 0, size = 0;
    ASSERT_TRUE(s.replay.getHotspotTarget(0, 1, x, y, angle, size));
    EXPECT_FLOAT_EQ(x, 25.5f);
    EXPECT_FLOAT_EQ(angle, 90.0f);
    ASSERT_TRUE(s.replay.getHotspotTarget(0, 2, x, y, angle, size));
    EXPECT_FLOAT_EQ(x, 10.0f);
#if JUCE_MODULE_AVAILABLE_juce_graphics
    // Where an arrow was drawn, a click on it yields its target.
    s.replay.updateHotspot(0, 1, 25.5f, 40.0f, juce::Rectangle<int>(100, 100, 20, 20));
    EXPECT_EQ(s.replay.getHotspots(1, 110, 110), 3);
#endif
    // A point outside the drawn rectangle gives 0, which means no target.
    EXPECT_EQ(s.replay.getHotspots(1, 10, 10), 0);
}
#endif

// The older pair of index and video file must open, list and play like a partition, whichever of
// the two files is named.
TEST(ReplayObjectPlay, IndexAndVideoPairPlaysLikeAPartition)
{
    testsupport::TempDir dir("rpair");
    std::vector<idxpair::Entry> entries;
    for (int i = 0; i < 5; ++i)
    {
        PictureSpec spec;
        spec.camera = 2;
        spec.frameType = 1;
        // Two pictures per second: index 3 lies at T0 + 1 and 500 ms, index 4, the last, at T0 +
        // 2.
        spec.time = T0 + (uint32_t) i / 2;
        spec.milliseconds = (uint32_t) (i % 2) * 500;
        spec.width = 64;
        spec.height = 48;
        spec.title = "Pair";
        // The entry counts the camera from 0 while the header counts from 1, so 1 here and camera
        // 2 above are the same camera.
        entries.push_back({ pictureRecord(spec, jpegFrames()[(size_t) i].data), spec.time, (uint16_t) spec.milliseconds, 1, 0 });
    }
    // The table's last entry closes the recording: it has no record of its own.
    entries.push_back({ {}, T0 + 3, 0, 1, 0 });
    idxpair::write(dir / "OLD.IDX", dir / "OLD.VID", entries);
    Source s;
    // Named by its video file: the pair is opened through its index.
    ASSERT_EQ(s.load({ dir / "OLD.VID" }), 1);
    juce::StringArray items;
    s.replay.listReplayItems(items);
    EXPECT_EQ(items, juce::StringArray(juce::String((dir / "OLD.VID").string())));
    s.replay.selectCamera(2);
    s.replay.play(0);
    ASSERT_TRUE(s.waitForStop());
    EXPECT_EQ(s.replay.getTitle(2), "Pair");
    EXPECT_EQ(s.replay.getTimeVal(2), (int) T0 + 2);
    EXPECT_EQ(lumaOf(s.replay.getChannel(1)), decodeVideo(AV_CODEC_ID_MJPEG, { jpegFrames()[4].data }).luma.at(0));

    // The pair's other file is found whatever the case of its name.
    std::filesystem::rename(dir / "OLD.IDX", dir / "Mixed.Idx");
    std::filesystem::rename(dir / "OLD.VID", dir / "mixed.vid");
    Source mixed;
    // This time the index is named, and the names differ in case in the stem and in the extension,
    // so the video file can't be found by replacing the extension alone.
    ASSERT_EQ(mixed.load({ dir / "Mixed.Idx" }), 1);
    mixed.replay.selectCamera(2);
    mixed.replay.play(0);
    ASSERT_TRUE(mixed.waitForStop());
    EXPECT_EQ(mixed.replay.getTitle(2), "Pair");
}

// One MPEG-4 picture carries two bitmaps behind its data. The same record is read with the
// settings that allow them and with those that don't; the picture itself must decode in both
// cases.
TEST(ReplayObjectRecords, AnalyticsBitmapsOfMpeg4PicturesWhenTheSettingsAllowThem)
{
    const auto frames = encodeVideo(AV_CODEC_ID_MPEG4, 64, 48, 1);
    // Puts together a bitmap in the portable format: magic, a comment line with its meaning, the
    // size lines, then the raw pixels.
    auto block = [](const std::string& magic, const std::string& comment, const std::string& size, const Bytes& pixels) {
        Bytes b(magic.begin(), magic.end());
        b.insert(b.end(), comment.begin(), comment.end());
        b.insert(b.end(), size.begin(), size.end());
        b.insert(b.end(), pixels.begin(), pixels.end());
        return b;
    };
    // The first block has 2 x 2 pixels of one byte each. The second has 8 x 1 pixels of one bit
    // each, packed into one byte, of which 0x80 sets the leftmost.
    const std::vector<Bytes> blocks = {
        block("P5\n", "#THERMOPILE 2732,2832,2900,0,0,2,2\n", "2 2\n255\n", { 1, 2, 3, 4 }),
        block("P4\n", "#SMOKE_EXCLUDE MASK\n", "8 1\n", { 0x80 }),
    };
    // The table begins with its total length and the number of blocks, followed by one length per
    // block: 16 bytes for two blocks. The total counts these bytes too, so it starts from the
    // table's own size.
    Bytes table(8 + 4 * blocks.size(), 0);
    uint32_t total = (uint32_t) table.size();
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        putLe32(table, 8 + 4 * i, (uint32_t) blocks[i].size());
        total += (uint32_t) blocks[i].size();
    }
    putLe32(table, 0, total);
    putLe32(table, 4, (uint32_t) blocks.size());
    for (const auto& b : blocks)
        table.insert(table.end(), b.begin(), b.end());
    // The table has to begin at a multiple of four behind the picture data. Data of 1001 bytes
    // gets 3 zeros; the outer remainder makes it 0 and not 4 when the length already fits.
    Bytes trailer((4 - frames[0].data.size() % 4) % 4, 0);
    trailer.insert(trailer.end(), table.begin(), table.end());

    PictureSpec spec;
    spec.camera = 1;
    spec.frameType = 5;
    spec.time = T0;
    spec.width = 64;
    spec.height = 48;
    // The status flag announces the blocks behind the picture data.
    spec.status = kavro::statusExtensionBlocks;
    const Bytes frame = pictureRecord(spec, frames[0].data, trailer);

    for (bool allowed : { true, false })
    {
        SCOPED_TRACE(allowed);
        ReplayObject replay;
        if (! allowed)
            replay.setAnalyticsSettings(0x10, 0, 2);
        replay.setMaskOverlayMode(3);
        // A fresh copy for each pass, since processFrame takes a mutable buffer and both passes
        // must start from the same bytes.
        Bytes copy = frame;
        replay.processFrame(descriptor(2), copy.data(), (int) copy.size());
        EXPECT_EQ(replay.getWidth(1), 64);   // the picture decodes either way

        // Thermal statistics of the recorded sensor, as the live source gives them.
        SysVarStoreVer2 global;
        // getPbmStats writes into the global store. It is set just around the calls and taken back
        // before the checks, because the store is a local object and the global pointer must not
        // outlive it.
        SysVarStoreVer2::setGlobalStore(&global);
        replay.getPbmStats("PBM-HMAX,replay_high,0,0,2,2");
        replay.getPbmStats("PBM-HAMB,replay_ambient,0,0,2,2");
        // Has one number fewer than the two requests above and sets no variable in either pass.
        replay.getPbmStats("PBM-MAX,replay_five,0,0,2");
        SysVarStoreVer2::setGlobalStore(nullptr);
        EXPECT_EQ(global.getVariableNames().contains("replay_high"), allowed);
        EXPECT_FALSE(global.getVariableNames().contains("replay_five"));
        if (allowed)
        {
            // Both results agree with the block's comment line, read as tenths above 2732: (2832 -
            // 2732) / 10 = 10.0 and (2900 - 2732) / 10 = 16.8.
            EXPECT_NEAR((double) global.getVariable("replay_high").getValue(), 10.0, 1e-9);
            EXPECT_NEAR((double) global.getVariable("replay_ambient").getValue(), 16.8, 1e-9);
        }
        const auto mask = replay.getPmOverlay(1, 0);
        auto& c = replay.getChannel(0);
        const juce::ScopedLock sl(c.lock);
        if (allowed)
        {
            // ASSERT and not EXPECT, as the next line reads through the pointer.
            ASSERT_NE(mask, nullptr);
            EXPECT_EQ(mask->width, 8);
            EXPECT_EQ(c.bitmaps.thermal.width, 2);
            EXPECT_EQ(c.bitmaps.thermal.mode, 3);
        }
        else
        {
            EXPECT_EQ(mask, nullptr);
            EXPECT_EQ(c.bitmaps.thermal.width, 0);
        }
        EXPECT_EQ(replay.getPmOverlay(99, 0), nullptr);
    }
}

// Cameras above 32 lie in the high half of the 64-bit mask, which selectSequence takes as its
// second argument. Camera 33 is bit 32 of the whole mask and bit 0 of that half.
TEST(ReplayObjectTransport, CameraSelectionReachesTheHighCameras)
{
    testsupport::TempDir dir("rselect");
    std::vector<RecordToWrite> records;
    for (int i = 0; i < 3; ++i)
        records.push_back(jpegAt(32, (uint32_t) i * 100, i));   // camera 33
    const auto file = write(dir, "high", records)[0];
    struct Case
    {
        const char* name;
        std::function<void(ReplayObject&)> select;
        int width;
    };
    // The last two cases select nothing that was recorded. The replay must still run to its end
    // and stop, with channel 33 left empty.
    const std::vector<Case> cases = {
        { "camera 33", [](ReplayObject& r) { r.selectCamera(33); }, 64 },
        { "sequence, high word bit 0", [](ReplayObject& r) { r.selectSequence(0, 1); }, 64 },
        { "camera 1", [](ReplayObject& r) { r.selectCamera(1); }, 0 },
        { "camera 65 is refused", [](ReplayObject& r) { r.selectCamera(65); }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Source s;
        ASSERT_EQ(s.load({ file }), 1);
        EXPECT_EQ((uint64_t) s.replay.getSequenceMask(), 1ull << 32);
        c.select(s.replay);
        s.replay.play(0);
        ASSERT_TRUE(s.waitForStop());
        EXPECT_EQ(s.replay.getWidth(33), c.width);
    }
}

//==============================================================================
// Electronic zoom and pan, and the fisheye view, as the tile steers them

TEST(ReplayObjectElectronicPtz, WheelStepsZoomAndPanARecordedPictureAsTheLiveSourceDoes)
{
    testsupport::TempDir dir("rzoom");
    std::vector<RecordToWrite> records;
    for (int i = 0; i < 3; ++i)
        records.push_back(jpegAt(0, (uint32_t) i * 100, i));
    Source s;
    auto& r = s.replay;
    ASSERT_EQ(s.load(write(dir, "plain", records)), 1);
    r.selectCamera(1);
    r.play(0);
    ASSERT_TRUE(s.waitForStop());
    // The first call takes up the waiting picture and says so; the second finds nothing new. The
    // checks below rely on this quiet state.
    ASSERT_TRUE(r.checkForNewFrames());   // the last picture goes up
    ASSERT_FALSE(r.checkForNewFrames());

    // Out at the whole picture stays there; one step in gives 1.1 with the picture centred.
    r.moveDigitalPtz(1, 0, 10, 0);
    EXPECT_FLOAT_EQ(r.getDigitalZoom(1, 0), 1.0f);
    EXPECT_FLOAT_EQ(r.getDigitalPanX(1, 0), 0.0f);
    r.moveDigitalPtz(1, 0, 9, 0);
    EXPECT_NEAR(r.getDigitalZoom(1, 0), 1.1f, 1e-6);
    // At zoom z a share of 1 / z of the picture is visible and the rest, (z - 1) / z, is the room
    // to pan in. At 1.1 that is about 0.0909, and half of it, 0.0455, centres the view.
    const float range = (1.1f - 1.0f) / 1.1f;
    EXPECT_NEAR(r.getDigitalPanX(1, 0), range * 0.5f, 1e-6);
    EXPECT_NEAR(r.getDigitalPanY(1, 0), range * 0.5f, 1e-6);
    // The tile draws these values at once; a paused recording is not redrawn on and on.
    EXPECT_FALSE(r.checkForNewFrames());

    // Held pan steps stop at the edge of the zoomed picture; out again shows the whole of it.
    for (int i = 0; i < 50; ++i)
        r.moveDigitalPtz(1, 0, 4, 15);
    // Command 4 moves along both axes, so both pans end at the limit of about 0.0909 however many
    // steps follow.
    EXPECT_NEAR(r.getDigitalPanX(1, 0), range, 1e-6);
    EXPECT_NEAR(r.getDigitalPanY(1, 0), range, 1e-6);
    r.moveDigitalPtz(1, 0, 10, 0);
    EXPECT_NEAR(r.getDigitalZoom(1, 0), 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(r.getDigitalPanX(1, 0), 0.0f);
    EXPECT_FLOAT_EQ(r.getDigitalPanY(1, 0), 0.0f);

    // Each segment of a multiway tile has a view of its own; a camera outside the source has none.
    r.moveDigitalPtz(1, 3, 9, 0);
    EXPECT_NEAR(r.getDigitalZoom(1, 3), 1.1f, 1e-6);
    EXPECT_FLOAT_EQ(r.getDigitalZoom(1, 0), 1.0f);
    // The zoom belongs to the pair of camera and segment: neither segment 0 of this camera nor
    // segment 3 of the next one has changed.
    EXPECT_FLOAT_EQ(r.getDigitalZoom(2, 3), 1.0f);
    r.moveDigitalPtz(99, 0, 9, 0);
    // A move for an unknown camera is dropped, and reading its zoom gives the neutral 1.
    EXPECT_FLOAT_EQ(r.getDigitalZoom(99, 0), 1.0f);
}

// Follows one texture from its upload to its release and checks on which call each of them
// happens.
TEST(ReplayObjectPlay, AStoppedReplayFreesItsTexturesOnTheRenderThread)
{
    testsupport::TempDir dir("rtexture");
    Source s;
    auto& r = s.replay;
    ASSERT_EQ(s.load(write(dir, "one", { jpegAt(0, 0, 0) })), 1);
    r.selectCamera(1);
    r.play(0);
    ASSERT_TRUE(s.waitForStop());
    ASSERT_TRUE(r.checkForNewFrames());
    auto& c = r.getChannel(0);
    // The channel keeps ownership. The pointer stays usable because releasing a texture here
    // resets its sizes and does not delete the object.
    auto* texture = dynamic_cast<UploadedPicture*>(c.texture.get());
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->width, 64);

    // Stopping happens on the message thread, which has no GL context: the texture waits for
    // the render thread's next update and goes there, once.
    r.stopStreaming();
    EXPECT_EQ(texture->releases, 0);
    r.updateTexturesAndData();
    EXPECT_EQ(texture->releases, 1);
    // The channel forgets its texture size together with the release; the second update therefore
    // has nothing left to free, and the old picture is not uploaded again.
    EXPECT_EQ(c.textureWidth.load(), 0);
    r.updateTexturesAndData();
    EXPECT_EQ(texture->releases, 1);
    EXPECT_EQ(texture->uploads, 1);
}

TEST(ReplayObjectElectronicPtz, AFisheyeRecordingIsPannedTiltedAndZoomedThroughItsView)
{
    testsupport::TempDir dir("rfish");
    // A lens looking sideways (positive pitch): the view turns around the lens axis.
    std::vector<RecordToWrite> records = { lensRecord(0, T0, "<lensType>FishEye</lensType><lensPitch>90</lensPitch>"
                                                             "<lensProjectedDiameterToSensorHeightRatio>1</lensProjectedDiameterToSensorHeightRatio>"
                                                             "<lensCentre>0x0</lensCentre>") };
    for (int i = 0; i < 3; ++i)
        records.push_back(jpegAt(0, (uint32_t) i * 100, i));
    // The camera description stands before the pictures in the recording, so the lens is known
    // when the first picture is stored.
    Source s;
    auto& r = s.replay;
    ASSERT_EQ(s.load(write(dir, "fisheye", records)), 1);
    r.selectCamera(1);
    r.play(0);
    ASSERT_TRUE(s.waitForStop());

    // Stored as the live source stores a fisheye picture: centred in a square that holds the
    // lens circle, with a 320 x 180 dewarped view, switched off until the first move.
    EXPECT_EQ(r.getFisheyeMode(1), 2);
    EXPECT_EQ(r.getWidth(1), 64);
    // The 64 x 48 picture is stored in a square of 64, with the spare rows shared out above and
    // below it.
    EXPECT_EQ(r.getHeight(1), 64);
    EXPECT_EQ(r.getFishMapWidth(1), 320);
    EXPECT_EQ(r.getFishMapHeight(1), 180);
    EXPECT_TRUE(r.getFishIsDisabled(1, 0));
    EXPECT_FLOAT_EQ(r.getDigitalZoom(1, 0), 1.0f);
    ASSERT_TRUE(r.checkForNewFrames());

    // The same view stepped on its own gives the values the source must read back.
    kavro::Fisheye expected;
    expected.init(64, 48, 0, 0, 320, 180, 1.0f);
    expected.setMode(1, 0);
    struct View
    {
        // These are the angles the source has to report before the first move.
        float pan = juce::MathConstants<float>::halfPi, tilt = juce::MathConstants<float>::halfPi, zoom = 1.0f;
    };
    std::array<View, 3> views;
    // One Fisheye object serves three views, so the angles of view n are loaded before the move
    // and saved after it. The command becomes a bit: command 3 is passed as 8.
    auto step = [&](int n, int command, int speed) {
        expected.setAngles(views[(size_t) n].pan, views[(size_t) n].tilt, views[(size_t) n].zoom);
        expected.applyMove(1 << command, speed);
        views[(size_t) n] = { expected.getPan(), expected.getTilt(), expected.getZoom() };
    };
    auto expectView = [&](int n, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_FLOAT_EQ(r.getFishPanH(1, n), views[(size_t) n].pan);
        EXPECT_FLOAT_EQ(r.getFishPanV(1, n), views[(size_t) n].tilt);
        EXPECT_FLOAT_EQ(r.getFishZoom(1, n), views[(size_t) n].zoom);
    };
    expectView(0, "as recorded");

    // A move waits for the render thread, which hands it to the view once.
    r.moveDigitalPtz(1, 0, 3, 5);   // right
    expectView(0, "before the render thread");
    EXPECT_TRUE(r.checkForNewFrames());
    // The expected view is moved after the source has taken up its own move; until then expectView
    // has to find the old values.
    step(0, 3, 5);
    expectView(0, "panned right");
    // Makes sure that the move changed something: two views that both stood still would also
    // agree.
    EXPECT_LT(views[0].pan, juce::MathConstants<float>::halfPi - 0.01f);
    EXPECT_FALSE(r.getFishIsDisabled(1, 0));
    // The move has been used up, so without another one the view is not turned again.
    EXPECT_FALSE(r.checkForNewFrames());

    struct Move
    {
        int view, command, speed;
        const char* what;
    };
    // The moves add up, since each one starts from the angles the one before has left in the same
    // view. Their order therefore matters.
    for (const Move m : { Move { 0, 5, 5, "tilted down" }, Move { 0, 9, 5, "zoomed in: a narrower view" },
                          Move { 0, 10, 20, "zoomed out: a wider view" }, Move { 2, 7, 1, "segment 2 panned left" } })
    {
        r.moveDigitalPtz(1, m.view, m.command, m.speed);
        EXPECT_TRUE(r.checkForNewFrames()) << m.what;
        step(m.view, m.command, m.speed);
        expectView(m.view, m.what);
    }
    EXPECT_LT(views[0].tilt, juce::MathConstants<float>::halfPi - 0.01f);
    EXPECT_GT(views[2].pan, juce::MathConstants<float>::halfPi);
    // Checked after segment 2 has moved, so a state shared between segments would show up here.
    expectView(0, "segment 0 kept its view");
    EXPECT_TRUE(r.getFishIsDisabled(1, 1)) << "an untouched segment";
}

// The mode follows from the lens type and the sign of the pitch: 0 gives mode 1, a positive pitch
// 2, a negative one 4. A lens of another type gives 0 whatever its pitch, as the last case shows
// with -10.
TEST(ReplayObjectElectronicPtz, TheRecordedLensChoosesTheFisheyeMode)
{
    // Each camera description replaces the one before: a plain lens ends the dewarping.
    struct Case
    {
        const char* lens;
        int mode;
    };
    Source s;
    for (const Case c : { Case { "<lensType>FishEye</lensType><lensPitch>0</lensPitch>", 1 },
                          Case { "<lensType>FishEyeDepressive</lensType><lensPitch>12</lensPitch>", 2 },
                          Case { "<lensType>FishEye</lensType><lensPitch>-10</lensPitch>", 4 },
                          Case { "<lensType>Normal</lensType><lensPitch>-10</lensPitch>", 0 } })
    {
        SCOPED_TRACE(c.lens);
        const auto record = lensRecord(4, T0, c.lens).bytes;
        // Fed without a recording: descriptor type 12 and channel 4, read back below under the key
        // 5. Camera 1 must stay untouched throughout.
        s.replay.processFrame(descriptor(12, 4), const_cast<juce::uint8*>(record.data()), (int) record.size());
        EXPECT_EQ(s.replay.getFisheyeMode(5), c.mode);
        EXPECT_EQ(s.replay.getFisheyeMode(1), 0);
    }

    // The tile reads a camera's lens from that camera's channel, whichever camera it shows.
    const auto record = lensRecord(4, T0, "<lensType>FishEye</lensType><lensProjectedDiameterToSensorHeightRatio>1.5"
                                          "</lensProjectedDiameterToSensorHeightRatio><lensCentre>-120x80</lensCentre>").bytes;
    s.replay.processFrame(descriptor(12, 4), const_cast<juce::uint8*>(record.data()), (int) record.size());
    EXPECT_FLOAT_EQ(s.replay.getFishMapRadius(5), 1.5f);
    // The centre may be negative, so the minus sign has to survive the split of the text at the
    // "x".
    EXPECT_EQ(s.replay.getFishMapCenterX(5), -120);
    EXPECT_EQ(s.replay.getFishMapCenterY(5), 80);
    // Camera 1 has received no description and still gives the default ratio of 1.
    EXPECT_FLOAT_EQ(s.replay.getFishMapRadius(1), 1.0f);
}
