/*
 * Builds site database requests from SAP sessions and gathers them between two threads. Both
 * session callbacks make their request through siteMessage and queue it under the lock; the timer
 * then swaps the queue out and passes it to apply. An expiry first looks for its own addition
 * still waiting and cancels it, which is also what allows a batch to put removals ahead of
 * additions.
 */
#include "MulticastSites.h"
#include "SapSdp.h"

#include <algorithm>

namespace multicastsites
{
namespace
{
// The port a camera joins when its description names no video stream.
constexpr int defaultVideoPort = 2000;

// Takes the length from the string, so the bytes are decoded as UTF-8 without relying on a
// terminator.
juce::String utf8(const std::string& s) { return juce::String::fromUTF8(s.data(), (int) s.size()); }
} // namespace

juce::var siteMessage(const SapAnnouncement& announcement, const juce::String& action)
{
    if (announcement.session == nullptr)
        return {};
    const auto& session = *announcement.session;
    const auto origin = utf8(session.originAddress);
    // Derived from the origin address alone, so sessions from one origin share a site and differ
    // by their camera.
    const auto siteId = "mcast." + origin;

    juce::Array<juce::var> attributes;
    for (const auto& a : session.attributes)
        attributes.add(utf8(a));
    // Each new object is owned by the reference-counted var it is wrapped in below.
    auto* stream = new juce::DynamicObject();
    stream->setProperty("join", utf8(session.connectionAddress));
    stream->setProperty("port", session.video.type == "video" ? session.video.port : defaultVideoPort);
    stream->setProperty("attribs", attributes);

    auto* camera = new juce::DynamicObject();
    camera->setProperty("site_id", siteId);
    camera->setProperty("phys_camera_num", 0);
    camera->setProperty("alias_camera_num", 0);
    camera->setProperty("title", session.hasInformation ? utf8(session.information) : juce::String());
    camera->setProperty("data", juce::var(stream));
    camera->setProperty("telemetry", false);
    camera->setProperty("remote_focus", 0);
    camera->setProperty("coax_osd", 0);

    auto* message = new juce::DynamicObject();
    message->setProperty("type", "SiteDatabase");
    message->setProperty("origin", "MainContentComponent");
    message->setProperty("action", action);
    message->setProperty("servtype", 2);
    message->setProperty("name", origin);
    message->setProperty("url", siteId);
    message->setProperty("user", juce::String());
    message->setProperty("pass", juce::String());
    message->setProperty("cameraList", juce::Array<juce::var> { juce::var(camera) });
    return juce::var(message);
}
} // namespace multicastsites

MulticastSiteFeed::MulticastSiteFeed(Apply applyBatch) : apply(std::move(applyBatch)) { startTimer(batchIntervalMs); }

// Stops the timer while apply and the queue still exist; the base class would do so only after
// they are destroyed.
MulticastSiteFeed::~MulticastSiteFeed() { stopTimer(); }

void MulticastSiteFeed::sessionAnnounced(const SapAnnouncement& announcement)
{
    // Built before the lock is taken, so the other thread waits only for the push. A void result
    // means there is no session, and returning then protects the sessionId read below.
    auto request = multicastsites::siteMessage(announcement, "server_add");
    if (! request.isObject())
        return;
    const std::lock_guard<std::mutex> held(lock);
    changes.push_back({ announcement.originatingSource, announcement.session->sessionId, true, std::move(request) });
}

void MulticastSiteFeed::sessionExpired(const SapAnnouncement& announcement)
{
    auto request = multicastsites::siteMessage(announcement, "server_remove");
    if (! request.isObject())
        return;
    const auto source = announcement.originatingSource;
    const auto session = announcement.session->sessionId;
    const std::lock_guard<std::mutex> held(lock);
    const auto added = std::find_if(changes.begin(), changes.end(), [&](const Change& c) {
        return c.addition && c.source == source && c.session == session;
    });
    if (added != changes.end())
    {
        // Add, expire within one interval leaves nothing queued. Remove, add, expire leaves just
        // the first removal, which is still needed for the camera already handed on.
        changes.erase(added);
        return;
    }
    changes.push_back({ source, session, false, std::move(request) });
}

juce::Array<juce::var> MulticastSiteFeed::takeChanges()
{
    std::vector<Change> taken;
    {
        const std::lock_guard<std::mutex> held(lock);
        // The swap empties the queue in one short step, and the requests are sorted out after the
        // lock is released.
        taken.swap(changes);
    }
    juce::Array<juce::var> requests;
    // Add A, remove B, add C comes out as remove B, add A, add C. A removal is queued only when no
    // addition of the same session waits, so this never puts a removal ahead of an addition it was
    // meant to follow.
    for (const bool additions : { false, true })
        for (auto& c : taken)
            if (c.addition == additions)
                requests.add(std::move(c.request));
    return requests;
}

void MulticastSiteFeed::timerCallback()
{
    const auto requests = takeChanges();
    // Runs without the lock, so a slow apply does not hold up the listener's thread. If apply is
    // empty, the changes taken are dropped.
    if (! requests.isEmpty() && apply)
        apply(requests);
}
