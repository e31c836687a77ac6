/*
 * Runs one job against a device on its own thread: a health check, a decoder command or a query
 * for the device's details and cameras. run() picks the job by action; a query first settles on a
 * mode, by detection if none was given, and the matching query function fills one result object
 * that goes to the handler. Text replies come through fetchText, which keeps a byte budget for the
 * thread, and lastStatus carries the latest recorded response code to the final verdict. Exchange
 * registers the request in progress so that cancel() can end it from another thread.
 */
#include "AsyncSiteDatabaseThread.h"
#include "ClosedIptvReader.h"
#include "DeviceQueryParsers.h"
#include "HttpRequestObject.h"
#include "Logging.h"
#include "SiteDatabase.h"
#include "Utilities.h"

namespace
{
constexpr int connectTimeoutSeconds = 5;
constexpr int settleMs = 500;   // devices publish fresh health data and decoder state a moment after answering

// Turns a missing key into an empty string; without the test, an undefined value would come out as
// the text "undefined".
juce::String requestText(const juce::var& request, const char* key)
{
    const auto v = request.getProperty(key, {});
    return v.isVoid() || v.isUndefined() ? juce::String() : v.toString();
}

juce::String variablePath(const char* name) { return juce::String("/variable.cgi?variable=") + name; }

// Starts with a comma so that it can be appended straight to a variable list:
// ",map_hotspot_graphic1[],map_hotspot_graphic2[]" and so on, then the map_hotspots names.
juce::String mapVariableNames()
{
    juce::String names;
    for (int n = 1; n <= devicequery::mapCount; ++n)
        names << ",map_hotspot_graphic" << n << "[]";
    for (int n = 1; n <= devicequery::mapCount; ++n)
        names << ",map_hotspots" << n << "[]";
    return names;
}
}

// Picks the largest reply accepted for a path; the first match wins.
// "/variable.cgi?varlist=site_id" gets variableListBytes, while
// "/variable.cgi?variable=sw_version" matches none of the tests and gets variableReplyBytes. The
// health check is matched anywhere in the path because it is also asked for under /cgi-bin.
int64_t AsyncSiteDatabaseThread::replyLimitFor(const juce::String& path)
{
    if (path == "/")
        return rootPageBytes;
    if (path.contains("health_check.cgi"))
        return healthReplyBytes;
    if (path.startsWith("/camlist.cgi") || path.startsWith("/sitelist.cgi"))
        return cameraListBytes;
    if (path.contains("varlist="))
        return variableListBytes;
    return variableReplyBytes;
}

// Fetches one path within what is left of the thread's byte budget. An empty string can mean an
// empty reply, a failed request or a spent budget, so callers look at the response code and the
// final verdict at downloadSpent.
juce::String AsyncSiteDatabaseThread::fetchText(HttpRequestObject& request, const juce::String& path)
{
    // The total runs on across the requests of this thread, whichever HttpRequestObject or server
    // they use.
    const auto room = queryBytes - downloaded;
    if (room <= 0)
    {
        // Logged only the first time, since a query may go on to ask for many more paths.
        if (! downloadSpent)
            logPrintf("AsyncSiteDatabaseThread: the device's replies reached %lld bytes; %s and the rest of the query are not asked",
                      (long long) queryBytes, path.toRawUTF8());
        downloadSpent = true;
        return {};
    }
    // The tighter of the two bounds applies: if a path may take 1000 bytes but 300 are left, the
    // limit is 300.
    const auto limit = std::min(replyLimitFor(path), room);
    request.setReplyLimit(limit);
    const auto reply = request.performRequest(path, connectTimeoutSeconds);
    // Remembered until the next query starts, so a later request without a refusal does not erase
    // the reason shown to the operator.
    if (const auto refusal = request.certificateRefusal(); refusal.isNotEmpty())
        lastCertificateRefusal = refusal;
    if (request.replyWasTooLarge())
    {
        // One oversized reply marks the query as failed even if budget remains, because its data
        // is incomplete although the response code may be 200. The whole limit is charged, as the
        // dropped text cannot be counted.
        logPrintf("AsyncSiteDatabaseThread: the reply to %s is larger than %lld bytes and was dropped", path.toRawUTF8(), (long long) limit);
        downloadSpent = true;
        downloaded += limit;
        return {};
    }
    downloaded += (int64_t) reply.getNumBytesAsUTF8();
    return validUtf8Text(reply);
}

