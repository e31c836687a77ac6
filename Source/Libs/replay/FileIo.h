#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Positioned whole-buffer file I/O shared by the recording-file readers and writer.
namespace replayio
{
// Reads exactly `length` bytes at `offset`; false on a short read or an error.
inline bool readAt(int fd, void* buffer, size_t length, int64_t offset)
{
    auto* out = static_cast<uint8_t*>(buffer);
    while (length > 0)
    {
        const ssize_t n = ::pread(fd, out, length, (off_t) offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        length -= (size_t) n;
        offset += n;
    }
    return true;
}

// Writes all `length` bytes at `offset`; false on a short write or an error.
inline bool writeAt(int fd, const void* buffer, size_t length, int64_t offset)
{
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (length > 0)
    {
        const ssize_t n = ::pwrite(fd, in, length, (off_t) offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        in += n;
        length -= (size_t) n;
        offset += n;
    }
    return true;
}

// The file's size in bytes, or -1 when it cannot be asked.
inline int64_t sizeOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -1;
    return (int64_t) st.st_size;
}

// True when [offset, offset + length) lies inside a file of `fileSize` bytes.
inline bool fits(int64_t fileSize, uint64_t offset, uint64_t length)
{
    return fileSize >= 0 && offset <= (uint64_t) fileSize && length <= (uint64_t) fileSize - offset;
}
}
