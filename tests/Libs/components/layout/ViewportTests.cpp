#include "LayoutTestSupport.h"
#include "ViewportComponent.h"
#include <cstring>
#include <unistd.h>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace
{
struct Snapshot : GuiTest
{
    // A view of 320 x 240 with one full-screen tile.
    static void loadOneTile(ViewportComponent& viewport)
    {
        viewport.setSize(320, 240);
        viewport.loadState(parse(R"({"videoplugins": [{"type": "kavro", "window": "Main", "layout": "layout",
            "x": 0, "y": 0, "width": 320, "height": 240, "fullscreen": true, "displayTimeline": false}]})"));
    }
    static void show(juce::DocumentWindow& window, ViewportComponent& viewport)
    {
        window.setUsingNativeTitleBar(true);
        window.setContentNonOwned(&viewport, true);
        window.setVisible(true);
    }
    static void startScreenCapture(ViewportComponent& viewport)
    {
        viewport.actionListenerCallback(juce::JSON::toString(parse(
            R"({"type": "ControlModeChange", "origin": "PlaybackComponent", "action": "change", "state": "on",
                "param": {"type": 0, "action": "ScreenCaptureStart"}})")));
    }
    static void stopScreenCapture(ViewportComponent& viewport)
    {
        viewport.actionListenerCallback(juce::JSON::toString(parse(
            R"({"type": "ControlModeChange", "origin": "PlaybackComponent", "action": "change",
                "param": {"type": 0, "action": "ScreenCaptureStop"}})")));
    }
};

// The action of each reply the view sends to its buttons, in order.
struct ButtonActions : MainViewBaseComponent::Listener
{
    juce::StringArray actions;
    void processMessage(const juce::var& m) override
    {
        if (m["type"].toString() == "ButtonsChange")
            actions.add(m["action"].toString());
    }
    void onAudioStreamUnpack(const void*, const void*, int, int) override {}
};
} // namespace

// The context hands over a frame with its width and height rounded down to even numbers and
// its rows from the bottom: a 641 x 481 view arrives as 640 x 480, the bottom row first.
TEST_F(Snapshot, AReadBackFrameIsWrittenUprightAsAJpegOfItsSize)
{
    const juce::Rectangle<int> area(640 & ~1, 481 & ~1);
    std::unique_ptr<juce::uint8[]> pixels(new juce::uint8[(size_t) area.getWidth() * (size_t) area.getHeight() * 4]);
    auto* p = reinterpret_cast<juce::uint32*>(pixels.get());
    for (int k = 0; k < area.getHeight(); ++k)
        for (int x = 0; x < area.getWidth(); ++x)
            // Bottom half red, top half blue on screen; alpha left at 0 as a driver may.
            p[(size_t) k * (size_t) area.getWidth() + (size_t) x] = k < area.getHeight() / 2 ? 0x00ff0000u : 0x000000ffu;

    ViewportComponent viewport(1);
    auto& renderer = viewport.getRenderer();
    const auto file = juce::File((dir / "snap.jpg").string());
    file.replaceWithText("an older file of that name");
    renderer.setFileName(file.getFullPathName());
    renderer.requestSnapshot();
    EXPECT_FALSE(renderer.saveSnapshot(pixels, area)) << "the caller keeps and frees the pixels";
    EXPECT_NE(pixels, nullptr);
    EXPECT_FALSE(renderer.isSnapshotRequested()) << "one frame, one snapshot";

    EXPECT_EQ(std::filesystem::status((dir / "snap.jpg")).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write) << "owner-only";
    const auto image = juce::ImageFileFormat::loadFrom(file);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 640);
    EXPECT_EQ(image.getHeight(), 480);
    const auto topColour = image.getPixelAt(320, 10), bottomColour = image.getPixelAt(320, 470);
    EXPECT_GT(topColour.getBlue(), 200);
    EXPECT_LT(topColour.getRed(), 60);
    EXPECT_GT(bottomColour.getRed(), 200);
    EXPECT_LT(bottomColour.getBlue(), 60);
}

