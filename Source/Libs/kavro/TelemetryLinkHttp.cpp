/*
 * Sends queued command texts to the device as the chunked body of a POST, from a thread that
 * starts with the object. addCommand queues a text and wakes the thread; run steps through the
 * states and calls runPost, which blocks inside libcurl while readCallback takes texts off the
 * queue. The queue and the credentials are shared with callers under commandLock, while the replay
 * copy, the deadline and the upload count belong to the sender's thread alone. Once ErrorStop or
 * TimeoutStop is reached, nothing here leaves it.
 */
#include "TelemetryLinkHttp.h"
#include "Logging.h"
#include "NetworkSupport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
constexpr const char* telemPath = "/telem.cgi";
constexpr int pollSliceMs = 10;
constexpr size_t replayLimitBytes = 64 * 1024;
// Time for the connection and the first bytes of a POST, then for each stall of the upload.
constexpr int connectMs = 30000;
constexpr int stallMs = 10000;
constexpr int deadlineMarginMs = 50;
}

// The thread runs before the owner has set host. That works because run reads host only after a
// command is queued, and addCommand queues none while host is empty.
HttpTelemObject::HttpTelemObject() : juce::Thread("sendkey")
{
    startThread();
}

HttpTelemObject::~HttpTelemObject()
{
    // The exit flag is set before the event is signalled, so a thread woken from commandEvent sees
    // it at once. The wait has no limit because the callbacks use this object's members until
    // curl_easy_perform returns.
    signalThreadShouldExit();
    commandEvent.signal();
    waitForThreadToExit(-1);
}

void HttpTelemObject::setUsername(const juce::String& user)
{
    const juce::ScopedLock held(commandLock);
    userName = user;
}

void HttpTelemObject::setPassword(const juce::String& password)
{
    const juce::ScopedLock held(commandLock);
    passWord = password;
}

int HttpTelemObject::addCommand(const juce::String& text)
{
    {
        const juce::ScopedLock held(commandLock);
        if (host.isEmpty())
            return 0;
        commands.push_back(text);
    }
    // Signalled after the lock is released, so the woken thread does not run straight into a held
    // commandLock.
    commandEvent.signal();
    return 0;
}

// Commands leave from the front, which keeps their order. Only the sender's thread removes any, so
// one that hasCommand has reported is still queued when the POST starts to read.
bool HttpTelemObject::takeCommand(juce::MemoryBlock& out, size_t room)
{
    const juce::ScopedLock held(commandLock);
    if (commands.empty())
        return false;
    const auto& text = commands.front();
    const auto bytes = text.getNumBytesAsUTF8();
    // A command is never split across two reads of the body.
    if (bytes >= room)
        return false;
    out.replaceAll(text.toRawUTF8(), bytes);
    commands.pop_front();
    return true;
}

bool HttpTelemObject::hasCommand()
{
    const juce::ScopedLock held(commandLock);
    return ! commands.empty();
}

bool HttpTelemObject::deadlineNear() const
{
    // With the 10000 ms stall limit and the 50 ms margin this turns true 9950 ms after the last
    // progress.
    return deadline - network::monotonicMillis() <= deadlineMarginMs;
}

