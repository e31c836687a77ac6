#include "SiteRecord.h"
#include "Logging.h"
#include "StoredPassword.h"
#include "Utilities.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using juce::Identifier;
using juce::String;
using juce::var;

var key(const var& object, const char* name)
{
    if (auto* o = object.getDynamicObject())
        return o->getProperty(Identifier(name));
    return {};
}

bool isIntegerVar(const var& v) { return v.isInt() || v.isInt64(); }

String text(const var& object, const char* name) { return key(object, name).toString(); }
int integer(const var& object, const char* name) { return varToInt(key(object, name)); }

bool nonEmptyText(const var& object, const char* name) { return key(object, name).toString().isNotEmpty(); }

bool isNonEmptyArray(const var& v) { return v.isArray() && v.size() > 0; }

// Splits at the separator outside double quotes; quote characters stay in the pieces.
juce::StringArray splitQuoted(const String& source, juce::juce_wchar separator, bool firstOnly)
{
    // Each piece is copied once from the text: grown a character at a time, a long text from a
    // device or a file would cost a copy of the piece per character.
    juce::StringArray pieces;
    bool inQuotes = false;
    bool split = false;
    auto start = source.getCharPointer();
    auto p = start;
    for (; ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '"')
            inQuotes = ! inQuotes;
        if (c == separator && ! inQuotes && ! (firstOnly && split))
        {
            pieces.add(String(start, p));
            start = p + 1;
            split = true;
        }
    }
    pieces.add(String(start, p));
    return pieces;
}

int ownOrProgram(int own, int program) { return own != 0 ? own : program; }

var cloneVar(const var& v) { return v.clone(); }
} // namespace

bool varIsDefined(const var& v) { return ! v.isVoid() && ! v.isUndefined(); }

int64_t varToInt64(const var& v)
{
    if (v.isInt() || v.isInt64() || v.isBool())
        return (juce::int64) v;
    if (v.isDouble())
    {
        const double d = (double) v;
        if (std::isnan(d))
            return 0;
        if (d >= 9.2e18)
            return std::numeric_limits<int64_t>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<int64_t>::min();
        return (int64_t) d;
    }
    if (v.isString())
    {
        auto p = v.toString().getCharPointer();
        p.incrementToEndOfWhitespace();
        bool negative = false;
        if (*p == '-' || *p == '+')
        {
            negative = *p == '-';
            ++p;
        }
        int64_t value = 0;
        constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 10 - 10;
        for (; *p >= '0' && *p <= '9'; ++p)
            value = value < limit ? value * 10 + (int64_t) (*p - '0') : limit;
        return negative ? -value : value;
    }
    return 0;
}

int varToInt(const var& v)
{
    if (v.isInt64())
        return (int) (juce::int64) v;
    return (int) juce::jlimit<int64_t>(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), varToInt64(v));
}

bool varHasValue(const var& v)
{
    if (! varIsDefined(v))
        return false;
    if (v.isString())
        return v.toString().isNotEmpty();
    // The framework counts arrays as objects too; only a null object has no value.
    if (v.isObject() && ! v.isArray())
        return v.getDynamicObject() != nullptr;
    return true;
}

SiteSubRecord parseCamConfig(const String& camconfig)
{
    SiteSubRecord record;
    if (camconfig.isEmpty())
        return record;
    for (const auto& token : splitQuoted(camconfig, '&', false))
    {
        const auto parts = splitQuoted(token, '=', true);
        record.names.add(parts[0]);
        record.values.add(parts.size() > 1 ? parts[1] : String());
    }
    return record;
}

SiteRecord::SiteRecord() { setDefaults(); }

