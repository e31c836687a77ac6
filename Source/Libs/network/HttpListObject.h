#pragma once
#include "HttpRequestCallbackObject.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

class HttpRequestObject;

// Runs one list request against a device per start, on its own "listcgi" thread: learns the
// device's camera titles and software version, then asks for the list the request's "cgitype"
// names (or sends a raw CGI request whose reply is not used).
class HttpListObject : public juce::Thread, public HttpRequestCallbackObject::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void downloadChanged(const juce::var& message) = 0;
    };

    HttpListObject();
    ~HttpListObject() override;

    void addListener(Listener* listener);
    // Once it returns the listener is not called again (a call under way has ended).
    void removeListener(Listener* listener);
    // Ignored while a pass is running.
    void startRequest(const juce::var& request);
    void cancel();

    void onRequestReply(const juce::var& message) override;

    // Results of the last camera-list fetch (read once the pass has ended).
    const juce::StringArray& getCameraTitles() const { return cameraTitles; }
    const juce::StringArray& getCameraAliases() const { return cameraAliases; }
    const juce::String& getSwVersion() const { return swVersion; }
    int getVersionClass() const { return versionClass; }

    // "/cgi-bin/cipproxyget.cgi?cam=N&file=" + the list path (without its leading "/"), encoded twice.
    static juce::String proxiedPath(const juce::String& camera, const juce::String& listPath);
    // Index in "cameras" of camera n (by "phys_camera_num" or "camera_num"), or -1.
    static int findCameraIndex(const juce::var& json, int n, bool byPhysicalNumber);
    // 1 for version 4.5, 2 for 3.1, otherwise the class given.
    static int versionClassOf(const juce::String& version, int current);

protected:
    void notifyListeners(const juce::var& message);

private:
    void run() override;
    void fetchCameraList(HttpRequestObject* request);
    HttpRequestObject* newRequestObject(const juce::String& password);
    void copyRequestKeys();

    void processRecentVpartsRequest();
    void processEventsRequest();
    void processActivityRequest();
    void processProxyVpartsRequest();
    void processProxyEventsRequest();
    void processProxyActivityRequest();
    void processRawCgiRequest();

    // The pass was cancelled or the thread asked to stop: a reply being read is left unread.
    bool readingStopped() const;
    // Whether the list has room for another record (says so in the log when not).
    bool keepsRecords() const;
    void parseEventsReply(const juce::String& reply);
    void parseActivityReply(const juce::String& line);
    void parseVpartsReply(const juce::String& reply);
    void deleteRequestObjects();
    // The error the device answered the request with; empty for a list, a cancel or no answer.
    juce::String runLineRequest(const juce::String& path);
    // A row that names why a search brought no list, where "No matching records" would say
    // the device found nothing.
    void addActivityFailure(const juce::String& reason);
    juce::String eventsPath(bool relayed) const;
    juce::String activityPath(bool relayed) const;
    juce::String vpartsPath(bool relayed) const;
    // Alias (as a number) and trimmed title of camera n, as the camera list gave them.
    juce::var aliasOf(int n) const;
    juce::String titleOf(int n) const;

    juce::Array<Listener*> listeners;
    juce::CriticalSection listenerLock;
    std::mutex requestLock;   // httpRequest and lineRequest against cancel()
    std::atomic<bool> passCancelled { false };   // a cancelled pass starts no further transfer
    std::unique_ptr<HttpRequestObject> httpRequest;
    std::unique_ptr<HttpRequestCallbackObject> lineRequest;
    juce::var listRequest;
    juce::String host, id, siteId;
    juce::StringArray cameraTitles;
    juce::StringArray cameraAliases;
    juce::String swVersion;
    juce::String currentProxyCamera;
    juce::Array<juce::var> records;
    int versionClass = 0;
    int eventStartTime = 0;
    int earliestTime = 0, latestTime = 0;
    bool emptyList = false;
    const char* noRecordsText = "No matching records";
    int eventTime = 0;

    JUCE_LEAK_DETECTOR(HttpListObject)
};
