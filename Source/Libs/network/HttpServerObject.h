#pragma once
// The console's embedded HTTP control server ("httpRcv"): JSON commands, the decoder layout
// and the site list, so that another console's HD decoder view can drive this one. Runs its
// accept loop on its own thread and serves one request at a time there; commands go
// unchanged to the listeners, on that thread. Requests are held to what their sender may ask
// (ControlServerAccess.h, ControlToken.h); the rest is refused with 403. Connections are capped overall and
// per peer, and accepting pauses while the process is out of descriptors.
#include "HostAddressList.h"
#include "HttpServerRoutes.h"
#include "ListenerSet.h"
#include "Logging.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>

class HttpServerObject : private juce::Thread
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onHttpCommand(const juce::var& command, int reserved) = 0;
    };

    // Replies, byte for byte; no Content-Length, the connection closes after each.
    static constexpr const char* shortReply = "HTTP/1.0 200 OK\r\n\r\n";
    static constexpr const char* refusedReply = "HTTP/1.0 403 Forbidden\r\n\r\n";
    static constexpr const char* documentHeader = "HTTP/1.0 200 Document follows\r\n"
                                                  "Content-type:application/json\r\n"
                                                  "Server:JXO-Web\r\n"
                                                  "X-Frame-Options:SAMEORIGIN\r\n\r\n";
    // A request that has not arrived whole by then is dropped, so one silent client cannot
    // hold the single-request server.
    static constexpr int requestTimeoutSeconds = 10;
    // A command's largest size. The largest real one is the camera group a peer's decoder view
    // forwards for a layout of 64 windows (every camera with its site's address and presets),
    // some tens of kilobytes; a body beyond this is not read and the connection is closed. (A
    // command in a GET's query is held to the header limit, 8 KB.)
    static constexpr size_t maxBodyBytes = 256 * 1024;
    // Deeper JSON is taken as not JSON: the framework's parser recurses once per level.
    static constexpr int maxJsonDepth = 200;
    static constexpr int defaultMaxSessions = 256;
    static constexpr int defaultMaxSessionsPerPeer = 32;
    // While accepting fails (no descriptor left), it pauses this long at first, twice as long
    // after each further failure, up to the longest pause.
    static constexpr int firstAcceptPauseMs = 50;
    static constexpr int longestAcceptPauseMs = 2000;

    struct Config
    {
        juce::String bindAddress;   // "httpRcvAddress"; empty listens on all interfaces
        juce::String peerHosts;     // "httpPeerHosts": the peer consoles' addresses
        int maxSessions = defaultMaxSessions;                 // "httpMaxSessions"
        int maxSessionsPerPeer = defaultMaxSessionsPerPeer;   // "httpMaxSessionsPerPeer"
        // The token a program of this host sends (ControlToken.h), read or made when the
        // server starts; with none, this host's programs get what a listed peer gets.
        juce::File tokenFile;
    };

    // An empty address listens on all interfaces.
    HttpServerObject(const juce::String& threadName, int port, const juce::String& bindAddress = {});
    HttpServerObject(const juce::String& threadName, int port, const Config& config);
    ~HttpServerObject() override;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    // (Re)starts the server thread; stop ends it and waits.
    void start();
    void stop();
    int getPort() const { return port; }
    const juce::String& getBindAddress() const { return config.bindAddress; }
    const HostAddressList& getPeerHosts() const { return peerHosts; }
    bool isRunning() const { return isThreadRunning(); }

    // The command text as a var: void when it is not JSON or nests too deeply.
    static juce::var parseCommand(const juce::String& text);

private:
    struct Server;

    void run() override;
    void stopServer();
    void setUpRoutes();
    void handleJsonQuery(const HttpServerRequest& request, std::string& reply);
    void handleJsonPost(const HttpServerRequest& request, std::string& reply);
    void handleLayout(const HttpServerRequest& request, std::string& reply);
    void handleCameraList(const HttpServerRequest& request, std::string& reply);
    void handleDefault(const HttpServerRequest& request, std::string& reply);
    void callListeners(const juce::var& command);
    // The command in a POST's body, parsed once for its admission and its handler.
    juce::var bodyCommand(const HttpServerRequest& request);
    // Forgets what one request left (its parsed body, a shared reply body not taken) once it has
    // been dealt with.
    struct RequestScope
    {
        explicit RequestScope(HttpServerObject& o) : owner(o) {}
        ~RequestScope()
        {
            owner.parsedBodyOf = nullptr;
            owner.parsedBody = juce::var();
            owner.sharedReplyBody.reset();
        }
        HttpServerObject& owner;
    };

    struct Asker
    {
        std::string peer;           // the connection's remote address
        std::string localAddress;   // the address it came in on
        std::string host;           // the Host header, empty when missing or given twice
        std::string origin, fetchSite;
        std::string token;          // the token header, empty when missing or given twice
    };
    // Whether the request may be served, on the server thread; logs a refused peer once.
    bool admits(const Asker& asker, const HttpServerRequest& request);
    void logRefusal(const std::string& who, int reason, const std::string& host);
    // "on_error" lines, at most one of each code an interval.
    void logError(int code);

    static constexpr size_t maxLoggedPeers = 256;

    const int port;
    const Config config;
    const HostAddressList peerHosts;
    std::set<std::string> refusedPeers;   // server thread only
    std::string token;                    // server thread only, read in run()
    const HttpServerRequest* parsedBodyOf = nullptr;   // server thread only
    juce::var parsedBody;
    // Set by a handler whose reply ends with a document shared by all its readers (the site
    // list): the session sends it after the reply's bytes, without a copy of its own.
    std::shared_ptr<const std::string> sharedReplyBody;
    LogThrottle throttle;
    ListenerSet<Listener> listeners;
    HttpServerRoutes routes;
    std::mutex serverLock;
    Server* server = nullptr;   // lives in run(); stopServer reaches it under serverLock

    friend struct HttpServerSession;
    friend struct HttpServerAcceptor;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HttpServerObject)
};