SiteRecord::SiteRecord(const var& request, const MultiwayLimits& programLimits)
{
    setDefaults();
    if (nonEmptyText(request, "id"))
        id = text(request, "id");

    const auto servtypeVar = key(request, "servtype");
    if (varIsDefined(servtypeVar))
    {
        servtype = varToInt(servtypeVar);
        switch (servtype)
        {
            case servtypes::server:
            case servtypes::decoder:
                group = varIsDefined(key(request, "group")) ? text(request, "group") : String(sitegroups::temporaryServers);
                name = varIsDefined(key(request, "name")) ? text(request, "name") : text(request, "url");
                url = text(request, "url");
                break;
            case servtypes::localFiles:
                group = sitegroups::localFiles;
                name = text(request, "name");
                url = "Local_" + id;
                if (key(request, "files").isArray())
                    files = cloneVar(key(request, "files"));
                break;
            case servtypes::multicast:
                group = sitegroups::multicastServers;
                name = text(request, "name");
                url = text(request, "url");
                break;
            default:
                break;
        }
    }

    folderId = text(request, "folderId");
    site_id = text(request, "site_id");
    if (site_id.isEmpty())
        site_id = url;

    user = text(request, "user");
    pass_menu = text(request, "pass_menu");
    pass_mqtt = text(request, "pass_mqtt");
    pass_video = text(request, "pass_video");
    pass_download = text(request, "pass_download");
    sw_version = text(request, "sw_version");

    connection_legacy = integer(request, "connection_legacy");
    display_maxcams = integer(request, "display_maxcams");
    auto_health = integer(request, "auto_health");
    connection_https = integer(request, "connection_https");
    digest_only = varIsDefined(key(request, "digest_only")) ? integer(request, "digest_only") != 0 : true;
    allow_redirect = integer(request, "allow_redirect");
    static_location = integer(request, "static_location") != 0;
    index_mode = integer(request, "index_mode");
    db_proxy = integer(request, "db_proxy");

    append_all = text(request, "append_all");
    append_hi = text(request, "append_hi");
    append_med = text(request, "append_med");
    append_lo = text(request, "append_lo");

    if (varIsDefined(key(request, "camlist_version")))
        camlist_version = text(request, "camlist_version");
    if (varIsDefined(key(request, "map_hotspot_graphics")))
        map_hotspot_graphics = text(request, "map_hotspot_graphics");
    if (varIsDefined(key(request, "map_hotspots")))
        map_hotspots = text(request, "map_hotspots");
    if (varIsDefined(key(request, "timeline")))
        timeline = integer(request, "timeline");
    if (varIsDefined(key(request, "duration")))
        duration = integer(request, "duration");

    if (key(request, "sites").isArray())
        siteList = cloneVar(key(request, "sites"));
    if (key(request, "cameraList").isArray())
        cameraList = cloneVar(key(request, "cameraList"));

    setProgramLimits(programLimits);
    rebuildCamConfigParams();
}

void SiteRecord::setDefaults()
{
    id = makeRandomString();
    servtype = servtypes::server;
    sw_version = {};
    site_id = {};
    name = {};
    group = sitegroups::storedImageServers;
    folderId = {};
    url = {};
    user = {};
    pass_menu = pass_video = pass_download = pass_mqtt = {};
    unreadablePasswords.clear();
    auto_health = connection_https = connection_legacy = display_maxcams = allow_redirect = index_mode = db_proxy = 0;
    auth_digest = false;
    digest_only = false;
    timeline = duration = 0;
    max_cameras = live_camera_mask = replay_camera_mask = recorded_cam_mask = {};
    pause_mode = multiway_mode = 0;
    max_replay_multiway_segs = max_live_multiway_hi = max_live_multiway_med = max_live_multiway_lo = max_live_multiway_vlo = 0;
    append_all = append_hi = append_med = append_lo = {};
    camconfig.clear();
    cameraList = var();
    siteList = var();
    files = var();
    hosthealth = 0;
    status = {};
    timestamp = 0;
    selected = false;
    cams_selected = {};
    available = true;
    camlist_version = "0.0";
    map_hotspot_graphics = map_hotspots = {};
    latitude = longitude = 0.0;
    static_location = false;
}

void SiteRecord::setProgramLimits(const MultiwayLimits& l)
{
    default_max_replay_multiway_segs = l.replay;
    default_max_live_multiway_hi = l.liveHi;
    default_max_live_multiway_med = l.liveMed;
    default_max_live_multiway_lo = l.liveLo;
    default_max_live_multiway_vlo = l.liveVeryLo;
}

int SiteRecord::effectiveReplaySegments() const
{
    return ownOrProgram(max_replay_multiway_segs, default_max_replay_multiway_segs);
}

