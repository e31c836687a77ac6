#pragma once
// What every HTTP transfer of the console shares: time limits, trusted CA, libcurl set-up,
// log redaction and the clock the stall checks use.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

typedef void CURL;

// Time limits of the HTTP objects. The defaults are the device-facing values; tests make them
// short. Objects copy the defaults when they are created.
struct NetworkTimings
{
    int connectTimeoutSeconds = 5;
    int streamFirstDataMs = 10000;     // stream reader: first data after connecting
    int requestFirstDataMs = 20000;    // request, list and file objects: first data
    int stallMs = 10000;               // any later gap without new bytes
    int delayedReconnectMs = 30000;    // stream reader: wait after repeated time-outs and on 503
    int retries = 4;                   // stream reader: time-out and authentication retries
    int64_t streamQueueBytes = 64 * 1024 * 1024;   // stream reader: received bytes held for the packet thread

    static NetworkTimings defaults();
    static void setDefaults(const NetworkTimings& timings);
};

namespace network
{
// A CA certificate file (PEM) that TLS peers are verified against instead of the system's
// store; empty means the system's. Starts from the environment variable BT_TLS_CA_FILE.
// Verification itself is never turned off.
void setTrustedCaFile(const juce::String& pemFile);
juce::String trustedCaFile();

// Process-wide libcurl initialisation (once, thread-safe).
void ensureCurlInitialised();

// Every text that tells of a peer certificate the verification refused begins with this.
inline constexpr const char* certificateRefusedText = "Certificate refused";
// Size of the detail buffer a transfer gives libcurl (CURLOPT_ERRORBUFFER, CURL_ERROR_SIZE).
inline constexpr size_t transferErrorSize = 256;
// What the refused certificate of a transfer that ended with `curlResult` is, in the words the
// operator reads: "made out for another host name", "expired", "not valid yet" or "not from an
// authority this console trusts". Empty when the transfer ended otherwise. `errorDetail` is the
// transfer's CURLOPT_ERRORBUFFER text.
juce::String certificateRefusal(CURL* curl, int curlResult, const char* errorDetail);

// What one transfer may answer a login challenge with, and what its device asks for. A device
// (host, port and scheme) that has once asked for Digest gets Digest or nothing from then on:
// a challenge turned into Basic on the way would otherwise get the password in clear. Every
// header line of the transfer goes through headerLine; a transfer with no header callback of
// its own uses this one's. Used by the transfer's thread only.
class LoginGuard
{
public:
    // Every header line; false ends the transfer at once (return 0 from the header callback):
    // the device asked for Digest earlier in this transfer and now asks for a weaker login,
    // which libcurl would otherwise answer before the transfer could be restricted.
    bool headerLine(const char* data, size_t size);
    static size_t headerCallback(char* data, size_t size, size_t count, void* guard);

    // Whether the last transfer was refused a weaker login (logged and told to the site).
    bool refusedWeakerLogin() const { return refused; }
    // What the user reads for such a transfer.
    static constexpr const char* refusalText = "Login refused: the device asked for a weaker login than Digest";

private:
    friend void applyCommonOptions(CURL*, LoginGuard&, const char*, const juce::String&, const juce::String&,
                                   const juce::String&);
    void endOfResponse();

    const char* origin = "";
    juce::String host;            // the device: host (lower case) and port of the URL
    int port = 0;
    bool https = false;
    bool digestOnly = false;      // restricted to Digest when the transfer began
    bool digestAsked = false;     // the device asked for Digest in this transfer
    int status = 0;               // of the response whose headers are arriving
    juce::String weakerMethod;    // a method other than Digest that response asked for
    bool digestInResponse = false;
    bool refused = false;
};

// HTTP/1.1, peer and host verification on (with the trusted CA), no signals, and the login for
// the transfer's URL: any authentication method the device offers, or Digest alone for a device
// that has asked for it before. `origin` names the object in the log.
void applyCommonOptions(CURL* curl, LoginGuard& guard, const char* origin, const juce::String& url, const juce::String& user,
                        const juce::String& password);

// The port this console's control server listens on, once it does (0: none). A transfer that
// reaches that port on an address of this host is ended before it sends anything: an address
// from a layout, a site or a map could otherwise make the console send itself a request.
void setOwnControlPort(int port);
bool isOwnControlServer(const std::string& address, int port);

// Ends the TLS library's per-thread state of a worker thread that ran transfers.
void releaseThreadTlsState();

// The sockets of a transfer, for ending it at once from another thread: while a peer says
// nothing, libcurl looks at its progress callback (where a cancel is seen) only about every
// 200 ms, but a socket shut down wakes it at once. Outlives the easy handle it is attached to.
class TransferSockets
{
public:
    // The transfer's sockets are opened and closed through this object from now on.
    void attach(CURL* curl);
    // Shuts every open socket down; a socket the transfer opens later is refused.
    void abort();

    int openSocket(int family, int type, int protocol);
    int closeSocket(int fd);

private:
    std::mutex lock;
    std::vector<int> sockets;
    bool aborted = false;
};

// A path, query or URL fit for the log or a message: the log's own redaction (LogRedaction.h),
// so values of keys that begin with "pass" (any case) and the password part of
// "user:password@" become "***".
juce::String redactForLog(const juce::String& text);

// Monotonic milliseconds for deadlines.
int64_t monotonicMillis();

// "http://" or "https://", then host and path; `origin` names the object in the log line
// that notes a TLS transfer.
juce::String requestUrl(const char* origin, bool https, const juce::String& host, const juce::String& path);

// The time limits of one request transfer as libcurl's progress callback sees them: no first
// byte within the first-data time, or no new byte for the stall time after data came, ends it.
class RequestDeadline
{
public:
    void start(int firstDataMs);
    // True when the transfer is to be aborted.
    bool expired(int64_t bytesSoFar, int stallMs);

private:
    int64_t deadline = 0;
    int64_t lastBytes = -1;
};
}
