#include "PlaylistModel.h"

#include <gtest/gtest.h>
#include <functional>

namespace
{
juce::var object(std::initializer_list<std::pair<const char*, juce::var>> props)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : props)
        o->setProperty(key, value);
    return juce::var(o);
}

juce::var command(const char* action, std::initializer_list<std::pair<const char*, juce::var>> more = {})
{
    auto param = object({ { "type", 6 }, { "action", action } });
    for (const auto& [key, value] : more)
        param.getDynamicObject()->setProperty(key, value);
    return object({ { "type", "ControlModeChange" }, { "origin", "PlaylistControlComponent" }, { "param", param } });
}

juce::var status(int timeline, int offset)
{
    return object({ { "type", "Status" }, { "origin", "StreamVideo" }, { "action", "change" }, { "timeline", timeline }, { "offset", offset } });
}

juce::var event(int utc, int offset, int duration)
{
    return object({ { "utc", utc }, { "offset", offset }, { "duration", duration }, { "site_id", "S" }, { "id", "E" } });
}

// The table as the playlist's own table behaves: selecting a row asks for its replay while
// capture is off.
struct FakeTable : PlaylistModel::Table
{
    PlaylistModel* model = nullptr;
    int selected = -1;
    int refreshes = 0;
    int firstSelectedRow() const override { return selected; }
    void selectRow(int row) override
    {
        selected = row;
        if (! model->captureOn)
            model->sendPlaylistSelect(row);
    }
    void deselectRow(int row) override
    {
        if (selected == row)
            selected = -1;
    }
    void refresh() override { ++refreshes; }
};

struct Fixture
{
    juce::Array<juce::var> sent;
    FakeTable table;
    PlaylistModel model { [this](const juce::var& m) { sent.add(m); }, &table };
    Fixture() { table.model = &model; }

    juce::StringArray sentSummary()
    {
        juce::StringArray out;
        for (auto& m : sent)
            out.add(m["type"].toString() + ":" + m["action"].toString() + (m["state"].isVoid() ? "" : ":" + m["state"].toString()));
        sent.clear();
        return out;
    }
    juce::String starts() const
    {
        juce::StringArray out;
        for (int i = 0; i < model.size(); ++i)
            out.add(juce::String((int) model.getEntry(i)["utc"] + (int) model.getEntry(i)["offset"]) + "/" + model.getEntry(i)["duration"].toString());
        return out.joinIntoString(" ");
    }
};
}

TEST(PlaylistModel, CopiedEventsMergeInStartOrder)
{
    Fixture f;
    f.model.handleMessage(object({ { "type", "PlaylistChange" }, { "origin", "EventsPropertyComponent" }, { "action", "eventcopy" },
                                   { "events", juce::Array<juce::var> { event(300, 0, 5), event(200, 0, 6), event(100, 0, 7) } } }));
    EXPECT_EQ(f.starts(), "100/7 200/6 300/5") << "durations stay as copied";
    EXPECT_EQ(f.sentSummary().joinIntoString(","), "PlaylistChange:events:GotEvents,PlaylistChange:events:GotEvents");

    // Between two clips: the earlier one now ends where the new one starts, even when longer.
    f.model.addEvent(PlaylistModel::clipFromEvent(event(250, 0, 1)));
    EXPECT_EQ(f.starts(), "100/7 200/50 250/1 300/5");
    // An equal start goes after the existing clip, which then lasts 0.
    f.model.addEvent(PlaylistModel::clipFromEvent(event(250, 0, 9)));
    EXPECT_EQ(f.starts(), "100/7 200/50 250/0 250/9 300/5");
    // Appending changes nothing else; the local start ("utc" + "offset") is what orders.
    f.model.addEvent(PlaylistModel::clipFromEvent(event(100, 3600, 4)));
    EXPECT_EQ(f.starts(), "100/7 200/50 250/0 250/9 300/5 3700/4");

    // Not an array: nothing added, the reply is sent all the same.
    f.model.handleMessage(object({ { "type", "PlaylistChange" }, { "action", "eventcopy" }, { "events", "x" } }));
    EXPECT_EQ(f.model.size(), 6);
    EXPECT_EQ(f.sentSummary().joinIntoString(","), "PlaylistChange:events:GotEvents");
}