// The handler keeps a reference to owner and runs on this thread, so owner must outlive the thread
// and accept the result there.
AsyncSiteDatabaseThread::AsyncSiteDatabaseThread(SiteDatabase& owner, const juce::var& r)
    : AsyncSiteDatabaseThread([&owner](const juce::var& result) { owner.handleQueryResult(result); }, r)
{
}

// The request is deep-copied with clone(), so the caller may change its own object while the
// thread works.
AsyncSiteDatabaseThread::AsyncSiteDatabaseThread(ResultHandler resultHandler, const juce::var& r)
    : juce::Thread(""), handler(std::move(resultHandler)), request(r.clone())
{
    url = requestText(r, "url");
    id = requestText(r, "id");
    user = requestText(r, "user");
    pass = requestText(r, "pass");
    passmenu = requestText(r, "passmenu");
    action = requestText(r, "action");
    // No usable mode means the device has to be detected.
    const auto m = r.getProperty("mode", {});
    mode = (m.isVoid() || m.isUndefined() || m.isMethod()) ? querymodes::detect : (int) m;
    https = (bool) r.getProperty("connection_https", false);
    // Has to come last: run() may begin before the constructor returns, and it reads the fields
    // set above.
    startThread();
}

// Cancelling first ends the request in progress; -1 then waits without a time limit, so the
// members stay valid until run() has left.
AsyncSiteDatabaseThread::~AsyncSiteDatabaseThread()
{
    cancel();
    stopThread(-1);
}

// Makes request the one that cancel() will reach. Declare it after the request it refers to:
// locals are destroyed in reverse order, so it unregisters before the request is gone.
AsyncSiteDatabaseThread::Exchange::Exchange(AsyncSiteDatabaseThread& thread, HttpRequestObject& request) : owner(thread)
{
    const std::lock_guard<std::mutex> held(owner.requestLock);
    previous = owner.current;
    owner.current = &request;
    // A cancel that came between two requests found nothing to end, so the new request is
    // cancelled as it registers. The shared lock leaves no gap between this test and the
    // registration.
    if (owner.cancelled)
        request.cancel();
}

AsyncSiteDatabaseThread::Exchange::~Exchange()
{
    // An exchange made inside another gives the outer one back.
    const std::lock_guard<std::mutex> held(owner.requestLock);
    // The request is about to go out of scope, so a refused login is noted here for the status
    // text that queryServerDetails chooses later.
    if (owner.current != nullptr && owner.current->loginRefused())
        owner.loginRefused = true;
    owner.current = previous;
}

// Called from another thread. It covers the three places where the worker can be: between steps
// through the exit flag, inside a request through current, and in settle() through notify().
void AsyncSiteDatabaseThread::cancel()
{
    signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> held(requestLock);
        cancelled = true;
        if (current != nullptr)
            current->cancel();
    }
    // The exit flag alone does not end a wait(); without this, settle() would sleep out its 500
    // ms.
    notify();
}

void AsyncSiteDatabaseThread::settle()
{
    // Woken by a cancel.
    wait(settleMs);
}

// Runs the handler on the calling thread, which is the worker, not the message thread.
void AsyncSiteDatabaseThread::deliver(const juce::var& result)
{
    if (handler)
        handler(result);
}

// Does one job and ends. An action not named here is treated as a details query and is copied
// unchanged into the result.
void AsyncSiteDatabaseThread::run()
{
    if (action == "decoder_server_remove" || action == "decoder_server_add")
        sendDecoderCommand(true);
    else if (action == "decoder_site_update" || action == "decoder_site_refresh" || action == "decoder_store_layout")
        sendDecoderCommand(false);
    else if (action == "health_check")
        healthCheck();
    else
        queryServerDetails();
}

