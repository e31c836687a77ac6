#include "HttpListObject.h"
#include "HttpRequestObject.h"
#include "ListReplyText.h"
#include "Logging.h"
#include "Utilities.h"

#include <cstdio>
#include <cstdlib>

namespace
{
// The columns the readings below look at: events use the first ten and ask for eleven, activity
// and recording parts the first five. Whatever follows is kept whole in one more column.
constexpr int eventColumns = 12;
constexpr int activityColumns = 6;
constexpr int vpartsColumns = 6;

// A device lists what it was asked for (some tens of records); a reply with more is cut here,
// so that a reply of many short lines cannot fill the memory with records.
constexpr int maxListRecords = 100000;

juce::StringArray defaultTitles()
{
    juce::StringArray titles;
    for (int n = 1; n <= 64; ++n)
        titles.add("Camera " + juce::String(n));
    return titles;
}
}

HttpListObject::HttpListObject() : juce::Thread("listcgi"), cameraTitles(defaultTitles()) {}

HttpListObject::~HttpListObject()
{
    cancel();
    signalThreadShouldExit();
    waitForThreadToExit(-1);
    std::lock_guard<std::mutex> held(requestLock);
    httpRequest.reset();
    lineRequest.reset();
}

void HttpListObject::addListener(Listener* listener)
{
    const juce::ScopedLock held(listenerLock);
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere(listener);
}

void HttpListObject::removeListener(Listener* listener)
{
    const juce::ScopedLock held(listenerLock);
    listeners.removeAllInstancesOf(listener);
}

void HttpListObject::notifyListeners(const juce::var& message)
{
    const juce::ScopedLock held(listenerLock);
    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked(i)->downloadChanged(message);
}

void HttpListObject::startRequest(const juce::var& request)
{
    if (isThreadRunning())
    {
        logPrintf("HttpListObject: busy, request ignored");
        return;
    }
    listRequest = request;
    passCancelled = false;
    startThread();
}

void HttpListObject::cancel()
{
    std::lock_guard<std::mutex> held(requestLock);
    passCancelled = true;
    if (httpRequest != nullptr)
        httpRequest->cancel();
    if (lineRequest != nullptr)
        lineRequest->cancel();
}

void HttpListObject::run()
{
    const auto kind = listRequest["cgitype"].toString();
    if (kind == "vparts")
        processRecentVpartsRequest();
    else if (kind == "events")
        processEventsRequest();
    else if (kind == "activity")
        processActivityRequest();
    else if (kind == "proxyvparts")
        processProxyVpartsRequest();
    else if (kind == "proxyevents")
        processProxyEventsRequest();
    else if (kind == "proxyactivity")
        processProxyActivityRequest();
    else if (kind == "rawCgi")
        processRawCgiRequest();
    logPrintf("HttpListObject: finished");
}

void HttpListObject::copyRequestKeys()
{
    host = listRequest["host"].toString();
    id = listRequest["id"].toString();
    siteId = listRequest["site_id"].toString();
}

HttpRequestObject* HttpListObject::newRequestObject(const juce::String& password)
{
    auto request = std::make_unique<HttpRequestObject>(host, listRequest["user"].toString(), password, (bool) listRequest["connection_https"]);
    std::lock_guard<std::mutex> held(requestLock);
    if (passCancelled)
        request->cancel();
    httpRequest = std::move(request);
    return httpRequest.get();
}

int HttpListObject::findCameraIndex(const juce::var& json, int n, bool byPhysicalNumber)
{
    const auto* cameras = json["cameras"].getArray();
    if (cameras == nullptr)
        return -1;
    const juce::Identifier key(byPhysicalNumber ? "phys_camera_num" : "camera_num");
    for (int i = 0; i < cameras->size(); ++i)
        if ((int) cameras->getReference(i)[key] == n)
            return i;
    return -1;
}

int HttpListObject::versionClassOf(const juce::String& version, int current)
{
    char first[10] = {}, second[10] = {};
    const std::string text = version.toStdString();
    if (std::sscanf(text.c_str(), "%9[^(](%9[^)])", first, second) < 1)
        return current;
    const float v = (float) std::atof(first);
    if (v == 4.5f)
        return 1;
    if (v == 3.1f)
        return 2;
    return current;
}

