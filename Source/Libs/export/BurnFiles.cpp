/*
 * Gives the burn code its view of the source material: files read by position through one kept
 * descriptor, and nodes that estimate the space they take on the disc. A folder node lists its
 * direct entries once, when it is built, while file sizes are looked up anew at each estimate.
 * File system errors do not throw here; they show up as a null stream, a size of 0 or a shorter
 * list.
 */
#include "BurnFiles.h"
#include "FileRead.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<BurnFileStream> BurnFileStream::open(const juce::String& path)
{
    if (path.isEmpty())
        return {};
    // The opening of a named pipe would wait for another program to open it: the file is looked
    // at first and opened without waiting.
    RegularFile file;
    if (file.open(path.toRawUTF8()).failed())
        return {};
    const auto size = (int64_t) file.size();
    // release hands the descriptor over, and the stream's destructor closes it. The private
    // constructor rules out make_unique.
    return std::unique_ptr<BurnFileStream>(new BurnFileStream(file.release(), size));
}

BurnFileStream::~BurnFileStream()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

int64_t BurnFileStream::readAt(int64_t position, void* buffer, size_t count) const
{
    if (position < 0 || position >= bytes)
        return 0;
    // Keeps the read inside the size taken at opening: with 5000 bytes, a request for 2048 at 4096
    // is cut to 904.
    count = (size_t) std::min<int64_t>((int64_t) count, bytes - position);
    for (;;)
    {
        // pread leaves the file offset alone, which matters because duplicated descriptors share
        // it. It may return fewer bytes than asked for.
        const auto n = ::pread(descriptor, buffer, count, (off_t) position);
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 ? -1 : (int64_t) n;
    }
}

int BurnFileStream::duplicateDescriptor() const
{
    // The copy stays usable after this stream has closed its own descriptor, and it is closed
    // automatically in a program started by exec.
    return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
}

juce::String FileBaseObject::getName() const
{
    const int last = path.lastIndexOfChar('/');
    return last < 0 ? path : path.substring(last + 1);
}

uint64_t sizeOnDiscForBytes(uint64_t bytes)
{
    if (bytes == 0)
        return 0;
    // 5000 bytes give 4096 + 2048 = 6144. An exact multiple gets the extra sector too: 4096 also
    // gives 6144.
    return (bytes & ~uint64_t(2047)) + 2048;
}

uint64_t FileObject::getSizeOnDisc() const
{
    struct stat info {};
    if (path.isEmpty() || ::stat(path.toRawUTF8(), &info) != 0 || ! S_ISREG(info.st_mode))
        return 0;
    return sizeOnDiscForBytes((uint64_t) info.st_size);
}

BurnFileStream* FileObject::getStream()
{
    if (stream == nullptr)
        stream = BurnFileStream::open(path);
    return stream.get();
}

TreeObject::TreeObject(const juce::String& fullPath) : FileBaseObject(fullPath)
{
    namespace fs = std::filesystem;
    // With an error code the iterator does not throw: a folder that cannot be opened becomes a
    // tree without entries.
    std::error_code error;
    fs::directory_iterator it(fs::path(fullPath.toStdString()), error);
    if (error)
        return;
    const auto base = fullPath.endsWithChar('/') ? fullPath : fullPath + "/";
    for (; it != fs::directory_iterator(); it.increment(error))
    {
        if (error)
            break;
        const auto name = juce::String(it->path().filename().string());
        std::error_code kindError;
        if (it->is_directory(kindError))
            folders.add(new DirObject(base + name));
        // Regular files stand for the files a backup would take; sockets, devices and
        // broken links are left out.
        else if (it->is_regular_file(kindError))
            files.add(new FileObject(base + name));
    }
}

uint64_t TreeObject::getSizeOnDisc() const
{
    uint64_t total = 0;
    for (auto* node : folders)
        total += node->getSizeOnDisc();
    for (auto* node : files)
        total += node->getSizeOnDisc();
    return total;
}
