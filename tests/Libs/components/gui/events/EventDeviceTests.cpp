// The event search dialog and the event download dialog against the device simulator over
// loopback, through a real device connection and the network's list and download workers:
// searches with each filter give the expected rows in the event list, paging walks on, a cut
// answer keeps the list, the activity search paints on the device's still picture and sends the
// painted grid, filtered downloads give partition files whose pictures FFmpeg decodes, and
// raw downloads that are cancelled or hit a full disk leave no file that looks whole.
#include "CalendarComponent.h"
#include "DownloadTableCells.h"
#include "EventDownloadComponent.h"
#include "EventPlugins.h"
#include "EventSearchDialogComponent.h"
#include "EventsTestSupport.h"
#include "KavroHD.h"
#include "KavroObject.h"
#include "PartitionFile.h"
#include "PictureHeader.h"
#include "PlaylistDownload.h"
#include "PlaylistFile.h"
#include "PlaylistModel.h"
#include "SiteDatabase.h"
#include "SiteDatabaseQueries.h"
#include "SiteRecord.h"
#include "SimulatorClient.h"

#include <map>
#include <string_view>

// FFmpeg's headers are plain C and declare no linkage of their own, so without this block the C++
// compiler would mangle the names and the link would fail.
extern "C"
{
#include <libavcodec/avcodec.h>
}

using namespace eventstest;

namespace
{
// The tile between a source and the event list: it hands the source's list messages, which
// arrive on the list worker's thread, to the list on the message thread.
struct TileRelay : VideoObject::Listener
{
    explicit TileRelay (EventsComponent& l) : list (l) {}
    void audioDataReceived (const juce::String&, const AudioBlockHeader*, const juce::uint8*, int, int) override {}
    void packetReceived (StreamPacket*) override {}
    void videoObjectMessage (const juce::String&, const juce::var& message) override
    {
        // Only the two message types that carry list changes are passed on; other messages from
        // the source are neither counted nor delivered.
        const auto type = message["type"].toString();
        if (type != "EventsChange" && type != "EventsCallbackChange")
            return;
        // Counted on the arriving thread, before the list has seen the message. A higher count
        // therefore means that an answer came in, not that its rows are shown, and a test that
        // waits on it must check the rows as well.
        ++messages;
        // The posted call may run after the list has been deleted. The safe pointer is null by
        // then and the call does nothing, where a plain reference would dangle.
        juce::Component::SafePointer<EventsComponent> target (&list);
        // A deep copy, because a var shares its objects by reference: without it the posted call
        // would read data that the sending thread may still use.
        const auto copy = message.clone();
        juce::MessageManager::callAsync ([target, copy] {
            if (target != nullptr)
                target->handleMessage (copy);
        });
    }
    EventsComponent& list;
    // Atomic because it is raised on the list worker's thread and read on the message thread while
    // a test waits.
    std::atomic<int> messages { 0 };
};

// Decodes the JPEG of a stored picture record (picture header, comment block, JPEG).
bool decodesAsPicture (const uint8_t* data, int size, int& width, int& height)
{
    // The comment block has no length to rely on here, so the start of the JPEG is found by its
    // first three bytes, FF D8 FF. The scan begins after the fixed header, so header bytes cannot
    // match, and the bound i + 2 < size keeps the three-byte look inside the record.
    int start = -1;
    for (int i = (int) kavro::pictureHeaderSize; i + 2 < size && start < 0; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xD8 && data[i + 2] == 0xFF)
            start = i;
    if (start < 0)
        return false;
    const auto* codec = avcodec_find_decoder (AV_CODEC_ID_MJPEG);
    auto* context = avcodec_alloc_context3 (codec);
    bool ok = avcodec_open2 (context, codec, nullptr) == 0;
    auto* packet = av_packet_alloc();
    auto* frame = av_frame_alloc();
    // FFmpeg's decoders may read a little past the end of a packet, so the JPEG is copied into a
    // buffer with the zeroed padding the library asks for. The packet size below leaves the
    // padding out.
    std::vector<uint8_t> bytes (data + start, data + size);
    bytes.resize (bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet->data = bytes.data();
    packet->size = size - start;
    // The chain stops at the first failure, so a codec that did not open is never sent data. One
    // packet holds one whole JPEG, so a single send and a single receive are enough.
    ok = ok && avcodec_send_packet (context, packet) == 0 && avcodec_receive_frame (context, frame) == 0;
    if (ok)
    {
        width = frame->width;
        height = frame->height;
    }
    av_frame_free (&frame);
    // The bytes belong to the vector, not to the packet; the pointer is cleared before the packet
    // is released so that it no longer refers to them.
    packet->data = nullptr;
    av_packet_free (&packet);
    avcodec_free_context (&context);
    return ok;
}

// What readPictures found in one partition file. The camera list holds each number once, in the
// order first met, and the width and height are those of the last picture that decoded. Everything
// stays at zero or false when the file could not be opened.
struct StoredPictures
{
    bool opened = false;
    int pictures = 0, decoded = 0, width = 0, height = 0;
    juce::Array<int> cameras;
};

// Walks the entries of a partition through the partition library and checks those that are
// pictures. A file that does not open gives opened == false instead of a failure here, so the
// caller decides what that means; the partition object is freed on either path.
StoredPictures readPictures (const juce::File& file)
{
    StoredPictures s;
    auto* p = partition_new();
    p->name = file.getFullPathName().toStdString();
    if (partition_open (p) == 0)
    {
        s.opened = true;
        std::vector<uint8_t> buffer (replayFrameBufferSize);
        for (int e = 0; e < p->entryCount(); ++e)
        {
            p->currentEntry = e;
            // The result is the number of bytes read. Anything shorter than a picture header, an
            // error value below zero included, is passed over, so the two copies below never read
            // header fields the record does not have.
            const int n = partition_read_entry (p, buffer.data(), buffer.size());
            uint32_t magic = 0, camera = 0;
            if (n < (int) kavro::pictureHeaderSize)
                continue;
            // Copied out instead of read through a cast pointer, because the byte buffer promises
            // no alignment for a 32-bit value. Entries with another magic number are not pictures
            // and do not count.
            std::memcpy (&magic, buffer.data(), 4);
            if (magic != kavro::pictureHeaderMagic)
                continue;
            std::memcpy (&camera, buffer.data() + 8, 4);
            s.cameras.addIfNotAlreadyThere ((int) camera);
            // Counted before the decoding is tried, so decoded == pictures means that none failed.
            // The two are also equal when there are no pictures at all, which is why the tests ask
            // for a minimum number too.
            ++s.pictures;
            if (decodesAsPicture (buffer.data(), n, s.width, s.height))
                ++s.decoded;
        }
    }
    partition_free (p);
    return s;
}

// The shared ground of the tests: a simulated device with four cameras, a real KavroObject pointed
// at it, and helpers that build the messages the dialogs are opened with. The environment and the
// source are made in SetUp, not as plain members, so a run without a display can skip before
// anything needs one.
struct Device : ::testing::Test
{
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, but TearDown still runs, so it has to
        // cope with an environment and a source that were never made.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (CI runs Xvfb)";
        env = std::make_unique<Environment>();
        ASSERT_TRUE (xinput::available()) << "the X server has no test extension";
        ASSERT_TRUE (device.ok());
        source = std::make_unique<KavroObject>();
        // The site and identifier set below are the same as in siteRecord(), so events that come
        // through the source and site records that come through a message name the same device.
        source->setHost (device.hostPort());
        source->setUsername ("admin");
        source->setPassword ("admin");
        source->setSiteId ("S1");
        source->setIdentifier ("dev");
    }
    void TearDown() override
    {
        // The order matters: the mouse is finished and the dialogs are closed while the source
        // they may point to still exists, then the source goes, and the environment last. The
        // simulator is a member and outlives all of them.
        mouse.finish();
        closeDialogs();
        source = nullptr;
        env = nullptr;
    }

    // A site record as the dialogs receive it inside a message. Its cameras 1 to 4 match the four
    // the simulator is started with, and alias and physical number are equal, so a test may use
    // either; camera 5 is the first that does not exist.
    juce::var siteRecord() const
    {
        juce::Array<juce::var> cameras;
        for (int c = 1; c <= 4; ++c)
            cameras.add (object ({ { "title", "Cam " + juce::String (c) }, { "alias_camera_num", c }, { "phys_camera_num", c } }));
        return object ({ { "url", juce::String (device.hostPort()) }, { "id", "dev" }, { "site_id", "S1" }, { "user", "admin" },
                         { "pass_video", "admin" }, { "pass_menu", "admin" }, { "pass_download", "" }, { "connection_https", false },
                         { "sw_version", "4.5" }, { "db_proxy", false }, { "cameraList", juce::var (cameras) } });
    }
    // The message that opens the search dialog. The time is in UTC seconds, with 0 standing for no
    // picture time, and the offset is 0, so local and UTC times are the same unless a test changes
    // the property.
    juce::var reply (int time, const char* camera = "1") const
    {
        return object ({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "retrieve" }, { "time", time },
                         { "offset", 0 }, { "camera_alias", camera }, { "data", siteRecord() } });
    }

