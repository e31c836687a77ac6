/*
 * Plays a networked video device over HTTP and HTTPS for tests: each accepted connection gets a
 * detached thread that reads requests one after another and passes them to handle. There a request
 * is recorded, matched against scripted rules that can replace the reply, checked for credentials,
 * and answered with made-up data or a picture stream. Paths under /sim/ change the state that
 * later replies and running streams use, such as rules, variables and stream texts. start prepares
 * certificates, clips and sockets before the accept threads run; stop wakes the blocked threads
 * and waits for them, since they use the same object.
 */
#include "Simulator.h"
#include "SimDecoders.h"
#include "SimDeviceQueries.h"
#include "SimMonitor.h"
#include "SimEvents.h"
#include "SimPictures.h"
#include "SimSystemVariables.h"
#include "SimTls.h"
#include "StreamFraming.h"

#include <utility>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <optional>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace sim
{
// These texts go out in the 401 challenge and into the Digest hash, and they are the keys under
// which a realm's own user is looked up. A changed letter therefore changes which credentials
// match.
const char* const realmVideo = "Video HTTP";
const char* const realmRemoteUsers = "Remote Users";
const char* const realmMenu = "Menu Configuration";

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

// The device's clock runs on UTC: its pictures carry this offset, and a replay asked for in local
// time ("local=") is that time less it.
constexpr int deviceUtcOffsetMinutes = 0;
// Replay positions kept at most; the oldest goes first.
constexpr size_t maxReplayPositions = 4096;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Compares the whole path without its query, so "/monitor.cgi" is a video path but
// "/monitor.cgi/x" is not. A path in neither list belongs to the remote users' realm.
std::string realmForPath(const std::string& path)
{
    static const char* const video[] = { "/display_pic.cgi", "/replay_pic.cgi", "/monitor.cgi", "/telem.cgi", "/keyin.cgi" };
    static const char* const menu[] = { "/uploadfile.cgi", "/console_control.cgi", "/setvariable.cgi" };
    for (auto* p : video)
        if (path == p)
            return realmVideo;
    for (auto* p : menu)
        if (path == p)
            return realmMenu;
    return realmRemoteUsers;
}

namespace
{
std::string toStd(beast::string_view s)
{
    return std::string(s.data(), s.size());
}

// An escape needs two hex digits after the "%"; otherwise the "%" stays as it is, so "100%" comes
// through unchanged. The check also keeps std::stoi from throwing on text that is not hex.
std::string urlDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] == '+')
            out += ' ';
        else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit((unsigned char) s[i + 1]) && std::isxdigit((unsigned char) s[i + 2]))
        {
            // The loop's own ++i passes the "%", these two the digits: "%41b" gives "A", then "b".
            out += (char) std::stoi(s.substr(i + 1, 2), nullptr, 16);
            i += 2;
        }
        else
            out += s[i];
    }
    return out;
}

// Splits at "&" and "=" before decoding, so an encoded "%26" or "%3D" stays part of its value. For
// a repeated name the last value wins, and a name without "=" gets an empty value.
std::map<std::string, std::string> parseQuery(const std::string& query)
{
    std::map<std::string, std::string> out;
    std::stringstream in(query);
    std::string item;
    while (std::getline(in, item, '&'))
    {
        if (item.empty())
            continue;
        const auto eq = item.find('=');
        if (eq == std::string::npos)
            out[urlDecode(item)] = "";
        else
            out[urlDecode(item.substr(0, eq))] = urlDecode(item.substr(eq + 1));
    }
    return out;
}

std::string jsonEscape(const std::string& s)
{
    std::string out;
    for (unsigned char c : s)
    {
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7f)
                {
                    char buf[8];
                    std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                    out += buf;
                }
                else
                    out += (char) c;
        }
    }
    return out;
}

// Lowercase hex, 32 digits for MD5. The Digest scheme hashes this text again, so the letter case
// matters for a match.
std::string md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    std::string out;
    char buf[3];
    for (unsigned int i = 0; i < len; ++i)
    {
        std::snprintf(buf, sizeof(buf), "%02x", digest[i]);
        out += buf;
    }
    return out;
}

// Gives two characters a byte: 16 bytes make a nonce of 32 characters.
std::string randomHex(int bytes)
{
    std::vector<unsigned char> raw((size_t) bytes);
    RAND_bytes(raw.data(), bytes);
    std::string out;
    char buf[3];
    for (auto b : raw)
    {
        std::snprintf(buf, sizeof(buf), "%02x", b);
        out += buf;
    }
    return out;
}

// Stops at the first character outside the alphabet, which is how the "=" padding ends it. bits
// tells how many bits beyond a full byte are waiting, starting at -8. For "QUI=": Q (16) brings
// bits to -2; U (20) makes val 1044 and bits 4, and 1044 >> 4 is 65, "A"; I (8) then yields "B".
std::string base64Decode(const std::string& in)
{
    static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int val = 0, bits = -8;
    for (unsigned char c : in)
    {
        const auto pos = chars.find((char) c);
        if (pos == std::string::npos)
            break;
        val = (val << 6) + (int) pos;
        bits += 6;
        if (bits >= 0)
        {
            out += (char) ((val >> bits) & 0xFF);
            bits -= 8;
        }
    }
    return out;
}

// name="value" or name=value items of a Digest authorization header.
std::map<std::string, std::string> parseAuthParams(const std::string& text)
{
    // Walks the text once. Names are lowercased so lookups need one spelling, and a repeated name
    // keeps its last value. The loop ends when no "=" is left.
    std::map<std::string, std::string> out;
    size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && (text[i] == ' ' || text[i] == ','))
            ++i;
        const auto eq = text.find('=', i);
        if (eq == std::string::npos)
            break;
        std::string name = text.substr(i, eq - i);
        while (! name.empty() && name.back() == ' ')
            name.pop_back();
        i = eq + 1;
        std::string value;
        if (i < text.size() && text[i] == '"')
        {
            ++i;
            while (i < text.size() && text[i] != '"')
            {
                // A backslash in a quoted value makes the next character literal, so \" does not
                // end the value.
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                value += text[i++];
            }
            // Steps over the closing quote; the separators after it are skipped at the top of the
            // next round.
            ++i;
        }
        else
        {
            while (i < text.size() && text[i] != ',')
                value += text[i++];
        }
        for (auto& ch : name)
            ch = (char) std::tolower((unsigned char) ch);
        out[name] = value;
    }
    return out;
}

