/*
 * Holds the groundwork that libcurl transfers share: process-wide settings, common handle options,
 * a watch on login challenges, tracking of open sockets, and time limits. applyCommonOptions
 * prepares a handle and resets the LoginGuard for one transfer; the guard then follows that
 * transfer's responses through headerCallback and can end it from there. TransferSockets lets
 * another thread break a blocked transfer by shutting down its sockets. The default timings and
 * the CA path sit under one lock and are handed out as copies, while the control port is a lone
 * atomic.
 */
#include "NetworkSupport.h"
#include "DigestLogins.h"
#include "FileRead.h"
#include "HostAddressList.h"
#include "LogRedaction.h"
#include "Logging.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Guards the three settings below; the functions that use them copy values in or out while holding
// it.
std::mutex settingsLock;
NetworkTimings defaultTimings;
// True once the CA path is settled, either by a setter call or by the first look at the
// environment; after that the environment is not read again.
bool caFromEnvironmentRead = false;
juce::String caFile;
}

NetworkTimings NetworkTimings::defaults()
{
    // The returned copy is made before the lock is released, so a later setDefaults does not alter
    // timings already handed out.
    std::lock_guard<std::mutex> held(settingsLock);
    return defaultTimings;
}

void NetworkTimings::setDefaults(const NetworkTimings& timings)
{
    std::lock_guard<std::mutex> held(settingsLock);
    defaultTimings = timings;
}

namespace network
{
void setTrustedCaFile(const juce::String& pemFile)
{
    std::lock_guard<std::mutex> held(settingsLock);
    // Set even for an empty path, so that an explicit choice, including none, is not replaced by
    // the environment variable later.
    caFromEnvironmentRead = true;
    caFile = pemFile;
}

juce::String trustedCaFile()
{
    std::lock_guard<std::mutex> held(settingsLock);
    if (! caFromEnvironmentRead)
    {
        caFromEnvironmentRead = true;
        if (const char* env = std::getenv("BT_TLS_CA_FILE"))
            caFile = juce::String(env);
    }
    return caFile;
}

namespace
{
// Zero until setOwnControlPort is called; isOwnControlServer answers false for it, so nothing is
// refused before then.
std::atomic<int> ownControlPort { 0 };

// libcurl calls this once the connection stands but before the request is sent, so the check sees
// the address really reached, whatever host name led there.
int refuseOwnControlServer(void*, char* primaryIp, char*, int primaryPort, int)
{
    if (! isOwnControlServer(primaryIp != nullptr ? primaryIp : "", primaryPort))
        return CURL_PREREQFUNC_OK;
    // One log line per process, however often a transfer is retried.
    static std::atomic<bool> logged { false };
    if (! logged.exchange(true))
        logPrintf("A transfer to this console's own control server (%s port %d) is refused", primaryIp, primaryPort);
    return CURL_PREREQFUNC_ABORT;
}
}

void setOwnControlPort(int port)
{
    ownControlPort = port;
}

bool isOwnControlServer(const std::string& address, int port)
{
    // The port is compared first, so ordinary transfers skip listing the interfaces.
    if (port <= 0 || port != ownControlPort.load())
        return false;
    if (isLoopbackText(address))
        return true;
    const auto canonical = canonicalAddress(address);
    const auto own = localInterfaceAddresses();
    return ! canonical.empty() && std::find(own.begin(), own.end(), canonical) != own.end();
}

void ensureCurlInitialised()
{
    // Threads that arrive during the first call wait until it has finished, so none goes on with
    // libcurl half initialised.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Turns a failed certificate check into words that finish a sentence, and gives an empty string
// for any other result.
juce::String certificateRefusal(CURL* curl, int curlResult, const char* errorDetail)
{
    static_assert(transferErrorSize >= CURL_ERROR_SIZE);
    if (curlResult != CURLE_PEER_FAILED_VERIFICATION)
        return {};
    // libcurl checks the name itself once the chain is good, and says so only in its detail.
    if (errorDetail != nullptr && juce::String(errorDetail).containsIgnoreCase("host name"))
        return "made out for another host name";
    // Stays 0 without a handle, which leads to the general wording in the default case.
    long verify = 0;
    if (curl != nullptr)
        curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify);
    switch (verify)
    {
        case 9: return "not valid yet";      // X509_V_ERR_CERT_NOT_YET_VALID
        case 10: return "expired";           // X509_V_ERR_CERT_HAS_EXPIRED
        default: return "not from an authority this console trusts";
    }
}

void applyCommonOptions(CURL* curl, LoginGuard& guard, const char* origin, const juce::String& url, const juce::String& user,
                        const juce::String& password)
{
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, (long) CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The library opens the file at every connection: a named pipe there would hold each
    // request until another program opened it. Without it the system's CAs are trusted.
    const auto ca = trustedCaFile();
    if (ca.isNotEmpty() && isRegularFile(juce::File(ca)))
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.toRawUTF8());
    else if (ca.isNotEmpty())
    {
        static std::atomic<bool> told { false };
        if (! told.exchange(true))
            logPrintf("Network: the trusted CA file %s is not a regular file and is not used", ca.toRawUTF8());
    }