    // An events section whose list hears the device's event answers as a tile passes them on,
    // and the event search dialog over the source, shown. The list stops hearing the device when
    // this goes, also when a test ends early, so the source never calls a relay that is gone.
    struct Search
    {
        Search (KavroObject& s, const juce::var& reply) : source (s)
        {
            // The relay listens before the dialog exists, so no answer to a request of the dialog
            // can arrive unheard.
            source.addListener (&relay);
            dialog = std::make_unique<EventSearchDialogComponent> (&s, reply);
            shown = std::make_unique<Shown> (*dialog, "Event Search");
        }
        ~Search()
        {
            // The window is taken down before the dialog it shows, and the relay is removed last,
            // while the list and the relay, both members, are still alive.
            shown = nullptr;
            dialog = nullptr;
            stopListening();
        }
        // May run twice: a test can call it early to freeze the list, and the destructor calls it
        // again.
        void stopListening() { source.removeListener (&relay); }

        KavroObject& source;
        EventsPropertyComponent section;
        // This reference and the relay below depend on the order of declaration: the section must
        // be built first, because the list is part of it, and the relay keeps a reference to that
        // list.
        EventsComponent& list = section.getEvents();
        TileRelay relay { list };
        std::unique_ptr<EventSearchDialogComponent> dialog;
        std::unique_ptr<Shown> shown;
    };

    std::unique_ptr<Environment> env;
    sim::SimulatorProcess device { sim::SimulatorProcess::Options { .extraArgs = { "--cameras", "4" } } };
    std::unique_ptr<KavroObject> source;
    Mouse mouse;
    LogLines log;
};

// What the bar of a row of a download table says (its outcome, or its percentage when empty).
juce::String barText (juce::TableListBox& table, int row)
{
    // The 2 is a column id, not a position. JUCE returns null for a row that has no cell component
    // at the moment, for example one scrolled out of view, and the text "(no cell)" makes that
    // plain in a failure instead of crashing.
    auto* cell = dynamic_cast<ProgressColumnCustomComponent*> (table.getCellComponent (2, row));
    return cell != nullptr ? cell->getText() : juce::String ("(no cell)");
}

// A click as the framework delivers it, on the message thread.
void press (juce::Button& b)
{
    // triggerClick only posts the click, so the handler has not run when it returns. The message
    // loop is run for a short while, and callers may then check the direct effects of the click;
    // what a worker does still needs pumpUntil.
    b.triggerClick();
    pump (30);
}

// A window of an hour from a whole minute: 60 events, 12 of each kind, 15 of each camera.
constexpr int windowStart = 1700000040;
}

TEST_F (Device, EverySearchFilterGivesItsRowsInTheEventList)
{
    // The window starts at windowStart and the events lie a minute apart, from windowStart + 60 to
    // windowStart + 3600. The reply's time only gives the dialog its first window; the two calls
    // below replace it.
    Search search (*source, reply (windowStart + 3600));
    auto& list = search.list;
    auto& dialog = *search.dialog;
    dialog.setWindowTime (true, windowStart);
    dialog.setWindowTime (false, windowStart + 3600);

    struct Case
    {
        const char* name;
        juce::ToggleButton* kind;
        const char* cameras;
        const char* text;
        int rows;
        std::function<bool (const juce::var&)> rowMatches;
    };
    // Builds a row check for one prefix. The inner lambda keeps only the pointer, which stays
    // valid because the callers pass string literals.
    auto textStarts = [] (const char* prefix) { return [prefix] (const juce::var& r) { return r["alarmText"].toString().startsWith (prefix); }; };
    // The counts follow from 60 events spread evenly over five kinds and four cameras: 60 / 5 = 12
    // of a kind and 60 / 4 = 15 of a camera. VMD on cameras 1 and 3 gives 12 / 4 = 3 for each
    // camera, 6 together. "All" matches 60, but one answer lists 30, which the paging part below
    // relies on. The text is given as CAM3 and has to find "-cam3", so case must not matter.
    const Case cases[] = {
        { "All", &dialog.allKind, "", "", 30, [] (const juce::var&) { return true; } },
        { "Zone", &dialog.zoneKind, "", "", 12, textStarts ("Alarm-") },
        { "VMD", &dialog.vmdKind, "", "", 12, textStarts ("VMD-") },
        { "System", &dialog.systemKind, "", "", 12, textStarts ("System-") },
        { "GPS", &dialog.gpsKind, "", "", 12, textStarts ("GPS-") },
        { "General", &dialog.generalKind, "", "", 12, textStarts ("General-") },
        { "camera 2", &dialog.allKind, "2", "", 15, [] (const juce::var& r) { return (int) r["phys_camera_num"] == 2; } },
        { "cameras 1,3 and VMD", &dialog.vmdKind, "1,3", "", 6,
          [] (const juce::var& r) { return r["alarmText"].toString().startsWith ("VMD-") && (int) r["phys_camera_num"] % 2 == 1; } },
        { "text", &dialog.allKind, "", "CAM3", 15, [] (const juce::var& r) { return r["alarmText"].toString().endsWith ("-cam3"); } },
    };
    int searches = 0;
    for (const auto& c : cases)
    {
        press (*c.kind);
        dialog.camerasField.setText (c.cameras, false);
        dialog.textField.setText (c.text, false);
        pump();
        // Read before the click, because press() runs the message loop and the answer may arrive
        // before it returns.
        const int before = search.relay.messages.load();
        press (dialog.searchButton);
        ++searches;
        // The last search's answer may still come in after this one went out: its rows count as
        // this one's only if they are this one's.
        const auto showsThisSearch = [&] {
            if (list.getNumRows() != c.rows)
                return false;
            for (const auto& r : list.getRecords())
                if (! c.rowMatches (r))
                    return false;
            return true;
        };
        // Both conditions are needed: a new message alone may be a late answer to the search
        // before, and matching rows alone may be left over from it. Several cases expect 12 rows,
        // so the count would not tell them apart without the row check.
        ASSERT_TRUE (pumpUntil ([&] { return search.relay.messages.load() > before && showsThisSearch(); }, 10000))
            << c.name << ": " << list.getNumRows() << " rows";
        for (const auto& r : list.getRecords())
        {
            EXPECT_TRUE (c.rowMatches (r)) << c.name << ": " << json (r);
            // The window is open at its start and closed at its end: an event at windowStart
            // itself is not listed, one at windowStart + 3600 is.
            EXPECT_GT ((int) r["utc"], windowStart);
            EXPECT_LE ((int) r["utc"], windowStart + 3600);
        }
        EXPECT_TRUE (dialog.nextButton.isEnabled() && dialog.prevButton.isEnabled());
    }
    // At least one request for each case; the device may have been asked more often, so no exact
    // number is demanded.
    EXPECT_GE (device.requestsTo ("/events.cgi").size(), searches);

    // "Next" goes on after the last event listed, inside the window.
    press (dialog.allKind);
    dialog.camerasField.setText ({}, false);
    dialog.textField.setText ({}, false);
    press (dialog.searchButton);
    // The case before left 15 rows, so 30 rows that begin at windowStart + 60 can only be the new
    // answer. With an event a minute this page ends at windowStart + 1800.
    ASSERT_TRUE (pumpUntil ([&] { return list.getNumRows() == 30 && (int) list.getRecords()[0]["utc"] == windowStart + 60; }, 10000));
    const int lastOfFirstPage = list.getRecords().getLast()["utc"];
    press (dialog.nextButton);
    // The second page begins after the last event of the first, at windowStart + 1860, and its 30
    // rows reach the end of the window at windowStart + 3600. Both pages hold 30 rows, so the wait
    // looks at the first time and not at the count.
    ASSERT_TRUE (pumpUntil ([&] { return list.getNumRows() > 0 && (int) list.getRecords()[0]["utc"] > lastOfFirstPage; }, 10000));
    EXPECT_EQ (list.getNumRows(), 30);
    EXPECT_EQ ((int) list.getRecords().getLast()["utc"], windowStart + 3600);

    // A cut-off answer is no list: the rows that were whole stay.
    device.addRule ({ { "path", "/events.cgi" }, { "close_after", "40" }, { "body", std::string (400, '1') + "\r\n" }, { "count", "1" } });
    // The contents are compared, not the number of rows, since another page of 30 rows would pass
    // a count.
    const auto shownBefore = json (juce::var (list.getRecords()));
    // An answer that is thrown away changes nothing in the list that could be waited for, so the
    // end of the request is read from the log.
    const int finishedBefore = log.count ("HttpListObject: finished");
    press (dialog.prevButton);
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("HttpListObject: finished") > finishedBefore; }, 10000));
    // The log line can be written before messages the worker posted have been handled. This gives
    // them time to reach the list, so that a wrong change would show.
    pump (100);
    EXPECT_EQ (json (juce::var (list.getRecords())), shownBefore);
}