void HttpListObject::fetchCameraList(HttpRequestObject* request)
{
    cameraAliases.clear();
    juce::String titles;
    if (request != nullptr)
    {
        const auto reply = request->performRequest("/camlist.cgi", 5);
        const juce::var json = request->responseCode() == 200 ? parseUntrustedJson(reply) : juce::var();
        if (json.hasProperty("camlist_version") && (float) (double) json["camlist_version"] >= 1.0f)
        {
            swVersion = json["sw_version"].toString();
            if (json.hasProperty("cameras"))
            {
                juce::StringArray local;
                const int proxy = leadingInt(json["cip_video_proxy"].toString());
                for (int n = 1; n <= 64; ++n)
                {
                    const int index = findCameraIndex(json, n, proxy == 0);
                    if (index >= 0)
                    {
                        const auto& entry = json["cameras"].getArray()->getReference(index);
                        local.add(entry["title"].toString());
                        cameraAliases.add(entry["camera_num"].toString());
                    }
                    else
                    {
                        local.add("Camera " + juce::String(n));
                        cameraAliases.add(juce::String(n));
                    }
                }
                titles = local.joinIntoString(",");
            }
        }
        else
        {
            swVersion = request->performRequest("/variable.cgi?variable=sw_version", 5);
            titles = request->performRequest("/variable.cgi?variable=c_title[]", 5);
        }
    }

    if (titles.isNotEmpty())
    {
        // A device has at most 64 cameras; what a reply lists beyond them is never shown.
        cameraTitles = listreply::splitColumns(titles, 65);
        if (cameraTitles.size() > 64)
            cameraTitles.remove(64);
    }
    else
    {
        logPrintf("Adding default titles");
        cameraTitles = defaultTitles();
    }
    if (swVersion.isNotEmpty())
        versionClass = versionClassOf(swVersion, versionClass);
}

juce::String HttpListObject::proxiedPath(const juce::String& camera, const juce::String& listPath)
{
    const auto path = listPath.startsWithChar('/') ? listPath.substring(1) : listPath;
    return "/cgi-bin/cipproxyget.cgi?cam=" + camera + "&file=" + toHexString(toHexString(path));
}

void HttpListObject::deleteRequestObjects()
{
    std::lock_guard<std::mutex> held(requestLock);
    httpRequest.reset();
    lineRequest.reset();
}

juce::var HttpListObject::aliasOf(int n) const
{
    if (n >= 1 && n <= cameraAliases.size())
        return leadingInt(cameraAliases[n - 1]);
    return n;
}

juce::String HttpListObject::titleOf(int n) const
{
    if (n < 1 || n > cameraTitles.size())
    {
        logPrintf("camnum %d camTitles.size() %d", n, cameraTitles.size());
        return "No Camera";
    }
    auto title = cameraTitles[n - 1].trim();
    if (title.length() >= 2 && title.startsWithChar('"') && title.endsWithChar('"'))
        title = title.substring(1, title.length() - 1);
    return title;
}

//==============================================================================
// Event lists

juce::String HttpListObject::eventsPath(bool relayed) const
{
    const auto& r = listRequest;
    juce::String path = relayed ? "events.cgi?format=csv" : "/events.cgi?format=csv";
    path << "&time=" << r["eventTime"].toString() << "&listlength=" << ((int) r["direction"] == 0 ? "-" : "")
         << r["eventNumberOfEvents"].toString();
    static const char* const filters[] = { "range", "textmask", "text", "cammask", "almmask", "vmdmask", "sysmask", "gpsmask", "genmask" };
    for (const char* key : filters)
    {
        if (relayed && juce::String(key) == "genmask")
            continue;
        const auto value = r[juce::Identifier(key)].toString();
        if (value.isEmpty())
            continue;
        // Free text typed by the user is the only filter that is not already a query value.
        path << "&" << key << "=" << (juce::String(key) == "text" ? toHexString(value) : value);
    }
    return path;
}

void HttpListObject::processEventsRequest()
{
    copyRequestKeys();
    eventStartTime = (int) listRequest["eventStarttime"];
    earliestTime = (int) listRequest["eventEarliestTime"];
    latestTime = (int) listRequest["eventLatestTime"];
    eventTime = (int) listRequest["eventTime"];
    const auto path = eventsPath(false);
    logPrintf("HttpListObject: processEventsRequest %s", path.toRawUTF8());

    auto* request = newRequestObject(listRequest["pass"].toString());
    fetchCameraList(request);
    const auto reply = request->performRequest(path, 5);
    if (reply.isNotEmpty())
        parseEventsReply(reply);
    else
        logPrintf("HttpListObject: reply error");
    deleteRequestObjects();
}

