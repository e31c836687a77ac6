#include "SiteTreeMessages.h"
#include "ActiveAlarms.h"
#include "SiteDatabase.h"
#include "SiteRecord.h"
#include "Utilities.h"

namespace sitetree
{
namespace
{
using Keys = std::initializer_list<std::pair<const char*, juce::var>>;

juce::var makeObject(Keys keys)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : keys)
        o->setProperty(k, v);
    return juce::var(o);
}

juce::var property(const juce::var& object, const char* key)
{
    if (auto* o = object.getDynamicObject())
        return o->getProperty(key);
    return {};
}

juce::String text(const juce::var& object, const char* key) { return property(object, key).toString(); }

int size(const juce::var& list) { return list.isArray() ? list.size() : 0; }

// Whether two values would be written as the same JSON text, without writing them: the tree
// compares every camera and health record of every site on each rebuild.
bool sameJson(const juce::var& a, const juce::var& b)
{
    if (a.isArray() || b.isArray())
    {
        if (! a.isArray() || ! b.isArray() || a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (! sameJson(a[i], b[i]))
                return false;
        return true;
    }
    auto* oa = a.getDynamicObject();
    auto* ob = b.getDynamicObject();
    if (oa != nullptr || ob != nullptr)
    {
        if (oa == nullptr || ob == nullptr)
            return false;
        const auto& pa = oa->getProperties();
        const auto& pb = ob->getProperties();
        if (pa.size() != pb.size())
            return false;
        for (int i = 0; i < pa.size(); ++i)
            if (pa.getName(i) != pb.getName(i) || ! sameJson(*pa.getVarPointerAt(i), *pb.getVarPointerAt(i)))
                return false;
        return true;
    }
    if (a.isString() != b.isString())
        return false;
    if (a.isString())
        return a.toString() == b.toString();
    const bool intA = a.isInt() || a.isInt64(), intB = b.isInt() || b.isInt64();
    if (intA && intB)
        return (juce::int64) a == (juce::int64) b;
    // Anything else (doubles, booleans, void, methods, binary data) by its written form.
    return juce::JSON::toString(a, true) == juce::JSON::toString(b, true);
}

bool sameEntries(const juce::var& a, const juce::var& b)
{
    for (int i = 0; i < size(a); ++i)
        if (! sameJson(a[i], b[i]))
            return false;
    return true;
}

bool isRefusedGroup(const juce::String& group)
{
    return group == sitegroups::multicastServers || group == sitegroups::localFiles;
}
} // namespace

uint32_t wallClockMs32() { return (uint32_t) (uint64_t) currentTimeMillis64(); }

// The difference, not the sum, so that a period ending past the 32-bit wrap is not taken as over.
bool cameraListRequestDue(uint32_t now, int timestamp) { return (uint32_t) (now - (uint32_t) timestamp) > cameraListRetryMs; }

// --- Camera rows ------------------------------------------------------------------------------

juce::var cameraSelection(const CameraFields& c, bool drag)
{
    return makeObject({ { "type", drag ? "CameraItem" : "SelectionChange" },
                        { "origin", "CameraItem" },
                        { "action", drag ? "cameraDrag" : "cameraSelect" },
                        { "id", c.id },
                        { "servType", c.servType },
                        { "site_id", c.site_id },
                        { "title", c.title },
                        { "timeline", c.timeline },
                        { "phys_camera_num", c.phys_camera_num },
                        { "alias_camera_num", c.alias_camera_num } });
}

juce::String cameraRowText(int aliasCameraNum, int physCameraNum, const juce::String& title)
{
    return juce::String(aliasCameraNum != 0 ? aliasCameraNum : physCameraNum) + ":" + title;
}

juce::String statusHint(const juce::String& status)
{
    if (status == "Authentication error" || status.startsWith("Login refused"))
        return "The device asks for a login: right-click the site, choose Properties and enter its user name and passwords there";
    if (status.startsWith(SiteDatabase::certificateRefusedStatus))
        return "The console does not accept the device's HTTPS certificate: start the console with BT_TLS_CA_FILE naming the PEM "
               "file of the authority that signed it, or give the device a certificate for this address from an authority this "
               "machine trusts";
    return {};
}