// A reply without a picture time (no tile had reported one) means the minute up to now: the
// search and the listing ask the device for it in UTC, whatever the device's offset.
TEST_F (Device, WithoutAPictureTimeTheDialogsAskForTheMinuteUpToNow)
{
    // Cuts the number out between "&time=" and the next "&". A target without the parameter gives
    // an empty text and so 0, which fails the range checks of the callers.
    auto timeOf = [] (const juce::var& request) {
        const auto target = request["target"].toString();
        return target.fromFirstOccurrenceOf ("&time=", false, false).upToFirstOccurrenceOf ("&", false, false).getLargeIntValue();
    };
    // One offset on each side of zero. If an offset were mixed into the request, the time would be
    // off by one or two hours, far outside the few seconds the checks allow.
    for (const int offset : { 3600, -7200 })
    {
        // The dialogs take "now" when they open, and opening a window can take a while on a busy
        // machine.
        const auto before = juce::Time::currentTimeMillis() / 1000;
        auto searchReply = reply (0);
        // reply() sets the offset to 0; the object inside the var is changed in place, so the
        // dialog sees the new value.
        searchReply.getDynamicObject()->setProperty ("offset", offset);
        EventSearchDialogComponent search (source.get(), searchReply);
        Shown shownSearch (search, "Event Search");
        const int asked = device.requestsTo ("/events.cgi").size();
        press (search.searchButton);
        ASSERT_TRUE (pumpUntil ([&] { return device.requestsTo ("/events.cgi").size() > asked; }, 10000));
        const auto after = juce::Time::currentTimeMillis() / 1000;
        const auto searched = timeOf (device.requestsTo ("/events.cgi").getLast());
        // The start asked for is "now" less 60, with "now" somewhere between the two clock
        // readings. With before at 1000 and after at 1003, anything from 940 to 943 passes.
        EXPECT_TRUE (searched >= before - 60 && searched <= after - 60) << offset << ": " << searched << " for " << before;

        auto message = object ({ { "type", "SiteDatabase_Response" }, { "action", "download" }, { "time", 0 }, { "offset", offset },
                                 { "camera_alias", 1 }, { "data", siteRecord() } });
        EventDownloadComponent download (message);
        Shown shownDownload (download, "Select Download Time & Date");
        const int listed = device.requestsTo ("/vparts.cgi").size();
        press (download.listButton);
        ASSERT_TRUE (pumpUntil ([&] { return device.requestsTo ("/vparts.cgi").size() > listed; }, 10000));
        const auto last = device.requestsTo ("/vparts.cgi").getLast()["target"].toString();
        const auto from = timeOf (device.requestsTo ("/vparts.cgi").getLast());
        // The same check for the listing, but the upper end uses the clock at this moment, since
        // the download dialog was opened after the first check.
        EXPECT_TRUE (from >= before - 60 && from <= juce::Time::currentTimeMillis() / 1000 - 60) << offset << ": " << last;
        // The closing "&" is part of the match, so that a range of 600 would not pass for 60.
        EXPECT_TRUE (last.contains ("&range=60&")) << last;
    }
}

