// A device that once asked for Digest is never sent its password in clear again, by any client
// path: a man in the middle who turns the device's Digest challenge into Basic gets nothing.
// From the console's side that attack is a device at the same address that asks for Basic now,
// which the simulator does when its authentication is switched.
#include "DigestLogins.h"
#include "DownloadItem.h"
#include "HttpGetObject.h"
#include "HttpRequestCallbackObject.h"
#include "HttpRequestObject.h"
#include "HttpSendKeysObject.h"
#include "HttpUploadObject.h"
#include "NetworkObject.h"
#include "NetworkTestSupport.h"
#include "SimulatorClient.h"
#include "TelemetryLinkHttp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace
{
// The time limits are defaults shared by the whole process, so TearDown puts the normal ones back
// for the tests that follow. The directory holds the files of the download and upload paths.
class LoginDowngrade : public ::testing::Test
{
protected:
    void SetUp() override { NetworkTimings::setDefaults(shortTimings()); }
    void TearDown() override { NetworkTimings::setDefaults(NetworkTimings {}); }
    LogCapture log;
    testsupport::TempDir dir { "downgrade" };
};

juce::String hostOf(const sim::SimulatorProcess& device) { return juce::String(device.hostPort()); }

// The highest sequence number recorded so far, used as a mark between two exchanges. With nothing
// recorded it is 0, the mark the tests pass to look at requests from the start.
int lastSeq(const sim::SimulatorProcess& device)
{
    int seq = 0;
    for (const auto& r : device.requests())
        seq = std::max(seq, (int) r["seq"]);
    return seq;
}

// The Authorization headers of the requests to the target recorded after `since`.
juce::StringArray authorizationsSince(const sim::SimulatorProcess& device, const std::string& target, int since)
{
    // A request without the header adds an empty string, so the size of the result counts
    // requests, not logins.
    juce::StringArray out;
    for (const auto& r : device.requestsTo(target))
        if ((int) r["seq"] > since)
            out.add(r["headers"]["Authorization"].toString());
    return out;
}

// An empty entry, from a request sent without a login, matches neither "Digest" nor "Basic".
bool anyStartsWith(const juce::StringArray& values, const char* prefix)
{
    for (const auto& v : values)
        if (v.startsWithIgnoreCase(prefix))
            return true;
    return false;
}

// This listener and the two below ignore what they hear: the tests judge by the device's records
// and the log.
struct NoUploadListener : HttpUploadObject::Listener
{
    void uploadStatusChanged(const juce::var&) override {}
};

struct NoLines : HttpRequestCallbackObject::Listener
{
    void onRequestReply(const juce::var&) override {}
};

struct NoPackets : NetworkObject::Listener
{
    void packetArrived(StreamPacket*) override {}
    void onNetworkChangeEvent() override {}
};

// The var takes a counted reference to the new object, which goes with the last var that holds it.
juce::var key(int code)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("uvk_code", code);
    return juce::var(o);
}

// One client path: sends the login admin:admin to the device once, keeps the exchange going
// until `done` holds (or a time limit passes) and ends it.
struct LoginPath
{
    const char* name;
    std::string target;   // what the simulator records for it
    // Each call makes a client object of its own and ends it before returning. What a second
    // exchange with the same device knows of the first is therefore what is kept for the device's
    // address, not something left in a client.
    std::function<void(const sim::SimulatorProcess&, const testsupport::TempDir&, const std::function<bool()>& done)> exchange;
};