//------------------------------------------------------------------------------
void AsyncSiteDatabaseThread::healthCheck()
{
    // Tries two page and password pairs: the first page with pass, then, on anything but 200, the
    // /cgi-bin page with passmenu. The data reads "Unavailable" both when the two fail and when a
    // 200 brings no text.
    juce::String data;
    {
        // The block ends the first exchange before the second begins, so only one request is
        // registered at a time.
        HttpRequestObject first(url, user, pass, https);
        const Exchange firstExchange(*this, first);
        data = fetchText(first, "/health_check.cgi?");
        lastStatus = first.responseCode();
    }
    if (lastStatus != 200)
    {
        HttpRequestObject second(url, user, passmenu, https);
        const Exchange secondExchange(*this, second);
        data = fetchText(second, "/cgi-bin/health_check.cgi?");
        lastStatus = second.responseCode();
        if (lastStatus != 200)
            data = "Unavailable";
    }
    if (lastStatus == 200)
    {
        settle();
        if (data.isEmpty())
            data = "Unavailable";
    }

    // Reference-counted: the var built for deliver() takes it over, so it is not deleted by hand.
    auto* result = new juce::DynamicObject();
    result->setProperty("type", "SiteDatabaseChanged");
    result->setProperty("origin", "AsyncSiteDatabaseThread");
    result->setProperty("action", action);
    result->setProperty("id", id);
    result->setProperty("data", data);
    deliver(juce::var(result));
}

// Posts the action and its details as JSON. A result is delivered only by the follow-up query, so
// a command sent without one, or answered with anything but 200, ends silently.
void AsyncSiteDatabaseThread::sendDecoderCommand(bool queryAfterwards)
{
    auto* message = new juce::DynamicObject();
    message->setProperty("type", "SiteDatabase");
    message->setProperty("action", action);
    message->setProperty("details", request.getProperty("details", {}));
    const auto body = juce::JSON::toString(juce::var(message), false);

    int status;
    {
        HttpRequestObject post(url, user, pass, https);
        const Exchange postExchange(*this, post);
        post.postRequest("/console_control.cgi", body, connectTimeoutSeconds);
        status = post.responseCode();
    }
    if (status == 200 && queryAfterwards)
    {
        settle();
        // The follow-up query reports itself under this action, so the handler sees an update of
        // the server rather than the add or remove that led to it.
        action = "server_update";
        queryServerDetails();
    }
}

//------------------------------------------------------------------------------
void AsyncSiteDatabaseThread::queryServerDetails()
{
    // Cleared so that the verdict at the end rests on this query's own requests. With an empty url
    // there is nothing to ask and no result is delivered.
    lastStatus = 0;
    lastCertificateRefusal = {};
    if (url.isEmpty())
        return;

    int effective = mode;
    if (mode == querymodes::detect)
    {
        effective = detectQueryMode(url, user, pass);
    }
    else
    {
        // A known mode skips detection, but the root page is still asked for, to learn whether the
        // device answers before the longer query starts.
        HttpRequestObject probe(url, user, pass, https);
        const Exchange probeExchange(*this, probe);
        fetchText(probe, "/");
        lastStatus = probe.responseCode();
        // A redirect counts as an answer. On other codes, detect does not start a detection here;
        // in the switch below it stands for a failed connection.
        if (lastStatus != 200 && lastStatus != 302)
            effective = querymodes::detect;
    }

    auto* result = new juce::DynamicObject();
    // Holds a reference from the start, so the object stays alive while the query functions use
    // the raw pointer, and is released on leaving.
    const juce::var holder(result);
    result->setProperty("type", "SiteDatabaseChanged");
    result->setProperty("origin", "AsyncSiteDatabaseThread");
    result->setProperty("action", action);
    result->setProperty("id", id);
    // Defaults for the handler: a query overwrites what it learns, and one that stops early still
    // leaves these keys in place.
    result->setProperty("status", "");
    result->setProperty("db_proxy", 0);
    result->setProperty("servtype", 0);
    result->setProperty("url", url);
    result->setProperty("live_cam", "0,0");
    result->setProperty("max_cameras", "0");
    result->setProperty("live_camera_mask", "0");
    result->setProperty("replay_camera_mask", "0");
    result->setProperty("recorded_cam_mask", "0");
    result->setProperty("telm_mask", "0");
    result->setProperty("connection_https", https ? 1 : 0);
    result->setProperty("multiway_mode", 0);
    result->setProperty("pause_mode", 0);

    switch (effective)
    {
        case querymodes::singleVariables: querySingleVariables(result); break;
        case querymodes::variableList: queryVarlist(result); break;
        case querymodes::camlistJson: queryCamlistJson(result); break;
        case querymodes::closedIptv: queryClosedIptv(result); break;
        case querymodes::serverList: queryServerList(result); break;
        case querymodes::multiSiteRecorder: querySiteList(result); break;
        case querymodes::detect: result->setProperty("status", "Connection error"); break;
        // Modes without a case of their own, such as bootloader and loginRefused, run no query;
        // the result keeps its defaults and lastStatus decides the verdict.
        default: break;
    }

    // Keeps the low 32 bits of the millisecond clock as a signed number, so it can be negative and
    // repeats after about 49.7 days: 1700000000000 becomes -807049216. Do not read it as a date or
    // rely on it for ordering.
    result->setProperty("timestamp", (int) (int32_t) (uint32_t) (uint64_t) currentTimeMillis64());
    // What was read past the limits is not what the device holds: the query failed.
    if (downloadSpent)
        lastStatus = 0;
    // The order matters. Only a 200 leaves a status written by the query, such as the one for no
    // cameras, in place; the other branches replace it. A refused login goes before a certificate
    // refusal, which may come from another request of the same query.
    if (lastStatus == 200)
        result->setProperty("available", true);
    else if (lastStatus == 401)
        result->setProperty("status", loginRefused ? SiteDatabase::weakerLoginRefusedStatus : "Authentication error");
    else if (lastCertificateRefusal.isNotEmpty())
        // Refused by this console, not a device that cannot be reached: the operator can mend it.
        result->setProperty("status", juce::String(SiteDatabase::certificateRefusedStatus) + ": " + lastCertificateRefusal);
    else
        result->setProperty("status", "Connection error");
    deliver(holder);
}

