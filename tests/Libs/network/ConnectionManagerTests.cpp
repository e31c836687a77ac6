/*
 * Checks the request strings that a connection manager builds for live, monitor and replay
 * commands, and the state it carries from one command to the next. A table runs each case on a
 * fresh manager, first a setup step and then a command, and compares the request and the
 * remembered command name. Further tests follow the id: when a replay keeps it, when a new one is
 * drawn, and that managers made on several threads never share one. The others cover what a
 * rebuilt request repeats, which setters report a change, and how an address splits into host,
 * port and https flag.
 */
#include "ConnectionManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <thread>

namespace
{
// The id of live, freeze and monitor requests is random: the table compares the rest.
juce::String withoutId(const juce::String& request, int& id)
{
    // "...&json=1&id=4821" becomes "...&json=1&id=*" with id 4821. The id is the last item of a
    // request, so cutting here keeps all the others; the 4 skips "&id=" itself. A request without
    // an id comes back unchanged with id 0.
    const int at = request.indexOf("&id=");
    if (at < 0)
    {
        id = 0;
        return request;
    }
    id = request.substring(at + 4).getIntValue();
    return request.substring(0, at) + "&id=*";
}

// An expected string that ends in "&id=*" marks a request whose id is random; otherwise the whole
// string must match.
struct RequestCase
{
    const char* name;
    std::function<void(ConnectionManager&)> setup;
    std::function<juce::String(ConnectionManager&)> command;
    const char* expected;
    // The remembered name can differ from the control item that is sent: frame advance sends FFWD
    // but is remembered as FADV.
    const char* commandAfter;
};

const char* const options = "&txmode=binary&xml=1&json=1";
}

