// The video view with recording fake sources: how camera replies become sources (created,
// shared between segments, released on the message thread), its message handling with bad and
// late input, its stored state through the view, drops, and the source reports that arrive on
// other threads.
#include "TileTestSupport.h"
#include <TileMessages.h>
#include <VideoViewEditBase.h>
#include <atomic>
#include <thread>

using namespace tiletest;
using juce::var;

namespace
{
// Builds four consecutive cameras of one site, where the number in the id and the camera number
// passed on are the same. With the prefix "DEVABC-" and first = 5 the list holds DEVABC-5 to
// DEVABC-8 with the numbers 5 to 8. Tests that check channel masks rely on that match.
var quadCameras (const char* site, const char* idPrefix, int first = 1)
{
    juce::Array<var> list;
    for (int i = 0; i < 4; ++i)
    {
        // The string needs a name of its own, because toRawUTF8 returns a pointer into it that
        // must stay valid while camera() reads it.
        const auto id = juce::String (idPrefix) + juce::String (first + i);
        list.add (camera (site, id.toRawUTF8(), first + i));
    }
    return list;
}

// Reads a store variable as text, so that a published JSON status can be searched, compared whole
// or parsed again by the caller.
juce::String globalText (SysVarStoreVer2& store, const char* name) { return store.getVariableValue (name).toString(); }
}

// Pins the defaults before any message has been delivered. Other tests build on them, for example
// on the limits 100 and 300 and on an active segment of -1, which means that none is chosen.
TEST_F (ViewTest, ANewViewStartsInFullLiveWithLabelsOn)
{
    EXPECT_EQ (view->getLayoutMode(), 0);
    EXPECT_EQ (view->getResolution(), juce::String ("hi"));
    EXPECT_EQ (view->getPlaybackState(), juce::String ("Live"));
    EXPECT_EQ (view->getTimeLock(), 1);
    EXPECT_EQ (view->getActiveSegment(), -1);
    const auto o = view->getOptions();
    EXPECT_EQ (o.thermopileLow, 100);
    EXPECT_EQ (o.thermopileHigh, 300);
    EXPECT_TRUE (o.displayTimedateOverlays);
    EXPECT_FALSE (o.displayAct || o.displayVmd || o.displayVsd || o.displayTxtInImg || o.displayCameraDirectionArrows || o.resetEZoom);
    EXPECT_EQ (view->getNumSources(), 0);
    EXPECT_NE (dynamic_cast<VideoViewEditBase*> (view->getEditor()), nullptr) << "the property page is made with the view";

    // The object lives on the stack, while a var counts references and deletes its object when the
    // last one goes. The check below therefore wraps a heap clone and not this object.
    juce::DynamicObject state;
    view->getStateVar (state);
    EXPECT_EQ (json (var (state.clone().get())),
               R"({"pid": "TILE1", "mode": 0, "active_segment": -1, "res": "hi", "cameraList": [{"site_id": null, "alias_camera_num": null}], "site_id": null, "alias_camera_num": null})");
    EXPECT_TRUE (globalText (*global, "decoder_layout").contains ("\"displayMode\": 0")) << "the status is published at once";
    EXPECT_EQ (globalText (*global, "decoder_layout"), globalText (*global, "Main_layout")) << "and again under the tile's name";
}

// Follows one selection from the request to the published status, then sends a second reply for
// the same device. The ids differ only after the dash, and with connection_legacy set the four
// cameras become channels of a single source.
TEST_F (ViewTest, FourCamerasOfOneMultiChannelDeviceShareOneSource)
{
    selectAndAnswer ("get_camera_list", quadCameras ("S1", "DEVABC-"), { { "connection_legacy", 1 } }, { { "mode", 1 } });

    ASSERT_EQ (factory->created(), 1) << "the next three cameras find the first source";
    EXPECT_TRUE (factory->at (0).multiChannel);
    // One source serves all four segments, so the single recorded call list holds the calls made
    // for each of them in turn.
    auto* s = factory->source (0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (view->getSegmentSource (i), s) << "segment " << i;
        EXPECT_EQ (view->getSegmentEntry (i)["uid"], var ("DEVABC")) << "the source's identifier goes into the entry";
    }
    // The first camera alone causes no selectSequence. When the second is set, cameras 1 and 2
    // give bits 0 and 1, which is 3; the third adds 4 for 7 and the fourth adds 8 for 15.
    EXPECT_EQ (s->callsTo ("selectSequence").joinIntoString (" "), "selectSequence(3,0) selectSequence(7,0) selectSequence(15,0)")
        << "one mask bit per physical camera once two segments show the device";
    EXPECT_EQ (s->count ("live"), 1) << "with the time lock on, every source goes live once the reply is applied";
    EXPECT_EQ (s->callsTo ("setHost").joinIntoString (" "), "setHost(127.0.0.1:8090)");

    const auto selection = host.last ("SiteDatabase", "set_camera_selection");
    EXPECT_EQ (selection["id"], var ("S1"));
    EXPECT_EQ (selection["pid"], var ("TILE1")) << "no reply is read: the plain pid";
    EXPECT_EQ (host.of ("StreamVideo", "change").size(), 1) << "the layout switch is announced";
    EXPECT_EQ (host.last ("StreamVideo", "change")["origin"], var ("VideoViewComponent"));

    // The status is published as JSON text, so it is parsed back here to reach the details of
    // single segments.
    const auto status = juce::JSON::parse (globalText (*global, "decoder_layout"));
    ASSERT_EQ (status["segment_details"].size(), 4);
    EXPECT_EQ (status["segment_details"][3]["status"], var ("Connected"));
    EXPECT_EQ (status["resolution"], var ("hi"));

    // A second reply for the device halts its stream before the cameras are set again.
    s->clearCalls();
    deliver (reply ("get_camera_list", "ignore", quadCameras ("S1", "DEVABC-", 5), { { "connection_legacy", 1 } }));
    EXPECT_EQ (factory->created(), 1);
    ASSERT_FALSE (s->calls().isEmpty());
    EXPECT_EQ (s->calls()[0], juce::String ("halt()"));
    // The entries not yet replaced still count: the mask ends with the four new cameras.
    EXPECT_EQ (s->callsTo ("selectSequence").joinIntoString (" "), "selectSequence(30,0) selectSequence(60,0) selectSequence(120,0) selectSequence(240,0)");
}