// Finds the mode by asking from the newest form of answer downwards: the root page, the camera
// list document, the proxy variable, then a variable list. It also leaves lastStatus,
// camlistDocument and variablePairs as the last probes set them.
QueryMode AsyncSiteDatabaseThread::detectQueryMode(const juce::String& deviceUrl, const juce::String& userName, const juce::String& password)
{
    HttpRequestObject probe(deviceUrl, userName, password, https);
    const Exchange probeExchange(*this, probe);

    const auto root = fetchText(probe, "/");
    lastStatus = probe.responseCode();
    // Covers a device that does not answer as well as one showing its bootloader. In the first
    // case lastStatus still holds the code from which the error text is chosen.
    if (root.contains("Bootloader") || (lastStatus != 200 && lastStatus != 302))
        return querymodes::bootloader;

    const auto camlist = fetchText(probe, "/camlist.cgi");
    lastStatus = probe.responseCode();
    lastRealm = probe.realm();
    if (lastStatus == 200)
    {
        camlistDocument = devicequery::parseCamlistDocument(camlist);
        const int found = devicequery::modeFromCamlistDocument(camlistDocument);
        // A negative value means that the document does not settle the mode, so probing goes on.
        if (found >= 0)
            return found;
    }
    else if (lastStatus == 401 && lastRealm == "Remote Users")
    {
        return querymodes::loginRefused;
    }

    const auto proxy = fetchText(probe, variablePath("cip_video_proxy"));
    lastStatus = probe.responseCode();
    // Tested before the 401 below because the helper is given the status too and may recognise the
    // device by it.
    if (devicequery::proxyAnswerMeansClosedIptv(lastStatus, proxy))
        return querymodes::closedIptv;
    if (lastStatus == 401)
        return querymodes::loginRefused;

    const auto list = fetchText(probe, "/variable.cgi?varlist=site_id");
    lastStatus = probe.responseCode();
    // No pairs, or no site_id among them, means that the device cannot be read by list, so its
    // variables are asked for one at a time.
    if (parseVariableList(list).size() == 0)
        return querymodes::singleVariables;
    return variablePairs.getValue("site_id", {}).isNotEmpty() ? querymodes::variableList : querymodes::singleVariables;
}

//------------------------------------------------------------------------------
juce::StringPairArray& AsyncSiteDatabaseThread::parseVariableList(const juce::String& answer)
{
    // Replaces the member that later steps read, so take what is needed from one answer before
    // parsing the next.
    variablePairs = devicequery::parseVariableList(answer);
    return variablePairs;
}

void AsyncSiteDatabaseThread::collectMapHotspots(juce::DynamicObject* result)
{
    // The helper's verdict is dropped here; a caller that must stop on an exit request tests for
    // it itself.
    devicequery::collectMapHotspots(variablePairs, *result, [this] { return threadShouldExit(); });
}

