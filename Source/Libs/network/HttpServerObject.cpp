#include "HttpServerObject.h"
#include "ControlServerAccess.h"
#include "ControlToken.h"
#include "Logging.h"
#include "ServicesSiteAccess.h"
#include "SysVarStoreVer2.h"
#include "Utilities.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <list>
#include <map>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace
{
// Kinds of the throttled log lines that are not error codes.
enum LogKind
{
    sessionShed = -1,
    connectionRefused = -2,
    moreRefusedPeers = -3,
};

// Why a request was refused; the log names each once per peer.
enum Refusal
{
    wrongHost,
    webPage,
    unlistedHost,
    notPeerCommand,
    noToken,
};

bool isDescriptorShortage(const boost::system::error_code& ec)
{
    return ec.category() == boost::system::system_category() && (ec.value() == EMFILE || ec.value() == ENFILE);
}

// A Host header as it may go into the log: printable ASCII, not too long.
std::string printableHost(const std::string& host)
{
    std::string out;
    for (const char c : host.substr(0, 80))
        out += c >= 0x20 && c < 0x7f && c != '"' ? c : '?';
    return out;
}
}

struct HttpServerSession;

// What the server thread keeps while it runs: the sessions, oldest first, and how many each
// peer holds. Only the server thread touches it. The lists are declared before the I/O
// context, so sessions that the context's handlers still own can leave them when the
// context goes.
struct HttpServerObject::Server
{
    std::list<HttpServerSession*> sessions;
    std::map<std::string, int> sessionsOfPeer;
    asio::io_context io { 1 };
    tcp::acceptor acceptor { io };
    asio::steady_timer acceptPause { io };
    int pauseMs = 0;
};

// One connection: read one request, answer it, close.
struct HttpServerSession : std::enable_shared_from_this<HttpServerSession>
{
    HttpServerSession(HttpServerObject& o, HttpServerObject::Server& s, tcp::socket socket, std::string from)
        : owner(o), server(s), stream(std::move(socket)), peer(std::move(from))
    {
    }

    ~HttpServerSession() { leaveServer(); }