TEST_F (Device, TheActivitySearchPaintsOnTheStillPictureAndSendsTheGrid)
{
    Search search (*source, reply (windowStart + 600, "2"));
    auto& dialog = *search.dialog;

    press (dialog.activityToggle);
    ASSERT_TRUE (dialog.isActivityMode());
    EXPECT_EQ (dialog.filterGroup.getText(), juce::String ("Activity Information"));
    EXPECT_FALSE (dialog.camerasField.isVisible() || dialog.allKind.isVisible());
    EXPECT_FALSE (dialog.nextButton.isEnabled());
    // The still comes from the device through a loader, so both the load count and a valid image
    // are waited for; the areas and ratios below need the picture.
    ASSERT_TRUE (pumpUntil ([&] { return dialog.getPreviewLoads() == 1 && dialog.getPreviewImage().isValid(); }, 10000));
    EXPECT_FALSE (device.requestsTo ("/display_pic.cgi?cam=2&res=lo&fields=1&id=").isEmpty());
    const auto area = dialog.pictureArea();
    // This stops the test before the ratio below would divide by a height of zero.
    ASSERT_FALSE (area.isEmpty());
    const auto image = dialog.getPreviewImage();
    // The picture is scaled to whole pixels, so the two ratios differ slightly by rounding; 0.02
    // leaves room for that but not for a stretched picture.
    EXPECT_NEAR ((double) area.getWidth() / area.getHeight(), (double) image.getWidth() / image.getHeight(), 0.02) << "its shape kept";

    // The middle of a cell in dialog coordinates, so that rounding at the cell borders cannot put
    // a click into a neighbour.
    const auto cell = [&] (int row, int column) {
        const auto b = events::gridCellBounds ({ area.getX(), area.getY(), area.getWidth(), area.getHeight() }, row, column);
        return juce::Point<int> (b.x + b.width / 2, b.y + b.height / 2);
    };
    mouse.click (dialog, cell (0, 0));                                                      // one cell toggled on
    mouse.drag (dialog, cell (5, 2), cell (5, 9));                                           // a left drag sets
    mouse.drag (dialog, cell (5, 4), cell (5, 6), 8, juce::ModifierKeys::rightButtonModifier); // a right drag clears
    const auto& grid = dialog.getGrid();
    // Each row is a 16-bit word with column 0 in the highest bit, so column c is 0x8000 >> c and
    // the single click at row 0, column 0 gives 0x8000.
    EXPECT_EQ (grid[0], 0x8000u);
    // The left drag set columns 2 to 9 and the right drag cleared 4 to 6, which leaves 2, 3, 7, 8
    // and 9: 0x2000 + 0x1000 + 0x100 + 0x80 + 0x40 = 0x31c0, the value that appears in the request
    // further down.
    EXPECT_EQ (grid[5], 0x8000u >> 2 | 0x8000u >> 3 | 0x8000u >> 7 | 0x8000u >> 8 | 0x8000u >> 9) << juce::String::toHexString ((int) grid[5]);
    // Rows next to the painted ones and the last row, to catch a drag that spills over or a row
    // counted wrongly.
    for (int r : { 1, 2, 3, 4, 6, 15 })
        EXPECT_EQ (grid[(size_t) r], 0u) << r;

    // The picture shows the set cells outlined in white over the still.
    dialog.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 1.0f, 1.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                        &dialog, &dialog, juce::Time::getCurrentTime(), { 1.0f, 1.0f }, juce::Time::getCurrentTime(), 0, false));
    // Taken after the move above, which tells the dialog that the pointer is in its top left
    // corner. The last drag ended in row 5, the row sampled here, and a mark that follows the
    // pointer should not be mistaken for a cell's outline.
    const auto snapshot = dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.0f);
    // Column 8 was set and never cleared, column 5 was set and then cleared by the right drag.
    // Both are sampled in the middle of the left edge of their outline, so the two checks differ
    // only in the state of the cell.
    const auto outline = events::gridCellOutline ({ area.getX(), area.getY(), area.getWidth(), area.getHeight() }, 5, 8);
    EXPECT_EQ (snapshot.getPixelAt (outline.x, outline.y + outline.height / 2).getARGB(), 0xffffffffu) << "a set cell";
    const auto clear = events::gridCellOutline ({ area.getX(), area.getY(), area.getWidth(), area.getHeight() }, 5, 5);
    EXPECT_NE (snapshot.getPixelAt (clear.x, clear.y + clear.height / 2).getARGB(), 0xffffffffu) << "a cleared cell";

    press (dialog.searchButton);
    ASSERT_TRUE (pumpUntil ([&] { return dialog.getStatusText().startsWith ("Total Events Found"); }, 10000)) << dialog.getStatusText();
    // The count is the number after the last space of the status text. A text without a number
    // there would give 0 and fail the next check.
    const int found = dialog.getStatusText().fromLastOccurrenceOf (" ", false, false).getIntValue();
    EXPECT_GT (found, 0);
    EXPECT_TRUE (pumpUntil ([&] { return search.list.getNumRows() == found; }));
    const auto activity = device.requestsTo ("/activity.cgi");
    ASSERT_FALSE (activity.isEmpty());
    const auto target = activity.getLast()["target"].toString();
    // The sixteen rows follow in hexadecimal, separated by commas: row 0 is 8000, rows 1 to 4 are
    // 0, row 5 is 31c0 and the ten after it are 0.
    EXPECT_TRUE (target.contains ("&actmask=cam1,8000,0,0,0,0,31c0,0,0,0,0,0,0,0,0,0,0,")) << target;
    EXPECT_TRUE (target.contains ("&cammask=1&")) << target;
    EXPECT_TRUE (target.endsWith ("&dwell=5&state=on")) << target;

    // A second preview replaces the first loader.
    press (dialog.filteredToggle);
    EXPECT_TRUE (dialog.camerasField.isVisible());
    press (dialog.activityToggle);
    // The load count runs on when the mode changes, so 2 means that coming back to the activity
    // mode fetched a new still and did not reuse the old one.
    ASSERT_TRUE (pumpUntil ([&] { return dialog.getPreviewLoads() == 2; }, 10000));
}

TEST_F (Device, ADialogWhoseSourceGoesSendsNothingAndClosesSafely)
{
    auto dialog = std::make_unique<EventSearchDialogComponent> (source.get(), reply (windowStart + 60));
    Shown shown (*dialog, "Event Search");
    EXPECT_TRUE (dialog->hasOwner());
    // No Search helper is used in this test, so the one listener is the dialog itself, and the
    // count shows below whether it has let go.
    EXPECT_EQ (source->getNumListeners(), 1);

    // The time labels open the calendar; its Ok writes the chosen time into the label.
    mouse.click (dialog->fromTime, dialog->fromTime.getLocalBounds().getCentre());
    auto* window = dialogTitled ("Select Time & Date");
    ASSERT_NE (window, nullptr);
    auto* calendar = dynamic_cast<CalendarComponent*> (window->getContentComponent());
    ASSERT_NE (calendar, nullptr);
    // 22:14 UTC on that day: an hour later.
    calendar->hourControl.setValue (23, juce::sendNotificationSync);
    calendar->okButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return dialogTitled ("Select Time & Date") == nullptr; }));
    // A time label keeps its value twice: the UTC seconds in the component id and the readable
    // text for the user. Requests are built from the id, so a change has to write both.
    EXPECT_EQ (dialog->fromTime.getComponentID(), juce::String (windowStart + 3600));
    EXPECT_EQ (dialog->fromTime.getText(), timeLabelText (windowStart + 3600));
    EXPECT_EQ ((int) dialog->getWindow().start, windowStart + 3600) << "the next request reads the label";

    // This has to come while the source still exists: it makes the dialog drop its pointer and its
    // listener registration. After that the source can be destroyed with the dialog still open.
    EventSearchDialogComponent::videoSourceGoing (source.get());
    EXPECT_FALSE (dialog->hasOwner());
    EXPECT_EQ (source->getNumListeners(), 0);
    source = nullptr;
    // The log shows whether a button reached the source. An unchanged count after both clicks
    // means that the dialog noticed it has no source and asked for nothing.
    const int before = log.count ("KavroObject getEvents");
    press (dialog->searchButton);
    press (dialog->nextButton);
    EXPECT_EQ (log.count ("KavroObject getEvents"), before);
    dialog = nullptr;
}

TEST_F (Device, AFilteredDownloadOfThreeEventsGivesPartitionFilesWhosePicturesDecode)
{
    testsupport::TempDir out ("download");
    auto message = object ({ { "type", "SiteDatabase_Response" }, { "action", "download" }, { "time", windowStart + 2 }, { "offset", 0 },
                             { "camera_alias", 1 }, { "currentDir", juce::String (out.path().string()) }, { "data", siteRecord() } });
    EventDownloadComponent dialog (message);
    Shown shown (dialog, "Select Download Time & Date");
    auto& session = dialog.getSession();
    press (dialog.filteredToggle);
    ASSERT_FALSE (session.isRaw());
    EXPECT_EQ (dialog.camerasField.getText(), juce::String ("1"));
    // Three events, two seconds each.
    dialog.fromTime.setComponentID (juce::String (windowStart));
    dialog.toTime.setComponentID (juce::String (windowStart + 2));
    // The combo box selects by id, not by position, and id 2 makes Add append camera 2 to the "1"
    // already in the field.
    dialog.cameraCombo.setSelectedId (2, juce::sendNotificationSync);
    press (dialog.addButton);
    EXPECT_EQ (dialog.camerasField.getText(), juce::String ("1,2"));
    // The range stands for 3, 4 and 5, so the text names 1, 3, 4 and 5. Camera 5 is not in the
    // site record and is dropped, which leaves three rows.
    dialog.camerasField.setText ("1,3-5", false);
    press (dialog.listButton);
    // Checked straight after the click, while the raw listings in the other tests are waited for
    // until their worker has ended.
    ASSERT_EQ (session.size(), 3) << "camera 5 is not on the site";
    EXPECT_EQ (session.fileText (0), juce::String ("1:Cam 1"));
    EXPECT_TRUE (dialog.downloadButton.isEnabled());

    press (dialog.downloadButton);
    EXPECT_TRUE (dialog.cancelButton.isVisible());
    // The dialog itself answers whether it may be closed; the window around it has to ask, as the
    // last test shows.
    EXPECT_FALSE (dialog.canCloseWindow()) << "no closing while it downloads";
    ASSERT_TRUE (pumpUntil ([&] { return dialog.statusBar.getStatusText() == "Download finished"; }, 30000)) << dialog.statusBar.getStatusText();
    EXPECT_FALSE (dialog.cancelButton.isVisible());
    EXPECT_TRUE (dialog.listButton.isVisible());
    EXPECT_TRUE (dialog.canCloseWindow());

    const auto folder = juce::File (juce::String (out.path().string())).getChildFile ("S1");
    // Pairs of row and camera. Row numbers and camera numbers part after the first row, because
    // camera 2 was left out: row 1 is camera 3, whose file is "3-Cam 3.par".
    for (const auto& [row, camera] : { std::pair<int, int> { 0, 1 }, { 1, 3 }, { 2, 4 } })
    {
        EXPECT_EQ (dialog.getItemProgress (row), 1.0) << row;
        const auto file = folder.getChildFile (juce::String (camera) + "-Cam " + juce::String (camera) + ".par");
        const auto stored = readPictures (file);
        ASSERT_TRUE (stored.opened) << file.getFullPathName();
        // Each file may hold pictures of its own camera only, so one camera's stream written to
        // another's file would be found here.
        EXPECT_EQ (stored.cameras, juce::Array<int> ({ camera }));
        // This minimum gives the next check its meaning, since an empty partition would also have
        // as many decoded pictures as stored ones.
        EXPECT_GE (stored.pictures, 25) << "two seconds of pictures";
        EXPECT_EQ (stored.decoded, stored.pictures) << "every stored picture decodes";
        EXPECT_GT (stored.width, 0);
    }
}

