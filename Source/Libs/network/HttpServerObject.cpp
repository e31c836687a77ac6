#include "HttpServerObject.h"
#include "ControlServerAccess.h"
#include "Logging.h"
#include "ServicesSiteAccess.h"
#include "SysVarStoreVer2.h"
#include "Utilities.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

struct HttpServerObject::Server
{
    asio::io_context io { 1 };
    tcp::acceptor acceptor { io };
};

// One connection: read one request, answer it, close.
struct HttpServerSession : std::enable_shared_from_this<HttpServerSession>
{
    HttpServerSession(HttpServerObject& o, tcp::socket socket) : owner(o), stream(std::move(socket)) {}

    void start()
    {
        parser.body_limit(HttpServerObject::maxBodyBytes);
        stream.expires_after(std::chrono::seconds(HttpServerObject::requestTimeoutSeconds));
        http::async_read(stream, buffer, parser, [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec)
    {
        if (ec)
        {
            logPrintf("HttpServerObject on_error %d", ec.value());
            close();
            return;
        }
        const auto& message = parser.get();
        HttpServerRequest request;
        request.method = std::string(message.method_string());
        HttpServerRoutes::splitTarget(std::string(message.target()), request.path, request.query);
        request.body = message.body();
        try
        {
            if (! owner.admits(peerAddress(), std::string(message["Origin"]), std::string(message["Sec-Fetch-Site"]), request))
                reply = HttpServerObject::refusedReply;
            else if (! owner.routes.dispatch(request, reply) || reply.empty())
            {
                close();
                return;
            }
        }
        catch (const std::exception& e)
        {
            logPrintf("HttpServerObject handler failed: %s", e.what());
            close();
            return;
        }
        stream.expires_after(std::chrono::seconds(HttpServerObject::requestTimeoutSeconds));
        asio::async_write(stream, asio::buffer(reply), [self = shared_from_this()](beast::error_code writeError, size_t) {
            if (writeError)
                logPrintf("HttpServerObject on_error %d", writeError.value());
            self->close();
        });
    }

    std::string peerAddress() const
    {
        beast::error_code ec;
        const auto remote = stream.socket().remote_endpoint(ec);
        return ec ? std::string() : remote.address().to_string();
    }

    void close()
    {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream.socket().close(ignored);
    }

    HttpServerObject& owner;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    std::string reply;
};

namespace
{
void acceptNext(HttpServerObject& owner, tcp::acceptor& acceptor)
{
    acceptor.async_accept([&owner, &acceptor](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || ! acceptor.is_open())
            return;
        if (ec)
            logPrintf("HttpServerObject on_error %d", ec.value());
        else
            std::make_shared<HttpServerSession>(owner, std::move(socket))->start();
        acceptNext(owner, acceptor);
    });
}
}

HttpServerObject::HttpServerObject(const juce::String& threadName, int p, const juce::String& address)
    : juce::Thread(threadName), port(p & 0xffff), bindAddress(address.trim())
{
    logPrintf("HttpServerObject %d", port);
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
    beast::error_code ec;
    asio::ip::address address = asio::ip::address_v4::any();
    if (bindAddress.isNotEmpty())
        address = asio::ip::make_address(bindAddress.toStdString(), ec);
    if (ec)
    {
        logPrintf("HttpServerObject cannot listen on %s: not an IP address", bindAddress.toRawUTF8());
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
        acceptNext(*this, local.acceptor);
        local.io.run();
    }
    std::lock_guard<std::mutex> held(serverLock);
    server = nullptr;
}

bool HttpServerObject::admits(const std::string& peer, const std::string& origin, const std::string& fetchSite,
                              const HttpServerRequest& request)
{
    const bool webPage = controlaccess::isFromWebPage(origin, fetchSite);
    if (controlaccess::isLoopbackAddress(peer) && ! webPage)
        return true;
    juce::var command;
    if (request.method == "POST")
        command = parseCommand(textFromBytes(request.body.data(), request.body.size()));
    if (controlaccess::peerMayAsk(request.method, request.path, command))
        return true;
    // One line per peer: a peer that keeps trying must not flood the log.
    const auto who = peer + (webPage ? " (a web page)" : "");
    if (refusedPeers.size() < maxLoggedPeers && refusedPeers.insert(who).second)
        logPrintf("HttpServerObject refuses %s: from another host only a peer console's decoder commands are taken",
                  who.c_str());
    return false;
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
    callListeners(parseCommand(textFromBytes(request.body.data(), request.body.size())));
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
    juce::String document;
    if (ServicesSiteAccess::use([&](ServicesSiteAccess& sites) { document = sites.buildSiteListJson(siteId); }))
        reply = std::string(documentHeader) + document.toStdString();
}

void HttpServerObject::handleDefault(const HttpServerRequest&, std::string& reply)
{
    reply = shortReply;
}