TEST_F (ViewTest, EachCameraOfAGroupIsAskedForOverItsOwnSitesScheme)
{
    // A quad of two sites: the reply's entries carry their sites' addresses and schemes, the
    // group itself none.
    view->setLayoutMode (1, false);
    // These ids share a prefix too, but the reply carries no connection_legacy, and each camera
    // gets a source of its own. That is what lets every source have its own address and scheme.
    auto cameras = quadCameras ("S1", "G-");
    for (int i = 0; i < 4; ++i)
    {
        // The var in the array only refers to its object, so a property set through this pointer
        // changes the entry that is sent below.
        auto* entry = cameras[i].getDynamicObject();
        entry->setProperty ("url", i < 2 ? "plain:80" : "secure:443");
        entry->setProperty ("connection_https", i < 2 ? 0 : 1);
    }
    deliver (reply ("get_camera_group", "ignore", cameras));
    ASSERT_EQ (factory->created(), 4);
    for (int i = 0; i < 4; ++i)
    {
        // The view hands out its sources by their general type; the cast gets back to the fake,
        // which has the recorded calls.
        auto* s = dynamic_cast<FakeSource*> (view->getSegmentSource (i));
        ASSERT_NE (s, nullptr) << "segment " << i;
        EXPECT_EQ (s->callsTo ("setHost").joinIntoString (" "), i < 2 ? "setHost(plain:80)" : "setHost(secure:443)");
        // Exactly one setHttps call is expected for each source. A source first set up with one
        // scheme and then corrected would show two calls and fail here.
        EXPECT_EQ (s->callsTo ("setHttps").joinIntoString (" "), i < 2 ? "setHttps(0)" : "setHttps(1)") << "segment " << i;
    }
}

