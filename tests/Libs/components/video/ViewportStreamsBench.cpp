// Live streams on the real viewport: a simulator sends N H.264 streams at 25 fps, the console's
// viewport (GL context under the X server of DISPLAY) shows them in video tiles, and each
// stream's pictures are counted where they arrive, where they are decoded and where the render
// thread uploads them. The simulator loops a clip it encoded once, so the source costs next to
// nothing; the reference is FFmpeg decoding the same clip's packets (same encoder, same
// settings, as many streams) alone, in the same run. Reported per scenario: received, decoded
// and shown pictures per second and stream (minimum and mean), pictures not shown, CPU per
// shown picture and its ratio to FFmpeg's per decoded picture, the render thread's frame time
// (median and 95th percentile) and its parts (waiting, uploading, painting, presenting), the
// time from a tile's camera reply to its first picture, the source's CPU and the machine's load.
//
// Run: xvfb-run -a -s '-screen 0 1920x1080x24' video_tile_viewport_bench
#include "TileTestSupport.h"
#include <ChannelPictureTexture.h>
#include <KavroObject.h>
#include <SimPictures.h>
#include <StreamFraming.h>
#include <TestSupport.h>
#include <VideoViewComponent.h>
#include <ViewportComponent.h>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace std::chrono_literals;
using juce::var;

namespace
{
// Counts the threads of this process together, so decoding and rendering are included, but not the
// simulator, which is a process of its own.
double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// A stream is one segment of one tile, so the number of sources to wait for and the number of
// reference decoders both come from streams().
struct Scenario
{
    const char* name;
    int tiles, layoutMode, width, height;
    int streams() const { return tiles * tile::segmentCount (layoutMode); }
};

// The clip holds 25 * 2 = 50 pictures. A measurement of 8 s expects about 200 pictures per stream.
constexpr int fps = 25;
constexpr double measureSeconds = 8.0;
constexpr int clipSeconds = 2;

// CPU seconds another process has used (user and system), from /proc.
double processCpuSeconds (pid_t pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    // The second field is the command name in brackets, which may itself hold blanks or brackets,
    // so the search goes for the last bracket. The fields after it start with number 3, which is
    // why the loop below counts from there.
    const auto close = text.rfind (')');
    if (close == std::string::npos)
        return 0.0;
    std::istringstream fields (text.substr (close + 2));
    std::string field;
    double ticks = 0.0;
    // Fields 14 and 15 are the user and system time in clock ticks. A process that has gone leaves
    // the text empty and has returned 0 above.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::atof (field.c_str());
    return ticks / (double) sysconf (_SC_CLK_TCK);
}

double loadAverage()
{
    std::ifstream in ("/proc/loadavg");
    double one = 0.0;
    in >> one;
    return one;
}

// The value below which the given share of the values lie.
double percentile (std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    // Adding 0.5 before the cast rounds to the nearest rank: of five sorted values, a share of
    // 0.95 gives 0.95 * 4 + 0.5 = 4.3, so index 4, and 0.5 gives index 2. The minimum keeps the
    // index inside the list.
    const auto at = (size_t) std::min ((double) values.size() - 1.0, share * (double) (values.size() - 1) + 0.5);
    return values[at];
}

// Counts of one stream, written by its threads.
struct StreamCounts
{
    // Atomic because the network, decoding and render work add to them while the message thread
    // reads them.
    std::atomic<int> received { 0 }, decoded { 0 }, shown { 0 };
    std::atomic<juce::uint32> firstShownMs { 0 };
};

// Counts uploads of a channel texture: a picture reaches the screen's texture.
class CountingTexture : public JuceTexture
{
public:
    // The texture borrows the counts. They stay alive through the shared pointers of its source
    // and of the factory's list, which runViewport holds until the viewport is gone.
    explicit CountingTexture (StreamCounts& c) : counts (c) {}
    void loadYUV (const juce::uint8* bytes, int w, int h, int pixelClass) override
    {
        JuceTexture::loadYUV (bytes, w, h, pixelClass);
        // fetch_add returns the count before the addition, so the time is taken for the first
        // picture alone. Counting after the base call means that the upload call has returned by
        // then.
        if (counts.shown.fetch_add (1) == 0)
            counts.firstShownMs = juce::Time::getMillisecondCounter();
    }