// Reads nearly everything with a single request; camconfig[] follows in a second one on the same
// exchange, and its response code is the one that counts when the list held any pairs.
void AsyncSiteDatabaseThread::queryVarlist(juce::DynamicObject* result)
{
    const juce::String path = "/variable.cgi?varlist=live_cam[],sw_version,c_title[],site_id,cip_proxy_map_enable,cip_video_proxy,"
                              "coax_telm_enable_mask[0],rs485_telm_enable_mask[0]"
                              + mapVariableNames();
    HttpRequestObject request(url, user, pass, https);
    const Exchange requestExchange(*this, request);
    const auto answer = fetchText(request, path);
    lastStatus = request.responseCode();
    parseVariableList(answer);

    juce::var list;
    if (variablePairs.size() > 0)
    {
        devicequery::VariableCameraInputs in;
        in.siteId = variablePairs.getValue("site_id", {});
        in.titles = variablePairs.getValue("c_title[]", {});
        in.liveCam = variablePairs.getValue("live_cam[]", "0,0");
        const auto proxy = variablePairs.getValue("cip_video_proxy", "0");
        in.telmMask = devicequery::telemetryMask(variablePairs.getValue("coax_telm_enable_mask[0]", "0"),
                                                 variablePairs.getValue("rs485_telm_enable_mask[0]", "0"));

        in.camconfig = fetchText(request, variablePath("camconfig[]"));
        lastStatus = request.responseCode();

        // The callback lets the helper stop midway. On false the function leaves without setting
        // cameraList, so a partial list is not passed off as complete.
        if (! devicequery::collectMapHotspots(variablePairs, *result, [this] { return threadShouldExit(); }))
            return;

        result->setProperty("site_id", in.siteId);
        result->setProperty("sw_version", variablePairs.getValue("sw_version", {}));
        result->setProperty("db_proxy", proxy);
        result->setProperty("live_cam", in.liveCam);
        result->setProperty("telm_mask", (juce::int64) in.telmMask);
        result->setProperty("camlist_version", "0.0");
        if (! devicequery::buildVariableCameraList(list, in, [this] { return threadShouldExit(); }))
            return;
    }
    // A list that was never filled is a void var, whose size is 0, so this also covers an answer
    // without any pairs.
    if (list.size() == 0)
        result->setProperty("status", devicequery::noCameras);
    result->setProperty("cameraList", list);
}

// Reads the same data as queryVarlist with one request per variable. It takes longer, so the exit
// flag is tested for each map.
void AsyncSiteDatabaseThread::querySingleVariables(juce::DynamicObject* result)
{
    HttpRequestObject request(url, user, pass, https);
    const Exchange requestExchange(*this, request);
    // Records the response code after each fetch, so the last variable asked for through it,
    // camconfig[], decides the verdict.
    auto get = [&](const juce::String& path) {
        const auto answer = fetchText(request, path);
        lastStatus = request.responseCode();
        return answer;
    };

    const auto swVersion = get(variablePath("sw_version"));
    // Asked first because the version decides whether the map requests, two for each map, are made
    // at all.
    const bool skipMaps = devicequery::softwareVersionSkipsMaps(swVersion);

    devicequery::VariableCameraInputs in;
    in.liveCam = get(variablePath("live_cam[]"));
    in.siteId = get(variablePath("site_id"));
    in.titles = get(variablePath("c_title[]"));
    const auto coax = get(variablePath("coax_telm_enable_mask[0]"));
    const auto rs485 = get(variablePath("rs485_telm_enable_mask[0]"));
    const auto proxy = get(variablePath("cip_video_proxy"));
    in.telmMask = devicequery::telemetryMask(coax, rs485);

    juce::StringArray pictures, spots;
    if (! skipMaps)
    {
        for (int n = 1; n <= devicequery::mapCount; ++n)
        {
            if (threadShouldExit())
                return;
            // Map requests leave lastStatus alone: a device without maps still answers the rest.
            pictures.add(fetchText(request, variablePath("map_hotspot_graphic") + juce::String(n) + "[]"));
            spots.add(devicequery::hotspotTextOfMap(
                fetchText(request, variablePath("map_hotspots") + juce::String(n) + "[]")));
        }
    }

    in.camconfig = get(variablePath("camconfig[]"));

    result->setProperty("site_id", in.siteId);
    result->setProperty("sw_version", swVersion);
    result->setProperty("camlist_version", "0.0");
    result->setProperty("map_hotspot_graphics", pictures.joinIntoString(","));
    result->setProperty("map_hotspots", spots.joinIntoString(","));
    result->setProperty("db_proxy", proxy);
    result->setProperty("live_cam", in.liveCam);
    result->setProperty("telm_mask", (juce::int64) in.telmMask);
    juce::var list;
    if (! devicequery::buildVariableCameraList(list, in, [this] { return threadShouldExit(); }))
        return;
    result->setProperty("cameraList", list);
}

