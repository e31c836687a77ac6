#include "HttpUploadObject.h"
#include "FileRead.h"
#include "Logging.h"
#include "Utilities.h"

#include <curl/curl.h>

#include <cstring>
#include <limits>
#include <sys/stat.h>

HttpUploadObject::HttpUploadObject(const juce::var& r, Listener* firstListener)
    : juce::Thread("upload"), request(r), timings(NetworkTimings::defaults())
{
    location = request["txtlocation"].toString().replaceCharacter('\\', '/');
    if (! location.endsWithChar('/'))
        location << "/";
    localFile = request["file"].toString();
    fileName = request["filename"].toString();
    // A site reached over HTTPS gets its upload, and the password with it, over HTTPS too.
    https = (bool) request.getProperty("connection_https", false);
    addListener(firstListener);
    startThread();
}

HttpUploadObject::~HttpUploadObject()
{
    abortRequested = true;
    signalThreadShouldExit();
    waitForThreadToExit(-1);
}

void HttpUploadObject::addListener(Listener* listener)
{
    const juce::ScopedLock held(listenerLock);
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere(listener);
}

void HttpUploadObject::post(const char* action, const juce::String& reply)
{
    auto* m = new juce::DynamicObject();
    m->setProperty("type", "UploadStatusChange");
    m->setProperty("origin", "HttpUploadObject");
    m->setProperty("action", action);
    m->setProperty("reply", reply);
    m->setProperty("progress", bytesSent != 0 && fileSize != 0 ? (double) bytesSent / (double) fileSize : 0.0);
    const juce::var message(m);
    const juce::ScopedLock held(listenerLock);
    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked(i)->uploadStatusChanged(message);
}

HttpUploadObject::FormBody HttpUploadObject::buildFormBody(const juce::String& b, const juce::String& name, const juce::String& destination, int size)
{
    juce::String heads;
    auto field = [&](const char* key, const juce::String& value) {
        heads << "--" << b << "\r\n" << "Content-Disposition: form-data; name=\"" << key << "\"\r\n\r\n" << value << "\r\n";
    };
    field("func", "upload");
    field("name", name);
    field("destination", destination + name);
    field("size", juce::String(size));
    heads << "--" << b << "\r\n"
          << "Content-Disposition: form-data; name=\"upload_file\"; filename=\"" << name << "\"\r\n"
          << "Content-Type: application/octet-stream\r\n\r\n";
    const juce::String tail = "\r\n--" + b + "--\r\n";
    FormBody body;
    body.heads.append(heads.toRawUTF8(), heads.getNumBytesAsUTF8());
    body.tail.append(tail.toRawUTF8(), tail.getNumBytesAsUTF8());
    return body;
}

void HttpUploadObject::run()
{
    const auto host = request["url"].toString();
    if (https)
        logPrintf("HttpUploadObject: Using https protocol");
    const auto url = network::requestUrl("HttpUploadObject", https, host, "/uploadfile.cgi?");

    network::ensureCurlInitialised();
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
    {
        post("error", "Curl Initialization Failed");
        return;
    }

    // A regular file only: a named pipe would hold the upload until another program opened it.
    RegularFile opened;
    file = nullptr;
    if (opened.open(localFile.toRawUTF8()).wasOk())
    {
        file = ::fdopen(opened.descriptor(), "rb");
        if (file != nullptr)
            opened.release();   // the stream owns the descriptor now
    }
    struct stat info {};
    if (file == nullptr || ::fstat(fileno(file), &info) != 0 || ! S_ISREG(info.st_mode)
        || info.st_size > (off_t) std::numeric_limits<int>::max() / 2)
    {
        // The body length must fit what the form announces.
        if (file != nullptr)
            std::fclose(file);
        file = nullptr;
        curl_easy_cleanup(curl);
        post("error", "Curl Initialization Failed");
        return;
    }
    fileSize = (int) info.st_size;
    sentFrom = identityOf(info);
    fileChanged = false;

    boundary = juce::String::repeatedString("-", 22) + makeRandomString() + makeRandomString() + makeRandomString();
    form = buildFormBody(boundary, fileName, location, fileSize);
    const auto total = (curl_off_t) (form.heads.getSize() + (size_t) fileSize + form.tail.getSize());

    struct curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Accept:");
    headers = curl_slist_append(headers, (juce::String("Host: ") + fixedHost).toRawUTF8());
    headers = curl_slist_append(headers, "User-Agent: BrackmooreTarnwell");
    headers = curl_slist_append(headers, ("Content-Length: " + juce::String((juce::int64) total)).toRawUTF8());
    headers = curl_slist_append(headers, ("Content-Type: multipart/form-data; boundary=" + boundary).toRawUTF8());
    headers = curl_slist_append(headers, "Connection: keep-alive");

    network::applyCommonOptions(curl, loginGuard, "HttpUploadObject", url, request["user"].toString(), request["pass"].toString());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, network::LoginGuard::headerCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &loginGuard);
    curl_easy_setopt(curl, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, total);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readCallback);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, seekCallback);
    curl_easy_setopt(curl, CURLOPT_SEEKDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);

    deadline.start(timings.requestFirstDataMs);
    const CURLcode result = curl_easy_perform(curl);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);

    if (fileChanged)
        post("error", fileChangedText);
    else if (loginGuard.refusedWeakerLogin())
        post("error", network::LoginGuard::refusalText);
    else if (result != CURLE_OK)
        post("error", curl_easy_strerror(result));
    else if (code == 200)
        post("finished", {});
    else if (code == 401)
        post("error", "Connect Auth failed");
    else if (code == 403 || code == 404)
        post("error", "Connection refused");
    else if (code == 503)
        post("error", "Service unavailable Permission denied");
    else
        post("error", "Upload failed: the device answered " + (code > 0 ? "HTTP " + juce::String((int) code) : juce::String("nothing")));

    std::fclose(file);
    file = nullptr;
    curl_easy_cleanup(curl);
    network::releaseThreadTlsState();
    curl_slist_free_all(headers);
}

