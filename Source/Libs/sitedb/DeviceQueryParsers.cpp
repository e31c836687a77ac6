#include "DeviceQueryParsers.h"
#include "Utilities.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace devicequery
{
const char* const noCameras = "No Cameras";
const char* const twentyEmptyQuoted = "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"";

namespace
{
bool isQuote(juce::juce_wchar c) { return c == '"' || c == '\''; }

bool shouldStop(const ExitCheck& shouldExit) { return shouldExit && shouldExit(); }

juce::var valueOf(const juce::var& object, const char* key)
{
    if (auto* o = object.getDynamicObject())
        return o->getProperty(juce::Identifier(key));
    return {};
}

juce::var valueOf(const juce::var& object, const juce::String& key) { return valueOf(object, key.toRawUTF8()); }

void appendEntry(juce::var& list, const juce::var& entry)
{
    if (! list.isArray())
        list = juce::Array<juce::var>();
    list.append(entry);
}

// Keys of every camera-list entry built from a document element.
juce::var entryFromCamera(const juce::var& document, const juce::var& camera)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty("site_id", valueOf(document, "cip_video_proxy") ? valueOf(document, "site_id") : valueOf(camera, "site_id"));
    entry->setProperty("phys_camera_num", valueOf(camera, "phys_camera_num"));
    entry->setProperty("alias_camera_num", valueOf(camera, "camera_num"));
    entry->setProperty("title", cameraTitle(camera));
    entry->setProperty("telemetry", valueOf(camera, "telemetry"));
    entry->setProperty("remote_focus", valueOf(camera, "remote_focus"));
    entry->setProperty("coax_osd", valueOf(camera, "coax_osd"));
    return juce::var(entry);
}

const juce::Array<juce::var>* camerasOf(const juce::var& document)
{
    return valueOf(document, "cameras").getArray();
}

// Sets remote_focus and coax_osd from the aux_telem= bits and the telemetry flag, as both
// variable builders do.
void setTelemetryKeys(juce::DynamicObject& entry, const juce::String& config, bool maskBit)
{
    const auto protocol = readDecimal(valueAfterKey(config, "telm_cam_protocol=", 2, "0"));
    entry.setProperty("telemetry", maskBit || protocol != 0);
    const auto aux = readDecimal(valueAfterKey(config, "aux_telem=", 1, "0"));
    entry.setProperty("remote_focus", (int) (aux & 1));
    entry.setProperty("coax_osd", (int) ((aux >> 1) & 1));
}

uint32_t channelMaskOf(const juce::String& mask) { return (uint32_t) readDecimal(stripQuotes(mask)); }

int highestChannel(uint32_t m)
{
    int last = 0;
    for (int bit = 0; bit < 32; ++bit)
        if ((m >> bit) & 1u)
            last = bit + 1;
    return last;
}
}

//------------------------------------------------------------------------------
juce::String stripQuotes(const juce::String& text)
{
    int start = 0, end = text.length();
    if (end > 0 && isQuote(text[0]))
        start = 1;
    if (end > start && isQuote(text[end - 1]))
        --end;
    return text.substring(start, end);
}

int64_t readDecimal(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    uint64_t value = 0;
    while (*p >= '0' && *p <= '9')
    {
        value = value * 10u + (uint64_t) (*p - '0');
        ++p;
    }
    return (int64_t) (negative ? (~value + 1u) : value);
}

uint64_t readHexMask(const juce::String& text)
{
    uint64_t value = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue(*p);
        if (digit >= 0)
            value = (value << 4) | (uint64_t) digit;
    }
    return value;
}

juce::String valueAfterKey(const juce::String& text, const juce::String& key, int count, const juce::String& defaultValue)
{
    if (key.isEmpty())
        return defaultValue;
    const int at = text.indexOf(key);
    if (at < 1)
        return defaultValue;
    return text.substring(at + key.length(), at + key.length() + juce::jmax(0, count));
}

juce::StringArray splitPlain(const juce::String& text)
{
    return splitAtEvery(text, ',');
}

juce::StringArray splitOutsideQuotes(const juce::String& text)
{
    return ::splitOutsideQuotes(text, ',');
}

juce::String decodeQueryValue(const juce::String& text) { return urlDecode(text); }

bool hasValue(const juce::var& v) { return ! v.isVoid() && ! v.isUndefined(); }

