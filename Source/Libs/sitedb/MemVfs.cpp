/*
 * Serves SQLite databases straight from memory through a registered virtual file system. A caller
 * pushes a named image onto the process-wide list, and opening a main database of that name takes
 * the image off the list and binds it to a MemFile, on which the read, write and truncate
 * callbacks then work. Other files SQLite opens, such as journals, start as empty images that are
 * freed on close. Registration has to come first, because it creates the list and fills in the VFS
 * record, and it is counted so that the last unregister tears both down. Names, nodes and images
 * come from SQLite's allocator and go back to it.
 */
#include "MemVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

// The list is allocated with calloc, so these initialisers do not run for it; the zero bytes give
// the same null pointers.
struct MemImageList
{
    MemImageNode* first = nullptr;
    sqlite3_mutex* mutex = nullptr; // none when SQLite failed to initialise
};

namespace
{
// SQLite allocates szOsFile raw bytes for this and no constructor runs, so vfsOpen has to set
// every field itself.
struct MemFile
{
    sqlite3_file base; // must come first: SQLite sees only this part
    char* name;
    // Kept from the open because fileClose decides by SQLITE_OPEN_MAIN_DB whether the image is its
    // own to free.
    int flags;
    MemImage* image;
};

using TakeBufferFunction = MemImage* (*) (MemImageList*, const char*);

// Reaches vfsOpen through pAppData. SQLite keeps that pointer while the VFS is registered, so the
// object has to be static.
struct VfsAppData
{
    MemImageList* list = nullptr;
    TakeBufferFunction takeBuffer = nullptr;
    sqlite3_vfs* defaultVfs = nullptr;
};

// Guards the count and the making and freeing of the list. Pushing and taking images read theList
// without it, so they have to happen between the first register and the last unregister.
std::mutex registrationLock;
// Two registers need two unregisters: the count goes 1, 2, 1, 0 and the list is freed only at 0.
int registrationCount = 0;
MemImageList* theList = nullptr;
VfsAppData appData;
// SQLite links this very object into its VFS chain instead of copying it, so it must outlive the
// registration.
sqlite3_vfs memVfs {};

// A null name is stored as an empty one, so later strcmp calls always have a text. The extra byte
// carries the terminator: "closediptv.sql" has 14 characters and takes 15 bytes.
char* copyName(const char* name)
{
    const auto length = std::strlen(name != nullptr ? name : "");
    auto* copy = static_cast<char*>(sqlite3_malloc64(length + 1));
    if (copy != nullptr)
        std::memcpy(copy, name != nullptr ? name : "", length + 1);
    return copy;
}

// Accepts a null list or one without a mutex, which memvfsDiscardByName relies on. The mutex is of
// the fast, non-recursive kind, so a holder must not call this again.
void lock(MemImageList* list)
{
    if (list != nullptr && list->mutex != nullptr)
        sqlite3_mutex_enter(list->mutex);
}

void unlock(MemImageList* list)
{
    if (list != nullptr && list->mutex != nullptr)
        sqlite3_mutex_leave(list->mutex);
}

// Frees the image along with the node, so anyone who wants to keep the image has to clear
// node->image first.
void freeNode(MemImageNode* node)
{
    if (node == nullptr)
        return;
    sqlite3_free(node->name);
    memImageFree(node->image);
    sqlite3_free(node);
}

// --- File operations --------------------------------------------------------------------------

int fileClose(sqlite3_file* f)
{
    auto* file = reinterpret_cast<MemFile*>(f);
    // The main database image belongs to whoever handed it over.
    if ((file->flags & SQLITE_OPEN_MAIN_DB) == 0)
        memImageFree(file->image);
    file->image = nullptr;
    sqlite3_free(file->name);
    file->name = nullptr;
    return SQLITE_OK;
}

// A read that reaches past the end copies what there is, zeroes the rest and reports a short read,
// as SQLite requires. With 100 bytes stored, 16 bytes asked at offset 90 give 10 copied and 6
// zeroed.
int fileRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    auto* image = reinterpret_cast<MemFile*>(f)->image;
    const sqlite3_int64 size = image != nullptr ? image->size : 0;
    if (amount < 0 || offset < 0)
        return SQLITE_IOERR_READ;
    if (offset + amount <= size)
    {
        std::memcpy(buffer, image->data + offset, (size_t) amount);
        return SQLITE_OK;
    }
    // An offset beyond the end would give a negative count; it becomes 0 and the whole buffer is
    // zeroed.
    const sqlite3_int64 available = std::max<sqlite3_int64>(0, size - offset);
    if (available > 0)
        std::memcpy(buffer, image->data + offset, (size_t) available);
    std::memset(static_cast<unsigned char*>(buffer) + available, 0, (size_t) (amount - available));
    return SQLITE_IOERR_SHORT_READ;
}

int fileWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    auto* image = reinterpret_cast<MemFile*>(f)->image;
    if (image == nullptr || amount < 0 || offset < 0)
        return SQLITE_IOERR_WRITE;
    // Size and capacity are 32-bit fields, so an image stops at 2147483647 bytes and a longer one
    // is reported as a full disc.
    constexpr sqlite3_int64 maxSize = std::numeric_limits<int32_t>::max();
    const sqlite3_int64 end = offset + amount;
    if (end > maxSize)
        return SQLITE_FULL;
    if (end > image->capacity)
    {
        // Growing well beyond the need keeps reallocations few. An empty image written up to 4096
        // gets 8192 bytes; a write up to 12288 then gets (12288 + 8192) * 2 = 40960.
        const sqlite3_int64 newCapacity = std::min<sqlite3_int64>((end + image->capacity) * 2, maxSize);
        auto* grown = static_cast<unsigned char*>(sqlite3_realloc64(image->data, (sqlite3_uint64) newCapacity));
        // A failed realloc leaves the old block in place, so the image stays whole and usable.
        if (grown == nullptr)
            return SQLITE_NOMEM;
        // The bytes may have moved, so pointers into the old data must not be kept across a write.
        image->data = grown;
        image->capacity = (int32_t) newCapacity;
    }
    // A write past the end leaves no stale bytes in the gap.
    if (offset > image->size)
        std::memset(image->data + image->size, 0, (size_t) (offset - image->size));
    std::memcpy(image->data + offset, buffer, (size_t) amount);
    // A write inside the existing bytes must not shorten the file.
    image->size = (int32_t) std::max<sqlite3_int64>(image->size, end);
    return SQLITE_OK;
}

// Only shortens: a size that is negative or not smaller is ignored. The capacity stays, and
// fileWrite zeroes any gap later, so cut-off bytes do not come back.
int fileTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    auto* image = reinterpret_cast<MemFile*>(f)->image;
    if (image != nullptr && size >= 0 && size < image->size)
        image->size = (int32_t) size;
    return SQLITE_OK;
}

int fileSync(sqlite3_file*, int) { return SQLITE_OK; }

int fileSize(sqlite3_file* f, sqlite3_int64* size)
{
    auto* image = reinterpret_cast<MemFile*>(f)->image;
    *size = image != nullptr ? image->size : 0;
    return SQLITE_OK;
}

// Locks can be no-ops because an open removes its node from the list: two connections never share
// one image unless it is pushed twice.
int fileLock(sqlite3_file*, int) { return SQLITE_OK; }
int fileUnlock(sqlite3_file*, int) { return SQLITE_OK; }

int fileCheckReservedLock(sqlite3_file*, int* result)
{
    *result = 0;
    return SQLITE_OK;
}

// Requests this file system does not handle are answered as such, so that SQLite falls back to
// its own handling (answering them as done would swallow every PRAGMA statement).
int fileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int fileSectorSize(sqlite3_file*) { return 0; }
int fileDeviceCharacteristics(sqlite3_file*) { return 0; }

// Version 1 of the interface. The six null entries belong to later versions (shared memory and
// memory mapping), which SQLite does not call at this version.
const sqlite3_io_methods memIoMethods = {
    1,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
};

// --- File system operations -------------------------------------------------------------------

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int*)
{
    auto* file = reinterpret_cast<MemFile*>(f);
    auto* data = static_cast<VfsAppData*>(vfs->pAppData);
    // SQLite calls xClose only when pMethods is set. It stays null until everything has succeeded,
    // so the failure paths below have to release what they took.
    file->base.pMethods = nullptr;
    file->name = copyName(name);
    file->flags = flags;
    file->image = nullptr;
    if (file->name == nullptr)
        return SQLITE_NOMEM;
    // The main database must have been pushed under this name beforehand; other files get a fresh
    // image of their own.
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0)
        file->image = data->takeBuffer(data->list, file->name);
    else
        file->image = static_cast<MemImage*>(sqlite3_malloc64(sizeof(MemImage)));
    if (file->image == nullptr)
    {
        sqlite3_free(file->name);
        file->name = nullptr;
        return (flags & SQLITE_OPEN_MAIN_DB) != 0 ? SQLITE_ERROR : SQLITE_NOMEM;
    }
    // The block from malloc is raw, so it is made an empty image here; its data is allocated by
    // the first write.
    if ((flags & SQLITE_OPEN_MAIN_DB) == 0)
        *file->image = MemImage {};
    file->base.pMethods = &memIoMethods;
    return SQLITE_OK;
}