size_t HttpUploadObject::readCallback(char* buffer, size_t size, size_t count, void* self)
{
    auto& me = *static_cast<HttpUploadObject*>(self);
    const size_t room = size * count;
    if (me.headPosition < me.form.heads.getSize())
    {
        const size_t n = std::min(room, me.form.heads.getSize() - me.headPosition);
        std::memcpy(buffer, static_cast<const char*>(me.form.heads.getData()) + me.headPosition, n);
        me.headPosition += n;
        return n;
    }
    if (me.bytesSent < me.fileSize)
    {
        const size_t want = std::min({ room, (size_t) (me.fileSize - me.bytesSent), (size_t) blockBytes });
        const size_t got = std::fread(buffer, 1, want, me.file);
        if (got == 0)
        {
            // The file shrank under the upload: the body can no longer match its length.
            logPrintf("HttpUploadObject: read error at %d of %d", me.bytesSent, me.fileSize);
            me.fileChanged = true;
            return CURL_READFUNC_ABORT;
        }
        me.bytesSent += (int) got;
        me.post("status", {});
        return got;
    }
    if (me.tailPosition == 0)
    {
        // Before the closing boundary, which makes the device take the file: a file written to
        // while it was read may have gone out half old, half new.
        struct stat info {};
        if (::fstat(fileno(me.file), &info) != 0 || ! (identityOf(info) == me.sentFrom))
        {
            logPrintf("HttpUploadObject: %s changed while it was sent; the upload is stopped", me.fileName.toRawUTF8());
            me.fileChanged = true;
            return CURL_READFUNC_ABORT;
        }
    }
    if (me.tailPosition < me.form.tail.getSize())
    {
        const size_t n = std::min(room, me.form.tail.getSize() - me.tailPosition);
        std::memcpy(buffer, static_cast<const char*>(me.form.tail.getData()) + me.tailPosition, n);
        me.tailPosition += n;
        if (me.tailPosition == me.form.tail.getSize())
            me.post("wait", {});
        return n;
    }
    return 0;
}

int HttpUploadObject::seekCallback(void* self, int64_t offset, int origin)
{
    auto& me = *static_cast<HttpUploadObject*>(self);
    const auto heads = (int64_t) me.form.heads.getSize();
    const auto fileEnd = heads + me.fileSize;
    if (origin != SEEK_SET || offset < 0 || offset > fileEnd + (int64_t) me.form.tail.getSize())
        return CURL_SEEKFUNC_CANTSEEK;
    // An authentication round sends the body again from the position libcurl names.
    me.headPosition = (size_t) std::min(offset, heads);
    me.bytesSent = (int) std::clamp<int64_t>(offset - heads, 0, me.fileSize);
    me.tailPosition = (size_t) std::max<int64_t>(0, offset - fileEnd);
    if (std::fseek(me.file, me.bytesSent, SEEK_SET) != 0)
        return CURL_SEEKFUNC_FAIL;
    return CURL_SEEKFUNC_OK;
}

HttpUploadObject::FileIdentity HttpUploadObject::identityOf(const struct stat& info)
{
    return { (juce::int64) info.st_size, (juce::int64) info.st_mtim.tv_sec, (juce::int64) info.st_mtim.tv_nsec };
}

size_t HttpUploadObject::writeCallback(char*, size_t size, size_t count, void*)
{
    return size * count;   // the device's reply text is not shown
}

int HttpUploadObject::progressCallback(void* self, int64_t, int64_t, int64_t, int64_t ulNow)
{
    auto& me = *static_cast<HttpUploadObject*>(self);
    if (me.abortRequested)
        return 1;
    return me.deadline.expired(ulNow, me.timings.stallMs) ? 1 : 0;
}
