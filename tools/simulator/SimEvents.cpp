/*
 * Computes event lists and still pictures on request, with no stored state: eventAt derives each
 * event from its minute alone. eventsCsv reads the query into a Filter once, walks the minute grid
 * forward or back, keeps the events the filter accepts and formats them as rows. stillPictureReply
 * draws its picture with an encoder that lives for one request.
 */
#include "SimEvents.h"
#include "SimPictures.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace sim
{
namespace
{
const char* const kinds[] = { "Alarm", "VMD", "System", "GPS", "General" };
constexpr int64_t scanLimitMinutes = 60 * 24 * 31;   // a month of minutes at most per search

std::string get(const std::map<std::string, std::string>& query, const char* key)
{
    const auto it = query.find(key);
    return it != query.end() ? it->second : std::string();
}

// Reading stops at the first character that is not a hex digit, so empty or unreadable text gives
// 0; "ff" and "0xff" both give 255.
uint64_t hexOf(const std::string& text)
{
    return std::strtoull(text.c_str(), nullptr, 16);
}

std::string lower(std::string s)
{
    for (auto& c : s)
        c = (char) std::tolower((unsigned char) c);
    return s;
}

// The kind, camera and text conditions must all hold, while the kinds picked are alternatives to
// each other. An empty query leaves the defaults, which accept every event.
struct Filter
{
    bool anyKind = true;
    bool kind[5] = {};
    bool anyCamera = true;
    uint64_t cameraBits = 0;
    std::string text;
    uint64_t textCameras = ~0ull;

    explicit Filter(const std::map<std::string, std::string>& q)
    {
        // The order must match the first four entries of kinds. Presence alone picks the kind; the
        // value is not read.
        const char* const kindKeys[] = { "almmask", "vmdmask", "sysmask", "gpsmask" };
        for (int i = 0; i < 4; ++i)
            if (q.count(kindKeys[i]) != 0)
                kind[i] = true, anyKind = false;
        // Adds to the kinds picked above: 9 picks Alarm and System. A mask with none of these bits
        // still clears anyKind, so on its own it matches nothing.
        if (q.count("genmask") != 0)
        {
            const uint64_t g = hexOf(get(q, "genmask"));
            anyKind = false;
            kind[0] = kind[0] || (g & 0x1) != 0;
            kind[1] = kind[1] || (g & 0x2) != 0;
            kind[2] = kind[2] || (g & 0x8) != 0;
            kind[4] = kind[4] || (g & 0xffff0000ull) != 0;
        }
        // A mask that is present but zero or empty accepts no camera at all.
        if (q.count("cammask") != 0)
        {
            anyCamera = false;
            cameraBits = hexOf(get(q, "cammask"));
        }
        text = lower(get(q, "text"));
        const auto textMask = get(q, "textmask");
        if (! textMask.empty() && textMask != "00")
            textCameras = hexOf(textMask);
    }

    bool accepts(const SimEvent& e) const
    {
        // A kind that is not in the table gives 5, which the next test must refuse before it
        // indexes kind[].
        const int k = (int) (std::find(std::begin(kinds), std::end(kinds), e.kind) - std::begin(kinds));
        if (! anyKind && (k >= 5 || ! kind[k]))
            return false;
        // Camera 3 is bit 0x4. Cameras start at 1, and one above 64 has no bit, so it fails every
        // camera mask and every text search.
        const uint64_t bit = e.camera <= 64 ? 1ull << (e.camera - 1) : 0;
        if (! anyCamera && (cameraBits & bit) == 0)
            return false;
        if (! text.empty() && ((textCameras & bit) == 0 || lower(e.title).find(text) == std::string::npos))
            return false;
        return true;
    }
};
}

bool isFilteredEventSearch(const std::map<std::string, std::string>& query)
{
    for (const char* key : { "range", "cammask", "almmask", "vmdmask", "sysmask", "gpsmask", "genmask", "text", "textmask" })
        if (query.count(key) != 0)
            return true;
    return false;
}

SimEvent eventAt(int64_t t, int cameras)
{
    const int64_t minute = t / 60;
    SimEvent e;
    e.time = t;
    // The second modulo keeps the index in range for times before 1970. Minute 7 with 4 cameras
    // gives kind 2 and camera 4, "System-cam4".
    e.kind = kinds[(size_t) (((minute % 5) + 5) % 5)];
    e.camera = 1 + (int) (((minute % std::max(1, cameras)) + std::max(1, cameras)) % std::max(1, cameras));
    e.title = e.kind + "-cam" + std::to_string(e.camera);
    return e;
}

std::string eventsCsv(const std::map<std::string, std::string>& query, int cameras, int onlyCamera)
{
    const auto timeText = get(query, "time");
    const int64_t base = timeText.empty() ? 0 : std::atoll(timeText.c_str());
    const auto lengthText = get(query, "listlength");
    const bool back = ! lengthText.empty() && lengthText[0] == '-';
    // The sign only chose the direction. The default is 30 rows and 200 the most, so "-500" gives
    // up to 200 rows before the time.
    const int64_t count = std::min<int64_t>(lengthText.empty() ? 30 : std::llabs(std::atoll(lengthText.c_str())), 200);
    const int64_t range = std::atoll(get(query, "range").c_str());
    const Filter filter(query);

    std::vector<SimEvent> found;
    // The first whole minute after the time going forward, the last one before it going back.
    int64_t t = back ? ((base - 1) / 60) * 60 : (base / 60 + 1) * 60;
    // The time itself is never listed: 120 starts at 180 going forward and at 60 going back. A
    // negative time would start below the loop's t > 0 limit, so it is moved to the first minute.
    if (base <= 0 && ! back)
        t = 60;
    // The step limit ends a search whose filter matches rarely or never.
    for (int64_t step = 0; step < scanLimitMinutes && (int64_t) found.size() < count && t > 0; ++step, t += back ? -60 : 60)
    {
        if (! back && range > 0 && t > base + range)
            break;
        auto e = eventAt(t, cameras);
        // Set before the filter runs, so that "cammask" tests the camera the row will show.
        if (onlyCamera > 0)
            e.camera = onlyCamera;
        if (filter.accepts(e))
            found.push_back(e);
    }
    // Going back collects the newest first; reversing before the rows are numbered makes row 1 the
    // oldest.
    if (back)
        std::reverse(found.begin(), found.end());
    std::string s;
    int n = 0;
    for (const auto& e : found)
        s += std::to_string(++n) + "," + std::to_string(e.camera) + "," + e.title + "," + std::to_string(e.time) + ",0," + e.kind
             + ",exists,0,0,10,0\r\n";
    return s.empty() ? std::string("0,0,No matching records\r\n") : s;
}

std::optional<DeviceQueryReply> stillPictureReply(const std::map<std::string, std::string>& query, int width, int height, int cameras)
{
    if (get(query, "fields") != "1" || query.count("id") == 0 || query.count("format") != 0 || query.count("txmode") != 0)
        return std::nullopt;
    // A missing or non-numeric "cam" becomes 0 and gets the 404 reply.
    const int camera = std::atoi(get(query, "cam").c_str());
    if (camera < 1 || camera > cameras)
        return DeviceQueryReply { 404, "text/html", "<html><body>No such camera</body></html>\n" };
    const bool low = get(query, "res") == "lo";
    // Half size is rounded down to a multiple of 16, with 16 as the least: 720x576 becomes
    // 352x288.
    PictureEncoder encoder(Codec::jpeg, low ? std::max(16, width / 2 / 16 * 16) : width, low ? std::max(16, height / 2 / 16 * 16) : height, 25);
    EncodedPicture picture;
    if (! encoder.ok() || ! encoder.encode(camera, 0, picture))
        return DeviceQueryReply { 500, "text/plain", "encoder failed\r\n" };
    return DeviceQueryReply { 200, "image/jpeg", std::string(picture.data.begin(), picture.data.end()) };
}
}
