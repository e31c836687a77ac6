// The event plug-ins' rules without a window: records and cells of the event list, the messages
// of the list, the search control and the filter, and the event search dialog's requests and
// picture geometry.
#include "EventFormat.h"
#include <gtest/gtest.h>

namespace
{
// Keys are stored in the order they are listed, and the comparisons through json depend on that
// order, so an expected object has to list its keys exactly as the tested function sets them. The
// keys are plain C strings, so the case of a letter counts: "Title" and "title" are two keys.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> keys)
{
    // The raw pointer needs no delete: DynamicObject is reference counted, and the var returned
    // below takes the reference that keeps it alive.
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : keys)
        o->setProperty (k, v);
    return juce::var (o);
}
// Two vars that hold objects are equal only when they point at the same object, so the tests
// compare their JSON text instead. That text also tells types apart: the id "7" and the number 7
// differ, and so do true and 1.
juce::String json (const juce::var& v) { return juce::JSON::toString (v, true); }
juce::StringArray keysOf (const juce::var& v)
{
    juce::StringArray keys;
    // A var that holds no object gives an empty array, so a wrong result shows up as a failed
    // comparison and not as a null access.
    if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}
}

TEST (EventRecords, EveryFieldIsConvertedAndUnlistedKeysAreDropped)
{
    // Each value comes in a type other than the plain one, or in a form that needs converting:
    // numbers as text, a fraction, a bool, a number as id. "earliesttime" and the misspelt "citle"
    // stand for keys the record has no place for.
    const auto item = object ({ { "utc", "1700000000" }, { "offset", 3600 }, { "phys_camera_num", "2" }, { "alias_camera_num", 5.9 },
                                { "ctitle", "Gate" }, { "title", "Motion" }, { "duration", "10" }, { "archive", true },
                                { "site_id", "S1" }, { "id", 7 }, { "earliesttime", 5 }, { "citle", "x" } });
    const auto r = events::makeRecord (item, 2, 123);
    // The overlap and the timeline come from the arguments 2 and 123, not from the item, and
    // "title" is renamed to "alarmText". The order matters here as well as the names.
    EXPECT_EQ (keysOf (r), juce::StringArray ({ "utc", "offset", "overlap", "phys_camera_num", "alias_camera_num", "ctitle", "alarmText",
                                                "duration", "archive", "site_id", "id", "timeline" }));
    // The camera number 5.9 is cut to 5, not rounded to 6, the bool true becomes 1, and the id 7
    // becomes the text "7".
    EXPECT_EQ (json (r), json (object ({ { "utc", 1700000000 }, { "offset", 3600 }, { "overlap", 2 }, { "phys_camera_num", 2 },
                                         { "alias_camera_num", 5 }, { "ctitle", "Gate" }, { "alarmText", "Motion" }, { "duration", 10 },
                                         { "archive", 1 }, { "site_id", "S1" }, { "id", "7" }, { "timeline", 123 } })));

    // Device input of the wrong shape reads as 0 or empty text, never as something else.
    const auto odd = events::makeRecord (object ({ { "utc", juce::var (juce::Array<juce::var> { 1 }) }, { "offset", 1.0e300 },
                                                   { "ctitle", object ({}) }, { "archive", "yes" }, { "duration", -1.0 / 0.0 } }),
                                         0, 0);
    EXPECT_EQ ((int) odd["utc"], 0);
    // A finite number out of range is held at the nearest 32-bit limit, whereas the infinite
    // duration below reads as 0.
    EXPECT_EQ ((int) odd["offset"], 2147483647);
    EXPECT_EQ (odd["ctitle"].toString(), juce::String());
    // Only the flag's value counts, not its meaning as a word: the text "yes" is no number and so
    // reads as 0.
    EXPECT_EQ ((int) odd["archive"], 0);
    EXPECT_EQ ((int) odd["duration"], 0);
    // A key missing from the item still gives a field in the record, with empty text.
    EXPECT_EQ (odd["site_id"].toString(), juce::String());
}

