#pragma once
// The messages the site tree's rows send and the rules the rows decide by, as plain functions
// without windows. Every message is a new object whose keys come in the order the receivers
// (the site database, the video tiles) read them.
#include <juce_core/juce_core.h>

#include <cstdint>

class AlarmEntry;
class SiteRecord;

namespace sitetree
{
// Unique-name suffixes of the tree rows.
inline constexpr const char* groupSuffix = "_grp";
inline constexpr const char* folderSuffix = "_folder";
inline constexpr const char* siteSuffix = "_site";
inline constexpr const char* decoderSuffix = "_decoder";
inline constexpr const char* decoderSiteSuffix = "_dsite";
inline constexpr const char* cameraSuffix = "_cam";
inline constexpr const char* alarmGroupSuffix = "_almgrp";
inline constexpr const char* alarmSiteSuffix = "_almsite";
inline constexpr const char* alarmSuffix = "_alm";
inline constexpr const char* alarmSubSuffix = "_subalm";
inline constexpr const char* alarmGroupTitle = "Active Alarms";

// Scheme colour ids the tree, its rows and its panel are drawn with.
inline constexpr int panelBackgroundColourId = 0x1000150;
inline constexpr int groupBoxColourId = 0x1000151;
inline constexpr int rowTextColourId = 0x100AD01;
inline constexpr int selectedRowTextColourId = 0x1000504;
inline constexpr int dialogBackgroundColourId = 0x1005702;

// A site asks again for its camera list at most this often.
inline constexpr uint32_t cameraListRetryMs = 10000;

// Wall-clock milliseconds (seconds times 1000 plus milliseconds) cut to 32 bits.
uint32_t wallClockMs32();
// True when more than 10 s have gone from timestamp to now, counted modulo 2^32.
bool cameraListRequestDue(uint32_t now, int timestamp);

// --- Camera rows ----------------------------------------------------------------------------
struct CameraFields
{
    juce::String id;        // the site's or decoder's id
    int servType = 0;
    juce::String site_id;
    juce::String title;
    int timeline = 0;
    int phys_camera_num = 0;
    int alias_camera_num = 0;
};
// {"type": "SelectionChange", "action": "cameraSelect", ...}; with drag the description
// {"type": "CameraItem", "action": "cameraDrag", ...}.
juce::var cameraSelection(const CameraFields& camera, bool drag);
// "number:title": the alias number when it is not 0, else the physical number.
juce::String cameraRowText(int aliasCameraNum, int physCameraNum, const juce::String& title);
// What the operator is to do about a site status that means the device wants a login the
// console did not give (or would not give), or that the console refused the device's
// certificate; empty for every other status.
juce::String statusHint(const juce::String& status);
// "Unavailable" and "Restricted" are never listed; "Available" only while display_maxcams is set.
bool cameraRowHidden(const juce::var& camera, int displayMaxcams);
// The health record's "health_severity" as an integer when it holds a value, else 0.
int healthSeverityOf(const juce::var& health);

// --- Site rows ------------------------------------------------------------------------------
// "mode" of a site's details request: 6 for a site indexed by site list, else 1.
int detailsModeOf(const juce::var& status);
// The camera-list request a site row sends when it knows no cameras (no "origin").
juce::var siteCameraListRequest(const juce::var& status);
juce::var siteRefresh(const juce::var& status);
juce::var siteDelete(const juce::String& id);
juce::var siteHealthCheck(const juce::var& status);
// "type", "origin", "action" "server_edit", "id"; the edit dialog adds its keys.
juce::var siteServerEdit(const juce::String& id);
juce::var siteDrag(const juce::String& id, const juce::String& group);
// Whether a status brings other camera data than the row holds: always, unless the lists have
// the same lengths, the new ones are not empty, the timestamp is the same and every entry
// reads the same as JSON.
bool cameraDataChanged(const juce::var& oldCameras, const juce::var& oldHealth, int oldTimestamp, const juce::var& newCameras,
                       const juce::var& newHealth, int newTimestamp);
// The non-zero numbers of a "cams_selected" text such as "0,7,3", in order.
juce::Array<int> selectedCameraNumbers(const juce::String& camsSelected);

// --- Groups ---------------------------------------------------------------------------------
bool siteBelongsToGroup(const SiteRecord& site, const juce::String& group);
bool decoderBelongsToGroup(const SiteRecord& site, const juce::String& group);
// Groups that show a menu at all, and those whose "Delete" and "Properties" are enabled.
bool groupHasMenu(const juce::String& group);
bool groupIsDeletable(const juce::String& group);
bool groupAccepts(const juce::String& group, const juce::var& description);
juce::var groupFolderAdd();
juce::var groupDelete(const juce::String& group);
// "insert": void leaves the key out.
juce::var groupDrop(const juce::var& description, const juce::String& group, const juce::var& insert);

// --- Folders --------------------------------------------------------------------------------
bool folderAccepts(const juce::var& description);
juce::var folderAddSubFolder(const juce::String& folderId);
juce::var folderDelete(const juce::String& folderId);
juce::var folderRename(const juce::String& folderId, const juce::String& name);
juce::var folderDrop(const juce::var& description, const juce::String& folderId, const juce::var& insert);
// A folder contents or tree var lists something.
bool folderHasChildren(const juce::var& folder);
// At least one entry of a folder's "siteList" is selected.
bool folderHasSelectedSite(const juce::var& folder);

// --- Decoders -------------------------------------------------------------------------------
bool decoderAccepts(const juce::var& description);
juce::var decoderDrag(const juce::String& id, const juce::String& group);
juce::var decoderDrop(const juce::String& decoderId, const juce::var& description);
// "Refresh" of a decoder row: a server_update with "mode" 8 from the stored record.
juce::var decoderRefresh(const juce::var& decoder);
// The one automatic refresh of a decoder row that knows no sites and cameras (no "origin").
juce::var decoderAutoRefresh(const juce::var& decoder);
juce::var decoderStoreLayout(const juce::String& id);
juce::var decoderDelete(const juce::String& id);
juce::var decoderServerEdit(const juce::String& id);
// The requests of a decoder-site row: "decoder_server_remove" and "decoder_site_refresh"
// carry the decoder id and the entry's site id; "decoder_site_update" only the decoder id
// (its dialog adds the rest).
juce::var decoderSiteRequest(const juce::String& action, const juce::String& decoderId, const juce::String& siteId);
juce::var decoderSiteUpdate(const juce::String& decoderId);
bool decoderChildrenChanged(const juce::var& oldSites, const juce::var& oldCameras, int oldTimestamp, const juce::var& newSites,
                            const juce::var& newCameras, int newTimestamp);

// --- Site panel -----------------------------------------------------------------------------
// "server_add" of a typed address; withMode adds "mode" 1 (the Return key).
juce::var panelServerAdd(const juce::String& address, bool withMode);
juce::var panelDisconnectAll();

// --- Alarms ---------------------------------------------------------------------------------
// The camera of an alarm: "system-camera" when its leading number is above 0, else
// "activating-channel".
juce::String alarmCameraNumber(const AlarmEntry& alarm);
// {"type": "SelectionChange", "origin": "AlarmItem", "action": "event_select", "site_id",
// "alias_camera_num", "utc"}.
juce::var alarmSelection(const AlarmEntry& alarm);
juce::String alarmGroupTitleFor(int count);

// --- Plug-in frame --------------------------------------------------------------------------
juce::var frameMessage(const char* type);
} // namespace sitetree