    // The guard is filled before the login options are set, because digestOnly decides which
    // methods libcurl may use below.
    guard.origin = origin;
    guard.https = url.trimStart().startsWithIgnoreCase("https://");
    const auto device = credentials::endpointOf(url, guard.https);
    guard.host = device.host;
    guard.port = device.port;
    guard.digestOnly = credentials::digestRequired(device, guard.https);
    // A device already known to require Digest counts as having asked, so a weaker challenge is
    // refused from its very first response.
    guard.digestAsked = guard.digestOnly;
    guard.status = 0;
    guard.weakerMethod = {};
    guard.digestInResponse = false;
    guard.refused = false;
    // Digest alone makes libcurl send a POST's first pass with an empty body, counting on a 401
    // to send it whole: a peer that asks no login (another console's control server, a device
    // left open) answers that empty request, and the command is lost or arrives empty and then
    // again. With CURLAUTH_ONLY the first pass goes out whole, as with any method allowed; a
    // login is still answered with Digest alone.
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, guard.digestOnly ? (long) (CURLAUTH_DIGEST | CURLAUTH_ONLY) : (long) CURLAUTH_ANY);
    // libcurl copies string options, so these pointers need not outlive the call.
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.toRawUTF8());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.toRawUTF8());
    // Keeps libcurl from using signals for its time-outs, which would not suit a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, refuseOwnControlServer);
}

// Takes one header line at a time and returns false to end the transfer. One transfer can bring
// several responses, for instance a 401 and then the answer to the login, all through the same
// guard.
bool LoginGuard::headerLine(const char* data, size_t size)
{
    const auto line = juce::String::fromUTF8(data, (int) size).trim();
    if (line.isEmpty())
    {
        endOfResponse();
        // With digestOnly libcurl has no weaker method to use, so the transfer may run on to its
        // 401. Otherwise any method is allowed: if a first 401 asked for Digest and a second
        // offers only Basic, the transfer must stop here, before libcurl answers it.
        return ! refused || digestOnly;
    }
    if (line.startsWith("HTTP/"))
    {
        // "HTTP/1.1 401 Unauthorized" gives 401. The fields of a single response start afresh
        // here, while digestAsked and refused last for the whole transfer.
        status = line.fromFirstOccurrenceOf(" ", false, false).getIntValue();
        weakerMethod = {};
        digestInResponse = false;
        return true;
    }
    const int colon = line.indexOfChar(':');
    if (colon <= 0 || ! line.substring(0, colon).trim().equalsIgnoreCase("WWW-Authenticate"))
        return true;
    // One header may hold several challenges: "Basic realm="a", Digest realm="b", nonce=...".
    // A piece whose first word has no '=' names a method.
    for (const auto& piece : juce::StringArray::fromTokens(line.substring(colon + 1), ",", "\""))
    {
        // Commas inside quotes do not split, so qop="auth,auth-int" stays one piece and is passed
        // over for its '='.
        const auto word = piece.trim().upToFirstOccurrenceOf(" ", false, false);
        if (word.isEmpty() || word.containsChar('='))
            continue;
        if (word.equalsIgnoreCase("Digest"))
            digestInResponse = true;
        else if (weakerMethod.isEmpty())
            weakerMethod = word;
    }
    return true;
}