//------------------------------------------------------------------------------
juce::StringPairArray parseVariableList(const juce::String& answer)
{
    // Collected in a map first: setting pair by pair searches the whole array each time, which
    // an oversized answer would turn into minutes on the query thread.
    std::map<juce::String, std::pair<juce::String, juce::String>> byName;
    juce::StringArray lines;
    lines.addTokens(answer, "\r\n", "");
    for (const auto& line : lines)
    {
        if (line.isEmpty())
            continue;
        const int eq = line.indexOfChar('=');
        if (eq < 0 || line.indexOfChar(eq + 1, '=') >= 0)
            continue;
        const auto name = line.substring(0, eq);
        auto& slot = byName[name.toLowerCase()];
        if (slot.first.isEmpty())
            slot.first = name;
        slot.second = line.substring(eq + 1);
    }
    std::map<juce::String, juce::String> named;
    for (const auto& [lower, pair] : byName)
        named[pair.first] = pair.second;
    juce::StringPairArray pairs(true);
    pairs.addMap(named);
    return pairs;
}

juce::String hotspotTextOfMap(const juce::String& value)
{
    if (value.isEmpty())
        return {};
    juce::StringArray kept;
    for (const auto& piece : splitPlain(value))
    {
        const auto text = stripQuotes(piece.trim());
        if (text.isNotEmpty())
            kept.add(text);
    }
    return kept.joinIntoString("!");
}

bool collectMapHotspots(const juce::StringPairArray& pairs, juce::DynamicObject& result, const ExitCheck& shouldExit)
{
    juce::StringArray graphics, hotspots;
    for (int n = 1; n <= mapCount; ++n)
    {
        if (shouldStop(shouldExit))
            return false;
        const auto suffix = juce::String(n) + "[]";
        graphics.add(pairs.getValue("map_hotspot_graphic" + suffix, twentyEmptyQuoted));
        hotspots.add(hotspotTextOfMap(pairs.getValue("map_hotspots" + suffix, twentyEmptyQuoted)));
    }
    result.setProperty("map_hotspot_graphics", graphics.joinIntoString(","));
    result.setProperty("map_hotspots", hotspots.joinIntoString(","));
    return true;
}

//------------------------------------------------------------------------------
juce::var parseCamlistDocument(const juce::String& answer)
{
    juce::var document;
    if (parseUntrustedJson(answer, document).failed() || document.getDynamicObject() == nullptr)
        return {};
    return document;
}

bool camlistVersionUsable(const juce::var& document)
{
    const auto version = valueOf(document, "camlist_version");
    return hasValue(version) && (float) (double) version >= 1.0f;
}

juce::String cameraTitle(const juce::var& camera)
{
    const auto title = valueOf(camera, "title").toString();
    if (title.isNotEmpty())
        return stripQuotes(title.trim());
    const auto phys = valueOf(camera, "phys_camera_num");
    const bool physGiven = hasValue(phys) && ! (phys.isString() && phys.toString().isEmpty());
    return "Camera " + (physGiven ? phys : valueOf(camera, "camera_num")).toString();
}

int findCameraIndexByNumber(const juce::var& document, int number)
{
    const auto* cameras = camerasOf(document);
    if (cameras == nullptr)
        return -1;
    for (int i = 0; i < cameras->size(); ++i)
        if ((int) cameras->getReference(i).getProperty("camera_num", {}) == number)
            return i;
    return -1;
}

void parseCamlistCameras(juce::var& list, const juce::var& document, const juce::String& channelMask)
{
    const auto m = channelMaskOf(channelMask);
    const int last = highestChannel(m);
    const auto* cameras = camerasOf(document);
    for (int n = 1; n <= last; ++n)
    {
        if (((m >> (n - 1)) & 1u) == 0)
            continue;
        const int idx = findCameraIndexByNumber(document, n);
        if (idx < 0 || cameras == nullptr)
            continue;
        appendEntry(list, entryFromCamera(document, cameras->getReference(idx)));
    }
}