TEST(PlaylistModel, ClipsFromEvents)
{
    struct Case
    {
        juce::var event;
        const char* key;
        juce::var expected;   // void: the key is absent
    };
    const Case cases[] = {
        { object({ { "overlap", -5 } }), "overlap", 5 },
        { object({ { "siteId", "A" }, { "site_id", "B" } }), "site_id", "A" },
        { object({ { "site_id", 7 } }), "site_id", "7" },
        { object({ { "alarmText", "" }, { "details", "" } }), "details", juce::var() },
        { object({ { "alarmText", "Motion" }, { "details", "d" } }), "details", "Motion" },
        { object({ { "details", "d" } }), "details", "d" },
        { object({ { "action", "" } }), "action", "eventcopy" },
        { object({ { "action", "alarm" } }), "action", "alarm" },
        { object({}), "utc", 0 },
        { object({ { "utc", "1700000000" } }), "utc", 1700000000 },
        { object({ { "utc", 1e300 } }), "utc", 0 },
    };
    for (const auto& c : cases)
    {
        const auto clip = PlaylistModel::clipFromEvent(c.event);
        const auto* o = clip.getDynamicObject();
        if (c.expected.isVoid())
            EXPECT_FALSE(o->hasProperty(c.key)) << juce::JSON::toString(c.event);
        else
            EXPECT_EQ(clip[c.key], c.expected) << juce::JSON::toString(c.event);
    }
    EXPECT_EQ(juce::JSON::toString(PlaylistModel::clipFromEvent(object({})), true),
              R"({"action": "eventcopy", "utc": 0, "offset": 0, "id": "", "site_id": "", "phys_camera_num": 0, "alias_camera_num": 0, "overlap": 0, "ctitle": "", "duration": 0})");
}

TEST(PlaylistModel, CaptureMakesAClipPerSelectionTimedByStatusChanges)
{
    Fixture f;
    auto select = [&](int camera) {
        f.model.handleMessage(object({ { "type", "SelectionChange" }, { "origin", "SiteTree" }, { "action", "cameraSelect" }, { "id", "dev" },
                                       { "site_id", 9 }, { "phys_camera_num", camera }, { "alias_camera_num", camera }, { "title", "Cam" } }));
    };
    select(1);
    EXPECT_EQ(f.model.size(), 0) << "selections make no clip while capture is off";

    f.model.handleMessage(command("playlistChange", { { "enable", true } }));
    EXPECT_TRUE(f.model.captureOn);
    select(3);
    ASSERT_EQ(f.model.size(), 1);
    auto first = f.model.getEntry(0);
    EXPECT_EQ((int) first["utc"], 0);
    EXPECT_EQ((int) first["duration"], 0);
    EXPECT_EQ(first["details"].toString(), "Camera selection");
    EXPECT_EQ(first["site_id"].toString(), "9");
    EXPECT_EQ((int) first["overlap"], 2);
    EXPECT_EQ(first["temp_uId"].toString().length(), 6);

    f.model.handleMessage(status(1000, 3600));
    EXPECT_EQ((int) first["utc"], 1000);
    EXPECT_EQ((int) first["offset"], 3600);
    f.model.handleMessage(status(1060, 3600));
    EXPECT_EQ((int) first["utc"], 1000) << "only a clip still waiting for its start takes it";

    select(5);
    ASSERT_EQ(f.model.size(), 2);
    EXPECT_EQ((int) f.model.getEntry(0)["duration"], 60);
    EXPECT_EQ((int) f.model.getEntry(1)["utc"], 1060);
    EXPECT_EQ((int) f.model.getEntry(1)["phys_camera_num"], 5);

    // Switching capture off closes the open clip and announces the list.
    f.sent.clear();
    f.model.handleMessage(status(1090, 3600));
    f.model.handleMessage(command("playlistChange", { { "enable", false } }));
    EXPECT_EQ((int) f.model.getEntry(1)["duration"], 30);
    EXPECT_TRUE(f.model.captureUid.isEmpty());
    EXPECT_EQ(f.sentSummary().joinIntoString(","), "PlaylistChange:events:GotEvents");
}