void HttpListObject::processProxyEventsRequest()
{
    copyRequestKeys();
    eventStartTime = (int) listRequest["eventStarttime"];
    earliestTime = (int) listRequest["eventEarliestTime"];
    latestTime = (int) listRequest["eventLatestTime"];
    eventTime = (int) listRequest["eventTime"];
    fetchCameraList(nullptr);
    const auto path = eventsPath(true);
    for (const auto& camera : parseIntList(listRequest["cameras"].toString()))
    {
        if (passCancelled)
            break;
        const auto reply = newRequestObject(listRequest["pass"].toString())->performRequest(proxiedPath(camera, path), 5);
        if (reply.isNotEmpty())
            parseEventsReply(reply);
        else
            logPrintf("HttpListObject: reply error");
    }
    deleteRequestObjects();
}

bool HttpListObject::keepsRecords() const
{
    if (records.size() < maxListRecords)
        return true;
    logPrintf("HttpListObject: the list is cut at %d records, the rest of the reply is not read", maxListRecords);
    return false;
}

bool HttpListObject::readingStopped() const
{
    return passCancelled.load() || threadShouldExit();
}

void HttpListObject::parseEventsReply(const juce::String& reply)
{
    records.clear();
    emptyList = false;
    const bool read = listreply::forEachLine(reply, [this] { return readingStopped(); }, [this](const juce::String& line) {
        if (line.isEmpty())
            return true;
        const auto columns = listreply::splitColumns(line, eventColumns);
        if (columns.size() < 11 || columns[2] == noRecordsText)
        {
            auto* end = new juce::DynamicObject();
            end->setProperty("id", id);
            end->setProperty("site_id", siteId);
            end->setProperty("utc", columns[3]);
            end->setProperty("offset", columns[4]);
            end->setProperty("phys_camera_num", 1);
            end->setProperty("alias_camera_num", 1);
            end->setProperty("ctitle", juce::String());
            end->setProperty("title", noRecordsText);
            end->setProperty("duration", 0);
            end->setProperty("archive", 0);
            end->setProperty("earliesttime", 0);
            end->setProperty("latesttime", 0);
            records.add(juce::var(end));
            return false;
        }

        int t = leadingInt(columns[3]);
        const int offset = leadingInt(columns[4]);
        if (columns[2].contains(noRecordsText))
        {
            emptyList = true;
            t = eventTime;
            earliestTime = latestTime = t;
        }
        else if (! emptyList)
        {
            if (earliestTime == -1 || earliestTime >= t)
                earliestTime = t;
            if (latestTime == -1 || latestTime <= t)
                latestTime = t;
        }
        if (t < eventStartTime)
            return true;

        const int n = leadingInt(columns[1]);
        auto* record = new juce::DynamicObject();
        record->setProperty("phys_camera_num", columns[1]);
        record->setProperty("alias_camera_num", columns[1]);
        record->setProperty("citle", urlDecode(columns[2]));
        record->setProperty("archive", columns[6] == "exists" ? 1 : 0);
        record->setProperty("duration", 0);
        record->setProperty("duration", columns[9]);
        record->setProperty("utc", t);
        record->setProperty("offset", offset);
        record->setProperty("alias_camera_num", aliasOf(n));
        record->setProperty("ctitle", titleOf(n));
        record->setProperty("title", columns[2]);
        record->setProperty("site_id", siteId);
        record->setProperty("id", id);
        records.add(juce::var(record));
        return keepsRecords();
    });
    if (! read)
    {
        logPrintf("HttpListObject: event list cancelled");
        records.clear();
        return;
    }
    logPrintf("Received %d Events", records.size());

    auto* message = new juce::DynamicObject();
    message->setProperty("type", "EventsChange");
    message->setProperty("origin", "HttpListObject");
    message->setProperty("action", "listupdate");
    message->setProperty("list", juce::var(records));
    message->setProperty("earliesttime", earliestTime);
    message->setProperty("latesttime", latestTime);
    notifyListeners(juce::var(message));
}

//==============================================================================
// Activity lists

juce::String HttpListObject::activityPath(bool relayed) const
{
    const auto& r = listRequest;
    juce::String path = relayed ? "activity.cgi?format=csv" : "/activity.cgi?format=csv";
    path << "&time=" << r["eventTime"].toString() << "&listlength=" << ((int) r["direction"] == 0 ? "-" : "")
         << r["eventNumberOfEvents"].toString();
    for (const char* key : { "range", "cammask", "actmask" })
    {
        const auto value = r[juce::Identifier(key)].toString();
        if (value.isNotEmpty())
            path << "&" << key << "=" << value;
    }
    // A ready query fragment ("&dwell=5&state=on"), appended as it is.
    return path + r["extra"].toString();
}