    void start()
    {
        position = server.sessions.insert(server.sessions.end(), this);
        ++server.sessionsOfPeer[peer];
        registered = true;
        parser.body_limit(HttpServerObject::maxBodyBytes);
        stream.expires_after(std::chrono::seconds(HttpServerObject::requestTimeoutSeconds));
        http::async_read(stream, buffer, parser, [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec)
    {
        if (ec)
        {
            // A session closed to make room was logged when it was closed.
            if (! shed)
                owner.logError(ec.value());
            close();
            return;
        }
        idle = false;
        const auto& message = parser.get();
        HttpServerRequest request;
        request.method = std::string(message.method_string());
        HttpServerRoutes::splitTarget(std::string(message.target()), request.path, request.query);
        request.body = message.body();
        HttpServerObject::Asker asker;
        asker.peer = peer;
        asker.localAddress = localAddress();
        if (message.count(http::field::host) == 1)
            asker.host = std::string(message[http::field::host]);
        asker.origin = std::string(message["Origin"]);
        asker.fetchSite = std::string(message["Sec-Fetch-Site"]);
        if (message.count(controltoken::headerName) == 1)
            asker.token = std::string(message[controltoken::headerName]);
        try
        {
            const HttpServerObject::RequestScope scope(owner);
            if (! owner.admits(asker, request))
                reply = HttpServerObject::refusedReply;
            else if (! owner.routes.dispatch(request, reply) || reply.empty())
            {
                close();
                return;
            }
            sharedBody = std::exchange(owner.sharedReplyBody, {});
        }
        catch (const std::exception& e)
        {
            logPrintf("HttpServerObject handler failed: %s", e.what());
            close();
            return;
        }
        stream.expires_after(std::chrono::seconds(HttpServerObject::requestTimeoutSeconds));
        const std::array<asio::const_buffer, 2> parts { asio::buffer(reply),
                                                        sharedBody != nullptr ? asio::buffer(*sharedBody) : asio::const_buffer() };
        asio::async_write(stream, parts, [self = shared_from_this()](beast::error_code writeError, size_t) {
            if (writeError)
                self->owner.logError(writeError.value());
            self->close();
        });
    }

    std::string localAddress() const
    {
        beast::error_code ec;
        const auto local = stream.socket().local_endpoint(ec);
        return ec ? std::string() : local.address().to_string();
    }

    // Closes the connection to make room for a newer one; its pending read ends at once.
    void shedForNewer()
    {
        shed = true;
        close();
    }

    void close()
    {
        leaveServer();
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream.socket().close(ignored);
    }

    void leaveServer()
    {
        if (! registered)
            return;
        registered = false;
        server.sessions.erase(position);
        const auto count = server.sessionsOfPeer.find(peer);
        if (count != server.sessionsOfPeer.end() && --count->second <= 0)
            server.sessionsOfPeer.erase(count);
    }

    HttpServerObject& owner;
    HttpServerObject::Server& server;
    beast::tcp_stream stream;
    const std::string peer;
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    std::string reply;
    // A document that other sessions send too (the site list), after the reply's own bytes.
    std::shared_ptr<const std::string> sharedBody;
    std::list<HttpServerSession*>::iterator position;
    bool registered = false;
    bool idle = true;   // still waiting for its request
    bool shed = false;
};

// The accept loop: every new connection gets a session within the caps. To make room it closes
// an idle session: of the same peer when that peer is at its cap; else of the untrusted peer
// holding most sessions, and only when there is none, another of the newcomer's own. A session
// of this host or of a listed peer is never closed for another host's connection: a flood from
// many addresses would otherwise shed the operator's own programs. When no descriptor is left
// it closes an untrusted idle session or, with none, pauses before it tries again.
struct HttpServerAcceptor
{
    HttpServerObject& owner;
    HttpServerObject::Server& server;

    void acceptNext()
    {
        server.acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || ! server.acceptor.is_open())
                return;
            if (ec)
            {
                owner.logError(ec.value());
                if (isDescriptorShortage(ec) && shedForNewcomer(nullptr))
                {
                    acceptNext();
                    return;
                }
                server.pauseMs = server.pauseMs == 0 ? HttpServerObject::firstAcceptPauseMs
                                                     : std::min(server.pauseMs * 2, HttpServerObject::longestAcceptPauseMs);
                server.acceptPause.expires_after(std::chrono::milliseconds(server.pauseMs));
                server.acceptPause.async_wait([this](beast::error_code waitError) {
                    if (! waitError)
                        acceptNext();
                });
                return;
            }
            server.pauseMs = 0;
            take(std::move(socket));
            acceptNext();
        });
    }

    void take(tcp::socket socket)
    {
        beast::error_code ec;
        const auto remote = socket.remote_endpoint(ec);
        if (ec)
            return;
        const auto peer = canonicalAddress(remote.address().to_string());
        const auto held = server.sessionsOfPeer.find(peer);
        const int ofPeer = held == server.sessionsOfPeer.end() ? 0 : held->second;
        const bool roomForPeer = ofPeer < owner.config.maxSessionsPerPeer || shedOldestIdleOf(peer);
        const bool room = roomForPeer && ((int) server.sessions.size() < owner.config.maxSessions || shedForNewcomer(&peer));
        if (! room)
        {
            int heldBack = 0;
            if (owner.throttle.allow(connectionRefused, heldBack))
                logPrintf("HttpServerObject refuses a connection of %s: every session is busy (%d more since)", peer.c_str(), heldBack);
            socket.close(ec);
            return;
        }
        std::make_shared<HttpServerSession>(owner, server, std::move(socket), peer)->start();
    }

    // This host's programs and the listed peer consoles.
    bool isTrusted(const std::string& peer) const
    {
        return controlaccess::isLoopbackAddress(peer) || owner.peerHosts.contains(peer);
    }

    int sessionsOf(const std::string& peer) const
    {
        const auto held = server.sessionsOfPeer.find(peer);
        return held == server.sessionsOfPeer.end() ? 0 : held->second;
    }

    bool shedOldestIdleOf(const std::string& peer)
    {
        for (auto* session : server.sessions)
            if (session->idle && session->peer == peer)
                return shed(*session);
        return false;
    }

    // Room for a connection of the newcomer (unknown when out of descriptors): the oldest idle
    // session of the untrusted peer holding most, else one of the newcomer's own.
    bool shedForNewcomer(const std::string* newcomer)
    {
        HttpServerSession* chosen = nullptr;
        int most = 0;
        std::set<std::string> seen;
        for (auto* session : server.sessions)
        {
            if (! session->idle || ! seen.insert(session->peer).second || isTrusted(session->peer))
                continue;
            // The list runs oldest first, so the first idle session of a peer is its oldest.
            if (const int count = sessionsOf(session->peer); count > most)
            {
                most = count;
                chosen = session;
            }
        }
        if (chosen != nullptr)
            return shed(*chosen);
        return newcomer != nullptr && shedOldestIdleOf(*newcomer);
    }

    bool shed(HttpServerSession& session)
    {
        int heldBack = 0;
        if (owner.throttle.allow(sessionShed, heldBack))
            logPrintf("HttpServerObject closes the oldest idle session of %s to make room (%d sessions open, %d of this peer; "
                      "%d more since)",
                      session.peer.c_str(), (int) server.sessions.size(), server.sessionsOfPeer[session.peer], heldBack);
        session.shedForNewer();
        return true;
    }
};

