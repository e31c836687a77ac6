#pragma once
// One device query of the site database on a thread of its own: a details query (by query
// mode), a health check or a command for a hardware decoder. The thread asks the device over
// HTTP(S), builds one result record and hands it to the database's result handler on this
// thread; the database moves it to the message thread.
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class HttpRequestObject;
class SiteDatabase;

namespace querymodes
{
inline constexpr int bootloader = 0;
inline constexpr int detect = 1;
inline constexpr int singleVariables = 2;
inline constexpr int variableList = 3;
inline constexpr int camlistJson = 4;
inline constexpr int closedIptv = 5;
inline constexpr int serverList = 6;
inline constexpr int loginRefused = 7;
inline constexpr int multiSiteRecorder = 8;
}
using QueryMode = int;

class AsyncSiteDatabaseThread final : public juce::Thread
{
public:
    using ResultHandler = std::function<void(const juce::var& result)>;

    // Both start the thread at once.
    AsyncSiteDatabaseThread(SiteDatabase& owner, const juce::var& request);
    AsyncSiteDatabaseThread(ResultHandler resultHandler, const juce::var& request);
    ~AsyncSiteDatabaseThread() override;

    void run() override;
    // Ends the exchange under way at once (from any thread); later ones return nothing, and
    // the thread ends within a moment.
    void cancel();

    void healthCheck();
    void sendDecoderCommand(bool queryAfterwards);
    void queryServerDetails();
    QueryMode detectQueryMode(const juce::String& url, const juce::String& user, const juce::String& password);

    // Strategies by query mode; each writes lastStatus.
    void querySingleVariables(juce::DynamicObject* result);
    void queryVarlist(juce::DynamicObject* result);
    void queryCamlistJson(juce::DynamicObject* result);
    void queryClosedIptv(juce::DynamicObject* result);
    void queryServerList(juce::DynamicObject* result);
    void querySiteList(juce::DynamicObject* result);

    juce::StringPairArray& parseVariableList(const juce::String& answer);
    void collectMapHotspots(juce::DynamicObject* result);
    void buildServerListSites(juce::DynamicObject* result, const juce::var& document);
    void queryServerListVariables(juce::DynamicObject* result);
    void queryCameraList(juce::var& list, const juce::String& url, const juce::String& channelMask, const juce::String& siteId);
    static void parseCamlistCameras(juce::var& list, const juce::var& document, const juce::String& channelMask, const juce::String& unused);
    void queryCameraVariables(juce::var& list, const juce::String& url, const juce::String& channelMask, const juce::String& siteId);

    // What one reply of each kind may hold, and what one query may download in all: a device
    // answers with kilobytes (a camera list of 64 cameras, a variable of 64 values); one that
    // sends more is broken or hostile, and the reply ends as a failed request.
    static constexpr int64_t rootPageBytes = 1 << 20;
    static constexpr int64_t healthReplyBytes = 256 << 10;
    static constexpr int64_t cameraListBytes = 2 << 20;
    static constexpr int64_t variableListBytes = 1 << 20;
    static constexpr int64_t variableReplyBytes = 256 << 10;
    static constexpr int64_t queryBytes = 4 << 20;
    static int64_t replyLimitFor(const juce::String& path);

    int getLastStatus() const { return lastStatus; }
    const juce::String& getLastRealm() const { return lastRealm; }
    const juce::var& getCamlistDocument() const { return camlistDocument; }

private:
    // Makes the request known to cancel while it is in use.
    class Exchange
    {
    public:
        Exchange(AsyncSiteDatabaseThread& thread, HttpRequestObject& request);
        ~Exchange();

    private:
        AsyncSiteDatabaseThread& owner;
        HttpRequestObject* previous = nullptr;
    };

    void deliver(const juce::var& result);
    void settle();
    // The reply as repaired UTF-8 (device replies may hold any bytes), within the limit of its
    // kind and what is left of the query's; nothing is asked once the query's is spent.
    juce::String fetchText(HttpRequestObject& request, const juce::String& path);

    ResultHandler handler;
    juce::String url, id, user, pass, passmenu, action;
    juce::var request;
    int mode = querymodes::detect;
    bool https = false;
    int lastStatus = 0;
    bool loginRefused = false;   // a request was refused a weaker login than Digest
    juce::String lastRealm;
    // What a certificate refused during this query was (network::certificateRefusal).
    juce::String lastCertificateRefusal;
    juce::var camlistDocument;
    juce::StringPairArray variablePairs { true };
    std::mutex requestLock;
    HttpRequestObject* current = nullptr;   // guarded by requestLock
    std::atomic<bool> cancelled { false };
    int64_t downloaded = 0;       // query thread only
    bool downloadSpent = false;   // a reply was cut or a request left out for the limits

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AsyncSiteDatabaseThread)
};

// Keeps one query thread until the database goes; its timer only watches the thread.
class AsyncSiteDatabaseDetailsCommand final : public juce::Timer
{
public:
    explicit AsyncSiteDatabaseDetailsCommand(std::unique_ptr<AsyncSiteDatabaseThread> thread);
    // Cancels the query and waits for its thread, which then ends at once.
    ~AsyncSiteDatabaseDetailsCommand() override;

    void timerCallback() override;
    bool isFinished() const { return thread == nullptr || ! thread->isThreadRunning(); }

private:
    std::unique_ptr<AsyncSiteDatabaseThread> thread;
    JUCE_DECLARE_NON_COPYABLE(AsyncSiteDatabaseDetailsCommand)
};