TEST (EventRecords, CellsShowTheDeviceClockAndTheCamera)
{
    // 1700000000 is 22:13:20 UTC on 14 November 2023, and the offset of 3600 seconds moves it to
    // 23:13:20. The format argument sets only the date part; the time stays in front of it.
    EXPECT_EQ (events::dateCellText (1700000000, 3600, "%d-%m-%Y"), juce::String ("23:13:20 14-11-2023"));
    EXPECT_EQ (events::dateCellText (1700000000, 3600, "%m-%d-%Y"), juce::String ("23:13:20 11-14-2023"));
    // The check is on the sum of time and offset: 3600 - 3600 is 0, and 0 already counts as no
    // date.
    EXPECT_EQ (events::dateCellText (3600, -3600, "%d-%m-%Y"), juce::String());
    EXPECT_EQ (events::dateCellText (-5000, 0, "%d-%m-%Y"), juce::String()) << "before 1970 no date is shown";
    // The value needs 64 bits and lies hundreds of thousands of years ahead. It gives an empty
    // cell, not a date wrapped into the 32-bit range.
    EXPECT_EQ (events::dateCellText (INT64_C (9000000000000), 0, "%d-%m-%Y"), juce::String());

    // Camera number 0 means no camera, so the next case shows the title alone, without " - 0".
    EXPECT_EQ (events::cameraCellText (object ({ { "ctitle", "Gate" }, { "alias_camera_num", 3 } })), juce::String ("Gate - 3"));
    EXPECT_EQ (events::cameraCellText (object ({ { "ctitle", "Gate" }, { "alias_camera_num", 0 } })), juce::String ("Gate"));
    EXPECT_EQ (events::videoCellText (object ({ { "archive", 1 } })), juce::String ("yes"));
    EXPECT_EQ (events::videoCellText (object ({ { "archive", 0 } })), juce::String ("no"));
}

TEST (EventRecords, ASelectionGoesBackByTheRecordsOwnOverlap)
{
    // The overlap of 2 is stored in the record, so the message can work out its start without
    // being told the current setting: 1000 - 2 = 998. The offset is passed on unchanged and is not
    // added to the time.
    const auto record = events::makeRecord (object ({ { "utc", 1000 }, { "offset", 60 }, { "alias_camera_num", 3 }, { "phys_camera_num", 4 },
                                                      { "site_id", "S" }, { "id", "d" }, { "ctitle", "Gate" }, { "title", "Door forced" },
                                                      { "duration", 25 } }),
                                            2, 900);
    // The camera's title, the event's text and its length go with it, for a playlist that records.
    EXPECT_EQ (json (events::eventSelectMessage (record)),
               json (object ({ { "type", "SelectionChange" }, { "origin", "EventsComponent" }, { "action", "event_select" }, { "id", "d" },
                               { "site_id", "S" }, { "utc", 998 }, { "offset", 60 }, { "phys_camera_num", 4 }, { "alias_camera_num", 3 },
                               { "timeline", 900 }, { "ctitle", "Gate" }, { "alarmText", "Door forced" }, { "duration", 25 } })));
    // An event of no camera of the site selects none: no camera 1 in its place.
    const auto noCamera = events::makeRecord (object ({ { "utc", 1000 }, { "alias_camera_num", 0 }, { "phys_camera_num", 4 }, { "site_id", "S" } }), 2, 900);
    // The alias number alone decides: it is 0 here, and the valid physical number 4 does not make
    // up for it. A caller has to check for a void result before sending it.
    EXPECT_TRUE (events::eventSelectMessage (noCamera).isVoid());
}