TEST_F (Device, RawDownloadsThatAreCancelledOrHitAFullDiskLeaveNoFileThatLooksWhole)
{
    testsupport::TempDir out ("raw");
    auto message = object ({ { "type", "SiteDatabase_Response" }, { "action", "download" }, { "time", windowStart + 1200 }, { "offset", 0 },
                             { "currentDir", juce::String (out.path().string()) }, { "data", siteRecord() } });
    EventDownloadComponent dialog (message);
    Shown shown (dialog, "Select Download Time & Date");
    auto& session = dialog.getSession();
    // Raw is the mode the dialog opens in, so no toggle is pressed here.
    ASSERT_TRUE (session.isRaw());
    // Twenty minutes: the device records in parts of ten.
    dialog.fromTime.setComponentID (juce::String (windowStart));
    dialog.toTime.setComponentID (juce::String (windowStart + 1200));
    press (dialog.listButton);
    // Rows may appear before the listing has ended, so the end is waited for too. Twenty minutes
    // give at least two parts; there may be more when the window does not begin where a part
    // begins.
    ASSERT_TRUE (pumpUntil ([&] { return session.size() >= 2 && ! session.isListing(); }, 10000)) << session.size();
    const int listed = session.size();
    // The second listing is expected to end with the same number of rows, so the size cannot show
    // that it happened; the log count can.
    const int listings = log.count ("HttpListObject: finished");
    press (dialog.listButton);
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("HttpListObject: finished") > listings; }, 10000));
    pump (100);
    EXPECT_EQ (session.size(), listed) << "a second listing replaces the rows";

    // Only the first file ticked; it stalls after some bytes and is cancelled.
    for (int row = 1; row < session.size(); ++row)
        dialog.setItemSkipped (row, true);
    // The device stops sending after 50000 bytes of a file of 300000, which holds the download in
    // the middle of its first file for as long as the test needs.
    device.addRule ({ { "path", "/store/" }, { "stall_after", "50000" } });
    press (dialog.downloadButton);
    ASSERT_TRUE (pumpUntil ([&] { return session.item (0)->receivedSize.load() >= 50000; }, 10000))
        << dialog.statusBar.getStatusText() << " / " << session.fileText (0) << " / " << session.item (0)->receivedSize.load() << " / "
        << json (juce::var (device.requestsTo ("/store/")));
    const auto target = session.targetOf (0);
    EXPECT_FALSE (target.exists()) << "a file takes its name only once it is whole";
    // The two counts differ only in the flag for hidden files: none without them, one with them.
    // The incomplete data is therefore kept in a hidden file under a name other than the target's.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 0);
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "the part that came in";
    press (dialog.cancelButton);
    // Cancel only asks the worker to stop. If the window could close already, the dialog would go
    // while the worker still uses its session.
    EXPECT_FALSE (dialog.canCloseWindow()) << "the download counts as running until its worker has ended";
    ASSERT_TRUE (pumpUntil ([&] { return dialog.statusBar.getStatusText() == "Download stopped"; })) << dialog.statusBar.getStatusText();
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 0) << "the cut file is removed";
    EXPECT_TRUE (dialog.listButton.isVisible());
    EXPECT_TRUE (dialog.downloadButton.isEnabled());

    // A disk that fills up: the failure is shown and nothing is left.
    device.reset();
    {
        // Writing beyond 100000 bytes fails in this scope, so a file of 300000 breaks off partway
        // as it would on a full disk. The limit ends with the block, after the download has
        // stopped, and does not disturb the later runs.
        testsupport::FileSizeLimit full (100000);
        press (dialog.downloadButton);
        ASSERT_TRUE (pumpUntil ([&] { return ! session.isDownloading(); }, 20000));
    }
    EXPECT_EQ (session.fileText (0), juce::String ("File I/O error"));
    EXPECT_TRUE (dialog.statusBar.getStatusText().contains ("failed")) << dialog.statusBar.getStatusText();
    EXPECT_FALSE (target.exists());
    // Rows from the second on are still unticked from the first part of the test, so the run must
    // not have made a file for them.
    EXPECT_FALSE (session.targetOf (1).exists()) << "unticked rows are passed over";

    // A file that cannot be made (a folder of its name is in the way) ends the download with the
    // reason, and the dialog can download again.
    ASSERT_TRUE (target.createDirectory().wasOk());
    press (dialog.downloadButton);
    ASSERT_TRUE (pumpUntil ([&] { return ! session.isDownloading(); }, 20000)) << dialog.statusBar.getStatusText();
    EXPECT_EQ (session.fileText (0), juce::String ("File I/O error"));
    // Unlike a file that broke off partway, a file that cannot be made at all ends the whole run,
    // and the status text carries the reason after this fixed beginning.
    EXPECT_TRUE (dialog.statusBar.getStatusText().startsWith ("Download failed: Disk write error: ")) << dialog.statusBar.getStatusText();
    EXPECT_TRUE (dialog.downloadButton.isEnabled());
    // The folder has to go, because the last run needs its name for the real file.
    ASSERT_TRUE (target.deleteRecursively());

    // And with room, the file arrives whole.
    press (dialog.downloadButton);
    ASSERT_TRUE (pumpUntil ([&] { return dialog.statusBar.getStatusText() == "Download finished"; }, 20000)) << dialog.statusBar.getStatusText();
    // The simulator's stored files are 300000 bytes long, above both the stall point and the disk
    // limit used before, so only a complete transfer gives this size.
    EXPECT_EQ (target.getSize(), 300000);
}