namespace
{
juce::var activityMessage(const char* action)
{
    auto* message = new juce::DynamicObject();
    message->setProperty("type", "EventsCallbackChange");
    message->setProperty("origin", "HttpListObject");
    message->setProperty("action", action);
    return juce::var(message);
}
}

juce::String HttpListObject::runLineRequest(const juce::String& path)
{
    auto line = std::make_unique<HttpRequestCallbackObject>(host, listRequest["user"].toString(), listRequest["pass"].toString(),
                                                            (bool) listRequest["connection_https"]);
    line->addListener(this);
    HttpRequestCallbackObject* running = nullptr;
    {
        std::lock_guard<std::mutex> held(requestLock);
        lineRequest = std::move(line);
        if (passCancelled)
            lineRequest->cancel();
        running = lineRequest.get();
    }
    // Only this thread replaces or deletes lineRequest, so it outlives the call.
    running->request(path);
    // A device that answered with an error page (whose lines read as "No matching records")
    // names the error; one that did not answer leaves the list empty, as before.
    const int code = running->responseCode();
    if (passCancelled || code == 200 || code == 0)
        return {};
    return code == 401 ? juce::String("Auth Failed") : "HTTP error " + juce::String(code);
}

void HttpListObject::addActivityFailure(const juce::String& reason)
{
    logPrintf("HttpListObject: activity search failed: %s", reason.toRawUTF8());
    auto message = activityMessage("add");
    auto* record = message.getDynamicObject();
    record->setProperty("id", id);
    record->setProperty("site_id", siteId);
    record->setProperty("utc", 0);
    record->setProperty("offset", 0);
    record->setProperty("phys_camera_num", 1);
    record->setProperty("alias_camera_num", aliasOf(1));
    record->setProperty("ctitle", juce::String());
    record->setProperty("title", reason);
    record->setProperty("duration", 0);
    record->setProperty("archive", 0);
    record->setProperty("earliesttime", 0);
    record->setProperty("latesttime", 0);
    notifyListeners(message);
}

void HttpListObject::processActivityRequest()
{
    copyRequestKeys();
    earliestTime = latestTime = -1;
    fetchCameraList(newRequestObject(listRequest["pass"].toString()));
    notifyListeners(activityMessage("clear"));
    const auto path = activityPath(false);
    logPrintf("HttpListObject: processActivityRequest %s", path.toRawUTF8());
    if (const auto failure = runLineRequest(path); failure.isNotEmpty())
        addActivityFailure(failure);
    notifyListeners(activityMessage("finished"));
    deleteRequestObjects();
}

void HttpListObject::processProxyActivityRequest()
{
    copyRequestKeys();
    earliestTime = latestTime = -1;
    fetchCameraList(nullptr);
    const auto path = activityPath(true);
    notifyListeners(activityMessage("clear"));
    if (const auto failure = runLineRequest(proxiedPath(listRequest["camera"].toString(), path)); failure.isNotEmpty())
        addActivityFailure(failure);
    notifyListeners(activityMessage("finished"));
    deleteRequestObjects();
}

void HttpListObject::onRequestReply(const juce::var& message)
{
    const auto kind = listRequest["cgitype"].toString();
    if (kind != "activity" && kind != "proxyactivity")
        return;
    if (message["type"].toString() != "RequestCallbackChange" || message["action"].toString() != "reply" || readingStopped())
        return;
    parseActivityReply(message["data"].toString());
}

void HttpListObject::parseActivityReply(const juce::String& line)
{
    const auto columns = listreply::splitColumns(line, activityColumns);
    const bool isData = columns.size() >= 5 && leadingInt(columns[3]) != 0;
    int64_t t = 0, offset = 0;
    if (isData)
    {
        t = leadingInt(columns[3]);
        offset = leadingInt(columns[4]);
        if (earliestTime == -1 || earliestTime >= t)
            earliestTime = (int) t;
        if (latestTime == -1 || latestTime <= t)
            latestTime = (int) t;
        if (t + offset < eventStartTime)
            return;
    }

    const int n = leadingInt(columns[1]);
    auto message = activityMessage("add");
    auto* record = message.getDynamicObject();
    record->setProperty("id", id);
    record->setProperty("site_id", siteId);
    record->setProperty("utc", isData ? juce::var(columns[3]) : juce::var(0));
    record->setProperty("offset", isData ? juce::var(columns[4]) : juce::var(0));
    record->setProperty("phys_camera_num", n);
    record->setProperty("alias_camera_num", aliasOf(n));
    record->setProperty("ctitle", titleOf(n));
    record->setProperty("title", isData ? "Activity Search" : noRecordsText);
    record->setProperty("duration", 0);
    record->setProperty("archive", 0);
    record->setProperty("earliesttime", isData ? earliestTime : 0);
    record->setProperty("latesttime", isData ? latestTime : 0);
    notifyListeners(message);
}