var SiteRecord::getFieldByIndex(int index) const
{
    switch (index)
    {
        case 1: return id;
        case 2: return servtype;
        case 3: return group;
        case 4: return status;
        case 5: return timestamp;
        case 6: return site_id;
        case 7: return folderId;
        case 8: return name;
        case 9: return url;
        case 10: return user;
        case 11: return pass_menu;
        case 12: return pass_mqtt;
        case 13: return pass_video;
        case 14: return pass_download;
        case 15: return append_all;
        case 16: return append_hi;
        case 17: return append_med;
        case 18: return append_lo;
        case 19: return String();
        case 20: return connection_legacy;
        case 21: return display_maxcams;
        case 22: return auto_health;
        case 23: return db_proxy;
        case 24: return allow_redirect;
        case 25: return index_mode;
        case 26: return timeline;
        case 27: return duration;
        case 28: return cloneVar(files);
        case 29: return sw_version;
        case 30: return camlist_version;
        case 31: return map_hotspot_graphics;
        case 32: return map_hotspots;
        case 33: return connection_https;
        case 34: return latitude;
        case 35: return longitude;
        case 36: return static_location;
        case 37: return max_cameras;
        case 38: return live_camera_mask;
        case 39: return replay_camera_mask;
        case 40: return recorded_cam_mask;
        case 41: return multiway_mode;
        case 42: return var();
        case 43: return ownOrProgram(max_replay_multiway_segs, default_max_replay_multiway_segs);
        case 44: return ownOrProgram(max_live_multiway_hi, default_max_live_multiway_hi);
        case 45: return ownOrProgram(max_live_multiway_med, default_max_live_multiway_med);
        case 46: return ownOrProgram(max_live_multiway_lo, default_max_live_multiway_lo);
        case 47: return ownOrProgram(max_live_multiway_vlo, default_max_live_multiway_vlo);
        case 48: return pause_mode;
        default: return var();
    }
}

SiteFileFields SiteRecord::fileFields() const
{
    SiteFileFields f;
    f.id = id;
    f.folderId = folderId;
    f.site_id = site_id;
    f.name = name;
    f.url = url;
    f.user = user;
    f.sw_version = sw_version;
    f.pass_menu = pass_menu;
    f.pass_mqtt = pass_mqtt;
    f.pass_video = pass_video;
    f.pass_download = pass_download;
    if (unreadablePasswords.size() > 0)
        f.unreadablePasswords = unreadablePasswords;
    f.servtype = servtype;
    f.connection_https = connection_https;
    f.connection_legacy = connection_legacy;
    f.display_maxcams = display_maxcams;
    f.auto_health = auto_health;
    f.allow_redirect = allow_redirect;
    f.index_mode = index_mode;
    f.db_proxy = db_proxy;
    f.auth_digest = auth_digest;
    f.digest_only = digest_only;
    f.static_location = static_location;
    f.camlist_version = camlist_version;
    f.map_hotspot_graphics = map_hotspot_graphics;
    f.map_hotspots = map_hotspots;
    f.append_all = append_all;
    f.append_hi = append_hi;
    f.append_med = append_med;
    f.append_lo = append_lo;
    f.latitude = latitude;
    f.longitude = longitude;
    // Lists are changed in place elsewhere: the copy must not share them.
    if (isNonEmptyArray(siteList))
        f.siteList = cloneVar(siteList);
    if (isNonEmptyArray(cameraList))
        f.cameraList = cloneVar(cameraList);
    return f;
}