bool applyCamlistDocument(juce::DynamicObject& result, const juce::var& document, const ExitCheck& shouldExit)
{
    static const char* const copied[][2] = { { "camlist_version", "camlist_version" }, { "site_id", "site_id" },
                                             { "db_proxy", "cip_video_proxy" },        { "sw_version", "sw_version" },
                                             { "max_cameras", "max_cameras" },         { "live_camera_mask", "live_camera_mask" },
                                             { "replay_camera_mask", "replay_camera_mask" }, { "recorded_cam_mask", "recorded_cam_mask" },
                                             { "multiway_mode", "multiway_mode" },     { "pause_mode", "pause_mode" } };
    for (const auto& k : copied)
        result.setProperty(k[0], valueOf(document, k[1]));
    for (const char* limit : { "max_replay_multiway_segs", "max_live_multiway_hi", "max_live_multiway_med", "max_live_multiway_lo",
                               "max_live_multiway_vlo" })
        if (hasValue(valueOf(document, limit)))
            result.setProperty(limit, valueOf(document, limit));

    const int maxCameras = (int) valueOf(document, "max_cameras");
    const uint64_t live = readHexMask(valueOf(document, "live_camera_mask").toString());
    const uint64_t replay = readHexMask(valueOf(document, "replay_camera_mask").toString());
    const uint64_t recorded = readHexMask(valueOf(document, "recorded_cam_mask").toString());

    juce::StringArray pictures, spots;
    for (int n = 1; n <= mapCount; ++n)
    {
        if (shouldStop(shouldExit))
            return false;
        const auto picture = valueOf(document, "map_hotspot_graphic" + juce::String(n));
        pictures.add(hasValue(picture) ? picture.toString() : juce::String());
        juce::StringArray texts;
        if (const auto* array = valueOf(document, "map_hotspots" + juce::String(n)).getArray())
            for (const auto& element : *array)
                texts.add(element.toString());
        spots.add(texts.joinIntoString("!"));
    }
    result.setProperty("map_hotspot_graphics", pictures.joinIntoString(","));
    result.setProperty("map_hotspots", spots.joinIntoString(","));

    const auto* cameras = camerasOf(document);
    if (cameras == nullptr || cameras->isEmpty())
        result.setProperty("status", noCameras);

    juce::var list;
    if (maxCameras != 0)
    {
        const int channels = juce::jmin(maxCameras, maxCameraChannels);
        const auto siteId = valueOf(document, "site_id");
        for (int i = 0; i < channels; ++i)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty("site_id", siteId);
            entry->setProperty("phys_camera_num", i + 1);
            entry->setProperty("alias_camera_num", i + 1);
            const bool bitKnown = i < 64;
            const uint64_t bit = bitKnown ? (uint64_t) 1 << i : 0;
            if ((live & bit) == 0 && (replay & bit) == 0)
            {
                entry->setProperty("title", "Restricted");
                entry->setProperty("cam_access", 3);
            }
            else if ((recorded & bit) == 0)
            {
                entry->setProperty("title", "Unavailable");
                entry->setProperty("cam_access", 0);
            }
            else
            {
                entry->setProperty("title", "Available");
                entry->setProperty("cam_access", 2);
            }
            entry->setProperty("telemetry", 0);
            entry->setProperty("remote_focus", 0);
            entry->setProperty("coax_osd", 0);
            appendEntry(list, juce::var(entry));
        }
        if (cameras != nullptr)
        {
            for (const auto& camera : *cameras)
            {
                if (shouldStop(shouldExit))
                    return false;
                const int p = (int) valueOf(camera, "phys_camera_num");
                // Only channels that have an entry are updated; others name no channel here.
                if (p < 1 || p > list.size())
                    continue;
                auto* entry = list[p - 1].getDynamicObject();
                const auto built = entryFromCamera(document, camera);
                for (const auto& property : built.getDynamicObject()->getProperties())
                    entry->setProperty(property.name, property.value);
                entry->setProperty("cam_access", 1);
            }
        }
    }
    else if (cameras != nullptr)
    {
        for (const auto& camera : *cameras)
        {
            if (shouldStop(shouldExit))
                return false;
            appendEntry(list, entryFromCamera(document, camera));
        }
    }
    result.setProperty("cameraList", list);
    return true;
}

