#pragma once
// One device of the site database: a video server or recorder, a hardware decoder, a group of
// local recording files or a multicast source. Plain data with its four var forms; no JUCE GUI.
#include <juce_core/juce_core.h>

namespace sitegroups
{
inline constexpr const char* storedImageServers = "Stored Image Servers";
inline constexpr const char* decoders = "Kavro Decoders";
inline constexpr const char* temporaryServers = "Temporary Servers";
inline constexpr const char* localFiles = "Local Files";
inline constexpr const char* multicastServers = "Multicast Servers";
} // namespace sitegroups

namespace servtypes
{
inline constexpr int server = 0;
inline constexpr int localFiles = 1;
inline constexpr int multicast = 2;
inline constexpr int decoder = 3;
} // namespace servtypes

// The program-wide multiway segment limits, in the order replay, live high, medium, low and
// very low.
struct MultiwayLimits
{
    int replay = 0, liveHi = 0, liveMed = 0, liveLo = 0, liveVeryLo = 0;
};

// The parameters of one camera's "camconfig" text: entry i of values belongs to names[i].
struct SiteSubRecord
{
    juce::StringArray names, values;
};

// Splits "a=1&b=\"x&y\"&c" into names and values; a double quote protects '&' and '='.
SiteSubRecord parseCamConfig(const juce::String& camconfig);

// Presence tests on var keys.
// present: neither void nor undefined.
bool varIsDefined(const juce::var& v);
// has a value: defined, not an empty text and not a null object; numbers, booleans and arrays
// always count.
bool varHasValue(const juce::var& v);
// The framework's conversion to int ("12abc" gives 12, void 0), but safe for values from outside:
// out-of-range numbers and digit runs are held to the int range instead of overflowing.
int varToInt(const juce::var& v);
int64_t varToInt64(const juce::var& v);

// What the site file keeps of one record, copied out so that the file can be made on another
// thread than the one that changes the record: the texts share their (unchanging) storage and
// the lists are deep copies, so the copy is cheap and nothing in it is shared with the record.
struct SiteFileFields
{
    juce::String id, folderId, site_id, name, url, user, sw_version;
    juce::String pass_menu, pass_mqtt, pass_video, pass_download;
    juce::StringPairArray unreadablePasswords;
    int servtype = 0, connection_https = 0, connection_legacy = 0, display_maxcams = 0, auto_health = 0,
        allow_redirect = 0, index_mode = 0, db_proxy = 0;
    bool auth_digest = false, digest_only = false, static_location = false;
    juce::String camlist_version, map_hotspot_graphics, map_hotspots, append_all, append_hi, append_med, append_lo;
    double latitude = 0.0, longitude = 0.0;
    juce::var siteList, cameraList;

    // The stored form (passwords enciphered). Safe on any thread.
    juce::var toFileVar() const;
};

class SiteRecord
{
public:
    // Every field at its default.
    SiteRecord();
    // From a "server_add" request or a device query result.
    SiteRecord(const juce::var& request, const MultiwayLimits& limits);

    // Resets the fields to their defaults, except camconfigParams, health and the copies of the
    // program-wide limits.
    void setDefaults();

    static constexpr int firstFieldIndex = 1;
    static constexpr int lastFieldIndex = 48;
    // One field by its index 1..48; any other index gives void.
    juce::var getFieldByIndex(int index) const;

    juce::var toFileVar() const { return fileFields().toFileVar(); }
    SiteFileFields fileFields() const;
    // Resets to defaults, then reads the stored form (with its legacy keys).
    void fromFileVar(const juce::var& stored);
    juce::var toFullVar() const;
    juce::var toDetailsVar() const;
    juce::var toStatusVar() const;
    // A hash of everything toStatusVar holds, made without building it: a view that kept the
    // number from its last status knows without a copy whether the status changed since.
    uint64_t statusFingerprint() const;