var SiteFileFields::toFileVar() const
{
    // Made once: a name made from text on each call would look itself up in the framework's
    // string pool, behind a lock that the message thread takes too.
    struct Keys
    {
        const Identifier id { "id" }, servtype { "servtype" }, folderId { "folderId" }, siteId { "siteId" }, name { "name" },
            url { "url" }, user { "user" }, sw_version { "sw_version" }, pass_menu { "pass_menu" }, pass_mqtt { "pass_mqtt" },
            pass_video { "pass_video" }, pass_download { "pass_download" }, connection_https { "connection_https" },
            auth_digest { "auth_digest" }, digest_only { "digest_only" }, connection_legacy { "connection_legacy" },
            display_maxcams { "display_maxcams" }, auto_health { "auto_health" }, allow_redirect { "allow_redirect" },
            index_mode { "index_mode" }, db_proxy { "db_proxy" }, camlist_version { "camlist_version" },
            map_hotspot_graphics { "map_hotspot_graphics" }, map_hotspots { "map_hotspots" }, append_all { "append_all" },
            append_hi { "append_hi" }, append_med { "append_med" }, append_lo { "append_lo" }, latitude { "latitude" },
            longitude { "longitude" }, static_location { "static_location" }, siteList { "siteList" },
            cameraList { "cameraList_v2" };
    };
    static const Keys k;

    auto* o = new juce::DynamicObject();
    var result(o);
    o->setProperty(k.id, id);
    o->setProperty(k.servtype, servtype);
    o->setProperty(k.folderId, folderId);
    o->setProperty(k.siteId, site_id);
    o->setProperty(k.name, name);
    o->setProperty(k.url, url);
    o->setProperty(k.user, user);
    o->setProperty(k.sw_version, sw_version);

    const std::pair<const Identifier*, const String*> passwords[] = {
        { &k.pass_menu, &pass_menu }, { &k.pass_mqtt, &pass_mqtt }, { &k.pass_video, &pass_video }, { &k.pass_download, &pass_download }
    };
    for (const auto& [key, value] : passwords)
    {
        if (value->isNotEmpty())
            o->setProperty(*key, encryptStoredPassword(*value));
        else if (unreadablePasswords.containsKey(key->toString()))
            o->setProperty(*key, unreadablePasswords[key->toString()]);   // as it was read, until a new one is entered
    }

    o->setProperty(k.connection_https, connection_https);
    if (auth_digest)
        o->setProperty(k.auth_digest, 1);
    if (digest_only)
        o->setProperty(k.digest_only, 1);
    o->setProperty(k.connection_legacy, connection_legacy);
    o->setProperty(k.display_maxcams, display_maxcams);
    o->setProperty(k.auto_health, auto_health);
    o->setProperty(k.allow_redirect, allow_redirect);
    o->setProperty(k.index_mode, index_mode);
    o->setProperty(k.db_proxy, db_proxy);

    const std::pair<const Identifier*, const String*> optionalTexts[] = {
        { &k.camlist_version, &camlist_version }, { &k.map_hotspot_graphics, &map_hotspot_graphics },
        { &k.map_hotspots, &map_hotspots },       { &k.append_all, &append_all },
        { &k.append_hi, &append_hi },             { &k.append_med, &append_med },
        { &k.append_lo, &append_lo }
    };
    for (const auto& [key, value] : optionalTexts)
        if (value->isNotEmpty())
            o->setProperty(*key, *value);

    if (latitude != 0.0)
    {
        o->setProperty(k.latitude, latitude);
        o->setProperty(k.longitude, longitude);
    }
    o->setProperty(k.static_location, static_location);
    // The lists are this copy's own already.
    if (isNonEmptyArray(siteList))
        o->setProperty(k.siteList, siteList);
    if (isNonEmptyArray(cameraList))
        o->setProperty(k.cameraList, cameraList);
    return result;
}