bool siteListCameras(juce::var& list, const juce::var& document, const ExitCheck& shouldExit)
{
    const auto* cameras = camerasOf(document);
    if (cameras == nullptr)
        return true;
    for (const auto& camera : *cameras)
    {
        if (shouldStop(shouldExit))
            return false;
        auto* entry = new juce::DynamicObject();
        entry->setProperty("site_id", valueOf(document, "site_id"));
        entry->setProperty("phys_camera_num", valueOf(camera, "phys_camera_num"));
        entry->setProperty("alias_camera_num", valueOf(camera, "camera_num"));
        auto title = stripQuotes(valueOf(camera, "title").toString().trim());
        if (title.isEmpty())
            title = "Camera " + valueOf(camera, "camera_num").toString();
        entry->setProperty("title", title);
        entry->setProperty("telemetry", valueOf(camera, "telemetry"));
        entry->setProperty("remote_focus", valueOf(camera, "remote_focus"));
        entry->setProperty("coax_osd", valueOf(camera, "coax_osd"));
        appendEntry(list, juce::var(entry));
    }
    return true;
}

juce::String siteListDocument(const juce::String& siteId, const juce::StringArray& siteIds)
{
    juce::Array<juce::var> items;
    for (const auto& id : siteIds)
    {
        auto* item = new juce::DynamicObject();
        item->setProperty("site_id", id);
        items.add(juce::var(item));
    }
    auto* document = new juce::DynamicObject();
    document->setProperty("camlist_version", "1.1");
    document->setProperty("site_id", siteId);
    document->setProperty("system_type", "KvHD");
    document->setProperty("sw_version", "2.0.0");
    // An empty array, not null: the reader expects a list.
    document->setProperty("sites", juce::var(items));
    return juce::JSON::toString(juce::var(document), false);
}

//------------------------------------------------------------------------------
void appendCameraVariableEntries(juce::var& list, const juce::String& url, const juce::String& channelMask, const juce::String& siteId,
                                 const CameraVariableAnswers& answers)
{
    const auto telemetry = (uint32_t) telemetryMask(answers.coaxMask, answers.rs485Mask);
    int64_t aliasBase = 1;
    if (answers.aliasBase.isNotEmpty())
        aliasBase = (int32_t) (uint32_t) readDecimal(stripQuotes(answers.aliasBase));
    const auto titles = splitPlain(answers.titles);
    const auto configs = splitPlain(answers.camconfig);
    const auto aliases = splitPlain(answers.aliasNumbers);

    const auto m = channelMaskOf(channelMask);
    const int last = highestChannel(m);
    for (int j = 0; j < last; ++j)
    {
        if (((m >> j) & 1u) == 0)
            continue;
        auto* entry = new juce::DynamicObject();
        entry->setProperty("site_id", siteId);
        entry->setProperty("url", stripQuotes(url));
        entry->setProperty("phys_camera_num", j + 1);
        const bool aliasGiven = j < aliases.size() && aliases[j].isNotEmpty();
        entry->setProperty("alias_camera_num", aliasGiven ? (int) readDecimal(aliases[j]) : (int) (aliasBase + j));
        if (j < titles.size())
            entry->setProperty("title", stripQuotes(decodeQueryValue(titles[j]).trim()));
        juce::String config;
        if (j < configs.size())
        {
            config = stripQuotes(configs[j]);
            entry->setProperty("camconfig", config);
        }
        setTelemetryKeys(*entry, config, ((telemetry >> j) & 1u) != 0);
        appendEntry(list, juce::var(entry));
    }
}

//------------------------------------------------------------------------------
uint64_t liveMask64(const juce::String& liveCam)
{
    const auto words = splitPlain(liveCam);
    uint64_t mask = 0;
    if (words.size() >= 1)
        mask = (uint32_t) readDecimal(stripQuotes(words[0]));
    if (words.size() == 2)
        mask |= (uint64_t) (uint32_t) readDecimal(stripQuotes(words[1])) << 32;
    return mask;
}

int64_t telemetryMask(const juce::String& coaxMask, const juce::String& rs485Mask)
{
    return readDecimal(stripQuotes(coaxMask)) | readDecimal(stripQuotes(rs485Mask));
}

bool softwareVersionSkipsMaps(const juce::String& swVersion)
{
    if (swVersion.isEmpty())
        return false;
    const std::string text = swVersion.toStdString();
    char number[10] = {};
    char build[10] = {};
    if (std::sscanf(text.c_str(), "%9[^(](%9[^)])", number, build) < 1)
        return false;
    const float value = (float) std::atof(number);
    return value == 4.5f || value == 3.1f;
}