// A snapshot that cannot be written (here: a file size limit smaller than the picture) leaves the
// file of that name as it was, and the operator is told (it went to the log alone, so the
// snapshot looked taken).
TEST_F(Snapshot, AFailedSnapshotKeepsTheOlderFileAndIsReported)
{
    juce::StringArray problems;
    ViewportComponent::setProblemReport([&](const juce::String& title, const juce::String& text) { problems.add(title + ": " + text); });
    const juce::Rectangle<int> area(640, 480);
    std::unique_ptr<juce::uint8[]> pixels(new juce::uint8[(size_t) area.getWidth() * (size_t) area.getHeight() * 4]);
    for (size_t i = 0; i < (size_t) area.getWidth() * (size_t) area.getHeight() * 4; ++i)
        pixels[i] = (juce::uint8) ((i * 7919u) >> 3);   // noise: a JPEG far above the limit
    ViewportComponent viewport(1);
    auto& renderer = viewport.getRenderer();
    const auto file = juce::File((dir / "kept.jpg").string());
    ASSERT_TRUE(file.replaceWithText("an older snapshot"));
    renderer.setFileName(file.getFullPathName());
    LogLines log;
    {
        testsupport::FileSizeLimit limit(4096);
        renderer.requestSnapshot();
        EXPECT_FALSE(renderer.saveSnapshot(pixels, area));
    }
    EXPECT_EQ(file.loadFileAsString(), "an older snapshot");
    EXPECT_EQ(log.count("could not be written"), 1) << log.all();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith("Snapshot: The snapshot could not be saved as \"" + file.getFullPathName() + "\": ")) << problems[0];
    EXPECT_EQ(juce::File(file.getParentDirectory()).getNumberOfChildFiles(juce::File::findFiles), 1) << "no temporary file is left";

    // Without the limit the new picture takes the place of the old file.
    renderer.requestSnapshot();
    renderer.saveSnapshot(pixels, area);
    EXPECT_TRUE(juce::ImageFileFormat::loadFrom(file).isValid());
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(problems.size(), 1) << "a snapshot written is not reported";
    ViewportComponent::setProblemReport(nullptr);
}

TEST_F(Snapshot, CaptureFileNamesOtherThanMp4OrAviAreRefused)
{
    ViewportComponent viewport(1);
    const struct
    {
        const char* name;
        bool accepted;
    } cases[] = { { "/tmp/x.mp4", true }, { "/tmp/x.avi", true }, { "/tmp/x.mkv", false }, { "", false } };
    for (const auto& c : cases)
    {
        viewport.getRenderer().captureActive = false;
        viewport.getRenderer().setFileName(c.name);
        EXPECT_EQ(viewport.setCaptureState(true, 1), c.accepted) << c.name;
        EXPECT_EQ(viewport.getCaptureMode(), c.accepted ? 1 : 0) << c.name;
        viewport.setCaptureMode(0);
    }
    // While a capture runs an ".avi" start is refused; a stop only clears the request.
    viewport.getRenderer().setFileName("/tmp/y.avi");
    viewport.getRenderer().captureActive = true;
    EXPECT_FALSE(viewport.setCaptureState(true, 1));
    EXPECT_TRUE(viewport.setCaptureState(false, 2));
    EXPECT_EQ(viewport.getCaptureMode(), 2);
    EXPECT_EQ(viewport.getRenderer().getFileName(), "");
}

