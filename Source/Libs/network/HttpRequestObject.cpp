#include "HttpRequestObject.h"
#include "CredentialsProvider.h"
#include "Utilities.h"
#include "Logging.h"

#include <curl/curl.h>

#include <cstdio>

HttpRequestObject::HttpRequestObject(const juce::String& h, const juce::String& user, const juce::String& pass, bool https)
    : juce::Thread("request"),
      replyQueue(std::make_unique<TNetQueue>()),
      useHttps(https),
      host(h),
      userName(user),
      password(pass),
      timings(NetworkTimings::defaults())
{
    connectTimeout = timings.connectTimeoutSeconds;
}

HttpRequestObject::~HttpRequestObject()
{
    cancel();
    replyQueue->close();
    signalThreadShouldExit();
    waitForThreadToExit(-1);
}

void HttpRequestObject::cancel()
{
    cancelled = true;
    sockets.abort();
}

juce::String HttpRequestObject::realm() const
{
    const juce::ScopedLock held(resultLock);
    return lastRealm;
}

juce::String HttpRequestObject::certificateRefusal() const
{
    const juce::ScopedLock held(resultLock);
    return lastRefusal;
}

juce::String HttpRequestObject::errorText() const
{
    const juce::ScopedLock held(resultLock);
    return lastError;
}

juce::String HttpRequestObject::performRequest(const juce::String& requestPath, int connectTimeoutSeconds)
{
    path = requestPath;
    connectTimeout = connectTimeoutSeconds;
    logPrintf("HttpRequestObject Request %s to", network::redactForLog(path).toRawUTF8());
    if (cancelled)
        return {};

    startThread();
    waitForThreadToExit(-1);
    if (cancelled)
        return {};

    const auto size = replyQueue->pendingBytes();
    logPrintf("HttpRequestObject reply_size %d from %s", (int) size, host.toRawUTF8());
    if (code.load() != 200)
    {
        replyQueue->clear();
        logPrintf("HttpRequestObject error %ld from %s", (long) code.load(), host.toRawUTF8());
        return {};
    }
    if (size <= 0)
        return {};

    juce::MemoryBlock reply((size_t) size);
    replyQueue->setNoWait();
    if (replyQueue->read(reply.getData(), (int) size) != (int) size)
        return {};
    return validUtf8Text(static_cast<const char*>(reply.getData()), (size_t) size);
}

int HttpRequestObject::fetch(const juce::String& requestPath)
{
    path = requestPath;
    if (cancelled)
        return 0;
    logPrintf("HttpRequestObject Request %s to %s", network::redactForLog(path).toRawUTF8(), host.toRawUTF8());
    startThread();
    waitForThreadToExit(-1);
    if (cancelled)
        return 0;
    if (code.load() == 200)
    {
        const auto size = replyQueue->pendingBytes();
        logPrintf("HttpRequestObject reply_size %d from %s", (int) size, host.toRawUTF8());
        return (int) size;
    }
    replyQueue->clear();
    logPrintf("HttpRequestObject error %ld from %s", (long) code.load(), host.toRawUTF8());
    return 0;
}

int HttpRequestObject::readReply(void* buffer, int n)
{
    replyQueue->setNoWait();
    return replyQueue->read(buffer, n);
}

void HttpRequestObject::postRequest(const juce::String& requestPath, const juce::String& body, int connectTimeoutSeconds)
{
    isPost = true;
    path = requestPath;
    postBody = body;
    connectTimeout = connectTimeoutSeconds;
    // The body may carry passwords: only its size goes to the log.
    logPrintf("HttpRequestObject Post Request %s to %s", network::redactForLog(path).toRawUTF8(), host.toRawUTF8());
    logPrintf("HttpRequestObject Post body of %d bytes", (int) body.getNumBytesAsUTF8());
    if (cancelled)
        return;
    startThread();
    waitForThreadToExit(-1);
    replyQueue->clear();
}

bool HttpRequestObject::realmFromHeaderLine(const juce::String& line, juce::String& realm)
{
    const int at = line.indexOf("realm=");
    if (at < 0)
        return false;
    const std::string rest = line.substring(at + 6).toStdString();
    char value[100] = {};
    if (std::sscanf(rest.c_str(), "%*[^\")]\"%99[^\"]", value) == 1 || std::sscanf(rest.c_str(), "\"%99[^\"]", value) == 1)
        realm = juce::String(value);
    else
        realm = {};
    return true;
}