bool buildVariableCameraList(juce::var& list, const VariableCameraInputs& in, const ExitCheck& shouldExit)
{
    juce::StringArray titles;
    for (const auto& t : splitPlain(in.titles))
        titles.add(decodeQueryValue(t).trim());
    const auto configs = splitOutsideQuotes(in.camconfig);
    const uint64_t live = liveMask64(in.liveCam);
    const auto lowTelemetry = (uint32_t) in.telmMask;

    for (int i = 0; i < titles.size(); ++i)
    {
        if (shouldStop(shouldExit))
            return false;
        if (i >= 64 || ((live >> i) & 1u) == 0)
            continue;
        auto* entry = new juce::DynamicObject();
        entry->setProperty("site_id", in.siteId);
        entry->setProperty("phys_camera_num", i + 1);
        entry->setProperty("alias_camera_num", i + 1);
        entry->setProperty("title", stripQuotes(titles[i]));
        juce::String config;
        if (i < configs.size())
        {
            config = stripQuotes(configs[i]);
            entry->setProperty("camconfig", config);
        }
        setTelemetryKeys(*entry, config, i < 32 && ((lowTelemetry >> i) & 1u) != 0);
        appendEntry(list, juce::var(entry));
    }
    return true;
}

//------------------------------------------------------------------------------
std::vector<ServerPass> serverListPassesOf(const ListedServer (&servers)[listedServerCount])
{
    std::vector<ServerPass> passes;
    for (int p = 0; p < serverListPasses; ++p)
    {
        const auto& server = servers[p % listedServerCount];
        const int element = p / listedServerCount;
        if (server.urls.isEmpty() || server.urls.contains("Undefined"))
            continue;
        const auto urls = splitPlain(server.urls);
        const auto masks = splitPlain(server.masks);
        const auto url = element < urls.size() ? stripQuotes(urls[element]) : juce::String();
        if (url.isEmpty())
            continue;
        ServerPass pass;
        pass.listingDevice = url == "localhost";
        pass.url = url;
        pass.mask = element < masks.size() ? stripQuotes(masks[element]) : juce::String();
        passes.push_back(pass);
    }
    return passes;
}

void listedServersFromDocument(const juce::var& document, ListedServer (&servers)[listedServerCount])
{
    auto joined = [&](const juce::String& key) {
        juce::StringArray texts;
        if (const auto* array = valueOf(document, key).getArray())
            for (int i = 0; i < juce::jmin(array->size(), 20); ++i)
                texts.add(array->getReference(i).toString());
        return texts.joinIntoString(",");
    };
    for (int n = 1; n <= listedServerCount; ++n)
    {
        servers[n - 1].urls = joined("server_url" + juce::String(n));
        servers[n - 1].names = joined("server_name" + juce::String(n));
        servers[n - 1].masks = joined("server_cam_mask" + juce::String(n));
    }
}

void documentMapHotspots(const juce::var& document, juce::DynamicObject& result)
{
    auto textOf = [&](const juce::String& key) {
        const auto v = valueOf(document, key);
        if (const auto* array = v.getArray())
        {
            juce::StringArray texts;
            for (const auto& element : *array)
                texts.add(element.toString());
            return texts.joinIntoString("!");
        }
        return hasValue(v) ? v.toString() : juce::String();
    };
    juce::StringArray pictures, spots;
    for (int n = 1; n <= mapCount; ++n)
    {
        pictures.add(textOf("map_hotspot_graphic" + juce::String(n)));
        spots.add(textOf("map_hotspots" + juce::String(n)));
    }
    result.setProperty("map_hotspot_graphics", pictures.joinIntoString(","));
    result.setProperty("map_hotspots", spots.joinIntoString(","));
}

//------------------------------------------------------------------------------
int modeFromCamlistDocument(const juce::var& document)
{
    if (! camlistVersionUsable(document))
        return -1;
    const auto type = valueOf(document, "system_type");
    return hasValue(type) && type.toString() == "KvHD" ? 8 : 4;
}

bool proxyAnswerMeansClosedIptv(int status, const juce::String& answer)
{
    if (status != 200 || answer.containsIgnoreCase("undefined"))
        return false;
    // A number is compared by its value: "10" and "20" name a proxy, only zero means none.
    const auto value = answer.trim();
    if (value.isNotEmpty() && value.containsOnly("0123456789"))
        return value.containsAnyOf("123456789");
    return ! answer.containsChar('0');
}
}