// A scripted status can be a number not listed here, so the default keeps the status line
// complete.
const char* reasonPhrase(int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

//==============================================================================
// A connection, plain or TLS, seen as a byte sink with a socket to watch.
class Channel
{
public:
    // Lets the reply code work on plain and TLS connections alike. fd is the TCP socket beneath,
    // used for waiting and for telling connections apart; finish ends the connection in both
    // directions.
    virtual ~Channel() = default;
    virtual bool write(const char* data, size_t n) = 0;
    virtual int fd() = 0;
    virtual void finish() = 0;
    virtual bool isTls() const = 0;
};

// Holds a reference only: the stream belongs to connectionThread and outlives the channel, which
// serve keeps on its stack.
template <typename Stream>
class StreamChannel : public Channel
{
public:
    explicit StreamChannel(Stream& s) : stream(s) {}
    bool write(const char* data, size_t n) override
    {
        boost::system::error_code ec;
        // net::write returns once all bytes are written or an error occurs, so callers need not
        // handle a partial write.
        net::write(stream, net::buffer(data, n), ec);
        return ! ec;
    }
    int fd() override { return beast::get_lowest_layer(stream).native_handle(); }
    void finish() override
    {
        if constexpr (! std::is_same_v<Stream, tcp::socket>)
            SSL_shutdown(stream.native_handle());   // close_notify, without waiting for the peer's
        boost::system::error_code ec;
        // Errors are dropped because the peer may have closed first, or BodyWriter may have
        // finished this channel before serve does so again.
        beast::get_lowest_layer(stream).shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(stream).close(ec);
    }
    bool isTls() const override { return ! std::is_same_v<Stream, tcp::socket>; }

private:
    Stream& stream;
};

// Waits until the peer closes the connection, the time runs out (0: no limit) or the
// simulator stops.
void holdUntilClosed(Channel& ch, int maxMs, const std::atomic<bool>& stopping)
{
    // Bytes that arrive meanwhile are read from the raw socket and thrown away, beneath TLS if
    // there is any. The connection can therefore carry no further request, and the callers all
    // return false afterwards to have it closed.
    const auto until = Clock::now() + std::chrono::milliseconds(maxMs);
    while (! stopping.load() && (maxMs <= 0 || Clock::now() < until))
    {
        // Polls in slices of 50 ms so that a stop or the end of the time is noticed soon even when
        // the peer stays silent.
        pollfd p { ch.fd(), POLLIN, 0 };
        const int r = ::poll(&p, 1, 50);
        if (r < 0)
            return;
        if (r > 0)
        {
            char buf[4096];
            const auto n = ::recv(ch.fd(), buf, sizeof(buf), MSG_DONTWAIT);
            // A result of 0 is the peer's orderly close. EAGAIN only means there is nothing to
            // read now, so the wait goes on.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return;
            if (p.revents & (POLLHUP | POLLERR))
                return;
        }
    }
}

// One scripted disturbance. A rule with a status, a silence or a hang-up replaces the reply before
// authentication; the others shape the real answer. The limits use -1 for "off" because 0 is a
// usable value: closeAfter 0 closes right after the headers.
struct Rule
{
    int id = 0;
    std::string path;        // prefix of the request target
    int remaining = -1;      // uses left, -1: for ever
    int status = 0;
    std::string body;
    bool emptyBody = false;
    std::string contentType;
    std::string location;
    std::string realm;
    int silenceMs = -1;      // 0: until the client gives up
    bool hangUp = false;     // close without a reply, as a booting device does
    int64_t stallAfter = -1;
    int64_t closeAfter = -1;
    int delayMs = 0;
    int frames = -1;
    bool noLength = false;
    int64_t insertAfter = -1;    // one extra byte in the body after this many
    int64_t wrongLength = -1;    // this picture of the stream (from 0) claims twice its length
    int64_t noiseAfter = -1;     // noise instead of the body after this many bytes
};

// A request as it arrived, kept for /sim/requests and the request log. seq rises by one with each
// record, so a client can ask for what came after the last one it saw.
struct Recorded
{
    int64_t seq = 0;
    std::string method, target, body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool tls = false;
    int64_t timeMs = 0;
};

// Applies the scripted byte limits to a response body.
class BodyWriter
{
public:
    // Without a rule the limits stay at -1 and body passes its bytes through unchanged.
    BodyWriter(Channel& c, const Rule* rule, const std::atomic<bool>& stop) : ch(c), stopping(stop)
    {
        if (rule != nullptr)
        {
            closeAfter = rule->closeAfter;
            stallAfter = rule->stallAfter;
            insertAfter = rule->insertAfter;
            noiseAfter = rule->noiseAfter;
        }
    }
    // For the response head, whose bytes are not counted in sent: the limits measure from the
    // first byte of the body. Once a write has failed, dead keeps later calls from touching the
    // channel.
    bool raw(const std::string& text) { return ! dead && (dead = ! ch.write(text.data(), text.size()), ! dead); }
    // May be called many times for one response, as a stream does once a packet, and sent carries
    // the position across the calls. False means that the response is over and the connection must
    // be closed.
    bool body(const std::string& original)
    {
        if (dead)
            return false;
        // Past the point, the bytes keep their pace but carry nothing, as a device whose
        // encoder has gone wrong sends them.
        std::string noise;
        // With noiseAfter 1000, 800 bytes sent and a packet of 500, the first 200 bytes stay and
        // the other 300 become noise. Later packets are noise from their first byte, since the
        // start index is then held at 0.
        if (noiseAfter >= 0 && sent + (int64_t) original.size() > noiseAfter)
        {
            noise = original;
            for (size_t i = (size_t) std::max<int64_t>(0, noiseAfter - sent); i < noise.size(); ++i)
            {
                // A linear congruential generator whose top byte is used. It starts from a fixed
                // state in each writer and runs on across packets, so the same request gets the
                // same noise.
                noiseState = noiseState * 6364136223846793005ULL + 1442695040888963407ULL;
                noise[i] = (char) (noiseState >> 56);
            }
        }
        const std::string& text = noise.empty() ? original : noise;
        // How much of this piece may still go out. With closeAfter 1000 and 800 sent, 200 bytes of
        // a 500-byte packet are written, sent reaches 1000 and the connection ends below.
        int64_t allowed = (int64_t) text.size();
        if (closeAfter >= 0)
            allowed = std::min(allowed, closeAfter - sent);
        if (stallAfter >= 0)
            allowed = std::min(allowed, stallAfter - sent);
        // The position must fall inside the part that is really sent; one that equals its end is
        // left to the next call. With the field at -1 the test fails, as sent is never negative.
        if (insertAfter >= sent && insertAfter < sent + allowed)
        {
            // A byte that was never sent, as a relay or a broken write adds one.
            const size_t before = (size_t) (insertAfter - sent);
            const char extra = 0x5A;
            if (! ch.write(text.data(), before) || ! ch.write(&extra, 1) || ! ch.write(text.data() + before, (size_t) allowed - before))
            {
                dead = true;
                return false;
            }
            // Turned off so that it happens once. The extra byte is not added to sent, so the
            // other limits still count the bytes of the original body.
            insertAfter = -1;
        }
        else if (allowed > 0 && ! ch.write(text.data(), (size_t) allowed))
        {
            dead = true;
            return false;
        }
        sent += std::max<int64_t>(allowed, 0);
        // Checked before the stall, so if both limits are reached by the same piece the connection
        // closes instead of hanging.
        if (closeAfter >= 0 && sent >= closeAfter)
        {
            ch.finish();
            dead = true;
            return false;
        }
        // Keeps the connection open but silent until the client gives up or the simulator stops.
        if (stallAfter >= 0 && sent >= stallAfter)
        {
            holdUntilClosed(ch, 0, stopping);
            dead = true;
            return false;
        }
        return true;
    }
    bool alive() const { return ! dead; }

private:
    Channel& ch;
    const std::atomic<bool>& stopping;
    int64_t closeAfter = -1, stallAfter = -1, insertAfter = -1, noiseAfter = -1, sent = 0;
    uint64_t noiseState = 1;
    bool dead = false;
};

// The length field of a picture packet, or the Content-length of a server-push part, made twice
// what follows it, as a device that miscounts writes it.
void claimTwiceTheLength(std::string& packet, bool binary)
{
    // A binary header holds two single bytes and then the length in bytes 2 to 5, highest first. A
    // length of 40000 is stored as 00 00 9C 40 and rewritten as 80000; the payload stays as long
    // as it was. Packets shorter than a header are left alone.
    if (binary)
    {
        if (packet.size() < kavro::binaryPacketHeaderSize)
            return;
        const uint32_t length = ((uint32_t) (uint8_t) packet[2] << 24) | ((uint32_t) (uint8_t) packet[3] << 16)
                                | ((uint32_t) (uint8_t) packet[4] << 8) | (uint8_t) packet[5];
        const auto head = kavro::makeBinaryPacketHeader((uint8_t) packet[0], (uint8_t) packet[1], length * 2);
        std::memcpy(packet.data(), head.data(), head.size());
        return;
    }
    // The header is text here, so the digits are replaced and the packet may grow: 6000 becomes
    // 12000, one character more. The name is matched with exactly this spelling, and a part
    // without it stays unchanged.
    const std::string key = "Content-length: ";
    const auto at = packet.find(key);
    if (at == std::string::npos)
        return;
    const auto end = packet.find("\r\n", at);
    const auto length = std::atoll(packet.substr(at + key.size(), end - at - key.size()).c_str());
    packet.replace(at + key.size(), end - at - key.size(), std::to_string(length * 2));
}
}

//==============================================================================
struct Simulator::Impl
{
    Config config;
    std::atomic<bool> stopping { false };
    TlsMaterial tls;
    std::unique_ptr<net::ssl::context> sslContext;

    // The acceptor refers to io and is declared after it, so it is destroyed first. The listener
    // sits behind a pointer because its accept thread keeps its address.
    struct Listener
    {
        net::io_context io;
        std::unique_ptr<tcp::acceptor> acceptor;
        std::thread thread;
        bool useTls = false;
        int port = 0;
    };
    std::vector<std::unique_ptr<Listener>> listeners;

    // The mutex is not recursive: code holding it must not call methods that lock it themselves,
    // such as variableValue, challengeHeaders or keysJson. sendResponse takes no lock, so control
    // may call it while holding this one.
    std::mutex lock;   // rules, records, nonces, auth settings, open sockets
    // Signalled whenever a connection thread ends, for stop, which waits until activeConnections
    // is 0.
    std::condition_variable idle;
    std::vector<Rule> rules;
    int nextRuleId = 1;
    std::deque<Recorded> records;
    int64_t nextSeq = 1;
    std::deque<std::string> nonces;
    // Descriptors of connections owned by other threads. stop and /sim/disconnect shut them down
    // to wake a blocked read or write; closing them is left to the owning thread.
    std::set<int> openSockets;
    int activeConnections = 0;

    // TCP key input: every 4-byte record received, with the number of its connection.
    struct KeyRecord
    {
        int connection = 0;
        std::string bytes;
    };
    std::vector<KeyRecord> keyRecords;
    std::unique_ptr<net::io_context> keysIo;
    std::unique_ptr<tcp::acceptor> keysAcceptor;
    std::thread keysThread;
    // The key sender's current socket, or -1 if there is none, so that stop can wake a keysLoop
    // blocked in a read.
    std::atomic<int> keysSocket { -1 };
    // Device variables by name, set through /sim/variable and read by /variable.cgi and the camera
    // list. A name not in the map reads as empty.
    std::map<std::string, std::string> variables;
    // Lines the pictures' comment blocks carry besides their own, by camera (0: every camera).
    std::map<int, std::string> streamTexts;
    // Where each replay last was (milliseconds since 1970, UTC), by the request id that the
    // console's requests of one replay share and the camera: a pause or a frame step without a
    // time goes on from there, as on a device. A live view starts a new id, so a pause straight
    // from live holds the picture of now, not where an earlier replay of the camera stopped.
    // Only the latest stream of a replay and camera moves its position: a stream the console has
    // left for a pause may still send a picture before it sees its connection closed.
    struct ReplayPosition
    {
        int64_t ms = 0;        // 0: not played yet
        uint64_t stream = 0;   // the stream that moves it
    };
    std::map<std::pair<std::string, int>, ReplayPosition> replayPositions;
    // Source of the stream numbers. It is raised before use, so real streams start at 1 and 0 in a
    // position means that no stream has claimed it.
    uint64_t replayStreams = 0;
    // System-variable lines sent in binary streams before each picture of a camera.
    std::map<int, std::string> systemVariables;
    SimDecoders decoders;   // both decoder generations' paths and their state
    // With clipSeconds: the pictures every stream loops, by codec (made in start, then only read).
    std::map<Codec, std::vector<EncodedPicture>> clips;
    std::ofstream requestLog;

