#pragma once
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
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

// `path` when it names an existing file or folder; otherwise the same path with each name that
// does not exist replaced by the one of its folder that differs only in the case of its letters
// (recordings copied from recorder discs and between systems keep their names but not their
// case: "VID00001.PAR", "vid00001.par", "a.Par"); `path` itself when there is no such name.
inline std::string existingPathIgnoringCase(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path wanted(path);
    if (fs::exists(wanted, error))
        return path;
    const auto sameIgnoringCase = [](const std::string& a, const std::string& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower((unsigned char) a[i]) != std::tolower((unsigned char) b[i]))
                return false;
        return true;
    };
    fs::path resolved = wanted.has_root_path() ? wanted.root_path() : fs::path();
    for (const auto& part : wanted.relative_path())
    {
        const fs::path next = resolved / part;
        if (fs::exists(next, error))
        {
            resolved = next;
            continue;
        }
        const fs::path folder = resolved.empty() ? fs::path(".") : resolved;
        bool found = false;
        for (fs::directory_iterator it(folder, error), end; ! error && it != end; it.increment(error))
            if (sameIgnoringCase(it->path().filename().string(), part.string()))
            {
                resolved /= it->path().filename();
                found = true;
                break;
            }
        if (! found)
            return path;
    }
    return resolved.string();
}

// True when [offset, offset + length) lies inside a file of `fileSize` bytes.
inline bool fits(int64_t fileSize, uint64_t offset, uint64_t length)
{
    return fileSize >= 0 && offset <= (uint64_t) fileSize && length <= (uint64_t) fileSize - offset;
}
}
