// The site, folder and stored-position requests of the site database. Each runs on the message
// thread inside the dispatcher's exception guard.
#include "SiteDatabase.h"
#include "SiteDatabaseMessages.h"

using juce::String;
using juce::var;
using sitedbmsg::get;

namespace
{
String text(const var& object, const char* key) { return get(object, key).toString(); }
int integer(const var& object, const char* key) { return varToInt(get(object, key)); }
} // namespace

void SiteDatabase::action_server_add(const var& request)
{
    if (text(request, "servtype").isEmpty())
    {
        // The device is asked first; the site is added when its details come back.
        startAsyncQuery(request);
        return;
    }
    const String folderName = text(request, "folder_name");
    if (folderName.isNotEmpty())
        for (auto* folder : folders)
            if (folder->name == folderName)
                if (auto* o = request.getDynamicObject()) // the request object itself carries the folder on
                    o->setProperty("folderId", folder->id);

    addSite(std::make_unique<SiteRecord>(request, limits));
    if (integer(request, "servtype") != servtypes::multicast)
        selectSite(text(request, "url"), text(request, "timeline"), 0);
    postChangeNotice(request);
}

void SiteDatabase::action_server_edit(const var& request)
{
    const String id = text(request, "id");
    for (auto* site : sites)
    {
        if (site->id != id)
            continue;
        // The site id first: its "Undefined" rule reads the url held before this edit.
        site->setSiteId(text(request, "site_id"));
        site->name = text(request, "name");
        site->url = text(request, "url");
        // Credentials are kept unless the edit names them: an edit that leaves them out (a
        // script, another console, a dialog without the password rows) must not wipe them.
        const auto credential = [&request](String& field, const char* key) {
            if (sitedbmsg::isPresent(request, key))
                field = text(request, key);
        };
        credential(site->user, "user");
        credential(site->pass_menu, "pass_menu");
        credential(site->pass_mqtt, "pass_mqtt");
        credential(site->pass_video, "pass_video");
        credential(site->pass_download, "pass_download");
        site->append_all = text(request, "append_all");
        site->connection_legacy = integer(request, "connection_legacy");
        site->display_maxcams = integer(request, "display_maxcams");
        site->auto_health = integer(request, "auto_health");
        site->connection_https = integer(request, "connection_https");
        site->allow_redirect = integer(request, "allow_redirect");
        site->index_mode = integer(request, "index_mode");
        site->longitude = (double) get(request, "longitude");
        site->latitude = (double) get(request, "latitude");
        site->static_location = integer(request, "static_location") != 0;
    }
    postChangeNotice(request);
}

void SiteDatabase::action_server_remove(const var& request)
{
    const String servtypeText = text(request, "servtype");
    const int servtype = integer(request, "servtype");
    if (servtypeText.isEmpty())
    {
        const String id = text(request, "id");
        for (int i = sites.size(); --i >= 0;)
            if (sites[i]->id == id)
                sites.remove(i);
    }
    else if (servtype == servtypes::multicast)
    {
        const String url = text(request, "url");
        const var first = get(request, "cameraList")[0];
        const String title = text(first, "title");
        for (int i = 0; i < sites.size(); ++i)
        {
            auto* site = sites[i];
            if (site->servtype != servtypes::multicast || site->url != url)
                continue;
            juce::Array<var> kept;
            if (auto* cameras = site->cameraList.getArray())
                for (const auto& camera : *cameras)
                    if (text(camera, "title") != title)
                        kept.add(camera);
            if (kept.isEmpty())
            {
                sites.remove(i);
            }
            else
            {
                site->cameraList = var(kept);
                site->rebuildCamConfigParams();
            }
            break;
        }
    }
    else if (servtype == servtypes::localFiles)
    {
        for (int i = sites.size(); --i >= 0;)
            if (sites[i]->servtype == servtypes::localFiles)
                sites.remove(i);
    }
    postChangeNotice(request);
}

void SiteDatabase::action_server_update(const var& request) { startAsyncQuery(request); }

void SiteDatabase::action_server_health_check(const var& request) { startAsyncQuery(request); }

void SiteDatabase::addFolderFromRequest(const var& request, bool subFolder)
{
    auto folder = std::make_unique<FolderRecord>();
    folder->setName(sitedbmsg::isPresent(request, "folder_name") ? text(request, "folder_name") : String("New Folder"));
    if (subFolder)
        folder->folderId = text(request, "folderId");
    addFolder(std::move(folder));
    postChangeNotice(request);
}

void SiteDatabase::action_folder_add(const var& request) { addFolderFromRequest(request, false); }

void SiteDatabase::action_folder_add_sub_folder(const var& request) { addFolderFromRequest(request, true); }

void SiteDatabase::action_folder_rename(const var& request)
{
    auto* folder = findFolderById(text(request, "id"));
    if (folder == nullptr)
        return;
    folder->setName(text(request, "name"));
    postChangeNotice(request);
}

void SiteDatabase::action_folder_delete(const var& request)
{
    auto* folder = findFolderById(text(request, "id"));
    if (folder == nullptr)
        return;
    deleteFolder(folder);
    postChangeNotice(request);
}

void SiteDatabase::action_itemDropped(const var& request)
{
    auto* site = findSiteById(text(request, "id"), 0);
    if (site == nullptr)
        return;
    site->group = text(request, "group");
    site->folderId = text(request, "folderid");
    moveSiteBefore(text(request, "id"), text(request, "insert"));
    postChangeNotice(request);
}

void SiteDatabase::action_ptz(const var& request)
{
    const String action = text(request, "action");
    if (action.isEmpty())
        return;
    if (action == "ptz_store_position")
    {
        // Not answered: the tile does not wait for a reply. Kept in the file like every change.
        storePtzPreset(request);
        noteChanged();
        return;
    }
    if (action == "ptz_goto_position")
    {
        var reply = sitedbmsg::makeReply(request);
        sitedbmsg::set(reply, "data", findStoredPtz(request));
        callListeners(reply);
    }
}