bool cameraRowHidden(const juce::var& camera, int displayMaxcams)
{
    const auto title = text(camera, "title");
    return title == "Unavailable" || title == "Restricted" || (title == "Available" && displayMaxcams == 0);
}

int healthSeverityOf(const juce::var& health)
{
    const auto severity = property(health, "health_severity");
    if (severity.isVoid() || severity.isUndefined() || (severity.isString() && severity.toString().isEmpty()))
        return 0;
    return varToInt(severity);
}

// --- Site rows --------------------------------------------------------------------------------

int detailsModeOf(const juce::var& status) { return (bool) property(status, "index_mode") ? 6 : 1; }

juce::var siteCameraListRequest(const juce::var& status)
{
    return makeObject({ { "type", "SiteDatabase" },
                        { "action", "server_update" },
                        { "id", text(status, "id") },
                        { "mode", detailsModeOf(status) },
                        { "url", text(status, "url") },
                        { "user", text(status, "user") },
                        { "pass", text(status, "pass_video") },
                        { "connection_https", property(status, "connection_https") } });
}

juce::var siteRefresh(const juce::var& status)
{
    return makeObject({ { "type", "SiteDatabase" },
                        { "origin", "SiteItem" },
                        { "action", "server_update" },
                        { "mode", detailsModeOf(status) },
                        { "id", text(status, "id") },
                        { "url", text(status, "url") },
                        { "user", text(status, "user") },
                        { "pass", text(status, "pass_video") },
                        { "connection_https", property(status, "connection_https") } });
}

juce::var siteDelete(const juce::String& id)
{
    return makeObject({ { "type", "SiteDatabase" }, { "origin", "SiteItem" }, { "action", "server_remove" }, { "id", id } });
}

juce::var siteHealthCheck(const juce::var& status)
{
    return makeObject({ { "type", "SiteDatabase" },
                        { "origin", "SiteItem" },
                        { "action", "health_check" },
                        { "id", text(status, "id") },
                        { "url", text(status, "url") },
                        { "user", text(status, "user") },
                        { "pass", text(status, "pass_video") },
                        { "passmenu", text(status, "pass_menu") },
                        { "connection_https", property(status, "connection_https") } });
}

juce::var siteServerEdit(const juce::String& id)
{
    return makeObject({ { "type", "SiteDatabase" }, { "origin", "SiteItem" }, { "action", "server_edit" }, { "id", id } });
}

juce::var siteDrag(const juce::String& id, const juce::String& group)
{
    return makeObject({ { "type", "SiteItem" }, { "origin", "SiteItem" }, { "action", "siteDrag" }, { "id", id }, { "group", group } });
}

bool cameraDataChanged(const juce::var& oldCameras, const juce::var& oldHealth, int oldTimestamp, const juce::var& newCameras,
                       const juce::var& newHealth, int newTimestamp)
{
    const bool same = size(newCameras) == size(oldCameras) && size(newHealth) == size(oldHealth) && size(newCameras) > 0
                      && size(newHealth) > 0 && newTimestamp == oldTimestamp && sameEntries(newCameras, oldCameras)
                      && sameEntries(newHealth, oldHealth);
    return ! same;
}

juce::Array<int> selectedCameraNumbers(const juce::String& camsSelected)
{
    juce::Array<int> numbers;
    for (const auto& token : juce::StringArray::fromTokens(camsSelected, ",", ""))
        if (const int n = leadingInt(token.trim()); n != 0)
            numbers.add(n);
    return numbers;
}

// --- Groups -----------------------------------------------------------------------------------

bool siteBelongsToGroup(const SiteRecord& site, const juce::String& group)
{
    return site.folderId.isEmpty() && site.group == group && site.servtype != servtypes::decoder;
}

bool decoderBelongsToGroup(const SiteRecord& site, const juce::String& group)
{
    return site.folderId.isEmpty() && site.group == group && site.servtype == servtypes::decoder;
}

bool groupHasMenu(const juce::String& group)
{
    return group != sitegroups::localFiles && group != sitegroups::multicastServers && group != sitegroups::decoders;
}

