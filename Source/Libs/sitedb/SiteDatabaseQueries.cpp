#include "SiteDatabaseQueries.h"
#include "AsyncSiteDatabaseThread.h"

#include <mutex>

SiteDatabaseQueryRunner::SiteDatabaseQueryRunner() = default;

SiteDatabaseQueryRunner::~SiteDatabaseQueryRunner()
{
    for (int i = commands.size(); --i >= 0;)
        commands.remove(i);
}

void SiteDatabaseQueryRunner::startAsyncQuery(SiteDatabase& database, const juce::var& request)
{
    // A finished command has nothing left to do; keeping every one would grow the list with
    // each hourly health pass for as long as the console runs.
    for (int i = commands.size(); --i >= 0;)
        if (commands.getUnchecked(i)->isFinished())
            commands.remove(i);
    commands.add(new AsyncSiteDatabaseDetailsCommand(std::make_unique<AsyncSiteDatabaseThread>(database, request)));
}

int SiteDatabaseQueryRunner::runningQueries() const
{
    int n = 0;
    for (auto* c : commands)
        n += c->isFinished() ? 0 : 1;
    return n;
}

void installSiteDatabaseQueries(SiteDatabase& database)
{
    using namespace sitedbactions;
    database.setAsyncQueryRunner(std::make_unique<SiteDatabaseQueryRunner>());
    const std::pair<const char*, SiteDatabase::ActionHandler> handlers[] = {
        { "decoder_server_add", action_decoder_server_add },
        { "decoder_server_remove", action_decoder_server_remove },
        { "decoder_site_update", action_decoder_site_update },
        { "decoder_site_refresh", action_decoder_site_refresh },
        { "decoder_store_layout", action_decoder_store_layout },
        { "download", action_get_download_details },
        { "retrieve", action_get_download_details },
        { "export_playlist", action_export_playlist },
        { "get_camera_group", action_get_camera_group },
        { "get_camera", action_get_camera },
        { "get_camera_list", action_get_camera_list },
        { "get_camera_map_details", action_get_camera_map_details },
        { "get_cam_config_parameter", action_get_cam_config_parameter },
        { "set_camera_selection", action_set_camera_selection },
        { "get_database_list", action_get_database_list },
        { "get_decoder_list", action_get_decoder_list },
        { "get_server_ids", action_get_server_ids },
        { "get_decoder_details", action_get_decoder_details },
        { "get_server_details", action_get_server_details },
        { "get_server_details_full", action_get_server_details_full },
    };
    for (const auto& h : handlers)
        database.setActionHandler(h.first, h.second);
}

void registerSiteDatabaseQueries()
{
    static std::once_flag once;
    std::call_once(once, [] { SiteDatabase::addHandlerInstaller(installSiteDatabaseQueries); });
}