TEST (EventRecords, MessagesThatChangeTheList)
{
    // An array without entries is still a list, so a listupdate that carries it replaces the rows.
    // The text "x" in the same place is no array and changes nothing.
    const juce::var list (juce::Array<juce::var> {});
    // Type and action are judged together: "finished" changes nothing under either events type.
    // For cameraSelect the site decides as well: the listed site keeps its rows, while another
    // site clears them, even when the listed site is empty.
    const struct
    {
        juce::var message;
        const char* listedSite;
        events::ListChange expected;
    } cases[] = {
        { object ({ { "type", "EventsChange" }, { "action", "listupdate" }, { "list", list } }), "", events::ListChange::replace },
        { object ({ { "type", "EventsChange" }, { "action", "listupdate" }, { "list", "x" } }), "", events::ListChange::none },
        { object ({ { "type", "EventsChange" }, { "action", "finished" }, { "list", list } }), "", events::ListChange::none },
        { object ({ { "type", "EventsCallbackChange" }, { "action", "add" } }), "", events::ListChange::add },
        { object ({ { "type", "EventsCallbackChange" }, { "action", "clear" } }), "", events::ListChange::clear },
        { object ({ { "type", "EventsCallbackChange" }, { "action", "finished" } }), "", events::ListChange::none },
        { object ({ { "type", "SelectionChange" }, { "action", "disconnect" } }), "S1", events::ListChange::clear },
        { object ({ { "type", "SelectionChange" }, { "action", "cameraSelect" }, { "site_id", "S1" } }), "S1", events::ListChange::none },
        { object ({ { "type", "SelectionChange" }, { "action", "cameraSelect" }, { "site_id", "S2" } }), "S1", events::ListChange::clear },
        { object ({ { "type", "SelectionChange" }, { "action", "cameraSelect" }, { "site_id", "S2" } }), "", events::ListChange::clear },
        { object ({ { "type", "Status" } }), "", events::ListChange::none },
    };
    // The message is printed on failure because the loop gives every row the same source line.
    for (const auto& c : cases)
        EXPECT_EQ (events::classifyListMessage (c.message, c.listedSite), c.expected) << json (c.message);
}

TEST (EventRecords, OverlapValues)
{
    // Text is read as far as it forms a number: leading spaces and trailing letters are ignored,
    // so " 12s" gives 12, and text without digits gives 0.
    EXPECT_EQ (events::overlapFromValue ("5"), 5);
    EXPECT_EQ (events::overlapFromValue (" 12s"), 12);
    EXPECT_EQ (events::overlapFromValue ("abc"), 0);
    EXPECT_EQ (events::overlapFromValue (-3), -3) << "no range check";
    EXPECT_EQ (events::overlapFromValue (7.8), 7);
    // Texts from a device or a typist of any length are held to 32 bits, never overflowed.
    EXPECT_EQ (events::overlapFromValue ("123456789012345678901234567890"), 2147483647);
    // The lowest int is written as a subtraction because 2147483648 does not fit an int, so its
    // negation would have a wider type.
    EXPECT_EQ (events::overlapFromValue ("-123456789012345678901234567890"), -2147483647 - 1);
    // Record fields given as text are held to the same limits as the overlap.
    EXPECT_EQ ((int) events::makeRecord (object ({ { "utc", "99999999999999999999" } }), 0, 0)["utc"], 2147483647);
}

TEST (EventSearchControl, ButtonsCarryTheStatusTimeAndTheFilterMasks)
{
    events::SearchFilter none;
    // Time and offset go out as text, even when they are 0, while the type is a number.
    EXPECT_EQ (json (events::searchParam (events::SearchButton::retrieve, 0, 0, none)),
               json (object ({ { "type", 5 }, { "action", "retrieve" }, { "time", "0" }, { "offset", "0" } })));
    EXPECT_EQ (json (events::searchParam (events::SearchButton::exportDownload, 1700000000, -3600, none)),
               json (object ({ { "type", 5 }, { "action", "download" }, { "time", "1700000000" }, { "offset", "-3600" } })));

    events::SearchFilter all3;
    for (const char* a : { "filtZone", "filtVMD", "filtSystem" })
        all3.apply (object ({ { "action", a }, { "state", true } }));
    // With a filter on, the masks take the place of time and offset for this button. The genmask
    // "b" is the sum of the three kinds: zone 1, VMD 2 and system 8.
    EXPECT_EQ (json (events::searchParam (events::SearchButton::next, 1, 2, all3)),
               json (object ({ { "type", 5 }, { "action", "next" }, { "almmask", "FFFFFFFF" }, { "sysmask", "FFFFFFFFFFFFFFFF" },
                               { "vmdmask", "FFFFFFFFFFFFFFFF" }, { "genmask", "b" } })));
    EXPECT_EQ (json (events::searchParam (events::SearchButton::search, 5, 6, all3)),
               json (object ({ { "type", 5 }, { "action", "retrieve" }, { "filtered", true }, { "time", "5" }, { "offset", "6" } })))
        << "Search carries no masks";

    // Kinds are combined by OR and written as lowercase hex without leading zeros. General gives
    // ff8f0000; vehicle, person and unknown together add the missing 00700000, which makes
    // ffff0000. System adds its 8 in the low digits.
    const struct
    {
        std::vector<const char*> on;
        const char* genmask;
    } masks[] = {
        { { "filtSystem" }, "8" },
        { { "filtGeneral" }, "ff8f0000" },
        { { "filtGeneral", "filtVehicle", "filtPerson", "filtUnknown" }, "ffff0000" },
        { { "filtGeneral", "filtSystem" }, "ff8f0008" },
    };
    for (const auto& m : masks)
    {
        // A new filter for each row is needed, since apply adds to the bits already set.
        events::SearchFilter f;
        for (const auto* a : m.on)
            f.apply (object ({ { "action", a }, { "state", true } }));
        EXPECT_EQ (events::searchParam (events::SearchButton::previous, 0, 0, f)["genmask"].toString(), juce::String (m.genmask));
    }

    // A kind switched off again clears its bits; "All" clears everything whatever its state.
    events::SearchFilter f = all3;
    // 0xb without the VMD bit 0x2 leaves 0x9, so zone and system stay on.
    f.apply (object ({ { "action", "filtVMD" }, { "state", false } }));
    EXPECT_EQ (f.mask, 0x9u);
    EXPECT_FALSE (f.vmd);
    // An unknown action is ignored without touching the mask.
    f.apply (object ({ { "action", "filtNothing" }, { "state", true } }));
    EXPECT_EQ (f.mask, 0x9u);
    f.apply (object ({ { "action", "filtAll" }, { "state", false } }));
    EXPECT_EQ (f.mask, 0u);
    EXPECT_FALSE (f.system || f.vmd || f.zone);
}