bool groupIsDeletable(const juce::String& group)
{
    return group.isNotEmpty() && group != sitegroups::temporaryServers && ! isRefusedGroup(group);
}

bool groupAccepts(const juce::String& group, const juce::var& description)
{
    if (isRefusedGroup(group) || isRefusedGroup(text(description, "group")))
        return false;
    const auto type = text(description, "type");
    return group == sitegroups::decoders ? type == "DecoderItem" : type == "SiteItem";
}

juce::var groupFolderAdd()
{
    return makeObject({ { "type", "SiteDatabase" }, { "origin", "GroupItem" }, { "action", "folder_add" } });
}

juce::var groupDelete(const juce::String& group)
{
    return makeObject({ { "type", "SiteDatabase" }, { "origin", "GroupItem" }, { "action", "group_delete" }, { "name", group } });
}

juce::var groupDrop(const juce::var& description, const juce::String& group, const juce::var& insert)
{
    auto message = makeObject({ { "type", "SiteDatabase" },
                                { "origin", "GroupItem" },
                                { "action", "itemDropped" },
                                { "id", text(description, "id") },
                                { "folderid", juce::String() },
                                { "group", group } });
    if (! insert.isVoid())
        message.getDynamicObject()->setProperty("insert", insert);
    return message;
}

// --- Folders ----------------------------------------------------------------------------------

bool folderAccepts(const juce::var& description)
{
    return ! isRefusedGroup(text(description, "group")) && text(description, "type") == "SiteItem";
}

juce::var folderAddSubFolder(const juce::String& folderId)
{
    return makeObject({ { "type", "SiteDatabase" }, { "origin", "FolderItem" }, { "action", "folder_add_sub_folder" }, { "folderId", folderId } });
}

juce::var folderDelete(const juce::String& folderId)
{
    return makeObject({ { "type", "SiteDatabase" }, { "origin", "FolderItem" }, { "action", "folder_delete" }, { "id", folderId } });
}

juce::var folderRename(const juce::String& folderId, const juce::String& name)
{
    return makeObject({ { "type", "SiteDatabase" }, { "origin", "FolderItem" }, { "action", "folder_rename" }, { "id", folderId }, { "name", name } });
}

juce::var folderDrop(const juce::var& description, const juce::String& folderId, const juce::var& insert)
{
    auto message = makeObject({ { "type", "SiteDatabase" },
                                { "origin", "FolderItem" },
                                { "action", "itemDropped" },
                                { "id", text(description, "id") },
                                { "folderid", folderId } });
    if (! insert.isVoid())
        message.getDynamicObject()->setProperty("insert", insert);
    return message;
}

bool folderHasChildren(const juce::var& folder)
{
    return size(property(folder, "siteList")) > 0 || size(property(folder, "folderList")) > 0;
}

bool folderHasSelectedSite(const juce::var& folder)
{
    const auto sites = property(folder, "siteList");
    for (int i = 0; i < size(sites); ++i)
        if ((bool) property(sites[i], "selected"))
            return true;
    return false;
}

// --- Decoders ---------------------------------------------------------------------------------

bool decoderAccepts(const juce::var& description)
{
    if (isRefusedGroup(text(description, "group")))
        return false;
    const auto type = text(description, "type");
    return type == "SiteItem" || type == "DecoderSiteItem";
}

juce::var decoderDrag(const juce::String& id, const juce::String& group)
{
    return makeObject({ { "type", "DecoderItem" }, { "origin", "DecoderItem" }, { "action", "decoderDrag" }, { "id", id }, { "group", group } });
}

juce::var decoderDrop(const juce::String& decoderId, const juce::var& description)
{
    return makeObject({ { "type", "SiteDatabase" },
                        { "origin", "DecoderItem" },
                        { "action", "decoder_server_add" },
                        { "id", decoderId },
                        { "site_uid", text(description, "id") } });
}

juce::var decoderRefresh(const juce::var& decoder)
{
    return makeObject({ { "type", "SiteDatabase" },
                        { "origin", "DecoderItem" },
                        { "action", "server_update" },
                        { "mode", 8 },
                        { "id", text(decoder, "id") },
                        { "url", text(decoder, "url") },
                        { "user", text(decoder, "user") },
                        { "pass", text(decoder, "pass_video") },
                        { "connection_https", property(decoder, "connection_https") } });
}