HttpServerObject::HttpServerObject(const juce::String& threadName, int p, const juce::String& address)
    : HttpServerObject(threadName, p, Config { address })
{
}

HttpServerObject::HttpServerObject(const juce::String& threadName, int p, const Config& c)
    : juce::Thread(threadName), port(p & 0xffff),
      config { c.bindAddress.trim(), c.peerHosts, std::max(1, c.maxSessions), std::max(1, c.maxSessionsPerPeer), c.tokenFile },
      peerHosts(c.peerHosts)
{
    logPrintf("HttpServerObject %d", port);
    for (const auto& entry : peerHosts.getInvalidEntries())
        logPrintf("HttpServerObject: httpPeerHosts entry \"%s\" is not an IP address and lets no host in", entry.toRawUTF8());
    if (! peerHosts.isEmpty())
        logPrintf("HttpServerObject takes a peer console's commands from %s", peerHosts.describe().toRawUTF8());
    setUpRoutes();
}

HttpServerObject::~HttpServerObject()
{
    logPrintf("~HttpServerObject");
    if (! threadShouldExit())
    {
        signalThreadShouldExit();
        stopServer();
        waitForThreadToExit(-1);
    }
}

void HttpServerObject::start()
{
    stop();
    startThread();
}

void HttpServerObject::stop()
{
    signalThreadShouldExit();
    stopServer();
    waitForThreadToExit(-1);
}

void HttpServerObject::stopServer()
{
    std::lock_guard<std::mutex> held(serverLock);
    if (server != nullptr)
        server->io.stop();
}

juce::var HttpServerObject::parseCommand(const juce::String& text)
{
    juce::var command;
    if (parseUntrustedJson(text, command, maxJsonDepth).failed())
        return {};
    return command;
}

