/*
 * Checks an SQLite file system that keeps its files in memory, through ordinary connections and by
 * calling its file methods directly. Images start as bytes, mostly serialised from a real SQLite
 * database, and are either opened through a handle or pushed onto a list under a name, from which
 * an open takes them. The file system must be registered before use, so the fixture registers it
 * for each test and unregisters it afterwards. Closing a database does not free its image; the
 * test does that after the close.
 */
#include "MemVfs.h"
#include "SiteDbTestSupport.h"

#include <sqlite3.h>

#include <vector>

namespace
{
// A real database image: built in SQLite's own memory database and serialised.
std::vector<unsigned char> buildImage(int rows)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE cameras(id INTEGER PRIMARY KEY, title TEXT);", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 1; i <= rows; ++i)
    {
        const auto sql = "INSERT INTO cameras(title) VALUES('Camera " + std::to_string(i) + "');";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_int64 size = 0;
    // sqlite3_serialize returns a buffer that the caller owns, so the bytes are copied into the
    // vector before sqlite3_free releases them.
    unsigned char* bytes = sqlite3_serialize(db, "main", &size, 0);
    std::vector<unsigned char> image(bytes, bytes + size);
    sqlite3_free(bytes);
    sqlite3_close(db);
    return image;
}

// Joins the first column of the rows with "|", so one string comparison checks both content and
// order. A statement that cannot be prepared gives text starting with "error: " instead.
std::string queryText(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return std::string("error: ") + sqlite3_errmsg(db);
    std::string result;
    while (sqlite3_step(statement) == SQLITE_ROW)
    {
        if (! result.empty())
            result += "|";
        result += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return result;
}

struct MemVfs : ::testing::Test
{
    void SetUp() override { ASSERT_EQ(memvfsRegister(), SQLITE_OK); }
    void TearDown() override { memvfsUnregister(); }
};

// One file of the VFS opened directly, for the file-level operations.
struct OpenFile
{
    sqlite3_vfs* vfs = sqlite3_vfs_find(memvfsName);
    // The members are initialised in declaration order: szOsFile of the found VFS sizes the
    // storage, and file points into it. The storage starts zeroed, so pMethods is null until xOpen
    // sets it.
    std::vector<char> storage = std::vector<char>((size_t) vfs->szOsFile);
    sqlite3_file* file = reinterpret_cast<sqlite3_file*>(storage.data());
    int rc = SQLITE_ERROR;
    OpenFile(const char* name, int flags) { rc = vfs->xOpen(vfs, name, file, flags, nullptr); }
    ~OpenFile()
    {
        // A refused xOpen leaves pMethods null, and then there is nothing to close.
        if (file->pMethods != nullptr)
            file->pMethods->xClose(file);
    }
    const sqlite3_io_methods& io() const { return *file->pMethods; }
};
} // namespace

TEST_F(MemVfs, DatabaseImageIsQueriedFromMemory)
{
    const auto bytes = buildImage(3);
    auto* image = memImageCreate(bytes.data(), (int64_t) bytes.size());
    ASSERT_NE(image, nullptr);
    MemDatabaseHandle handle;
    ASSERT_EQ(memvfsOpenDatabase(handle, image), SQLITE_OK);
    EXPECT_EQ(queryText(handle.db, "SELECT title FROM cameras ORDER BY id"), "Camera 1|Camera 2|Camera 3");
    EXPECT_EQ(queryText(handle.db, "PRAGMA user_version"), "0") << "pragmas reach SQLite";

    // Writes through a journal land in the caller's image.
    ASSERT_EQ(sqlite3_exec(handle.db, "INSERT INTO cameras(title) VALUES('Added');", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(queryText(handle.db, "SELECT count(*) FROM cameras"), "4");
    EXPECT_EQ(memvfsCloseDatabase(handle), SQLITE_OK);
    EXPECT_EQ(handle.db, nullptr);
    EXPECT_EQ(memvfsCloseDatabase(handle), 0);

    // The image outlives the database and holds the change.
    ASSERT_EQ(handle.image, image);
    // The bytes go into a second image before the first is freed, so the row read below can come
    // only from what the insert wrote into the image. The new row has id 4 because ids 1 to 3 were
    // taken.
    auto* again = memImageCreate(image->data, image->size);
    memImageFree(image);
    MemDatabaseHandle second;
    ASSERT_EQ(memvfsOpenDatabase(second, again), SQLITE_OK);
    EXPECT_EQ(queryText(second.db, "SELECT title FROM cameras WHERE id = 4"), "Added");
    memvfsCloseDatabase(second);
    memImageFree(second.image);
}

TEST_F(MemVfs, BrokenImageGivesAnErrorNotACrash)
{
    std::vector<unsigned char> junk(4096, 0xAB);
    auto* image = memImageCreate(junk.data(), (int64_t) junk.size());
    MemDatabaseHandle handle;
    // Opening succeeds even on junk because SQLite reads the file header only when a statement
    // first needs the schema. The error therefore shows in queryText, when the statement is
    // prepared.
    ASSERT_EQ(memvfsOpenDatabase(handle, image), SQLITE_OK);
    EXPECT_EQ(queryText(handle.db, "SELECT count(*) FROM cameras").rfind("error:", 0), 0u);
    memvfsCloseDatabase(handle);
    memImageFree(handle.image);
}

TEST_F(MemVfs, MainDatabaseNeedsAWaitingImageAndTakesItOnce)
{
    const auto bytes = buildImage(1);
    auto* image = memImageCreate(bytes.data(), (int64_t) bytes.size());
    ASSERT_TRUE(memvfsPushImage("one.db", image));
    sqlite3* first = nullptr;
    ASSERT_EQ(sqlite3_open_v2("one.db", &first, SQLITE_OPEN_READWRITE, memvfsName), SQLITE_OK);
    sqlite3* second = nullptr;
    EXPECT_NE(sqlite3_open_v2("one.db", &second, SQLITE_OPEN_READWRITE, memvfsName), SQLITE_OK);
    // sqlite3_open_v2 usually hands out a connection even when it fails, and that one needs
    // closing too.
    sqlite3_close(second);

    OpenFile direct("one.db", SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE);
    EXPECT_EQ(direct.rc, SQLITE_ERROR);
    EXPECT_EQ(direct.file->pMethods, nullptr);

    sqlite3_close(first);
    EXPECT_FALSE(memvfsDiscardByName("one.db"));
    // Closing left the main database image allocated: it is the opener's to free.
    EXPECT_EQ(image->size, (int32_t) bytes.size());
    memImageFree(image);
}

TEST_F(MemVfs, NamesAreMatchedExactlyAndLastPushedFirst)
{
    const unsigned char a[] = { 'a' }, b[] = { 'b' };
    ASSERT_TRUE(memvfsPushImage("x.sql", memImageCreate(a, 1)));
    ASSERT_TRUE(memvfsPushImage("x.sql", memImageCreate(b, 1)));
    // A name that differs only in case finds nothing and leaves both images on the list, so the
    // next call can still take the later one, 'b'.
    EXPECT_EQ(memvfsTakeBuffer(memvfsList(), "X.sql"), nullptr);
    auto* taken = memvfsTakeBuffer(memvfsList(), "x.sql");
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->data[0], 'b');
    memImageFree(taken);
    // The other one is freed by the unregistration.
}

TEST_F(MemVfs, FileReadsWritesAndTruncation)
{
    OpenFile f("scratch-journal", SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_CREATE | SQLITE_OPEN_READWRITE);
    ASSERT_EQ(f.rc, SQLITE_OK);
    const char data[] = "0123456789";
    ASSERT_EQ(f.io().xWrite(f.file, data, 10, 0), SQLITE_OK);

    // A write beyond the end grows the size to its end; the gap reads as zeros.
    ASSERT_EQ(f.io().xWrite(f.file, "XY", 2, 20), SQLITE_OK);
    sqlite3_int64 size = 0;
    f.io().xFileSize(f.file, &size);
    EXPECT_EQ(size, 22);

    char buffer[8] = {};
    EXPECT_EQ(f.io().xRead(f.file, buffer, 2, 20), SQLITE_OK) << "a read exactly to the end";
    EXPECT_EQ(std::string(buffer, 2), "XY");
    // Filling the buffer with 'z' first proves that the zero checked below was written by xRead.
    // The file ends at 22, so a read of 3 bytes at 20 finds two and has to clear the third.
    std::fill(std::begin(buffer), std::end(buffer), 'z');
    EXPECT_EQ(f.io().xRead(f.file, buffer, 3, 20), SQLITE_IOERR_SHORT_READ);
    EXPECT_EQ(buffer[2], 0) << "the missing byte is zero";
    EXPECT_EQ(f.io().xRead(f.file, buffer, 2, 12), SQLITE_OK);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(f.io().xRead(f.file, buffer, 4, 100), SQLITE_IOERR_SHORT_READ);

    EXPECT_EQ(f.io().xTruncate(f.file, 50), SQLITE_OK);
    f.io().xFileSize(f.file, &size);
    EXPECT_EQ(size, 22) << "truncating to a larger size changes nothing";
    EXPECT_EQ(f.io().xTruncate(f.file, 4), SQLITE_OK);
    f.io().xFileSize(f.file, &size);
    EXPECT_EQ(size, 4);

    EXPECT_EQ(f.io().xWrite(f.file, data, 1, (sqlite3_int64) 1 << 32), SQLITE_FULL) << "images stay within 32-bit sizes";
    EXPECT_EQ(f.io().xFileControl(f.file, SQLITE_FCNTL_PRAGMA, nullptr), SQLITE_NOTFOUND);
}
