#include "ClosedIptvReader.h"
#include "DeviceQueryParsers.h"
#include "Logging.h"
#include "MemVfs.h"
#include "Utilities.h"

#include <sqlite3.h>

#include <mutex>

namespace
{
// Every image is announced under the one name "closediptv.sql" and taken by the next open of
// that name: two query threads opening at once could each receive the other's image. The
// reader's opens take turns.
std::mutex& openTurns()
{
    static std::mutex turns;
    return turns;
}

// The image comes from a device: its schema may hold views that never end. Every statement runs
// on a budget of virtual-machine steps far above what a camera table needs.
constexpr int progressInterval = 1000;
constexpr int progressBudget = 20000;   // times progressInterval steps per open

int overBudget(void* counter)
{
    return ++*static_cast<int*>(counter) > progressBudget ? 1 : 0;
}

juce::String columnText(sqlite3_stmt* statement, int column)
{
    const auto* text = sqlite3_column_text(statement, column);
    const int bytes = sqlite3_column_bytes(statement, column);
    if (text == nullptr || bytes <= 0)
        return {};
    return validUtf8Text(reinterpret_cast<const char*>(text), (size_t) bytes);
}
}

ClosedIptvReader::ClosedIptvReader(const juce::String& url) : deviceUrl(url) {}

ClosedIptvReader::~ClosedIptvReader()
{
    if (db != nullptr)
        sqlite3_close(db);
    memImageFree(image);
}

bool ClosedIptvReader::setImage(const void* bytes, int64_t size)
{
    memImageFree(image);
    image = memImageCreate(bytes, size);
    return image != nullptr;
}

bool ClosedIptvReader::open(const juce::String& newSiteId)
{
    siteId = newSiteId;
    cameraList = juce::var();
    db = nullptr;
    if (image == nullptr)
        return true;

    MemDatabaseHandle handle;
    int rc;
    {
        const std::lock_guard<std::mutex> turn(openTurns());
        MemImage* given = image;
        image = nullptr;   // a failed open frees it; a good one hands it back through the handle
        rc = memvfsOpenDatabase(handle, given);
    }
    if (rc != SQLITE_OK)
    {
        if (handle.db != nullptr)
            sqlite3_close(handle.db);
        return true;
    }
    db = handle.db;
    image = handle.image;
    // An untrusted database file: no schema-defined side effects, no writes to the schema.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    int progressCalls = 0;
    sqlite3_progress_handler(db, progressInterval, overBudget, &progressCalls);

    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "select device_id from devices WHERE device_controller_id = -1", -1, &statement, nullptr) == SQLITE_OK)
    {
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW)
            readCameras();
        if (step != SQLITE_DONE)
        {
            logPrintf("SQL error");
            sqlError = true;
        }
    }
    else
    {
        logPrintf("SQL error");
        sqlError = true;
    }
    sqlite3_finalize(statement);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    handle.db = db;
    memvfsCloseDatabase(handle);
    db = nullptr;
    return true;
}

void ClosedIptvReader::readCameras()
{
    sqlite3_stmt* statement = nullptr;
    const char* query = "select camera_logical_chan, camera_title, camera_camconfig, camera_connstatus, camera_telemetry, device_id "
                        "from cameras where device_id=1 order by camera_logical_chan";
    if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK)
    {
        logPrintf("SQL error");
        sqlite3_finalize(statement);
        return;
    }
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW)
        addCameraRow(columnText(statement, 0), columnText(statement, 1), columnText(statement, 2), columnText(statement, 3),
                     columnText(statement, 4), deviceUrl, {});
    if (step != SQLITE_DONE)
        logPrintf("SQL error");
    sqlite3_finalize(statement);
}

void ClosedIptvReader::addCameraRow(const juce::String& chan, const juce::String& title, const juce::String& camconfig, const juce::String&,
                                    const juce::String& telemetry, const juce::String& host, const juce::String& port)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty("site_id", siteId);
    const bool withPort = devicequery::readDecimal(port) != 0 && ! host.containsChar(':');
    entry->setProperty("url", withPort ? host + ":" + port : host);
    const int channel = (int) devicequery::readDecimal(chan) + 1;
    entry->setProperty("phys_camera_num", channel);
    entry->setProperty("alias_camera_num", channel);
    entry->setProperty("title", title);
    entry->setProperty("camconfig", camconfig);
    entry->setProperty("telemetry", devicequery::readDecimal(telemetry) != 0);
    juce::String aux = "0";
    const int at = camconfig.indexOf("aux_telem=");
    if (at >= 1)
        aux = camconfig.substring(at + 10, at + 11);
    const auto n = devicequery::readDecimal(aux);
    entry->setProperty("remote_focus", (int) (n & 1));
    entry->setProperty("coax_osd", (int) ((n >> 1) & 1));
    if (! cameraList.isArray())
        cameraList = juce::Array<juce::var>();
    cameraList.append(juce::var(entry));
}
