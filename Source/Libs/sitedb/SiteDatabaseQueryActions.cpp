#include "DeviceQueryParsers.h"
#include <Utilities.h>
#include "Logging.h"
#include "SiteDatabaseMessages.h"
#include "SiteDatabaseQueries.h"

namespace sitedbactions
{
namespace
{
using sitedbmsg::get;
using sitedbmsg::set;

juce::String text(const juce::var& request, const char* key) { return get(request, key).toString(); }
int integer(const juce::var& request, const char* key) { return (int) get(request, key); }

// A "details" object turns a request into its details form (sent by another console to the
// console that is the decoder).
bool hasDetails(const juce::var& request)
{
    const auto d = get(request, "details");
    return ! d.isVoid() && ! d.isUndefined();
}

SiteRecord* firstSiteWithId(SiteDatabase& db, const juce::String& id)
{
    for (auto* site : db.getSiteList())
        if (site->id == id)
            return site;
    return nullptr;
}

SiteRecord* firstSiteWithSiteId(SiteDatabase& db, const juce::String& siteId)
{
    for (auto* site : db.getSiteList())
        if (site->site_id == siteId)
            return site;
    return nullptr;
}

// The first "siteList" entry whose "site_id" equals the value; entries without one are skipped.
bool listsSite(const SiteRecord& decoder, const juce::var& siteId)
{
    if (const auto* entries = decoder.siteList.getArray())
        for (const auto& entry : *entries)
            if (auto* o = entry.getDynamicObject(); o != nullptr && o->hasProperty("site_id") && o->getProperty("site_id") == siteId)
                return true;
    return false;
}

juce::var object() { return juce::var(new juce::DynamicObject()); }

// Completes the request with the decoder's connection and hands it (shared) to the worker.
// The scheme is the decoder's too: the tree's requests name none, and a site update's own
// "connection_https" is the listed site's (already copied into the details), so an HTTPS
// decoder would be sent its login over plain HTTP.
void startDecoderCommand(SiteDatabase& db, const juce::var& request, const SiteRecord& decoder, const juce::var& details, bool withMode)
{
    juce::var r = request;
    if (withMode)
        set(r, "mode", 8);
    set(r, "url", decoder.url);
    set(r, "user", decoder.user);
    set(r, "pass", decoder.pass_video);
    set(r, "connection_https", decoder.connection_https);
    set(r, "details", details);
    db.startAsyncQuery(r);
}

juce::String joined(const juce::StringArray& items) { return items.joinIntoString(","); }

// Site ids come from requests and devices: never part of a format text.
void logLine(const juce::String& line) { logPrintf("%s", line.toRawUTF8()); }
}

juce::var makeServerUpdateRequest(const SiteRecord& site)
{
    auto r = object();
    set(r, "type", "SiteDatabase");
    set(r, "action", "server_update");
    set(r, "id", site.id);
    set(r, "url", site.url);
    set(r, "user", site.user);
    set(r, "pass", site.pass_video);
    set(r, "connection_https", site.connection_https);
    return r;
}

//------------------------------------------------------------------------------
// Decoders

void action_decoder_server_add(SiteDatabase& db, const juce::var& request)
{
    if (hasDetails(request))
    {
        const auto details = get(request, "details");
        const auto siteId = text(details, "site_id");
        if (firstSiteWithSiteId(db, siteId) != nullptr)
        {
            logLine("action_decoder_server_add " + siteId + " already exists");
            return;
        }
        auto record = std::make_unique<SiteRecord>();
        record->name = siteId;
        record->setSiteId(siteId);   // url still empty: an "Undefined" id gives an empty site id
        record->url = text(details, "url");
        record->connection_https = integer(details, "connection_https");
        record->group = sitegroups::storedImageServers;
        if (! db.addSiteUnlessDuplicate(record.get()))
        {
            logLine("action_decoder_server_add error adding " + siteId);
            return;
        }
        const auto* added = record.release();   // the site list owns it now
        db.action_server_update(makeServerUpdateRequest(*added));
        return;
    }

    const auto stored = db.getServerStatus(text(request, "site_uid"));
    if (stored.isVoid())
        return;
    auto* decoder = firstSiteWithId(db, text(request, "id"));
    if (decoder == nullptr)
        return;
    const auto storedSiteId = get(stored, "site_id");
    if (listsSite(*decoder, storedSiteId))
        return;
    logLine("append new site " + storedSiteId.toString());
    auto entry = object();
    set(entry, "url", get(stored, "url"));
    set(entry, "site_id", storedSiteId);
    set(entry, "connection_https", get(stored, "connection_https"));
    startDecoderCommand(db, request, *decoder, entry, true);
}

void action_decoder_server_remove(SiteDatabase& db, const juce::var& request)
{
    if (hasDetails(request))
    {
        const auto siteId = text(get(request, "details"), "site_id");
        auto& sites = db.getSiteList();
        for (int i = 0; i < sites.size(); ++i)
        {
            if (sites[i]->site_id == siteId)
            {
                logLine("action_decoder_server_remove " + siteId);
                sites.remove(i);
                break;
            }
        }
        // Written whether or not a site matched; a failed write is not the requester's concern.
        db.save();
        db.callListeners(sitedbmsg::makeChangeNotice(text(request, "action")));
        return;
    }

    const auto id = text(request, "id");
    const auto entrySiteId = get(request, "site_id");
    for (auto* site : db.getSiteList())
    {
        if (site->id != id || ! listsSite(*site, entrySiteId))
            continue;
        auto details = object();
        set(details, "site_id", entrySiteId);
        startDecoderCommand(db, request, *site, details, true);
        logLine("action_decoder_server_remove " + entrySiteId.toString());
        return;
    }
    db.callListeners(sitedbmsg::makeChangeNotice("parentHierarchyChanged"));
}

void action_decoder_site_update(SiteDatabase& db, const juce::var& request)
{
    if (hasDetails(request))
    {
        const auto details = get(request, "details");
        if (auto* site = firstSiteWithSiteId(db, text(details, "site_id")))
        {
            site->connection_https = integer(details, "connection_https");
            db.action_server_update(makeServerUpdateRequest(*site));
        }
        return;
    }

    const auto id = text(request, "id");
    const auto entrySiteId = get(request, "site_id");
    for (auto* site : db.getSiteList())
    {
        if (site->id != id || ! listsSite(*site, entrySiteId))
            continue;
        auto details = object();
        set(details, "site_id", entrySiteId);
        set(details, "connection_https", get(request, "connection_https"));
        startDecoderCommand(db, request, *site, details, true);
        return;
    }
}

void action_decoder_site_refresh(SiteDatabase& db, const juce::var& request)
{
    if (hasDetails(request))
    {
        const auto wanted = text(get(request, "details"), "site_id");
        for (auto* site : db.getSiteList())
        {
            logLine(site->site_id + "  " + wanted);
            if (site->site_id == wanted)
            {
                db.action_server_update(makeServerUpdateRequest(*site));
                return;
            }
        }
        return;
    }

    const auto id = text(request, "id");
    const auto entrySiteId = get(request, "site_id");
    for (auto* site : db.getSiteList())
    {
        const bool qualifies = site->id == id || site->site_id == entrySiteId.toString();
        if (! qualifies || ! listsSite(*site, entrySiteId))
            continue;
        auto details = object();
        set(details, "site_id", entrySiteId);
        startDecoderCommand(db, request, *site, details, true);
        return;
    }
}

void action_decoder_store_layout(SiteDatabase& db, const juce::var& request)
{
    if (hasDetails(request))
    {
        if (text(get(request, "details"), "action") != "decoder_store_layout")
            return;
        auto command = object();
        set(command, "type", "PreserveConnectionDetails");
        set(command, "origin", "SiteDatabase");
        auto message = object();
        set(message, "type", "AsyncCommand");
        set(message, "origin", "SiteDatabase");
        set(message, "action", "PreserveConnectionDetails");
        set(message, "delay", 2000);
        set(message, "cmd", command);
        db.callListeners(message);
        return;
    }

    auto* decoder = firstSiteWithId(db, text(request, "id"));
    if (decoder == nullptr)
        return;
    auto details = object();
    set(details, "action", "decoder_store_layout");
    startDecoderCommand(db, request, *decoder, details, false);
}

//------------------------------------------------------------------------------
// Downloads and playlist export

void action_get_download_details(SiteDatabase& db, const juce::var& request)
{
    juce::var reply = request;   // answered in place: "action", "pid" and the rest stay
    set(reply, "type", sitedbmsg::responseType);
    set(reply, "origin", sitedbmsg::origin);
    set(reply, "data", db.getServerStatus(text(request, "id")));
    db.callListeners(reply);
}

void action_export_playlist(SiteDatabase& db, const juce::var& request)
{
    // The entries keep what the playlist gave them (camera, site, start, offset, duration, title:
    // what the download and the saved playlist are made of) and get the device's address and
    // login; the request's own keys ("mode", "currentDir") travel on.
    juce::Array<juce::var> list;
    if (const auto* entries = get(request, "list").getArray())
    {
        for (const auto& entry : *entries)
        {
            auto out = entry.getDynamicObject() != nullptr ? entry.clone() : object();
            const auto details = db.getServerDetailsFull(text(entry, "site_id"));
            set(out, "url", get(details, "url").toString());
            set(out, "user", get(details, "user").toString());
            set(out, "pass", get(details, "pass_video").toString());
            set(out, "proxy", details.isVoid() ? juce::var(juce::String()) : get(details, "db_proxy"));
            list.add(out);
        }
    }
    auto message = request.getDynamicObject() != nullptr ? request.clone() : object();
    set(message, "type", "MainAction");
    set(message, "action", "export_playlist");
    set(message, "origin", "SiteDatabase");
    set(message, "list", list);
    db.callListeners(message);
}

//------------------------------------------------------------------------------
// Camera queries and selection

void action_get_camera_group(SiteDatabase& db, const juce::var& request)
{
    juce::var data;
    if (sitedbmsg::isNonEmpty(request, "id"))
    {
        const auto idText = text(request, "id");
        if (! idText.containsChar(','))
        {
            juce::Array<int> aliases;
            for (const auto& token : devicequery::splitPlain(text(request, "camera_alias_group")))
                aliases.add(leadingInt(token));
            juce::Array<juce::var> presets;
            if (const auto* group = get(request, "camera_preset_group").getArray())
                presets.addArray(*group);
            if (! aliases.isEmpty())
                data = db.buildCameraGroup(idText, aliases, presets, 0);
        }
        else
        {
            const auto ids = devicequery::splitPlain(idText);
            const auto aliases = devicequery::splitPlain(text(request, "camera_alias_group"));
            const auto gotos = devicequery::splitPlain(text(request, "camera_goto_preset"));
            const auto* presets = get(request, "camera_preset_group").getArray();
            if (ids.size() == aliases.size())
            {
                auto group = object();
                const auto first = db.getServerDetailsFull(ids[0]);
                if (! first.isVoid() && (int) get(first, "servtype") == servtypes::localFiles)
                {
                    for (const char* key : { "id", "timestamp", "display_maxcams", "connection_legacy", "connection_https", "servtype", "group",
                                             "site_id", "name", "url", "files" })
                        set(group, key, juce::String(key) == "timestamp" ? juce::var(0) : get(first, key));
                }
                juce::Array<juce::var> entries;
                for (int m = 0; m < ids.size(); ++m)
                {
                    if (ids[m].isEmpty())
                        continue;
                    if (ids[m] == "empty")
                    {
                        entries.add({});
                        continue;
                    }
                    const auto details = db.getServerDetailsFull(ids[m]);
                    const auto cameras = db.getSiteCameraList(ids[m]);
                    const int alias = leadingInt(aliases[m]);
                    if (alias == 0 || details.isVoid())
                    {
                        entries.add({});
                        continue;
                    }
                    juce::var camera;
                    if (const auto* list = cameras.getArray())
                        for (const auto& c : *list)
                            if ((int) get(c, "alias_camera_num") == alias)
                            {
                                camera = c;
                                break;
                            }
                    // A camera the site no longer has keeps its place with a void entry, as an
                    // unknown site does: the cameras after it stay in the segments asked for.
                    if (camera.getDynamicObject() == nullptr)
                    {
                        entries.add({});
                        continue;
                    }
                    // Each camera carries its own site's address, login and scheme: the group
                    // spans sites, and an HTTPS site's cameras are never asked for over HTTP.
                    auto entry = object();
                    for (const char* key : { "url", "user", "pass_video", "db_proxy", "connection_https" })
                        set(entry, key, get(details, key));
                    set(entry, "goto_preset", m < gotos.size() && gotos[m].isNotEmpty() ? leadingInt(gotos[m]) : -1);
                    for (const auto& property : camera.getDynamicObject()->getProperties())
                        set(entry, property.name, property.value.clone());
                    // Named as a single site's camera entries are: a tile tells its cameras' reports
                    // apart by it, and cameras without one all reported as the selected one.
                    if (! sitedbmsg::isNonEmpty(entry, "id"))
                        set(entry, "id", juce::String(alias) + "_" + text(details, "id"));
                    set(entry, "ptz", presets != nullptr && m < presets->size() ? presets->getReference(m) : juce::var());
                    entries.add(entry);
                }
                set(group, "cameraList", entries);
                data = group;
            }
        }
    }

    auto reply = sitedbmsg::makeReply(request);
    sitedbmsg::echoIfPresent(reply, request, "mode");
    if (sitedbmsg::isPresent(request, "client"))
        set(reply, "client", "pap");
    sitedbmsg::echoIfPresent(reply, request, "prevent_camera_select");
    for (const char* key : { "utc", "format", "dbproxy" })
        sitedbmsg::echoIfNonEmpty(reply, request, key);
    // The sites asked for whose device's certificate the console refused: a tile says that
    // where it would say that a camera is not found.
    juce::Array<juce::var> refused;
    for (const auto& siteId : devicequery::splitPlain(text(request, "id")))
        if (siteId.isNotEmpty() && ! refused.contains(siteId)
            && text(db.getServerDetailsFull(siteId), "status").startsWith(SiteDatabase::certificateRefusedStatus))
            refused.add(siteId);
    if (! refused.isEmpty())
        set(reply, "certificate_refused", refused);
    set(reply, "data", data);
    db.callListeners(reply);
}

void action_get_camera(SiteDatabase& db, const juce::var& request)
{
    const auto data = db.getCamera(text(request, "id"), integer(request, "camera_alias"), 0, integer(request, "timeline"));
    auto reply = sitedbmsg::makeReply(request);
    sitedbmsg::echoIfNonEmpty(reply, request, "format");
    sitedbmsg::echoIfNonEmpty(reply, request, "append");
    sitedbmsg::echoIfPresent(reply, request, "mode");
    sitedbmsg::echoIfNonEmpty(reply, request, "utc");
    set(reply, "data", data);
    db.callListeners(reply);
}

void action_get_camera_list(SiteDatabase& db, const juce::var& request)
{
    const auto id = text(request, "id");
    const int timeline = integer(request, "timeline");
    const bool ranged = text(request, "camera_alias").isNotEmpty() || sitedbmsg::isNonEmpty(request, "count");
    const auto data = ranged ? db.getCameraList(id, integer(request, "camera_alias"), integer(request, "count"), timeline)
                             : db.getSiteCameraList(id, timeline);
    auto reply = sitedbmsg::makeReply(request);
    sitedbmsg::echoIfPresent(reply, request, "mode");
    sitedbmsg::echoIfNonEmpty(reply, request, "utc");
    set(reply, "data", data);
    db.callListeners(reply);
}

void action_get_camera_map_details(SiteDatabase& db, const juce::var& request)
{
    // "update" goes before "pid" in this reply.
    auto reply = object();
    set(reply, "type", sitedbmsg::responseType);
    set(reply, "origin", sitedbmsg::origin);
    set(reply, "action", get(request, "action"));
    set(reply, "update", get(request, "update"));
    set(reply, "pid", get(request, "pid"));
    set(reply, "data", db.getCameraMapDetails(text(request, "id"), integer(request, "mapnum")));
    db.callListeners(reply);
}

void action_get_cam_config_parameter(SiteDatabase& db, const juce::var& request)
{
    const auto value = db.getCamConfigParameter(text(request, "site_id"), integer(request, "camera_alias"), text(request, "param"));
    auto reply = sitedbmsg::makeReply(request);
    sitedbmsg::echoIfNonEmpty(reply, request, "utc");
    set(reply, "data", value);
    db.callListeners(reply);
}

void action_set_camera_selection(SiteDatabase& db, const juce::var& request)
{
    db.selectSite(text(request, "id"), text(request, "camera_alias"), integer(request, "timeline"));
    db.callListeners(sitedbmsg::makeChangeNotice(text(request, "action")));
}

//------------------------------------------------------------------------------
// Directory queries

void action_get_database_list(SiteDatabase& db, const juce::var& request)
{
    juce::StringArray folders, servers;
    const auto folderName = text(request, "folderName");
    if (folderName.isNotEmpty() && folderName != "root")
    {
        juce::String parent;
        for (auto* folder : db.getFolderList())
            if (folder->name == folderName)
            {
                parent = folder->id;
                break;
            }
        for (auto* site : db.getSiteList())
            if (site->folderId == parent && site->servtype != servtypes::decoder)
                servers.add(site->site_id);
    }
    else if (integer(request, "serverType") == servtypes::decoder)
    {
        for (auto* site : db.getSiteList())
            if (site->servtype == servtypes::decoder)
                servers.add(site->site_id);
    }
    else
    {
        for (auto* folder : db.getFolderList())
            folders.add(folder->name);
        for (auto* site : db.getSiteList())
            if (site->folderId.isEmpty())
                servers.add(site->site_id);
    }
    auto reply = sitedbmsg::makeReply(request);
    set(reply, "folders", joined(folders));
    set(reply, "servers", joined(servers));
    db.callListeners(reply);
}

void action_get_decoder_list(SiteDatabase& db, const juce::var& request)
{
    juce::StringArray decoders, servers;
    for (auto* site : db.getSiteList())
    {
        if (site->servtype == servtypes::decoder)
            decoders.add(site->site_id);
        else if (site->servtype == servtypes::server)
            servers.add(site->site_id);
    }
    auto reply = sitedbmsg::makeReply(request);
    set(reply, "decoders", joined(decoders));
    set(reply, "servers", joined(servers));
    db.callListeners(reply);
}

void action_get_server_ids(SiteDatabase& db, const juce::var& request)
{
    juce::StringArray ids;
    for (auto* site : db.getSiteList())
        ids.add(site->id);
    auto reply = sitedbmsg::makeReply(request);
    const auto utc = get(request, "utc");
    if (! utc.isVoid() && ! utc.isUndefined() && ! (utc.isString() && utc.toString().isEmpty()))
        set(reply, "utc", utc);
    set(reply, "data", "{" + joined(ids) + "}");
    db.callListeners(reply);
}

void action_get_decoder_details(SiteDatabase& db, const juce::var& request)
{
    auto reply = sitedbmsg::makeReply(request);
    set(reply, "data", db.getDecoderDetails(text(request, "site_id")));
    db.callListeners(reply);
}

void action_get_server_details(SiteDatabase& db, const juce::var& request)
{
    auto reply = sitedbmsg::makeReply(request);
    set(reply, "data", db.getServerDetailsFull(text(request, "site_id"), 0));
    db.callListeners(reply);
}

void action_get_server_details_full(SiteDatabase& db, const juce::var& request)
{
    auto reply = sitedbmsg::makeReply(request);
    set(reply, "data", db.getServerStatus(text(request, "site_id")));
    db.callListeners(reply);
}
}