    // Fills in defaults so that a bare configuration works. The user "*" stands for all realms
    // that have no entry of their own.
    explicit Impl(Config c) : config(std::move(c))
    {
        if (config.titles.empty())
            config.titles = { "Front Gate", "Car Park", "Loading Bay", "Reception", "Warehouse", "Side Door", "Roof", "Lobby" };
        if (config.users.empty())
            config.users["*"] = { "admin", "admin" };
        variables["sw_version"] = "4.50(2817)";
    }

    // Cameras count from 1 and titles from 0. A camera past the end of the list gets a numbered
    // name: with the eight default titles, camera 9 is "Camera 9".
    std::string titleOf(int camera) const
    {
        if (camera >= 1 && camera <= (int) config.titles.size())
            return config.titles[(size_t) camera - 1];
        return "Camera " + std::to_string(camera);
    }

    // Looks for the realm's own user, then for "*", and gives empty credentials if neither exists.
    Credentials credentialsFor(const std::string& realm)
    {
        auto it = config.users.find(realm);
        if (it == config.users.end())
            it = config.users.find("*");
        return it != config.users.end() ? it->second : Credentials {};
    }

    //--------------------------------------------------------------------------
    bool start(std::string& error)
    {
        // The steps that can fail come before the accept threads are started, so no HTTP request
        // is served by a simulator that reports an error.
        if (! config.requestLog.empty())
        {
            requestLog.open(config.requestLog, std::ios::app);
            if (! requestLog)
            {
                error = "cannot open the request log " + config.requestLog;
                return false;
            }
        }
        if (config.httpsPort != 0)
        {
            if (config.tlsDir.empty())
            {
                error = "HTTPS needs --tls-dir";
                return false;
            }
            if (! loadOrCreateTlsMaterial(config.tlsDir, config.subjectAltNames, tls, error))
                return false;
            sslContext = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
            boost::system::error_code ec;
            // Each further step runs only while ec is clear, so the message names the first
            // failure. A key that cannot be parsed ends up in the same error.
            sslContext->use_certificate_chain(net::buffer(tls.serverCertPem), ec);
            if (! ec)
                sslContext->use_private_key(net::buffer(tls.serverKeyPem), net::ssl::context::pem, ec);
            if (ec)
            {
                error = "cannot load the server certificate: " + ec.message();
                return false;
            }
        }
        // From here a key thread may be running even if a later step fails. stop copes with that:
        // it joins whichever threads were started.
        if (config.keysPort != 0 && ! startKeys(error))
            return false;
        // Encoded before any accept thread exists and not changed afterwards, which is why streams
        // read clips without the lock.
        if (config.clipSeconds > 0)
            for (const auto codec : { Codec::h264, Codec::jpeg })
            {
                auto clip = encodeClip(codec, config.width, config.height, config.fps, config.clipSeconds, error);
                if (clip.empty())
                    return false;
                clips[codec] = std::move(clip);
            }
        for (auto [port, useTls] : { std::pair { config.httpPort, false }, std::pair { config.httpsPort, true } })
        {
            // Port 0 leaves this listener out, and a negative port asks the system for a free one.
            if (port == 0)
                continue;
            auto l = std::make_unique<Listener>();
            l->useTls = useTls;
            boost::system::error_code ec;
            const auto address = net::ip::make_address(config.bindAddress, ec);
            if (ec)
            {
                error = "bad bind address " + config.bindAddress;
                return false;
            }
            l->acceptor = std::make_unique<tcp::acceptor>(l->io);
            tcp::endpoint endpoint(address, (unsigned short) (port < 0 ? 0 : port));
            l->acceptor->open(endpoint.protocol(), ec);
            // Lets a restarted simulator bind its port while old connections on it are still in
            // TIME_WAIT.
            if (! ec)
                l->acceptor->set_option(net::socket_base::reuse_address(true), ec);
            if (! ec)
                l->acceptor->bind(endpoint, ec);
            if (! ec)
                l->acceptor->listen(net::socket_base::max_listen_connections, ec);
            if (ec)
            {
                error = "cannot listen on port " + std::to_string(port) + ": " + ec.message();
                return false;
            }
            // Reads back the port really bound, which differs from the requested one when the
            // system chose it. httpPort, httpsPort and siteId use this value.
            l->port = l->acceptor->local_endpoint().port();
            listeners.push_back(std::move(l));
        }
        // Threads start only after all listeners are in place, so listeners is not changed while
        // they run.
        for (auto& l : listeners)
        {
            Listener* raw = l.get();
            l->thread = std::thread([this, raw] { acceptLoop(*raw); });
        }
        return true;
    }

    bool startKeys(std::string& error)
    {
        // keysAcceptor needs this context for as long as it lives, hence a member rather than a
        // local.
        keysIo = std::make_unique<net::io_context>();
        keysAcceptor = std::make_unique<tcp::acceptor>(*keysIo);
        boost::system::error_code ec;
        const tcp::endpoint endpoint(net::ip::make_address(config.bindAddress, ec), (unsigned short) config.keysPort);
        if (! ec)
            keysAcceptor->open(endpoint.protocol(), ec);
        if (! ec)
            keysAcceptor->set_option(net::socket_base::reuse_address(true), ec);
        if (! ec)
            keysAcceptor->bind(endpoint, ec);
        if (! ec)
            keysAcceptor->listen(4, ec);
        if (ec)
        {
            error = "cannot listen for keys on port " + std::to_string(config.keysPort) + ": " + ec.message();
            return false;
        }
        keysThread = std::thread([this] { keysLoop(); });
        return true;
    }

    // One connection at a time, as a key sender keeps one open.
    void keysLoop()
    {
        // Numbers the connections from 1, so a test can tell whether two records came over the
        // same one or the sender reconnected.
        int connection = 0;
        while (! stopping.load())
        {
            tcp::socket socket(*keysIo);
            boost::system::error_code ec;
            // Blocks until a sender connects. stop shuts the listening socket down, which makes
            // this fail and ends the thread.
            keysAcceptor->accept(socket, ec);
            if (ec)
                return;
            ++connection;
            keysSocket = socket.native_handle();
            std::array<char, 4> record {};
            while (! stopping.load())
            {
                // Returns with exactly four bytes or an error. If a sender closes after 10 bytes,
                // two records are kept and the last 2 bytes are dropped.
                net::read(socket, net::buffer(record), ec);
                if (ec)
                    break;
                std::lock_guard<std::mutex> held(lock);
                keyRecords.push_back({ connection, std::string(record.data(), record.size()) });
            }
            keysSocket = -1;
        }
    }

    std::string keysJson()
    {
        // Copies nothing out first: the text is built under the lock because keysLoop may append
        // meanwhile. A record of the bytes 00 ff 0a 01 shows as "00ff0a01".
        std::lock_guard<std::mutex> held(lock);
        std::string s = "[";
        for (size_t i = 0; i < keyRecords.size(); ++i)
        {
            std::string hex;
            char buf[4];
            for (unsigned char c : keyRecords[i].bytes)
            {
                std::snprintf(buf, sizeof(buf), "%02x", c);
                hex += buf;
            }
            s += (i > 0 ? "," : "") + std::string("{\"connection\":") + std::to_string(keyRecords[i].connection) + ",\"record\":\"" + hex + "\"}";
        }
        return s + "]";
    }

