// The texts a stream carries beside its pictures, as tiles read them from the live source:
// comment texts, variable tables, analytics and debug texts, and thermal statistics.
#include "KavroTestSource.h"
#include <SysVarStoreVer2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace kavrotest;

namespace
{
void send (KavroObject& k, int type, int kind, int channel, const Bytes& payload)
{
    auto p = makePacket (type, kind, channel, payload);
    k.packetArrived (p.get());
}

Bytes text (const std::string& s)
{
    return Bytes (s.begin(), s.end());
}

// Holds a channel's lock on another thread, as the packet thread does while it writes.
class LockHolder
{
public:
    // Returns once the worker really has the lock, so the test can rely on the channel being busy.
    // It takes a second thread because a juce::CriticalSection is re-entrant and would let its own
    // thread in again.
    explicit LockHolder (juce::CriticalSection& lock)
        : worker ([&lock, this] {
              const juce::ScopedLock held (lock);
              taken.set_value();
              release.get_future().wait();
          })
    {
        taken.get_future().wait();
    }
    // After the join the lock is free again, so code behind the holder's scope finds the channel
    // available.
    ~LockHolder()
    {
        release.set_value();
        worker.join();
    }

private:
    // Declared before the worker because members are constructed in this order, and the thread
    // uses both promises as soon as it starts.
    std::promise<void> taken, release;
    std::thread worker;
};
}

TEST (KavroEmbeddedData, TextsReachTheStoreOnceAndABusyChannelIsLeftForLater)
{
    TestKavro k;
    const std::string comment = "Version: 00.03\r\nName: Gate\r\nSpeed: 42\r\n";
    const auto jpeg = encodeClip (AV_CODEC_ID_MJPEG, 80, 48, 1, AV_PIX_FMT_YUVJ420P)[0];
    send (k, 1, kavro::streamKindMime, 0, jpegWithComment (jpeg, comment));
    // A variable table comes as three type-18 packets on channel numbers 16, 17 and 18:
    // names, a second text, values. Analytics are type 16, debug texts type 17.
    send (k, 18, kavro::streamKindBinary, 15, text ("speed,heading"));
    send (k, 18, kavro::streamKindBinary, 16, text ("second,text"));
    send (k, 18, kavro::streamKindBinary, 17, text ("12,270"));
    send (k, 16, kavro::streamKindBinary, 0, text ("zones: 3"));
    send (k, 17, kavro::streamKindBinary, 0, text ("debug line"));
    auto& c = k.getChannel (0);

    EXPECT_TRUE (k.getEmbeddedData (0).contains ("Speed: 42"));
    // The flags mark texts as not yet handed over, so a call without a store must leave them set
    // or the texts would be lost.
    k.processEmbeddedData (nullptr, 0, "");
    EXPECT_TRUE (c.channelTextNew && c.embeddedText16New && c.embeddedText17New && c.embeddedText18New)
        << "without a store nothing is handed over";

    SysVarStoreVer2 store;
    {
        LockHolder packetThread (c.lock);
        EXPECT_EQ (k.getEmbeddedData (0), "") << "a busy channel gives the empty text at once";
        k.processEmbeddedData (&store, 0, "");
        // The call gives up rather than waiting for the lock, and the flags stay set, so the next
        // call delivers the same texts.
        EXPECT_EQ (store.getNumVariables(), 0);
        EXPECT_TRUE (c.embeddedText17New);
    }
    // The suffix begins with a line break so that it forms a line of its own behind the comment
    // text and is read as a separate variable.
    k.processEmbeddedData (&store, 0, "\r\nSegment: 1");
    EXPECT_FALSE (c.channelTextNew || c.embeddedText16New || c.embeddedText17New || c.embeddedText18New);
    EXPECT_EQ (store.getVariable ("NVR Analytics").toString(), "zones: 3");
    EXPECT_TRUE (store.getVariable ("NVR Debug").toString().contains ("debug line"));
    // Names and values are paired by position: "speed,heading" with "12,270" gives speed 12 and
    // heading 270. Names are case-sensitive, as Speed from the comment text holds 42 beside it.
    EXPECT_EQ (store.getVariable ("speed").toString(), "12");
    EXPECT_EQ (store.getVariable ("heading").toString(), "270");
    EXPECT_FALSE (store.getVariable ("NVR Debug").toString().contains ("zones"));
    EXPECT_FALSE (store.getVariable ("NVR Analytics").toString().contains ("debug"));
    EXPECT_EQ (store.getVariable ("Speed").toString(), "42") << "comment lines become variables";
    EXPECT_EQ (store.getVariable ("Segment").toString(), "1") << "with the tile's suffix after them";

    // Nothing new: a second call hands nothing over.
    store.setVariable ("NVR Analytics", "changed here");
    k.processEmbeddedData (&store, 0, "");
    EXPECT_EQ (store.getVariable ("NVR Analytics").toString(), "changed here");

    EXPECT_TRUE (k.getVsdData (0).isEmpty()) << "drawing commands are read only while a stream runs";
}