// A raw file that the device answers with a server error (a 12-byte error page, as long as it
// announces) stores nothing, and the dialog says so: the row names the code and its bar says
// Failed, empty, and the closing text counts it. The row was marked complete and the dialog said
// "Download finished" with none failed.
TEST_F (Device, ARawFileTheDeviceAnswersWithAnErrorIsShownFailed)
{
    testsupport::TempDir out ("raw500");
    auto message = object ({ { "type", "SiteDatabase_Response" }, { "action", "download" }, { "time", windowStart + 1200 }, { "offset", 0 },
                             { "currentDir", juce::String (out.path().string()) }, { "data", siteRecord() } });
    EventDownloadComponent dialog (message);
    Shown shown (dialog, "Select Download Time & Date");
    auto& session = dialog.getSession();
    dialog.fromTime.setComponentID (juce::String (windowStart));
    dialog.toTime.setComponentID (juce::String (windowStart + 1200));
    press (dialog.listButton);
    ASSERT_TRUE (pumpUntil ([&] { return session.size() >= 2 && ! session.isListing(); }, 10000)) << session.size();
    // Rows 0 and 1 stay ticked: one that will fail and one that must still be fetched after it.
    for (int row = 2; row < session.size(); ++row)
        dialog.setItemSkipped (row, true);
    // The listed path may hold backslashes while the request uses slashes, so it is converted
    // before it can serve as a rule. The full path limits the error to this one file.
    const auto failing = session.item (0)->path.replaceCharacter ('\\', '/');
    device.addRule ({ { "path", failing.toStdString() }, { "status", "500" }, { "body", "device error" } });

    press (dialog.downloadButton);
    ASSERT_TRUE (pumpUntil ([&] { return ! session.isDownloading(); }, 20000)) << dialog.statusBar.getStatusText();
    // The session can report its end before the dialog has refreshed its texts and bars, so the
    // loop is run once more before they are read.
    pump (50);
    EXPECT_EQ (dialog.statusBar.getStatusText(), juce::String ("Download finished, 1 failed"));
    EXPECT_EQ (session.fileText (0), juce::String ("HTTP error 500"));
    EXPECT_EQ (barText (dialog.table, 0), juce::String ("Failed"));
    EXPECT_EQ (dialog.getItemProgress (0), 0.0) << "the error page is no part of a file";
    EXPECT_FALSE (session.targetOf (0).exists());
    // One failed file does not end the run: the next row is fetched as usual and arrives whole.
    EXPECT_EQ (barText (dialog.table, 1), juce::String ("Finished"));
    EXPECT_EQ (dialog.getItemProgress (1), 1.0);
    EXPECT_EQ (session.targetOf (1).getSize(), 300000);
    // Whether a third row exists depends on how the window falls on the device's recording parts,
    // so it is checked only when it is there.
    if (session.size() > 2)
    {
        EXPECT_EQ (barText (dialog.table, 2), juce::String ("Skipped"));
    }
}

// A second raw download of files already stored, cancelled while its first file comes in: the
// stored files stay as they were, those the run never reached and the one it was overwriting,
// whether the earlier download was this dialog's or another's.
TEST_F (Device, ACancelledRawDownloadLeavesTheFilesStoredBeforeItAsTheyWere)
{
    testsupport::TempDir out ("again");
    auto message = object ({ { "type", "SiteDatabase_Response" }, { "action", "download" }, { "time", windowStart + 1800 }, { "offset", 0 },
                             { "currentDir", juce::String (out.path().string()) }, { "data", siteRecord() } });
    // Returns the outcome instead of asserting inside, since a googletest ASSERT returns without a
    // value and cannot be used in a lambda that gives a bool. Half an hour has to give at least
    // three parts, so that some files lie behind the one that is cancelled.
    const auto listInto = [&] (EventDownloadComponent& d) {
        d.fromTime.setComponentID (juce::String (windowStart));
        d.toTime.setComponentID (juce::String (windowStart + 1800));
        press (d.listButton);
        return pumpUntil ([&] { return d.getSession().size() >= 3 && ! d.getSession().isListing(); }, 10000);
    };

    auto first = std::make_unique<EventDownloadComponent> (message);
    auto shownFirst = std::make_unique<Shown> (*first, "Select Download Time & Date");
    ASSERT_TRUE (listInto (*first)) << first->getSession().size();
    press (first->downloadButton);
    ASSERT_TRUE (pumpUntil ([&] { return first->statusBar.getStatusText() == "Download finished"; }, 30000)) << first->statusBar.getStatusText();
    const auto folder = first->getSession().targetOf (0).getParentDirectory();
    // The contents of every file after the complete first run, by name; both cancelled runs are
    // measured against this one copy.
    std::map<juce::String, juce::MemoryBlock> stored;
    for (int row = 0; row < first->getSession().size(); ++row)
    {
        const auto file = first->getSession().targetOf (row);
        ASSERT_TRUE (file.loadFileAsData (stored[file.getFileName()])) << file.getFullPathName();
        // Each file has to be longer than the stall point of 50000 bytes, or the second run could
        // finish its first file before it is cancelled.
        ASSERT_GT (stored[file.getFileName()].getSize(), 50000u);
    }

    // The same dialog again, then a new one over the same folder.
    for (const bool sameDialog : { true, false })
    {
        SCOPED_TRACE (sameDialog ? "the same dialog" : "a new dialog");
        std::unique_ptr<EventDownloadComponent> second;
        std::unique_ptr<Shown> shownSecond;
        if (! sameDialog)
        {
            // The first dialog is used by the first pass and destroyed here in the second, so the
            // order true, false matters. The window goes before the dialog it shows, and both go
            // before the new dialog opens on the same folder.
            shownFirst = nullptr;
            first = nullptr;
            second = std::make_unique<EventDownloadComponent> (message);
            shownSecond = std::make_unique<Shown> (*second, "Select Download Time & Date");
            ASSERT_TRUE (listInto (*second)) << second->getSession().size();
        }
        auto& dialog = sameDialog ? *first : *second;
        auto& session = dialog.getSession();
        // Set again in each pass, because the reset below clears the device's rules.
        device.addRule ({ { "path", "/store/" }, { "stall_after", "50000" } });
        press (dialog.downloadButton);
        ASSERT_TRUE (pumpUntil ([&] { return session.item (0)->receivedSize.load() >= 50000; }, 10000)) << dialog.statusBar.getStatusText();
        press (dialog.cancelButton);
        ASSERT_TRUE (pumpUntil ([&] { return dialog.statusBar.getStatusText() == "Download stopped"; }, 20000)) << dialog.statusBar.getStatusText();
        // In the same dialog these rows were received whole by the first run, so a 0 also shows
        // that a new run starts its counts afresh.
        for (int row = 1; row < session.size(); ++row)
            EXPECT_EQ (session.item (row)->receivedSize.load(), 0) << "the run reached its first file only";
        device.reset();

        juce::StringArray names;
        // Hidden files are included, so a partial file left behind under its temporary name would
        // appear among the names.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        // A directory listing comes in no promised order, so both lists are sorted the same way
        // before they are compared as text.
        names.sort (false);
        juce::StringArray expected;
        for (const auto& [name, bytes] : stored)
            expected.add (name);
        expected.sort (false);
        EXPECT_EQ (names.joinIntoString (", "), expected.joinIntoString (", ")) << "nothing removed, nothing partial left";
        for (const auto& [name, bytes] : stored)
        {
            juce::MemoryBlock now;
            // The names alone would not show a file that was cut or overwritten in place, so the
            // bytes are compared as well.
            EXPECT_TRUE (folder.getChildFile (name).loadFileAsData (now) && now == bytes) << name << " is not as it was";
        }
    }
}