// Walks sources through their whole life: created by a reply, seen by a render pass, released by a
// later reply, and deleted. The counts of created and living fakes show at each step which sources
// were kept, which wait and which are gone.
TEST_F (ViewTest, CamerasAreCreatedOnceSharedAndReleasedOnTheMessageThread)
{
    view->setLayoutMode (1, false);
    deliver (reply ("get_camera_list", "ignore", quadCameras ("S1", "A-")));
    ASSERT_EQ (factory->created(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (factory->at (i).kind, TileSourceFactory::Kind::device);

    // The render pass has uploaded for the first two; the next reply keeps A-3 and A-4, moves
    // them, and brings two new cameras.
    std::thread ([&] { view->updateSources(); }).join();
    // The pointers are taken now because the factory returns null for a source once it is
    // destroyed. a1 and a2 stand for the cameras that go, a3 for one that stays.
    auto* a1 = factory->source (0);
    auto* a2 = factory->source (1);
    auto* a3 = factory->source (2);
    // Clearing the records makes every count below cover the second reply alone; the live calls of
    // the first would otherwise be mixed in.
    for (int i = 0; i < 4; ++i)
        factory->source (i)->clearCalls();
    deliver (reply ("get_camera_list", "ignore",
                    array ({ camera ("S1", "A-3", 3), camera ("S1", "A-4", 4), camera ("S1", "B-1", 5), camera ("S1", "B-2", 6) })));
    // Four sources from the first reply plus two for B-1 and B-2. A-3 and A-4 are found again by
    // their identity although they move from segments 2 and 3 to segments 0 and 1.
    EXPECT_EQ (factory->created(), 6);
    EXPECT_EQ (view->getSegmentSource (0), a3);
    // a1 and a2 can still be read here although no segment shows them: they have been rendered, so
    // their deletion waits for another render pass.
    EXPECT_EQ (a1->callsTo ("stop").joinIntoString (" "), "stop() stopStreaming()");
    EXPECT_EQ (a2->callsTo ("stop").joinIntoString (" "), "stop() stopStreaming()");
    EXPECT_EQ (a1->count ("live"), 0) << "a source no segment needs is stopped before the others are told to play";
    // The kept camera stays on its stream; only the new ones are asked for theirs.
    EXPECT_EQ (a3->count ("live"), 0);
    EXPECT_EQ (factory->source (4)->count ("live"), 1);
    EXPECT_EQ (factory->source (5)->count ("live"), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE (view->getSegmentSource (i), a1);

    // Both released sources wait for one more render pass, which frees their textures on the
    // render thread; then the message thread deletes them.
    EXPECT_EQ (factory->alive(), 6);
    // The render pass alone deletes nothing. It lets go of the two sources on its own thread, and
    // the deletion follows when the message thread handles its queue, which is why the next line
    // pumps messages.
    std::thread ([&] { view->updateSources(); }).join();
    ASSERT_TRUE (pumpUntil ([&] { return factory->alive() == 4; }));
    EXPECT_EQ (view->getNumSources(), 4);
    // The factory records the thread on which each fake was destroyed, and the test body runs on
    // the message thread, so its own id is the one to compare with.
    for (const auto& id : factory->destroyedOn())
        EXPECT_EQ (id, std::this_thread::get_id()) << "sources are deleted on the message thread";
    EXPECT_EQ (factory->source (0), nullptr);
    EXPECT_EQ (factory->source (1), nullptr);

    // Sources the render pass never saw have no textures and go at once.
    deliver (reply ("get_camera_list", "ignore", quadCameras ("S1", "C-")));
    // Four C cameras plus A-3, A-4, B-1 and B-2, all of which a render pass has seen by now.
    EXPECT_EQ (factory->alive(), 8) << "the four the render pass saw wait for it";
    deliver (reply ("get_camera_list", "ignore", quadCameras ("S1", "D-")));
    // Six so far, four C and four D. Of these, the four D cameras are shown and the four earlier
    // rendered ones still wait, which makes the eight alive below.
    EXPECT_EQ (factory->created(), 14);
    EXPECT_EQ (factory->alive(), 8) << "the C cameras were never rendered and are gone";
    std::thread ([&] { view->updateSources(); }).join();
    ASSERT_TRUE (pumpUntil ([&] { return factory->alive() == 4; }));
}

TEST_F (ViewTest, ACameraListShorterThanTheLayoutEmptiesTheRest)
{
    // The quad layout has four segments, so a list of three leaves segment 3 without a camera. Its
    // entry and its source both have to go, or the old picture would stay beside the new list.
    view->setLayoutMode (1, false);
    deliver (reply ("get_camera_list", "ignore", quadCameras ("S1", "A-")));
    deliver (reply ("get_camera_list", "ignore", array ({ camera ("S1", "A-1", 1), camera ("S1", "A-2", 2), camera ("S1", "A-3", 3) })));
    EXPECT_TRUE (view->getSegmentEntry (3).isVoid());
    EXPECT_EQ (view->getSegmentSource (3), nullptr);
    // A-1 to A-3 are found again and nothing new is made, so the count stays at the four of the
    // first reply.
    EXPECT_EQ (factory->created(), 4);
    ASSERT_TRUE (pumpUntil ([&] { return factory->alive() == 3; })) << "A-4 is released";

    // No cameras at all: the active segment shows the timed-out picture, nothing else changes.
    deliver (reply ("get_camera_list", "ignore", array ({})));
    // Being shown as empty and having no source are separate states: segment 0 reports empty while
    // it still holds the source of A-1.
    EXPECT_TRUE (view->isSegmentEmpty (0));
    EXPECT_EQ (view->getSegmentSource (0), factory->source (0));
}

// In the Full layout a second camera replaces the first, and some settings of the old source move
// to the new one. The values are set by hand on the first fake so that each can be recognised on
// the second.
TEST_F (ViewTest, ANewConnectionInFullTakesOverTheSiteRequestAndHalfItsSpeeds)
{
    deliver (reply ("get_camera", "ignore", array ({ camera ("S1", "A-1", 1) })));
    ASSERT_EQ (factory->created(), 1);
    auto* first = factory->source (0);
    first->setRequestId (4711);
    // Half of 8 is 4. Half of 1 would be 0 in whole numbers, so the rewind speed of 1 shows the
    // lower bound: it stays 1.
    first->setFastForwardSpeed (8);
    first->setRewindSpeed (1);

    deliver (reply ("get_camera", "ignore", array ({ camera ("S1", "A-2", 2) })));
    ASSERT_EQ (factory->created(), 2);
    auto* second = factory->source (1);
    EXPECT_EQ (second->callsTo ("setRequestId").joinIntoString (" "), "setRequestId(4711)");
    EXPECT_EQ (second->callsTo ("setFastForwardSpeed").joinIntoString (" "), "setFastForwardSpeed(4)");
    EXPECT_EQ (second->callsTo ("setRewindSpeed").joinIntoString (" "), "setRewindSpeed(1)");
}

// Each case restores a stored state, answers with one camera and compares the calls the new source
// received. The request text is put together in a fixed order: the view's own append, the reply's
// append_all, then the parts added by the display options.
TEST_F (ViewTest, StoredViewsAndTheRequestTextOfNewSources)
{
    // state is what the layout stored and appendAll is what the reply brings; requestText and zoom
    // are the values expected at the source.
    struct Case
    {
        const char* what;
        var state;
        const char* appendAll;
        const char* requestText;
        const char* zoom;
    };
    const Case cases[] = {
        { "plain", object ({ { "append", "&fps=5" } }), "&all=1", "&fps=5&all=1", "2.5" },
        { "arrows and overlays", object ({ { "append", "&fps=5" }, { "displayCameraDirectionArrows", true }, { "ScaldraOverlays", true } }),
          "&all=1", "&fps=5&all=1&svars=on&overlay=pbm", "2.5" },
        { "stored zoom not restored", object ({ { "resetEZoom", true } }), "", "", "1" },
    };
    for (const auto& c : cases)
    {
        // A new factory and a new view for each case restart the created() count and leave no
        // options behind from the case before.
        factory = std::make_shared<FakeFactory>();
        view = makeView ("TILE1");
        view->restoreState (c.state);
        auto cam = camera ("S1", "A-1", 3);
        cam.getDynamicObject()->setProperty ("ptz", object ({ { "preset", 2 }, { "z", 2.5 }, { "x", 0.1 }, { "y", 0.2 } }));
        deliver (reply ("get_camera", "ignore", array ({ cam }), { { "append_all", c.appendAll } }));
        ASSERT_EQ (factory->created(), 1) << c.what;
        auto* s = factory->source (0);
        EXPECT_EQ (s->callsTo ("setAppendString").joinIntoString (" "), juce::String ("setAppendString(") + c.requestText + ")") << c.what;
        // With resetEZoom the stored 2.5 gives way to a zoom of 1, while the stored pan of 0.1 and
        // 0.2 is still applied in every case, as the next check shows.
        EXPECT_EQ (s->callsTo ("setDigitalZoom").joinIntoString (" "), juce::String ("setDigitalZoom(3,0,") + c.zoom + ")") << c.what;
        EXPECT_EQ (s->callsTo ("setDigitalPan").joinIntoString (" "), "setDigitalPanX(3,0,0.1) setDigitalPanY(3,0,0.2)") << c.what;
    }
}

TEST_F (ViewTest, EveryReplyOverwritesTheLiveLimits)
{
    view->setLayoutMode (1, false);
    // The first reply sets one limit and the second names none. A limit missing from a reply
    // counts as 0 and does not keep its old value, so hi goes from 4 back to 0.
    deliver (reply ("get_camera_list", "ignore", quadCameras ("S1", "A-"), { { "max_live_multiway_hi", 4 } }));
    auto l = view->getLiveLimits();
    EXPECT_EQ (l.hi, 4);
    EXPECT_EQ (l.med + l.lo + l.replay, 0);
    deliver (reply ("get_camera_list", "ignore", quadCameras ("S1", "A-")));
    l = view->getLiveLimits();
    EXPECT_EQ (l.hi + l.med + l.lo + l.replay, 0);
}

// The reply's servtype chooses the kind of source: 1 makes a replay source from a list of files, 2
// makes a multicast source from the camera's data object.
TEST_F (ViewTest, RecordedFilesAndMulticastSources)
{
    // The hook runs when the fake is created, so the records are there before the view opens the
    // files and announces the event list. Setting them after the reply would be too late for that
    // message.
    factory->onCreate = [] (FakeSource& s) { s.setRecords ({ "event 1", "event 2" }); };
    deliver (reply ("get_camera", "ignore", array ({ camera ("F", "F-1", 1) }),
                    { { "servtype", 1 }, { "site_id", "F" }, { "files", array ({ "/rec/a.par", "/rec/b.par" }) }, { "timeline", 1700000000 } }));
    ASSERT_EQ (factory->created(), 1);
    ASSERT_NE (factory->source (0), nullptr);
    EXPECT_EQ (factory->at (0).kind, TileSourceFactory::Kind::replay);
    // The fake records the number of files passed, here the two paths of the reply.
    EXPECT_EQ (factory->source (0)->callsTo ("openFileList").joinIntoString (" "), "openFileList(2)");
    EXPECT_EQ (view->getPlaybackState(), juce::String ("Play")) << "recordings play";
    const auto events = host.last ("EventsChange", "listupdate");
    EXPECT_EQ (json (events["list"]), R"(["event 1", "event 2"])");
    EXPECT_EQ (events["timeline"], var (1700000000));

    // Empties the tile first, so that the multicast camera starts without a recording before it.
    view->disconnectAll();
    auto multicast = camera ("M", "M-1", 1);
    multicast.getDynamicObject()->setProperty (
        "data", object ({ { "join", "239.1.2.3" }, { "port", 5004 }, { "attribs", array ({ "a=rtpmap:96 H264/90000", "a=fmtp:96 x" }) } }));
    deliver (reply ("get_camera", "ignore", array ({ multicast }), { { "servtype", 2 }, { "site_id", "M" } }));
    ASSERT_EQ (factory->created(), 2);
    ASSERT_NE (factory->source (1), nullptr);
    EXPECT_EQ (factory->at (1).kind, TileSourceFactory::Kind::multicast);
    auto* m = factory->source (1);
    EXPECT_EQ (m->callsTo ("joinMulticast").joinIntoString (" "), "joinMulticast(239.1.2.3,5004)");
    // The attribute lines reach the source as one text in their original order, with a newline
    // between them.
    EXPECT_EQ (m->callsTo ("setMulticastParameter").joinIntoString (" "), "setMulticastParameter(a=rtpmap:96 H264/90000\na=fmtp:96 x)");
    EXPECT_EQ (view->getSegmentEntry (0)["uid"], var ("M-1"));
}

// Every request that expects an answer carries the tile's pid, a # and a part that changes from
// request to request. The view uses it to tell a late answer from the one it waits for.
TEST_F (ViewTest, AReplyToAnEarlierSelectionIsDropped)
{
    // Selects camera 1 of a site as the site tree would and returns the pid of the request the
    // view then made.
    auto select = [&] (const char* site) {
        deliver (object ({ { "type", "SelectionChange" }, { "origin", "SiteTreeComponent" }, { "action", "cameraSelect" },
                           { "site_id", site }, { "alias_camera_num", 1 } }));
        return lastRequestPid();
    };
    const auto first = select ("A");
    const auto second = select ("B");
    EXPECT_TRUE (first.startsWith ("TILE1#"));
    EXPECT_NE (first, second);
    // The tile part of the old pid still matches, so this test alone would let the late reply
    // through. What drops it is the comparison with the latest request.
    EXPECT_TRUE (tile::isReplyForTile (first, "TILE1"));

    deliver (reply ("get_camera", first, array ({ camera ("A", "A-1", 1) }), { { "site_id", "A" } }));
    EXPECT_EQ (factory->created(), 0) << "the late reply for camera A is dropped";
    deliver (reply ("get_camera", second, array ({ camera ("B", "B-1", 1) }), { { "site_id", "B" } }));
    ASSERT_EQ (factory->created(), 1);
    EXPECT_EQ (factory->source (0)->getSiteId(), juce::String ("B"));

    // After a disconnect, no reply to a request made before it brings cameras back.
    deliver (object ({ { "type", "SelectionChange" }, { "action", "disconnect" } }));
    // This pid was accepted a moment ago. The disconnect has made it stale, so the same reply no
    // longer creates a source and the entry stays empty.
    deliver (reply ("get_camera", second, array ({ camera ("B", "B-1", 1) }), { { "site_id", "B" } }));
    EXPECT_EQ (factory->created(), 1);
    EXPECT_TRUE (view->getSegmentEntry (0).isVoid());

    // Replies for every tile, and replies with the plain pid (requests of the host's key bar).
    deliver (reply ("get_camera", "ignore", array ({ camera ("C", "C-1", 1) })));
    deliver (reply ("get_camera", "TILE1", array ({ camera ("D", "D-1", 1) })));
    // One source for B and one each for C and D. Neither "ignore" nor the plain pid is tied to a
    // request, so the disconnect does not shut them out.
    EXPECT_EQ (factory->created(), 3);
    deliver (reply ("get_camera", "OTHER#5", array ({ camera ("E", "E-1", 1) })));
    EXPECT_EQ (factory->created(), 3) << "another tile's reply";
}

// Sends wrong types, values out of range and texts that are not messages, one after another into
// the same view. State carries over from message to message, so each one also meets whatever the
// earlier ones left behind.
TEST_F (ViewTest, MessagesOfTheWrongShapeAreDroppedOrClamped)
{
    view->setLayoutMode (1, false);
    deliver (reply ("get_camera_list", "ignore", quadCameras ("S1", "A-")));
    const char* messages[] = {
        R"({"type": "PluginModeChange", "action": "activeSegment", "activeSegment": 99})",
        R"({"type": "PluginModeChange", "action": "activeSegment", "activeSegment": -5})",
        R"({"type": "PluginModeChange", "action": "activeSegment", "activeSegment": "two"})",
        R"({"type": "PluginModeChange", "action": "change", "mode": 1000})",
        R"({"type": "PluginModeChange", "action": "change", "mode": -9})",
        R"({"type": "PluginModeChange", "action": "change", "mode": 1e300})",
        R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "action": "get_camera_list", "pid": "ignore", "data": "text"})",
        R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "action": "get_camera_list", "pid": "ignore", "data": {"cameraList": {"a": 1}}})",
        R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "action": "get_camera_list", "pid": "ignore", "data": {"cameraList": [null, 5, "x", []]}})",
        R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "action": "get_camera", "pid": "ignore", "mode": "x", "data": {"cameraList": [{"site_id": [1], "alias_camera_num": {"a": 2}, "ptz": 7}]}})",
        R"({"type": "SiteDatabase_Response", "origin": "SiteDatabase", "action": "get_camera_group", "pid": "ignore", "mode": 77, "utc": "soon", "prevent_camera_select": "yes"})",
        R"({"type": "SelectionChange", "action": "cameraSelect", "site_id": {"x": 1}, "alias_camera_num": "abc", "mode": [3]})",
        R"({"type": "SelectionChange", "action": "cameraCustomSelect", "ids": 5, "cameras": null, "mode": "q"})",
        R"({"type": "SelectionChange", "action": "get_camera_group", "origin": "KavroHD", "data": 12})",
        R"({"type": "DisplayOptions", "displayAct": [1], "append": {"a": 1}, "thermopile_fc_low_limit": "cold"})",
        R"({"type": "ScriptChange", "action": "asyncCommand", "url": 5})",
        R"({"type": "ConnectionStatus", "action": "status"})",
        R"({"type": "PluginModeChange", "action": "change", "mode": 1})",
        R"(not json)",
        R"([1, 2, 3])",
        R"(null)",
        "",
    };
    // The view has to stay usable after each message and not only at the end. The mode must be
    // within 0 to 7, the active segment must exist in the current layout or be -1, and painting
    // and a source update must get through.
    for (const auto* m : messages)
    {
        view->actionListenerCallback (m);
        EXPECT_GE (view->getLayoutMode(), 0) << m;
        EXPECT_LE (view->getLayoutMode(), 7) << m;
        // The upper bound depends on the mode, so it is worked out again each time. In a quad, for
        // instance, only -1 to 3 are allowed, and 99 must not be stored as it is.
        const int active = view->getActiveSegment();
        EXPECT_TRUE (active >= -1 && active < tile::segmentCount (view->getLayoutMode())) << m << " left segment " << active;
        juce::Image image (juce::Image::RGB, 640, 480, true);
        juce::Graphics g (image);
        view->paint (g);
        view->updateSources();
    }
    // The last well-formed change in the list asks for mode 1. The four texts after it are not
    // message objects and must leave that mode alone.
    EXPECT_EQ (view->getLayoutMode(), 1);

    // Zero-sized tiles paint and take drops.
    for (int mode : { 0, 3, 7 })
    {
        // The drop below switches to mode 2, so each round sets its own mode again before the tile
        // shrinks to nothing.
        view->setLayoutMode (mode, true);
        view->setSize (0, 0);
        juce::Image image (juce::Image::RGB, 4, 4, true);
        juce::Graphics g (image);
        view->paint (g);
        // The point 5,5 lies outside a tile of size 0, so there is no cell it could fall into and
        // no cell size to divide by. The layout change carried by the drop still has to happen.
        juce::DragAndDropTarget::SourceDetails drop (object ({ { "type", "DisplayPlugin" }, { "mode", 2 } }), nullptr, { 5, 5 });
        view->itemDropped (drop);
        EXPECT_EQ (view->getLayoutMode(), 2);
    }
}