void HttpServerObject::setUpRoutes()
{
    const auto bind = [this](void (HttpServerObject::*handler)(const HttpServerRequest&, std::string&)) {
        return [this, handler](const HttpServerRequest& r, std::string& reply) { (this->*handler)(r, reply); };
    };
    routes.setDefault("GET", bind(&HttpServerObject::handleDefault));
    routes.setDefault("POST", bind(&HttpServerObject::handleDefault));
    routes.add("GET", "^/decoder/camlist.cgi$", bind(&HttpServerObject::handleCameraList));
    routes.add("GET", "^/camlist.cgi$", bind(&HttpServerObject::handleCameraList));
    routes.add("POST", "^/decoder/json$", bind(&HttpServerObject::handleJsonPost));
    routes.add("GET", "^/decoder/json$", bind(&HttpServerObject::handleJsonQuery));
    routes.add("GET", "^/decoder/layout.cgi$", bind(&HttpServerObject::handleLayout));
    routes.add("GET", "^/layout.cgi$", bind(&HttpServerObject::handleLayout));
    routes.add("GET", "^/console_control.cgi?$", bind(&HttpServerObject::handleJsonQuery));
    routes.add("POST", "^/console_control.cgi$", bind(&HttpServerObject::handleJsonPost));
    routes.add("GET", "^/console_layout.cgi$", bind(&HttpServerObject::handleLayout));
    routes.add("GET", "^/sitelist.cgi$", bind(&HttpServerObject::handleCameraList));
}

void HttpServerObject::run()
{
    Server local;
    {
        std::lock_guard<std::mutex> held(serverLock);
        if (threadShouldExit())
            return;
        server = &local;
    }
    if (config.tokenFile != juce::File())
    {
        juce::String problem;
        token = controltoken::loadOrCreate(config.tokenFile, problem);
        if (token.empty())
            logPrintf("HttpServerObject has no token for this host's programs (%s): they get only what a peer console gets",
                      problem.toRawUTF8());
    }
    beast::error_code ec;
    asio::ip::address address = asio::ip::address_v4::any();
    if (config.bindAddress.isNotEmpty())
        address = asio::ip::make_address(config.bindAddress.toStdString(), ec);
    if (ec)
    {
        logPrintf("HttpServerObject cannot listen on %s: not an IP address", config.bindAddress.toRawUTF8());
        std::lock_guard<std::mutex> held(serverLock);
        server = nullptr;
        return;
    }
    const tcp::endpoint endpoint(address, (unsigned short) port);
    local.acceptor.open(endpoint.protocol(), ec);
    if (! ec)
        local.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (! ec)
        local.acceptor.bind(endpoint, ec);
    if (! ec)
        local.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        logPrintf("HttpServerObject cannot listen on port %d: %s", port, ec.message().c_str());
    else
    {
        HttpServerAcceptor acceptor { *this, local };
        acceptor.acceptNext();
        local.io.run();
    }
    std::lock_guard<std::mutex> held(serverLock);
    server = nullptr;
}

bool HttpServerObject::admits(const Asker& asker, const HttpServerRequest& request)
{
    const bool fromPage = controlaccess::isFromWebPage(asker.origin, asker.fetchSite);
    const auto who = asker.peer + (fromPage ? " (a web page)" : "");
    if (! controlaccess::hostNamesThisConsole(asker.host, asker.localAddress))
    {
        logRefusal(who, wrongHost, asker.host);
        return false;
    }
    // A page in a browser has the rights of the machine the browser runs on: on a listed peer's
    // machine, a listed peer's. Neither a peer console nor a program of this host sends Origin
    // or Sec-Fetch-Site, so a request that does is taken from no host.
    if (fromPage)
    {
        logRefusal(who, webPage, {});
        return false;
    }
    // Loopback alone proves nothing: the console's own fetches of addresses from files come
    // through it too. The token does.
    const bool loopback = controlaccess::isLoopbackAddress(asker.peer);
    if (loopback && controltoken::matches(token, asker.token))
        return true;
    // A program of this host without the token gets what a listed peer gets, and every read.
    if (! peerHosts.contains(asker.peer) && ! loopback)
    {
        logRefusal(who, unlistedHost, {});
        return false;
    }
    const auto command = request.method == "POST" ? bodyCommand(request) : juce::var();
    if (controlaccess::peerMayAsk(request.method, request.path, command))
        return true;
    if (loopback && controlaccess::onlyReads(request.method, request.path))
        return true;
    logRefusal(who, loopback ? noToken : notPeerCommand, {});
    return false;
}

