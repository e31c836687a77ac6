#include "BackgroundRequest.h"
#include "HttpRequestObject.h"
#include "WorkerEnd.h"

// Touched on the message thread only.
struct BackgroundRequest::Shared
{
    Callback callback;
    bool wanted = true;
    bool answered = false;
};

class BackgroundRequest::Worker : public juce::Thread
{
public:
    Worker(std::shared_ptr<Shared> s, const juce::String& host, const juce::String& user, const juce::String& password, bool https,
           const juce::String& p, int timeout)
        : juce::Thread("request"), shared(std::move(s)), request(host, user, password, https), path(p), connectTimeout(timeout)
    {
    }
    ~Worker() override
    {
        end();
        waitForThreadToExit(-1);
    }

    void end()
    {
        signalThreadShouldExit();
        request.cancel();
    }

    void run() override
    {
        Reply reply;
        reply.text = request.performRequest(path, connectTimeout);
        reply.status = request.responseCode();
        if (threadShouldExit())
            return;
        juce::MessageManager::callAsync([s = shared, reply] {
            if (! s->wanted || s->answered)
                return;
            s->answered = true;
            if (s->callback)
                s->callback(reply);
        });
    }

private:
    std::shared_ptr<Shared> shared;
    HttpRequestObject request;
    const juce::String path;
    const int connectTimeout;
};

BackgroundRequest::BackgroundRequest(const juce::String& host, const juce::String& user, const juce::String& password, bool https,
                                     const juce::String& path, int connectTimeoutSeconds, Callback onReply)
    : shared(std::make_shared<Shared>())
{
    shared->callback = std::move(onReply);
    worker = std::make_unique<Worker>(shared, host, user, password, https, path, connectTimeoutSeconds);
    worker->startThread();
}

BackgroundRequest::~BackgroundRequest()
{
    shared->wanted = false;
    worker->end();
    workerend::deleteLater(std::move(worker));
}

bool BackgroundRequest::isPending() const
{
    return ! shared->answered;
}
