// The site, folder and stored-position requests of the site database. Each runs on the message
// thread inside the dispatcher's exception guard.
#include "SiteDatabase.h"
#include "SiteDatabaseMessages.h"
#include "CredentialsProvider.h"

using juce::String;
using juce::var;
using sitedbmsg::get;

namespace
{
String text(const var& object, const char* key) { return get(object, key).toString(); }
int integer(const var& object, const char* key) { return varToInt(get(object, key)); }

bool isHttps(const String& url, bool flag) { return flag || url.trimStart().startsWithIgnoreCase("https://"); }

// Whether a login given for the first address would reach the same host, port and scheme at
// the second.
bool sameLoginDestination(const String& oldUrl, bool oldHttps, const String& newUrl, bool newHttps)
{
    const bool oldTls = isHttps(oldUrl, oldHttps), newTls = isHttps(newUrl, newHttps);
    return oldTls == newTls && credentials::endpointOf(oldUrl, oldTls) == credentials::endpointOf(newUrl, newTls);
}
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
    {
        selectSite(text(request, "url"), text(request, "timeline"), 0);
        postChangeNotice(request);
    }
    else
        postChangeNotice(request, ChangeScope::multicastSitesOnly);
}

void SiteDatabase::action_server_edit(const var& request)
{
    const String id = text(request, "id");
    const auto given = [&request](const char* key) { return sitedbmsg::isPresent(request, key); };
    for (auto* site : sites)
    {
        if (site->id != id)
            continue;
        // An edit changes only what it names: a script, another console or a dialog without
        // some rows must not wipe the rest (a missing "connection_https" would send the login
        // in clear).
        const String oldUrl = site->url;
        const int oldHttps = site->connection_https;
        // The site id first: its "Undefined" rule reads the url held before this edit.
        if (given("site_id"))
            site->setSiteId(text(request, "site_id"));
        const auto setText = [&](String& field, const char* key) {
            if (given(key))
                field = text(request, key);
        };
        const auto setInt = [&](int& field, const char* key) {
            if (given(key))
                field = integer(request, key);
        };
        setText(site->name, "name");
        setText(site->url, "url");
        setText(site->append_all, "append_all");
        setInt(site->connection_legacy, "connection_legacy");
        setInt(site->display_maxcams, "display_maxcams");
        setInt(site->auto_health, "auto_health");
        setInt(site->connection_https, "connection_https");
        setInt(site->allow_redirect, "allow_redirect");
        setInt(site->index_mode, "index_mode");
        if (given("longitude"))
            site->longitude = (double) get(request, "longitude");
        if (given("latitude"))
            site->latitude = (double) get(request, "latitude");
        if (given("static_location"))
            site->static_location = integer(request, "static_location") != 0;
        if (given("digest_only"))
            site->digest_only = integer(request, "digest_only") != 0;

        // A login belongs to the address it was given for: once the host, port or scheme
        // changes, the parts of it the edit does not give again are dropped rather than sent
        // to the new address.
        const bool moved = ! sameLoginDestination(oldUrl, oldHttps != 0, site->url, site->connection_https != 0);
        const std::pair<String*, const char*> credentials[] = {
            { &site->user, "user" },           { &site->pass_menu, "pass_menu" },         { &site->pass_mqtt, "pass_mqtt" },
            { &site->pass_video, "pass_video" }, { &site->pass_download, "pass_download" },
        };
        // What a device asked for belongs to that device, not to the next one at the address.
        if (moved)
            site->auth_digest = false;
        for (const auto& [field, key] : credentials)
        {
            if (given(key))
            {
                *field = text(request, key);
                // An empty password from the edit is one the dialog could not show: a stored
                // one this installation cannot read stays until a new one is entered.
                if (field->isNotEmpty() || moved)
                    site->unreadablePasswords.remove(key);
            }
            else if (moved)
            {
                field->clear();
                site->unreadablePasswords.remove(key);
            }
        }
    }
    syncDigestMarks();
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
        // The site is looked up among the multicast rows: an expired session must not cost a
        // pass over the stored estate.
        refreshMulticastRows();
        for (size_t k = 0; k < multicastRows.size(); ++k)
        {
            auto* site = multicastRows[k].site;
            if (site->servtype != servtypes::multicast || site->url != url)
                continue;
            juce::Array<var> kept;
            if (auto* cameras = site->cameraList.getArray())
                for (const auto& camera : *cameras)
                    if (text(camera, "title") != title)
                        kept.add(camera);
            if (kept.isEmpty())
            {
                sites.remove(multicastRows[k].row);
                multicastRows.erase(multicastRows.begin() + (std::ptrdiff_t) k);
                multicastSites.erase(multicastSites.begin() + (std::ptrdiff_t) k);
                for (size_t later = k; later < multicastRows.size(); ++later)
                    --multicastRows[later].row;
                multicastListSize = sites.size();
            }
            else
            {
                site->cameraList = var(kept);
                site->rebuildCamConfigParams();
            }
            break;
        }
        postChangeNotice(request, ChangeScope::multicastSitesOnly);
        return;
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
    forgetMulticastRows();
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