TEST (EventFilterControl, AllIsOnExactlyWhenNoKindIs)
{
    // Index 0 is "All" and index 1 is "filtSystem". The array is changed in place by each message
    // below, so the order of the steps matters.
    std::array<bool, events::numFilterToggles> t {};
    t[0] = true;
    EXPECT_EQ (json (events::filterParam (1, true)), json (object ({ { "type", 5 }, { "action", "filtSystem" }, { "state", true } })));
    // "All" is sent without a state, even though true was passed in.
    EXPECT_EQ (json (events::filterParam (0, true)), json (object ({ { "type", 5 }, { "action", "filtAll" } })));

    ASSERT_TRUE (events::applyFilterMessage (object ({ { "action", "filtSystem" }, { "state", true } }), t));
    EXPECT_FALSE (t[0]);
    ASSERT_TRUE (events::applyFilterMessage (object ({ { "action", "filtVMD" }, { "state", true } }), t));
    // The same state again still sets "All" from the others.
    t[0] = true;
    ASSERT_TRUE (events::applyFilterMessage (object ({ { "action", "filtVMD" }, { "state", true } }), t));
    EXPECT_FALSE (t[0]);
    ASSERT_TRUE (events::applyFilterMessage (object ({ { "action", "filtAll" } }), t));
    EXPECT_TRUE (t[0]);
    EXPECT_FALSE (t[1] || t[2]);
    // The false result tells the caller that the action names no toggle.
    EXPECT_FALSE (events::applyFilterMessage (object ({ { "action", "filtNone" }, { "state", true } }), t));
}

