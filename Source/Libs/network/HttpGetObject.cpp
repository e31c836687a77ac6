#include "HttpGetObject.h"
#include <Utilities.h>
#include "Logging.h"

#include <curl/curl.h>

HttpGetObject::HttpGetObject(const juce::String& h, const juce::String& u, const juce::String& p, bool useHttps)
    : juce::Thread("download"), https(useHttps), host(h), user(u), password(p), timings(NetworkTimings::defaults())
{
    logPrintf("HttpGetObject");
}

HttpGetObject::~HttpGetObject()
{
    abortRequested = true;
    signalThreadShouldExit();
    waitForThreadToExit(-1);
    logPrintf("~HttpGetObject");
}

juce::String HttpGetObject::requestFor(const DownloadItem& item)
{
    // Older firmware lists its paths without the leading "/"; a path that has one keeps it
    // (the device answers "//" with "not found").
    if (item.legacy)
        return item.path.startsWithChar('/') ? item.path : "/" + item.path;
    auto path = item.path.replaceCharacter('\\', '/');
    if (item.proxy)
    {
        return "/cgi-bin/cipproxyget.cgi?cam=" + item.camera + "&file=" + path.trimCharactersAtStart("/");
    }
    return path;
}

bool HttpGetObject::transfer(DownloadItem* target)
{
    logPrintf("HttpGetObject xfer %s", target->path.toRawUTF8());
    item = target;
    initialExpectedSize = target->expectedSize;
    request = requestFor(*target);
    if (target->proxy && ! target->legacy)
        logPrintf("HttpGetObject: %s", network::redactForLog(request).toRawUTF8());
    item->busy = 1;
    startThread();
    return true;
}

void HttpGetObject::run()
{
    const auto url = network::requestUrl("HttpGetObject", https, host, request);
    if (https)
        logPrintf("HttpGetObject: Using https protocol");
    logPrintf("HttpGetObject: %s", network::redactForLog(url).toRawUTF8());

    network::ensureCurlInitialised();
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return;
    network::applyCommonOptions(curl, loginGuard, "HttpGetObject", url, user, password);
    curl_easy_setopt(curl, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    deadline.start(timings.requestFirstDataMs);

    const CURLcode result = curl_easy_perform(curl);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(curl);
    network::releaseThreadTlsState();

    item->httpStatus = (int) code;
    if (loginGuard.refusedWeakerLogin())
        item->status = network::LoginGuard::refusalText;
    else if (code == 401)
        item->status = "Auth Failed";
    else if (code == 404 || code == 403)
        item->status = "Connection Refused";
    else if (code == 301 || code == 302 || code == 303 || code == 307)
        item->status = "Connection Redirect";
    else if (writeFailed)
    {
        // A file that could not be stored is no download: the owner removes it.
        item->status = "File I/O error";
        item->httpStatus = 0;
    }
    else if (result == CURLE_OK && code == 200)
    {
        logPrintf("Connection Ok");
        item->status = {};
    }
    else if (result == CURLE_OK)
    {
        // What a device sends with a server error (or any status but 200) is its error page,
        // not the recorded file: the status says which answer came.
        logPrintf("HttpGetObject: answered %d", (int) code);
        item->status = httpErrorText((int) code);
    }
    else if (item->status.isEmpty())
    {
        // A transfer that failed without the watchdog (refused, reset, cut off): no file came.
        logPrintf("HttpGetObject: %s", curl_easy_strerror(result));
        item->status = code > 0 && code != 200 ? httpErrorText((int) code) : juce::String("Connection Error");
    }
}

juce::String HttpGetObject::httpErrorText(int code)
{
    return "HTTP error " + juce::String(code);
}

size_t HttpGetObject::headerCallback(char* data, size_t size, size_t count, void* self)
{
    auto& me = *static_cast<HttpGetObject*>(self);
    const size_t n = size * count;
    if (! me.loginGuard.headerLine(data, n))
        return 0;
    const juce::String line(juce::CharPointer_UTF8(data), juce::CharPointer_UTF8(data + n));
    // Each response of the exchange (an authentication challenge, then the file) brings its
    // own headers: a length belongs to the response it came with.
    if (line.startsWith("HTTP/") && me.item != nullptr)
        me.item->expectedSize = me.initialExpectedSize;
    const int colon = line.indexOfChar(':');
    if (colon > 0 && me.item != nullptr && line.substring(0, colon).equalsIgnoreCase("Content-Length"))
    {
        const auto value = leadingInt64(line.substring(colon + 1).trimStart());
        me.item->expectedSize = (int) juce::jlimit<juce::int64>(0, std::numeric_limits<int>::max(), value);
    }
    return n;
}

size_t HttpGetObject::writeCallback(char* data, size_t size, size_t count, void* self)
{
    auto& me = *static_cast<HttpGetObject*>(self);
    const size_t n = size * count;
    if (me.item == nullptr || me.item->file == nullptr)
        return n;
    if (std::fwrite(data, 1, n, me.item->file) != n)
    {
        logPrintf("HttpGetObject: write error");
        me.writeFailed = true;
        return 0;   // ends the transfer
    }
    me.item->receivedSize += (int) n;
    return n;
}

int HttpGetObject::progressCallback(void* self, int64_t, int64_t dlNow, int64_t, int64_t)
{
    auto& me = *static_cast<HttpGetObject*>(self);
    if (me.abortRequested)
    {
        logPrintf("Connection Abort");
        me.item->status = "Connection Abort";
        return 1;
    }
    if (me.deadline.expired(dlNow, me.timings.stallMs))
    {
        logPrintf("Connection Timeout");
        me.item->status = "Connection Timeout";
        return 1;
    }
    return 0;
}