TEST(ConnectionManager, BuildsEveryCommandsRequest)
{
    auto none = [](ConnectionManager&) {};
    const std::string opt = options;
    // Replay commands keep the id they find, so those cases set 77 to have a fixed string; live,
    // freeze and monitor draw their own. A time of 0 is left out, except by fastForwardUtc, which
    // sends time=0. The sequence mask is written in hex, so 0x11 gives seq=11. Camera 0 drops the
    // cam item, which leaves "?&control=". Going to a time paused adds fields=1, and a negative
    // fast forward adds pframes=on.
    const std::vector<RequestCase> cases = {
        { "live defaults", none, [](auto& c) { return c.live(); },
          "/display_pic.cgi?cam=1&res=default&format=default&txmode=binary&xml=1&json=1&id=*", "LIVE" },
        { "freeze camera 3", [](auto& c) { c.setCamera(3); }, [](auto& c) { return c.freeze(); },
          "/display_pic.cgi?cam=3&fields=1&xml=1&json=1&id=*", "FREEZE" },
        { "monitor drops audio and sequence", [](auto& c) { c.setSequenceMask(0x11); c.setCamera(2); c.setAudioEnabled(1); c.setSequenceMask(0x5); },
          [](auto& c) { return c.monitor(); },
          "/monitor.cgi?monitor=1&res=default&format=default&txmode=binary&xml=1&json=1&id=*", "MONITOR" },
        { "live with audio and mask", [](auto& c) { c.setAudioEnabled(1); c.setAudioChannel(2); c.setSequenceMask(0x11); },
          [](auto& c) { return c.live(); },
          "/display_pic.cgi?cam=1&audmode=inline&audio=2&seq=11&res=default&format=default&txmode=binary&xml=1&json=1&id=*", "LIVE" },
        { "camera 0 starts with the control item", [](auto& c) { c.setCamera(0); c.setId(77); },
          [](auto& c) { return c.gotoUtcPlay(0); }, "/replay_pic.cgi?&control=PLAY&txmode=binary&xml=1&json=1&id=77", "PLAY" },
        { "goto local playing", [](auto& c) { c.setId(77); }, [](auto& c) { return c.gotoLocal(1000, true); },
          "/replay_pic.cgi?cam=1&control=PLAY&local=1000&txmode=binary&xml=1&json=1&id=77", "PLAY" },
        { "goto local paused at 0", [](auto& c) { c.setId(77); }, [](auto& c) { return c.gotoLocal(0, false); },
          "/replay_pic.cgi?cam=1&control=PLAY&fields=1&txmode=binary&xml=1&json=1&id=77", "PLAY" },
        { "goto utc paused", [](auto& c) { c.setId(77); }, [](auto& c) { return c.gotoUtc(1700000000, false); },
          "/replay_pic.cgi?cam=1&control=PLAY&fields=1&time=1700000000&txmode=binary&xml=1&json=1&id=77", "PLAY" },
        { "goto utc playing", [](auto& c) { c.setId(77); }, [](auto& c) { return c.gotoUtcPlay(5); },
          "/replay_pic.cgi?cam=1&control=PLAY&time=5&txmode=binary&xml=1&json=1&id=77", "PLAY" },
        { "fast forward backwards in P-frames", [](auto& c) { c.setId(77); }, [](auto& c) { return c.fastForward(-2, 0); },
          "/replay_pic.cgi?cam=1&control=FFWD&ffmult=-2&pframes=on&txmode=binary&xml=1&json=1&id=77", "FFWD" },
        { "rewind from a time", [](auto& c) { c.setId(77); }, [](auto& c) { return c.rewind(4, 5000); },
          "/replay_pic.cgi?cam=1&control=RWND&ffmult=4&time=5000&txmode=binary&xml=1&json=1&id=77", "RWND" },
        { "fast forward utc keeps time 0", [](auto& c) { c.setId(77); }, [](auto& c) { return c.fastForwardUtc(0); },
          "/replay_pic.cgi?cam=1&time=0&control=FFWD&txmode=binary&xml=1&json=1&id=77", "FFWD" },
        { "frame advance", [](auto& c) { c.setId(77); }, [](auto& c) { return c.frameAdvance(); },
          "/replay_pic.cgi?cam=1&control=FFWD&fields=1&pframes=on&txmode=binary&xml=1&json=1&id=77", "FADV" },
        { "frame reverse", [](auto& c) { c.setId(77); }, [](auto& c) { return c.frameReverse(); },
          "/replay_pic.cgi?cam=1&control=RWND&fields=1&txmode=binary&xml=1&json=1&id=77", "FRWD" },
        { "stop", [](auto& c) { c.setId(77); }, [](auto& c) { return c.stop(0); },
          "/replay_pic.cgi?cam=1&control=STOP&fields=1&txmode=binary&xml=1&json=1&id=77", "STOP" },
        { "halt", [](auto& c) { c.setId(77); }, [](auto& c) { return c.stop(1); },
          "/replay_pic.cgi?cam=1&control=STOP&fields=1&halt=1&txmode=binary&xml=1&json=1&id=77", "STOP" },
        { "unknown command", [](auto& c) { c.setId(77); }, [](auto& c) { return c.buildRequest("SLOW", 3, 0); },
          "/replay_pic.cgi?cam=1&control=SLOW&txmode=binary&xml=1&json=1&id=77", "SLOW" },
        { "every flag in order",
          [](auto& c) { c.setId(77); c.setSystemVariables(1); c.setReportCameraFailure(true); c.setAllowRedirect(1); c.setDbProxy(1);
                        // setPFrames(0) is what puts pframes=on into this stop request; the plain
                        // stop case has none. The extra parameters are inserted as given, so they
                        // bring their own "&", and they come just before the id.
                        c.setDuration(60); c.setPFrames(0); c.setExtraParameters("&extra=x"); },
          [](auto& c) { return c.stop(0); },
          "/replay_pic.cgi?cam=1&control=STOP&fields=1&svars=on&txmode=binary&repcamfail=1&allowredirect=1&dbproxy=1&duration=60"
          "&pframes=on&xml=1&json=1&extra=x&id=77", "STOP" },
        { "id 0 is left out", [](auto& c) { c.setId(0); }, [](auto& c) { return c.stop(0); },
          "/replay_pic.cgi?cam=1&control=STOP&fields=1&txmode=binary&xml=1&json=1", "STOP" },
        { "resolution and empty format", [](auto& c) { c.setResolution("hi"); c.setFormat(""); }, [](auto& c) { return c.live(); },
          "/display_pic.cgi?cam=1&res=hi&format=mp4&txmode=binary&xml=1&json=1&id=*", "LIVE" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new manager for each case, so that no option set by one case shows up in the next.
        ConnectionManager cm;
        c.setup(cm);
        int id = 0;
        const bool randomId = juce::String(c.expected).endsWith("&id=*");
        const auto request = c.command(cm);
        EXPECT_EQ(randomId ? withoutId(request, id) : request, juce::String(c.expected));
        EXPECT_EQ(cm.getCommand(), juce::String(c.commandAfter));
        if (randomId)
        {
            // The id sent must also be the one the manager keeps, because later replay commands
            // repeat it.
            EXPECT_EQ(id, cm.getId());
            // 0 is outside the range because a request with id 0 carries no id item at all.
            EXPECT_TRUE(id > 0 && id < 100000) << id;
        }
    }
}

TEST(ConnectionManager, OneReplayKeepsItsIdAndPlayAfterLiveTakesANewOne)
{
    ConnectionManager cm;
    cm.setAddress("10.0.0.5");
    int liveId = 0;
    withoutId(cm.live(), liveId);

    // Play after live starts a new replay: new id (unless the random draw repeats, 1 in 100000).
    std::vector<int> ids;
    // Each round goes live again, since only a play that follows live draws a new id.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        cm.live();
        const int before = cm.getId();
        cm.gotoUtcPlay(0);
        ids.push_back(cm.getId() != before ? 1 : 0);
    }
    // Two of three are enough, so a single repeated draw does not fail the test.
    EXPECT_GE(std::count(ids.begin(), ids.end(), 1), 2);

    const int replayId = cm.getId();
    // A braced list is evaluated from left to right, so these run in this order on one manager
    // before the loop body starts. The halt in the middle does not end the replay: the commands
    // after it, the last play included, still carry the id.
    for (auto request : { cm.fastForward(2, 0), cm.stop(1), cm.gotoUtc(100, true), cm.frameAdvance(), cm.gotoUtcPlay(0) })
        EXPECT_TRUE(request.endsWith("&id=" + juce::String(replayId))) << request;
}