juce::var decoderAutoRefresh(const juce::var& decoder)
{
    // "connection_https" travels too: without it a decoder reached over HTTPS would be asked
    // over plain HTTP and answer nothing.
    return makeObject({ { "type", "SiteDatabase" },
                        { "action", "server_update" },
                        { "id", text(decoder, "id") },
                        { "mode", 8 },
                        { "url", text(decoder, "url") },
                        { "user", text(decoder, "user") },
                        { "pass", text(decoder, "pass_video") },
                        { "connection_https", property(decoder, "connection_https") } });
}

juce::var decoderStoreLayout(const juce::String& id)
{
    return makeObject({ { "type", "SiteDatabase" }, { "origin", "DecoderItem" }, { "action", "decoder_store_layout" }, { "id", id } });
}

juce::var decoderDelete(const juce::String& id)
{
    return makeObject({ { "type", "SiteDatabase" }, { "origin", "DecoderItem" }, { "action", "server_remove" }, { "id", id } });
}

juce::var decoderServerEdit(const juce::String& id)
{
    return makeObject({ { "type", "SiteDatabase" }, { "origin", "DecoderItem" }, { "action", "server_edit" }, { "id", id } });
}

juce::var decoderSiteRequest(const juce::String& action, const juce::String& decoderId, const juce::String& siteId)
{
    return makeObject({ { "type", "SiteDatabase" }, { "origin", "DecoderSiteItem" }, { "action", action }, { "id", decoderId }, { "site_id", siteId } });
}

juce::var decoderSiteUpdate(const juce::String& decoderId)
{
    return makeObject({ { "type", "SiteDatabase" }, { "origin", "DecoderSiteItem" }, { "action", "decoder_site_update" }, { "id", decoderId } });
}

bool decoderChildrenChanged(const juce::var& oldSites, const juce::var& oldCameras, int oldTimestamp, const juce::var& newSites,
                            const juce::var& newCameras, int newTimestamp)
{
    const bool same = size(newSites) == size(oldSites) && size(newCameras) == size(oldCameras) && size(newSites) > 0
                      && size(newCameras) > 0 && newTimestamp == oldTimestamp && sameEntries(newSites, oldSites)
                      && sameEntries(newCameras, oldCameras);
    return ! same;
}

// --- Site panel -------------------------------------------------------------------------------

juce::var panelServerAdd(const juce::String& address, bool withMode)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("type", "SiteDatabase");
    o->setProperty("origin", "SitePanelComponent");
    o->setProperty("action", "server_add");
    if (withMode)
        o->setProperty("mode", 1);
    o->setProperty("url", address);
    o->setProperty("user", juce::String());
    o->setProperty("pass", juce::String());
    return juce::var(o);
}

juce::var panelDisconnectAll()
{
    return makeObject({ { "type", "SelectionChange" }, { "origin", "SitePanelComponent" }, { "action", "disconnect" } });
}

// --- Alarms -----------------------------------------------------------------------------------

juce::String alarmCameraNumber(const AlarmEntry& alarm)
{
    return alarm.systemCamera.isNotEmpty() && leadingInt(alarm.systemCamera) > 0 ? alarm.systemCamera : alarm.activatingChannel;
}

juce::var alarmSelection(const AlarmEntry& alarm)
{
    return makeObject({ { "type", "SelectionChange" },
                        { "origin", "AlarmItem" },
                        { "action", "event_select" },
                        { "site_id", alarm.siteId },
                        { "alias_camera_num", alarmCameraNumber(alarm) },
                        { "utc", alarm.recJulian } });
}

juce::String alarmGroupTitleFor(int count) { return juce::String(alarmGroupTitle) + " (" + juce::String(count) + ")"; }

// --- Plug-in frame ----------------------------------------------------------------------------

juce::var frameMessage(const char* type) { return makeObject({ { "type", type }, { "origin", "SiteTreePluginComponent" } }); }
} // namespace sitetree
