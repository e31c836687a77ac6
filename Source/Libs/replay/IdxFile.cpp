#include "IdxFile.h"
#include "ByteOrder.h"
#include "FileIo.h"
#include "FileRead.h"
#include "IndexKinds.h"
#include "PartitionFile.h"
#include "RecordLayout.h"
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace replaybytes;
using namespace recordlayout;
using replayio::readAt;

namespace
{
// A descriptor of the path when it names a regular file, else -1: a named pipe would hold the
// reader until another program opened it, a device would never end.
int openRegular(const std::string& path)
{
    RegularFile file;
    return file.open(path.c_str()).wasOk() ? file.release() : -1;
}

// Reads the whole table; a short file leaves the missing entries zero (unused).
bool loadTable(const std::string& path, std::vector<uint8_t>& table)
{
    const int fd = openRegular(path);
    if (fd < 0)
        return false;
    table.assign(idxTableSize, 0);
    size_t got = 0;
    while (got < table.size())
    {
        const ssize_t n = ::read(fd, table.data() + got, table.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t) n;
    }
    ::close(fd);
    return true;
}

uint32_t entryTime(const uint8_t* e) { return getLE32(e + 4); }

int compareIdx(const uint8_t* a, const uint8_t* b)
{
    return index_compare_ms(getLE32(a + 4), getLE16(a + 8), getLE32(b + 4), getLE16(b + 8));
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
}

IdxPair::~IdxPair()
{
    idxfile_close(*this);
}

int idxfile_usable_entries(std::vector<uint8_t>& table)
{
    if (table.size() < (size_t) idxTableSize)
        table.resize(idxTableSize, 0);
    const uint32_t start = entryTime(table.data());
    int n = 0;
    for (int i = idxEntryCount - 1; i >= 0; --i)
    {
        const uint32_t t = entryTime(table.data() + (size_t) i * idxEntrySize);
        if (t != 0 && t > start)
        {
            n = i;
            break;
        }
    }
    partition_sort_index(table.data(), n, idxEntrySize, compareIdx);
    return n;
}

void idxfile_close(IdxPair& pair)
{
    closeFd(pair.idxFd);
    closeFd(pair.vidFd);
    pair.open = false;
    pair.usable = 0;
    pair.current = -1;
}

int idxfile_open(IdxPair& pair)
{
    idxfile_close(pair);
    pair.table.clear();
    pair.idxFd = openRegular(pair.idxName);
    if (pair.idxFd < 0)
        return 1;
    if (!loadTable(pair.idxName, pair.table))
    {
        idxfile_close(pair);
        return 1;
    }
    const int n = idxfile_usable_entries(pair.table);
    pair.vidFd = openRegular(pair.vidName);
    if (pair.vidFd < 0)
    {
        idxfile_close(pair);
        pair.table.clear();
        return 1;
    }
    pair.current = -1;
    pair.usable = n;
    pair.open = true;
    return 1;
}

uint32_t idxfile_get_entry(const IdxPair& pair, int n, int* camera, int* seconds, int* milliseconds, int* flags)
{
    if (n < 0 || n >= idxEntryCount || pair.table.size() < (size_t) idxTableSize)
        return 0;
    const uint8_t* e = pair.entry(n);
    if (camera != nullptr)
        *camera = e[10];
    if (seconds != nullptr)
        *seconds = (int) getLE32(e + 4);
    if (milliseconds != nullptr)
        *milliseconds = getLE16(e + 8);
    if (flags != nullptr)
        *flags = e[11];
    return getLE32(e);
}

uint32_t idxfile_get(const IdxPair& pair, int* camera, int* length, int* seconds, int* milliseconds, int* flags)
{
    if (length != nullptr)
        *length = 0;
    if (pair.current < 0 || pair.current >= pair.usable)
        return 0;
    return idxfile_get_entry(pair, pair.current, camera, seconds, milliseconds, flags);
}

int idxfile_read_frame(IdxPair& pair, bool audio, uint8_t* buffer, size_t capacity)
{
    if (!pair.open || pair.vidFd < 0)
        return idxErrNotOpen;
    if (pair.current < 0 || pair.current >= pair.usable || buffer == nullptr)
        return partitionErrRange;
    const int64_t at = getLE32(pair.entry(pair.current));
    const uint64_t limit = std::min<uint64_t>(replayFrameLimit, capacity);
    if (audio)
    {
        if (limit < (uint64_t) audioHeaderSize || !readAt(pair.vidFd, buffer, audioHeaderSize, at)
            || getLE32(buffer) != audioMagic)
            return idxErrMagic;
        const uint32_t a = getLE32(buffer + audLength1), b = getLE32(buffer + audLength2);
        if ((uint64_t) audioHeaderSize + a + b > limit)
            return idxErrMagic;
        if (a > 0 && !readAt(pair.vidFd, buffer + audioHeaderSize, a, at + audioHeaderSize))
            return idxErrMagic;
        if (b > 0 && !readAt(pair.vidFd, buffer + audioHeaderSize + a, b, at + audioHeaderSize + a))
            return idxErrMagic;
        return (int) (audioHeaderSize + a + b);
    }
    if (limit < (uint64_t) pictureHeaderSize || !readAt(pair.vidFd, buffer, pictureHeaderSize, at)
        || !isPictureMagic(getLE32(buffer)))
        return idxErrMagic;
    // Six 16-bit words of the stored header (format, size and aspect) are big-endian.
    for (int off = 118; off <= 128; off += 2)
        putLE16(buffer + off, getBE16(buffer + off));
    const uint32_t comment = getLE32(buffer + picCommentLength), data = getLE32(buffer + picDataLength);
    if ((uint64_t) pictureHeaderSize + comment + data > limit)
        return idxErrMagic;
    const uint64_t total = (uint64_t) comment + data;
    if (total > 0 && !readAt(pair.vidFd, buffer + pictureHeaderSize, (size_t) total, at + pictureHeaderSize))
        return idxErrMagic;
    return (int) (pictureHeaderSize + total);
}

int idxfile_peek(const char* idxPath, uint32_t* start, uint32_t* end, uint64_t* cameraMask, int* count)
{
    std::vector<uint8_t> table;
    if (idxPath == nullptr || !loadTable(idxPath, table))
        return -1;
    const uint32_t first = entryTime(table.data());
    int n = 0;
    for (int i = idxEntryCount - 1; i >= 0; --i)
    {
        const uint32_t t = entryTime(table.data() + (size_t) i * idxEntrySize);
        if (t != 0 && t > first)
        {
            n = i;
            break;
        }
    }
    uint64_t mask = 0;
    for (int i = 0; i < n; ++i)
    {
        const uint8_t* e = table.data() + (size_t) i * idxEntrySize;
        if ((e[10] != 0 || e[11] != 0) && e[10] < 64)
            mask |= 1ull << e[10];
    }
    partition_sort_index(table.data(), n, idxEntrySize, compareIdx);
    if (start != nullptr)
        *start = first;
    if (end != nullptr)
        *end = entryTime(table.data() + (size_t) n * idxEntrySize);
    if (cameraMask != nullptr)
        *cameraMask = mask;
    if (count != nullptr)
        *count = n;
    return 0;
}