// A layout makes the tiles of one recorder at once, each with its own stream and so its own
// manager. Each manager seeded its own generator with the clock's milliseconds, and managers made
// in the same millisecond drew the same id: a halt for one replay then named the other's stream
// too. Managers made together, on one thread or on several, and the new ids their live streams
// draw, never repeat among the managers that exist.
TEST(ConnectionManager, ManagersMadeAtOnceHoldDistinctIds)
{
    // 800 managers share 99999 possible ids. Independent draws would give about 800 * 799 / 2 /
    // 99999 = 3.2 equal pairs, so ids that are merely random would nearly always fail here.
    constexpr int perThread = 200, threads = 4;
    std::vector<std::unique_ptr<ConnectionManager>> managers(perThread * threads);
    std::vector<std::thread> makers;
    // Each thread fills its own 200 slots, thread 3 for example 600 to 799, and the vector already
    // has its full size. The slots therefore need no lock; only the drawing of ids is contended.
    for (int t = 0; t < threads; ++t)
        makers.emplace_back([&managers, t] {
            for (int i = 0; i < perThread; ++i)
                managers[(size_t) (t * perThread + i)] = std::make_unique<ConnectionManager>();
        });
    // All makers must be done before the slots are read.
    for (auto& m : makers)
        m.join();

    // The set drops repeats, so its size equals the number of managers only if no two ids are
    // equal.
    const auto distinctIds = [&] {
        std::set<int> ids;
        for (const auto& m : managers)
        {
            EXPECT_TRUE(m->getId() > 0 && m->getId() < 100000) << m->getId();
            ids.insert(m->getId());
        }
        return ids.size();
    };
    EXPECT_EQ(distinctIds(), managers.size()) << "ids drawn when the managers were made";
    // Each manager draws again while the other 799 still hold theirs, so a new id has to miss both
    // the old ids and those already redrawn. The vector keeps all of them alive up to the last
    // check.
    for (auto& m : managers)
    {
        m->setAddress("10.0.0.5");
        m->live();
        m->gotoUtcPlay(0);
    }
    EXPECT_EQ(distinctIds(), managers.size()) << "ids of the replays that followed live";
}