// Feeds the body to libcurl: first what must be replayed, then one queued text per call. It blocks
// while the queue is empty, and progressCallback runs on this same thread, so the loop has to
// check the exit flag and the deadline itself.
size_t HttpTelemObject::readCallback(char* buffer, size_t size, size_t count, void* self)
{
    auto& t = *static_cast<HttpTelemObject*>(self);
    const size_t room = size * count;
    if (t.replaying)
    {
        const size_t n = std::min(room, t.sentBody.getSize() - t.replayPos);
        std::memcpy(buffer, static_cast<const char*>(t.sentBody.getData()) + t.replayPos, n);
        t.replayPos += n;
        if (t.replayPos >= t.sentBody.getSize())
            t.replaying = false;
        if (n > 0)
            return n;
    }
    // The idle time starts afresh on each call. With 2000 ms, a text that arrives after 1500 ms is
    // sent, and the next call again waits up to 2000 ms.
    const auto idleEnd = network::monotonicMillis() + t.idleEndMs.load();
    while (! t.threadShouldExit())
    {
        juce::MemoryBlock next;
        if (t.takeCommand(next, room))
        {
            std::memcpy(buffer, next.getData(), next.getSize());
            // The last text may carry the copy past the limit: at 65530 bytes a 10-byte text is
            // still appended, which gives 65540, and seekCallback then refuses a replay.
            if (t.sentBody.getSize() < replayLimitBytes)
                t.sentBody.append(next.getData(), next.getSize());
            else
                t.sentBody.setSize(replayLimitBytes + 1);   // too long to replay: marks it
            return next.getSize();
        }
        if (t.deadlineNear())
        {
            logPrintf("HttpTelemObject NS_Timeout");
            return CURL_READFUNC_ABORT;
        }
        // The body ends here, so the device gets a complete request to act on; the next
        // command opens the next POST.
        if (network::monotonicMillis() >= idleEnd)
            return 0;
        t.commandEvent.wait(pollSliceMs);
    }
    return CURL_READFUNC_ABORT;
}

size_t HttpTelemObject::writeCallback(char*, size_t size, size_t count, void*)
{
    // The answer's body is dropped, but its full size must be returned: libcurl takes a smaller
    // count as a write error and ends the transfer.
    return size * count;
}

size_t HttpTelemObject::headerCallback(char* data, size_t size, size_t count, void* self)
{
    auto& t = *static_cast<HttpTelemObject*>(self);
    const size_t n = size * count;
    // Returning 0 for a header line makes libcurl fail with a write error, which runPost turns
    // into ErrorStop through its default case.
    if (! t.loginGuard.headerLine(data, n))
        return 0;
    // The headers of a 401 round set this too, so it says nothing about success; runPost decides
    // that after the transfer.
    t.state = State::HeaderReceived;
    const auto line = juce::String::fromUTF8(data, (int) n).trimEnd();
    if (line.isNotEmpty())
        logPrintf("Header: %s", line.toRawUTF8());
    return n;
}

int HttpTelemObject::progressCallback(void* self, long long, long long, long long, long long upNow)
{
    auto& t = *static_cast<HttpTelemObject*>(self);
    if (t.threadShouldExit())
        return 1;
    // A change in either direction counts as progress. Once the last byte has gone the count
    // stands still, so the device's answer has to arrive before the same deadline.
    if (upNow != t.uploaded)
    {
        t.uploaded = upNow;
        t.deadline = network::monotonicMillis() + stallMs;
        return 0;
    }
    if (t.deadlineNear())
    {
        logPrintf("HttpTelemObject NS_Timeout");
        return 1;
    }
    return 0;
}

int HttpTelemObject::seekCallback(void* self, long long offset, int origin)
{
    auto& t = *static_cast<HttpTelemObject*>(self);
    // Only a rewind to the very start can be served, and only while sentBody holds the whole body.
    // After a refusal libcurl fails the request instead of sending a body that lacks its
    // beginning.
    if (origin != SEEK_SET || offset != 0 || t.sentBody.getSize() > replayLimitBytes)
        return CURL_SEEKFUNC_CANTSEEK;
    t.replayPos = 0;
    t.replaying = t.sentBody.getSize() > 0;
    return CURL_SEEKFUNC_OK;
}