TEST (KavroEmbeddedData, ThermalStatisticsGoToTheNamedGlobalVariable)
{
    SysVarStoreVer2 global;
    // The global store is a pointer to this local object, so it has to be reset before the test
    // ends.
    SysVarStoreVer2::setGlobalStore (&global);
    TestKavro k;
    k.getPbmStats ("PBM-MAX,hot,0,0,2,2");
    EXPECT_FALSE (global.getVariableNames().contains ("hot")) << "no thermal picture yet";

    std::string pgm = "P5\n#THERMOPILE\n2 2\n255\n";
    Bytes thermal (pgm.begin(), pgm.end());
    // Holds both the lowest and the highest pixel value, so minimum and maximum fall on the two
    // ends of the range.
    thermal.insert (thermal.end(), { 0, 255, 255, 255 });
    k.setMaskOverlayMode (1);
    send (k, 14, kavro::streamKindBinary, 0, thermal);
    ASSERT_EQ (k.getChannel (0).bitmaps.thermal.width, 2);

    // A request needs the PBM- prefix and exactly six fields: the statistic, the variable name and
    // four numbers. With five or seven nothing is written.
    struct Case { const char* request; const char* variable; bool written; };
    for (const auto& c : { Case { "PBM-MAX,hot,0,0,2,2", "hot", true }, Case { "PBM-MIN,cold,0,0,2,2", "cold", true },
                           Case { "PBM-MAX,five,0,0,2", "five", false }, Case { "MAX,plain,0,0,2,2", "plain", false },
                           Case { "PBM-MAX,seven,0,0,2,2,9", "seven", false } })
        EXPECT_EQ (global.getVariableNames().contains (c.variable) || (k.getPbmStats (c.request), global.getVariableNames().contains (c.variable)),
                   c.written) << c.request;
    // 255 stands for the record's high end (283.1 K = 9.9 C), 0 for its low end (273.1 K = -0.1 C).
    EXPECT_NEAR ((double) global.getVariable ("hot").getValue(), 9.9, 1e-9);
    EXPECT_NEAR ((double) global.getVariable ("cold").getValue(), -0.1, 1e-9);

    {
        LockHolder packetThread (k.getChannel (0).lock);
        k.getPbmStats ("PBM-MEAN,busy,0,0,2,2");
    }
    EXPECT_FALSE (global.getVariableNames().contains ("busy")) << "a busy channel skips the statistic";
    SysVarStoreVer2::setGlobalStore (nullptr);
}

TEST (KavroEmbeddedData, DrawingCommandsAreTheRestOfEachDrawLine)
{
    struct Case { const char* comment; juce::StringArray commands; };
    // The command is what follows the first colon, so later colons stay in it. The keyword must be
    // exactly Draw: Drawing and Draw-x do not count, a Draw without a colon gives an empty
    // command, and Draw::x gives ":x".
    const Case cases[] = {
        { "Draw:t:10,10,Hello:World\r\nInfo:x\r\n", { "t:10,10,Hello:World" } },
        { "Drawing:r:1\r\nDraw-x:r:1\r\n", {} },
        { "Draw\r\nDraw::x\r\n", { "", ":x" } },
        // A bare CR ends a line as well.
        { "Draw:c:ff;r:1,2,3,4\rDraw:t:5,5,Hi\rSpeed:3\r\n", { "c:ff;r:1,2,3,4", "t:5,5,Hi" } },
    };
    for (const auto& c : cases)
    {
        // A new source for each case, so commands from an earlier comment cannot appear in the
        // list.
        TestKavro k;
        send (k, 24, kavro::streamKindBinary, 0, text (std::string ("Version: 00.03\r\nName: Gate\r\n") + c.comment));
        EXPECT_EQ (k.getVsdData (0), c.commands) << c.comment;
    }
}
