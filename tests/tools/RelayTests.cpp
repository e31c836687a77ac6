// The damaging relay the soak runs put in front of a device: what the device sends arrives
// with exactly the flips and insertions the relay counts, requests pass unchanged, and with
// nothing behind it the relay accepts and closes without a reply.
#include "SimRelay.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Gives a connected socket that the caller must close, or -1 when nothing accepts on the port.
int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t) port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Collects bytes until the peer closes, an error occurs or 10 s pass with nothing new; the 10 s
// start again after each chunk. The result alone does not tell these endings apart.
Bytes readToEnd(int fd)
{
    Bytes out;
    uint8_t buffer[8192];
    for (;;)
    {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 10000) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

// A device that reads one request line and answers with `reply`, then closes.
class OneShotDevice
{
public:
    explicit OneShotDevice(Bytes r) : reply(std::move(r))
    {
        // The port is left at 0, so the kernel picks a free one and getsockname() reads it back.
        // Listening starts before the thread does, so a client may connect as soon as the
        // constructor returns.
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(listenFd, 4);
        socklen_t length = sizeof(a);
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
        server = std::thread([this] {
            const int c = ::accept(listenFd, nullptr, nullptr);
            if (c < 0)
                return;
            char ch = 0;
            // The newline ends the request and is not stored, which is why the test adds it again
            // before comparing. The request is complete before the first reply byte goes out, so
            // the test reads it after readToEnd().
            while (::recv(c, &ch, 1, 0) == 1 && ch != '\n')
                request += ch;
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(c);
        });
    }
    // The shutdown wakes an accept() that no client ever reached; without it the join would wait
    // for ever. The descriptor is closed only once the thread no longer uses it.
    ~OneShotDevice()
    {
        ::shutdown(listenFd, SHUT_RDWR);
        server.join();
        ::close(listenFd);
    }

    int port = 0;
    std::string request;

private:
    Bytes reply;
    int listenFd = -1;
    std::thread server;
};
}

TEST(CorruptingRelay, DamagesWhatTheDeviceSendsByExactlyWhatItCounts)
{
    Bytes reply(200000);
    // Neighbouring bytes differ, and the pattern repeats only every 251 bytes, so a shifted or
    // altered byte shows up in the comparison.
    for (size_t i = 0; i < reply.size(); ++i)
        reply[i] = (uint8_t) (i * 31 % 251);
    struct Case
    {
        // Mean distance in bytes between two damages of that kind; 0 turns the kind off.
        int64_t flipEvery, insertEvery;
    };
    for (const auto& c : { Case { 0, 0 }, Case { 1000, 0 }, Case { 0, 1000 } })
    {
        SCOPED_TRACE(std::to_string(c.flipEvery) + "/" + std::to_string(c.insertEvery));
        OneShotDevice device(reply);
        sim::CorruptingRelay::Options o;
        o.targetPort = device.port;
        o.flipEvery = c.flipEvery;
        o.insertEvery = c.insertEvery;
        sim::CorruptingRelay relay(o);
        std::string error;
        ASSERT_TRUE(relay.start(error)) << error;

        const int fd = connectLoopback(relay.port());
        ASSERT_GE(fd, 0);
        const std::string request = "GET /display_pic.cgi?cam=1 HTTP/1.1\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        const Bytes got = readToEnd(fd);
        ::close(fd);
        relay.stop();

        EXPECT_EQ(device.request + "\n", request) << "requests pass unchanged";
        EXPECT_EQ((int64_t) got.size(), (int64_t) reply.size() + relay.insertedBytes());
        // An insertion moves every later byte, so comparing position by position only means
        // something without insertions. Both counts are then equal only if each counted flip
        // really changed a byte.
        if (c.insertEvery == 0)
        {
            int64_t differing = 0;
            for (size_t i = 0; i < got.size() && i < reply.size(); ++i)
                differing += got[i] != reply[i] ? 1 : 0;
            EXPECT_EQ(differing, relay.flippedBytes());
        }
        // One in 1000 over 200,000 bytes comes to about 200 damages, so the bound of 100 leaves
        // room for uneven spacing. With both kinds off the reply must arrive identical.
        if (c.flipEvery != 0 || c.insertEvery != 0)
            EXPECT_GT(relay.flippedBytes() + relay.insertedBytes(), 100) << "about one in a thousand";
        else
            EXPECT_EQ(got, reply);
    }
}

TEST(CorruptingRelay, WithTheDeviceOffAcceptsAndClosesWithoutAReply)
{
    sim::CorruptingRelay::Options o;
    o.targetPort = testsupport::freeLoopbackPort();   // nothing listens there
    sim::CorruptingRelay relay(o);
    std::string error;
    ASSERT_TRUE(relay.start(error)) << error;
    const int fd = connectLoopback(relay.port());
    ASSERT_GE(fd, 0) << "the relay itself accepts";
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(readToEnd(fd).empty());
    ::close(fd);
    // Polled for up to 5 s, so the test does not rely on the relay raising its count before the
    // client sees the close.
    EXPECT_TRUE(testsupport::waitFor([&] { return relay.closedWithoutReply() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(relay.connections(), 1);
}
