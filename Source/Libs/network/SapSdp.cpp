/*
 * Turns raw SAP datagrams into announcement records, keeps the current ones in a table and limits
 * how many datagrams are taken. A receiver asks SapSenderLimit::take first, then hands the bytes
 * to SapSessionTable::accept, which calls parseSapPacket and, through it, parseSdp. A refusal in
 * either parser comes back as an empty pointer and leaves the table untouched. The table owns its
 * records and reports arrivals and departures through the Events object passed to the call.
 * Nothing here locks, so calls on one table or one limiter must not overlap.
 */
#include "SapSdp.h"
#include "Logging.h"
#include "Utilities.h"

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace
{
// Runs of blanks and tabs count as one separator, so no token is empty: "a  b " gives "a" and "b",
// and blanks alone give an empty list. Callers check the count before they index.
std::vector<std::string> tokens(const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size())
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        const size_t start = at;
        while (at < text.size() && text[at] != ' ' && text[at] != '\t')
            ++at;
        if (at > start)
            out.push_back(text.substr(start, at - start));
    }
    return out;
}

std::string cut(const std::string& text, size_t maxChars)
{
    return text.size() > maxChars ? text.substr(0, maxChars) : text;
}

// The first character must be a digit because strtoull also accepts blanks and a sign, and would
// turn "-1" into the largest value. Text after the digits is ignored, so "12ab" reads as 12.
bool readUnsigned(const std::string& text, uint64_t& value)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && end != text.c_str();
}

// When there is no number, value keeps what it had, which lets parseMedia rely on the defaults of
// SdpMedia. Text after the digits is ignored: "5004/2" gives 5004.
bool readInt(const std::string& text, int& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return false;
    // A number out of range is clamped, not refused: "99999999999" becomes 2147483647.
    value = (int) std::max<long>(INT32_MIN, std::min<long>(INT32_MAX, v));
    return true;
}

// "IN" then "IP4" or "IP6": the number, or 0.
int addressType(const std::string& netType, const std::string& addrType)
{
    // The size check leaves at least one character after "IP" to read: "IP4" gives 4, while "IP"
    // and "IPX" give 0.
    if (netType != "IN" || addrType.size() < 3 || addrType.compare(0, 2, "IP") != 0)
        return 0;
    int n = 0;
    return readInt(addrType.substr(2), n) ? n : 0;
}

// Needs six fields: user name, session id, session version, network type, address type and
// address. The session may be partly filled when this returns false, so the caller has to discard
// it, as parseSdp does.
bool parseOrigin(const std::string& value, SdpSession& s)
{
    const auto t = tokens(value);
    if (t.size() < 6 || ! readUnsigned(t[1], s.sessionId) || ! readUnsigned(t[2], s.sessionVersion))
        return false;
    s.originUserName = cut(t[0], SdpSession::maxUserNameChars);
    s.originAddressType = addressType(t[3], t[4]);
    s.originAddress = cut(t[5], SdpSession::maxOriginAddressChars);
    return s.originAddressType == 4 || s.originAddressType == 6;
}

bool parseConnection(const std::string& value, SdpSession& s)
{
    const auto t = tokens(value);
    if (t.size() < 3 || addressType(t[0], t[1]) == 0)
        return false;
    const auto address = t[2].substr(0, t[2].find('/'));
    if (address.empty())
        return false;
    s.connectionAddress = cut(address, SdpSession::maxConnectionAddressChars);
    return true;
}

void parseMedia(const std::string& value, SdpSession& s)
{
    const auto t = tokens(value);
    if (t.empty())
        return;
    // "video 5004 RTP/AVP 96" gives port 5004, protocol "RTP/AVP" and format 96; further formats
    // on the line are not read. Fields that are absent keep their defaults, and a type other than
    // video or audio is dropped.
    SdpMedia media;
    media.type = cut(t[0], SdpMedia::maxTokenChars);
    if (t.size() > 1)
        readInt(t[1], media.port);
    if (t.size() > 2)
        media.protocol = cut(t[2], SdpMedia::maxTokenChars);
    if (t.size() > 3)
        readInt(t[3], media.format);
    if (media.type == "video")
        s.video = media;
    else if (media.type == "audio")
        s.audio = media;
}

// The description's lines in RFC 4566 order.
enum class Expect { V, O, S, I, U, E, P, C, B, T, R, Z, K, A, Media, MediaInfo, MediaAttributes };
}

