#include "FileRead.h"
#include "Utilities.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace
{
juce::String tooLarge(juce::int64 maxBytes)
{
    return maxBytes >= 1024 * 1024 ? "it is larger than " + juce::String(maxBytes / (1024 * 1024)) + " MiB"
                                   : "it is larger than " + juce::String(maxBytes) + " bytes";
}

juce::String cannotRead(int code)
{
    return "it cannot be read (" + juce::String(std::strerror(code)) + ")";
}

// Why a file of this kind is not read, or empty for a regular file.
juce::String kindRefused(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return "it is a folder";
    if (S_ISLNK(mode))
        return "it is a symbolic link";
    if (S_ISFIFO(mode))
        return "it is not a regular file (a named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is not a regular file (a device)";
    if (S_ISSOCK(mode))
        return "it is not a regular file (a socket)";
    return "it is not a regular file";
}

juce::String rulesRefused(const struct stat& info, const RegularFileRules& rules)
{
    if (! rules.ownerOnly)
        return {};
    if (info.st_uid != ::geteuid())
        return "it belongs to another user";
    if ((info.st_mode & 077) != 0)
    {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%03o", (unsigned) (info.st_mode & 0777));
        return "others may read or change it (mode " + juce::String(mode) + ")";
    }
    return {};
}
} // namespace

RegularFile::~RegularFile()
{
    close();
}

RegularFile::RegularFile(RegularFile&& other) noexcept : fd(other.fd), status(other.status)
{
    other.fd = -1;
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    if (this != &other)
    {
        close();
        fd = other.fd;
        status = other.status;
        other.fd = -1;
    }
    return *this;
}

void RegularFile::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int RegularFile::release()
{
    const int d = fd;
    fd = -1;
    return d;
}

juce::int64 RegularFile::read(void* buffer, size_t count)
{
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count)
    {
        const auto n = ::read(fd, out + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += (size_t) n;
    }
    return (juce::int64) done;
}

juce::Result RegularFile::open(const juce::File& file, const RegularFileRules& rules)
{
    return open(file.getFullPathName().toRawUTF8(), rules);
}

juce::Result RegularFile::open(const char* path, const RegularFileRules& rules)
{
    close();
    status = {};
    if (path == nullptr || *path == 0)
        return juce::Result::fail("it does not exist");
    struct stat seen {};
    if ((rules.followLinks ? ::stat(path, &seen) : ::lstat(path, &seen)) != 0)
        return juce::Result::fail(errno == ENOENT || errno == ENOTDIR ? juce::String("it does not exist") : cannotRead(errno));
    if (const auto why = kindRefused(seen.st_mode); why.isNotEmpty())
        return juce::Result::fail(why);
    if (const auto why = rulesRefused(seen, rules); why.isNotEmpty())
        return juce::Result::fail(why);

    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (rules.followLinks ? 0 : O_NOFOLLOW);
    int d = ::open(path, flags | O_NONBLOCK);
    // A lease being broken: the file is a regular one (as looked at above and checked below),
    // so waiting for it is waiting for a disc.
    if (d < 0 && errno == EWOULDBLOCK)
        d = ::open(path, flags);
    if (d < 0)
    {
        if (errno == ELOOP && ! rules.followLinks)
            return juce::Result::fail("it is a symbolic link");
        if (errno == ENOENT)
            return juce::Result::fail("it does not exist");
        return juce::Result::fail(cannotRead(errno));
    }
    struct stat opened {};
    if (::fstat(d, &opened) != 0)
    {
        const int code = errno;
        ::close(d);
        return juce::Result::fail(cannotRead(code));
    }
    auto why = kindRefused(opened.st_mode);
    if (why.isEmpty())
        why = rulesRefused(opened, rules);
    if (why.isEmpty())
    {
        const int current = ::fcntl(d, F_GETFL);
        if (current < 0 || ::fcntl(d, F_SETFL, current & ~O_NONBLOCK) != 0)
            why = cannotRead(errno);
    }
    if (why.isNotEmpty())
    {
        ::close(d);
        return juce::Result::fail(why);
    }
    fd = d;
    status = opened;
    return juce::Result::ok();
}

RegularFileInputStream::RegularFileInputStream(RegularFile opened) : file(std::move(opened)) {}