std::vector<LoginPath> loginPaths()
{
    // The outcome is dropped, as the tests check the condition again themselves. The lambdas below
    // copy this one because they outlive the function.
    auto wait = [](const std::function<bool()>& done) { eventually(done, 15s); };
    return {
        { "request (lists, site queries, decoders)", "/variable.cgi",
          [wait](const sim::SimulatorProcess& device, const testsupport::TempDir&, const std::function<bool()>& done) {
              HttpRequestObject request(hostOf(device), "admin", "admin", false);
              request.performRequest("/variable.cgi?variable=sw_version", 5);
              wait(done);
          } },
        { "line-by-line request (event and activity lists)", "/events.cgi",
          [wait](const sim::SimulatorProcess& device, const testsupport::TempDir&, const std::function<bool()>& done) {
              NoLines lines;
              HttpRequestCallbackObject request(hostOf(device), "admin", "admin", false);
              request.addListener(&lines);
              request.request("/events.cgi?cam=1&time=1700000000&listlength=2");
              wait(done);
          } },
        { "stream", "/display_pic.cgi",
          [wait](const sim::SimulatorProcess& device, const testsupport::TempDir&, const std::function<bool()>& done) {
              // Declared before the reader so that it is still there while the reader runs; it is
              // also taken off the reader before either goes.
              NoPackets packets;
              NetworkObject reader;
              reader.setAddress(hostOf(device));
              reader.setUsername("admin");
              reader.setPassword("admin");
              reader.addListener(&packets);
              reader.setCamera(1);
              // Comes after the address, login and camera, which the connection needs.
              reader.issueCommand([](ConnectionManager& c) { return c.live(); });
              wait(done);
              reader.removeListener(&packets);
          } },
        { "download", "/store/",
          [wait](const sim::SimulatorProcess& device, const testsupport::TempDir& dir, const std::function<bool()>& done) {
              DownloadItem item;
              item.path = "/store/cam01/part0001.VID";
              const auto file = (dir / "part0001.VID").string();
              // Opened afresh for each exchange, and "wb" empties what an earlier one left.
              item.file = std::fopen(file.c_str(), "wb");
              {
                  // The inner block ends the transfer object before the file is closed: it was
                  // given a pointer to the item, so the item and its open file have to outlast it.
                  HttpGetObject get(hostOf(device), "admin", "admin", false);
                  get.transfer(&item);
                  get.waitForThreadToExit(20000);
                  wait(done);
              }
              std::fclose(item.file);
          } },
        { "upload", "/uploadfile.cgi",
          [wait](const sim::SimulatorProcess& device, const testsupport::TempDir& dir, const std::function<bool()>& done) {
              // The temporary stream closes at the end of this statement, so all 3000 bytes are in
              // the file before the upload opens it.
              std::ofstream(dir / "fw.bin", std::ios::binary) << std::string(3000, 'x');
              auto* o = new juce::DynamicObject();
              o->setProperty("url", hostOf(device));
              o->setProperty("user", "admin");
              o->setProperty("pass", "admin");
              o->setProperty("txtlocation", "\\mdd0\\upgrade");
              o->setProperty("file", juce::String((dir / "fw.bin").string()));
              o->setProperty("filename", "fw.bin");
              NoUploadListener listener;
              // Construction alone sets the upload going, so the request has to be complete and
              // the listener alive by this line.
              HttpUploadObject upload(juce::var(o), &listener);
              upload.waitForThreadToExit(20000);
              wait(done);
          } },
        { "key sender", "/keyin.cgi",
          [wait](const sim::SimulatorProcess& device, const testsupport::TempDir&, const std::function<bool()>& done) {
              HttpSendKeysObject sender;
              sender.setHost(hostOf(device), 0);
              sender.setUsername("admin");
              sender.setPassword("admin");
              // Added last, since sending needs the host and login set above. The wait then keeps
              // the sender alive until the device or the log shows the result.
              sender.addKey(key(0x000041));
              wait(done);
          } },
        { "telemetry sender", "/telem.cgi",
          [wait](const sim::SimulatorProcess& device, const testsupport::TempDir&, const std::function<bool()>& done) {
              // Gives the telemetry path an "OK" to answer with, added before the sender exists so
              // that its first request meets it.
              device.addRule({ { "path", "/telem.cgi" }, { "body", "OK" } });
              HttpTelemObject sender;
              sender.setIdleEndMs(200);
              sender.host = hostOf(device);
              sender.setUsername("admin");
              sender.setPassword("admin");
              sender.addCommand("*203~~");
              wait(done);
          } },
    };
}
} // namespace