// What each capture message does with the file dialog, the capture state and the control that
// sent it, and which of them the tiles still hear. Nothing here needs a rendered frame.
TEST_F(Snapshot, CaptureMessagesAnswerTheirButtonsAndOnlySomeGoOnToTheTiles)
{
    struct Replies : MainViewBaseComponent::Listener
    {
        juce::StringArray actions;
        void processMessage(const juce::var& m) override
        {
            if (m["type"].toString() == "ButtonsChange")
                actions.add(m["action"].toString() + ":" + m["button"].toString() + ":" + m["state"].toString());
        }
        void onAudioStreamUnpack(const void*, const void*, int, int) override {}
    } replies;
    struct Tiles : juce::ActionListener
    {
        juce::StringArray heard;
        void actionListenerCallback(const juce::String& text) override
        {
            const auto m = juce::JSON::parse(text);
            if (m["type"].toString() != "ButtonsChange")
                heard.add(m["param"].isObject() ? m["param"]["action"].toString() : m["action"].toString());
        }
    } tiles;
    juce::StringArray dialogs;
    juce::File chosen;
    ViewportComponent::setFileChoice([&](const juce::String& title, const juce::String& filter) {
        dialogs.add(title + " / " + filter);
        return chosen;
    });
    ViewportComponent viewport(1);
    viewport.addListener(&replies);
    viewport.getPluginManager().addActionListener(&tiles);
    auto& renderer = viewport.getRenderer();

    const auto control = [](int type, const char* action, const char* state = nullptr) {
        juce::String param = "{\"type\": " + juce::String(type) + ", \"action\": \"" + action + "\"";
        if (state != nullptr)
            param << ", \"state\": \"" << state << "\"";
        return R"({"type": "ControlModeChange", "origin": "PlaybackComponent", "action": "change", "param": )" + param + "}}";
    };
    const auto playlist = [](const char* action) {
        return juce::String(R"({"type": "PlaylistChange", "origin": "PlaylistComponent", "action": ")") + action + "\"}";
    };
    const juce::String mp4 = (dir / "screen.mp4").string(), jpg = (dir / "shot.jpg").string();
    const juce::String captureDialog = "Choose filename to capture / Media mp4|*.mp4|Media avi|*.avi";
    const juce::String snapshotDialog = "Choose snapshot filename / Media jpg|*.jpg";

    const struct
    {
        const char* what;
        juce::String message;
        juce::String choice;       // the file the dialog gives (empty: cancelled)
        juce::String dialog;       // the dialog asked for, empty for none
        const char* reply;         // the control's answer, empty for none
        int mode;                  // the capture mode afterwards
        bool active;               // a recording requested or running afterwards
        const char* tilesHear;     // what the tiles hear of it, empty for nothing
        bool frame = false;        // a frame is rendered after it (a stop ends there)
    } cases[] = {
        { "cancelled start", control(0, "ScreenCaptureStart", "LIVE"), {}, captureDialog, "reset:screencapture:LIVE", 0, false, "" },
        { "start", control(0, "ScreenCaptureStart", "LIVE"), mp4, captureDialog, "start:screencapture:LIVE", 1, true, "" },
        { "start while one runs", control(0, "ScreenCaptureStart", "PLAY"), mp4, {}, "reset:screencapture:PLAY", 1, true, "" },
        { "playlist capture while one runs", control(6, "PlaylistCapture"), mp4, {}, "reset:playlistcapture:", 1, true, "" },
        { "stop", control(0, "ScreenCaptureStop"), {}, {}, "", 0, false, "", true },
        { "snapshot", control(0, "ScreenCaptureSnapshot"), jpg, snapshotDialog, "", 0, false, "ScreenCaptureSnapshot" },
        { "audio on", control(4, "1"), {}, {}, "", 0, false, "1" },
        { "cancelled playlist capture", control(6, "PlaylistCapture"), {}, captureDialog, "reset:playlistcapture:", 0, false, "" },
        { "playlist capture armed", control(6, "PlaylistCapture"), mp4, captureDialog, "", 2, false, "" },
        { "playlist starts", playlist("PlaylistCaptureStart"), {}, {}, "", 2, true, "" },
        { "playlist ends", playlist("PlaylistCaptureEnd"), {}, {}, "reset:playlistcapture:", 0, false, "", true },
        { "playlist capture stop", control(6, "PlaylistCaptureStop"), {}, {}, "", 0, false, "" },
        { "other control", control(1, "PLAY"), {}, {}, "", 0, false, "PLAY" },
    };
    for (const auto& c : cases)
    {
        replies.actions.clear();
        tiles.heard.clear();
        dialogs.clear();
        chosen = c.choice.isEmpty() ? juce::File() : juce::File(c.choice);
        viewport.actionListenerCallback(c.message);
        if (c.frame)
        {
            // The frame after a stop: no recorder was opened yet (its start lies ahead), so the
            // capture only goes back to idle.
            auto pixels = std::make_unique<juce::uint8[]>(16 * 16 * 4 + juce::OpenGLRenderer::readBackSpareBytes);
            EXPECT_FALSE(renderer.captureFrame(pixels, { 0, 0, 16, 16 })) << c.what;
            EXPECT_FALSE(renderer.isRecording()) << c.what;
        }
        // What the tiles hear comes through the broadcaster: a marker sent after the case
        // shows that everything before it has arrived.
        viewport.actionListenerCallback(control(1, "marker"));
        ASSERT_TRUE(pumpUntil([&] { return tiles.heard.contains("marker"); })) << c.what;
        tiles.heard.removeString("marker");
        EXPECT_EQ(dialogs.joinIntoString(","), c.dialog) << c.what;
        EXPECT_EQ(replies.actions.joinIntoString(","), juce::String(c.reply)) << c.what;
        EXPECT_EQ(viewport.getCaptureMode(), c.mode) << c.what;
        EXPECT_EQ(renderer.isCaptureActive(), c.active) << c.what;
        EXPECT_EQ(tiles.heard.joinIntoString(","), juce::String(c.tilesHear)) << c.what;
    }
    EXPECT_TRUE(renderer.getCaptureAudio()) << "audio is recorded after a non-zero audio action";
    viewport.actionListenerCallback(control(4, "0"));
    EXPECT_FALSE(renderer.getCaptureAudio());
    EXPECT_TRUE(renderer.isSnapshotRequested()) << "the snapshot waits for the next rendered frame";
    viewport.getPluginManager().removeActionListener(&tiles);
    ViewportComponent::setFileChoice(nullptr);
}