void LoginGuard::endOfResponse()
{
    if (status != 401)
        return;
    const credentials::Endpoint device { host, port };
    if (digestInResponse)
    {
        // Digest wins when a response offers it beside a weaker method, so weakerMethod is then
        // ignored.
        digestAsked = true;
        if (credentials::noteDigestAsked(device, https))
            logPrintf("%s: %s:%d asks for a Digest login; it gets no weaker one from now on", origin,
                      device.host.toRawUTF8(), device.port);
        return;
    }
    // A device that never asked for Digest may still get a weaker login; the refused flag keeps
    // the report to one per transfer.
    if (! digestAsked || weakerMethod.isEmpty() || refused)
        return;
    refused = true;
    logPrintf("%s: %s:%d asked for a %s login after asking for Digest; the password was not sent", origin,
              device.host.toRawUTF8(), device.port, weakerMethod.toRawUTF8());
    credentials::reportWeakerLoginRefused(device, https, weakerMethod);
}

size_t LoginGuard::headerCallback(char* data, size_t size, size_t count, void* guard)
{
    const size_t n = size * count;
    // A count other than n, here 0, makes libcurl fail the transfer.
    return static_cast<LoginGuard*>(guard)->headerLine(data, n) ? n : 0;
}

void TransferSockets::attach(CURL* curl)
{
    // The lambdas are stored as typed function pointers first, since curl_easy_setopt is variadic
    // and would not convert them. This object must outlive the sockets opened through it, as
    // libcurl keeps the pointer to it.
    curl_opensocket_callback open = [](void* self, curlsocktype, curl_sockaddr* address) -> curl_socket_t {
        const int fd = static_cast<TransferSockets*>(self)->openSocket(address->family, address->socktype, address->protocol);
        return fd >= 0 ? fd : CURL_SOCKET_BAD;
    };
    curl_closesocket_callback close = [](void* self, curl_socket_t fd) { return static_cast<TransferSockets*>(self)->closeSocket(fd); };
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, close);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
}

int TransferSockets::openSocket(int family, int type, int protocol)
{
    const std::lock_guard<std::mutex> held(lock);
    // After an abort no new connection can open; attach passes the -1 on as CURL_SOCKET_BAD. The
    // test shares the lock with abort, so a socket is either listed in time to be shut down or not
    // made.
    if (aborted)
        return -1;
    const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd >= 0)
        sockets.push_back(fd);
    return fd;
}

int TransferSockets::closeSocket(int fd)
{
    // Closed under the lock, so that abort never shuts down a number the system gave out again.
    const std::lock_guard<std::mutex> held(lock);
    sockets.erase(std::remove(sockets.begin(), sockets.end(), fd), sockets.end());
    return ::close(fd);
}

// Shuts the sockets down without closing them: blocked reads and writes end at once, while each
// descriptor remains libcurl's to close through closeSocket.
void TransferSockets::abort()
{
    const std::lock_guard<std::mutex> held(lock);
    aborted = true;
    for (int fd : sockets)
        ::shutdown(fd, SHUT_RDWR);
}

void releaseThreadTlsState()
{
    // Frees what OpenSSL keeps for the calling thread only, so it has to run on the thread that
    // made the transfers.
    OPENSSL_thread_stop();
}

juce::String redactForLog(const juce::String& text)
{
    return juce::String::fromUTF8(redactSecretsForLog(text.toStdString()).c_str());
}

int64_t monotonicMillis()
{
    // The steady clock does not jump when the system time is set; its values serve for measuring
    // spans, not as dates.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

juce::String requestUrl(const char* origin, bool https, const juce::String& host, const juce::String& path)
{
    juce::String url;
    if (https)
    {
        logPrintf("%s: Using https protocol", origin);
        url = "https://";
    }
    else
    {
        url = "http://";
    }
    // The host is added as given, so a port must already be part of it, and the path must bring
    // its own leading slash.
    url << host << path;
    return url;
}

void RequestDeadline::start(int firstDataMs)
{
    // No byte count equals -1, so the first call of expired always notes a change, even at 0
    // bytes.
    lastBytes = -1;
    deadline = monotonicMillis() + firstDataMs;
}

// With start(10000) at time 0 and a stall limit of 3000, silence expires at 9950, as the last 50
// ms count as over. If 500 bytes are first seen at 4000, the deadline moves to 7000. A changed
// count returns false even past the deadline, and a count of 0 leaves the first-data deadline as
// it is.
bool RequestDeadline::expired(int64_t bytesSoFar, int stallMs)
{
    const auto now = monotonicMillis();
    if (bytesSoFar != lastBytes)
    {
        lastBytes = bytesSoFar;
        if (bytesSoFar > 0)
            deadline = now + stallMs;
        return false;
    }
    return deadline - now <= 50;
}
}