void HttpTelemObject::runPost(void* handle, const juce::String& url)
{
    auto* curl = static_cast<CURL*>(handle);
    juce::String user, pass;
    {
        // Copied under the lock, so new credentials take effect with the next POST and not in the
        // running one.
        const juce::ScopedLock held(commandLock);
        user = userName;
        pass = passWord;
    }
    // The reset clears the options but keeps live connections, so a later POST can reuse one. It
    // must come before applyCommonOptions, whose settings it would wipe.
    curl_easy_reset(curl);
    network::applyCommonOptions(curl, loginGuard, "HttpTelemObject", url, user, pass);
    curl_easy_setopt(curl, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &HttpTelemObject::readCallback);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &HttpTelemObject::seekCallback);
    curl_easy_setopt(curl, CURLOPT_SEEKDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpTelemObject::writeCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpTelemObject::headerCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpTelemObject::progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    // The body's length is unknown when the POST starts, hence chunked. The empty Expect header
    // keeps libcurl from waiting for a 100 answer before it sends the body. libcurl does not copy
    // the list, so it is freed only after the transfer.
    struct curl_slist* headers = curl_slist_append(nullptr, "Transfer-Encoding: chunked");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // A leftover sentBody would let an authentication round send the previous POST's commands a
    // second time.
    sentBody.reset();
    replayPos = 0;
    replaying = false;
    uploaded = 0;
    deadline = network::monotonicMillis() + connectMs;

    logPrintf("HttpTelemObject: Connecting");
    const auto rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    code = (int) status;
    curl_slist_free_all(headers);
    if (threadShouldExit())
        return;

    // An answer has left the state at HeaderReceived through headerCallback, so success must set
    // Sending again, or run would clear the queue.
    switch (rc)
    {
        case CURLE_OK:
            // The body ended after idle time and the device answered that whole request:
            // a success keeps the sender going, any other answer stops it.
            if (status >= 200 && status < 300)
                state = State::Sending;
            else
            {
                logPrintf("HttpTelemObject Response_Code %d", (int) status);
                state = State::ErrorStop;
            }
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            if (state == State::Starting || state == State::HeaderReceived)
                state = State::TimeoutStop;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            lastError = curl_easy_strerror(rc);
            logPrintf("HttpTelemObject Error %d %s", (int) rc, lastError.toRawUTF8());
            state = State::TimeoutStop;
            break;
        case CURLE_GOT_NOTHING:
            lastError = curl_easy_strerror(rc);
            logPrintf("Error GOT NOTHING %d %s", (int) rc, lastError.toRawUTF8());
            state = State::TimeoutStop;
            break;
        default:
            lastError = curl_easy_strerror(rc);
            logPrintf("Error %d %s", (int) rc, lastError.toRawUTF8());
            state = State::ErrorStop;
            break;
    }
    if (state == State::ErrorStop || state == State::TimeoutStop)
        logPrintf("HttpTelemObject: stopped, later commands are dropped");
}

void HttpTelemObject::run()
{
    network::ensureCurlInitialised();
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
    {
        logPrintf("HttpTelemObject: no transfer handle");
        return;
    }
    lastError.clear();
    code = 0;
    juce::String url;
    while (! threadShouldExit())
    {
        switch (state.load())
        {
            case State::Connect:
            {
                // Nothing is opened before there is a host and something to send.
                if (! hasCommand())
                {
                    commandEvent.wait(50);
                    break;
                }
                logPrintf("HttpTelemObject: Connect");
                juce::String target;
                {
                    const juce::ScopedLock held(commandLock);
                    target = host;
                }
                // Built once for all POSTs: no state leads back to Connect, so later changes of
                // host or https do not reach it.
                url = network::requestUrl("HttpTelemObject", https.load(), target, telemPath);
                logPrintf("HttpTelemObject: %s", network::redactForLog(url).toRawUTF8());
                state = State::Starting;
                code = 0;
                uploaded = 0;
                deadline = network::monotonicMillis() + connectMs;
                break;
            }
            case State::Starting:
            {
                const int status = code.load();
                if (status != 100)
                    logPrintf("NetworkObject RESPONSE_CODE %d", status);
                state = State::Sending;
                break;
            }
            case State::Sending:
                // No empty POSTs while nothing is queued.
                if (! hasCommand())
                    commandEvent.wait(50);
                else
                    runPost(curl, url);
                break;
            case State::HeaderReceived:
            case State::ErrorStop:
            case State::TimeoutStop:
            {
                // Silent from now on; what arrives is not kept.
                const juce::ScopedLock held(commandLock);
                // Cleared on every turn so the queue cannot grow. The lock's scope ends before the
                // wait, so addCommand is not held up for those 10 ms.
                commands.clear();
            }
                wait(10);
                break;
        }
    }
    // Cleanup may still close a kept TLS connection, so it comes before the thread's TLS state is
    // released.
    curl_easy_cleanup(curl);
    logPrintf("HttpTelemObject Terminating");
    network::releaseThreadTlsState();
}