// Shows which messages the view acts on, judged by their origin and by whether the tile is the
// active one, and which way a message takes that the view posts itself.
TEST_F (ViewTest, TheRouterDropsItsOwnAndMainContentMessages)
{
    view->setLayoutMode (1, false);
    host.clear();

    // Own broadcasts are dropped even when they look like a reply to this tile.
    deliver (reply ("get_camera_list", "TILE1", quadCameras ("S1", "A-"), {}, { { "origin", "StreamVideo" } }));
    EXPECT_EQ (factory->created(), 0);

    deliver (object ({ { "type", "PluginModeChange" }, { "origin", "Palette" }, { "action", "activeSegment" }, { "activeSegment", 2 } }));
    EXPECT_EQ (view->getActiveSegment(), 2);
    EXPECT_EQ (host.of ("ActionMessage").size(), 1) << "and it still announces the change";

    deliver (object ({ { "type", "DisplayOptions" }, { "origin", "MainContentComponent" }, { "displayAct", true } }));
    EXPECT_FALSE (view->getOptions().displayAct) << "display options from the main content are dropped";
    deliver (object ({ { "type", "DisplayOptions" }, { "origin", "ToolsPanel" }, { "displayAct", true } }));
    EXPECT_TRUE (view->getOptions().displayAct);
    // A message without option fields must change nothing: a missing field means that the option
    // stays as it is, not that it is switched off.
    const auto before = view->getOptions();
    deliver (object ({ { "type", "DisplayOptions" } }));
    EXPECT_EQ (view->getOptions().displayAct, before.displayAct);
    EXPECT_EQ (view->getOptions().append, before.append);

    // Only the active tile answers a status question.
    deliver (object ({ { "type", "ConnectionStatus" }, { "action", "status" } }));
    EXPECT_EQ (host.of ("StreamVideo", "status").size(), 0);
    // Selecting the tile is announced at once, and the same question that went unanswered above
    // now gets a reply with the mode and the segment set earlier in this test.
    view->setSelected (true);
    EXPECT_EQ (host.last ("StreamVideo", "change")["windowName"], var ("Main"));
    deliver (object ({ { "type", "ConnectionStatus" }, { "action", "status" } }));
    const auto status = host.last ("StreamVideo", "status");
    EXPECT_EQ (status["mode"], var (1));
    EXPECT_EQ (status["active_segment"], var (2));

    // With the time lock off a posted message acts here; with it on it goes up unchanged.
    const auto change = object ({ { "type", "PluginModeChange" }, { "origin", "Timeline" }, { "action", "change" }, { "mode", 3 } });
    view->postVar (change);
    EXPECT_EQ (view->getLayoutMode(), 1);
    // Two vars that hold objects are equal only if they refer to the same object, so this shows
    // that the very message was passed up. The layout is still 1 because the view did not act on
    // it.
    EXPECT_EQ (host.all().getLast(), change);
    view->setTimeLock (0);
    view->postVar (change);
    EXPECT_EQ (view->getLayoutMode(), 3);
}