// The same for a filtered download: a cancel during the first camera's range leaves the
// partitions an earlier run stored, of that camera and of the next, as they were.
TEST_F (Device, ACancelledFilteredDownloadLeavesThePartitionsStoredBeforeItAsTheyWere)
{
    testsupport::TempDir out ("filteredagain");
    auto message = object ({ { "type", "SiteDatabase_Response" }, { "action", "download" }, { "time", windowStart + 2 }, { "offset", 0 },
                             { "camera_alias", 1 }, { "currentDir", juce::String (out.path().string()) }, { "data", siteRecord() } });
    EventDownloadComponent dialog (message);
    Shown shown (dialog, "Select Download Time & Date");
    auto& session = dialog.getSession();
    press (dialog.filteredToggle);
    // Lists cameras 1 and 3 from windowStart for the given number of seconds. Only the length
    // differs between the two runs, so both aim at the same two partition files.
    const auto listRange = [&] (int seconds) {
        dialog.fromTime.setComponentID (juce::String (windowStart));
        dialog.toTime.setComponentID (juce::String (windowStart + seconds));
        dialog.camerasField.setText ("1,3", false);
        press (dialog.listButton);
    };
    listRange (2);
    ASSERT_EQ (session.size(), 2);
    press (dialog.downloadButton);
    ASSERT_TRUE (pumpUntil ([&] { return dialog.statusBar.getStatusText() == "Download finished"; }, 30000)) << dialog.statusBar.getStatusText();
    const auto folder = juce::File (juce::String (out.path().string())).getChildFile ("S1");
    // A picture of the folder as file names with a hash of each file's bytes. Hidden files are
    // included, so two equal maps mean that nothing was changed, removed or left over.
    const auto contents = [&] {
        std::map<juce::String, size_t> files;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        {
            juce::MemoryBlock bytes;
            f.loadFileAsData (bytes);
            files[f.getFileName()] = std::hash<std::string_view>() (std::string_view ((const char*) bytes.getData(), bytes.getSize()));
        }
        return files;
    };
    const auto before = contents();
    ASSERT_EQ (before.size(), 2u);
    // One of the stored files is opened as a partition first, so that the later comparison
    // protects real data and not a broken file.
    ASSERT_TRUE (readPictures (folder.getChildFile ("1-Cam 1.par")).opened);

    // An hour of each camera this time: the cancel comes during the first.
    listRange (3600);
    ASSERT_EQ (session.size(), 2);
    press (dialog.downloadButton);
    // Progress above zero means that part of the first camera's hour has already come in, so the
    // cancel hits a run that has something to clean up.
    ASSERT_TRUE (pumpUntil ([&] { return dialog.getItemProgress (0) > 0.0; }, 10000)) << dialog.statusBar.getStatusText();
    press (dialog.cancelButton);
    ASSERT_TRUE (pumpUntil ([&] { return dialog.statusBar.getStatusText() == "Download stopped"; }, 20000)) << dialog.statusBar.getStatusText();
    EXPECT_EQ (dialog.getItemProgress (1), 0.0) << "the second camera was not reached";
    pump (50);
    EXPECT_EQ (barText (dialog.table, 0), juce::String ("Cancelled"));
    EXPECT_LT (dialog.getItemProgress (0), 1.0) << "the bar stays where the range was cut";
    // A failure replaces the text of the row with its reason, as the raw tests show; a cancelled
    // row keeps its camera text and only the bar tells what happened.
    EXPECT_EQ (session.fileText (0), juce::String ("1:Cam 1")) << "a cancelled row is no failure";
    EXPECT_EQ (barText (dialog.table, 1), juce::String ("Not started"));
    EXPECT_TRUE (contents() == before) << "the stored partitions are as they were, and nothing of the cut range is left";
}

// Events of the device copied to the playlist keep their camera, site, start and length on the
// whole road: the list's copy, the playlist, the archive request through the site database, the
// download dialog's plan and its requests to the device, the saved playlist file and its opening.
TEST_F (Device, EventsCopiedToAPlaylistKeepTheirFieldsToTheDownloadAndTheSavedFileAndBack)
{
    Search search (*source, reply (windowStart + 3600));
    auto& list = search.list;
    auto& dialog = *search.dialog;
    dialog.setWindowTime (true, windowStart);
    dialog.setWindowTime (false, windowStart + 3600);
    press (dialog.allKind);
    dialog.camerasField.setText ({}, false);
    dialog.textField.setText ({}, false);
    pump();
    press (dialog.searchButton);
    // Five rows are enough, since the rows used below have the indexes 1 and 4.
    ASSERT_TRUE (pumpUntil ([&] { return list.getNumRows() >= 5; }, 10000)) << list.getNumRows();
    // From here on no late answer can replace the rows, so the records compared throughout the
    // test are the ones that were copied.
    search.stopListening();

    // Rows 2 and 5 copied to the playlist; the bus carries messages as JSON text.
    Sent sent;
    list.addListener (&sent);
    list.getTable().selectRow (1, false, true);
    // The last argument decides whether the selection is cleared first: true for the first row,
    // false for the second, which adds it. With true in both calls only one event would be copied.
    list.getTable().selectRow (4, false, false);
    list.handleMenuResult (EventsComponent::copyToPlaylistId);
    list.removeListener (&sent);
    const auto copies = sent.ofType ("PlaylistChange");
    // Both events travel in one message, so the playlist receives them together.
    ASSERT_EQ (copies.size(), 1);
    juce::Array<juce::var> chosen { list.getRecords()[1], list.getRecords()[4] };

    juce::Array<juce::var> fromPlaylist;
    PlaylistModel playlist ([&] (const juce::var& m) { fromPlaylist.add (m.clone()); });
    playlist.actionListenerCallback (juce::JSON::toString (copies[0]));
    ASSERT_EQ (playlist.size(), 2);
    // Compares a clip with the event it came from, at one of the stations on the road; the last
    // argument names the station in a failure. The length is only required to be above zero, while
    // the other fields have to be equal to the event's.
    const auto expectClip = [&] (const juce::var& clip, const juce::var& event, const char* where) {
        EXPECT_EQ (clip["site_id"].toString(), juce::String ("S1")) << where;
        EXPECT_EQ ((int) clip["alias_camera_num"], (int) event["alias_camera_num"]) << where;
        EXPECT_EQ ((int) clip["phys_camera_num"], (int) event["phys_camera_num"]) << where;
        EXPECT_EQ ((int) clip["utc"], (int) event["utc"]) << where;
        EXPECT_EQ ((int) clip["offset"], (int) event["offset"]) << where;
        EXPECT_GT ((int) clip["duration"], 0) << where;
    };
    for (int i = 0; i < 2; ++i)
        expectClip (playlist.getEntry (i), chosen[i], "playlist");

    // Archive: the playlist asks the site database, which adds the device's address and login.
    playlist.handleMessage (object ({ { "type", "ControlModeChange" }, { "action", "change" },
                                      { "param", object ({ { "type", 6 }, { "action", "playlistArchive" } }) } }));
    juce::var archive;
    for (const auto& m : fromPlaylist)
        if (m["action"].toString() == "export_playlist")
            archive = m;
    ASSERT_TRUE (archive.isObject()) << json (juce::var (fromPlaylist));
    testsupport::TempDir folder ("playlist-road");
    SiteDatabase sites (juce::File (juce::String ((folder / "tarnwell.json").string())));
    // The archive request below is answered by these handlers, so they are installed before
    // anything is asked.
    installSiteDatabaseQueries (sites);
    auto site = std::make_unique<SiteRecord>();
    // The id and site_id are those set on the source in SetUp; the clips carry that site_id, and
    // the database has to find this record for them.
    site->id = "dev";
    site->site_id = "S1";
    site->name = "S1";
    site->url = device.hostPort();
    site->user = "admin";
    site->pass_video = "admin";
    ASSERT_TRUE (sites.addSite (std::move (site)));
    struct Heard : SiteDatabase::Listener
    {
        void siteDatabaseMessage (const juce::var& m) override { messages.add (m.clone()); }
        juce::Array<juce::var> messages;
    } heard;
    sites.addListener (&heard);
    // Passed through JSON text and back, as the bus would carry it, so a value that does not
    // survive as text would be lost here too. The answers are read directly afterwards, without
    // running the message loop.
    sites.handleRequest (juce::JSON::parse (juce::JSON::toString (archive)));
    sites.removeListener (&heard);
    juce::var download;
    for (const auto& m : heard.messages)
        if (m["type"].toString() == "MainAction")
            download = m;
    ASSERT_TRUE (download.isObject()) << json (juce::var (heard.messages));
    ASSERT_EQ (download["list"].size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        expectClip (download["list"][i], chosen[i], "archive");
        EXPECT_EQ (download["list"][i]["url"].toString(), juce::String (device.hostPort()));
    }

    // The download dialog's plan: the earliest local start, each clip's camera, one request a
    // clip to the device with its camera, start and length.
    PlaylistDownloadSession::Callbacks callbacks;
    // The callback writes to this list and to the lock by reference; both are declared before the
    // session and so outlive it.
    juce::StringArray statuses;
    std::mutex statusLock;
    callbacks.status = [&] (const juce::String& text) {
        // Status texts may come from the session's download thread while the test looks for the
        // last one, so both sides take the lock.
        std::lock_guard<std::mutex> held (statusLock);
        statuses.add (text);
    };
    // Cloned before the folder is added, because a var shares its object and the message from the
    // database would otherwise change with it.
    auto downloadMessage = download.clone();
    downloadMessage.getDynamicObject()->setProperty ("currentDir", juce::String (folder.path().string()));
    PlaylistDownloadSession session (downloadMessage, juce::File(), callbacks);
    // The plan counts in local time, UTC plus offset. With an event a minute the two rows lie at
    // windowStart + 120 and windowStart + 300, so at equal offsets the first one gives the start.
    const int firstLocal = juce::jmin ((int) chosen[0]["utc"] + (int) chosen[0]["offset"], (int) chosen[1]["utc"] + (int) chosen[1]["offset"]);
    EXPECT_EQ (session.plan.start, firstLocal);
    EXPECT_EQ (session.defaultSaveName(), PlaylistNames::playlistName ("S1", firstLocal));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (session.plan.cameraTexts[i], juce::String ((int) chosen[i]["alias_camera_num"]) + ":" + chosen[i]["ctitle"].toString());
    const auto requestsBefore = device.requestsTo ("/replay_pic.cgi").size();
    session.startDownload();
    ASSERT_TRUE (pumpUntil ([&] {
        std::lock_guard<std::mutex> held (statusLock);
        return statuses.contains ("Download finished");
    }, 60000)) << statuses.joinIntoString (" | ");
    const auto replays = device.requestsTo ("/replay_pic.cgi");
    for (int i = 0; i < 2; ++i)
    {
        bool asked = false;
        // Only requests made since the download began are looked at, so an earlier replay cannot
        // pass for a clip's own. One matching request for each clip is enough.
        for (int r = requestsBefore; r < replays.size(); ++r)
        {
            const auto target = replays[r]["target"].toString();
            // The "&" after the camera number keeps camera 1 from matching a number that only
            // begins with 1.
            asked = asked || (target.contains ("cam=" + juce::String ((int) chosen[i]["phys_camera_num"]) + "&")
                              && target.contains ("time=" + juce::String ((int) chosen[i]["utc"])) && target.contains ("duration="));
        }
        EXPECT_TRUE (asked) << "clip " << i << ": " << json (juce::var (replays));
    }

    // Saved and opened again: the rows are the clips they were.
    const juce::File chosenFile (juce::String ((folder / "road").string()));
    ASSERT_TRUE (session.savePlaylist (chosenFile).wasOk());
    // The chosen name has no extension; the same helper that completes it is used here to find the
    // file that was written.
    const auto written = PlaylistFile::withPlaylistExtension (chosenFile);
    juce::var stored;
    ASSERT_TRUE (PlaylistFile::read (written, stored).wasOk());
    ASSERT_EQ (stored.size(), 2);
    juce::Result opening = juce::Result::ok();
    const auto open = PlaylistFile::openPlaylistMessage (written, "open_playlist", &opening);
    ASSERT_TRUE (opening.wasOk()) << opening.getErrorMessage();
    // This playlist only receives, so whatever it sends is dropped.
    PlaylistModel reopened ([] (const juce::var&) {});
    reopened.actionListenerCallback (juce::JSON::toString (open));
    ASSERT_EQ (reopened.size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        // The file's contents and the playlist rebuilt from them are checked apart, so a failure
        // tells whether the saving or the opening lost a field.
        expectClip (stored[i], chosen[i], "saved file");
        expectClip (reopened.getEntry (i), chosen[i], "opened again");
        EXPECT_EQ (reopened.getEntry (i)["ctitle"].toString(), chosen[i]["ctitle"].toString());
    }
}