void HttpRequestObject::run()
{
    {
        const juce::ScopedLock held(resultLock);
        lastError = {};
        lastRefusal = {};
    }
    runTransfer(userName, password);
    // A device that refuses the login given (or got none) may be one whose login a row of the
    // site tree holds: asked once, for this host and port and the realm the device named.
    juce::String user, pass;
    if (code.load() == 401 && ! cancelled && ! refusedLogin.load() && credentials::findForRequest(host, useHttps, realm(), path, user, pass)
        && (user != userName || pass != password))
    {
        replyQueue->clear();
        runTransfer(user, pass);
    }
    isPost = false;
    network::releaseThreadTlsState();
}

bool HttpRequestObject::runTransfer(const juce::String& user, const juce::String& pass)
{
    const auto url = network::requestUrl("HttpRequestObject", useHttps, host, path);

    network::ensureCurlInitialised();
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return false;

    tooLarge = false;
    network::applyCommonOptions(curl, loginGuard, "HttpRequestObject", url, user, pass);
    sockets.attach(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.toRawUTF8());
    const std::string body = postBody.toStdString();
    if (isPost)
    {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, (long) body.size());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, (long) connectTimeout);
    char errors[network::transferErrorSize] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
    transferDeadline.start(timings.requestFirstDataMs);

    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK)
    {
        juce::String text = tooLarge ? juce::String("reply larger than ") + juce::String(replyLimit) + " bytes" : juce::String(curl_easy_strerror(result));
        logPrintf("%s", text.toRawUTF8());
        const auto refusal = network::certificateRefusal(curl, (int) result, errors);
        if (refusal.isNotEmpty())
        {
            logPrintf("HttpRequestObject: the certificate of %s is %s (%s)", host.toRawUTF8(), refusal.toRawUTF8(), errors);
            text = juce::String(network::certificateRefusedText) + ": " + refusal;
        }
        const juce::ScopedLock held(resultLock);
        lastError = text;
        lastRefusal = refusal;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A transfer that failed part-way has no usable reply, whatever status came first.
    code = result == CURLE_OK ? (int) status : (status == 200 ? 0 : (int) status);
    refusedLogin = loginGuard.refusedWeakerLogin();
    if (refusedLogin.load())
    {
        const juce::ScopedLock held(resultLock);
        lastError = network::LoginGuard::refusalText;
    }
    logPrintf("HttpRequestObject code %ld from %s", (long) code.load(), host.toRawUTF8());
    curl_easy_cleanup(curl);
    return result == CURLE_OK;
}

size_t HttpRequestObject::writeCallback(char* data, size_t size, size_t count, void* self)
{
    auto& me = *static_cast<HttpRequestObject*>(self);
    const size_t n = size * count;
    if (me.cancelled || n == 0 || me.replyQueue == nullptr)
        return n;
    if (me.replyQueue->pendingBytes() + (int64_t) n > me.replyLimit)
    {
        me.tooLarge = true;
        return 0;
    }
    if (! me.threadShouldExit())
        me.replyQueue->push(data, (int32_t) n);
    return n;
}

size_t HttpRequestObject::headerCallback(char* data, size_t size, size_t count, void* self)
{
    auto& me = *static_cast<HttpRequestObject*>(self);
    const size_t n = size * count;
    if (! me.loginGuard.headerLine(data, n))
        return 0;
    const auto line = validUtf8Text(data, n).trimEnd();
    juce::String found;
    if (realmFromHeaderLine(line, found))
    {
        const juce::ScopedLock held(me.resultLock);
        me.lastRealm = found;
    }
    return n;
}

int HttpRequestObject::progressCallback(void* self, int64_t, int64_t dlNow, int64_t, int64_t)
{
    auto& me = *static_cast<HttpRequestObject*>(self);
    if (me.cancelled)
        return 1;
    return me.transferDeadline.expired(dlNow, me.timings.stallMs) ? 1 : 0;
}