void HttpServerObject::logRefusal(const std::string& who, int reason, const std::string& host)
{
    // One line per peer and reason: a peer that keeps trying must not flood the log.
    const auto key = who + "\n" + std::to_string(reason);
    if (refusedPeers.size() >= maxLoggedPeers)
    {
        int heldBack = 0;
        if (refusedPeers.count(key) == 0 && throttle.allow(moreRefusedPeers, heldBack))
            logPrintf("HttpServerObject refuses requests of more hosts (%s among them; %d more since)", who.c_str(), heldBack);
        return;
    }
    if (! refusedPeers.insert(key).second)
        return;
    switch (reason)
    {
        case wrongHost:
            if (host.empty())
                logPrintf("HttpServerObject refuses %s: the request names no single Host", who.c_str());
            else
                logPrintf("HttpServerObject refuses %s: Host \"%s\" is not this console (localhost, 127.0.0.1, [::1] or an address "
                          "of its own)",
                          who.c_str(), printableHost(host).c_str());
            break;
        case webPage:
            logPrintf("HttpServerObject refuses %s: a request a web page makes (Origin, or Sec-Fetch-Site other than none) is taken "
                      "from no host",
                      who.c_str());
            break;
        case unlistedHost:
            logPrintf("HttpServerObject refuses %s: not a peer console listed in httpPeerHosts", who.c_str());
            break;
        case noToken:
            logPrintf("HttpServerObject refuses %s: a command of this host needs the %s header with the token of %s",
                      who.c_str(), controltoken::headerName,
                      (config.tokenFile == juce::File() ? juce::String("no token file") : config.tokenFile.getFullPathName()).toRawUTF8());
            break;
        default:
            logPrintf("HttpServerObject refuses %s: from another host only a peer console's decoder commands are taken", who.c_str());
            break;
    }
}

void HttpServerObject::logError(int code)
{
    logThrottled(throttle, std::to_string(code), "HttpServerObject on_error %d", code);
}

void HttpServerObject::callListeners(const juce::var& command)
{
    listeners.call([&](Listener& l) { l.onHttpCommand(command, 0); });
}

void HttpServerObject::handleJsonQuery(const HttpServerRequest& request, std::string& reply)
{
    const auto text = urlDecode(textFromBytes(request.query.data(), request.query.size()));
    callListeners(parseCommand(text));
    reply = shortReply;
}

void HttpServerObject::handleJsonPost(const HttpServerRequest& request, std::string& reply)
{
    reply = shortReply;
    callListeners(bodyCommand(request));
}

juce::var HttpServerObject::bodyCommand(const HttpServerRequest& request)
{
    // The request whose admission read the body is the one being handled: one at a time.
    if (parsedBodyOf != &request)
    {
        parsedBody = parseCommand(textFromBytes(request.body.data(), request.body.size()));
        parsedBodyOf = &request;
    }
    return parsedBody;
}

void HttpServerObject::handleLayout(const HttpServerRequest&, std::string& reply)
{
    juce::String layout;
    if (auto* store = SysVarStoreVer2::getGlobalStore())
        layout = store->getVariableValue("decoder_layout").toString();
    reply = std::string(documentHeader) + layout.toStdString();
}

void HttpServerObject::handleCameraList(const HttpServerRequest&, std::string& reply)
{
    juce::String siteId;
    if (auto* store = SysVarStoreVer2::getGlobalStore())
        siteId = store->getVariableValue("site_id").toString();
    if (siteId.isEmpty())
        siteId = juce::SystemStats::getComputerName();
    std::shared_ptr<const std::string> document;
    if (ServicesSiteAccess::use([&](ServicesSiteAccess& sites) { document = sites.siteListDocument(siteId); }) && document != nullptr)
    {
        reply = documentHeader;
        sharedReplyBody = std::move(document);
    }
}

void HttpServerObject::handleDefault(const HttpServerRequest&, std::string& reply)
{
    reply = shortReply;
}
