#pragma once
// The console's client of the asset-management server: polls which sites are available and
// where they are, writes the answers into the site database, and runs the connection check
// of the asset-server settings dialog. The timer ticks once a second on the message thread
// and queues polls; the worker thread "loadmap" sends one queued request per pass.
#include "AmsReplies.h"
#include "HttpRequestObject.h"
#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

struct AmsRequest
{
    int kind = 0;
    juce::String address, user, password;   // an empty address: the stored address and login
};

class AmsComponent : public juce::Thread, public juce::Timer
{
public:
    explicit AmsComponent(const juce::String& name);
    ~AmsComponent() override;

    juce::String getAddress() const;
    juce::String getUser() const;
    juce::String getPassword() const;
    void setAddress(const juce::String& a);
    void setUser(const juce::String& u);
    void setPassword(const juce::String& p);

    void queueRequest(int kind, const juce::String& address, const juce::String& user, const juce::String& password);
    void timerCallback() override;
    void run() override;

    // Where the replies go; null leaves the site database untouched. Set before the worker runs.
    void setSiteTarget(AmsSiteTarget* target) { sites = target; }
    // Shows the connection check's result; unset: an asynchronous message box on the message thread.
    void setCheckResultHandler(std::function<void(const juce::String&)> handler) { checkResult = std::move(handler); }
    // Starts the worker and the one-second timer (message thread).
    void start();
    int getNumQueuedRequests() const;

    // Written by the settings load and the settings dialog on the message thread.
    std::atomic<bool> https { false };
    bool pollServerAvailability = false;
    int pollServerIntervalSeconds = 0;
    bool pollGpsInfo = false;
    int pollGpsIntervalSeconds = 0;
    int availabilityTicks = 0, gpsTicks = 0;

private:
    void requestServers(const AmsRequest& request);

    mutable std::mutex loginLock;
    juce::String storedAddress, storedUser, storedPassword;
    mutable std::mutex queueLock;
    std::deque<AmsRequest> requests;
    std::mutex queryLock;   // currentQuery against the cancel of the component's end
    std::unique_ptr<HttpRequestObject> currentQuery;
    AmsSiteTarget* sites = nullptr;
    std::function<void(const juce::String&)> checkResult;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AmsComponent)
};