// A tile tells the site database which camera it shows, and from when, for a segment chosen in
// it: with capture on that is a clip as well, and so is an event chosen in the event list, from
// the time the tiles go to. The tile's report that follows a selection in the site tree or the
// event list is the clip already open, and a segment deselected (camera 0) or a report from
// elsewhere makes none.
TEST(PlaylistModel, CaptureTakesTheSegmentsAndEventsChosen)
{
    Fixture f;
    auto tileSelects = [&](int camera, int timeline, const char* origin = "StreamVideo") {
        f.model.handleMessage(object({ { "origin", origin }, { "type", "SiteDatabase" }, { "action", "set_camera_selection" }, { "id", "S" },
                                       { "pid", "Qd#2" }, { "timeline", timeline }, { "camera_alias", camera } }));
    };
    auto treeSelects = [&](int camera) {
        f.model.handleMessage(object({ { "type", "SelectionChange" }, { "origin", "SiteTree" }, { "action", "cameraSelect" },
                                       { "site_id", "S" }, { "alias_camera_num", camera }, { "phys_camera_num", camera } }));
    };
    auto eventChosen = [&](int camera, int utc) {
        f.model.handleMessage(object({ { "type", "SelectionChange" }, { "origin", "EventsComponent" }, { "action", "event_select" }, { "id", "E" },
                                       { "site_id", "S" }, { "utc", utc }, { "offset", 3600 }, { "phys_camera_num", camera },
                                       { "alias_camera_num", camera }, { "timeline", 1 } }));
    };
    tileSelects(2, 1000);
    eventChosen(2, 1000);
    EXPECT_EQ(f.model.size(), 0) << "choices make no clip while capture is off";
    f.model.handleMessage(command("playlistChange", { { "enable", true } }));
    // Before any report of the tiles' times a site-tree selection's clip waits for its start:
    // the tile's report of the camera gives it.
    treeSelects(1);
    tileSelects(1, 900);
    EXPECT_EQ(f.starts(), "900/0");
    f.model.handleMessage(command("playlistClear"));
    f.model.handleMessage(status(1000, 0));

    struct Step
    {
        const char* what;
        std::function<void()> act;
        const char* clips;   // the start/duration of every clip afterwards
    };
    const Step steps[] = {
        { "a segment chosen", [&] { tileSelects(2, 1000); }, "1000/0" },
        { "the same segment chosen again", [&] { tileSelects(2, 1001); }, "1000/0" },
        { "a segment deselected", [&] { tileSelects(0, 1002); }, "1000/0" },
        { "a report that is not a tile's", [&] { tileSelects(3, 1003, "DecoderView"); }, "1000/0" },
        { "a camera chosen in the site tree",
          [&] {
              f.model.handleMessage(status(1030, 0));
              treeSelects(3);
          },
          "1000/30 1030/0" },
        { "the tile's report of that camera", [&] { tileSelects(3, 1031); }, "1000/30 1030/0" },
        { "an event of camera 4 chosen",
          [&] {
              f.model.handleMessage(status(1040, 0));
              eventChosen(4, 2000);
          },
          "1000/30 1030/10 5600/0" },
        { "the tile's report of the event's camera", [&] { tileSelects(4, 1040); }, "1000/30 1030/10 5600/0" },
        { "the event list's row that says it found none",
          [&] {
              f.model.handleMessage(object({ { "type", "SelectionChange" }, { "origin", "EventsComponent" }, { "action", "event_select" },
                                             { "id", "" }, { "site_id", "" }, { "utc", -2 }, { "offset", 0 }, { "phys_camera_num", 1 },
                                             { "alias_camera_num", 0 }, { "timeline", 0 } }));
          },
          "1000/30 1030/10 5600/0" },
        // The tiles last reported a time before that event: its clip lasts its least length,
        // not a negative time or nothing.
        { "another event of that camera", [&] { eventChosen(4, 2300); }, "1000/30 1030/10 5600/10 5900/0" },
    };
    for (const auto& step : steps)
    {
        step.act();
        EXPECT_EQ(f.starts(), step.clips) << step.what;
    }
    EXPECT_EQ((int) f.model.getEntry(2)["alias_camera_num"], 4);
    EXPECT_EQ(f.model.getEntry(2)["site_id"].toString(), "S");
}

