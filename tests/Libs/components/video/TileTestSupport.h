#pragma once
// Shared by the video view's tests: the framework's message thread, a global variable store,
// a host that records what the view sends up, and builders of site-database replies.
#include "FakeVideoSource.h"
#include <StreamVideo.h>
#include <SysVarStoreVer2.h>
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tiletest
{
inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> items)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : items)
        o->setProperty (k, v);
    return juce::var (o);
}

inline juce::var array (std::initializer_list<juce::var> items) { return juce::var (juce::Array<juce::var> (items)); }

inline juce::String json (const juce::var& v) { return juce::JSON::toString (v, true); }

// A camera entry as the site database puts it into its replies.
inline juce::var camera (const char* siteId, const char* id, int alias, int physical = 0)
{
    return object ({ { "site_id", siteId }, { "id", id }, { "alias_camera_num", alias },
                     { "phys_camera_num", physical == 0 ? alias : physical }, { "title", juce::String ("Cam ") + juce::String (alias) } });
}

// A "SiteDatabase_Response" with a data object of the site's details and its cameras.
inline juce::var reply (const char* action, const juce::String& pid, const juce::var& cameras,
                        std::initializer_list<std::pair<const char*, juce::var>> dataKeys = {},
                        std::initializer_list<std::pair<const char*, juce::var>> replyKeys = {})
{
    auto data = object ({ { "site_id", "S1" }, { "url", "127.0.0.1:8090" }, { "user", "viewer" }, { "pass_video", "secret" },
                          { "cameraList", cameras } });
    for (const auto& [k, v] : dataKeys)
        data.getDynamicObject()->setProperty (k, v);
    auto r = object ({ { "type", "SiteDatabase_Response" }, { "origin", "SiteDatabase" }, { "action", action }, { "pid", pid } });
    for (const auto& [k, v] : replyKeys)
        r.getDynamicObject()->setProperty (k, v);
    r.getDynamicObject()->setProperty ("data", data);
    return r;
}

inline bool onMessageThread() { return juce::MessageManager::getInstance()->isThisTheMessageThread(); }

// Runs the message loop until the condition holds (at most about 10 s).
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// Runs every message posted before this call (they are handled in order).
inline bool flushMessages()
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    return pumpUntil ([done] { return done->load(); });
}

// What the view sends up to its host, with the thread it came on.
class Host : public VideoViewBase::Listener
{
public:
    void viewChanged (const juce::var& message) override
    {
        const std::lock_guard<std::mutex> g (lock);
        messages.add (message);
        offThread = offThread || ! onMessageThread();
    }
    void onViewAudio (const void* header, const void* data, int size, int channel) override
    {
        const std::lock_guard<std::mutex> g (lock);
        const auto* h = static_cast<const AudioBlockHeader*> (header);
        audio.push_back ({ h->channel, std::vector<juce::uint8> ((const juce::uint8*) data, (const juce::uint8*) data + size), channel });
        offThread = offThread || ! onMessageThread();
    }

    juce::Array<juce::var> all()
    {
        const std::lock_guard<std::mutex> g (lock);
        return messages;
    }
    // The messages of that type (and action, when given).
    juce::Array<juce::var> of (const juce::String& type, const juce::String& action = {})
    {
        juce::Array<juce::var> out;
        for (const auto& m : all())
            if (m["type"].toString() == type && (action.isEmpty() || m["action"].toString() == action))
                out.add (m);
        return out;
    }
    juce::var last (const juce::String& type, const juce::String& action = {})
    {
        const auto list = of (type, action);
        return list.isEmpty() ? juce::var() : list.getLast();
    }
    void clear()
    {
        const std::lock_guard<std::mutex> g (lock);
        messages.clear();
        audio.clear();
    }

    struct Audio
    {
        juce::uint32 headerChannel;
        std::vector<juce::uint8> samples;
        int channel;
    };
    std::vector<Audio> audioBlocks()
    {
        const std::lock_guard<std::mutex> g (lock);
        return audio;
    }
    bool calledOffTheMessageThread()
    {
        const std::lock_guard<std::mutex> g (lock);
        return offThread;
    }

private:
    std::mutex lock;
    juce::Array<juce::var> messages;
    std::vector<Audio> audio;
    bool offThread = false;
};

// The framework for the whole test program, and a global variable store for each test.
class ViewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { gui.reset(); }

    void SetUp() override
    {
        global = std::make_unique<SysVarStoreVer2>();
        SysVarStoreVer2::setGlobalStore (global.get());
        view = makeView ("TILE1");
    }

    void TearDown() override
    {
        view.reset();
        SysVarStoreVer2::setGlobalStore (nullptr);
        global.reset();
    }

    std::unique_ptr<StreamVideo> makeView (const juce::String& pid)
    {
        auto v = std::make_unique<StreamVideo> (pid, factory);
        v->addListener (&host);
        v->setName ("Main");
        v->setSize (640, 480);
        return v;
    }

    // As the layout hands a message to every tile: JSON text.
    void deliver (const juce::var& message) { view->actionListenerCallback (juce::JSON::toString (message)); }

    // The pid of the view's latest camera request.
    juce::String lastRequestPid()
    {
        juce::String pid;
        for (const auto& m : host.all())
            if (m["type"].toString() == "SiteDatabase" && m["action"].toString().startsWith ("get_camera"))
                pid = m["pid"].toString();
        if (pid.isEmpty())
            for (const auto& m : host.all())
                if (m["type"].toString() == "AsyncCommand")
                    pid = m["cmd"]["pid"].toString();
        return pid;
    }

    // Asks for a camera and answers the request with this reply's cameras.
    void selectAndAnswer (const juce::String& action, const juce::var& cameras,
                          std::initializer_list<std::pair<const char*, juce::var>> dataKeys = {},
                          std::initializer_list<std::pair<const char*, juce::var>> replyKeys = {})
    {
        deliver (object ({ { "type", "SelectionChange" }, { "origin", "SiteTreeComponent" }, { "action", "cameraSelect" },
                           { "site_id", "S1" }, { "alias_camera_num", 1 } }));
        deliver (reply (action.toRawUTF8(), lastRequestPid(), cameras, dataKeys, replyKeys));
    }

    // One paint as the render thread makes it, and then the messages it posted for the message
    // thread (the published status) handled.
    void paintOnRenderThread (juce::Image& image)
    {
        std::thread ([&] {
            juce::Graphics g (image);
            view->paint (g);
        }).join();
        flushMessages();
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<SysVarStoreVer2> global;
    std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>();
    Host host;
    std::unique_ptr<StreamVideo> view;
};
}