namespace sapsdp
{
std::unique_ptr<SdpSession> parseSdp(const char* text, size_t length)
{
    auto session = std::make_unique<SdpSession>();
    // The text ends at the first zero byte or at length, whichever comes first, so the caller's
    // buffer needs no terminator.
    const size_t used = std::find(text, text + length, '\0') - text;
    session->text.assign(text, used);
    // A reference into the session being built: its text must not change while the loop below
    // walks over it.
    const std::string& all = session->text;

    Expect state = Expect::V;
    size_t at = 0;
    while (at < all.size())
    {
        size_t end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(at, end - at);
        at = end + 1;
        // Accepts lines ending in CR LF as well as LF alone. The length limit below therefore does
        // not count the line ending.
        line = line.substr(0, line.find('\r'));
        if (line.size() > SdpSession::maxLineChars)
            return {};

        const char letter = line.empty() ? '\0' : line[0];
        // The zero is tested on its own because strchr would find it as the terminator of the
        // letter list. An empty line is thus refused as an unknown type.
        if (letter == '\0' || std::strchr("vosiuepcbtrzkam", letter) == nullptr)
        {
            logPrintf("unknown SDP line type: 0x%02x", (unsigned) (unsigned char) letter);
            return {};
        }
        if (line.size() < 2 || line[1] != '=')
        {
            logPrintf("invalid SDP line: %s", line.c_str());
            return {};
        }
        const std::string value = line.substr(2);

        // Optional states hand a line of another letter on to the next state.
        for (bool handled = false; ! handled;)
        {
            // A state that does not want the line clears this again after choosing a later state.
            // T and Media either take the line or refuse the description, so the hand-on ends. For
            // example, a "c=" line right after "s=" passes through I, U, E and P before C reads
            // it.
            handled = true;
            switch (state)
            {
                case Expect::V:
                    if (letter != 'v') { logPrintf("missing SDP version"); return {}; }
                    if (value != "0") { logPrintf("unknown SDP version: %s", value.c_str()); return {}; }
                    state = Expect::O;
                    break;
                case Expect::O:
                    if (letter != 'o') { logPrintf("missing SDP originator"); return {}; }
                    if (! parseOrigin(value, *session)) { logPrintf("SDP origin not supported: %s", value.c_str()); return {}; }
                    state = Expect::S;
                    break;
                case Expect::S:
                    if (letter != 's' || value.empty()) { logPrintf("missing SDP session name"); return {}; }
                    session->sessionName = value;
                    state = Expect::I;
                    break;
                case Expect::I:
                    // Moving on before looking at the letter allows one such line at most. States
                    // that may repeat, such as E, P and B, move on only when another letter comes.
                    state = Expect::U;
                    if (letter != 'i') { handled = false; break; }
                    session->hasInformation = true;
                    session->information = value;
                    break;
                case Expect::U:
                    state = Expect::E;
                    handled = letter == 'u';
                    break;
                case Expect::E:
                    if (letter != 'e') { state = Expect::P; handled = false; }
                    break;
                case Expect::P:
                    if (letter != 'p') { state = Expect::C; handled = false; }
                    break;
                case Expect::C:
                    state = Expect::B;
                    if (letter != 'c') { handled = false; break; }
                    if (! parseConnection(value, *session)) { logPrintf("SDP connection infos not supported: %s", value.c_str()); return {}; }
                    break;
                case Expect::B:
                    if (letter != 'b') { state = Expect::T; handled = false; }
                    break;
                case Expect::T:
                    if (letter != 't') { logPrintf("missing SDP time description"); return {}; }
                    state = Expect::R;
                    break;
                case Expect::R:
                    // After the first "t=" line, more "t" and "r" lines may follow in any mix;
                    // their values are not kept.
                    if (letter != 't' && letter != 'r') { state = Expect::Z; handled = false; }
                    break;
                case Expect::Z:
                    state = Expect::K;
                    handled = letter == 'z';
                    break;
                case Expect::K:
                    state = Expect::A;
                    handled = letter == 'k';
                    break;
                case Expect::A:
                    // Attributes ahead of the media line are passed over; only those after it are
                    // stored.
                    if (letter != 'a') { state = Expect::Media; handled = false; }
                    break;
                case Expect::Media:
                    if (letter != 'm') { logPrintf("missing SDP media description"); return {}; }
                    parseMedia(value, *session);
                    state = Expect::MediaInfo;
                    break;
                case Expect::MediaInfo:
                    state = Expect::MediaAttributes;
                    if (letter != 'i') { handled = false; break; }
                    // Information given for the media replaces what the session level gave.
                    session->hasInformation = true;
                    session->information = value;
                    break;
                // The last state takes any known letter, so a second "m=" line neither fails nor
                // changes the session. Attributes beyond maxAttributes are dropped without
                // refusing the description.
                case Expect::MediaAttributes:
                    // Only the first media description is read; everything after its attributes is ignored.
                    if (letter == 'a' && (int) session->attributes.size() < SdpSession::maxAttributes)
                        session->attributes.push_back(value);
                    break;
            }
        }
    }
    return session;
}

std::unique_ptr<SapAnnouncement> parseSapPacket(const uint8_t* data, size_t length, uint32_t receivedAt)
{
    // The flags, the authentication length and the two hash bytes are read before the header size
    // is known, so four bytes must be there.
    if (data == nullptr || length < 4)
        return {};
    auto a = std::make_unique<SapAnnouncement>();
    a->lastHeard = receivedAt;
    a->flags = data[0];
    a->authenticationLength = data[1];
    if ((a->flags & versionMask) != version1)
        return {};
    if ((a->flags & flagEncrypted) != 0)
    {
        logPrintf("encrypted packet, unsupported");
        return {};
    }
    a->messageIdHash = (uint16_t) ((data[2] << 8) | data[3]);
    // Assumes the longer header first. No byte of an IPv6 source is read and originatingSource
    // stays 0, so the bounds check further down is enough for that case.
    size_t at = ipv6HeaderBytes;
    if ((a->flags & flagIpv6) == 0)
    {
        if (length < ipv4HeaderBytes)
            return {};
        a->originatingSource = ((uint32_t) data[4] << 24) | ((uint32_t) data[5] << 16) | ((uint32_t) data[6] << 8) | data[7];
        at = ipv4HeaderBytes;
    }
    // The authentication length counts 32-bit words.
    at += (size_t) a->authenticationLength * 4;
    // An IPv4 packet with authentication length 2 has its payload at 8 + 2 * 4 = 16. The check
    // also keeps length - at from wrapping; an empty payload gets past it and is refused below for
    // lack of a zero byte.
    if (at > length)
        return {};
    if ((a->flags & flagCompressed) != 0)
    {
        logPrintf("compressed packet, unsupported");
        return {};
    }

    const char* payload = reinterpret_cast<const char*>(data + at);
    size_t payloadLength = length - at;
    // The payload type is optional: a payload that begins with "v=0" is the description itself,
    // anything else must begin with a zero-terminated type.
    if (! (payloadLength >= 3 && std::memcmp(payload, "v=0", 3) == 0))
    {
        const void* zero = std::memchr(payload, 0, payloadLength);
        if (zero == nullptr)
            return {};
        const size_t typeLength = (size_t) (static_cast<const char*>(zero) - payload);
        const std::string type(payload, typeLength);
        if (type != sdpPayloadType)
        {
            logPrintf("unsupported content type: %s", textFromBytes(type.data(), type.size()).toRawUTF8());
            return {};
        }
        // Something must follow the zero. "application/sdp" has 15 characters, so the description
        // then starts 16 bytes into the payload.
        if (typeLength + 1 >= payloadLength)
            return {};
        payload += typeLength + 1;
        payloadLength -= typeLength + 1;
    }
    a->session = parseSdp(payload, payloadLength);
    if (a->session == nullptr)
        return {};
    return a;
}
}

