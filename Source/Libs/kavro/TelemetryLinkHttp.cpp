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
}

HttpTelemObject::HttpTelemObject() : juce::Thread("sendkey")
{
    startThread();
}

HttpTelemObject::~HttpTelemObject()
{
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
    commandEvent.signal();
    return 0;
}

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
    const auto idleEnd = network::monotonicMillis() + t.idleEndMs.load();
    while (! t.threadShouldExit())
    {
        juce::MemoryBlock next;
        if (t.takeCommand(next, room))
        {
            std::memcpy(buffer, next.getData(), next.getSize());
            if (t.sentBody.getSize() < replayLimitBytes)
                t.sentBody.append(next.getData(), next.getSize());
            else
                t.sentBody.setSize(replayLimitBytes + 1);   // too long to replay: marks it
            return next.getSize();
        }
        if (network::monotonicMillis() >= idleEnd)
            return 0;   // ends the chunked body: the POST completes
        t.commandEvent.wait(pollSliceMs);
    }
    return CURL_READFUNC_ABORT;
}

size_t HttpTelemObject::writeCallback(char*, size_t size, size_t count, void*)
{
    return size * count;
}

int HttpTelemObject::seekCallback(void* self, long long offset, int origin)
{
    auto& t = *static_cast<HttpTelemObject*>(self);
    if (origin != SEEK_SET || offset != 0 || t.sentBody.getSize() > replayLimitBytes)
        return CURL_SEEKFUNC_CANTSEEK;
    t.replayPos = 0;
    t.replaying = t.sentBody.getSize() > 0;
    return CURL_SEEKFUNC_OK;
}

void HttpTelemObject::run()
{
    network::ensureCurlInitialised();
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return;
    while (! threadShouldExit())
    {
        bool any = false;
        {
            const juce::ScopedLock held(commandLock);
            any = ! commands.empty();
        }
        if (! any)
        {
            commandEvent.wait(50);
            continue;
        }
        juce::String user, pass, target;
        {
            const juce::ScopedLock held(commandLock);
            user = userName;
            pass = passWord;
            target = host;
        }
        const auto url = network::requestUrl("HttpTelemObject", https.load(), target, telemPath);
        logPrintf("HttpTelemObject: Connect %s", network::redactForLog(url).toRawUTF8());
        curl_easy_reset(curl);
        network::applyCommonOptions(curl, user, pass);
        curl_easy_setopt(curl, CURLOPT_URL, url.toRawUTF8());
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &HttpTelemObject::readCallback);
        curl_easy_setopt(curl, CURLOPT_READDATA, this);
        curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &HttpTelemObject::seekCallback);
        curl_easy_setopt(curl, CURLOPT_SEEKDATA, this);
        sentBody.reset();
        replayPos = 0;
        replaying = false;
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpTelemObject::writeCallback);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
        struct curl_slist* headers = curl_slist_append(nullptr, "Transfer-Encoding: chunked");
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        const auto rc = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        code = (int) status;
        curl_slist_free_all(headers);
        if (rc != CURLE_OK && ! threadShouldExit())
        {
            logPrintf("HttpTelemObject Error %d %s", (int) rc, curl_easy_strerror(rc));
            // A device that refuses the POST is not hammered.
            wait(1000);
        }
    }
    curl_easy_cleanup(curl);
    logPrintf("HttpTelemObject Terminating");
    network::releaseThreadTlsState();
}
