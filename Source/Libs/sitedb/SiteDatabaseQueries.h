#pragma once
// Plugs the device queries and the query-based request handlers (decoders, downloads and
// playlist export, camera queries and selection, directory queries) into a SiteDatabase.
#include "SiteDatabase.h"

#include <juce_core/juce_core.h>

#include <memory>

class AsyncSiteDatabaseDetailsCommand;

// Owns one command per started query; the database destroys it early in its own destruction,
// which waits for every thread (last started first).
class SiteDatabaseQueryRunner final : public SiteDatabase::AsyncQueryRunner
{
public:
    SiteDatabaseQueryRunner();
    ~SiteDatabaseQueryRunner() override;

    void startAsyncQuery(SiteDatabase& database, const juce::var& request) override;
    // Commands whose thread is still running.
    int runningQueries() const;

private:
    juce::OwnedArray<AsyncSiteDatabaseDetailsCommand> commands;
};

// Sets the query runner and the handlers on one database.
void installSiteDatabaseQueries(SiteDatabase& database);
// Does the same for every database constructed from now on (once per process is enough).
void registerSiteDatabaseQueries();

// The request handlers, by action. Each takes the parsed request on the message thread.
namespace sitedbactions
{
void action_decoder_server_add(SiteDatabase&, const juce::var& request);
void action_decoder_server_remove(SiteDatabase&, const juce::var& request);
void action_decoder_site_update(SiteDatabase&, const juce::var& request);
void action_decoder_site_refresh(SiteDatabase&, const juce::var& request);
void action_decoder_store_layout(SiteDatabase&, const juce::var& request);

void action_get_download_details(SiteDatabase&, const juce::var& request);
void action_export_playlist(SiteDatabase&, const juce::var& request);

void action_get_camera_group(SiteDatabase&, const juce::var& request);
void action_get_camera(SiteDatabase&, const juce::var& request);
void action_get_camera_list(SiteDatabase&, const juce::var& request);
void action_get_camera_map_details(SiteDatabase&, const juce::var& request);
void action_get_cam_config_parameter(SiteDatabase&, const juce::var& request);
void action_set_camera_selection(SiteDatabase&, const juce::var& request);

void action_get_database_list(SiteDatabase&, const juce::var& request);
void action_get_decoder_list(SiteDatabase&, const juce::var& request);
void action_get_server_ids(SiteDatabase&, const juce::var& request);
void action_get_decoder_details(SiteDatabase&, const juce::var& request);
void action_get_server_details(SiteDatabase&, const juce::var& request);
void action_get_server_details_full(SiteDatabase&, const juce::var& request);

// {"type" "SiteDatabase", "action" "server_update", "id", "url", "user", "pass", "connection_https"}
juce::var makeServerUpdateRequest(const SiteRecord& site);
}