//==============================================================================
// Recording-part lists

juce::String HttpListObject::vpartsPath(bool relayed) const
{
    const auto from = (juce::int64) (int) listRequest["from"];
    const auto to = (juce::int64) (int) listRequest["to"];
    juce::String path = relayed ? "vparts.cgi?format=csv&listlength=0&pathstyle=long" : "/vparts.cgi?format=csv&listlength=30&pathstyle=long";
    path << "&time=" << juce::String(from) << "&range=" << juce::String((juce::uint32) (to - from)) << "&domain=0";
    return path;
}

void HttpListObject::processRecentVpartsRequest()
{
    copyRequestKeys();
    const auto path = vpartsPath(false);
    const auto downloadPassword = listRequest["dldpass"].toString();
    auto* request = newRequestObject(downloadPassword.isNotEmpty() ? downloadPassword : listRequest["pass"].toString());
    fetchCameraList(request);
    const auto reply = request->performRequest(path, 5);
    if (reply.isNotEmpty())
        parseVpartsReply(reply);
    else
    {
        logPrintf("HttpListObject: reply error");
        // The dialog shows a refused download password as a file of its own.
        if (request->responseCode() == 401)
            parseVpartsReply("1, 0, 0, Auth Failed, 0, 0, 0, 0, 0x0");
    }
    deleteRequestObjects();
}

void HttpListObject::processProxyVpartsRequest()
{
    copyRequestKeys();
    const auto path = vpartsPath(true);
    const auto downloadPassword = listRequest["dldpass"].toString();
    for (const auto& camera : parseIntList(listRequest["cameras"].toString()))
    {
        if (passCancelled)
            break;
        currentProxyCamera = camera;
        auto* request = newRequestObject(downloadPassword.isNotEmpty() ? downloadPassword : listRequest["menupass"].toString());
        const auto reply = request->performRequest(proxiedPath(camera, path), 5);
        if (reply.isNotEmpty())
            parseVpartsReply(reply);
        else
            logPrintf("HttpListObject: reply error");
    }
    currentProxyCamera = {};
    deleteRequestObjects();
}

void HttpListObject::parseVpartsReply(const juce::String& reply)
{
    auto* message = new juce::DynamicObject();
    message->setProperty("type", "DownloadChange");
    message->setProperty("origin", "AsyncCgiThread");
    message->setProperty("action", "listupdate");
    message->setProperty("url", host);
    message->setProperty("site_id", siteId);

    records.clear();
    const bool relayed = currentProxyCamera.isNotEmpty();
    const bool read = listreply::forEachLine(reply, [this] { return readingStopped(); }, [&](const juce::String& line) {
        if (line.isEmpty())
            return true;
        const auto columns = listreply::splitColumns(line, vpartsColumns);
        if (columns.size() < 5)
            return true;
        const auto file = columns[3].trim();
        auto* record = new juce::DynamicObject();
        record->setProperty("file", file);
        record->setProperty("legacy", versionClass);
        if (relayed)
        {
            record->setProperty("cameraId", siteId);
            record->setProperty("camera", currentProxyCamera);
            record->setProperty("proxy", true);
        }
        records.add(juce::var(record));
        // Devices of that class keep an index file beside every recording.
        if (versionClass == 2 && file.containsIgnoreCase(".VID"))
        {
            auto* index = new juce::DynamicObject();
            index->setProperty("file", file.replace(".VID", ".IDX", true));
            index->setProperty("legacy", versionClass);
            records.add(juce::var(index));
        }
        return keepsRecords();
    });
    if (! read)
    {
        logPrintf("HttpListObject: recording-part list cancelled");
        records.clear();
        return;
    }
    message->setProperty("list", juce::var(records));
    notifyListeners(juce::var(message));
}

void HttpListObject::processRawCgiRequest()
{
    copyRequestKeys();
    newRequestObject(listRequest["pass"].toString())->performRequest(listRequest["url"].toString(), 5);
}
