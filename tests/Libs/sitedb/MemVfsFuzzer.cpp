// A device-supplied database image, as fetched, opened through the in-memory file system and read
// and written the way a reader would.
#include "MemVfs.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>

namespace
{
void runAll(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return;
    for (int rows = 0; rows < 1000 && sqlite3_step(statement) == SQLITE_ROW; ++rows)
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
            sqlite3_column_text(statement, c);
    sqlite3_finalize(statement);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int registered = memvfsRegister();
    if (registered != SQLITE_OK)
        return 0;
    MemDatabaseHandle handle;
    if (memvfsOpenDatabase(handle, memImageCreate(data, (int64_t) size)) != SQLITE_OK)
        return 0;
    // Corrupt images must not make SQLite read or write outside the image.
    sqlite3_limit(handle.db, SQLITE_LIMIT_LENGTH, 1 << 20);
    runAll(handle.db, "SELECT name, sql FROM sqlite_master");
    runAll(handle.db, "PRAGMA quick_check");
    runAll(handle.db, "SELECT * FROM cameras LIMIT 100");
    sqlite3_exec(handle.db, "BEGIN; CREATE TABLE IF NOT EXISTS t(x); INSERT INTO t VALUES(randomblob(5000)); COMMIT;", nullptr, nullptr, nullptr);
    memvfsCloseDatabase(handle);
    memImageFree(handle.image);
    return 0;
}