// Reports come from worker threads, while the host may only be called on the message thread. The
// test reports from a thread, joins it and then pumps messages, so that the hand-over itself is
// what gets tested.
TEST_F (ViewTest, SourceReportsCrossToTheMessageThreadAndOnlyTheActiveCameraIsHeard)
{
    view->setLayoutMode (1, false);
    deliver (reply ("get_camera_list", "ignore", quadCameras ("S1", "A-")));
    view->setActiveSegment (1);
    // The reply fills the segments in order, so fake 1 belongs to the active segment 1, and fake 2
    // to a segment that is shown but not active.
    auto* active = factory->source (1);
    auto* other = factory->source (2);
    host.clear();

    const auto status = object ({ { "type", "Status" }, { "timeline", 1700000123 }, { "offset", 3600 }, { "sstate", "Play" } });
    std::thread ([&] { active->report (status); }).join();
    EXPECT_TRUE (host.of ("Status").isEmpty()) << "a tile that is not the active one hears nothing";

    view->setSelected (true);
    // Selecting the tile announces itself to the host, so the record is cleared again before the
    // reports are sent.
    host.clear();
    std::thread ([&] {
        other->report (status);
        active->report (status);
    }).join();
    ASSERT_TRUE (pumpUntil ([&] { return host.of ("Status").size() == 1; }));
    EXPECT_FALSE (host.calledOffTheMessageThread());
    const auto heard = host.last ("Status");
    // The view adds fields of its own to the report: the quad's layout mode, and a limit of 0
    // because the camera reply named none.
    EXPECT_EQ (heard["displayMode"], var (1));
    EXPECT_EQ (heard["max_live_multiway_hi"], var (0));
    EXPECT_EQ (view->getPlaybackState(), juce::String ("Play"));
    // Copies of a var share one object. Fields added straight to the received message would
    // therefore show up in the source's own, so the view has to extend a copy.
    EXPECT_FALSE (status.hasProperty ("displayMode")) << "the source's own message is left as it was";

    // The header starts as all zeros and gets its magic value and a channel number. The number is
    // looked for again at the host, to show that header and samples arrive together.
    AudioBlockHeader header {};
    header.magic = AudioBlockHeader::magicValue;
    header.channel = 3;
    const std::vector<juce::uint8> samples { 1, 2, 3, 4, 5 };
    std::thread ([&] {
        other->reportAudio (header, samples, 2);
        active->reportAudio (header, samples, 2);
    }).join();
    // Both sources deliver the same samples, so the count of one block is what shows that only the
    // active camera is heard.
    ASSERT_TRUE (pumpUntil ([&] { return host.audioBlocks().size() == 1; }));
    EXPECT_EQ (host.audioBlocks()[0].samples, samples);
    EXPECT_EQ (host.audioBlocks()[0].headerChannel, 3u);
    EXPECT_FALSE (host.calledOffTheMessageThread());

    // A report that arrives after the view is gone is dropped with it.
    std::thread ([&] { active->report (status); }).join();
    view.reset();
    EXPECT_TRUE (flushMessages());
}

// Restores a state in which the options differ from the defaults, saves it again and compares
// field by field. An option that is read but not written, or the other way round, shows up by
// name.
TEST_F (ViewTest, StoredStateRoundTripsThroughTheView)
{
    const auto state = juce::JSON::parse (R"({"id": "RESTORED", "mode": 2, "append": "&a=1", "preserve": false,
        "ThermopileMax": 250, "ThermopileMin": 150, "SmokeExclude": true, "SmokeSelected": true, "SmokeEroded": true,
        "SmokeOverlay": 1, "Thermopile": 2, "ScaldraOverlays": true, "displayAct": true, "displayVmd": true, "displayVsd": true,
        "displayTxtInImg": true, "displayTimedateOverlays": false, "displayCameraDirectionArrows": true, "resetEZoom": true})");
    view->restoreState (state);
    EXPECT_EQ (view->getPid(), juce::String ("RESTORED"));
    // The stored state names no resolution, so it follows from the layout: mode 2 gives "lo",
    // where a new view in mode 0 has "hi".
    EXPECT_EQ (view->getResolution(), juce::String ("lo"));
    // The layout stores tenths of a degree and the tile variables hold whole degrees, so 250
    // becomes 25 and 150 becomes 15.
    EXPECT_EQ (view->getTileVariables()->getVariableValue ("tMax"), var (25));
    EXPECT_EQ (view->getTileVariables()->getVariableValue ("tMin"), var (15));

    auto saved = object ({});
    view->saveState (saved);
    for (const auto& p : state.getDynamicObject()->getProperties())
    {
        if (p.name.toString() != "id")
        {
            // Comparing the JSON text also tells types apart: a true that came back as 1 would be
            // equal in number but not in text.
            EXPECT_EQ (json (saved[p.name]), json (p.value)) << p.name.toString();
        }
    }
    EXPECT_FALSE (saved.hasProperty ("id")) << "the layout keeps the id";

    // The limits saved are the tile variables' whole degrees.
    view->getTileVariables()->setVariable ("tMax", "30");
    view->saveState (saved);
    EXPECT_EQ (saved["ThermopileMax"], var (300));
}

