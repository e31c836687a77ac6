// Live streams on the real viewport: a simulator sends N H.264 streams at 25 fps, the console's
// viewport (GL context under the X server of DISPLAY) shows them in video tiles, and each
// stream's pictures are counted where they arrive, where they are decoded and where the render
// thread uploads them. The reference is FFmpeg decoding the same pictures (the simulator's own
// encoder, same settings as the console's decoder) alone, in the same run. Reported per scenario:
// received, decoded and shown pictures per second and stream, pictures lost on the way, CPU
// seconds per shown picture and its ratio to FFmpeg's per decoded picture, and the time from a
// tile's camera reply to its first picture.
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
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace std::chrono_literals;
using juce::var;

namespace
{
double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

struct Scenario
{
    const char* name;
    int tiles, layoutMode, width, height;
    int streams() const { return tiles * tile::segmentCount (layoutMode); }
};

constexpr int fps = 25;
constexpr double measureSeconds = 8.0;

// Counts of one stream, written by its threads.
struct StreamCounts
{
    std::atomic<int> received { 0 }, decoded { 0 }, shown { 0 };
    std::atomic<juce::uint32> firstShownMs { 0 };
};

// Wall time the render thread spends uploading textures and painting views, in microseconds.
std::atomic<juce::int64> uploadMicros { 0 }, paintMicros { 0 };

juce::int64 nowMicros() { return juce::Time::getHighResolutionTicks() * 1000000 / juce::Time::getHighResolutionTicksPerSecond(); }

// Counts uploads of a channel texture: a picture reaches the screen's texture.
class CountingTexture : public JuceTexture
{
public:
    explicit CountingTexture (StreamCounts& c) : counts (c) {}
    void loadYUV (const juce::uint8* bytes, int w, int h, int pixelClass) override
    {
        const auto start = nowMicros();
        JuceTexture::loadYUV (bytes, w, h, pixelClass);
        uploadMicros += nowMicros() - start;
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
    void packetArrived (StreamPacket* packet) override
    {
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
    bool updateSources() override
    {
        ++renderPolls;
        return StreamVideo::updateSources();
    }
    void paint (juce::Graphics& g) override
    {
        ++paints;
        const auto start = nowMicros();
        StreamVideo::paint (g);
        paintMicros += nowMicros() - start;
    }
};

// FFmpeg alone: the simulator's pictures of every stream decoded with the console's decoder
// settings. Returns CPU seconds per decoded picture.
double ffmpegDecodeCpuPerPicture (const Scenario& s, int& decodedOut)
{
    const int frames = 2 * fps;
    std::vector<std::vector<sim::EncodedPicture>> pictures ((size_t) s.streams());
    for (int i = 0; i < s.streams(); ++i)
    {
        sim::PictureEncoder encoder (sim::Codec::h264, s.width, s.height, fps);
        for (int f = 0; f < frames; ++f)
        {
            sim::EncodedPicture p;
            if (encoder.encode (i % 64 + 1, f, p))
                pictures[(size_t) i].push_back (std::move (p));
        }
    }
    const auto* codec = avcodec_find_decoder (AV_CODEC_ID_H264);
    std::vector<AVCodecContext*> contexts;
    for (int i = 0; i < s.streams(); ++i)
    {
        auto* c = avcodec_alloc_context3 (codec);
        c->flags |= AV_CODEC_FLAG_LOW_DELAY;
        c->thread_count = 4;
        c->thread_type = FF_THREAD_FRAME;
        avcodec_open2 (c, codec, nullptr);
        contexts.push_back (c);
    }
    auto* packet = av_packet_alloc();
    auto* frame = av_frame_alloc();
    int decoded = 0;
    const double start = cpuSeconds();
    // Interleaved as the streams arrive: one picture of every stream in turn.
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < s.streams(); ++i)
        {
            auto& list = pictures[(size_t) i];
            if (f >= (int) list.size())
                continue;
            packet->data = list[(size_t) f].data.data();
            packet->size = (int) list[(size_t) f].data.size();
            if (avcodec_send_packet (contexts[(size_t) i], packet) >= 0)
                while (avcodec_receive_frame (contexts[(size_t) i], frame) == 0)
                    ++decoded;
        }
    for (auto* c : contexts)
    {
        avcodec_send_packet (c, nullptr);
        while (avcodec_receive_frame (c, frame) == 0)
            ++decoded;
    }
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
    double receivedMin = 0, decodedMin = 0, shownMin = 0, shownMean = 0;
    int lost = 0, shownTotal = 0;
    double cpuPerShown = 0;
    double firstPictureMaxMs = 0;
    double pollsPerSecond = 0, paintsPerSecond = 0;   // per tile
    double uploadMsPerFrame = 0, paintMsPerFrame = 0;  // render thread, all tiles of a frame
    bool ok = false;
};

ViewportResult runViewport (const Scenario& s)
{
    ViewportResult result;
    testsupport::TempDir dir ("viewport-bench");
    const int port = testsupport::freeLoopbackPort();
    testsupport::ChildProcess device ({ BT_SIMULATOR_PATH, "--port", std::to_string (port), "--auth", "none", "--fps",
                                        std::to_string (fps), "--size", std::to_string (s.width) + "x" + std::to_string (s.height),
                                        "--cameras", std::to_string (std::min (s.streams(), 64)) },
                                      dir / "simulator.log");
    if (! testsupport::waitForPort (port, 10s))
        return result;

    auto factory = std::make_shared<CountingFactory>();
    VideoViewComponent::setViewFactory ([factory] (const juce::String& id) -> std::unique_ptr<VideoViewBase> {
        return std::make_unique<CountingView> (id, factory);
    });

    auto viewport = std::make_unique<ViewportComponent> (1);
    const int viewW = std::getenv ("BT_BENCH_VIEW_W") != nullptr ? std::atoi (std::getenv ("BT_BENCH_VIEW_W")) : 1920;
    viewport->setBounds (0, 0, viewW, viewW * 9 / 16);
    viewport->addToDesktop (0);
    viewport->setVisible (true);

    // The layout: a grid of tiles over the whole view.
    const int columns = s.tiles >= 16 ? 4 : 1, rows = (s.tiles + columns - 1) / columns;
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
            const int camera = (t * perTile + k) % 64 + 1;
            cameras.add (tiletest::object ({ { "site_id", "SIM" }, { "id", juce::String (camera) + "_SIM_" + juce::String (t) },
                                             { "alias_camera_num", camera }, { "phys_camera_num", camera } }));
        }
        const auto r = tiletest::reply (perTile == 1 ? "get_camera" : "get_camera_list", "T" + juce::String (t), cameras,
                                        { { "site_id", "SIM" }, { "url", "127.0.0.1:" + juce::String (port) } });
        viewport->actionListenerCallback (juce::JSON::toString (r));
    }