// Journals and temporary files disappear in fileClose, so nothing is stored under a name that
// could be deleted.
int vfsDelete(sqlite3_vfs*, const char*, int) { return SQLITE_OK; }

// Reports every file as absent, so SQLite finds no left-over journal to roll back when it opens an
// image.
int vfsAccess(sqlite3_vfs*, const char*, int, int* result)
{
    *result = 0;
    return SQLITE_OK;
}

// Passes the name through unchanged, since vfsOpen has to receive exactly the text the image was
// pushed under. A name too long for the buffer is cut and still terminated.
int vfsFullPathname(sqlite3_vfs*, const char* name, int outLength, char* out)
{
    if (outLength <= 0)
        return SQLITE_OK;
    const auto length = std::min<size_t>(std::strlen(name), (size_t) outLength - 1);
    std::memcpy(out, name, length);
    out[length] = 0;
    return SQLITE_OK;
}

void* vfsDlOpen(sqlite3_vfs*, const char*) { return nullptr; }
void vfsDlError(sqlite3_vfs*, int, char*) {}
void (*vfsDlSym(sqlite3_vfs*, void*, const char*))(void) { return nullptr; }
void vfsDlClose(sqlite3_vfs*, void*) {}
int vfsRandomness(sqlite3_vfs*, int, char*) { return 0; }
int vfsSleep(sqlite3_vfs*, int) { return 0; }

int vfsCurrentTime(sqlite3_vfs*, double* now)
{
    *now = 0.0;
    return SQLITE_OK;
}

int vfsGetLastError(sqlite3_vfs*, int, char*) { return 0; }
} // namespace

// A size of 0 gives a valid image with null data, which is different from the null returned on
// failure. The bytes are copied, so the caller keeps its own buffer.
MemImage* memImageCreate(const void* bytes, int64_t size)
{
    if (size < 0 || size > std::numeric_limits<int32_t>::max())
        return nullptr;
    auto* image = static_cast<MemImage*>(sqlite3_malloc64(sizeof(MemImage)));
    if (image == nullptr)
        return nullptr;
    *image = MemImage {};
    if (size > 0)
    {
        image->data = static_cast<unsigned char*>(sqlite3_malloc64((sqlite3_uint64) size));
        if (image->data == nullptr)
        {
            sqlite3_free(image);
            return nullptr;
        }
        std::memcpy(image->data, bytes, (size_t) size);
    }
    image->size = image->capacity = (int32_t) size;
    return image;
}

void memImageFree(MemImage* image)
{
    if (image == nullptr)
        return;
    sqlite3_free(image->data);
    sqlite3_free(image);
}

MemImageList* memvfsList() { return theList; }

int memvfsRegister()
{
    std::lock_guard<std::mutex> guard(registrationLock);
    // Only the first registration does the work; the others just raise the count.
    if (registrationCount++ > 0)
        return SQLITE_OK;

    theList = static_cast<MemImageList*>(std::calloc(1, sizeof(MemImageList)));
    if (theList == nullptr)
    {
        registrationCount = 0;
        return SQLITE_NOMEM;
    }
    // Without a mutex, lock and unlock do nothing and the list still works for a single thread.
    if (sqlite3_initialize() == SQLITE_OK)
        theList->mutex = sqlite3_mutex_alloc(SQLITE_MUTEX_FAST);

    auto* defaultVfs = sqlite3_vfs_find(nullptr);
    if (defaultVfs == nullptr)
        return SQLITE_ERROR;
    appData = VfsAppData { theList, memvfsTakeBuffer, defaultVfs };
    memVfs = sqlite3_vfs {};
    memVfs.iVersion = 1;
    memVfs.szOsFile = (int) sizeof(MemFile);
    memVfs.mxPathname = defaultVfs->mxPathname;
    memVfs.zName = memvfsName;
    memVfs.pAppData = &appData;
    memVfs.xOpen = vfsOpen;
    memVfs.xDelete = vfsDelete;
    memVfs.xAccess = vfsAccess;
    memVfs.xFullPathname = vfsFullPathname;
    memVfs.xDlOpen = vfsDlOpen;
    memVfs.xDlError = vfsDlError;
    memVfs.xDlSym = vfsDlSym;
    memVfs.xDlClose = vfsDlClose;
    memVfs.xRandomness = vfsRandomness;
    memVfs.xSleep = vfsSleep;
    memVfs.xCurrentTime = vfsCurrentTime;
    memVfs.xGetLastError = vfsGetLastError;
    // The 0 keeps the platform's own VFS as default, so databases opened without naming "memvfs"
    // still go to disc.
    return sqlite3_vfs_register(&memVfs, 0);
}