namespace
{
struct CapturedFile
{
    int frames = 0, width = 0, height = 0;
    juce::uint8 top[3] {}, bottom[3] {};   // RGB near the top and bottom centre of the last frame
};

CapturedFile readCapture(const juce::File& file)
{
    CapturedFile c;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0)
        return c;
    avformat_find_stream_info(in, nullptr);
    const int stream = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVCodecContext* dec = nullptr;
    if (stream >= 0)
    {
        const AVCodec* codec = avcodec_find_decoder(in->streams[stream]->codecpar->codec_id);
        dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, in->streams[stream]->codecpar);
        avcodec_open2(dec, codec, nullptr);
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(dec, frame) >= 0)
        {
            ++c.frames;
            c.width = frame->width;
            c.height = frame->height;
            std::vector<juce::uint8> rgb((size_t) frame->width * (size_t) frame->height * 3);
            SwsContext* sws = sws_getContext(frame->width, frame->height, (AVPixelFormat) frame->format, frame->width, frame->height,
                                             AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
            juce::uint8* dst[4] = { rgb.data(), nullptr, nullptr, nullptr };
            const int stride[4] = { frame->width * 3, 0, 0, 0 };
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
            sws_freeContext(sws);
            const auto cx = (size_t) frame->width / 2;
            std::memcpy(c.top, &rgb[((size_t) frame->height / 8 * (size_t) frame->width + cx) * 3], 3);
            std::memcpy(c.bottom, &rgb[((size_t) frame->height * 7 / 8 * (size_t) frame->width + cx) * 3], 3);
        }
    };
    while (dec != nullptr && av_read_frame(in, pkt) >= 0)
    {
        if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0)
            drain();
        av_packet_unref(pkt);
    }
    if (dec != nullptr)
    {
        avcodec_send_packet(dec, nullptr);
        drain();
        avcodec_free_context(&dec);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&in);
    return c;
}
} // namespace