TEST (EventSearchDialogRequests, WindowAndEventSearchMasks)
{
    // Without a picture time the window is the minute up to now on the device's clock, so the
    // requests, which take the offset off, ask for the minute up to now in UTC.
    const auto now = events::initialWindow (0, 3600, 1700000000);
    // The offset is added to the current time, here one hour, and the window starts 60 seconds
    // before its end.
    EXPECT_EQ (now.end, 1700000000 + 3600);
    EXPECT_EQ (now.start, 1700000000 + 3600 - 60);
    EXPECT_EQ (events::initialWindow (0, -7200, 1700000000).end, 1700000000 - 7200);
    // A picture time replaces the current time but gets the same offset: 1000 + 3600 = 4600.
    const auto at = events::initialWindow (1000, 3600, 1700000000);
    EXPECT_EQ (at.end, 4600);

    // Camera n sets bit n - 1: "1,3" gives 1 + 4 = 5, and the range "2-4" gives 2 + 4 + 8 = e. The
    // textmask repeats the camera mask when there is text to look for and is "00" otherwise.
    // Without cameras the cammask is left out, and a text search then covers FFFFFFFF.
    const struct
    {
        const char* cameras;
        const char* text;
        // The flags are positional; in order they add almmask, sysmask, vmdmask, gpsmask and
        // genmask. A kind that is off adds no key at all.
        events::EventKinds kinds;
        const char* expected;   // the request's keys after "eventEarliestTime"
    } cases[] = {
        { "1,3", "", {}, R"("textmask": "00", "cammask": "5")" },
        { "1,3", "gate", {}, R"("textmask": "5", "text": "gate", "cammask": "5")" },
        { "", "gate", {}, R"("textmask": "FFFFFFFF", "text": "gate")" },
        { "2-4", "", { false, false, false, false, true }, R"("textmask": "00", "cammask": "e", "genmask": "FFFF0000")" },
        { "", "", { true, false, false, false, false }, R"("textmask": "00", "almmask": "FFFFFFFF")" },
        { "", "", { false, true, false, false, false }, R"("textmask": "00", "sysmask": "FFFFFFFFFFFFFFFF")" },
        { "", "", { false, false, true, false, false }, R"("textmask": "00", "vmdmask": "FFFFFFFFFFFFFFFF")" },
        { "", "", { false, false, false, true, false }, R"("textmask": "00", "gpsmask": "FFFFFFFFFFFFFFFF")" },
    };
    for (const auto& c : cases)
    {
        // The offset comes off the start, 4540 - 3600 = 940, while the range is the difference of
        // the two ends, 60, and needs no correction.
        const auto r = events::buildEventsRequest ({ 4540, 4600 }, 3600, { c.cameras, c.text, c.kinds });
        // The expected text is parsed and written out again, so its spacing does not matter, but
        // the order of its keys still does.
        const auto expected = juce::JSON::parse (juce::String (R"({"cgitype": "events", "eventTime": 940, "range": 60, "direction": 1,
            "eventNumberOfEvents": 30, "eventLatestTime": -1, "eventEarliestTime": -1, )") + c.expected + "}");
        EXPECT_EQ (json (r), json (expected)) << c.cameras << " / " << c.text;
    }
}

TEST (EventSearchDialogRequests, PagesFromTheBoundsOfTheLastList)
{
    const events::SearchWindow w { 1040, 1100 };
    // The first argument is the direction, 1 for next and 0 for previous, and -1 for both bounds
    // means that no list has arrived yet.
    const auto firstNext = events::buildPageRequest (1, w, 0, -1, -1, {});
    EXPECT_EQ ((int) firstNext["eventLatestTime"], -1);
    EXPECT_EQ ((int) firstNext["range"], 1101) << "window end + 1 - offset before any list";
    EXPECT_FALSE (firstNext.hasProperty ("eventTime"));
    const auto firstPrev = events::buildPageRequest (0, w, 0, -1, -1, {});
    EXPECT_EQ ((int) firstPrev["eventEarliestTime"], -1);
    EXPECT_FALSE (firstPrev.hasProperty ("range"));

    // The window end less the bound 1000 gives 100. The same sum gives the 1101 above, where the
    // bound is -1: 1100 + 1.
    EXPECT_EQ ((int) events::buildPageRequest (1, w, 0, 900, 1000, {})["range"], 100);
    EXPECT_EQ ((int) events::buildPageRequest (0, w, 0, 1060, 1080, {})["range"], 20);
    // Paging keeps the camera choice: camera 7 is bit 6, which is 40 in hex.
    EXPECT_EQ (events::buildPageRequest (0, w, 0, 1060, 1080, { "7", "", {} })["cammask"].toString(), juce::String ("40"));
}

