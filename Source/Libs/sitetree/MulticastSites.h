#pragma once
// Sessions announced by SAP/SDP become multicast sites of the site database: one site per
// announcing source with one camera per session. The removal of an expired session carries
// the same "url" and camera "title" as its addition, by which the site database finds the
// camera (and the site, once its last camera has gone).
#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct SapAnnouncement;

namespace multicastsites
{
// {"type": "SiteDatabase", "origin": "MainContentComponent", "action": action ("server_add" or
// "server_remove"), "servtype": 2, "name", "url", "user", "pass", "cameraList": [camera]}.
// Reads everything it needs before it returns; void for an announcement without a session.
juce::var siteMessage(const SapAnnouncement& announcement, const juce::String& action);
} // namespace multicastsites

// The road from the SAP listener to the site database. The listener's thread turns each session
// announced or expired into its site change and leaves it here; the message thread takes what has
// gathered at most once per batchIntervalMs and hands it on as one batch. Nothing is posted per
// announcement, so a flood costs the message thread one batch of at most a few hundred changes
// (each session in the listener's table is one addition, each site camera one removal) every
// quarter of a second. A session that comes and goes between two batches never reaches the
// database.
class MulticastSiteFeed : private juce::Timer
{
public:
    static constexpr int batchIntervalMs = 250;
    // Receives the site database requests of one batch ("server_remove" ones first), on the
    // message thread.
    using Apply = std::function<void(const juce::Array<juce::var>& requests)>;

    // Made on the message thread; its batches start at once.
    explicit MulticastSiteFeed(Apply apply);
    ~MulticastSiteFeed() override;

    // From the listener's thread; they read the announcement before they return.
    void sessionAnnounced(const SapAnnouncement& announcement);
    void sessionExpired(const SapAnnouncement& announcement);

    // What has gathered, removals first, each in the order it came; empties the feed.
    juce::Array<juce::var> takeChanges();

private:
    void timerCallback() override;

    struct Change
    {
        uint32_t source = 0;
        uint64_t session = 0;
        bool addition = false;
        juce::var request;
    };

    const Apply apply;
    std::mutex lock;
    // Handed from the listener's thread to the message thread under the lock: whoever holds the
    // lock owns the requests.
    std::vector<Change> changes;
};
