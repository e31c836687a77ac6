// soak: holds live connections to a device for a given time, as an operator's console does,
// while the device is made to fail in the ways devices fail: killed and restarted, stopped
// and continued, answering 503, cutting and stalling its streams, down for a while, closing
// connections without a reply; part of the connections go through a relay that damages
// bytes. Every few seconds it prints pictures per second, connections with fresh pictures,
// RSS and threads; at the end, per connection and per fault, the pictures, the longest gaps
// and the states. It fails when a connection shows no picture within the delayed-reconnect
// time plus 10 s of its device being back, or when RSS keeps growing after the warm-up.
//
// Pictures are counted where a tile would see them: on a render loop that uploads each
// connection's newest picture, as the console's render thread does.
#include <KavroObject.h>
#include <NetworkObject.h>
#include <NetworkSupport.h>
#include <SimRelay.h>
#include <SimulatorClient.h>
#include <StreamFraming.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <malloc.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace
{
using Clock = std::chrono::steady_clock;

struct Options
{
    int connections = 16;
    int seconds = 600;
    int warmupSeconds = 60;
    int reportSeconds = 5;
    int faultSeconds = 20;      // stop, 503, cut, stall and hang-up last this long
    int downSeconds = 60;       // the device is off this long
    std::string size = "640x360";
    int fps = 15;
    bool shortTimings = false;
    double relayShare = 0.5;
    int64_t flipEvery = 2000000, insertEvery = 4000000;
    std::vector<std::string> faults = { "kill", "stop", "503", "cut", "stall", "down", "hangup" };
    std::string device;         // HOST:PORT of a device to use instead of a simulator
    std::string user = "admin", password = "admin";
    std::string logFile;
};

void usage()
{
    std::cout <<
        "usage: soak [options]\n"
        "  --connections N     live connections (default 16; JPEG and H.264 alternate)\n"
        "  --seconds S         length of the run (default 600; longer when the faults need it)\n"
        "  --warmup S          seconds before the first fault and the RSS baseline (default 60)\n"
        "  --report S          seconds between status lines (default 5)\n"
        "  --faults LIST       kill,stop,503,cut,stall,down,hangup (default all, in this order; none: no faults)\n"
        "  --fault-seconds S   length of stop, 503, cut, stall and hangup (default 20)\n"
        "  --down-seconds S    how long the device stays off (default 60)\n"
        "  --size WxH --fps N  pictures of the simulator (default 640x360, 15)\n"
        "  --relay-share F     part of the connections through the damaging relay (default 0.5)\n"
        "  --flip-every N      the relay flips one byte in N on average (default 2000000; 0: none)\n"
        "  --insert-every N    the relay inserts one byte after N on average (default 4000000; 0: none)\n"
        "  --short-timings     the stream reader's limits shortened (stall 2 s, delayed reconnect 4 s)\n"
        "                      so that every fault fits a short run\n"
        "  --device HOST:PORT  use this device instead of starting a simulator (no faults but the relay)\n"
        "  --user USER:PASS    credentials of --device (default admin:admin)\n"
        "  --log FILE          the connections' log (default soak.log in the run's folder)\n";
}

std::vector<std::string> splitList(const std::string& s)
{
    std::vector<std::string> out;
    std::string item;
    for (char c : s + ",")
    {
        if (c == ',')
        {
            if (! item.empty())
                out.push_back(item);
            item.clear();
        }
        else
            item += c;
    }
    return out;
}

long readProcValue(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return 0;
}

double rssMegabytes() { return (double) readProcValue("VmRSS") / 1024.0; }
long threadCount() { return readProcValue("Threads"); }

// The connections' log goes to a file: a run writes a great deal of it.
class FileLog : public juce::Logger
{
public:
    explicit FileLog(const std::string& path) : out(path, std::ios::app) {}
    void logMessage(const juce::String& message) override
    {
        std::lock_guard<std::mutex> held(lock);
        out << message << "\n";
    }

private:
    std::mutex lock;
    std::ofstream out;
};

//==============================================================================
// One connection and what its tile would have seen.
class SoakConnection;

class CountingTexture : public Texture
{
public:
    explicit CountingTexture(SoakConnection& c) : owner(c) {}
    int getTextureID() override { return id; }
    int getWidth() override { return width; }
    int getHeight() override { return height; }
    void loadYUV(const juce::uint8*, int w, int h, int) override;
    void loadARGB(const juce::uint8*, int w, int h) override { width = w; height = h; }
    void loadARGB2(const juce::uint8* b, int w, int h) override { loadARGB(b, w, h); }
    void loadShownPicture(const juce::uint8* b, int w, int h) override { loadYUV(b, w, h, 0); }
    void releaseTexture() override { id = 0; }

private:
    SoakConnection& owner;
    int id = 0, width = 0, height = 0;
};

struct Gap
{
    double from, to;
};

class SoakConnection : public KavroObject
{
public:
    SoakConnection(int n, Clock::time_point t0) : KavroObject("kavro", false), number(n), start(t0) {}
    Texture* createTexture() override { return new CountingTexture(*this); }

    // Render thread: a picture was uploaded. The notice picture of a failed connection carries
    // no picture time, so it is not counted as the camera's.
    void uploaded()
    {
        if (getChannel(0).pictureTime.load() == 0)
            return;
        const double now = seconds();
        std::lock_guard<std::mutex> held(lock);
        ++pictures;
        if (last >= 0 && now - last > 0.5)
            gaps.push_back({ last, now });
        last = now;
    }

    double seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

    struct Snapshot
    {
        int64_t pictures = 0;
        double last = -1;
        std::vector<Gap> gaps;
    };
    Snapshot snapshot()
    {
        std::lock_guard<std::mutex> held(lock);
        return { pictures, last, gaps };
    }

    const int number;
    bool relayed = false;
    std::string format;
    int camera = 1;

private:
    const Clock::time_point start;
    std::mutex lock;
    int64_t pictures = 0;
    double last = -1;
    std::vector<Gap> gaps;
};

void CountingTexture::loadYUV(const juce::uint8*, int w, int h, int)
{
    width = w;
    height = h;
    id = 1;
    owner.uploaded();
}

//==============================================================================
struct FaultRecord
{
    std::string kind;
    double start = -1, back = -1, recovered = -1;
    bool failed = false;
    std::vector<int> lateConnections;
};

std::atomic<bool> interrupted { false };
void onSignal(int) { interrupted = true; }
}

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
            {
                std::cerr << "missing value after " << a << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--connections") o.connections = std::max(1, std::atoi(value().c_str()));
        else if (a == "--seconds") o.seconds = std::max(1, std::atoi(value().c_str()));
        else if (a == "--warmup") o.warmupSeconds = std::max(0, std::atoi(value().c_str()));
        else if (a == "--report") o.reportSeconds = std::max(1, std::atoi(value().c_str()));
        else if (a == "--faults") { const auto v = value(); o.faults = v == "none" ? std::vector<std::string> {} : splitList(v); }
        else if (a == "--fault-seconds") o.faultSeconds = std::max(1, std::atoi(value().c_str()));
        else if (a == "--down-seconds") o.downSeconds = std::max(1, std::atoi(value().c_str()));
        else if (a == "--size") o.size = value();
        else if (a == "--fps") o.fps = std::max(1, std::atoi(value().c_str()));
        else if (a == "--relay-share") o.relayShare = std::clamp(std::atof(value().c_str()), 0.0, 1.0);
        else if (a == "--flip-every") o.flipEvery = std::atoll(value().c_str());
        else if (a == "--insert-every") o.insertEvery = std::atoll(value().c_str());
        else if (a == "--short-timings") o.shortTimings = true;
        else if (a == "--device") o.device = value();
        else if (a == "--user")
        {
            const auto v = value();
            const auto colon = v.find(':');
            o.user = v.substr(0, colon);
            o.password = colon == std::string::npos ? std::string() : v.substr(colon + 1);
        }
        else if (a == "--log") o.logFile = value();
        else if (a == "--help" || a == "-h") { usage(); return 0; }
        else
        {
            std::cerr << "unknown option " << a << "\n";
            usage();
            return 2;
        }
    }
    static const std::vector<std::string> knownFaults = { "kill", "stop", "503", "cut", "stall", "down", "hangup" };
    for (const auto& f : o.faults)
        if (std::find(knownFaults.begin(), knownFaults.end(), f) == knownFaults.end())
        {
            std::cerr << "unknown fault " << f << "\n";
            return 2;
        }
    if (! o.device.empty() && ! o.faults.empty())
    {
        std::cout << "soak: faults need the simulator this tool starts; with --device only the relay damages bytes\n";
        o.faults.clear();
    }
    av_log_set_level(AV_LOG_QUIET);   // damaged pictures from the relay make the decoders talk
    // Large blocks (pictures, decoder frames, packet buffers) go back to the system when freed,
    // so RSS follows what is in use: by default the allocator raises this limit after the first
    // large free and keeps later large blocks in its per-thread heaps, and RSS then steps up
    // with every change of picture size (a failed connection's notice picture is 1280x720)
    // without anything being leaked.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    NetworkTimings timings = NetworkTimings::defaults();
    if (o.shortTimings)
    {
        timings.connectTimeoutSeconds = 2;
        timings.streamFirstDataMs = 3000;
        timings.stallMs = 2000;
        timings.delayedReconnectMs = 4000;
    }
    NetworkTimings::setDefaults(timings);
    const double recoveryLimit = timings.delayedReconnectMs / 1000.0 + 10.0;

    // The device: a simulator with four cameras, unless one is named.
    std::unique_ptr<sim::SimulatorProcess> simulator;
    std::string deviceHost = "127.0.0.1";
    int devicePort = 0;
    if (o.device.empty())
    {
        sim::SimulatorProcess::Options so;
        so.user = o.user;
        so.password = o.password;
        so.fps = o.fps;
        so.extraArgs = { "--size", o.size, "--cameras", "4" };
        simulator = std::make_unique<sim::SimulatorProcess>(so);
        if (! simulator->ok())
        {
            std::cerr << "soak: the simulator did not start\n";
            return 1;
        }
        devicePort = simulator->port();
    }
    else
    {
        const auto colon = o.device.rfind(':');
        deviceHost = o.device.substr(0, colon);
        devicePort = colon == std::string::npos ? 80 : std::atoi(o.device.c_str() + colon + 1);
    }
    const std::string folder = simulator != nullptr ? simulator->folder().string() : std::string(".");
    FileLog log(o.logFile.empty() ? folder + "/soak.log" : o.logFile);
    juce::Logger::setCurrentLogger(&log);

    sim::CorruptingRelay::Options ro;
    ro.targetHost = deviceHost;
    ro.targetPort = devicePort;
    ro.flipEvery = o.flipEvery;
    ro.insertEvery = o.insertEvery;
    sim::CorruptingRelay relay(ro);
    std::string error;
    if (! relay.start(error))
    {
        std::cerr << "soak: " << error << "\n";
        return 1;
    }

    const auto t0 = Clock::now();
    auto now = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
    std::vector<std::unique_ptr<SoakConnection>> connections;
    const int relayed = (int) (o.connections * o.relayShare + 0.5);
    for (int i = 0; i < o.connections; ++i)
    {
        auto c = std::make_unique<SoakConnection>(i + 1, t0);
        // Every other connection through the relay (odd ones first, then even ones from the
        // end while the share asks for more), JPEG and H.264 in pairs, so both formats are
        // relayed and direct.
        const int odd = o.connections / 2;
        c->relayed = i % 2 == 1 ? i / 2 < relayed : (relayed > odd && (o.connections - 1 - i) / 2 < relayed - odd);
        c->format = (i / 2) % 2 == 0 ? "jpeg" : "h264";
        c->camera = i % 4 + 1;
        const int port = c->relayed ? relay.port() : devicePort;
        c->setHost(juce::String(deviceHost) + ":" + juce::String(port));
        c->setUsername(o.user);
        c->setPassword(o.password);
        c->setFormat(c->format);
        c->selectCamera(c->camera);
        c->live();
        connections.push_back(std::move(c));
    }
    std::cout << "soak: " << o.connections << " connections (" << relayed << " through the relay) to " << deviceHost << ":" << devicePort
              << ", " << o.size << " at " << o.fps << " fps, " << o.seconds << " s, faults:";
    for (const auto& f : o.faults)
        std::cout << " " << f;
    std::cout << (o.faults.empty() ? " none" : "") << ", delayed reconnect " << timings.delayedReconnectMs / 1000.0 << " s; log " << folder << "\n"
              << std::flush;

    // The render loop: uploads the newest picture of every connection.
    std::atomic<bool> rendering { true };
    std::thread render([&] {
        while (rendering.load())
        {
            for (auto& c : connections)
                c->updateTexturesAndData();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    std::vector<FaultRecord> done;
    size_t nextFault = 0;
    FaultRecord active;
    bool faultActive = false;
    double settleUntil = o.warmupSeconds;
    double rssAtWarmup = -1, rssPeak = 0, rssAfterFaults = -1;
    double quietFrom = -1;   // from here on no fault is injected: memory must hold still
    std::vector<std::pair<double, double>> rssSamples;
    int64_t lastTotal = 0;
    double lastReport = 0;

    auto totalPictures = [&] {
        int64_t n = 0;
        for (auto& c : connections)
            n += c->snapshot().pictures;
        return n;
    };
    auto allRecoveredAfter = [&](double t, std::vector<int>* late) {
        bool all = true;
        for (auto& c : connections)
            if (c->snapshot().last <= t)
            {
                all = false;
                if (late != nullptr)
                    late->push_back(c->number);
            }
        return all;
    };
    auto clearRules = [&] { simulator->control("/sim/rules/clear"); };
    auto ruleAndDrop = [&](const std::map<std::string, std::string>& rule) {
        auto r = rule;
        r["path"] = "/display_pic.cgi";
        simulator->addRule(r);
        simulator->control("/sim/disconnect");
    };

    while (! interrupted.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double t = now();

        // Faults, one after the other: the next starts once every connection has shown
        // pictures again after the last one (or its limit has passed).
        if (rssAtWarmup < 0 && t >= o.warmupSeconds)
            rssAtWarmup = rssMegabytes();
        if (quietFrom < 0 && t >= o.warmupSeconds && ! faultActive && nextFault >= o.faults.size() && t >= settleUntil)
        {
            quietFrom = t;
            rssAfterFaults = rssMegabytes();
        }
        if (! faultActive && nextFault < o.faults.size() && t >= settleUntil)
        {
            active = FaultRecord();
            active.kind = o.faults[nextFault++];
            active.start = t;
            faultActive = true;
            std::cout << "soak: " << (int) t << " s fault " << active.kind << "\n" << std::flush;
            if (active.kind == "kill")
            {
                simulator->kill();
                simulator->restart();
                active.back = now();
            }
            else if (active.kind == "stop")
                simulator->pause();
            else if (active.kind == "503")
                ruleAndDrop({ { "status", "503" } });
            else if (active.kind == "cut")
                ruleAndDrop({ { "close_after", "150000" } });
            else if (active.kind == "stall")
                ruleAndDrop({ { "stall_after", "100000" } });
            else if (active.kind == "hangup")
                ruleAndDrop({ { "hangup", "1" } });
            else if (active.kind == "down")
                simulator->kill();
        }
        if (faultActive && active.back < 0)
        {
            const int length = active.kind == "down" ? o.downSeconds : o.faultSeconds;
            if (t - active.start >= length)
            {
                if (active.kind == "stop")
                    simulator->resume();
                else if (active.kind == "down")
                    simulator->restart();
                else
                    clearRules();
                active.back = now();
            }
        }
        if (faultActive && active.back >= 0)
        {
            if (allRecoveredAfter(active.back, nullptr))
            {
                active.recovered = now();
                faultActive = false;
            }
            else if (t > active.back + recoveryLimit)
            {
                active.failed = true;
                allRecoveredAfter(active.back, &active.lateConnections);
                faultActive = false;
            }
            if (! faultActive)
            {
                std::cout << "soak: " << (int) t << " s fault " << active.kind << " over: device back at " << (int) active.back << " s, "
                          << (active.failed ? "connections without pictures after the limit" : "every connection shows pictures again")
                          << "\n" << std::flush;
                done.push_back(active);
                settleUntil = t + 2.0;
            }
        }

        if (rssSamples.empty() || t - rssSamples.back().first >= 1.0)
        {
            rssSamples.push_back({ t, rssMegabytes() });
            if (rssAtWarmup >= 0)
                rssPeak = std::max(rssPeak, rssSamples.back().second);
        }
        if (t - lastReport >= o.reportSeconds)
        {
            const int64_t total = totalPictures();
            int fresh = 0;
            for (auto& c : connections)
                fresh += c->snapshot().last >= t - 2.0 ? 1 : 0;
            const double rss = rssMegabytes();
            char line[256];
            std::snprintf(line, sizeof line, "soak: %5.0f s  pictures/s %6.1f  fresh %d/%d  rss %.0f MB  threads %ld%s%s", t,
                          (double) (total - lastTotal) / (t - lastReport), fresh, (int) connections.size(), rss, threadCount(),
                          faultActive ? "  during " : "", faultActive ? active.kind.c_str() : "");
            std::cout << line << "\n" << std::flush;
            lastTotal = total;
            lastReport = t;
        }
        if (t >= o.seconds && ! faultActive && nextFault >= o.faults.size())
            break;
    }
    const double end = now();
    const double rssAtEnd = rssMegabytes();

    // Summary.
    rendering = false;
    render.join();
    std::vector<SoakConnection::Snapshot> finals;
    std::vector<juce::String> states;
    for (auto& c : connections)
    {
        finals.push_back(c->snapshot());
        const auto text = c->getConnectionStateText();
        states.push_back(text.isEmpty() ? juce::String("streaming") : text);
    }
    std::cout << "\nsoak: per connection\n";
    bool failed = interrupted.load();
    for (size_t i = 0; i < connections.size(); ++i)
    {
        auto& s = finals[i];
        double longest = 0;
        for (const auto& g : s.gaps)
            longest = std::max(longest, g.to - g.from);
        if (s.last >= 0)
            longest = std::max(longest, end - s.last);
        char line[256];
        std::snprintf(line, sizeof line, "  %2d  cam %d %-4s %-6s  pictures %7lld  longest gap %6.1f s  state %s", connections[i]->number,
                      connections[i]->camera, connections[i]->format.c_str(), connections[i]->relayed ? "relay" : "direct",
                      (long long) s.pictures, longest, states[i].toRawUTF8());
        std::cout << line << "\n";
        if (s.pictures == 0)
            failed = true;
    }
    std::cout << "soak: per fault (longest gap of any connection around it, last connection back after the device)\n";
    for (const auto& f : done)
    {
        const double until = f.recovered >= 0 ? f.recovered : f.back + recoveryLimit;
        double longest = 0;
        for (auto& s : finals)
            for (const auto& g : s.gaps)
                if (g.to >= f.start && g.from <= until)
                    longest = std::max(longest, g.to - g.from);
        char line[256];
        std::snprintf(line, sizeof line, "  %-7s at %5.0f s  device back after %5.1f s  longest gap %6.1f s  all back %s", f.kind.c_str(), f.start,
                      f.back - f.start, longest,
                      f.failed ? "NO" : (juce::String(f.recovered - f.back, 1) + " s after the device").toRawUTF8());
        std::cout << line << "\n";
        if (f.failed)
        {
            failed = true;
            std::cout << "    no picture within " << recoveryLimit << " s of the device being back:";
            for (int n : f.lateConnections)
                std::cout << " " << n;
            std::cout << "\n";
        }
    }
    std::cout << "soak: relay: " << relay.connections() << " connections, " << relay.closedWithoutReply() << " closed without a reply, "
              << relay.flippedBytes() << " bytes flipped, " << relay.insertedBytes() << " inserted\n";
    std::cout << "soak: framing: " << kavro::binaryFramingLosses() << " binary streams out of step, " << kavro::binaryFramingRecoveries()
              << " found again without a reconnect; " << NetworkObject::reconnectsWithoutPicture()
              << " reconnects of streams that brought bytes but no picture\n";

    // Memory: the faults may leave more in use than the warm-up did (a failed connection holds the
    // 1280x720 notice picture until its stream is back; decoders keep their buffers), but once they
    // are over it must hold still: a leak grows with every picture. Compared are the first and the last quarter
    // of the once-a-second samples after the faults.
    std::vector<double> quiet;
    for (const auto& [at, rss] : rssSamples)
        if (quietFrom >= 0 && at >= quietFrom)
            quiet.push_back(rss);
    char memory[256];
    std::snprintf(memory, sizeof memory, "soak: rss %.0f MB at %d s, %.0f MB when the faults were over, %.0f MB at the end (peak %.0f MB), %.0f s run",
                  rssAtWarmup, o.warmupSeconds, rssAfterFaults, rssAtEnd, rssPeak, end);
    std::cout << memory << "\n";
    if (quiet.size() >= 4)
    {
        const size_t q = quiet.size() / 4;
        double first = 0, last = 0;
        for (size_t i = 0; i < q; ++i)
        {
            first += quiet[i] / (double) q;
            last += quiet[quiet.size() - 1 - i] / (double) q;
        }
        const double allowed = std::max(16.0, first * 0.05);
        if (last - first > allowed)
        {
            std::printf("soak: RSS KEEPS GROWING without faults: %.0f MB to %.0f MB (more than %.0f MB)\n", first, last, allowed);
            failed = true;
        }
    }
    else
        std::cout << "soak: the faults ended too late for the memory check (a longer run checks it)\n";

    connections.clear();
    relay.stop();
    simulator.reset();
    juce::Logger::setCurrentLogger(nullptr);
    std::cout << (failed ? "soak: FAILED" : "soak: passed") << std::endl;
    return failed ? 1 : 0;
}