// A captured clip lasts until the next choice, but never less than a clip that can be played
// and downloaded: two choices in one second made a clip of 0 s (whose download asked the device
// for one picture and never ended), and the last one of 1 s. Each clip carries its camera's
// title, and an event's clip the event's text and at least the event's length, as the event's
// copy to the playlist does: they carried no title and read "Camera selection".
TEST(PlaylistModel, CapturedClipsHaveAPlayableLengthTheCamerasTitleAndTheEventsText)
{
    Fixture f;
    f.model.handleMessage(command("playlistChange", { { "enable", true } }));
    f.model.handleMessage(status(1000, 0));
    // A segment chosen in a tile, another in the same second, an event, and the site tree.
    f.model.handleMessage(object({ { "origin", "StreamVideo" }, { "type", "SiteDatabase" }, { "action", "set_camera_selection" }, { "id", "S" },
                                   { "pid", "Qd#2" }, { "timeline", 1000 }, { "camera_alias", 2 }, { "title", "Yard" }, { "phys_camera_num", 6 } }));
    f.model.handleMessage(object({ { "origin", "StreamVideo" }, { "type", "SiteDatabase" }, { "action", "set_camera_selection" }, { "id", "S" },
                                   { "pid", "Qd#2" }, { "timeline", 1000 }, { "camera_alias", 3 }, { "title", "Gate" }, { "phys_camera_num", 7 } }));
    f.model.handleMessage(status(1001, 0));
    f.model.handleMessage(object({ { "type", "SelectionChange" }, { "origin", "EventsComponent" }, { "action", "event_select" }, { "id", "E" },
                                   { "site_id", "S" }, { "utc", 2000 }, { "offset", 0 }, { "phys_camera_num", 4 }, { "alias_camera_num", 4 },
                                   { "timeline", 2002 }, { "ctitle", "Dock" }, { "alarmText", "Door forced" }, { "duration", 25 } }));
    f.model.handleMessage(status(2003, 0));
    f.model.handleMessage(object({ { "type", "SelectionChange" }, { "origin", "SiteTree" }, { "action", "cameraSelect" }, { "site_id", "S" },
                                   { "alias_camera_num", 1 }, { "phys_camera_num", 1 }, { "title", "Lobby" } }));
    f.model.handleMessage(status(2004, 0));
    f.model.handleMessage(command("playlistChange", { { "enable", false } }));

    EXPECT_EQ(f.starts(), "1000/10 1000/10 2000/25 2003/10") << "no clip lasts less than it can be played";
    struct Expected
    {
        const char* title;
        int phys;
        const char* details;
    };
    const Expected expected[] = { { "Yard", 6, "Camera selection" }, { "Gate", 7, "Camera selection" }, { "Dock", 4, "Door forced" },
                                  { "Lobby", 1, "Camera selection" } };
    for (int i = 0; i < 4; ++i)
    {
        const auto clip = f.model.getEntry(i);
        EXPECT_EQ(clip["ctitle"].toString(), expected[i].title) << i;
        EXPECT_EQ((int) clip["phys_camera_num"], expected[i].phys) << i;
        EXPECT_EQ(clip["details"].toString(), expected[i].details) << i;
    }

    // A choice kept for longer than the least length lasts until the next one.
    f.model.handleMessage(command("playlistClear"));
    f.model.handleMessage(command("playlistChange", { { "enable", true } }));
    f.model.handleMessage(status(5000, 0));
    f.model.handleMessage(object({ { "type", "SelectionChange" }, { "origin", "SiteTree" }, { "action", "cameraSelect" }, { "site_id", "S" },
                                   { "alias_camera_num", 1 }, { "phys_camera_num", 1 }, { "title", "Lobby" } }));
    f.model.handleMessage(status(5040, 0));
    f.model.handleMessage(command("playlistChange", { { "enable", false } }));
    EXPECT_EQ(f.starts(), "5000/40");
}