// Asks for the camera list again even if detection has just read it. A failed request or an
// unusable version sets cameraList to a void value, while success leaves it to
// applyCamlistDocument.
void AsyncSiteDatabaseThread::queryCamlistJson(juce::DynamicObject* result)
{
    juce::String answer;
    {
        HttpRequestObject request(url, user, pass, https);
        const Exchange requestExchange(*this, request);
        answer = fetchText(request, "/camlist.cgi");
        lastStatus = request.responseCode();
    }
    if (lastStatus == 200)
    {
        camlistDocument = devicequery::parseCamlistDocument(answer);
        if (devicequery::camlistVersionUsable(camlistDocument))
        {
            devicequery::applyCamlistDocument(*result, camlistDocument, [this] { return threadShouldExit(); });
            return;
        }
    }
    result->setProperty("cameraList", juce::var());
}

void AsyncSiteDatabaseThread::querySiteList(juce::DynamicObject* result)
{
    HttpRequestObject request(url, user, pass, https);
    const Exchange requestExchange(*this, request);
    const auto answer = fetchText(request, "/camlist.cgi");
    lastStatus = request.responseCode();
    if (lastStatus != 200)
        return;

    // One document serves twice: for the cameras here and for the version and site fields further
    // down.
    camlistDocument = devicequery::parseCamlistDocument(answer);
    juce::var list;
    if (! devicequery::siteListCameras(list, camlistDocument, [this] { return threadShouldExit(); }))
        return;

    // Stays void for other system types or when the second request fails; getProperty on a void
    // var returns the default, so "sites" is then void as well.
    juce::var siteListDocument;
    if (camlistDocument.getProperty("system_type", {}).toString() == "KvHD")
    {
        const auto sites = fetchText(request, "/sitelist.cgi");
        // The second request's code takes over as the verdict of the whole query.
        lastStatus = request.responseCode();
        if (lastStatus == 200)
            siteListDocument = devicequery::parseCamlistDocument(sites);
    }

    result->setProperty("camlist_version", camlistDocument.getProperty("camlist_version", {}));
    result->setProperty("site_id", camlistDocument.getProperty("site_id", {}));
    result->setProperty("sw_version", camlistDocument.getProperty("sw_version", {}));
    result->setProperty("servtype", 3);
    result->setProperty("sites", siteListDocument.getProperty("sites", {}));
    result->setProperty("cameraList", list);
}

// Works in two steps: site data from a variable list, then the cameras from a database file that
// the device serves, which ClosedIptvReader turns into cameraList for the site_id just read.
void AsyncSiteDatabaseThread::queryClosedIptv(juce::DynamicObject* result)
{
    HttpRequestObject variables(url, user, pass, https);
    const Exchange variablesExchange(*this, variables);
    const auto answer = fetchText(variables, "/variable.cgi?varlist=site_id,sw_version,cip_video_proxy,cip_proxy_map_enable" + mapVariableNames());
    parseVariableList(answer);

    juce::String siteId;
    if (variablePairs.size() > 0)
    {
        // Taken only when the answer held variables; otherwise the code from the earlier probe
        // stands.
        lastStatus = variables.responseCode();
        siteId = variablePairs.getValue("site_id", {});
        result->setProperty("site_id", siteId);
        result->setProperty("db_proxy", variablePairs.getValue("cip_video_proxy", "0"));
        result->setProperty("live_cam", 0);
        result->setProperty("telm_mask", 0);
        result->setProperty("sw_version", variablePairs.getValue("sw_version", {}));
        result->setProperty("camlist_version", "0.0");
    }
    if (! devicequery::collectMapHotspots(variablePairs, *result, [this] { return threadShouldExit(); }))
        return;

    ClosedIptvReader reader(url);
    {
        HttpRequestObject file(url, user, pass, https);
        // Nested in variablesExchange: while the file loads, cancel() reaches this request, and
        // afterwards the outer one is registered again.
        const Exchange fileExchange(*this, file);
        const int n = file.fetch("/sql/closediptv.sql");
        if (n <= 0)
        {
            result->setProperty("status", "Database error");
        }
        else
        {
            juce::MemoryBlock bytes((size_t) n);
            const int got = file.readReply(bytes.getData(), n);
            // A short read is refused before setImage, so the reader is not handed a truncated
            // database whose tail was never filled.
            if (got < n)
                result->setProperty("status", "Database error");
            else if (! reader.setImage(bytes.getData(), n))
                result->setProperty("status", "Database error");
            logPrintf("AsyncDetailsThread: loadsql %d", n);
        }
    }
    reader.open(siteId);
    result->setProperty("cameraList", reader.cameraList);
}