TEST(ConnectionManager, RebuildRepeatsTheLastCommandWithoutItsSecondValue)
{
    ConnectionManager cm;
    cm.setId(5);
    // Without a host there is nothing to ask, so the result is empty even though an id is set.
    EXPECT_EQ(cm.rebuildRequest(), juce::String()) << "no host yet";
    cm.setAddress("cam.local:8080");

    // The time is the second value of a play, so the rebuilt request has no time=1234.
    cm.gotoUtc(1234, true);
    EXPECT_EQ(cm.rebuildRequest(), juce::String("/replay_pic.cgi?cam=1&control=PLAY&txmode=binary&xml=1&json=1&id=5"));

    // The first value, the speed 4, is repeated as ffmult=4, while the start time 5000 is dropped.
    // The new resolution does not appear, as replay requests have no res item.
    cm.rewind(4, 5000);
    cm.setResolution("lo");
    EXPECT_EQ(cm.rebuildRequest(), juce::String("/replay_pic.cgi?cam=1&control=RWND&ffmult=4&txmode=binary&xml=1&json=1&id=5"));
}

TEST(ConnectionManager, OptionSettersReportChanges)
{
    ConnectionManager cm;
    // A setter returns true only if the stored value changes, so setting a default on a new
    // manager reports false.
    EXPECT_FALSE(cm.setResolution("default"));
    EXPECT_TRUE(cm.setResolution("hi"));
    EXPECT_FALSE(cm.setFormat("default"));
    // An empty format is stored as mp4, which is why setting "mp4" next is no change.
    EXPECT_TRUE(cm.setFormat(""));
    EXPECT_FALSE(cm.setFormat("mp4"));
    EXPECT_FALSE(cm.setAudioChannel(1));
    EXPECT_TRUE(cm.setAudioChannel(3));
    EXPECT_TRUE(cm.setExtraParameters("&a=1"));
    EXPECT_FALSE(cm.setExtraParameters("&a=1"));

    EXPECT_FALSE(cm.setCamera(1));
    EXPECT_TRUE(cm.setCamera(4));
    // 0x30 has bits 4 and 5 set. The camera becomes the lowest of them counted from 1, so bit 4
    // gives camera 5.
    EXPECT_TRUE(cm.setSequenceMask(0x30));
    EXPECT_EQ(cm.getCamera(), 5);
    EXPECT_FALSE(cm.setSequenceMask(0x30));
    EXPECT_TRUE(cm.setCamera(5)) << "leaving a sequence counts as a change even for the same camera";
    // The call before has already left the sequence, so now neither the camera nor the mode
    // changes.
    EXPECT_FALSE(cm.setCamera(5));
}

TEST(ConnectionManager, SplitsAddresses)
{
    struct Case
    {
        const char* address;
        const char* host;
        int port;
        bool https;
    };
    // A port in the address wins; without one it is 443 for https and 80 otherwise. The scheme is
    // matched without regard to case and is not part of the host.
    const Case cases[] = {
        { "192.168.1.20", "192.168.1.20", 80, false },
        { "192.168.1.20:8080", "192.168.1.20", 8080, false },
        { "https://192.168.1.20:8443", "192.168.1.20", 8443, true },
        { "https://192.168.1.20", "192.168.1.20", 443, true },
        { "HTTP://device.example", "device.example", 80, false },
        { "http://device.example:81", "device.example", 81, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.address);
        ConnectionManager cm;
        // A new manager has no host, so the first address is a change in each case.
        EXPECT_TRUE(cm.setAddress(c.address));
        EXPECT_EQ(cm.getHost(), juce::String(c.host));
        EXPECT_EQ(cm.getPort(), c.port);
        EXPECT_EQ(cm.isHttpsAddress(), c.https);
        EXPECT_FALSE(cm.setAddress(c.address)) << "same host is no change";
    }
    ConnectionManager cm;
    cm.setAddress("a:81");
    // An empty address clears the host, and that counts as a change because one was set.
    EXPECT_TRUE(cm.setAddress(""));
    EXPECT_EQ(cm.getHost(), juce::String());
}
