#pragma once
// A TCP relay in front of a device that damages what the device sends: now and then a byte is
// flipped or a byte is inserted. Requests go through unchanged. While the device does not
// accept connections the relay still does, and closes each at once without a reply, as a
// router forwarding to a device that is off does.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim
{
class CorruptingRelay
{
public:
    struct Options
    {
        std::string listenAddress = "127.0.0.1";
        int listenPort = 0;             // 0: any free port
        std::string targetHost = "127.0.0.1";
        int targetPort = 0;
        int64_t flipEvery = 2000000;    // on average one byte in this many is flipped; 0: none
        int64_t insertEvery = 4000000;  // on average one byte is inserted after this many; 0: none
        uint32_t seed = 1;
    };

    explicit CorruptingRelay(Options options);
    ~CorruptingRelay();

    bool start(std::string& error);
    void stop();
    int port() const { return boundPort; }

    // Counts since the start (any thread).
    int64_t connections() const { return accepted.load(); }
    int64_t closedWithoutReply() const { return refused.load(); }
    int64_t flippedBytes() const { return flipped.load(); }
    int64_t insertedBytes() const { return inserted.load(); }

private:
    struct Pump
    {
        std::thread thread;
        std::atomic<bool> done { false };
    };

    void acceptLoop();
    void pump(int client);
    void reapFinished();

    Options options;
    int listenFd = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    std::thread acceptThread;
    std::mutex lock;   // connection threads and their sockets
    std::vector<std::unique_ptr<Pump>> pumps;
    std::vector<int> openFds;
    std::atomic<int64_t> accepted { 0 }, refused { 0 }, flipped { 0 }, inserted { 0 };
    std::atomic<uint32_t> nextSeed { 0 };
};
}
