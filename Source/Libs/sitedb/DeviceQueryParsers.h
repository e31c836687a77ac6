#pragma once
// What the device queries make of device replies: plain functions over reply texts and parsed
// camera-list documents, with no network and no window. The query thread (AsyncSiteDatabaseThread)
// fetches, these functions read. Values read from devices are never rejected: missing values
// take defaults, texts that are not numbers read as 0.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace devicequery
{
// Asked between maps, cameras and servers; true stops the operation at once.
using ExitCheck = std::function<bool()>;

constexpr int mapCount = 20;           // map_hotspot_graphic1..20, map_hotspots1..20
constexpr int listedServerCount = 8;   // server_url1..8 of a server listing
constexpr int serverListPasses = 20;
// A device names at most 64 channels; a larger "max_cameras" would only make empty entries
// (and, from a broken device, could ask for billions of them).
constexpr int maxCameraChannels = 1024;

extern const char* const noCameras;        // "No Cameras"
extern const char* const twentyEmptyQuoted; // the default of a missing map or server variable

//------------------------------------------------------------------------------
// Text rules shared by the strategies.

// One leading and one trailing quote character (double or single) removed, each end by itself.
juce::String stripQuotes(const juce::String& text);
// Leading white space, an optional sign and the digits that follow; 0 when there are none.
// Wraps like the device's own 64-bit arithmetic on overlong numbers.
int64_t readDecimal(const juce::String& text);
// Every hexadecimal digit in order, other characters ignored; keeps the last 64 bits.
uint64_t readHexMask(const juce::String& text);
// The count characters after the first occurrence of key (an occurrence at index 0 does not
// count), or the default.
juce::String valueAfterKey(const juce::String& text, const juce::String& key, int count, const juce::String& defaultValue);
// Split at every ","; an empty text gives no element, a trailing comma an empty last one.
juce::StringArray splitPlain(const juce::String& text);
// Split at every "," outside double quotes; the quotes stay in the elements.
juce::StringArray splitOutsideQuotes(const juce::String& text);
// A URL query value: "%" and two hex digits become that byte, "+" a space.
juce::String decodeQueryValue(const juce::String& text);
// A document value: the property exists and is neither void nor undefined.
bool hasValue(const juce::var& v);

//------------------------------------------------------------------------------
// "/variable.cgi?varlist=" answers.

// name=value lines; CR and LF each end a line; a line with no "=" or more than one is ignored;
// a later line replaces an earlier value of the same name. Names compare ignoring case.
juce::StringPairArray parseVariableList(const juce::String& answer);
// The hot-spot text of one map from a variable value: split at ",", each piece trimmed and
// unquoted, the non-empty pieces joined with "!".
juce::String hotspotTextOfMap(const juce::String& value);
// Sets "map_hotspot_graphics" and "map_hotspots" (twenty elements each, joined with ",") from
// the pairs. False, with nothing set, when asked to exit part-way.
bool collectMapHotspots(const juce::StringPairArray& pairs, juce::DynamicObject& result, const ExitCheck& shouldExit);

//------------------------------------------------------------------------------
// Camera-list documents ("/camlist.cgi").

// The parsed document, or void for a reply that is not a JSON object.
juce::var parseCamlistDocument(const juce::String& answer);
// The document has "camlist_version" of at least 1.0 (read as a 32-bit float).
bool camlistVersionUsable(const juce::var& document);
// The camera's title: its "title" trimmed and unquoted, else "Camera " and its
// "phys_camera_num" (or "camera_num" when that is missing or empty).
juce::String cameraTitle(const juce::var& camera);
int findCameraIndexByNumber(const juce::var& document, int number);
// Entries of the cameras whose "camera_num" is set in the decimal channel mask.
void parseCamlistCameras(juce::var& list, const juce::var& document, const juce::String& channelMask);
// The camera-list strategy over a document already fetched: limits, masks, maps and the
// camera list. False when asked to exit part-way ("cameraList" then stays unset).
bool applyCamlistDocument(juce::DynamicObject& result, const juce::var& document, const ExitCheck& shouldExit);
// The multi-site recorder's camera list (one entry per element of "cameras").
bool siteListCameras(juce::var& list, const juce::var& document, const ExitCheck& shouldExit);
// The document a console serves to its peers as "/sitelist.cgi" and "/camlist.cgi": a camera-list
// document of the multi-site system type that lists its sites ({"site_id"} each) and no cameras.
juce::String siteListDocument(const juce::String& siteId, const juce::StringArray& siteIds);

//------------------------------------------------------------------------------
// Single-variable answers of one listed server.

struct CameraVariableAnswers
{
    juce::String titles, coaxMask, rs485Mask, camconfig, aliasBase, aliasNumbers;
};
void appendCameraVariableEntries(juce::var& list, const juce::String& url, const juce::String& channelMask, const juce::String& siteId,
                                 const CameraVariableAnswers& answers);

//------------------------------------------------------------------------------
// The variable strategies (single variables and variable list).

// live_cam[]: bits 0-31 from the first word, bits 32-63 from the second when there are exactly two.
uint64_t liveMask64(const juce::String& liveCam);
int64_t telemetryMask(const juce::String& coaxMask, const juce::String& rs485Mask);
// The single-variable devices that have no map variables report these software versions.
bool softwareVersionSkipsMaps(const juce::String& swVersion);

struct VariableCameraInputs
{
    juce::String siteId, titles, liveCam, camconfig;
    int64_t telmMask = 0;
};
// One entry per live channel that has a title. False when asked to exit part-way.
bool buildVariableCameraList(juce::var& list, const VariableCameraInputs& in, const ExitCheck& shouldExit);

//------------------------------------------------------------------------------
// Server listings: which server and element each of the twenty passes asks.

struct ListedServer
{
    juce::String urls, names, masks;   // comma-separated quoted values
};
struct ServerPass
{
    juce::String url;       // unquoted; "localhost" stands for the listing device
    juce::String mask;
    bool listingDevice = false;
};
std::vector<ServerPass> serverListPassesOf(const ListedServer (&servers)[listedServerCount]);
// The listing taken from a camera-list document's server_url/name/cam_mask arrays.
void listedServersFromDocument(const juce::var& document, ListedServer (&servers)[listedServerCount]);
// Map texts of a document with arrays per map (the server listing's document form).
void documentMapHotspots(const juce::var& document, juce::DynamicObject& result);

//------------------------------------------------------------------------------
// Query mode detection decisions.

// 8 (multi-site recorder), 4 (camera-list document) or -1 (no usable document).
int modeFromCamlistDocument(const juce::var& document);
// The video-proxy answer names a closed IPTV system.
bool proxyAnswerMeansClosedIptv(int status, const juce::String& answer);
}