// Stores the connections of one view, restores them into a second one and checks the request that
// brings the cameras back. The request goes out wrapped in a delayed command and not directly.
TEST_F (ViewTest, PreservedCamerasAreAskedForOnceTheLayoutHasLoaded)
{
    view->setLayoutMode (1, false);
    deliver (reply ("get_camera_list", "ignore", quadCameras ("S1", "A-")));
    // Option 19 stores the current connections, which is what puts savedConnectionDetails into the
    // saved state.
    view->toggleDisplayOption (19);
    EXPECT_FALSE (host.of ("LayoutChanged").isEmpty()) << "storing the connections changes the layout";
    auto saved = object ({});
    view->saveState (saved);
    EXPECT_EQ (saved["savedConnectionDetails"]["cameraList"].size(), 4);

    // Set explicitly, because the stored cameras are asked for only when the state says that they
    // are to be preserved.
    saved.getDynamicObject()->setProperty ("preserve", true);
    auto restored = makeView ("TILE2");
    // Clears what the first view and the making of the second one sent, so that the command found
    // below comes from the restore.
    host.clear();
    restored->restoreState (saved);
    EXPECT_EQ (restored->getLayoutMode(), 1);
    EXPECT_EQ (restored->getResolution(), juce::String ("hi")) << "the resolution stored with the connections";
    const auto wrapped = host.last ("AsyncCommand");
    ASSERT_TRUE (wrapped.isObject());
    EXPECT_EQ (wrapped["delay"], var ("200"));
    EXPECT_EQ (wrapped["cmd"]["action"], var ("get_camera_group"));
    // The two lists belong together by position, one entry for each segment. That is why the site
    // is repeated four times although all the cameras are on S1.
    EXPECT_EQ (wrapped["cmd"]["id"], var ("S1,S1,S1,S1"));
    EXPECT_EQ (wrapped["cmd"]["camera_alias_group"], var ("1,2,3,4"));
    // The saved state carries no id, so the restored view asks under its own pid, with a request
    // part that lets it recognise the answer.
    EXPECT_TRUE (wrapped["cmd"]["pid"].toString().startsWith ("TILE2#"));

    // A restore that preserves but stores no cameras asks for nothing.
    host.clear();
    auto again = makeView ("TILE3");
    again->restoreState (object ({ { "preserve", true }, { "mode", 1 } }));
    EXPECT_TRUE (host.of ("AsyncCommand").isEmpty());
}

TEST_F (ViewTest, DropsOnTheView)
{
    using Details = juce::DragAndDropTarget::SourceDetails;
    // The type is compared exactly, including case, which is why "cameraitem" is refused while
    // "CameraItem" is taken.
    const std::pair<const char*, bool> kinds[] = { { "CameraItem", true }, { "SiteItem", true }, { "DisplayPlugin", true },
                                                   { "GaugePlugin", true }, { "MediaPlugin", false }, { "cameraitem", false } };
    for (const auto& [type, interested] : kinds)
        EXPECT_EQ (view->isInterestedInItem (Details (object ({ { "type", type } }), nullptr, {})), interested) << type;

    view->itemDropped (Details (object ({ { "type", "DisplayPlugin" }, { "mode", 3 } }), nullptr, { 1, 1 }));
    EXPECT_EQ (view->getLayoutMode(), 3);
    EXPECT_EQ (view->getActiveSegment(), -1) << "the layout switch clears the active segment";

    // With 300 by 100 pixels and three columns in two rows, a cell is 100 by 50. The point 10,99
    // is column 0 in row 1, so segment 1 * 3 + 0 = 3.
    view->setLayoutMode (2, false);
    view->setSize (300, 100);
    view->itemDropped (Details (object ({ { "type", "GaugePlugin" }, { "name", "g" } }), nullptr, { 10, 99 }));
    EXPECT_EQ (view->getActiveSegment(), 3) << "row 1 of the 6-way grid";
    const auto gauge = host.last ("itemDropped", "GaugePlugin");
    // The host gets the drop position in the view's coordinates, not counted from the corner of
    // the segment that was hit.
    EXPECT_EQ (gauge["X"], var (10));
    EXPECT_EQ (gauge["Y"], var (99));
    EXPECT_EQ (gauge["description"]["name"], var ("g"));

    host.clear();
    view->itemDropped (Details (object ({ { "type", "CameraItem" }, { "action", "cameraDrag" }, { "site_id", "S7" }, { "alias_camera_num", 2 } }),
                                nullptr, { 299, 10 }));
    // 299,10 is the last pixel column of the view: column 2 in row 0, so segment 2. The camera
    // request goes out only after this segment has become the active one.
    EXPECT_EQ (view->getActiveSegment(), 2);
    const auto request = host.last ("SiteDatabase", "get_camera");
    EXPECT_EQ (request["id"], var ("S7"));
    EXPECT_EQ (request["camera_alias"], var (2));

    view->setLayoutMode (0, false);
    view->itemDropped (Details (object ({ { "type", "SiteItem" } }), nullptr, { 200, 90 }));
    EXPECT_EQ (view->getActiveSegment(), -1) << "a drop on a Full tile never selects a segment";
}

TEST_F (ViewTest, SegmentDetailsArePublishedWhenTheyChangeNotOnEveryPaint)
{
    view->setLayoutMode (1, false);
    deliver (reply ("get_camera_list", "ignore", quadCameras ("S1", "A-")));
    // Counts how often the published variable reports a change. The counter is atomic, so it can
    // be read whatever thread a change is reported on.
    struct Counter : juce::Value::Listener
    {
        std::atomic<int> changes { 0 };
        void valueChanged (juce::Value&) override { ++changes; }
    } counter;
    auto& published = global->getVariable ("decoder_layout");
    published.addListener (&counter);

    juce::Image image (juce::Image::RGB, 640, 480, true);
    paintOnRenderThread (image);
    // The first paint may publish details of its own, so its count is the baseline and no fixed
    // number is assumed.
    const int afterFirst = counter.changes.load();
    for (int i = 0; i < 10; ++i)
        paintOnRenderThread (image);
    EXPECT_EQ (counter.changes.load(), afterFirst) << "painting the same state publishes nothing";

    // Only the state of one source changes. The paint pass notices the difference, and one
    // publication has to carry it, which is what the exact count of one more checks.
    factory->source (2)->setState ("Connection timeout");
    paintOnRenderThread (image);
    ASSERT_TRUE (pumpUntil ([&] { return globalText (*global, "decoder_layout").contains ("Connection timeout"); }));
    EXPECT_EQ (counter.changes.load(), afterFirst + 1);
    // The counter is a local of this test while the variable belongs to the fixture's store. Left
    // registered, it would be called after it is gone.
    published.removeListener (&counter);

    // "Channel" and "PPS" of the segment shown, set on the message thread.
    factory->source (0)->framesPerSecond = 25;
    factory->source (1)->framesPerSecond = 12;
    paintOnRenderThread (image);
    // No segment is active, so the rates are added: 25 + 12 = 37, with nothing from the other two
    // sources. Once segment 1 is active, only its 12 counts.
    ASSERT_TRUE (pumpUntil ([&] { return view->getTileVariables()->getVariableValue ("PPS") == var (37); })) << "the sum without an active segment";
    EXPECT_EQ (view->getTileVariables()->getVariableValue ("Channel"), var (1));
    view->setActiveSegment (1);
    paintOnRenderThread (image);
    ASSERT_TRUE (pumpUntil ([&] { return view->getTileVariables()->getVariableValue ("PPS") == var (12); }));
    EXPECT_EQ (view->getTileVariables()->getVariableValue ("Channel"), var (2));
}

