#include "HttpListObject.h"
#include "HttpRequestObject.h"
#include "Logging.h"
#include "Utilities.h"

#include <cstdio>
#include <cstdlib>

namespace
{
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
    startThread();
}

void HttpListObject::cancel()
{
    std::lock_guard<std::mutex> held(requestLock);
    if (httpRequest != nullptr)
        httpRequest->cancel();
    if (lineRequest != nullptr)
        lineRequest->cancel();
}

void HttpListObject::onRequestReply(const juce::var&)
{
    // Activity lines are parsed with the activity list kind.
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
        const juce::var json = request->responseCode() == 200 ? juce::JSON::parse(reply) : juce::var();
        if (json.hasProperty("camlist_version") && (float) (double) json["camlist_version"] >= 1.0f)
        {
            swVersion = json["sw_version"].toString();
            if (json.hasProperty("cameras"))
            {
                juce::StringArray local;
                const int proxy = json["cip_video_proxy"].toString().getIntValue();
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
        cameraTitles.clear();
        cameraTitles.addTokens(titles, ",", "");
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

// The list kinds themselves (parsing of events, activity and recording parts) build on the
// camera list below; each pass learns the titles first.
void HttpListObject::processRecentVpartsRequest()
{
    copyRequestKeys();
    fetchCameraList(newRequestObject(listRequest["pass"].toString()));
    std::lock_guard<std::mutex> held(requestLock);
    httpRequest.reset();
}

void HttpListObject::processEventsRequest()
{
    copyRequestKeys();
    fetchCameraList(newRequestObject(listRequest["pass"].toString()));
    std::lock_guard<std::mutex> held(requestLock);
    httpRequest.reset();
}

void HttpListObject::processActivityRequest()
{
    copyRequestKeys();
    fetchCameraList(newRequestObject(listRequest["pass"].toString()));
    std::lock_guard<std::mutex> held(requestLock);
    httpRequest.reset();
}

void HttpListObject::processProxyVpartsRequest()
{
    copyRequestKeys();
}

void HttpListObject::processProxyEventsRequest()
{
    copyRequestKeys();
    fetchCameraList(nullptr);
}

void HttpListObject::processProxyActivityRequest()
{
    copyRequestKeys();
    fetchCameraList(nullptr);
}

void HttpListObject::processRawCgiRequest()
{
    copyRequestKeys();
    newRequestObject(listRequest["pass"].toString())->performRequest(listRequest["url"].toString(), 5);
}
