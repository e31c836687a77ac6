#pragma once
#include "DownloadItem.h"
#include "NetworkSupport.h"

#include <juce_core/juce_core.h>

#include <atomic>

// Copies one recorded file of a device into the item's open local file, on the "download"
// thread: directly by its device path, or through the device's proxy for recorders behind it.
// The owner polls the item's byte counters while it runs.
class HttpGetObject : public juce::Thread
{
public:
    HttpGetObject(const juce::String& host, const juce::String& user, const juce::String& password, bool https);
    ~HttpGetObject() override;

    bool transfer(DownloadItem* item);
    void abort() { abortRequested = true; }

    // The path and query asked of the device for an item (legacy, proxied or direct form).
    static juce::String requestFor(const DownloadItem& item);
    // The status of an item whose device answered with a code that brings no file.
    static juce::String httpErrorText(int code);

private:
    void run() override;

    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    static size_t headerCallback(char* data, size_t size, size_t count, void* self);
    static int progressCallback(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow);

    DownloadItem* item = nullptr;
    std::atomic<bool> abortRequested { false };
    bool writeFailed = false;
    int initialExpectedSize = 0;
    const bool https;
    const juce::String host, user, password;
    juce::String request;
    network::RequestDeadline deadline;
    network::LoginGuard loginGuard;
    NetworkTimings timings;

    JUCE_LEAK_DETECTOR(HttpGetObject)
};