TEST_F (ViewTest, DisconnectingForgetsEverySegment)
{
    view->setLayoutMode (1, false);
    deliver (reply ("get_camera_list", "ignore", quadCameras ("S1", "A-")));
    view->getTileVariables()->setVariable ("GPS", "52.1,4.3");
    host.clear();
    deliver (object ({ { "type", "SelectionChange" }, { "action", "disconnect" }, { "selected_only", false } }));
    // All four are still there, so this form of the message leaves the tile untouched. The next
    // one, without the field, does disconnect.
    EXPECT_EQ (factory->alive(), 4) << "selected_only false disconnects no tile";

    deliver (object ({ { "type", "SelectionChange" }, { "action", "disconnect" } }));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (view->getSegmentEntry (i).isVoid());
        EXPECT_EQ (view->getSegmentSource (i), nullptr);
        // The fakes are read before messages are pumped. Once the message thread has deleted them,
        // the factory returns null for them.
        EXPECT_EQ (factory->source (i)->count ("leaveMulticast"), 1);
    }
    EXPECT_EQ (host.of ("ButtonsChange", "reset").size(), 1);
    EXPECT_EQ (view->getTileVariables()->getVariableValue ("GPS"), var (""));
    ASSERT_TRUE (pumpUntil ([&] { return factory->alive() == 0; }));
}

TEST_F (ViewTest, ASmallerLayoutEmptiesTheSegmentsItNoLongerHas)
{
    // Mode 3 has room for nine cameras and mode 1 for four, so segments 4 to 8 drop out. Their
    // entries and sources must go with them, or five streams would run on unseen.
    view->setLayoutMode (3, false);
    juce::Array<var> nine;
    for (int i = 1; i <= 9; ++i)
        nine.add (camera ("S1", (juce::String ("A-") + juce::String (i)).toRawUTF8(), i));
    deliver (reply ("get_camera_list", "ignore", nine));
    ASSERT_EQ (factory->created(), 9);
    view->setLayoutMode (1, false);
    for (int i = 4; i < 9; ++i)
    {
        EXPECT_TRUE (view->getSegmentEntry (i).isVoid()) << i;
        EXPECT_EQ (view->getSegmentSource (i), nullptr) << i;
    }
    ASSERT_TRUE (pumpUntil ([&] { return factory->alive() == 4; }));
    // Only the last call is compared. Whatever resolution the nine-way layout asked for, the
    // camera that stays must end on the one for the quad.
    EXPECT_EQ (factory->source (0)->callsTo ("setResolution").joinIntoString (" ").endsWith ("setResolution(hi)"), true);
}

