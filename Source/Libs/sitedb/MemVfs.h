#pragma once
// A SQLite virtual file system, "memvfs", that serves database files from memory buffers
// handed over by name: a device-supplied database image is queried without touching the disk.
// One list and one registration per process.
#include <cstdint>

struct sqlite3;

struct MemImage
{
    unsigned char* data = nullptr; // sqlite3_malloc'd
    int32_t size = 0;              // bytes in use
    int32_t capacity = 0;          // bytes allocated
};

struct MemImageNode
{
    char* name = nullptr;
    MemImage* image = nullptr;
    MemImageNode* next = nullptr;
};

struct MemImageList;

inline constexpr const char* memvfsName = "memvfs";
inline constexpr const char* closedIptvDatabaseName = "closediptv.sql";

// Creates the list once, initialises SQLite and registers "memvfs" (not as the default).
int memvfsRegister();
// Unregisters "memvfs" and frees the list with every waiting node and image.
void memvfsUnregister();
bool memvfsIsRegistered();

// A new image holding a copy of the bytes (sqlite3_malloc); null when out of memory or the size
// does not fit the 32-bit fields.
MemImage* memImageCreate(const void* bytes, int64_t size);
void memImageFree(MemImage* image);

// Pushes a node {name, image} at the front of the process list (under its mutex). The list
// owns the image until an open takes it.
bool memvfsPushImage(const char* name, MemImage* image);
// Unlinks the first node of that name and returns its image (node and name freed), or null.
MemImage* memvfsTakeBuffer(MemImageList* list, const char* name);
// Unlinks and returns the first node of that name without locking (callers lock).
MemImageNode* memvfsUnlinkByName(MemImageList* list, const char* name);
// Removes a waiting node of that name, freeing it with its image; true when there was one.
bool memvfsDiscardByName(const char* name);
MemImageList* memvfsList();

struct MemDatabaseHandle
{
    sqlite3* db = nullptr;
    MemImage* image = nullptr;
};

// Opens "closediptv.sql" over the image through "memvfs" (read-write, create). On success the
// handle holds the database and the image, which the caller frees after closing; on failure
// the image has been freed.
int memvfsOpenDatabase(MemDatabaseHandle& handle, MemImage* image);
// Closes the database when there is one and clears it; 0 when there was none.
int memvfsCloseDatabase(MemDatabaseHandle& handle);