int SapSessionTable::accept(const uint8_t* data, size_t length, uint32_t receivedAt, Events& events)
{
    auto announcement = sapsdp::parseSapPacket(data, length, receivedAt);
    if (announcement == nullptr)
        return -1;
    // Source address and session id together identify a session. A repeat only renews the time of
    // the stored record: the newly parsed one is freed and no event is sent.
    bool known = false;
    for (auto& s : sessions)
        if (s->originatingSource == announcement->originatingSource && s->session->sessionId == announcement->session->sessionId)
        {
            s->lastHeard = receivedAt;
            known = true;
        }
    if (known)
        return 1;
    // Room is made before the new record goes in, so the table does not grow past maxSessions.
    if (sessions.size() >= maxSessions)
        makeRoom(events);
    sessions.push_back(std::move(announcement));
    // The pointer leads to the record on the heap, not into the vector, so it stays valid while
    // other sessions come and go.
    events.announced(sessions.back().get());
    return 1;
}

void SapSessionTable::makeRoom(Events& events)
{
    if (! reportedFull)
    {
        logPrintf("SAP: %d sessions announced; the one heard longest ago leaves for each new one", (int) maxSessions);
        reportedFull = true;
    }
    auto oldest = sessions.begin();
    // The signed difference keeps the order right when the 32-bit time wraps: 0xFFFFFFF0 compared
    // with 10 gives -26, so it counts as the older one.
    for (auto it = sessions.begin(); it != sessions.end(); ++it)
        if ((int32_t) ((*it)->lastHeard - (*oldest)->lastHeard) < 0)
            oldest = it;
    // Taken out of the table before the event, so the callback sees the table without it; the
    // record is freed when this method returns.
    auto gone = std::move(*oldest);
    sessions.erase(oldest);
    events.expired(gone.get());
}

