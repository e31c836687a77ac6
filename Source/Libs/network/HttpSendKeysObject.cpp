#include "HttpSendKeysObject.h"
#include "Utilities.h"
#include "Logging.h"

#include <curl/curl.h>

#include <cstring>

namespace
{
constexpr int firstDataMs = 30000;
constexpr size_t replayLimitBytes = 64 * 1024;
constexpr int retryRestMs = 500;
}

HttpSendKeysObject::HttpSendKeysObject() : juce::Thread("sendkey"), timings(NetworkTimings::defaults())
{
    network::ensureCurlInitialised();
    multi = curl_multi_init();
    startThread();
}

HttpSendKeysObject::~HttpSendKeysObject()
{
    cancelled = true;
    signalThreadShouldExit();
    waitForThreadToExit(-1);
    const juce::ScopedLock held(keyLock);
    keys.clear();
}

void HttpSendKeysObject::setHost(const juce::String& h, int useHttps)
{
    const juce::ScopedLock held(settingsLock);
    host = h;
    https = useHttps != 0;
}

void HttpSendKeysObject::setUsername(const juce::String& user)
{
    const juce::ScopedLock held(settingsLock);
    userName = user;
}

void HttpSendKeysObject::setPassword(const juce::String& pass)
{
    const juce::ScopedLock held(settingsLock);
    password = pass;
}

void HttpSendKeysObject::addKey(const juce::var& key)
{
    {
        const juce::ScopedLock held(settingsLock);
        if (host.isEmpty())
        {
            logPrintf("addkey Host empty");
            return;
        }
    }
    const juce::ScopedLock held(keyLock);
    keys.push_back(key);
}

bool HttpSendKeysObject::hasKeys()
{
    const juce::ScopedLock held(keyLock);
    return ! keys.empty();
}

bool HttpSendKeysObject::openPost()
{
    juce::String url, user, pass;
    {
        const juce::ScopedLock held(settingsLock);
        logPrintf("HttpSendKeysObject: Connect");
        url = network::requestUrl("HttpSendKeysObject", https, host, path);
        if (https)
            logPrintf("HttpSendKeysObject: Using https protocol");
        user = userName;
        pass = password;
    }
    logPrintf("%s", network::redactForLog(url).toRawUTF8());

    CURL* curl = curl_easy_init();
    if (curl == nullptr || multi == nullptr)
        return false;
    network::applyCommonOptions(curl, loginGuard, "HttpSendKeysObject", url, user, pass);
    curl_easy_setopt(curl, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readCallback);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, seekCallback);
    curl_easy_setopt(curl, CURLOPT_SEEKDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_EXPECT_100_TIMEOUT_MS, 100L);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_multi_add_handle(multi, curl);
    easy = curl;

    sentBody.reset();
    replayPosition = 0;
    paused = false;
    finishing = false;
    running = 0;
    responseCode = 0;
    lastUploaded = 0;
    deadline = network::monotonicMillis() + firstDataMs;
    state = Starting;
    return true;
}

void HttpSendKeysObject::drive()
{
    if (state == Starting)
        logPrintf("HttpSendKeysObject: Connecting");
    // Keys queued while the body waited: let the read callback take them now.
    if (paused && hasKeys())
    {
        paused = false;
        curl_easy_pause(easy, CURLPAUSE_CONT);
    }
    curl_multi_perform(multi, &running);
    if (running == 0)
    {
        state = Disconnect;
        return;
    }
    if (state == Starting)
        state = Sending;
    const CURLMcode waited = curl_multi_wait(multi, nullptr, 0, 100, nullptr);
    if (waited != CURLM_OK)
        logPrintf("HttpSendKeysObject curl_multi_wait() failed %d", (int) waited);
}

void HttpSendKeysObject::disconnect()
{
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left))
        if (m->msg == CURLMSG_DONE && m->data.result != CURLE_OK)
            lastError = curl_easy_strerror(m->data.result);
    curl_multi_remove_handle(multi, easy);
    logPrintf("HttpSendKeysObject Disconnected");
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(easy);
    easy = nullptr;
    responseCode = (int) code;

    if (code == 100)
    {
        logPrintf("HttpSendKeysObject Response_Code %d", (int) code);
        state = Connect;
    }
    else if (code == 401)
    {
        if (authRetries > 0)
        {
            logPrintf("NetworkObject Auth Reconnect %d", authRetries);
            --authRetries;
            state = Connect;
        }
        else
            state = Stopped;
    }
    else if (code == 403 || code == 404)
        state = Stopped;
    else
    {
        logPrintf("Response_Code %d", (int) code);
        if (code == 200)
            authRetries = 4;
        else
            juce::Thread::sleep(retryRestMs);   // no device there: do not hammer it with the next key
        state = Idle;
    }
}