    void loadShownPicture (const juce::uint8* bytes, int w, int h) override
    {
        JuceTexture::loadShownPicture (bytes, w, h);
        if (counts.shown.fetch_add (1) == 0)
            counts.firstShownMs = juce::Time::getMillisecondCounter();
    }

private:
    StreamCounts& counts;
};

// A device connection that counts its pictures: every video packet that arrives, every
// picture stored after decoding (each is reported by its channel's status), every upload.
class CountingKavro : public KavroObject
{
public:
    CountingKavro (std::shared_ptr<StreamCounts> c) : KavroObject ("kavro", false), counts (std::move (c)) {}
    // Streaming has to stop here and not in the base destructor: after this body the counts
    // pointer is destroyed and virtual calls no longer reach the overrides below.
    ~CountingKavro() override { stopStreaming(); }
    void packetArrived (StreamPacket* packet) override
    {
        // Packets of other types, and a null packet, go on to the base uncounted, so that the
        // source behaves as it does without the counting.
        if (packet != nullptr)
            switch (packet->type)
            {
                case 0: case 1: case 2: case 3: case 10: case 11: case 20: case 21: case 22: case 23:
                    ++counts->received;
                    break;
                default:
                    break;
            }
        KavroObject::packetArrived (packet);
    }
    void sendStatus (int channel) override
    {
        // A negative channel is a status that belongs to no channel's picture, so it is passed on
        // without being counted.
        if (channel >= 0)
            ++counts->decoded;
        KavroObject::sendStatus (channel);
    }
    Texture* createTexture() override { return new CountingTexture (*counts); }

private:
    std::shared_ptr<StreamCounts> counts;
};

class CountingFactory : public TileSourceFactory
{
public:
    // The requested kind is ignored: each call makes a counting H.264 source. Its counts are also
    // kept in the list, which is how the benchmark reaches them without access to the source
    // itself. The list is locked for the short time of adding and copying.
    std::unique_ptr<VideoObject> createSource (Kind, bool) override
    {
        auto c = std::make_shared<StreamCounts>();
        {
            const std::lock_guard<std::mutex> g (lock);
            all.push_back (c);
        }
        auto k = std::make_unique<CountingKavro> (c);
        k->setFormat ("h264");
        return k;
    }
    std::vector<std::shared_ptr<StreamCounts>> streams()
    {
        const std::lock_guard<std::mutex> g (lock);
        return all;
    }

private:
    std::mutex lock;
    std::vector<std::shared_ptr<StreamCounts>> all;
};

// The console's view, counting the render pass's polls and its paints.
std::atomic<int> renderPolls { 0 }, paints { 0 };

class CountingView : public StreamVideo
{
public:
    using StreamVideo::StreamVideo;
    // Counts the poll before its outcome is known, so polls that find nothing new are included.
    bool updateSources() override
    {
        ++renderPolls;
        return StreamVideo::updateSources();
    }
    void paint (juce::Graphics& g) override
    {
        ++paints;
        StreamVideo::paint (g);
    }
};

// FFmpeg alone: the simulator's clip decoded once for every stream with the console's decoder
// settings, the streams interleaved as they arrive. Returns CPU seconds per decoded picture.
double ffmpegDecodeCpuPerPicture (const Scenario& s, int& decodedOut)
{
    std::string error;
    // The clip is encoded before the clock is read below, so encoding does not weigh on the
    // reference.
    const auto clip = sim::encodeClip (sim::Codec::h264, s.width, s.height, fps, clipSeconds, error);
    if (clip.empty())
    {
        std::fprintf (stderr, "%s: no clip: %s\n", s.name, error.c_str());
        return 0.0;
    }
    const auto* codec = avcodec_find_decoder (AV_CODEC_ID_H264);
    std::vector<AVCodecContext*> contexts;
    for (int i = 0; i < s.streams(); ++i)
    {
        auto* c = avcodec_alloc_context3 (codec);
        c->flags |= AV_CODEC_FLAG_LOW_DELAY;
        // With four frame threads a decoder works on several pictures at once and hands them out
        // late, which makes the draining further down necessary.
        c->thread_count = 4;
        c->thread_type = FF_THREAD_FRAME;
        avcodec_open2 (c, codec, nullptr);
        contexts.push_back (c);
    }
    auto* packet = av_packet_alloc();
    auto* frame = av_frame_alloc();
    int decoded = 0;
    const double start = cpuSeconds();
    // Pictures are the outer loop, so each decoder gets picture 1 before one of them gets picture
    // 2, as with live streams side by side.
    for (const auto& picture : clip)
        for (auto* c : contexts)
        {
            // The packet points into the clip without owning it; the clip lives until the function
            // returns, and freeing the packet does not free these bytes.
            packet->data = const_cast<uint8_t*> (picture.data.data());
            packet->size = (int) picture.data.size();
            if (avcodec_send_packet (c, packet) >= 0)
                while (avcodec_receive_frame (c, frame) == 0)
                    ++decoded;
        }
    // A null packet tells the decoder that the stream has ended, so it releases the pictures it
    // still holds. Without this they would be missing from the count although their CPU time was
    // spent, and the cost per picture would come out too high.
    for (auto* c : contexts)
    {
        avcodec_send_packet (c, nullptr);
        while (avcodec_receive_frame (c, frame) == 0)
            ++decoded;
    }
    // Read after the draining and before the contexts are freed, so the time covers decoding but
    // not the teardown.
    const double used = cpuSeconds() - start;
    av_frame_free (&frame);
    av_packet_free (&packet);
    for (auto* c : contexts)
        avcodec_free_context (&c);
    decodedOut = decoded;
    return decoded > 0 ? used / decoded : 0.0;
}

struct ViewportResult
{
    // Pictures per second and stream: the minimum is the worst stream, the mean is over the
    // streams. The counts on the next line are totals over the streams.
    double receivedMin = 0, receivedMean = 0, decodedMin = 0, decodedMean = 0, shownMin = 0, shownMean = 0;
    int notShown = 0, received = 0, shownTotal = 0;
    double cpuPerShown = 0;
    double firstPictureMaxMs = 0, firstPictureMedianMs = 0;
    double framesPerSecond = 0, pollsPerSecond = 0, paintsPerSecond = 0;   // polls and paints per tile
    struct Spread
    {
        double median = 0, p95 = 0;
    };
    Spread frame, waiting, uploading, painting, presenting;   // render thread, ms per frame
    double sourceCores = 0;   // the simulator's CPU seconds per second
    // Set at the very end of a run, so an early return is recognised by it.
    bool ok = false;
};

ViewportResult runViewport (const Scenario& s)
{
    ViewportResult result;
    testsupport::TempDir dir ("viewport-bench");
    // The port is chosen before the simulator starts, because both its command line and the camera
    // replies need it.
    const int port = testsupport::freeLoopbackPort();
    testsupport::ChildProcess device ({ BT_SIMULATOR_PATH, "--port", std::to_string (port), "--auth", "none", "--fps",
                                        std::to_string (fps), "--size", std::to_string (s.width) + "x" + std::to_string (s.height),
                                        "--clip-seconds", std::to_string (clipSeconds), "--cameras", std::to_string (std::min (s.streams(), 64)) },
                                      dir / "simulator.log");
    if (! testsupport::waitForPort (port, 30s))
        return result;

    auto factory = std::make_shared<CountingFactory>();
    // The viewport creates its tiles through this static hook, so it has to be set before the
    // layout is restored. The lambda shares ownership of the factory until the hook is cleared on
    // the way out.
    VideoViewComponent::setViewFactory ([factory] (const juce::String& id) -> std::unique_ptr<VideoViewBase> {
        return std::make_unique<CountingView> (id, factory);
    });

    auto viewport = std::make_unique<ViewportComponent> (1);
    // BT_BENCH_VIEW_W changes the width; the height follows as 16:9, so the default is 1920 by
    // 1080.
    const int viewW = std::getenv ("BT_BENCH_VIEW_W") != nullptr ? std::atoi (std::getenv ("BT_BENCH_VIEW_W")) : 1920;
    viewport->setBounds (0, 0, viewW, viewW * 9 / 16);
    viewport->addToDesktop (0);
    viewport->setVisible (true);

    // The layout: a grid of tiles over the whole view.
    const int columns = s.tiles >= 16 ? 4 : 1, rows = (s.tiles + columns - 1) / columns;
    // For 16 tiles there are 4 columns and (16 + 3) / 4 = 4 rows, so a tile is 480 by 270; a
    // single tile fills the view.
    const int tileW = viewW / columns, tileH = viewW * 9 / 16 / rows;
    juce::Array<var> tiles;
    for (int t = 0; t < s.tiles; ++t)
        tiles.add (tiletest::object ({ { "id", "T" + juce::String (t) }, { "window", t == 0 ? juce::String ("Main") : "W" + juce::String (t) },
                                       { "type", "kavro" }, { "layout", "layout" }, { "x", (t % columns) * tileW }, { "y", (t / columns) * tileH },
                                       { "width", tileW }, { "height", tileH }, { "fullscreen", false }, { "displayTimeline", false },
                                       { "mode", s.layoutMode }, { "displayTimedateOverlays", std::getenv ("BT_BENCH_NO_LABELS") == nullptr } }));
    viewport->getPluginManager().restoreLayout (tiletest::object ({ { "videoplugins", tiles } }));

    // Each tile's camera reply, as the site database answers its request.
    const auto asked = juce::Time::getMillisecondCounter();
    const int perTile = tile::segmentCount (s.layoutMode);
    for (int t = 0; t < s.tiles; ++t)
    {
        juce::Array<var> cameras;
        for (int k = 0; k < perTile; ++k)
        {
            // Cameras are numbered from 1 and start again after 64, the most the simulator is
            // asked for above; the 65th stream would show camera 1 again.
            const int camera = (t * perTile + k) % 64 + 1;
            cameras.add (tiletest::object ({ { "site_id", "SIM" }, { "id", juce::String (camera) + "_SIM_" + juce::String (t) },
                                             { "alias_camera_num", camera }, { "phys_camera_num", camera } }));
        }
        // The pid must be the tile's id from the layout, "T0" onwards, as the reply goes to the
        // whole viewport and not to one tile. Tiles with one segment get the reply for a single
        // camera, others the list.
        const auto r = tiletest::reply (perTile == 1 ? "get_camera" : "get_camera_list", "T" + juce::String (t), cameras,
                                        { { "site_id", "SIM" }, { "url", "127.0.0.1:" + juce::String (port) } });
        viewport->actionListenerCallback (juce::JSON::toString (r));
    }

    // Until every stream is on screen, then two seconds more.
    const bool allShown = tiletest::pumpUntil ([&] {
        // Sources are created while the message loop runs, so the count is compared first; an
        // empty or partial list would otherwise pass the loop below.
        auto list = factory->streams();
        if ((int) list.size() < s.streams())
            return false;
        for (auto& c : list)
            if (c->shown.load() == 0)
                return false;
        return true;
    }, 30000);
    if (! allShown)
    {
        std::fprintf (stderr, "%s: not every stream reached the screen within 30 s\n", s.name);
        // The viewport goes before the hook is cleared, in the same order as after a full run, and
        // the next scenario starts without this one's factory.
        viewport.reset();
        VideoViewComponent::setViewFactory ({});
        return result;
    }
    // The times count from one moment before the first reply was handed over, so for later tiles
    // they include the handling of the earlier replies.
    std::vector<double> firstPictures;
    for (auto& c : factory->streams())
        firstPictures.push_back ((double) (c->firstShownMs.load() - asked));
    result.firstPictureMaxMs = percentile (firstPictures, 1.0);
    result.firstPictureMedianMs = percentile (firstPictures, 0.5);
    // Keeps the burst of starting up out of the measured window.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);

    auto streams = factory->streams();
    // The counters keep running from the start, so the window is measured as the difference from
    // these values.
    std::vector<int> received0, decoded0, shown0;
    for (auto& c : streams)
    {
        received0.push_back (c->received.load());
        decoded0.push_back (c->decoded.load());
        shown0.push_back (c->shown.load());
    }
    const int polls0 = renderPolls.load(), paints0 = paints.load();
    // Drops the frames recorded so far, so that recentFrames() below covers the measured window.
    viewport->getRenderer().clearRecentFrames();
    const double cpu0 = cpuSeconds(), source0 = processCpuSeconds (device.pid());
    const auto t0 = std::chrono::steady_clock::now();
    // The message thread keeps serving the viewport while it waits; a plain sleep would hold up
    // what the tiles post to it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (measureSeconds * 1000));
    // The loop may run longer than asked, so the rates use the time that really passed.
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;
    result.sourceCores = (processCpuSeconds (device.pid()) - source0) / seconds;
    const auto frames = viewport->getRenderer().recentFrames();

    // Starts above any real rate, so the first stream replaces it.
    result.receivedMin = result.decodedMin = result.shownMin = 1e9;
    for (size_t i = 0; i < streams.size(); ++i)
    {
        const int rx = streams[i]->received.load() - received0[i];
        const int dec = streams[i]->decoded.load() - decoded0[i];
        const int sh = streams[i]->shown.load() - shown0[i];
        result.receivedMin = std::min (result.receivedMin, rx / seconds);
        result.decodedMin = std::min (result.decodedMin, dec / seconds);
        result.shownMin = std::min (result.shownMin, sh / seconds);
        result.receivedMean += rx / seconds / (double) streams.size();
        result.decodedMean += dec / seconds / (double) streams.size();
        result.shownMean += sh / seconds / (double) streams.size();
        // Held at zero per stream: pictures that arrived before the window can be shown inside it,
        // so 200 received and 201 shown counts as 0 and does not hide another stream's missing
        // pictures.
        result.notShown += std::max (0, rx - sh);
        result.received += rx;
        result.shownTotal += sh;
    }
    result.pollsPerSecond = (renderPolls.load() - polls0) / seconds / s.tiles;
    result.paintsPerSecond = (paints.load() - paints0) / seconds / s.tiles;
    result.framesPerSecond = (double) frames.size() / seconds;
    // Sorts each part of the frame time by itself, so the medians of the parts need not add up to
    // the median of the whole frame.
    auto spread = [&] (auto part) {
        std::vector<double> values;
        for (const auto& f : frames)
            values.push_back (part (f));
        return ViewportResult::Spread { percentile (values, 0.5), percentile (values, 0.95) };
    };
    result.frame = spread ([] (const ViewportRenderer::FrameRecord& f) { return f.total(); });
    result.waiting = spread ([] (const ViewportRenderer::FrameRecord& f) { return f.waiting; });
    result.uploading = spread ([] (const ViewportRenderer::FrameRecord& f) { return f.uploading; });
    result.painting = spread ([] (const ViewportRenderer::FrameRecord& f) { return f.painting; });
    result.presenting = spread ([] (const ViewportRenderer::FrameRecord& f) { return f.presenting; });
    // The CPU time of the whole process is spread over the pictures shown: 4 s for 16 streams *
    // 200 pictures = 3200 would be 1.25 ms each. Pictures decoded but not shown make the figure
    // higher.
    result.cpuPerShown = result.shownTotal > 0 ? cpu / result.shownTotal : 0.0;
    result.ok = true;

    // The tiles are stopped while the viewport still exists, and the simulator ends after both,
    // when this function's locals are destroyed.
    viewport->stopAllTiles();
    viewport.reset();
    VideoViewComponent::setViewFactory ({});
    return result;
}

const Scenario scenarios[] = {
    { "16 tiles of 1080p", 16, 0, 1920, 1080 },
    { "one 36-way tile of 640x360", 1, 7, 640, 360 },
};

// Filled by ffmpegAlone and read by viewportShows under the scenario's name. If the reference did
// not run, the lookup adds a zero and the ratio is reported as 0.
std::map<std::string, double> referenceCpuPerPicture;

void ffmpegAlone (benchmark::State& state, Scenario s)
{
    for (auto _ : state)
    {
        int decoded = 0;
        referenceCpuPerPicture[s.name] = ffmpegDecodeCpuPerPicture (s, decoded);
        state.counters["decoded"] = decoded;
    }
    state.counters["cpu_ms_per_picture"] = referenceCpuPerPicture[s.name] * 1000.0;
}

void viewportShows (benchmark::State& state, Scenario s)
{
    // Checked before anything is started, because the viewport needs an X server to open its
    // window.
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("no DISPLAY: run under xvfb-run -s '-screen 0 1920x1080x24'");
        return;
    }
    // Declared outside the loop because the counters are filled from it afterwards; with one
    // iteration registered, it holds that run.
    ViewportResult r;
    for (auto _ : state)
        r = runViewport (s);
    if (! r.ok)
    {
        state.SkipWithError ("the streams did not reach the screen");
        return;
    }
    state.counters["received_fps_min"] = r.receivedMin;
    state.counters["received_fps_mean"] = r.receivedMean;
    state.counters["decoded_fps_min"] = r.decodedMin;
    state.counters["decoded_fps_mean"] = r.decodedMean;
    state.counters["shown_fps_min"] = r.shownMin;
    state.counters["shown_fps_mean"] = r.shownMean;
    state.counters["not_shown"] = r.notShown;
    state.counters["not_shown_pct"] = r.received > 0 ? 100.0 * r.notShown / r.received : 0.0;
    state.counters["cpu_ms_per_shown"] = r.cpuPerShown * 1000.0;
    const double reference = referenceCpuPerPicture[s.name];
    // Both sides are CPU seconds per picture, so 1.25 ms shown against 1.0 ms decoded alone gives
    // 1.25.
    state.counters["cpu_ratio_to_ffmpeg"] = reference > 0 ? r.cpuPerShown / reference : 0.0;
    state.counters["first_picture_ms_max"] = r.firstPictureMaxMs;
    state.counters["first_picture_ms_median"] = r.firstPictureMedianMs;
    state.counters["render_fps"] = r.framesPerSecond;
    state.counters["render_polls_per_s"] = r.pollsPerSecond;
    state.counters["paints_per_s"] = r.paintsPerSecond;
    // The pointers refer to r, which lives to the end of this function; the names become the
    // prefixes of two counters per part.
    const std::pair<const char*, const ViewportResult::Spread*> parts[] = {
        { "frame", &r.frame }, { "wait", &r.waiting }, { "upload", &r.uploading }, { "paint", &r.painting }, { "present", &r.presenting }
    };
    for (const auto& [name, spread] : parts)
    {
        state.counters[std::string (name) + "_ms_median"] = spread->median;
        state.counters[std::string (name) + "_ms_p95"] = spread->p95;
    }
    state.counters["source_cpu_cores"] = r.sourceCores;
    state.counters["load_1min"] = loadAverage();
}
}

int main (int argc, char** argv)
{
    testsupport::WindowAtoms atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    SysVarStoreVer2 global;
    // The store is installed before a view exists and taken out again before it is destroyed at
    // the end of main.
    SysVarStoreVer2::setGlobalStore (&global);
    for (const auto& s : scenarios)
    {
        // The reference is registered before the viewport run of the same scenario, because that
        // run divides by its result. One iteration is fixed, as a run starts a simulator and
        // measures for seconds, and real time is used because much of the work happens on other
        // threads.
        benchmark::RegisterBenchmark ((std::string ("FfmpegDecodeAlone/") + s.name).c_str(), ffmpegAlone, s)
            ->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark ((std::string ("ViewportDecodeAndShow/") + s.name).c_str(), viewportShows, s)
            ->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SysVarStoreVer2::setGlobalStore (nullptr);
    return 0;
}