void SiteRecord::fromFileVar(const var& stored)
{
    setDefaults();
    if (nonEmptyText(stored, "id"))
        id = text(stored, "id");
    if (isIntegerVar(key(stored, "servtype")))
    {
        servtype = varToInt(key(stored, "servtype"));
        if (servtype == servtypes::decoder)
            group = sitegroups::decoders;
    }
    folderId = text(stored, "folderId");
    url = text(stored, "url");
    if (varHasValue(key(stored, "ip")))
        url = text(stored, "ip");
    site_id = nonEmptyText(stored, "siteId") ? text(stored, "siteId") : url;
    name = nonEmptyText(stored, "name") ? text(stored, "name") : url;
    user = text(stored, "user");

    auto password = [this, &stored](const char* legacyKey, const char* currentKey) {
        const char* key = nonEmptyText(stored, legacyKey) ? legacyKey : nonEmptyText(stored, currentKey) ? currentKey : nullptr;
        if (key == nullptr)
            return String();
        const auto enciphered = text(stored, key);
        if (const auto plain = tryDecryptStoredPassword(enciphered))
            return *plain;
        unreadablePasswords.set(currentKey, enciphered);
        return String();
    };
    pass_video = password("pass", "pass_video");
    pass_menu = password("menupass", "pass_menu");
    pass_mqtt = password("mqttpass", "pass_mqtt");
    pass_download = password("download", "pass_download");

    const std::pair<const char*, int*> ints[] = {
        { "connection_legacy", &connection_legacy }, { "display_maxcams", &display_maxcams },
        { "auto_health", &auto_health },             { "connection_https", &connection_https },
        { "allow_redirect", &allow_redirect },       { "index_mode", &index_mode },
        { "db_proxy", &db_proxy },                   { "pause_mode", &pause_mode },
        { "multiway_mode", &multiway_mode },         { "max_replay_multiway_segs", &max_replay_multiway_segs },
        { "max_live_multiway_hi", &max_live_multiway_hi }, { "max_live_multiway_med", &max_live_multiway_med },
        { "max_live_multiway_lo", &max_live_multiway_lo }, { "max_live_multiway_vlo", &max_live_multiway_vlo }
    };
    for (const auto& [k, field] : ints)
        if (varHasValue(key(stored, k)))
            *field = integer(stored, k);

    const std::pair<const char*, String*> texts[] = {
        { "camlist_version", &camlist_version }, { "map_hotspot_graphics", &map_hotspot_graphics }, { "map_hotspots", &map_hotspots }
    };
    for (const auto& [k, field] : texts)
        if (varHasValue(key(stored, k)))
            *field = text(stored, k);

    sw_version = text(stored, "sw_version");
    append_all = text(stored, "append_all");
    append_hi = text(stored, "append_hi");
    append_med = text(stored, "append_med");
    append_lo = text(stored, "append_lo");

    static_location = integer(stored, "static_location") != 0;
    auth_digest = integer(stored, "auth_digest") != 0;
    digest_only = integer(stored, "digest_only") != 0;
    if (varHasValue(key(stored, "latitude")) && varHasValue(key(stored, "longitude")))
    {
        latitude = (double) key(stored, "latitude");
        longitude = (double) key(stored, "longitude");
    }
    if (varIsDefined(key(stored, "siteList")))
        siteList = cloneVar(key(stored, "siteList"));
    if (varIsDefined(key(stored, "cameraList_v2")))
        cameraList = cloneVar(key(stored, "cameraList_v2"));
    rebuildCamConfigParams();
}

void SiteRecord::rebuildCamConfigParams()
{
    camconfig.clear();
    camconfigParams.clear();
    if (auto* cameras = cameraList.getArray())
        for (const auto& camera : *cameras)
            camconfig.add(text(camera, "camconfig"));
    for (const auto& t : camconfig)
        camconfigParams.add(new SiteSubRecord(parseCamConfig(t)));
}

String SiteRecord::getCamConfigParam(int cameraAlias, const String& paramName) const
{
    auto* cameras = cameraList.getArray();
    if (cameras == nullptr)
        return {};
    for (int i = 0; i < cameras->size(); ++i)
    {
        if (integer(cameras->getReference(i), "alias_camera_num") != cameraAlias)
            continue;
        auto* params = camconfigParams[i];
        if (params == nullptr)
            return {};
        const int at = params->names.indexOf(paramName, false);
        return at >= 0 ? params->values[at] : String();
    }
    return {};
}