void memvfsUnregister()
{
    std::lock_guard<std::mutex> guard(registrationLock);
    if (registrationCount == 0 || --registrationCount > 0)
        return;
    if (theList == nullptr)
        return;
    // Unregistered before the list goes, so that no new open can reach freed nodes. Databases
    // opened through it have to be closed by then.
    sqlite3_vfs_unregister(&memVfs);
    if (theList->mutex != nullptr)
        sqlite3_mutex_free(theList->mutex);
    for (auto* node = theList->first; node != nullptr;)
    {
        auto* next = node->next;
        freeNode(node);
        node = next;
    }
    std::free(theList);
    theList = nullptr;
    appData = VfsAppData {};
}

bool memvfsIsRegistered()
{
    std::lock_guard<std::mutex> guard(registrationLock);
    return registrationCount > 0 && theList != nullptr;
}

// On false the image still belongs to the caller. An image pushed under a name already waiting
// goes in front of the older one and is taken first.
bool memvfsPushImage(const char* name, MemImage* image)
{
    auto* list = theList;
    if (list == nullptr || image == nullptr)
        return false;
    auto* node = static_cast<MemImageNode*>(sqlite3_malloc64(sizeof(MemImageNode)));
    if (node == nullptr)
        return false;
    node->name = copyName(name);
    if (node->name == nullptr)
    {
        sqlite3_free(node);
        return false;
    }
    node->image = image;
    lock(list);
    node->next = list->first;
    list->first = node;
    unlock(list);
    return true;
}

MemImageNode* memvfsUnlinkByName(MemImageList* list, const char* name)
{
    if (list == nullptr || name == nullptr)
        return nullptr;
    // Walks the links instead of the nodes, so removing the first node needs no special case.
    for (auto** link = &list->first; *link != nullptr; link = &(*link)->next)
        if (std::strcmp((*link)->name, name) == 0)
        {
            auto* node = *link;
            *link = node->next;
            node->next = nullptr;
            return node;
        }
    return nullptr;
}

MemImage* memvfsTakeBuffer(MemImageList* list, const char* name)
{
    lock(list);
    auto* node = memvfsUnlinkByName(list, name);
    unlock(list);
    if (node == nullptr)
        return nullptr;
    auto* image = node->image;
    // Cleared so that freeNode releases the node and its name but leaves the image to the caller.
    node->image = nullptr;
    freeNode(node);
    return image;
}

bool memvfsDiscardByName(const char* name)
{
    auto* list = theList;
    lock(list);
    auto* node = memvfsUnlinkByName(list, name);
    unlock(list);
    freeNode(node);
    return node != nullptr;
}

int memvfsOpenDatabase(MemDatabaseHandle& handle, MemImage* image)
{
    handle = MemDatabaseHandle {};
    if (! memvfsPushImage(closedIptvDatabaseName, image))
    {
        memImageFree(image);
        return SQLITE_ERROR;
    }
    sqlite3* db = nullptr;
    // Has to be the same name as pushed above, because vfsOpen finds the image by comparing names.
    const int rc = sqlite3_open_v2(closedIptvDatabaseName, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, memvfsName);
    if (rc == SQLITE_OK)
    {
        handle.db = db;
        // Stays valid while the database grows: fileWrite moves the image's data, not the MemImage
        // itself.
        handle.image = image;
        return rc;
    }
    // SQLite usually hands out a handle even when the open fails, and it has to be closed; closing
    // null does nothing.
    sqlite3_close(db);
    // Still waiting: the list frees it. Taken by the failed open: it is ours to free.
    if (! memvfsDiscardByName(closedIptvDatabaseName))
        memImageFree(image);
    return rc;
}

// Leaves handle.image in place, since fileClose does not free a main database's image and the
// caller still has to.
int memvfsCloseDatabase(MemDatabaseHandle& handle)
{
    if (handle.db == nullptr)
        return 0;
    const int rc = sqlite3_close(handle.db);
    handle.db = nullptr;
    return rc;
}