TEST(PlaylistModel, PlayingSelectsEachClipInTurnAndEndsAfterTheLast)
{
    Fixture f;
    f.model.addEvent(object({ { "utc", 1000 }, { "offset", 0 }, { "overlap", 2 }, { "duration", 10 }, { "id", "a" }, { "site_id", "S" },
                              { "phys_camera_num", 0 }, { "alias_camera_num", 0 } }));
    f.model.addEvent(object({ { "utc", 1020 }, { "offset", 0 }, { "overlap", 0 }, { "duration", 5 }, { "phys_camera_num", 4 }, { "alias_camera_num", 2 } }));

    f.model.handleMessage(command("playlistPlay", { { "enable", false }, { "play", true } }));
    EXPECT_TRUE(f.model.playing);
    EXPECT_EQ(f.table.selected, 0);
    ASSERT_EQ(f.sent.size(), 2);
    const auto select = f.sent[0];
    EXPECT_EQ(select["action"].toString(), "playlist_select");
    EXPECT_EQ(select["origin"].toString(), "PlaylistComponent");
    EXPECT_EQ((int) select["utc"], 998) << "replay starts the overlap early";
    EXPECT_EQ((int) select["timeline"], 1000);
    EXPECT_EQ((int) select["phys_camera_num"], 1) << "camera 0 is played as camera 1";
    EXPECT_EQ((int) select["alias_camera_num"], 1);
    EXPECT_EQ(f.sent[1]["action"].toString(), "PlaylistCaptureStart");
    f.sent.clear();

    f.model.handleMessage(status(1010, 0));
    EXPECT_EQ(f.table.selected, 0) << "the end itself is still inside the clip";
    f.model.handleMessage(status(1011, 0));
    EXPECT_EQ(f.table.selected, 1);
    f.model.handleMessage(status(1021, 0));
    f.model.handleMessage(status(1026, 0));
    EXPECT_EQ(f.table.selected, -1);
    EXPECT_FALSE(f.model.playing);
    EXPECT_EQ(f.sentSummary().joinIntoString(","), "SelectionChange:playlist_select,PlaylistChange:PlaylistCaptureEnd");

    // Status messages are ignored once neither capturing nor playing.
    f.model.handleMessage(status(5000, 7));
    EXPECT_EQ(f.model.lastTimeline, 1026);
}

// The tiles go on reporting where they were (live, or the clip before) until the replay of a
// clip they were sent to shows its first pictures: those reports neither end the clip nor skip
// the next. Play starts at the clip the operator chose.
TEST(PlaylistModel, PlayStartsAtTheChosenClipAndEachClipEndsOnlyOnceItsReplayReachedIt)
{
    Fixture f;
    for (const int utc : { 1000, 1100, 1200 })
        f.model.addEvent(object({ { "utc", utc }, { "offset", 0 }, { "overlap", 2 }, { "duration", 30 }, { "id", juce::String(utc) },
                                  { "site_id", "S" }, { "phys_camera_num", 1 }, { "alias_camera_num", 1 } }));
    f.table.selectRow(1);
    f.sent.clear();
    f.model.handleMessage(command("playlistPlay", { { "enable", false }, { "play", true } }));
    ASSERT_EQ(f.table.selected, 1);
    EXPECT_EQ((int) f.sent[0]["timeline"], 1100);

    struct Step
    {
        int timeline;   // a tile's report
        int row;        // the clip played afterwards, -1 when none
    };
    const Step steps[] = {
        { 50000, 1 },   // still live: the replay has not begun
        { 1029, 1 },    // the first clip's last picture
        { 1098, 1 },    // the replay reached the clip, from its pre-roll
        { 1130, 1 },    // its end is inside it
        { 1131, 2 },    // past it: the next clip
        { 1131, 2 },    // the clip before, reported again
        { 50000, 2 },
        { 1205, 2 },
        { 1231, -1 },   // past the last: done
    };
    for (const auto& step : steps)
    {
        f.model.handleMessage(status(step.timeline, 0));
        EXPECT_EQ(f.table.selected, step.row) << "after a report of " << step.timeline;
    }
    EXPECT_FALSE(f.model.playing);
}