// Takes every path through three exchanges: one with a device asking for Digest, one with the same
// device after it switched to Basic, and one with a device that asked for Basic from the start.
// The last shows that the refusal depends on the device's past and not on Basic itself.
TEST_F(LoginDowngrade, EveryPathRefusesBasicToADeviceThatAskedForDigestAndKeepsBasicForOneThatNeverDid)
{
    for (const auto& path : loginPaths())
    {
        SCOPED_TRACE(path.name);
        // A device of its own per path: what a device asked for belongs to its address.
        sim::SimulatorProcess device;
        // A failed assertion leaves the whole test, so the paths after this one are not tried.
        ASSERT_TRUE(device.ok());

        path.exchange(device, dir, [&] { return anyStartsWith(authorizationsSince(device, path.target, 0), "Digest"); });
        ASSERT_TRUE(anyStartsWith(authorizationsSince(device, path.target, 0), "Digest")) << log.dump();
        // The first exchange has to leave this mark for the address, as it is what the second one
        // is refused by.
        EXPECT_TRUE(credentials::digestRequired(credentials::endpointOf(hostOf(device), false), false));

        device.setAuth("basic");
        // Taken once the first exchange has ended, so its Digest logins are not counted among
        // those sent after the switch.
        const int before = lastSeq(device);
        // The log runs on through all turns of the loop; the host and port tie the message to this
        // turn's device.
        const std::string refusal = device.hostPort() + " asked for a Basic login after asking for Digest";
        path.exchange(device, dir, [&] { return log.contains(refusal); });
        EXPECT_TRUE(log.contains(refusal)) << log.dump();
        const auto sent = authorizationsSince(device, path.target, before);
        // Without a new request the check for Basic below would pass on an empty list. The entries
        // may be empty strings, as a request sent without a login still counts.
        EXPECT_FALSE(sent.isEmpty()) << "the path asked the device again";
        EXPECT_FALSE(anyStartsWith(sent, "Basic")) << sent.joinIntoString(" | ").toStdString();

        // A device that has only ever asked for Basic is answered with Basic, as before.
        sim::SimulatorProcess basicOnly({ .auth = "basic" });
        ASSERT_TRUE(basicOnly.ok());
        path.exchange(basicOnly, dir, [&] { return anyStartsWith(authorizationsSince(basicOnly, path.target, 0), "Basic"); });
        EXPECT_TRUE(anyStartsWith(authorizationsSince(basicOnly, path.target, 0), "Basic")) << log.dump();
        // Answering a Basic challenge must not mark the address as one that needs Digest.
        EXPECT_FALSE(credentials::digestRequired(credentials::endpointOf(hostOf(basicOnly), false), false));
    }
}

// Digest logins only is what every site added gets. A device that then asks no login at all
// receives each path's post once, with its body: not an empty one first.
TEST_F(LoginDowngrade, EveryPostingPathSendsItsBodyOnceToADigestOnlyDeviceThatAsksNoLogin)
{
    for (const auto& path : loginPaths())
    {
        if (path.target != "/uploadfile.cgi" && path.target != "/keyin.cgi" && path.target != "/telem.cgi")
            continue;
        SCOPED_TRACE(path.name);
        sim::SimulatorProcess device({ .auth = "none" });
        ASSERT_TRUE(device.ok());
        // Its address is what identifies the registration; the value plays no part.
        const int owner = 0;
        // Registered before the exchange, so that the client's first request is already made under
        // the Digest-only rule.
        credentials::addDigestOnlyDevice(&owner, credentials::endpointOf(hostOf(device), false), false);
        // Requests to the path by other methods are left out, so the count below is of posts
        // alone.
        const auto posts = [&] {
            juce::Array<juce::var> out;
            for (const auto& r : device.requestsTo(path.target))
                if (r["method"].toString() == "POST")
                    out.add(r);
            return out;
        };
        // Waits for a post with a body, not for just any post: an empty one sent first would
        // otherwise end the exchange too early to see the second.
        path.exchange(device, dir, [&] {
            for (const auto& r : posts())
                if (r["body"].toString().isNotEmpty())
                    return true;
            return false;
        });
        // Withdrawn before the assertion below, which leaves the test when it fails, while the
        // registration hangs on the address of a local variable.
        credentials::setDigestOnlyDevices(&owner, {});
        // Read again now that the client is gone, so posts sent after the wait ended are counted
        // too. An empty post followed by a full one would make two. The failure text is cut at
        // 2000 characters.
        const auto sent = posts();
        ASSERT_EQ(sent.size(), 1) << juce::JSON::toString(juce::var(sent)).substring(0, 2000);
        EXPECT_TRUE(sent[0]["body"].toString().isNotEmpty());
    }
}

TEST_F(LoginDowngrade, ARequestToABasicOnlyDeviceSucceedsAndOneRefusedSaysWhy)
{
    sim::SimulatorProcess basicOnly({ .auth = "basic" });
    ASSERT_TRUE(basicOnly.ok());
    HttpRequestObject good(hostOf(basicOnly), "admin", "admin", false);
    EXPECT_EQ(good.performRequest("/variable.cgi?variable=sw_version", 5), juce::String("4.50(2817)"));
    EXPECT_FALSE(good.loginRefused());

    sim::SimulatorProcess device;
    ASSERT_TRUE(device.ok());
    // This login makes the address one that asked for Digest. The second request uses a new
    // object, so it can know of that by the address alone.
    HttpRequestObject first(hostOf(device), "admin", "admin", false);
    EXPECT_EQ(first.performRequest("/variable.cgi?variable=sw_version", 5), juce::String("4.50(2817)"));
    device.setAuth("basic");
    HttpRequestObject second(hostOf(device), "admin", "admin", false);
    // A refusal returns an empty text, as an empty reply might; the status, loginRefused() and the
    // error text tell the two apart.
    EXPECT_EQ(second.performRequest("/variable.cgi?variable=sw_version", 5), juce::String());
    EXPECT_EQ(second.responseCode(), 401);
    EXPECT_TRUE(second.loginRefused());
    EXPECT_EQ(second.errorText(), juce::String(network::LoginGuard::refusalText));
}

