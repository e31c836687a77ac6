#include "HttpRequestCallbackObject.h"
#include "Logging.h"
#include "TextBuilder.h"

#include <curl/curl.h>

#include <cstring>

HttpRequestCallbackObject::HttpRequestCallbackObject(const juce::String& h, const juce::String& user, const juce::String& pass, bool https)
    : juce::Thread("requestcallback"), useHttps(https), host(h), userName(user), password(pass), timings(NetworkTimings::defaults())
{
}

HttpRequestCallbackObject::~HttpRequestCallbackObject()
{
    cancel();
    signalThreadShouldExit();
    waitForThreadToExit(-1);
}

void HttpRequestCallbackObject::cancel()
{
    cancelled = true;
    sockets.abort();
}

void HttpRequestCallbackObject::addListener(Listener* listener)
{
    const juce::ScopedLock held(listenerLock);
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere(listener);
}

juce::String HttpRequestCallbackObject::errorText() const
{
    const juce::ScopedLock held(resultLock);
    return lastError;
}

void HttpRequestCallbackObject::request(const juce::String& requestPath)
{
    path = requestPath;
    if (cancelled)
        return;
    startThread();
    waitForThreadToExit(-1);
}

void HttpRequestCallbackObject::run()
{
    {
        const juce::ScopedLock held(resultLock);
        lastError = {};
    }
    const auto url = network::requestUrl("HttpRequestCallbackObject", useHttps, host, path);

    network::ensureCurlInitialised();
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return;
    writeIndex = 0;
    lineBuffer[0] = 0;
    network::applyCommonOptions(curl, loginGuard, "HttpRequestCallbackObject", url, userName, password);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, network::LoginGuard::headerCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &loginGuard);
    sockets.attach(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, (long) timings.connectTimeoutSeconds);
    transferDeadline.start(timings.requestFirstDataMs);

    transfer = curl;
    const CURLcode result = curl_easy_perform(curl);
    transfer = nullptr;
    if (result != CURLE_OK || loginGuard.refusedWeakerLogin())
    {
        const juce::String text(loginGuard.refusedWeakerLogin() ? network::LoginGuard::refusalText : curl_easy_strerror(result));
        logPrintf("%s", text.toRawUTF8());
        const juce::ScopedLock held(resultLock);
        lastError = text;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    code = (int) status;
    curl_easy_cleanup(curl);
    network::releaseThreadTlsState();
}

void HttpRequestCallbackObject::takeByte(uint8_t byte)
{
    lineBuffer[writeIndex] = (char) byte;
    lineBuffer[writeIndex + 1] = 0;
    writeIndex = (writeIndex + 1) % lineBufferSize;
    if (byte == 0x0A)
    {
        writeIndex = 0;
        // Each byte is one 8-bit character: device lists are not UTF-8 throughout.
        TextBuilder line(std::strlen(lineBuffer) * 2);
        for (const char* p = lineBuffer; *p != 0; ++p)
            line.add((juce::juce_wchar) (uint8_t) *p);
        postLine(line.toString());
    }
}

void HttpRequestCallbackObject::postLine(const juce::String& line)
{
    if (cancelled)
        return;
    auto* message = new juce::DynamicObject();
    message->setProperty("type", "RequestCallbackChange");
    message->setProperty("origin", "HttpRequestCallbackObject");
    message->setProperty("action", "reply");
    message->setProperty("data", line);
    const juce::var v(message);

    const juce::ScopedLock held(listenerLock);
    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked(i)->onRequestReply(v);
}

size_t HttpRequestCallbackObject::writeCallback(char* data, size_t size, size_t count, void* self)
{
    auto& me = *static_cast<HttpRequestCallbackObject*>(self);
    const size_t n = size * count;
    long status = 0;
    if (me.transfer != nullptr)
        curl_easy_getinfo(me.transfer, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        return n;
    for (size_t i = 0; i < n; ++i)
        me.takeByte((uint8_t) data[i]);
    return n;
}

int HttpRequestCallbackObject::progressCallback(void* self, int64_t, int64_t dlNow, int64_t, int64_t)
{
    auto& me = *static_cast<HttpRequestCallbackObject*>(self);
    if (me.cancelled)
        return 1;
    return me.transferDeadline.expired(dlNow, me.timings.stallMs) ? 1 : 0;
}