    // Until every stream is on screen, then two seconds more.
    const bool allShown = tiletest::pumpUntil ([&] {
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
        viewport.reset();
        VideoViewComponent::setViewFactory ({});
        return result;
    }
    for (auto& c : factory->streams())
        result.firstPictureMaxMs = std::max (result.firstPictureMaxMs, (double) (c->firstShownMs.load() - asked));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);

    auto streams = factory->streams();
    std::vector<int> received0, decoded0, shown0;
    for (auto& c : streams)
    {
        received0.push_back (c->received.load());
        decoded0.push_back (c->decoded.load());
        shown0.push_back (c->shown.load());
    }
    const int polls0 = renderPolls.load(), paints0 = paints.load();
    const auto upload0 = uploadMicros.load(), paint0 = paintMicros.load();
    const double cpu0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (measureSeconds * 1000));
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;

    result.receivedMin = result.decodedMin = result.shownMin = 1e9;
    double shownSum = 0;
    for (size_t i = 0; i < streams.size(); ++i)
    {
        const int rx = streams[i]->received.load() - received0[i];
        const int dec = streams[i]->decoded.load() - decoded0[i];
        const int sh = streams[i]->shown.load() - shown0[i];
        result.receivedMin = std::min (result.receivedMin, rx / seconds);
        result.decodedMin = std::min (result.decodedMin, dec / seconds);
        result.shownMin = std::min (result.shownMin, sh / seconds);
        shownSum += sh / seconds;
        result.lost += std::max (0, rx - sh);
        result.shownTotal += sh;
    }
    result.shownMean = shownSum / (double) streams.size();
    result.pollsPerSecond = (renderPolls.load() - polls0) / seconds / s.tiles;
    result.paintsPerSecond = (paints.load() - paints0) / seconds / s.tiles;
    const double frames = std::max (1.0, (double) (renderPolls.load() - polls0) / s.tiles);
    result.uploadMsPerFrame = (double) (uploadMicros.load() - upload0) / 1000.0 / frames;
    result.paintMsPerFrame = (double) (paintMicros.load() - paint0) / 1000.0 / frames;
    result.cpuPerShown = result.shownTotal > 0 ? cpu / result.shownTotal : 0.0;
    result.ok = true;

    viewport->stopAllTiles();
    viewport.reset();
    VideoViewComponent::setViewFactory ({});
    return result;
}

const Scenario scenarios[] = {
    { "16 tiles of 1080p", 16, 0, 1920, 1080 },
    { "one 36-way tile of 640x360", 1, 7, 640, 360 },
};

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
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("no DISPLAY: run under xvfb-run -s '-screen 0 1920x1080x24'");
        return;
    }
    ViewportResult r;
    for (auto _ : state)
        r = runViewport (s);
    if (! r.ok)
    {
        state.SkipWithError ("the streams did not reach the screen");
        return;
    }
    state.counters["received_fps_min"] = r.receivedMin;
    state.counters["decoded_fps_min"] = r.decodedMin;
    state.counters["shown_fps_min"] = r.shownMin;
    state.counters["shown_fps_mean"] = r.shownMean;
    state.counters["lost"] = r.lost;
    state.counters["cpu_ms_per_shown"] = r.cpuPerShown * 1000.0;
    const double reference = referenceCpuPerPicture[s.name];
    state.counters["cpu_ratio_to_ffmpeg"] = reference > 0 ? r.cpuPerShown / reference : 0.0;
    state.counters["first_picture_ms_max"] = r.firstPictureMaxMs;
    state.counters["render_polls_per_s"] = r.pollsPerSecond;
    state.counters["paints_per_s"] = r.paintsPerSecond;
    state.counters["upload_ms_per_frame"] = r.uploadMsPerFrame;
    state.counters["paint_ms_per_frame"] = r.paintMsPerFrame;
}
}

int main (int argc, char** argv)
{
    testsupport::WindowAtoms atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    SysVarStoreVer2 global;
    SysVarStoreVer2::setGlobalStore (&global);
    for (const auto& s : scenarios)
    {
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