juce::int64 RegularFileInputStream::getTotalLength()
{
    return file.isOpen() ? file.size() : 0;
}

bool RegularFileInputStream::isExhausted()
{
    return failed || ! file.isOpen() || position >= file.size();
}

int RegularFileInputStream::read(void* destBuffer, int maxBytesToRead)
{
    if (failed || ! file.isOpen() || maxBytesToRead <= 0)
        return 0;
    // The file is read to the size it had when opened: one that grows meanwhile (a log being
    // written) still ends.
    const auto wanted = (size_t) juce::jmin<juce::int64>(maxBytesToRead, juce::jmax<juce::int64>(0, file.size() - position));
    const auto n = file.read(destBuffer, wanted);
    if (n < 0)
    {
        failed = true;
        return 0;
    }
    position += n;
    if ((size_t) n < wanted)
        failed = true;   // shorter than it was: nothing more is read
    return (int) n;
}

bool RegularFileInputStream::setPosition(juce::int64 newPosition)
{
    if (! file.isOpen() || newPosition < 0 || ::lseek(file.descriptor(), (off_t) newPosition, SEEK_SET) < 0)
        return false;
    position = newPosition;
    failed = false;
    return true;
}

size_t utf8ByteOrderMarkLength(const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    return size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
}

juce::Result readRegularFile(const juce::File& file, juce::MemoryBlock& bytes, juce::int64 maxBytes, const RegularFileRules& rules)
{
    bytes.reset();
    RegularFile in;
    if (auto opened = in.open(file, rules); opened.failed())
        return opened;
    if (in.size() > maxBytes)
        return juce::Result::fail(tooLarge(maxBytes));
    // Read to the end, not to the size seen before: a file may change between the two.
    bytes.setSize((size_t) in.size() + 1);
    size_t got = 0;
    for (;;)
    {
        if (got == bytes.getSize())
        {
            if ((juce::int64) got > maxBytes)
                break;
            bytes.setSize((size_t) juce::jmin<juce::int64>(maxBytes + 1, (juce::int64) got * 2 + 4096));
        }
        const auto n = in.read(static_cast<char*>(bytes.getData()) + got, bytes.getSize() - got);
        if (n < 0)
        {
            const int code = errno;
            bytes.reset();
            return juce::Result::fail(cannotRead(code));
        }
        got += (size_t) n;
        if (got < bytes.getSize())
            break;   // the end
    }
    if ((juce::int64) got > maxBytes)
    {
        bytes.reset();
        return juce::Result::fail(tooLarge(maxBytes));
    }
    bytes.setSize(got);
    return juce::Result::ok();
}

juce::Result readOwnFile(const juce::File& file, juce::MemoryBlock& bytes, juce::int64 maxBytes, const RegularFileRules& rules)
{
    const auto read = readRegularFile(file, bytes, maxBytes, rules);
    if (read.wasOk())
        if (const auto mark = utf8ByteOrderMarkLength(bytes.getData(), bytes.getSize()); mark > 0)
            bytes.removeSection(0, mark);
    return read;
}

juce::Result readOwnTextFile(const juce::File& file, juce::String& text, juce::int64 maxBytes, const RegularFileRules& rules)
{
    text = {};
    juce::MemoryBlock bytes;
    const auto read = readOwnFile(file, bytes, maxBytes, rules);
    if (read.wasOk())
        text = textFromBytes(bytes.getData(), bytes.getSize());
    return read;
}

bool isRegularFile(const juce::File& file)
{
    struct stat info {};
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}

bool RegularFileFilter::isFileSuitable(const juce::File& file) const
{
    return juce::WildcardFileFilter::isFileSuitable(file) && isRegularFile(file);
}

namespace
{
std::mutex handlerLock;
std::function<void(const juce::String&)>& unreadableFileHandler()
{
    static std::function<void(const juce::String&)> handler;
    return handler;
}
} // namespace

void reportUnreadableFile(const juce::String& text)
{
    const std::lock_guard<std::mutex> held(handlerLock);
    if (auto& handler = unreadableFileHandler())
        handler(text);
}

void setUnreadableFileHandler(std::function<void(const juce::String& text)> handler)
{
    const std::lock_guard<std::mutex> held(handlerLock);
    unreadableFileHandler() = std::move(handler);
}