//------------------------------------------------------------------------------
void AsyncSiteDatabaseThread::queryServerList(juce::DynamicObject* result)
{
    juce::String answer;
    {
        HttpRequestObject request(url, user, pass, https);
        const Exchange requestExchange(*this, request);
        answer = fetchText(request, "/camlist.cgi");
        lastStatus = request.responseCode();
    }
    if (lastStatus != 200)
        return;
    const auto document = devicequery::parseCamlistDocument(answer);
    if (devicequery::camlistVersionUsable(document))
        buildServerListSites(result, document);
    else
        queryServerListVariables(result);
}

void AsyncSiteDatabaseThread::queryServerListVariables(juce::DynamicObject* result)
{
    juce::String path = "/variable.cgi?varlist=";
    juce::StringArray names;
    // Builds the names stem by stem: server_url1[], server_url2[] and so on up to
    // listedServerCount, then the masks, then the names.
    for (const char* stem : { "server_url", "server_cam_mask", "server_name" })
        for (int n = 1; n <= devicequery::listedServerCount; ++n)
            names.add(juce::String(stem) + juce::String(n) + "[]");
    names.add("site_id");
    names.add("sw_version");
    // No comma is needed between the two parts, as mapVariableNames() brings its own.
    path << names.joinIntoString(",") << mapVariableNames();

    {
        HttpRequestObject request(url, user, pass, https);
        const Exchange requestExchange(*this, request);
        const auto answer = fetchText(request, path);
        lastStatus = request.responseCode();
        parseVariableList(answer);
    }
    const auto siteId = variablePairs.getValue("site_id", {});
    if (variablePairs.size() > 0)
    {
        result->setProperty("site_id", siteId);
        result->setProperty("sw_version", variablePairs.getValue("sw_version", {}));
        result->setProperty("camlist_version", "0.0");
    }
    collectMapHotspots(result);

    devicequery::ListedServer servers[devicequery::listedServerCount];
    for (int n = 1; n <= devicequery::listedServerCount; ++n)
    {
        if (threadShouldExit())
            return;
        // Variables count from 1 and the array from 0, so server_url1[] fills servers[0]. A
        // variable missing from the answer gets the placeholder list.
        servers[n - 1].urls = variablePairs.getValue("server_url" + juce::String(n) + "[]", devicequery::twentyEmptyQuoted);
        servers[n - 1].names = variablePairs.getValue("server_name" + juce::String(n) + "[]", devicequery::twentyEmptyQuoted);
        servers[n - 1].masks = variablePairs.getValue("server_cam_mask" + juce::String(n) + "[]", devicequery::twentyEmptyQuoted);
    }

    juce::var list;
    for (const auto& server : devicequery::serverListPassesOf(servers))
    {
        if (threadShouldExit())
            return;
        // An entry for the listing device itself is asked at this query's own url; the others are
        // asked at the address in the list, with the same user and password.
        queryCameraList(list, server.listingDevice ? url : server.url, server.mask, siteId);
    }
    if (list.size() == 0)
        result->setProperty("status", devicequery::noCameras);
    result->setProperty("cameraList", list);
}