    void stop()
    {
        // The exchange lets one caller through, so an explicit stop followed by the one in the
        // destructor does the work once. The flag is set before the shutdowns, so a woken loop
        // sees it and ends.
        if (stopping.exchange(true))
            return;
        if (keysAcceptor != nullptr)
        {
            ::shutdown(keysAcceptor->native_handle(), SHUT_RDWR);
            // A connected sender would otherwise keep keysLoop in its read, and the join below
            // would wait for it.
            if (const int fd = keysSocket.load(); fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
            if (keysThread.joinable())
                keysThread.join();
        }
        // The shutdown wakes each accept loop; the acceptor is closed once its loop is done with
        // it (an acceptor is not to be closed under a thread that is accepting on it).
        for (auto& l : listeners)
            ::shutdown(l->acceptor->native_handle(), SHUT_RDWR);
        for (auto& l : listeners)
        {
            // A thread may be missing if start failed after creating the listener, and joining
            // such a one would throw.
            if (l->thread.joinable())
                l->thread.join();
            boost::system::error_code ec;
            l->acceptor->close(ec);
        }
        // The accept loops have ended by now, so no socket can be added and the set is complete.
        // The shutdowns make blocked reads and writes return in the connection threads.
        std::unique_lock<std::mutex> held(lock);
        for (int fd : openSockets)
            ::shutdown(fd, SHUT_RDWR);
        // The wait releases the lock, which the ending threads need in order to lower the count.
        // It lasts five seconds at most.
        idle.wait_for(held, std::chrono::seconds(5), [this] { return activeConnections == 0; });
    }

    void acceptLoop(Listener& l)
    {
        while (! stopping.load())
        {
            tcp::socket socket(l.io);
            boost::system::error_code ec;
            l.acceptor->accept(socket, ec);
            if (ec)
            {
                // An error during a stop is the expected wake-up. Any other, such as too few
                // descriptors, is retried after a short pause instead of spinning.
                if (stopping.load())
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // Sends small writes at once instead of holding them back to be joined with later
            // ones; response heads are written separately from their bodies.
            socket.set_option(tcp::no_delay(true), ec);
            {
                // Counted before its thread starts, so stop cannot miss a connection that was
                // accepted but is not yet running.
                std::lock_guard<std::mutex> held(lock);
                ++activeConnections;
                openSockets.insert(socket.native_handle());
            }
            // The thread is detached and nobody joins it; activeConnections stands in for the
            // join. The socket is moved in, so the thread owns it.
            std::thread([this, s = std::move(socket), useTls = l.useTls]() mutable { connectionThread(std::move(s), useTls); }).detach();
        }
    }

    void connectionThread(tcp::socket socket, bool useTls)
    {
        // Noted before the socket is moved into the TLS stream, since the set entry has to be
        // removed under the same number at the end.
        const int fd = socket.native_handle();
        if (useTls)
        {
            beast::ssl_stream<tcp::socket> stream(std::move(socket), *sslContext);
            boost::system::error_code ec;
            // A failed handshake skips serve but still goes through the clean-up below, or stop
            // would wait for a connection that is gone.
            stream.handshake(net::ssl::stream_base::server, ec);
            if (ec)
            {
                if (config.verbose)
                    std::cerr << "TLS handshake failed: " << ec.message() << std::endl;
            }
            else
                serve(stream);
            boost::system::error_code ignored;
            beast::get_lowest_layer(stream).close(ignored);
        }
        else
        {
            serve(socket);
            boost::system::error_code ignored;
            socket.close(ignored);
        }
        // The last use of the object by this thread; the lock orders it against the count test in
        // stop.
        std::lock_guard<std::mutex> held(lock);
        openSockets.erase(fd);
        --activeConnections;
        idle.notify_all();
    }

    template <typename Stream>
    void serve(Stream& stream)
    {
        StreamChannel<Stream> channel(stream);
        // Lives outside the loop because a read may already take in the start of the next request,
        // which must be kept for the next round.
        beast::flat_buffer buffer;
        while (! stopping.load())
        {
            // A parser handles one message, so each request gets a new one. Headers over 64 KiB or
            // a body over 16 MiB end the connection without a reply.
            http::request_parser<http::string_body> parser;
            parser.header_limit(64 * 1024);
            parser.body_limit(16 * 1024 * 1024);
            boost::system::error_code ec;
            http::read(stream, buffer, parser, ec);
            if (ec)
                break;
            // handle tells whether the connection may carry another request; false covers both a
            // normal close and a scripted break.
            if (! handle(parser.get(), channel))
            {
                channel.finish();
                break;
            }
        }
    }

    //--------------------------------------------------------------------------
    void record(const http::request<http::string_body>& req, bool tlsUsed)
    {
        // Built outside the lock. Only numbering, logging and storing happen under it, so log
        // lines appear in the order of their numbers.
        Recorded r;
        r.method = toStd(req.method_string());
        r.target = toStd(req.target());
        r.body = req.body();
        r.tls = tlsUsed;
        r.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        for (const auto& field : req)
            r.headers.emplace_back(toStd(field.name_string()), toStd(field.value()));

        std::lock_guard<std::mutex> held(lock);
        r.seq = nextSeq++;
        // std::endl flushes each line, so a test can read the log while the simulator runs.
        if (requestLog.is_open())
            requestLog << recordJson(r) << std::endl;
        if (config.verbose)
            std::cerr << r.method << " " << r.target << std::endl;
        records.push_back(std::move(r));
        // Keeps the latest 10000 requests. Sequence numbers go on rising, so dropped records show
        // as a gap to a client that asks with an old number.
        while (records.size() > 10000)
            records.pop_front();
    }

    static std::string recordJson(const Recorded& r)
    {
        std::string s = "{\"seq\":" + std::to_string(r.seq) + ",\"time\":" + std::to_string(r.timeMs) + ",\"method\":\"" + jsonEscape(r.method)
                        + "\",\"target\":\"" + jsonEscape(r.target) + "\",\"tls\":" + (r.tls ? "true" : "false") + ",\"headers\":{";
        // The headers become one JSON object in the order received; a header sent twice appears as
        // the same key twice.
        bool first = true;
        for (const auto& [name, value] : r.headers)
        {
            s += (first ? "\"" : ",\"") + jsonEscape(name) + "\":\"" + jsonEscape(value) + "\"";
            first = false;
        }
        // JSON readers stop strings at an escaped NUL: the body text shows NUL as U+2400 and
        // body_hex carries the exact bytes.
        std::string text, hex;
        char buf[4];
        for (unsigned char c : r.body)
        {
            text += c == 0 ? std::string("\\u2400") : jsonEscape(std::string(1, (char) c));
            std::snprintf(buf, sizeof(buf), "%02x", c);
            hex += buf;
        }
        s += "},\"body\":\"" + text + "\",\"body_hex\":\"" + hex + "\"}";
        return s;
    }

    // Replies that take the place of the device's answer (a status, silence) are taken before
    // authentication; limits on a real answer (stall, close, frames, delay) once it is authorised.
    std::optional<Rule> takeRule(const std::string& target, bool replacesReply)
    {
        std::lock_guard<std::mutex> held(lock);
        // The first matching rule in order of creation wins. Its path is compared with the start
        // of the whole target including the query, so "/events.cgi" also matches
        // "/events.cgi?time=5".
        for (auto it = rules.begin(); it != rules.end(); ++it)
        {
            if (target.rfind(it->path, 0) != 0)
                continue;
            // Each request asks twice, for a replacing rule and then for a shaping one. A rule of
            // the other kind is passed over here without losing a use.
            if (replacesReply != (it->status != 0 || it->silenceMs >= 0 || it->hangUp))
                continue;
            // Returned as a copy, since the entry may be erased right here or by another
            // connection while the reply is being sent. With remaining 2, the first request leaves
            // 1 and the second erases the rule; -1 is not counted down.
            Rule copy = *it;
            if (it->remaining > 0 && --it->remaining == 0)
                rules.erase(it);
            return copy;
        }
        return std::nullopt;
    }

    //--------------------------------------------------------------------------
    bool sendResponse(Channel& ch, const Rule* rule, int status, const std::string& contentType, const std::string& body,
                      const std::vector<std::string>& extraHeaders, bool keepAlive)
    {
        // Returns whether the connection can take another request. Content-Length gives the full
        // body even if the rule cuts it short, so the client can see that bytes are missing.
        std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
        head += "Server: kavro-simulator\r\n";
        if (! contentType.empty())
            head += "Content-Type: " + contentType + "\r\n";
        for (const auto& h : extraHeaders)
            head += h + "\r\n";
        // Without a length the end of the body is the end of the connection.
        const bool noLength = rule != nullptr && rule->noLength;
        // The client finds the end of such a body only by the close, so keep-alive has to be given
        // up.
        if (noLength)
            keepAlive = false;
        else
            head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        BodyWriter out(ch, rule, stopping);
        if (! out.raw(head))
            return false;
        if (! body.empty() && ! out.body(body))
            return false;
        return keepAlive;
    }

    std::vector<std::string> challengeHeaders(const std::string& realm)
    {
        // The mode is copied under the lock because /sim/auth may change it while other
        // connections are served.
        std::string mode;
        {
            std::lock_guard<std::mutex> held(lock);
            mode = config.authMode;
        }
        std::vector<std::string> headers;
        if (mode == "digest" || mode == "both")
        {
            // Each challenge gets its own nonce, which is remembered so that authorised can
            // recognise it. Only the latest 1000 are kept, and a client using an older one is
            // challenged again.
            const std::string nonce = randomHex(16);
            {
                std::lock_guard<std::mutex> held(lock);
                nonces.push_back(nonce);
                while (nonces.size() > 1000)
                    nonces.pop_front();
            }
            headers.push_back("WWW-Authenticate: Digest realm=\"" + realm + "\", qop=\"auth\", nonce=\"" + nonce + "\", opaque=\""
                              + md5Hex(realm) + "\", algorithm=MD5");
        }
        // An empty list means that the mode offers no scheme, as with a scripted 401 while
        // authentication is "none". The reply then still carries a challenge.
        if (mode == "basic" || mode == "both" || headers.empty())
            headers.push_back("WWW-Authenticate: Basic realm=\"" + realm + "\"");
        return headers;
    }

    bool authorised(const http::request<http::string_body>& req, const std::string& realm)
    {
        // Tells whether the request carries the realm's credentials in a scheme the current mode
        // allows. A header of another scheme counts as no credentials.
        std::string mode;
        {
            std::lock_guard<std::mutex> held(lock);
            mode = config.authMode;
        }
        if (mode == "none")
            return true;
        const auto it = req.find(http::field::authorization);
        if (it == req.end())
            return false;
        const std::string value = toStd(it->value());
        const Credentials expected = credentialsFor(realm);

        // Compares the decoded text as a whole instead of splitting it, so a password containing
        // ":" works.
        if ((mode == "basic" || mode == "both") && value.rfind("Basic ", 0) == 0)
            return base64Decode(value.substr(6)) == expected.user + ":" + expected.password;

        if ((mode == "digest" || mode == "both") && value.rfind("Digest ", 0) == 0)
        {
            auto p = parseAuthParams(value.substr(7));
            {
                std::lock_guard<std::mutex> held(lock);
                // The nonce must be one this simulator issued and still remembers. It is not
                // removed, so a client can use one challenge for several requests.
                if (std::find(nonces.begin(), nonces.end(), p["nonce"]) == nonces.end())
                    return false;
            }
            // The uri has to equal the complete request target, query included, since the client's
            // hash was made over that text.
            if (p["username"] != expected.user || p["realm"] != realm || p["uri"] != toStd(req.target()))
                return false;
            // Recomputes the response from the expected user and password. Clients that send no
            // qop use the older form, without the nonce count and the client nonce.
            const std::string ha1 = md5Hex(expected.user + ":" + realm + ":" + expected.password);
            const std::string ha2 = md5Hex(toStd(req.method_string()) + ":" + p["uri"]);
            const std::string want = p["qop"].empty() ? md5Hex(ha1 + ":" + p["nonce"] + ":" + ha2)
                                                      : md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":" + p["qop"] + ":" + ha2);
            return p["response"] == want;
        }
        return false;
    }

    //--------------------------------------------------------------------------
    bool handle(const http::request<http::string_body>& req, Channel& ch)
    {
        // Returns false if the connection is to be closed. The order matters: control requests
        // first, then recording, replacing rules, authentication, shaping rules and at last the
        // answer by path.
        const std::string target = toStd(req.target());
        const auto q = target.find('?');
        const std::string path = target.substr(0, q);
        const auto query = parseQuery(q == std::string::npos ? std::string() : target.substr(q + 1));
        const bool keepAlive = req.keep_alive();

        // Control requests skip recording, rules and authentication, so a test can always reach
        // them and does not find them among the device's requests.
        if (path.rfind("/sim/", 0) == 0)
            return control(path, query, req, ch, keepAlive);

        // Recorded before the credentials are checked, so refused requests and those met by a
        // scripted failure show up too.
        record(req, ch.isTls());
        if (const auto replacement = takeRule(target, true))
        {
            if (replacement->delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(replacement->delayMs));
            // Returning without a write makes serve close the connection with no reply at all.
            if (replacement->hangUp)
                return false;
            if (replacement->silenceMs >= 0)
            {
                holdUntilClosed(ch, replacement->silenceMs, stopping);
                return false;
            }
            // A rule may name a realm of its own, to test how a client treats an unexpected one;
            // otherwise the path decides. It matters for a scripted 401.
            const std::string realm = ! replacement->realm.empty() ? replacement->realm : realmForPath(path);
            return scriptedStatus(*replacement, realm, ch, keepAlive);
        }

        const std::string realm = realmForPath(path);
        if (! authorised(req, realm))
            return sendResponse(ch, nullptr, 401, "text/html", "<html><body>401 Unauthorized</body></html>\n", challengeHeaders(realm), keepAlive);

        // Taken after authentication, so the first, unauthenticated try of a client does not use
        // up a rule that is to apply once.
        const auto rule = takeRule(target, false);
        const Rule* r = rule ? &*rule : nullptr;
        if (r != nullptr && r->delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(r->delayMs));

        // The helper gives no reply for a request that is not for a snapshot, which then falls
        // through to the stream below. Stills from /display_pic.cgi work the same way.
        if (path == "/monitor.cgi")
            if (const auto reply = monitorSnapshotReply(query, config.width, config.height, config.cameras))
            {
                // A rule's own body stands in for the snapshot (a damaged picture, say).
                if (r != nullptr && ! r->body.empty())
                    return sendResponse(ch, r, 200, r->contentType.empty() ? "text/html" : r->contentType, r->body, {}, keepAlive);
                return sendResponse(ch, r, reply->status, reply->contentType, reply->body, {}, keepAlive);
            }
        if (path == "/display_pic.cgi")
            if (const auto reply = stillPictureReply(query, config.width, config.height, config.cameras))
                return sendResponse(ch, r, reply->status, reply->contentType, reply->body, {}, keepAlive);
        // A stream has no set length and ends with its connection, so keepAlive is not passed on.
        if (path == "/display_pic.cgi" || path == "/replay_pic.cgi" || path == "/monitor.cgi")
            return stream(path, query, ch, r);
        if (path == "/camlist.cgi")
            return sendResponse(ch, r, 200, "application/json", camlistJson(), {}, keepAlive);
        // A rule with a body makes this lookup yield nothing, so that the body can be sent further
        // down. Without one, the decoders may claim the path before the other replies see it.
        if (const auto reply = (r != nullptr && ! r->body.empty()) ? std::nullopt : decoders.reply(toStd(req.method_string()), path, query, req.body()))
            return sendResponse(ch, r, reply->status, reply->contentType, reply->body, {}, keepAlive);
        // A rule's own body still wins over these default device replies.
        if (const auto reply = (r != nullptr && ! r->body.empty()) ? std::nullopt : deviceQueryReply(toStd(req.method_string()), path, query,
                                                [this](const std::string& name) { return variableReply({ { "variable", name } }); }, siteId()))
            return sendResponse(ch, r, reply->status, reply->contentType, reply->body, {}, keepAlive);
        if (path == "/variable.cgi")
            return sendResponse(ch, r, 200, "text/plain", variableReply(query), {}, keepAlive);
        if (path == "/events.cgi" && isFilteredEventSearch(query))
            return sendResponse(ch, r, 200, "text/plain", r != nullptr && ! r->body.empty() ? r->body : eventsCsv(query, config.cameras, 0), {}, keepAlive);
        if (path == "/events.cgi" || path == "/activity.cgi" || path == "/vparts.cgi")
            return sendResponse(ch, r, 200, "text/plain", r != nullptr && ! r->body.empty() ? r->body : listCsv(path, query, 0), {}, keepAlive);
        if (path == "/cgi-bin/cipproxyget.cgi")
            return proxyGet(query, ch, r, keepAlive);
        if (path == "/uploadfile.cgi" && toStd(req.method_string()) == "POST")
            return sendResponse(ch, r, uploadMatches(req) ? 200 : 400, "text/plain", "OK\r\n", {}, keepAlive);
        // Key input: the test form answers so that clients pick the HTTP transport; a
        // streamed POST is recorded with its whole body once it ends. "/telem.cgi" answers
        // only when a rule says so: by default the device has no HTTP telemetry.
        if (path == "/keyin.cgi")
            return sendResponse(ch, r, 200, "text/plain", r != nullptr && ! r->body.empty() ? r->body : std::string("OK\r\n"), {}, keepAlive);
        if (path.rfind(storePrefix, 0) == 0)
            return sendResponse(ch, r, 200, "application/octet-stream", r != nullptr && ! r->body.empty() ? r->body : recordedFile(path), {}, keepAlive);
        // A rule's body makes a path answer 200 even if the device has no such page, which is how
        // a test adds one.
        if (r != nullptr && ! r->body.empty())
            return sendResponse(ch, r, 200, r->contentType.empty() ? "text/plain" : r->contentType, r->body, {}, keepAlive);
        return sendResponse(ch, r, 404, "text/html", "<html><body>404 Not Found</body></html>\n", {}, keepAlive);
    }

    // A multipart upload whose "size" field names the length of its "upload_file" part.
    static bool uploadMatches(const http::request<http::string_body>& req)
    {
        // Judges the upload by comparing the stated size with the distance between the file part's
        // headers and the closing boundary. The file must therefore be the last part of the form.
        const std::string type = toStd(req[http::field::content_type]);
        const auto at = type.find("boundary=");
        if (at == std::string::npos)
            return false;
        // Between parts the boundary is written with two leading dashes, and the closing one has
        // two more at its end.
        const std::string boundary = "--" + type.substr(at + 9);
        const std::string& body = req.body();
        const auto sizeAt = body.find("name=\"size\"\r\n\r\n");
        const auto fileAt = body.find("name=\"upload_file\"");
        if (sizeAt == std::string::npos || fileAt == std::string::npos)
            return false;
        // 15 is the length of the searched text: 11 characters of name="size" and the two line
        // ends.
        const long long size = std::atoll(body.c_str() + sizeAt + 15);
        const auto dataAt = body.find("\r\n\r\n", fileAt);
        const auto endAt = body.rfind("\r\n" + boundary + "--\r\n");
        // The data starts 4 bytes after dataAt, past the blank line. With dataAt 200 and endAt
        // 1204 the file has 1000 bytes, and size has to say so.
        return dataAt != std::string::npos && endAt != std::string::npos && endAt >= dataAt + 4 && (long long) (endAt - dataAt - 4) == size;
    }

    // listCsv hands out file names under this prefix, and handle and proxyGet serve them through
    // recordedFile.
    static constexpr const char* storePrefix = "/store/";
    static constexpr size_t recordedFileSize = 300000;

    // The bytes of a recorded file of the store: byte i is (i * 31 + the sum of the path's
    // bytes) mod 251, so a client can check what it saved.
    static std::string recordedFile(const std::string& path)
    {
        unsigned sum = 0;
        for (unsigned char c : path)
            sum += c;
        std::string bytes(recordedFileSize, '\0');
        // 251 is prime, so the pattern does not line up with blocks of a power of two: a lost or
        // doubled block of 4096 bytes shifts the values and shows up in a comparison.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = (char) ((i * 31 + sum) % 251);
        return bytes;
    }

    bool scriptedStatus(const Rule& r, const std::string& realm, Channel& ch, bool keepAlive)
    {
        // Adds what a client needs to act on the status: a challenge for 401, a target for a
        // redirect, "/" if the rule names none. The body is the rule's own, a short page, or
        // nothing if emptyBody is set.
        std::vector<std::string> headers;
        if (r.status == 401)
            headers = challengeHeaders(realm);
        if (r.status == 302 || r.status == 301)
            headers.push_back("Location: " + (r.location.empty() ? std::string("/") : r.location));
        std::string body;
        if (! r.emptyBody)
            body = ! r.body.empty() ? r.body : "<html><body>" + std::to_string(r.status) + " " + reasonPhrase(r.status) + "</body></html>\n";
        return sendResponse(ch, &r, r.status, r.contentType.empty() ? "text/html" : r.contentType, body, headers, keepAlive);
    }

    //--------------------------------------------------------------------------
    bool stream(const std::string& path, const std::map<std::string, std::string>& query, Channel& ch, const Rule* rule)
    {
        // Sends pictures until the client leaves, a limit is reached or the simulator stops. Every
        // return closes the connection, since the body has no length.
        auto get = [&](const char* key, const std::string& fallback = {}) {
            const auto it = query.find(key);
            return it != query.end() ? it->second : fallback;
        };
        const bool isMonitor = path == "/monitor.cgi";
        const bool isReplay = path == "/replay_pic.cgi";
        // A halt request is only acknowledged: it opens no stream and leaves the stored replay
        // positions alone.
        if (isReplay && get("halt") == "1")
            return sendResponse(ch, rule, 200, "text/plain", "OK\r\n", {}, false);

        int camera = std::atoi(get(isMonitor ? "monitor" : "cam", "1").c_str());
        std::vector<int> sequence;
        // seq is a hexadecimal mask in which bit 0 is camera 1: "5" has bits 0 and 2 set and gives
        // cameras 1 and 3. Monitor streams ignore it.
        if (const auto seq = get("seq"); ! seq.empty() && ! isMonitor)
        {
            const auto mask = std::stoull(seq, nullptr, 16);
            for (int bit = 0; bit < 64; ++bit)
                if ((mask >> bit) & 1u)
                    sequence.push_back(bit + 1);
        }
        if (camera == 0 && sequence.empty())
            camera = 1;
        if (camera < 1 || camera > config.cameras)
            return sendResponse(ch, rule, 404, "text/html", "<html><body>No such camera</body></html>\n", {}, false);

        const std::string format = get("format", "default");
        // The three video format names share the H.264 pictures; any other name, a missing one
        // included, gets JPEG.
        const Codec codec = (format == "h264" || format == "mp4" || format == "h265") ? Codec::h264 : Codec::jpeg;
        const bool binary = get("txmode") == "binary";
        const std::string control = get("control", isReplay ? "PLAY" : "");
        const std::string replayId = get("id");
        // A replay with a duration is a download of that range: sent as fast as it is made,
        // then the stream ends.
        const int64_t rangeSeconds = isReplay ? std::max<int64_t>(0, std::atoll(get("duration").c_str())) : 0;
        const int fields = std::max(0, std::atoi(get("fields").c_str()));
        // FFWD or RWND with fields: a step of that many pictures, one frame apart, then held.
        const bool step = isReplay && fields > 0 && (control == "FFWD" || control == "RWND") && rangeSeconds == 0;
        // One picture is sent and the connection then held open, as for a paused view. Steps and
        // downloads are excluded, as they count their pictures in their own way.
        const bool single = fields == 1 && ! step && rangeSeconds == 0;
        // A missing, zero or unreadable factor means normal speed. For RWND the sign is made
        // negative whichever sign was sent: ffmult=4 turns into -4.
        int multiplier = std::atoi(get("ffmult", "1").c_str());
        if (multiplier == 0 || step)
            multiplier = 1;
        if (control == "RWND")
            multiplier = -std::abs(multiplier);

        // A stream either loops the clip made at start or encodes its own pictures.
        const auto clip = clips.find(codec);
        std::optional<PictureEncoder> encoder;
        // The encoder is tested before the 200 head goes out, because afterwards the error could
        // no longer be reported as a status.
        if (clip == clips.end())
        {
            encoder.emplace(codec, config.width, config.height, config.fps);
            if (! encoder->ok())
                return sendResponse(ch, rule, 500, "text/plain", encoder->error() + "\r\n", {}, false);
        }

        // One writer for the whole stream, so a rule's byte limits count from the first packet on,
        // across pictures.
        BodyWriter out(ch, rule, stopping);
        const std::string contentType = binary ? "video/zuhbinary" : mimeStreamContentType();
        if (! out.raw("HTTP/1.1 200 OK\r\nServer: kavro-simulator\r\nContent-Type: " + contentType
                      + "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n"))
            return false;

        const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        int64_t pictureMs = nowMs;
        // Whole milliseconds: 25 pictures a second give 40 ms, and 30 give 33. A rate of 0 is
        // treated as 1.
        const int frameMs = 1000 / std::max(1, config.fps);
        uint64_t thisStream = 0;
        if (isReplay)
        {
            const int64_t utc = std::atoll(get("time").c_str()), local = std::atoll(get("local").c_str());
            // The earlier position is read in the same locked block in which this stream takes it
            // over, so another stream cannot move it in between.
            std::optional<int64_t> position;
            {
                std::lock_guard<std::mutex> held(lock);
                if (const auto found = replayPositions.find({ replayId, camera }); found != replayPositions.end() && found->second.ms != 0)
                    position = found->second.ms;
                // Downloads do not claim the position, so fetching a range leaves a replay of the
                // same id where it was.
                if (rangeSeconds == 0)
                {
                    // Writing the new number to each camera of the stream takes the position away
                    // from the previous stream, whose number no longer matches when it sends its
                    // next picture.
                    thisStream = ++replayStreams;
                    for (const int cam : sequence.empty() ? std::vector<int> { camera } : sequence)
                    {
                        if (replayPositions.size() >= maxReplayPositions && replayPositions.count({ replayId, cam }) == 0)
                            replayPositions.erase(replayPositions.begin());
                        replayPositions[{ replayId, cam }].stream = thisStream;
                    }
                }
            }
            // An explicit UTC time wins over a local one, and both win over the stored position. A
            // step moves one frame from that position: at 25 pictures a second, FFWD adds 40 ms
            // and RWND takes 40 ms off. Without any of these, a pause or a step shows the present
            // and a plain replay starts an hour back.
            if (utc != 0)
                pictureMs = utc * 1000;
            else if (local != 0)
                pictureMs = (local - deviceUtcOffsetMinutes * 60) * 1000;   // the device's local time
            else if (position)
                pictureMs = *position + (step ? (control == "RWND" ? -frameMs : frameMs) : 0);
            else if (control == "STOP" || step)
                pictureMs = nowMs;   // paused from live: the picture of now
            else
                pictureMs = nowMs - 3600 * 1000;
        }
        // A rule's count goes before the one from the duration: 10 seconds at 25 pictures a second
        // make 250. A negative limit means no end.
        int64_t frameLimit = rule != nullptr ? rule->frames : -1;
        if (frameLimit < 0 && rangeSeconds > 0)
            frameLimit = rangeSeconds * std::max(1, config.fps);
        auto next = Clock::now();
        for (int64_t index = 0; ! stopping.load(); ++index)
        {
            if (frameLimit >= 0 && index >= frameLimit)
                return false;   // the device ends the stream: close after the last picture
            // Takes turns through the sequence: with cameras 1 and 3, pictures 0, 1 and 2 show
            // cameras 1, 3 and 1.
            const int cam = sequence.empty() ? camera : sequence[(size_t) (index % (int64_t) sequence.size())];
            EncodedPicture encoded;
            // The picture shows its own time, as a recording does: a pause holds the picture that
            // was playing, and a wind moves it at its speed.
            if (encoder && ! encoder->encode(cam, index, encoded, pictureMs / frameMs))
                return false;
            // Refers to the picture just encoded or to one in the shared clip, which starts over
            // after its last picture; neither is copied here.
            const EncodedPicture& picture = encoder ? encoded : clip->second[(size_t) (index % (int64_t) clip->second.size())];
            PictureInfo info;
            info.camera = cam;
            info.title = titleOf(cam);
            info.time = (uint32_t) (pictureMs / 1000);
            info.utcOffsetMinutes = deviceUtcOffsetMinutes;
            // The remainder stays below 2000000000 and so fits a signed 32-bit field too, which
            // the full milliseconds since 1970 would not.
            info.milliseconds = (uint32_t) (pictureMs % 2000000000);   // a running count that stays positive
            info.width = config.width;
            info.height = config.height;
            {
                // Looked up anew for each picture, so /sim/stream_text also changes streams that
                // are already running. A camera's own text hides the one for camera 0; the two are
                // not joined.
                std::lock_guard<std::mutex> held(lock);
                auto text = streamTexts.find(cam);
                if (text == streamTexts.end())
                    text = streamTexts.find(0);
                if (text != streamTexts.end())
                    info.commentLines = text->second;
            }
            // Copied out so that the lock is not held while the packet is written to a client that
            // may be slow.
            std::string variablesOfCamera;
            {
                std::lock_guard<std::mutex> held(lock);
                if (const auto found = systemVariables.find(cam); found != systemVariables.end())
                    variablesOfCamera = found->second;
            }
            // Sent as a packet of its own before the picture, and in binary streams only. Its
            // bytes count towards the rule's byte limits like those of a picture.
            if (binary && ! variablesOfCamera.empty() && ! out.body(systemVariablePacket(cam, variablesOfCamera)))
                return false;
            auto packet = binary ? binaryPicturePacket(info, codec, picture) : mimePicturePart(info, codec, picture);
            // index counts pictures from 0 and leaves out the system-variable packets.
            if (rule != nullptr && rule->wrongLength == index)
                claimTwiceTheLength(packet, binary);
            // The replay is at this picture whether or not it reaches the console: a console that
            // gave up on the stream before its first picture and asks again gets the same one.
            if (isReplay && rangeSeconds == 0)
            {
                std::lock_guard<std::mutex> held(lock);
                // The number differs once a newer stream has taken this replay and camera; this
                // one may then go on sending but no longer moves the position.
                if (const auto found = replayPositions.find({ replayId, cam }); found != replayPositions.end() && found->second.stream == thisStream)
                    found->second.ms = pictureMs;
            }
            if (! out.body(packet))
                return false;
            // A step of three fields holds after index 2. The connection stays open because the
            // client still shows this picture and closes it when done.
            if (single || (step && index + 1 >= fields))
            {
                holdUntilClosed(ch, 0, stopping);
                return false;
            }
            // Advances the time shown, not the pace of sending. At 25 pictures a second and a
            // multiplier of 4, a picture still goes out every 40 ms but each is 160 ms later; with
            // -4 the time runs backwards.
            pictureMs += (int64_t) frameMs * (isReplay ? multiplier : 1);
            if (! isReplay)
                pictureMs = std::max(pictureMs, nowMs + index * frameMs);
            // The due time moves by a fixed amount instead of being taken from the clock, so time
            // spent encoding does not add up. A stream that has fallen behind sends without
            // sleeping until it has caught up.
            next += std::chrono::milliseconds(frameMs);
            // Downloads and steps go out as fast as the client takes them.
            if (rangeSeconds == 0 && ! step)
                std::this_thread::sleep_until(next);
        }
        return false;
    }

    // A device names its site in its camera list, and every camera with it: consoles reach a
    // camera under that id. The "site_id" variable sets it; else the listener's port keeps
    // simulators on one host apart.
    std::string siteId()
    {
        // If both listeners exist, the plain one's port is used whatever their order; the TLS port
        // serves if it is the only one. A plain listener on port 8080 gives "SIM8080".
        auto id = variableValue("site_id");
        if (id.empty())
            for (auto& l : listeners)
                if (id.empty() || ! l->useTls)
                    id = "SIM" + std::to_string(l->port);
        return id;
    }

    std::string camlistJson()
    {
        // The same site entry goes into the list itself and into each camera, so the two cannot
        // differ.
        const auto site = "\"site_id\":\"" + jsonEscape(siteId()) + "\"";
        std::string s = "{\"camlist_version\":1.0,\"sw_version\":\"" + jsonEscape(variableValue("sw_version")) + "\"," + site
                        + ",\"cip_video_proxy\":0,\"cameras\":[";
        for (int c = 1; c <= config.cameras; ++c)
        {
            s += c > 1 ? "," : "";
            s += "{\"camera_num\":" + std::to_string(c) + ",\"phys_camera_num\":" + std::to_string(c) + "," + site + ",\"title\":\""
                 + jsonEscape(titleOf(c)) + "\"}";
        }
        return s + "]}";
    }

    std::string variableValue(const std::string& name)
    {
        // Returns a copy made under the lock, since /sim/variable may replace the value at any
        // moment.
        std::lock_guard<std::mutex> held(lock);
        const auto it = variables.find(name);
        return it != variables.end() ? it->second : std::string();
    }

    std::string variableReply(const std::map<std::string, std::string>& query)
    {
        const auto it = query.find("variable");
        if (it == query.end())
            return {};
        // This name is no stored variable: the titles are joined from titleOf, so they agree with
        // the camera list and the pictures.
        if (it->second == "c_title[]")
        {
            std::string titles;
            for (int c = 1; c <= config.cameras; ++c)
                titles += (c > 1 ? "," : "") + titleOf(c);
            return titles;
        }
        return variableValue(it->second);
    }

    static std::string percentEncode(const std::string& text)
    {
        // Used for the title field of event lines: a comma becomes %2C and so cannot split the
        // line, and "Front Gate" is written as "Front%20Gate".
        std::string out;
        char buf[4];
        for (unsigned char c : text)
        {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
                out += (char) c;
            else
            {
                std::snprintf(buf, sizeof(buf), "%%%02X", c);
                out += buf;
            }
        }
        return out;
    }

    // The device's comma-separated lists around "time": "listlength" lines ("-N" runs back in
    // time), one a minute, cycling over the cameras unless a relayed request names one.
    std::string listCsv(const std::string& path, const std::map<std::string, std::string>& query, int onlyCamera)
    {
        auto get = [&](const char* key) {
            const auto it = query.find(key);
            return it != query.end() ? it->second : std::string();
        };
        const std::string timeText = get("time");
        // Without a time the list is placed around the present.
        const int64_t base = timeText.empty() ? (int64_t) std::time(nullptr) : std::atoll(timeText.c_str());
        const std::string lengthText = get("listlength");
        // Only the first character tells the direction; the count is the absolute value, and 3 if
        // no length was given.
        const bool back = ! lengthText.empty() && lengthText[0] == '-';
        int64_t count = lengthText.empty() ? 3 : std::llabs(std::atoll(lengthText.c_str()));
        const bool isParts = path == "/vparts.cgi";
        if (isParts)
        {
            // Parts cover [time, time + range]; length 0 means all of them.
            const int64_t range = std::atoll(get("range").c_str());
            // Parts are 600 seconds apart and both ends count: a range of 3600 holds 3600 / 600 +
            // 1 = 7 parts. At most 50 are listed, and without a range there is one.
            const int64_t inWindow = range > 0 ? std::min<int64_t>(range / 600 + 1, 50) : 1;
            count = count == 0 ? inWindow : std::min(count, inWindow);
        }
        // Bounds the reply whatever length the client asked for.
        count = std::min<int64_t>(count, 200);
        const int cameras = std::max(1, config.cameras);

        std::string s;
        for (int64_t i = 0; i < count; ++i)
        {
            const int camera = onlyCamera > 0 ? onlyCamera : (int) (1 + i % cameras);
            // For time 6000 and three lines, forward gives 6060, 6120 and 6180; backward gives
            // 5820, 5880 and 5940. Both lists rise in time and leave out the base itself, while
            // parts start exactly on it.
            const int64_t t = isParts ? base + 600 * i : (back ? base - 60 * (count - i) : base + 60 * (i + 1));
            const std::string n = std::to_string(i + 1), cam = std::to_string(camera), ts = std::to_string(t);
            if (path == "/events.cgi")
                s += n + "," + cam + "," + percentEncode("Motion " + titleOf(camera)) + "," + ts + ",0,VMD,exists,0,0,10,0\r\n";
            else if (path == "/activity.cgi")
                s += n + "," + cam + ",ACT," + ts + ",0\r\n";
            else
            {
                // The name can be requested as it stands: it lies under storePrefix, where
                // recordedFile makes up the bytes. Camera 1 and the first part give
                // "/store/cam01/part0001.VID".
                char file[96];
                std::snprintf(file, sizeof(file), "/store/cam%02d/part%04lld.VID", camera, (long long) (i + 1));
                s += n + "," + cam + ",1048576," + file + "," + ts + ",600\r\n";
            }
        }
        // Reached with a length of 0 for events or activity: the client gets a line saying so
        // instead of an empty body.
        if (s.empty())
            s = path == "/events.cgi" ? "0,0,No matching records\r\n" : "No matching records\r\n";
        return s;
    }

    // The device relays a list request to one camera behind it: "file" is the camera's own
    // path without its leading "/", percent-encoded once more than the query itself.
    bool proxyGet(const std::map<std::string, std::string>& query, Channel& ch, const Rule* r, bool keepAlive)
    {
        // A rule's body replaces the relayed answer before the arguments are looked at, so it
        // works even for a request that would get a 400.
        if (r != nullptr && ! r->body.empty())
            return sendResponse(ch, r, 200, r->contentType.empty() ? "text/plain" : r->contentType, r->body, {}, keepAlive);
        const auto cam = query.find("cam");
        const auto file = query.find("file");
        const int camera = cam != query.end() ? std::atoi(cam->second.c_str()) : 0;
        if (file == query.end() || camera < 1)
            return sendResponse(ch, r, 400, "text/plain", "cam and file are needed\r\n", {}, keepAlive);
        // parseQuery has removed one layer of encoding and this removes the second:
        // "events.cgi%253Ftime%253D5" arrives here as "events.cgi%3Ftime%3D5" and becomes
        // "events.cgi?time=5". Only then can the inner query be split off.
        std::string inner = urlDecode(file->second);
        if (inner.empty() || inner[0] != '/')
            inner = "/" + inner;
        const auto q = inner.find('?');
        const std::string innerPath = inner.substr(0, q);
        const auto innerQuery = parseQuery(q == std::string::npos ? std::string() : inner.substr(q + 1));
        // The camera is passed on, so the lines name that one instead of cycling over all of them.
        if (innerPath == "/events.cgi" || innerPath == "/activity.cgi" || innerPath == "/vparts.cgi")
            return sendResponse(ch, r, 200, "text/plain",
                                innerPath == "/events.cgi" && isFilteredEventSearch(innerQuery) ? eventsCsv(innerQuery, config.cameras, camera) : listCsv(innerPath, innerQuery, camera), {},
                                keepAlive);
        if (innerPath.rfind(storePrefix, 0) == 0)
            return sendResponse(ch, r, 200, "application/octet-stream", recordedFile(innerPath), {}, keepAlive);
        if (innerPath == "/camlist.cgi")
            return sendResponse(ch, r, 200, "application/json", camlistJson(), {}, keepAlive);
        return sendResponse(ch, r, 404, "text/html", "<html><body>404 Not Found</body></html>\n", {}, keepAlive);
    }

    //--------------------------------------------------------------------------
    bool control(const std::string& path, const std::map<std::string, std::string>& q, const http::request<http::string_body>& req,
                 Channel& ch, bool keepAlive)
    {
        // Changes or reports the simulator's state. A parameter that is left out gets its
        // fallback, while one given with an empty value counts as given.
        auto get = [&](const char* key, const std::string& fallback = {}) {
            const auto it = q.find(key);
            return it != q.end() ? it->second : fallback;
        };
        auto num = [&](const char* key, int64_t fallback) {
            const auto it = q.find(key);
            return it != q.end() ? std::atoll(it->second.c_str()) : fallback;
        };

        // The decoder part sees each control path first and takes those that are its own.
        if (const auto reply = decoders.control(path, q, req.body()))
            return sendResponse(ch, nullptr, reply->status, reply->contentType, reply->body, {}, keepAlive);
        if (path == "/sim/reset")
        {
            // Clears rules and recorded requests only. Variables, users, key records, stream texts
            // and replay positions stay, and so does the numbering.
            std::lock_guard<std::mutex> held(lock);
            rules.clear();
            records.clear();
            return sendResponse(ch, nullptr, 200, "text/plain", "ok\n", {}, keepAlive);
        }
        if (path == "/sim/disconnect")
        {
            // Every other open connection ends at once, as when a device drops its streams.
            int n = 0;
            {
                std::lock_guard<std::mutex> held(lock);
                // The caller's own socket is spared so that the answer can be sent. The reply is
                // the number of connections shut down, and the listeners keep accepting.
                for (int fd : openSockets)
                    if (fd != ch.fd() && ::shutdown(fd, SHUT_RDWR) == 0)
                        ++n;
            }
            return sendResponse(ch, nullptr, 200, "text/plain", std::to_string(n) + "\n", {}, keepAlive);
        }
        if (path == "/sim/rules/clear")
        {
            std::lock_guard<std::mutex> held(lock);
            rules.clear();
            return sendResponse(ch, nullptr, 200, "text/plain", "ok\n", {}, keepAlive);
        }
        if (path == "/sim/rule")
        {
            Rule r;
            r.path = get("path", "/");
            // The fallbacks leave each effect off, so a rule does just what its request names.
            // Without a path it applies to all device requests.
            r.remaining = (int) num("count", -1);
            r.status = (int) num("status", 0);
            r.body = get("body");
            r.emptyBody = get("empty") == "1";
            r.contentType = get("content_type");
            r.location = get("location");
            r.realm = get("realm");
            r.silenceMs = (int) num("silence", -1);
            r.hangUp = get("hangup") == "1";
            r.stallAfter = num("stall_after", -1);
            r.closeAfter = num("close_after", -1);
            r.delayMs = (int) num("delay", 0);
            r.frames = (int) num("frames", -1);
            r.noLength = get("no_length") == "1";
            r.insertAfter = num("insert_after", -1);
            r.wrongLength = num("wrong_length", -1);
            r.noiseAfter = num("noise_after", -1);
            // A POST body can carry what would be awkward in a query, such as a binary picture; a
            // body parameter goes before it.
            if (! req.body().empty() && r.body.empty())
                r.body = req.body();
            // A large reply made of a short piece, which a request could not carry.
            if (const int64_t repeat = num("repeat", 1); repeat > 1 && ! r.body.empty())
            {
                constexpr size_t largestRepeatedBody = 256u * 1024 * 1024;
                // Dividing the limit avoids a product that could overflow. A piece of 1024 bytes
                // may be repeated 262144 times, which is exactly 256 MiB.
                if ((uint64_t) repeat > largestRepeatedBody / r.body.size())
                    return sendResponse(ch, nullptr, 400, "text/plain", "a repeated body is at most 256 MiB\n", {}, keepAlive);
                std::string whole;
                whole.reserve(r.body.size() * (size_t) repeat);
                for (int64_t k = 0; k < repeat; ++k)
                    whole += r.body;
                r.body = std::move(whole);
            }
            // Taken only after the body is built, so a large one does not hold up other
            // connections.
            std::lock_guard<std::mutex> held(lock);
            r.id = nextRuleId++;
            rules.push_back(r);
            return sendResponse(ch, nullptr, 200, "text/plain", std::to_string(r.id) + "\n", {}, keepAlive);
        }
        if (path == "/sim/requests")
        {
            const int64_t since = num("since", 0);
            std::string s = "[";
            std::lock_guard<std::mutex> held(lock);
            bool first = true;
            for (const auto& r : records)
            {
                // since itself is left out: passing the last number seen returns just the newer
                // requests, and 0 returns all that are kept.
                if (r.seq <= since)
                    continue;
                s += (first ? "" : ",") + recordJson(r);
                first = false;
            }
            s += "]";
            return sendResponse(ch, nullptr, 200, "application/json", s, {}, keepAlive);
        }
        if (path == "/sim/auth")
        {
            const std::string mode = get("mode");
            if (mode != "none" && mode != "basic" && mode != "digest" && mode != "both")
                return sendResponse(ch, nullptr, 400, "text/plain", "mode must be none, basic, digest or both\n", {}, keepAlive);
            std::lock_guard<std::mutex> held(lock);
            // Takes effect for the next check on any connection, as the mode is read anew for each
            // request.
            config.authMode = mode;
            return sendResponse(ch, nullptr, 200, "text/plain", "ok\n", {}, keepAlive);
        }
        if (path == "/sim/user")
        {
            std::lock_guard<std::mutex> held(lock);
            // Without a realm this sets the user for "*", which a realm having its own entry does
            // not use.
            config.users[get("realm", "*")] = { get("user"), get("pass") };
            return sendResponse(ch, nullptr, 200, "text/plain", "ok\n", {}, keepAlive);
        }
        if (path == "/sim/variable")
        {
            std::lock_guard<std::mutex> held(lock);
            variables[get("name")] = get("value");
            return sendResponse(ch, nullptr, 200, "text/plain", "ok\n", {}, keepAlive);
        }
        if (path == "/sim/stream_text")
        {
            // Each line ends as the device ends them, with CR LF; an empty text drops the lines.
            std::string lines;
            std::string line;
            // The added newline closes a last line that has none. Input lines may end in LF or CR
            // LF: "a\nb" becomes "a" and "b", each followed by CR LF, and blank lines are dropped.
            for (char c : get("text") + "\n")
            {
                if (c == '\n')
                {
                    if (! line.empty() && line.back() == '\r')
                        line.pop_back();
                    if (! line.empty())
                        lines += line + "\r\n";
                    line.clear();
                }
                else
                    line += c;
            }
            std::lock_guard<std::mutex> held(lock);
            // Without a camera the text is stored under 0, the entry for cameras that have none of
            // their own.
            if (lines.empty())
                streamTexts.erase((int) num("cam", 0));
            else
                streamTexts[(int) num("cam", 0)] = lines;
            return sendResponse(ch, nullptr, 200, "text/plain", "ok\n", {}, keepAlive);
        }
        if (path == "/sim/system_variables")
        {
            std::lock_guard<std::mutex> held(lock);
            // Unlike the stream texts, these belong to one camera, and number 1 is meant if none
            // is given.
            const int cam = (int) num("cam", 1);
            if (get("text").empty())
                systemVariables.erase(cam);
            else
                systemVariables[cam] = get("text");
            return sendResponse(ch, nullptr, 200, "text/plain", "ok\n", {}, keepAlive);
        }
        // keysJson takes the lock itself, so it must not be held here.
        if (path == "/sim/keys")
            return sendResponse(ch, nullptr, 200, "application/json", keysJson(), {}, keepAlive);
        // Lets a test client fetch the CA it has to trust. Without HTTPS no certificate was loaded
        // and the answer is 404.
        if (path == "/sim/ca.pem")
            return sendResponse(ch, nullptr, tls.caCertPem.empty() ? 404 : 200, "application/x-pem-file", tls.caCertPem, {}, keepAlive);
        return sendResponse(ch, nullptr, 404, "text/plain", "unknown control path\n", {}, keepAlive);
    }
};

Simulator::Simulator(Config config) : impl(std::make_unique<Impl>(std::move(config))) {}
// Connection and accept threads use impl, so they are stopped before it is destroyed. After an
// earlier stop this does nothing more.
Simulator::~Simulator() { stop(); }
bool Simulator::start(std::string& error) { return impl->start(error); }
void Simulator::stop() { impl->stop(); }

// The port really bound, so it is known once start has succeeded; 0 means that there is no plain
// listener.
int Simulator::httpPort() const
{
    for (auto& l : impl->listeners)
        if (! l->useTls)
            return l->port;
    return 0;
}

// As for the plain port: useful when a negative port let the system choose, and 0 without HTTPS.
int Simulator::httpsPort() const
{
    for (auto& l : impl->listeners)
        if (l->useTls)
            return l->port;
    return 0;
}
}