    // "" when the camera, its parameter record or the name is not there.
    juce::String getCamConfigParam(int cameraAlias, const juce::String& name) const;
    juce::String getCamConfigParameter(int cameraAlias, const juce::String& name) const { return getCamConfigParam(cameraAlias, name); }

    // Appends the other record's first camera, renumbered after this record's cameras.
    void appendFirstCameraOf(const SiteRecord& other);

    // Device details and health-check results (taken on the message thread).
    juce::String applyServerDetails(const juce::var& result);
    void applyHealthCheck(const juce::var& result);

    // A text containing "Undefined" is replaced by the url up to its first ':'.
    void setSiteId(const juce::String& text);
    bool setSiteIdFromText(const juce::String& text) { setSiteId(text); return true; }

    juce::var getCameraListVar() const { return cameraList.clone(); }
    juce::var getSiteListVar() const { return siteList.clone(); }
    void setGroup(const juce::String& g) { group = g; }
    void setFolderId(const juce::String& f) { folderId = f; }
    void setProgramLimits(const MultiwayLimits& limits);

    // Own limit when non-zero, else the program-wide copy.
    int effectiveReplaySegments() const;

    // Rebuilds camconfig and camconfigParams from cameraList.
    void rebuildCamConfigParams();

    juce::OwnedArray<SiteSubRecord> camconfigParams;
    juce::String id;
    int servtype = 0;
    juce::String sw_version;
    juce::String site_id;
    juce::String name;
    juce::String group;
    juce::String folderId;
    juce::String url;
    juce::String user;
    juce::String pass_menu, pass_video, pass_download, pass_mqtt;
    // Stored passwords that this installation's key does not decode (file key -> the stored
    // text): the password reads as empty and the text is written back unchanged until a new
    // password is entered for that key.
    juce::StringPairArray unreadablePasswords;
    bool needsPasswordEntry() const { return unreadablePasswords.size() > 0; }
    int auto_health = 0;
    // The device has asked for a Digest login: it is never answered with a weaker one.
    bool auth_digest = false;
    // The site's owner chose Digest logins only: the device is never sent Basic, not even at the
    // first contact, when the remembered mark above cannot guard it yet. On for sites added
    // from now on; a stored site without the key keeps answering Basic as before.
    bool digest_only = false;
    int connection_https = 0;
    int connection_legacy = 0;
    int display_maxcams = 0;
    int allow_redirect = 0;
    int index_mode = 0;
    int db_proxy = 0;
    int timeline = 0;
    int duration = 0;
    juce::String max_cameras, live_camera_mask, replay_camera_mask, recorded_cam_mask;
    int pause_mode = 0;
    int multiway_mode = 0;
    int default_max_replay_multiway_segs = 0, default_max_live_multiway_hi = 0, default_max_live_multiway_med = 0,
        default_max_live_multiway_lo = 0, default_max_live_multiway_vlo = 0;
    int max_replay_multiway_segs = 0, max_live_multiway_hi = 0, max_live_multiway_med = 0, max_live_multiway_lo = 0,
        max_live_multiway_vlo = 0;
    juce::String append_all, append_hi, append_med, append_lo;
    juce::StringArray camconfig;
    juce::var cameraList;
    juce::var siteList;
    juce::var files;
    juce::var health;
    int hosthealth = 0;
    juce::String status;
    int timestamp = 0;
    bool selected = false;
    juce::String cams_selected;
    bool available = true;
    juce::String camlist_version;
    juce::String map_hotspot_graphics;
    juce::String map_hotspots;
    double latitude = 0.0, longitude = 0.0;
    bool static_location = false;

private:
    JUCE_LEAK_DETECTOR(SiteRecord)
};

// Health levels: 0 good, 1 warning, 2 fault.
int healthLevelFromSeverity(int retSeverity);
// Highest level of the checks of the report's entries whose "id" is the given text.
int decodeHealthSeverity(const juce::String& id, const juce::var& report);
// Camera-failure rating of one camera (1..64) from the "host" entries' "cam_fail_mask[]" checks.
int decodeCamfailHealth(int camera, const juce::var& report);