namespace
{
void addFullKeys(juce::DynamicObject& o, const SiteRecord& r)
{
    static const std::pair<juce::Identifier, int> leading[] = {
        { "camlist_version", 30 }, { "id", 1 },   { "servtype", 2 }, { "group", 3 }, { "sw_version", 29 },
        { "status", 4 },           { "timestamp", 5 }, { "site_id", 6 }, { "name", 8 }, { "url", 9 },
        { "user", 10 },            { "pass_menu", 11 }, { "pass_mqtt", 12 }, { "pass_video", 13 },
        { "pass_download", 14 },   { "display_maxcams", 21 }, { "auto_health", 22 }
    };
    for (const auto& [k, index] : leading)
        o.setProperty(k, r.getFieldByIndex(index));
    static const juce::Identifier connectionLegacy("connection_legacy"), staticLocation("static_location");
    o.setProperty(connectionLegacy, r.multiway_mode | r.connection_legacy);
    static const std::pair<juce::Identifier, int> rest[] = {
        { "pause_mode", 48 },        { "connection_https", 33 },   { "allow_redirect", 24 },     { "index_mode", 25 },
        { "db_proxy", 23 },          { "append_all", 15 },         { "append_hi", 16 },          { "append_med", 17 },
        { "append_lo", 18 },         { "latitude", 34 },           { "longitude", 35 }
    };
    for (const auto& [k, index] : rest)
        o.setProperty(k, r.getFieldByIndex(index));
    o.setProperty(staticLocation, (bool) r.getFieldByIndex(36) ? 1 : 0);
    static const std::pair<juce::Identifier, int> tail[] = {
        { "max_cameras", 37 },           { "live_camera_mask", 38 },     { "replay_camera_mask", 39 },
        { "recorded_cam_mask", 40 },     { "max_replay_multiway_segs", 43 }, { "max_live_multiway_hi", 44 },
        { "max_live_multiway_med", 45 }, { "max_live_multiway_lo", 46 }
    };
    for (const auto& [k, index] : tail)
        o.setProperty(k, r.getFieldByIndex(index));
    if (r.servtype == servtypes::localFiles)
    {
        o.setProperty("timeline", r.getFieldByIndex(26));
        o.setProperty("duration", r.getFieldByIndex(27));
        o.setProperty("files", r.getFieldByIndex(28));
    }
}
} // namespace

var SiteRecord::toFullVar() const
{
    auto* o = new juce::DynamicObject();
    var result(o);
    addFullKeys(*o, *this);
    return result;
}

var SiteRecord::toDetailsVar() const
{
    auto* o = new juce::DynamicObject();
    var result(o);
    const std::pair<const char*, int> keys[] = {
        { "camlist_version", 30 }, { "id", 1 },       { "servtype", 2 },    { "group", 3 },       { "sw_version", 29 },
        { "status", 4 },           { "timestamp", 5 }, { "site_id", 6 },    { "name", 8 },        { "url", 9 },
        { "user", 10 },            { "pass_menu", 11 }, { "pass_mqtt", 12 }, { "pass_video", 13 }, { "pass_download", 14 },
        { "connection_https", 33 }
    };
    for (const auto& [k, index] : keys)
        o->setProperty(k, getFieldByIndex(index));
    o->setProperty("siteList", cloneVar(siteList));
    o->setProperty("cameraList", cloneVar(cameraList));
    return result;
}

var SiteRecord::toStatusVar() const
{
    auto* o = new juce::DynamicObject();
    var result(o);
    static const juce::Identifier digestOnlyKey("digest_only");
    o->setProperty(digestOnlyKey, digest_only ? 1 : 0);
    addFullKeys(*o, *this);
    // Made for every row of the site tree at every rebuild: names looked up once, not per use.
    static const juce::Identifier selectedKey("selected"), camsSelectedKey("cams_selected"), availableKey("available"),
        siteListKey("siteList"), cameraListKey("cameraList"), hosthealthKey("hosthealth"), healthKey("health");
    o->setProperty(selectedKey, selected);
    o->setProperty(camsSelectedKey, cams_selected);
    o->setProperty(availableKey, available);
    o->setProperty(siteListKey, cloneVar(siteList));
    o->setProperty(cameraListKey, cloneVar(cameraList));
    o->setProperty(hosthealthKey, hosthealth);
    o->setProperty(healthKey, cloneVar(health));
    return result;
}