// A snapshot whose name was typed without an extension is written as a JPEG file with its own.
TEST_F(Snapshot, ASnapshotNamedWithoutAnExtensionIsSavedAsJpg)
{
    testsupport::WindowAtoms atoms;   // the view is shown in a window of its own
    ViewportComponent::setFileChoice([this](const juce::String&, const juce::String&) { return juce::File((dir / "gate").string()); });
    auto viewport = std::make_unique<ViewportComponent>(1);
    viewport->setSize(320, 240);
    juce::DocumentWindow window("snapshot", juce::Colours::black, 0);
    show(window, *viewport);

    viewport->actionListenerCallback(juce::JSON::toString(parse(
        R"({"type": "ControlModeChange", "origin": "PlaybackComponent", "action": "change",
            "param": {"type": 0, "action": "ScreenCaptureSnapshot"}})")));
    const auto jpg = juce::File((dir / "gate.jpg").string());
    ASSERT_TRUE(pumpUntil([&] { return jpg.getSize() > 0; }, 10000)) << "the next rendered frame is written";
    juce::MemoryBlock bytes;
    ASSERT_TRUE(jpg.loadFileAsData(bytes));
    ASSERT_GE(bytes.getSize(), 3u);
    EXPECT_EQ((unsigned char) bytes[0], 0xFF);
    EXPECT_EQ((unsigned char) bytes[1], 0xD8);
    EXPECT_FALSE(juce::File((dir / "gate").string()).exists());
    window.setVisible(false);
    window.clearContentComponent();
    ViewportComponent::setFileChoice(nullptr);
}

// The whole road of a screen capture: the message asks for a file, the renderer reads each
// rendered frame of the real GL context back and queues it, the recorder writes it, and the
// file FFmpeg reads back shows what was on screen, upright.
TEST_F(Snapshot, AScreenCaptureOfTheRenderedViewReadsBackWithFFmpeg)
{
    testsupport::WindowAtoms atoms;   // the view is shown in a window of its own
    const auto file = juce::File((dir / "screen.mp4").string());
    ViewportComponent::setFileChoice([file](const juce::String&, const juce::String&) { return file; });

    ButtonActions replies;

    auto viewport = std::make_unique<ViewportComponent>(1);
    viewport->addListener(&replies);
    loadOneTile(*viewport);
    juce::DocumentWindow window("capture", juce::Colours::black, 0);
    show(window, *viewport);

    startScreenCapture(*viewport);
    ASSERT_TRUE(pumpUntil([&] { return replies.actions.contains("start"); })) << replies.actions.joinIntoString(",");
    ASSERT_TRUE(pumpUntil([&] { return viewport->getRenderer().isRecording(); }, 10000)) << "the first rendered frame opens the recorder";
    // About a second of frames.
    const auto recordingSince = juce::Time::getMillisecondCounter();
    pumpUntil([&] { return juce::Time::getMillisecondCounter() - recordingSince > 1000; }, 3000);

    stopScreenCapture(*viewport);
    ASSERT_TRUE(pumpUntil([&] { return ! viewport->getRenderer().isCaptureActive() && ! viewport->getRenderer().isRecording(); }, 10000))
        << "the next frame closes the recorder";
    window.setVisible(false);
    window.clearContentComponent();
    ViewportComponent::setFileChoice(nullptr);

    const auto captured = readCapture(file);
    EXPECT_GE(captured.frames, 5) << "frames of about a second at the renderer's pace";
    EXPECT_EQ(captured.width, 320);
    EXPECT_EQ(captured.height, 240);
    // The tile's view is red above and blue below: the file is upright.
    EXPECT_GT(captured.top[0], 180);
    EXPECT_LT(captured.top[2], 90);
    EXPECT_GT(captured.bottom[2], 180);
    EXPECT_LT(captured.bottom[0], 90);
}

// A tile the operator removes is stopped by the render pass, while the view's GL context is
// current (so its sources' textures go with their context), and then deleted on the message thread.
TEST_F(Snapshot, ARemovedTileIsStoppedOnTheRenderThreadThenDeleted)
{
    testsupport::WindowAtoms atoms;
    auto viewport = std::make_unique<ViewportComponent>(1);
    loadOneTile(*viewport);
    juce::DocumentWindow window("removal", juce::Colours::black, 0);
    show(window, *viewport);
    ASSERT_EQ(views.size(), 1);
    auto* view = views.getFirst();
    ASSERT_TRUE(pumpUntil([&] { return view->polls.load() > 0; }, 10000)) << "the render pass polls the tile";

    const int alive = FakeVideoView::alive();
    const int stoppedBefore = FakeVideoView::stoppedWithContext();
    auto& manager = viewport->getPluginManager();
    manager.removeTile(manager.findTile("Main"));
    ASSERT_TRUE(pumpUntil([&] { return FakeVideoView::alive() == alive - 1; }, 10000)) << "the removed tile is deleted";
    EXPECT_EQ(FakeVideoView::stoppedWithContext(), stoppedBefore + 1) << "stopped once, on the render thread";
    window.setVisible(false);
    window.clearContentComponent();
}

// A layout restored without the tile (a new, empty layout) takes the tile's picture off the
// view: the area it covered is drawn again, not left showing its last frame.
TEST_F(Snapshot, ATileGoneWithTheLayoutLeavesNoPictureBehind)
{
    testsupport::WindowAtoms atoms;
    auto viewport = std::make_unique<ViewportComponent>(1);
    loadOneTile(*viewport);
    const auto title = "cleared view " + std::to_string(::getpid());
    juce::DocumentWindow window(title, juce::Colours::black, 0);
    show(window, *viewport);
    const auto shot = dir / "cleared-view.png";
    // The tile's view paints red above and blue below.
    const auto topIsRed = [&] {
        if (! testsupport::saveWindowScreenshot(title, shot))
            return false;
        const auto picture = juce::ImageFileFormat::loadFrom(juce::File(shot.string()));
        if (! picture.isValid())
            return false;
        const auto c = picture.getPixelAt(picture.getWidth() / 2, picture.getHeight() / 4);
        return c.getRed() > 180 && c.getBlue() < 90;
    };
    ASSERT_TRUE(pumpUntil(topIsRed, 10000)) << "the tile's picture is on screen";

    const int alive = FakeVideoView::alive();
    viewport->loadState(parse("{}"));
    ASSERT_TRUE(pumpUntil([&] { return FakeVideoView::alive() == alive - 1; }, 10000)) << "the tile is deleted";
    EXPECT_TRUE(pumpUntil([&] { return ! topIsRed(); }, 5000)) << "the view still shows the gone tile's picture";
    window.setVisible(false);
    window.clearContentComponent();
}

// A screen capture whose file fills the disc (here a file size limit) says so, at the latest when
// it is stopped: frames that could not be written were dropped in silence, the recording went on
// into a file that does not play, and its end looked like any other.
TEST_F(Snapshot, ACaptureThatCannotBeWrittenIsReportedAndEnds)
{
    testsupport::WindowAtoms atoms;
    const auto file = juce::File((dir / "full.mp4").string());
    ViewportComponent::setFileChoice([file](const juce::String&, const juce::String&) { return file; });
    juce::StringArray problems;
    ViewportComponent::setProblemReport([&](const juce::String& title, const juce::String& text) { problems.add(title + ": " + text); });
    ButtonActions replies;

    auto viewport = std::make_unique<ViewportComponent>(1);
    viewport->addListener(&replies);
    loadOneTile(*viewport);
    juce::DocumentWindow window("capture", juce::Colours::black, 0);
    show(window, *viewport);
    {
        testsupport::FileSizeLimit full(1024);
        startScreenCapture(*viewport);
        ASSERT_TRUE(pumpUntil([&] { return replies.actions.contains("start"); })) << replies.actions.joinIntoString(",");
        ASSERT_TRUE(pumpUntil([&] { return viewport->getRenderer().isRecording() || ! problems.isEmpty(); }, 10000));
        // A second of frames, far more than the limit; a write that fails meanwhile ends it.
        const auto since = juce::Time::getMillisecondCounter();
        pumpUntil([&] { return ! problems.isEmpty() || juce::Time::getMillisecondCounter() - since > 1000; }, 3000);
        stopScreenCapture(*viewport);
        EXPECT_TRUE(pumpUntil([&] { return ! problems.isEmpty() && ! viewport->getRenderer().isRecording(); }, 10000))
            << replies.actions.joinIntoString(",") << " / " << problems.joinIntoString(" / ");
    }
    ASSERT_EQ(problems.size(), 1) << problems.joinIntoString(" / ");
    EXPECT_TRUE(problems[0].startsWith("Capture: The capture to \"" + file.getFullPathName() + "\" could not be written: ")) << problems[0];
    EXPECT_EQ(viewport->getCaptureMode(), 0);
    EXPECT_TRUE(pumpUntil([&] { return ! viewport->getRenderer().isRecording() && ! viewport->getRenderer().isCaptureActive(); }, 10000));
    window.setVisible(false);
    window.clearContentComponent();
    ViewportComponent::setFileChoice(nullptr);
    ViewportComponent::setProblemReport(nullptr);
}

// A capture accepted by its file name whose recorder then cannot open the file (its folder is
// gone) is no capture: the control that asked is reset, the operator is told the file and why,
// and the next start is a new capture, not a "reset".
TEST_F(Snapshot, ACaptureWhoseRecorderCannotOpenIsReportedAndEnds)
{
    testsupport::WindowAtoms atoms;
    struct Replies : MainViewBaseComponent::Listener
    {
        juce::Array<juce::var> buttons;
        void processMessage(const juce::var& m) override
        {
            if (m["type"].toString() == "ButtonsChange")
                buttons.add(m);
        }
        void onAudioStreamUnpack(const void*, const void*, int, int) override {}
        juce::String actions() const
        {
            juce::StringArray a;
            for (const auto& b : buttons)
                a.add(b["action"].toString() + ":" + b["button"].toString() + ":" + b["state"].toString());
            return a.joinIntoString(",");
        }
    } replies;
    juce::StringArray problems;
    ViewportComponent::setProblemReport([&](const juce::String&, const juce::String& text) { problems.add(text); });
    const auto unwritable = juce::File((dir / "gone" / "capture.mp4").string());
    int choices = 0;
    juce::File chosen = unwritable;
    ViewportComponent::setFileChoice([&](const juce::String&, const juce::String&) {
        ++choices;
        return chosen;
    });

    auto viewport = std::make_unique<ViewportComponent>(1);
    viewport->addListener(&replies);
    viewport->setSize(320, 240);
    juce::DocumentWindow window("failed capture", juce::Colours::black, 0);
    show(window, *viewport);
    auto send = [&](const char* json) { viewport->actionListenerCallback(juce::JSON::toString(parse(json))); };
    const char* screenStart = R"({"type": "ControlModeChange", "origin": "PlaybackComponent", "action": "change",
                                   "param": {"type": 0, "action": "ScreenCaptureStart", "state": "on"}})";

    const struct
    {
        std::function<void()> start;
        const char* replies;
    } cases[] = {
        { [&] { send(screenStart); }, "start:screencapture:on,reset:screencapture:on" },
        { [&] {
             send(R"({"type": "ControlModeChange", "origin": "PlaylistComponent", "action": "change", "param": {"type": 6, "action": "PlaylistCapture"}})");
             send(R"({"type": "PlaylistChange", "origin": "PlaylistComponent", "action": "PlaylistCaptureStart"})");
         },
          "reset:playlistcapture:" },
    };
    for (const auto& c : cases)
    {
        replies.buttons.clear();
        problems.clear();
        c.start();
        ASSERT_TRUE(pumpUntil([&] { return replies.actions() == c.replies; }, 10000)) << replies.actions();
        ASSERT_EQ(problems.size(), 1);
        EXPECT_TRUE(problems[0].contains(unwritable.getFullPathName())) << problems[0];
        EXPECT_TRUE(problems[0].containsIgnoreCase("no such file")) << problems[0];
        EXPECT_EQ(viewport->getCaptureMode(), 0);
        EXPECT_FALSE(viewport->getRenderer().isCaptureActive());
    }

    // The next start asks for a file again and records.
    replies.buttons.clear();
    chosen = juce::File((dir / "capture.mp4").string());
    const int before = choices;
    send(screenStart);
    ASSERT_TRUE(pumpUntil([&] { return viewport->getRenderer().isRecording(); }, 10000)) << replies.actions();
    EXPECT_EQ(choices, before + 1);
    EXPECT_EQ(replies.actions(), "start:screencapture:on");
    send(R"({"type": "ControlModeChange", "origin": "PlaybackComponent", "action": "change", "param": {"type": 0, "action": "ScreenCaptureStop"}})");
    ASSERT_TRUE(pumpUntil([&] { return ! viewport->getRenderer().isRecording(); }, 10000));
    window.setVisible(false);
    window.clearContentComponent();
    ViewportComponent::setFileChoice(nullptr);
    ViewportComponent::setProblemReport(nullptr);
}