void HttpSendKeysObject::run()
{
    while (! threadShouldExit())
    {
        switch (state.load())
        {
            case Connect:
            {
                bool haveHost = false;
                {
                    const juce::ScopedLock held(settingsLock);
                    haveHost = host.isNotEmpty();
                }
                // A POST opens once there is a device and something to send.
                if (! haveHost || ! hasKeys() || ! openPost())
                    juce::Thread::sleep(10);
                break;
            }
            case Starting:
            case Sending:
            case HeaderReceived:
                drive();
                break;
            case Disconnect:
                disconnect();
                break;
            case Idle:
                if (hasKeys())
                    state = Connect;
                else
                    juce::Thread::sleep(10);
                break;
            case Stopped:
            default:
            {
                // The device refused the keys; later ones are dropped rather than kept for ever.
                const juce::ScopedLock held(keyLock);
                keys.clear();
            }
                juce::Thread::sleep(10);
                break;
        }
    }
    logPrintf("HttpSendKeysObject Terminating");
    if (easy != nullptr)
    {
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        easy = nullptr;
    }
    curl_multi_cleanup(multi);
    multi = nullptr;
    network::releaseThreadTlsState();
}

size_t HttpSendKeysObject::readCallback(char* buffer, size_t size, size_t count, void* self)
{
    auto& me = *static_cast<HttpSendKeysObject*>(self);
    const size_t room = size * count;
    // After an authentication round the body starts again with what was already sent.
    if (me.replayPosition < me.sentBody.getSize())
    {
        const size_t n = std::min(room, me.sentBody.getSize() - me.replayPosition);
        std::memcpy(buffer, static_cast<const char*>(me.sentBody.getData()) + me.replayPosition, n);
        me.replayPosition += n;
        return n;
    }
    std::array<uint8_t, 4> record {};
    bool haveKey = false;
    if (room >= 5)
    {
        const juce::ScopedLock held(me.keyLock);
        if (! me.keys.empty())
        {
            record = keyRecord(me.keys.front());
            me.keys.pop_front();
            haveKey = true;
        }
    }
    if (! haveKey)
    {
        if (me.finishing)
            return 0;   // the body ends: the device answers a complete request
        me.paused = true;
        return CURL_READFUNC_PAUSE;
    }
    std::memcpy(buffer, record.data(), record.size());
    if (me.sentBody.getSize() < replayLimitBytes)
        me.sentBody.append(record.data(), record.size());
    me.replayPosition = me.sentBody.getSize();
    return record.size();
}

int HttpSendKeysObject::seekCallback(void* self, int64_t offset, int origin)
{
    auto& me = *static_cast<HttpSendKeysObject*>(self);
    if (origin != SEEK_SET || offset < 0 || (size_t) offset > me.sentBody.getSize() || me.sentBody.getSize() >= replayLimitBytes)
        return CURL_SEEKFUNC_CANTSEEK;
    me.replayPosition = (size_t) offset;
    return CURL_SEEKFUNC_OK;
}

size_t HttpSendKeysObject::writeCallback(char*, size_t size, size_t count, void*)
{
    logPrintf("HttpSendKeysObject write_callback %d", (int) (size * count));
    return size * count;
}

size_t HttpSendKeysObject::headerCallback(char* data, size_t size, size_t count, void* self)
{
    auto& me = *static_cast<HttpSendKeysObject*>(self);
    const size_t n = size * count;
    if (! me.loginGuard.headerLine(data, n))
        return 0;
    me.state = HeaderReceived;
    logPrintf("Header: %s", validUtf8Text(data, n).trimEnd().toRawUTF8());
    return n;
}

int HttpSendKeysObject::progressCallback(void* self, int64_t, int64_t, int64_t, int64_t ulNow)
{
    auto& me = *static_cast<HttpSendKeysObject*>(self);
    if (me.cancelled)
        return 1;
    const auto now = network::monotonicMillis();
    if (ulNow != me.lastUploaded)
    {
        me.lastUploaded = ulNow;
        me.deadline = now + me.timings.stallMs;
        return 0;
    }
    if (me.deadline - now <= 50)
    {
        if (me.finishing)
            return 1;   // the device did not answer the finished body either
        // Keys stopped coming: end the body so the device sees a whole request, then give it
        // the stall time to answer.
        logPrintf("HttpSendKeysObject NS_Timeout");
        me.finishing = true;
        me.deadline = now + me.timings.stallMs;
        if (me.paused)
        {
            me.paused = false;
            curl_easy_pause(me.easy, CURLPAUSE_CONT);
        }
        return 0;
    }
    if (me.paused && me.hasKeys())
    {
        me.paused = false;
        curl_easy_pause(me.easy, CURLPAUSE_CONT);
    }
    return 0;
}