// Like queryServerListVariables, but the fields and servers come from the document already read.
void AsyncSiteDatabaseThread::buildServerListSites(juce::DynamicObject* result, const juce::var& document)
{
    const auto siteId = document.getProperty("site_id", {}).toString();
    result->setProperty("site_id", document.getProperty("site_id", {}));
    result->setProperty("camlist_version", document.getProperty("camlist_version", {}));
    result->setProperty("db_proxy", document.getProperty("cip_video_proxy", {}));
    result->setProperty("sw_version", document.getProperty("sw_version", {}));
    devicequery::documentMapHotspots(document, *result);

    devicequery::ListedServer servers[devicequery::listedServerCount];
    devicequery::listedServersFromDocument(document, servers);
    juce::var list;
    for (const auto& server : devicequery::serverListPassesOf(servers))
    {
        if (threadShouldExit())
            return;
        // The listing device's cameras are in this document, so they need no further request.
        if (server.listingDevice)
            devicequery::parseCamlistCameras(list, document, server.mask);
        else
            queryCameraList(list, server.url, server.mask, siteId);
    }
    if (list.size() == 0)
        result->setProperty("status", devicequery::noCameras);
    result->setProperty("cameraList", list);
}

// Appends one server's cameras to list: from its camera list document if that is usable, otherwise
// from single variables. Entries already there from other servers are left to stand.
void AsyncSiteDatabaseThread::queryCameraList(juce::var& list, const juce::String& serverUrl, const juce::String& channelMask,
                                              const juce::String& siteId)
{
    juce::String answer;
    {
        // Addresses taken from a server list may still carry quotes, which have to go before
        // connecting.
        HttpRequestObject request(devicequery::stripQuotes(serverUrl), user, pass, https);
        const Exchange requestExchange(*this, request);
        answer = fetchText(request, "/camlist.cgi");
        lastStatus = request.responseCode();
    }
    if (lastStatus == 200)
    {
        const auto document = devicequery::parseCamlistDocument(answer);
        if (devicequery::camlistVersionUsable(document))
        {
            parseCamlistCameras(list, document, channelMask, siteId);
            return;
        }
    }
    // The address is passed on as received; the callee strips the quotes for its own connection.
    queryCameraVariables(list, serverUrl, channelMask, siteId);
}

// The site id is accepted but not used: only the document and the channel mask go to the parser.
void AsyncSiteDatabaseThread::parseCamlistCameras(juce::var& list, const juce::var& document, const juce::String& channelMask, const juce::String&)
{
    devicequery::parseCamlistCameras(list, document, channelMask);
}

// Fetches six variables over one request object and leaves the building of entries to the helper,
// which gets the address with any quotes still on it.
void AsyncSiteDatabaseThread::queryCameraVariables(juce::var& list, const juce::String& serverUrl, const juce::String& channelMask,
                                                   const juce::String& siteId)
{
    HttpRequestObject request(devicequery::stripQuotes(serverUrl), user, pass, https);
    const Exchange requestExchange(*this, request);
    auto get = [&](const char* name) { return fetchText(request, variablePath(name)); };
    devicequery::CameraVariableAnswers answers;
    answers.titles = get("c_title[]");
    answers.coaxMask = get("coax_telm_enable_mask[0]");
    answers.rs485Mask = get("rs485_telm_enable_mask[0]");
    answers.camconfig = get("camconfig[]");
    answers.aliasBase = get("alias_base");
    answers.aliasNumbers = get("alias_number[]");
    devicequery::appendCameraVariableEntries(list, serverUrl, channelMask, siteId, answers);
}

//------------------------------------------------------------------------------
AsyncSiteDatabaseDetailsCommand::AsyncSiteDatabaseDetailsCommand(std::unique_ptr<AsyncSiteDatabaseThread> t) : thread(std::move(t))
{
    startTimer(100);
}

AsyncSiteDatabaseDetailsCommand::~AsyncSiteDatabaseDetailsCommand()
{
    // The query's exchange ends at once: the wait is for the thread to leave, not for the device.
    if (thread != nullptr)
    {
        // Spelled out before the reset so that the thread has left run() by the time the object is
        // destroyed.
        thread->cancel();
        thread->stopThread(-1);
    }
    thread.reset();
    stopTimer();
}

// Rearms only while the thread runs. A query lasting 450 ms is looked at after about 100, 300 and
// 500 ms, and the last look lets the timer rest. The object does not delete itself, so its owner
// has to.
void AsyncSiteDatabaseDetailsCommand::timerCallback()
{
    stopTimer();
    if (thread != nullptr && thread->isThreadRunning())
        startTimer(200);
}