namespace
{
void mixInto(uint64_t& h, uint64_t value)
{
    h ^= value + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

// Camera lists and health come from devices: the walk stops at a depth no real list reaches.
void mixVar(uint64_t& h, const var& v, int depth = 0)
{
    if (depth > 8)
        return;
    if (auto* items = v.getArray())
    {
        mixInto(h, 0xA000 + (uint64_t) items->size());
        for (const auto& item : *items)
            mixVar(h, item, depth + 1);
    }
    else if (auto* o = v.getDynamicObject())
    {
        mixInto(h, 0x0B00 + (uint64_t) o->getProperties().size());
        for (const auto& property : o->getProperties())
        {
            // Names are pooled: the same name is the same text for the program's life.
            mixInto(h, (uint64_t) (uintptr_t) property.name.getCharPointer().getAddress());
            mixVar(h, property.value, depth + 1);
        }
    }
    else if (v.isString())
        mixInto(h, (uint64_t) v.toString().hashCode64() ^ 0x5000);
    else if (v.isDouble())
    {
        const double d = (double) v;
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        mixInto(h, bits ^ 0xD000);
    }
    else if (v.isVoid() || v.isUndefined())
        mixInto(h, v.isVoid() ? 0x1 : 0x2);
    else
        mixInto(h, (uint64_t) (juce::int64) v ^ 0x1000);
}
} // namespace

uint64_t SiteRecord::statusFingerprint() const
{
    // The fields themselves, not getFieldByIndex: that makes a value of each, and this runs for
    // every site at every rebuild of the tree.
    uint64_t h = 0;
    for (const auto* text : { &id, &sw_version, &site_id, &name, &group, &folderId, &url, &user, &pass_menu, &pass_video,
                              &pass_download, &pass_mqtt, &max_cameras, &live_camera_mask, &replay_camera_mask, &recorded_cam_mask,
                              &append_all, &append_hi, &append_med, &append_lo, &status, &cams_selected, &camlist_version,
                              &map_hotspot_graphics, &map_hotspots })
        mixInto(h, (uint64_t) text->hashCode64());
    for (const int number : { servtype, auto_health, connection_https, connection_legacy, display_maxcams, allow_redirect, index_mode,
                              db_proxy, timeline, duration, pause_mode, multiway_mode, default_max_replay_multiway_segs,
                              default_max_live_multiway_hi, default_max_live_multiway_med, default_max_live_multiway_lo,
                              default_max_live_multiway_vlo, max_replay_multiway_segs, max_live_multiway_hi, max_live_multiway_med,
                              max_live_multiway_lo, max_live_multiway_vlo, hosthealth, timestamp, (int) selected, (int) available,
                              (int) static_location, (int) auth_digest, (int) digest_only })
        mixInto(h, (uint64_t) (uint32_t) number);
    for (const double d : { latitude, longitude })
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        mixInto(h, bits);
    }
    for (const auto* list : { &siteList, &cameraList, &health, &files })
        mixVar(h, *list);
    return h;
}

void SiteRecord::appendFirstCameraOf(const SiteRecord& other)
{
    auto* theirs = other.cameraList.getArray();
    if (theirs == nullptr || theirs->isEmpty())
        return;
    const int n = cameraList.isArray() ? cameraList.size() : 0;
    var camera = cloneVar(theirs->getReference(0));
    if (auto* o = camera.getDynamicObject())
    {
        o->setProperty("phys_camera_num", n + 1);
        o->setProperty("alias_camera_num", n + 1);
    }
    juce::Array<var> merged;
    if (auto* mine = cameraList.getArray())
        merged.addArray(*mine);
    merged.add(camera);
    cameraList = var(merged);
    rebuildCamConfigParams();
}

void SiteRecord::setSiteId(const String& t)
{
    if (t.contains("Undefined"))
    {
        const int colon = url.indexOfChar(':');
        site_id = colon >= 0 ? url.substring(0, colon) : url;
    }
    else
    {
        site_id = t;
    }
}

