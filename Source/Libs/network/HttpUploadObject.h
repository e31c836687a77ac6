#pragma once
#include "NetworkSupport.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdio>
#include <sys/stat.h>

// Sends one local file to a device's "/uploadfile.cgi?" as a multipart/form-data POST on the
// "upload" thread, and reports each step as an "UploadStatusChange" message.
class HttpUploadObject : public juce::Thread
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void uploadStatusChanged(const juce::var& message) = 0;
    };

    // The request keys: "url", "user", "pass", "txtlocation", "file", "filename" and, for a
    // site reached over HTTPS, "connection_https" (true). The thread
    // starts at once; a listener given here hears every message of the upload.
    explicit HttpUploadObject(const juce::var& request, Listener* firstListener = nullptr);
    ~HttpUploadObject() override;

    void addListener(Listener* listener);

    // The multipart heads up to the file bytes, and the closing boundary.
    struct FormBody
    {
        juce::MemoryBlock heads;
        juce::MemoryBlock tail;
    };
    static FormBody buildFormBody(const juce::String& boundary, const juce::String& fileName, const juce::String& location, int fileSize);

    static constexpr int blockBytes = 1400;
    // The reason given when the file was written to while it was sent.
    static constexpr const char* fileChangedText = "Upload refused: the file changed while it was sent";
    // The Host line the devices expect, whatever their address.
    static constexpr const char* fixedHost = "127.0.0.1";

private:
    // What tells cheaply that the file's content may have changed.
    struct FileIdentity
    {
        juce::int64 size = -1, seconds = 0, nanoseconds = 0;
        bool operator==(const FileIdentity& o) const { return size == o.size && seconds == o.seconds && nanoseconds == o.nanoseconds; }
    };
    static FileIdentity identityOf(const struct stat& info);

    void run() override;
    void post(const char* action, const juce::String& reply);

    static size_t readCallback(char* buffer, size_t size, size_t count, void* self);
    static int seekCallback(void* self, int64_t offset, int origin);
    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    static int progressCallback(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow);

    juce::Array<Listener*> listeners;
    juce::CriticalSection listenerLock;
    const juce::var request;
    juce::String location, localFile, fileName;
    bool https = false;
    std::atomic<bool> abortRequested { false };
    int fileSize = 0;
    int bytesSent = 0;
    juce::String boundary;
    FormBody form;
    std::FILE* file = nullptr;
    FileIdentity sentFrom;
    bool fileChanged = false;
    size_t headPosition = 0, tailPosition = 0;
    network::RequestDeadline deadline;
    network::LoginGuard loginGuard;
    NetworkTimings timings;

    JUCE_LEAK_DETECTOR(HttpUploadObject)
};