int SapSessionTable::expireStale(uint32_t now, Events& events)
{
    // Stale records are gathered first and reported after the walk, so no callback runs while the
    // iterator is in use.
    std::vector<std::unique_ptr<SapAnnouncement>> stale;
    for (auto it = sessions.begin(); it != sessions.end();)
    {
        // A session heard exactly expiryMs ago stays. A time later than now gives a negative
        // difference and also stays.
        if ((int32_t) (now - (*it)->lastHeard) > expiryMs)
        {
            stale.push_back(std::move(*it));
            it = sessions.erase(it);
        }
        else
            ++it;
    }
    for (auto& gone : stale)
        events.expired(gone.get());
    // The full-table message is armed again only below half, 128 sessions, so a table hovering
    // around its limit does not log it over and over.
    if (sessions.size() < maxSessions / 2)
        reportedFull = false;
    return (int) stale.size();
}

// Each datagram needs a whole token from its sender's bucket and one from the shared bucket. The
// sender's is checked first, so a sender beyond its own rate uses up nothing of the shared one.
bool SapSenderLimit::take(uint32_t sender, int64_t nowMs)
{
    auto found = buckets.find(sender);
    if (found == buckets.end())
    {
        if (buckets.size() >= maxSenders)
        {
            auto stalest = buckets.begin();
            for (auto it = buckets.begin(); it != buckets.end(); ++it)
                if (it->second.lastMs < stalest->second.lastMs)
                    stalest = it;
            buckets.erase(stalest);
        }
        found = buckets.emplace(sender, Bucket { burst, nowMs, 0 }).first;
    }
    auto& bucket = found->second;
    const auto elapsed = std::max<int64_t>(0, nowMs - bucket.lastMs);
    // Fractions are kept so that short gaps add up: 10 ms earn half a token, 100 ms earn 5. The
    // cap at burst stops a long silence from saving up more.
    bucket.tokens = std::min(burst, bucket.tokens + (double) elapsed * perSecond / 1000.0);
    bucket.lastMs = nowMs;
    if (bucket.tokens < 1.0)
    {
        ++bucket.dropped;
        return false;
    }
    if (! allStarted)
    {
        all.lastMs = nowMs;
        allStarted = true;
    }
    all.tokens = std::min(totalBurst, all.tokens + (double) std::max<int64_t>(0, nowMs - all.lastMs) * totalPerSecond / 1000.0);
    all.lastMs = nowMs;
    if (all.tokens < 1.0)
    {
        ++droppedOverTotal;
        return false;
    }
    // Tokens are paid only once both buckets agree, so a datagram dropped over the total costs its
    // sender nothing.
    all.tokens -= 1.0;
    bucket.tokens -= 1.0;
    return true;
}

std::vector<std::pair<uint32_t, uint64_t>> SapSenderLimit::takeDropped()
{
    std::vector<std::pair<uint32_t, uint64_t>> out;
    // Only the counts are reset. The buckets stay, so reading the counts gives no sender fresh
    // tokens.
    for (auto& [sender, bucket] : buckets)
        if (bucket.dropped > 0)
            out.emplace_back(sender, std::exchange(bucket.dropped, 0));
    return out;
}