// A stress test: one thread paints and updates sources without end while this one replaces
// cameras, changes the layout and disconnects. It has no expected picture; it fails through a
// crash, a source that never goes away or a deletion on the wrong thread.
TEST_F (ViewTest, ThePaintAndRenderPassesNeverSeeAHalfChangedTable)
{
    view->setLayoutMode (7, false);
    std::atomic<bool> stop { false };
    std::atomic<int> passes { 0 };
    // The thread uses locals of this test by reference, so it has to be joined before they go out
    // of scope.
    std::thread render ([&] {
        juce::Image image (juce::Image::RGB, 320, 240, true);
        while (! stop.load())
        {
            juce::Graphics g (image);
            view->paint (g);
            view->updateSources();
            ++passes;
            // The viewport paces its frames; without a pause this loop would starve the message thread.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
    for (int round = 0; round < 30; ++round)
    {
        juce::Array<var> cameras;
        // The 36 segments share seven cameras, since i % 7 repeats. The prefix changes with every
        // round, so each reply releases all the sources of the one before and creates seven new
        // ones.
        for (int i = 0; i < 36; ++i)
            cameras.add (camera ("S1", (juce::String ("R") + juce::String (round % 3) + "-" + juce::String (i % 7)).toRawUTF8(), i % 7 + 1));
        // The mode goes 7, 6, 5 and round again, so the number of segments changes together with
        // the cameras.
        deliver (reply ("get_camera_list", "ignore", cameras, {}, { { "mode", 7 - round % 3 } }));
        if (round % 10 == 9)
            deliver (object ({ { "type", "SelectionChange" }, { "action", "disconnect" } }));
        flushMessages();
    }
    // Makes sure that the render loop really ran beside the changes, and did not merely start once
    // they were over.
    ASSERT_TRUE (pumpUntil ([&] { return passes.load() > 50; }));
    deliver (object ({ { "type", "SelectionChange" }, { "action", "disconnect" } }));
    // The render thread has to be still running here: sources it has seen are deleted only after
    // one more of its passes. Stopping it first would leave them waiting.
    ASSERT_TRUE (pumpUntil ([&] { return factory->alive() == 0; }));
    stop = true;
    render.join();
    for (const auto& id : factory->destroyedOn())
        EXPECT_EQ (id, std::this_thread::get_id());
}

// The cases run in order on one view and build on each other. Each makes a change by a different
// way in and waits until the published status shows it.
TEST_F (ViewTest, ThePublishedStatusFollowsEveryChangeOfWhatItHolds)
{
    selectAndAnswer ("get_camera", array ({ camera ("S1", "c1", 1) }));
    view->setSelected (true);
    auto* source = factory->source (0);
    ASSERT_NE (source, nullptr);
    // Parses the status anew on each call, so every poll below sees the latest publication.
    auto published = [&] { return juce::JSON::parse (globalText (*global, "Main_layout")); };
    ASSERT_TRUE (published().isObject());

    const struct
    {
        const char* what;
        std::function<void()> change;
        const char* key;
        var expected;
    } cases[] = {
        { "a source's status report",
          [&] { std::thread ([&] { source->report (object ({ { "type", "Status" }, { "timeline", 1700000123 }, { "offset", 60 }, { "sstate", "Play" } })); }).join(); },
          "state", var ("Play") },
        { "the same report's timeline", [] {}, "timeline", var (1700000123) },
        { "a menu toggle", [&] { view->toggleDisplayOption (11); }, "displayAct", var (! (bool) published()["displayAct"]) },
        { "a display-options message",
          [&] { deliver (object ({ { "type", "DisplayOptions" }, { "origin", "ToolsPanel" }, { "displayVmd", true }, { "thermopile_fc_high_limit", 450 } })); },
          "ThermopileMax", var (450) },
        { "a property page edit", [&] { view->setProperty ("append", "&res=cif"); }, "append", var ("&res=cif") },
        { "a limit from the page", [&] { view->setProperty ("ThermopileMin", 120); }, "ThermopileMin", var (120) },
    };
    for (const auto& c : cases)
    {
        c.change();
        EXPECT_TRUE (pumpUntil ([&] { return published()[c.key] == c.expected; }, 3000)) << c.what << ": " << globalText (*global, "Main_layout");
    }
    // Came in with the display-options message two cases from the end and must have survived the
    // property edits after it.
    EXPECT_EQ (published()["displayVmd"], var (true));
}

// A question put into the global variable that bears the tile's name is passed to one camera
// during painting: the active segment's, or the first one's if none is active.
TEST_F (ViewTest, ThermalStatisticsAskedInTheTilesVariableGoToTheCameraShown)
{
    view->setLayoutMode (1, false);
    deliver (reply ("get_camera_list", "ignore", quadCameras ("S1", "A-")));
    ASSERT_EQ (factory->created(), 4);
    // Makes sure that fake i serves segment i, because the texts compared below name the segments
    // by that number.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ (view->getSegmentSource (i), factory->source (i));
    juce::Image image (juce::Image::RGB, 640, 480, true);
    // Puts the questions to all four sources into one text, so that a single comparison shows who
    // was asked and also who was not. With nobody asked it reads "0: 1: 2: 3:".
    auto asked = [&] {
        juce::StringArray out;
        for (int i = 0; i < 4; ++i)
            out.add (juce::String (i) + ":" + factory->source (i)->callsTo ("getPbmStats").joinIntoString (" "));
        return out.joinIntoString (" ");
    };
    const struct
    {
        const char* what;
        std::function<void()> before;
        const char* asked;
    } cases[] = {
        { "no variable of the tile's name", [] {}, "0: 1: 2: 3:" },
        { "no active segment: the first", [&] { global->setVariable ("Main", "PBM-MAX,hot,0,0,2,2"); }, "0:getPbmStats(PBM-MAX,hot,0,0,2,2) 1: 2: 3:" },
        { "the active segment's camera",
          [&] { deliver (object ({ { "type", "PluginModeChange" }, { "action", "activeSegment" }, { "activeSegment", 2 } })); },
          "0: 1: 2:getPbmStats(PBM-MAX,hot,0,0,2,2) 3:" },
    };
    for (const auto& c : cases)
    {
        // Clears the records of the last case, so that only the paint below counts.
        for (int i = 0; i < 4; ++i)
            factory->source (i)->clearCalls();
        c.before();
        paintOnRenderThread (image);
        EXPECT_EQ (asked(), juce::String (c.asked)) << c.what;
    }
}

TEST_F (ViewTest, AGroupReplysGotoPresetsReachTheirCameras)
{
    view->setLayoutMode (1, false);
    auto cameras = quadCameras ("S1", "A-");
    // The four entries cover the range: 5 is sent to the camera, while -1, 0 and a missing field
    // each move nothing.
    cameras[0].getDynamicObject()->setProperty ("goto_preset", 5);
    cameras[1].getDynamicObject()->setProperty ("goto_preset", -1);
    cameras[2].getDynamicObject()->setProperty ("goto_preset", 0);
    deliver (reply ("get_camera_group", "ignore", cameras));
    ASSERT_EQ (factory->created(), 4);
    EXPECT_EQ (factory->source (0)->callsTo ("telemetryPreset").joinIntoString (" "), "telemetryPreset(goto,5)");
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ (factory->source (i)->count ("telemetryPreset"), 0) << "segment " << i + 1 << ": no preset above 0";
}

// The limits can come from the defaults, from a message or from the tile variables. A variable
// that was never set must not be read as 0, which would pull the limits down to nothing.
TEST_F (ViewTest, UnsetLimitVariablesLeaveTheThermopileLimitsAsTheyAre)
{
    selectAndAnswer ("get_camera", array ({ camera ("S1", "c1", 1) }));
    auto* source = factory->source (0);
    ASSERT_NE (source, nullptr);
    source->showPicture (1, 640, 480);
    juce::Image image (juce::Image::RGB, 640, 480, true);
    const struct
    {
        std::function<void()> before;
        const char* limits;
    } cases[] = {
        { [] {}, "setThermopileLimits(100,300)" },   // nothing set them: the defaults
        { [&] { deliver (object ({ { "type", "DisplayOptions" }, { "origin", "ToolsPanel" }, { "thermopile_fc_low_limit", 150 },
                                   { "thermopile_fc_high_limit", 450 } })); },
          "setThermopileLimits(150,450)" },
        { [&] { view->getTileVariables()->setVariable ("tMax", 40); }, "setThermopileLimits(150,400)" },   // a script's, in degrees
    };
    for (const auto& c : cases)
    {
        c.before();
        paintOnRenderThread (image);
        // Only the latest call matters, and the recorded calls contain no spaces, so the text
        // after the last space is that call. If there was just one, the whole text is returned.
        EXPECT_EQ (source->callsTo ("setThermopileLimits").joinIntoString (" ").fromLastOccurrenceOf (" ", false, false), c.limits)
            << source->callsTo ("setThermopileLimits").joinIntoString (" ");
    }
    // The var holds a reference to the new object and deletes it at the end, so the test does not
    // have to.
    var saved (new juce::DynamicObject());
    view->saveState (saved);
    EXPECT_EQ (saved["ThermopileMin"], var (150)) << "an unset variable is no 0 in the layout either";
    EXPECT_EQ (saved["ThermopileMax"], var (400));
}

// The url of a script message is passed on only if it begins with a slash, which keeps the request
// on the connected device.
TEST_F (ViewTest, AScriptsAsyncCommandMustBeAPathOnTheDevice)
{
    selectAndAnswer ("get_camera", array ({ camera ("S1", "c1", 1) }));
    auto* source = factory->source (0);
    ASSERT_NE (source, nullptr);
    view->setSelected (true);
    // Put straight after a host, a text that begins with @ would turn that host into the user part
    // of the address, and the request would go elsewhere. A complete address, an empty text and a
    // name without a slash are refused as well.
    const std::pair<const char*, bool> urls[] = { { "/cgi-bin/relay.cgi?on=1", true }, { "@other-host/steal", false },
                                                  { "http://other-host/", false }, { "", false }, { "relay.cgi", false } };
    for (const auto& [url, sent] : urls)
    {
        // The calls add up over the loop, so each url is judged by the difference: one more if it
        // is passed on, the same number if not.
        const int before = source->callsTo ("processAsyncCommand").size();
        deliver (object ({ { "type", "ScriptChange" }, { "origin", "Script" }, { "action", "asyncCommand" }, { "name", "Main" }, { "url", url } }));
        EXPECT_EQ (source->callsTo ("processAsyncCommand").size(), before + (sent ? 1 : 0)) << url;
    }
}
