#pragma once
// Session Announcement Protocol packets (RFC 2974) and the session descriptions they carry
// (SDP, RFC 4566), parsed into plain records, and the table of sessions currently announced.
// No sockets here.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <utility>
#include <memory>
#include <string>
#include <vector>

struct SdpMedia
{
    static constexpr size_t maxTokenChars = 19;
    std::string type;
    int port = 0;
    std::string protocol;
    int format = 0;
};

struct SdpSession
{
    static constexpr size_t maxUserNameChars = 63;
    static constexpr size_t maxOriginAddressChars = 1023;
    static constexpr size_t maxConnectionAddressChars = 59;
    static constexpr int maxAttributes = 9;
    static constexpr size_t maxLineChars = 1023;

    std::string text;
    std::string originUserName;
    uint64_t sessionId = 0;
    uint64_t sessionVersion = 0;
    int originAddressType = 0;   // 4 or 6
    std::string originAddress;
    std::string sessionName;
    bool hasInformation = false;
    std::string information;
    std::vector<std::string> attributes;   // media-level "a=" values, at most maxAttributes
    std::string connectionAddress;
    SdpMedia video;
    SdpMedia audio;
};

struct SapAnnouncement
{
    uint32_t lastHeard = 0;   // milliseconds since 1970, wrapping at 32 bits
    uint8_t flags = 0;
    uint8_t authenticationLength = 0;
    uint16_t messageIdHash = 0;
    uint32_t originatingSource = 0;   // IPv4, host order; 0 for an IPv6 source
    std::unique_ptr<SdpSession> session;
};

namespace sapsdp
{
constexpr uint8_t versionMask = 0xe0;
constexpr uint8_t version1 = 0x20;
constexpr uint8_t flagIpv6 = 0x10;
constexpr uint8_t flagEncrypted = 0x02;
constexpr uint8_t flagCompressed = 0x01;
constexpr size_t ipv4HeaderBytes = 8;
constexpr size_t ipv6HeaderBytes = 20;
constexpr const char* sdpPayloadType = "application/sdp";

// The description, or none when it is refused (the reason goes to the log).
std::unique_ptr<SdpSession> parseSdp(const char* text, size_t length);
// The announcement, or none when the packet is dropped (logged where the reason is worth it).
std::unique_ptr<SapAnnouncement> parseSapPacket(const uint8_t* data, size_t length, uint32_t receivedAt);
}

// How many datagrams each sender may have taken: a bucket per sender that holds burst datagrams
// and refills at perSecond. A source announces each of its sessions every few seconds at most;
// one that sends thousands a second is flooding, and what it sends beyond its rate is dropped
// before it is parsed. At most maxSenders are tracked: the one heard longest ago makes room.
// Source addresses cost a flood nothing to make up, and every new one would come with a full
// burst: all senders together have a bucket of their own (totalBurst, totalPerSecond), far
// above what the table's sessions announce and far below what stalls the listener.
class SapSenderLimit
{
public:
    static constexpr double burst = 512.0;
    static constexpr double perSecond = 50.0;
    static constexpr size_t maxSenders = 1024;
    static constexpr double totalBurst = 1024.0;
    static constexpr double totalPerSecond = 200.0;

    // True when the datagram from the sender (its IPv4 address) is taken; nowMs is a monotonic
    // clock in milliseconds.
    bool take(uint32_t sender, int64_t nowMs);
    // Datagrams dropped since the last call, per sender, for the log.
    std::vector<std::pair<uint32_t, uint64_t>> takeDropped();
    // Datagrams within their sender's rate dropped over the rate of all senders, since the
    // last call.
    uint64_t takeDroppedOverTotal() { return std::exchange(droppedOverTotal, 0); }
    size_t senders() const { return buckets.size(); }

private:
    struct Bucket
    {
        double tokens = burst;
        int64_t lastMs = 0;
        uint64_t dropped = 0;
    };
    std::map<uint32_t, Bucket> buckets;
    Bucket all { totalBurst, 0, 0 };
    bool allStarted = false;
    uint64_t droppedOverTotal = 0;
};

// The sessions heard, in order of first arrival.
class SapSessionTable
{
public:
    class Events
    {
    public:
        virtual ~Events() = default;
        virtual void announced(SapAnnouncement* announcement) = 0;
        // The record is freed right after this returns.
        virtual void expired(SapAnnouncement* announcement) = 0;
    };

    static constexpr int32_t expiryMs = 60000;
    // Each session becomes a site of its own: a flood of announcements must not grow the site
    // database (and the site tree) without end.
    static constexpr size_t maxSessions = 256;

    // 1 for a new or refreshed session, -1 for a dropped packet. A new session that finds the
    // table full first expires the one heard longest ago.
    int accept(const uint8_t* data, size_t length, uint32_t receivedAt, Events& events);
    // Expires every session older than expiryMs, in one pass; returns how many went.
    int expireStale(uint32_t now, Events& events);

    size_t size() const { return sessions.size(); }
    const SapAnnouncement& at(size_t index) const { return *sessions[index]; }
    void clear() { sessions.clear(); }

private:
    void makeRoom(Events& events);

    std::vector<std::unique_ptr<SapAnnouncement>> sessions;
    bool reportedFull = false;
};