namespace
{
// A man in the middle inside one exchange: the device's Digest challenge is passed on, and the
// answer to the Digest login is replaced by a Basic challenge. Every request's head is kept.
class DowngradingProxy
{
public:
    DowngradingProxy()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        // Loopback with the port left at 0, so the system picks a free one; getsockname then reads
        // it back, in network byte order.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener, 8);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        // Started last, when the socket listens and the port is known. A client that connects
        // before the thread reaches accept4 waits in the socket's queue.
        worker = std::thread([this] { serve(); });
    }
    ~DowngradingProxy()
    {
        // Set before the shutdown, which wakes a thread blocked in accept4: the call fails and
        // serve() returns.
        stopping = true;
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        // A thread still reading from an open connection ends when the client closes it, so
        // clients have to go before the proxy does.
        worker.join();
    }

    juce::String hostPort() const { return "127.0.0.1:" + juce::String(port); }
    juce::StringArray heads() const
    {
        // Hands out a copy, as the worker may add a head while the test reads.
        std::lock_guard<std::mutex> held(lock);
        return received;
    }

private:
    // Serves one connection at a time, for as many requests as the client sends on it. The count
    // of heads runs on across connections, so a client that reconnects for its second request gets
    // the Basic challenge just the same.
    void serve()
    {
        while (! stopping)
        {
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            std::string pending;
            char buffer[4096];
            for (;;)
            {
                // Looked for before reading more, as one read may bring part of a head or several
                // at once; what follows a head stays in pending for the next turn.
                const auto end = pending.find("\r\n\r\n");
                if (end == std::string::npos)
                {
                    const auto n = ::recv(connection, buffer, sizeof(buffer), 0);
                    // 0 means the client closed the connection, a negative result an error; either
                    // way the next connection is awaited.
                    if (n <= 0)
                        break;
                    pending.append(buffer, (size_t) n);
                    continue;
                }
                int index;
                {
                    std::lock_guard<std::mutex> held(lock);
                    received.add(juce::String(pending.substr(0, end)));
                    // The size after adding, so the first request is 1 and is the one that gets
                    // the Digest challenge.
                    index = received.size();
                }
                // The 4 is the length of the blank line's "\r\n\r\n". No body is skipped, so this
                // suits requests that end with their head.
                pending.erase(0, end + 4);
                const std::string challenge = index == 1
                    ? "WWW-Authenticate: Digest realm=\"Remote Users\", qop=\"auth\", nonce=\"8f3a0c\", algorithm=MD5\r\n"
                    : "WWW-Authenticate: Basic realm=\"Remote Users\"\r\n";
                // The zero length tells the client the reply is complete, so it can send its next
                // request on the same connection.
                const std::string reply = "HTTP/1.1 401 Unauthorized\r\n" + challenge + "Content-Length: 0\r\n\r\n";
                ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(connection);
        }
    }

    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    mutable std::mutex lock;
    juce::StringArray received;
    std::thread worker;
};
} // namespace

TEST_F(LoginDowngrade, ABasicChallengeAnsweringTheDigestLoginOfTheSameExchangeGetsNothing)
{
    // Declared before the request, so that the request and its connection are gone when the
    // proxy's destructor joins its thread.
    DowngradingProxy proxy;
    HttpRequestObject request(proxy.hostPort(), "admin", "secret", false);
    EXPECT_EQ(request.performRequest("/variable.cgi?variable=sw_version", 5), juce::String());
    EXPECT_EQ(request.responseCode(), 401);
    EXPECT_TRUE(request.loginRefused());

    const auto heads = proxy.heads();
    // Fatal, because the next line reads the second head. That head answers the Digest challenge;
    // the Basic challenge comes as the reply to it.
    ASSERT_GE(heads.size(), 2) << heads.joinIntoString("\n---\n");
    EXPECT_TRUE(heads[1].contains("Authorization: Digest")) << heads[1];
    // Covers the first head as well: no login may go out in clear before the device has asked for
    // one.
    for (const auto& head : heads)
        EXPECT_FALSE(head.containsIgnoreCase("Authorization: Basic")) << head;
    EXPECT_TRUE(log.contains(proxy.hostPort().toStdString() + " asked for a Basic login after asking for Digest")) << log.dump();
}