// The decoder views show the download dialog in the window that refuses to close while a
// download runs: its close button, Escape and Exit leave it open, the download goes on to its
// end and its files are whole; afterwards the window closes.
TEST_F (Device, TheDownloadWindowOfADecoderViewRefusesToCloseWhileItDownloads)
{
    // Installs the factories through which a decoder view makes its dialogs; without them the
    // message below would open no window.
    registerEventPlugins();
    testsupport::TempDir out ("refused");
    auto view = std::make_unique<KavroHD> ("H0");
    view->actionListenerCallback (json (object ({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", "download" },
                                                  { "pid", "H0" }, { "time", windowStart + 2 }, { "offset", 0 }, { "camera_alias", 1 },
                                                  { "currentDir", juce::String (out.path().string()) }, { "data", siteRecord() } })));
    auto* window = dialogTitled ("Select Download Time & Date");
    ASSERT_NE (window, nullptr);
    auto* dialog = dynamic_cast<EventDownloadComponent*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    press (dialog->filteredToggle);
    dialog->fromTime.setComponentID (juce::String (windowStart));
    dialog->toTime.setComponentID (juce::String (windowStart + 2));
    press (dialog->listButton);
    // Only camera 1 is listed, as the message gave it, so there is one request to hold back.
    ASSERT_EQ (dialog->getSession().size(), 1);

    // The device holds its answer for a while: the download is under way meanwhile.
    device.addRule ({ { "path", "/replay_pic.cgi" }, { "delay", "1500" }, { "count", "1" } });
    press (dialog->downloadButton);
    // An assertion, because the attempts to close below would prove nothing on a dialog that is
    // not downloading.
    ASSERT_TRUE (dialog->getSession().isDownloading());
    window->closeButtonPressed();
    juce::KeyPress escape (juce::KeyPress::escapeKey);
    // Called through the base class, where keyPressed is public; the call is virtual, so the
    // window's own handling still runs.
    static_cast<juce::Component*> (window)->keyPressed (escape);
    press (dialog->exitButton);
    pump (100);
    // The three attempts and the pause take about 160 ms, well inside the 1500 ms for which the
    // device holds its answer, so the download is still running here.
    ASSERT_EQ (dialogTitled ("Select Download Time & Date"), window) << "the window stays while the download runs";
    EXPECT_TRUE (window->isCurrentlyModal());

    ASSERT_TRUE (pumpUntil ([&] { return dialog->statusBar.getStatusText() == "Download finished"; }, 30000)) << dialog->statusBar.getStatusText();
    const auto stored = readPictures (juce::File (juce::String (out.path().string())).getChildFile ("S1").getChildFile ("1-Cam 1.par"));
    EXPECT_TRUE (stored.opened);
    // The refused attempts must not have cancelled anything: the stored range is as full as in a
    // download left alone.
    EXPECT_GE (stored.pictures, 25) << "nothing of the download is lost";
    EXPECT_EQ (stored.decoded, stored.pictures);

    // The same button that was refused before now has to work, which shows that the refusal ends
    // with the download.
    window->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([] { return dialogTitled ("Select Download Time & Date") == nullptr; }));
    view = nullptr;
    // The factories are static and would outlast this test, so they are cleared after the view is
    // gone and later tests start without them.
    DecoderViewBase::setEventSearchDialogFactory (nullptr);
    DecoderViewBase::setDownloadDialogFactory (nullptr);
}