TEST (EventSearchDialogRequests, ActivitySearchCarriesThePaintedGrid)
{
    events::ActivityGrid grid {};
    // Bit 2 of the mask names camera 3. Sixteen row values in hex follow, and each one, the last
    // included, ends in a comma.
    EXPECT_EQ (events::activityMask (0x4, grid), juce::String ("cam3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"));
    grid[0] = 0x8000;
    grid[15] = 0x0001;
    // The third argument moves the start back, 100 - 10 = 90, and leaves the range at 60. Camera
    // 34 goes out as mask 2 and "cam2", the same as camera 2, as the numbers repeat after 32.
    const auto r = events::buildActivityRequest (34, { 100, 160 }, 10, grid);
    EXPECT_EQ (json (r), json (juce::JSON::parse (R"({"cgitype": "activity", "direction": 1, "eventNumberOfEvents": 30, "eventTime": 90,
        "range": 60, "cammask": "2", "actmask": "cam2,8000,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,", "extra": "&dwell=5&state=on"})")));
    // Camera 0 gives the mask of the first camera instead of an empty one.
    EXPECT_EQ (events::buildActivityRequest (0, { 0, 60 }, 0, {})["cammask"].toString(), juce::String ("1"));
    EXPECT_EQ (events::previewPath (3, 42), juce::String ("/display_pic.cgi?cam=3&res=lo&fields=1&id=42"));
}

TEST (EventSearchDialogRequests, PictureFitAndGridCells)
{
    const events::Box area { 24, 109, 352, 265 };
    // A field picture (720 x 288) is shown with the shape of its frame (720 x 576).
    EXPECT_EQ (events::fitPicture (area, 720, 288), (events::Box { 34, 109, 331, 265 }));
    EXPECT_EQ (events::fitPicture (area, 0, 0), (events::Box { 24, 109, 352, 264 })) << "640 by 480 for a picture without size";
    // A picture of 320 x 240 keeps its own shape, with no doubling. The width fills the area and
    // the spare 160 pixels of height are split, 80 above and 80 below.
    EXPECT_EQ (events::fitPicture ({ 0, 0, 320, 400 }, 320, 240), (events::Box { 0, 80, 320, 240 }));

    const events::Box pic { 10, 20, 160, 160 };
    // The 16 x 16 grid over 160 pixels has cells of 10, so the point 35 across and 159 down falls
    // in column 3 and row 15, the last row.
    const auto c = events::gridCellAt (pic, 10 + 35, 20 + 159);
    EXPECT_EQ (c.row, 15);
    EXPECT_EQ (c.column, 3);
    // x = 10 + 160 is the first position past the picture; the left edge belongs to it, the right
    // edge does not.
    EXPECT_FALSE (events::gridCellAt (pic, 170, 30).valid()) << "the right edge is outside";
    EXPECT_FALSE (events::gridCellAt (pic, 9, 30).valid());
    // Row 1, column 2 starts at x 10 + 20 and y 20 + 10, both 30. The outline is drawn 2 pixels
    // inside the cell on every side, which leaves 6 of its 10.
    EXPECT_EQ (events::gridCellOutline (pic, 1, 2), (events::Box { 32, 32, 6, 6 }));
}

TEST (EventSearchDialogRequests, ProgressCountsWhatTheActivitySearchFound)
{
    // One object takes the whole sequence, as the count carries over from message to message. A
    // void result means there is no new text to show.
    events::SearchProgress p;
    EXPECT_EQ (p.apply (object ({ { "type", "EventsCallbackChange" }, { "action", "clear" } })).toString(), juce::String ("Searching Please Wait"));
    EXPECT_EQ (p.apply (object ({ { "type", "EventsCallbackChange" }, { "action", "add" }, { "Title", "Activity Search" } })).toString(),
               juce::String ("Searching Events Found 1"));
    // The device's "No matching records" row arrives as an ordinary add, so it has to be
    // recognised by its title, under either spelling of the key, or the total below would be 3.
    EXPECT_TRUE (p.apply (object ({ { "type", "EventsCallbackChange" }, { "action", "add" }, { "Title", "No matching records" } })).isVoid());
    EXPECT_TRUE (p.apply (object ({ { "type", "EventsCallbackChange" }, { "action", "add" }, { "title", "No matching records" } })).isVoid());
    EXPECT_EQ (p.apply (object ({ { "type", "EventsCallbackChange" }, { "action", "finished" } })).toString(), juce::String ("Total Events Found 1"));
    // A listupdate shows no text but leaves its time bounds in the object, and a bound sent as
    // text is converted like a number.
    EXPECT_TRUE (p.apply (object ({ { "type", "EventsChange" }, { "action", "listupdate" }, { "earliesttime", 5 }, { "latesttime", "9" } })).isVoid());
    EXPECT_EQ (p.earliestTime, 5);
    EXPECT_EQ (p.latestTime, 9);
}