TEST(PlaylistModel, CommandsAndIntake)
{
    Fixture f;
    f.model.handleMessage(command("playlistArchive"));
    EXPECT_TRUE(f.sent.isEmpty()) << "an empty list is not archived";

    f.model.handleMessage(object({ { "type", "PlaylistChange" }, { "origin", "MainActions" }, { "action", "open_playlist" }, { "currentDir", "/media/lists" },
                                   { "list", juce::Array<juce::var> { event(10, 0, 1), event(5, 0, 1) } } }));
    EXPECT_EQ(f.starts(), "5/1 10/1");
    EXPECT_EQ(f.model.currentDir, "/media/lists");
    f.sent.clear();

    f.model.handleMessage(command("playlistArchive"));
    ASSERT_EQ(f.sent.size(), 1);
    EXPECT_EQ(f.sent[0]["type"].toString(), "SiteDatabase");
    EXPECT_EQ(f.sent[0]["action"].toString(), "export_playlist");
    EXPECT_EQ((int) f.sent[0]["mode"], 1);
    EXPECT_EQ(f.sent[0]["currentDir"].toString(), "/media/lists");
    EXPECT_EQ(f.sent[0]["list"].getArray()->size(), 2);
    f.sent.clear();

    // "update" counts only while capturing; messages of its own origin and non-JSON are ignored.
    f.model.handleMessage(object({ { "type", "PlaylistChange" }, { "action", "update" }, { "events", juce::Array<juce::var> { event(1, 0, 1) } } }));
    f.model.actionListenerCallback(R"({"type":"PlaylistChange","origin":"PlaylistComponent","action":"eventcopy","events":[{"utc":2}]})");
    f.model.actionListenerCallback("{not json");
    EXPECT_EQ(f.model.size(), 2);
    EXPECT_TRUE(f.sent.isEmpty());

    // A command of another kind stops playing and changes nothing else.
    f.model.playing = true;
    f.model.handleMessage(object({ { "type", "ControlModeChange" }, { "param", object({ { "type", 3 }, { "action", "playlistClear" } }) } }));
    EXPECT_FALSE(f.model.playing);
    EXPECT_EQ(f.model.size(), 2);

    // Editing changes the selected clip only.
    f.model.applyEntryEdit(7, 8, 9);
    EXPECT_EQ(f.starts(), "5/1 10/1") << "no row selected";
    f.table.selected = 1;
    f.model.applyEntryEdit(70, 8, 9);
    EXPECT_EQ((int) f.model.getEntry(1)["utc"], 70);
    EXPECT_EQ((int) f.model.getEntry(1)["overlap"], 9);

    f.model.handleMessage(command("playlistClear"));
    EXPECT_EQ(f.model.size(), 0);
    EXPECT_TRUE(f.model.getList().isVoid());
    EXPECT_EQ(f.sentSummary().joinIntoString(","), "PlaylistChange:events:Empty");

    f.model.handleMessage(object({ { "type", "SelectionChange" }, { "action", "disconnect" } }));
    EXPECT_EQ(f.sentSummary().joinIntoString(","), "PlaylistChange:PlaylistCaptureEnd");
}

namespace
{
// id/start/duration of every clip, in list order.
juce::String clipsOf(const PlaylistModel& model)
{
    juce::StringArray out;
    for (int i = 0; i < model.size(); ++i)
    {
        const auto clip = model.getEntry(i);
        out.add(clip["id"].toString() + "/" + juce::String((int) clip["utc"] + (int) clip["offset"]) + "/" + clip["duration"].toString());
    }
    return out.joinIntoString(" ");
}
} // namespace

// A list taken in one pass is the list that adding its events one after another gives, order
// and durations alike: onto an empty list or one that holds clips, with equal starts, in any
// order.
TEST(PlaylistModel, EventsTakenInOnePassGiveTheListOfAddingThemOneByOne)
{
    juce::Random random(20240611);
    int id = 0;
    const auto events = [&](int count) {
        juce::Array<juce::var> list;
        for (int i = 0; i < count; ++i)
            list.add(object({ { "utc", 100 * random.nextInt(8) }, { "offset", 50 * random.nextInt(3) }, { "duration", random.nextInt(30) },
                              { "site_id", "S" }, { "id", "E" + juce::String(id++) } }));
        return list;
    };
    for (int round = 0; round < 300; ++round)
    {
        const auto first = events(random.nextInt(6));
        const auto then = events(1 + random.nextInt(12));
        Fixture inOnePass, oneByOne;
        inOnePass.model.setEvents(first);
        inOnePass.model.setEvents(then);
        for (const auto* list : { &first, &then })
            for (const auto& e : *list)
                oneByOne.model.addEvent(PlaylistModel::clipFromEvent(e));
        ASSERT_EQ(clipsOf(inOnePass.model), clipsOf(oneByOne.model)) << "round " << round;
    }
}

// A playlist holds at most maximumEntries clips: the first ones given are taken, the rest left out.
TEST(PlaylistModel, AListBeyondTheLimitIsCutToItsFirstEntries)
{
    Fixture f;
    juce::Array<juce::var> many;
    for (int i = 0; i < PlaylistModel::maximumEntries + 50; ++i)
        many.add(event(1000 + i, 0, 1));
    f.model.setEvents(many);
    ASSERT_EQ(f.model.size(), PlaylistModel::maximumEntries);
    EXPECT_EQ((int) f.model.getEntry(PlaylistModel::maximumEntries - 1)["utc"], 1000 + PlaylistModel::maximumEntries - 1);
    f.model.setEvents({ event(1, 0, 1) });
    EXPECT_EQ(f.model.size(), PlaylistModel::maximumEntries);
    EXPECT_EQ((int) f.model.getEntry(0)["utc"], 1000) << "a full list takes no more";
}