String SiteRecord::applyServerDetails(const var& result)
{
    auto* o = result.getDynamicObject();
    if (o == nullptr)
        return {};
    auto has = [o](const char* k) { return o->hasProperty(k); };
    auto get = [o](const char* k) { return o->getProperty(k); };

    if (has("site_id") && get("site_id").toString().isNotEmpty())
        site_id = get("site_id").toString();

    const std::pair<const char*, String*> texts[] = {
        { "sw_version", &sw_version },       { "camlist_version", &camlist_version },
        { "status", &status },               { "max_cameras", &max_cameras },
        { "live_camera_mask", &live_camera_mask }, { "replay_camera_mask", &replay_camera_mask },
        { "recorded_cam_mask", &recorded_cam_mask }
    };
    for (const auto& [k, field] : texts)
        if (has(k))
            *field = get(k).toString();

    const std::pair<const char*, int*> ints[] = {
        { "pause_mode", &pause_mode },     { "multiway_mode", &multiway_mode },
        { "max_replay_multiway_segs", &max_replay_multiway_segs }, { "max_live_multiway_hi", &max_live_multiway_hi },
        { "max_live_multiway_med", &max_live_multiway_med }, { "max_live_multiway_lo", &max_live_multiway_lo },
        { "max_live_multiway_vlo", &max_live_multiway_vlo }
    };
    for (const auto& [k, field] : ints)
        if (has(k))
            *field = varToInt(get(k));

    if (varToInt(get("servtype")) == servtypes::decoder)
    {
        servtype = servtypes::decoder;
        if (has("sites"))
            siteList = cloneVar(get("sites"));
        if (has("cameraList"))
            cameraList = cloneVar(get("cameraList"));
    }
    else
    {
        if (has("map_hotspot_graphics"))
            map_hotspot_graphics = get("map_hotspot_graphics").toString();
        if (has("map_hotspots"))
            map_hotspots = get("map_hotspots").toString();
        if (has("db_proxy"))
            db_proxy = varToInt(get("db_proxy"));
        if (has("connection_https"))
            connection_https = varToInt(get("connection_https"));
        available = has("available") ? (bool) get("available") : true;
        if (has("cameraList"))
            cameraList = cloneVar(get("cameraList"));
    }
    timestamp = varToInt(get("timestamp"));
    // Parameters follow the camera list they were parsed from, so entry i stays camera i.
    if (has("cameraList"))
        rebuildCamConfigParams();
    return {};
}

int healthLevelFromSeverity(int retSeverity)
{
    switch (retSeverity)
    {
        case 1:
        case 2: return 2;
        case 3:
        case 4:
        case 5: return 1;
        default: return 0;
    }
}

int decodeHealthSeverity(const String& id, const var& report)
{
    const auto checkList = key(report, "CheckList");
    if (! varHasValue(checkList) || id.isEmpty())
        return 0;
    int level = 0;
    if (auto* entries = checkList.getArray())
        for (const auto& entry : *entries)
        {
            if (text(entry, "id") != id)
                continue;
            if (auto* checks = key(entry, "Check").getArray())
                for (const auto& check : *checks)
                    level = std::max(level, healthLevelFromSeverity(integer(check, "RetSeverity")));
        }
    return level;
}

int decodeCamfailHealth(int camera, const var& report)
{
    const auto checkList = key(report, "CheckList");
    if (! varHasValue(checkList) || camera == 0 || ! isNonEmptyArray(checkList))
        return 2;
    bool sawHost = false;
    for (const auto& entry : *checkList.getArray())
    {
        if (text(entry, "id") != "host")
            continue;
        sawHost = true;
        auto* checks = key(entry, "Check").getArray();
        if (checks == nullptr)
            continue;
        for (const auto& check : *checks)
        {
            const int severity = integer(check, "RetSeverity");
            if (text(check, "Variable") != "cam_fail_mask[]" || severity == 0)
                continue;
            const auto mask = (int64_t) (int32_t) varToInt64(key(check, "TestValue"));
            if (camera < 1 || camera > 64)
                continue;
            if ((static_cast<uint64_t>(mask) & (uint64_t(1) << (camera - 1))) != 0)
            {
                logPrintf("decodeCamfailHealth: %d cam %d", severity, camera);
                return healthLevelFromSeverity(severity);
            }
        }
    }
    return sawHost ? 0 : 2;
}

void SiteRecord::applyHealthCheck(const var& result)
{
    const auto data = key(result, "data").toString();
    const auto report = parseUntrustedJson(data);
    hosthealth = decodeHealthSeverity("host", report);
    if (data == "Unavailable")
    {
        // The device could not be asked: that is a fault of the site, never good health.
        hosthealth = 2;
        return;
    }
    juce::Array<var> levels;
    if (auto* cameras = cameraList.getArray())
        for (const auto& camera : *cameras)
        {
            const auto alias = text(camera, "alias_camera_num");
            const int level = decodeHealthSeverity(alias, report);
            decodeCamfailHealth(leadingInt(alias), report);
            auto* o = new juce::DynamicObject();
            o->setProperty("health_severity", level);
            levels.add(var(o));
            hosthealth = std::max(hosthealth, level);
        }
    health = var(levels);
}
