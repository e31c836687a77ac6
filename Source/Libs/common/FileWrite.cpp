/*
 * Puts bytes on disk so that a reader finds either the old file or the whole new one, and makes
 * folders that their owner alone can enter. Replacing writes go to a hidden name beside the target
 * and take its name by rename once the descriptor is closed, while staged files split that path
 * into an open and a commit with the caller's writes between. Folder preparation inspects what is
 * at the path first, then makes, narrows, moves aside or refuses it. System calls report through
 * errno, which is copied before any later call can change it.
 */
#include "FileWrite.h"
#include "FileRead.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace
{
juce::Result failure(const juce::String& what, const juce::File& file, int error)
{
    // The error comes in as a number because building these strings may itself change errno.
    return juce::Result::fail(what + " " + file.getFullPathName() + ": " + juce::String(std::strerror(error)));
}

// Writes every byte (a write may take only part); 0 or the errno of the failed write.
int writeAll(int fd, const void* data, size_t size)
{
    // If a write of 10 bytes takes 6, the next pass offers the remaining 4 from offset 6. A size
    // of 0 makes no write and returns 0.
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size)
    {
        const auto n = ::write(fd, bytes + done, size - done);
        if (n < 0)
        {
            // An interrupted write has taken nothing, so the same range is offered again.
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += (size_t) n;
    }
    return 0;
}
}

juce::Result writeFileAtomically(const juce::File& target, const void* data, size_t size, mode_t mode, bool replaceExisting)
{
    // The temporary file has to lie in the target's own folder: rename and link do not work across
    // file systems.
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        return juce::Result::fail("Folder missing: " + folder.getFullPathName());

    auto temp = folder.getNonexistentChildFile("." + target.getFileName() + ".tmp", "", false);
    int fd = -1;
    // Attempts count from 1, so the fifth failure returns without another sleep. Only a shortage
    // of descriptors or an interrupted call is tried again; other errors, a name already taken
    // among them, end the call at once.
    for (int attempt = 1;; ++attempt)
    {
        // O_EXCL refuses a name that exists, links included, so no other file is opened by
        // mistake. The mode, less the umask, holds from the first byte on; the rights of a file
        // being replaced are not carried over.
        fd = ::open(temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            break;
        const int error = errno;
        if ((error != EMFILE && error != ENFILE && error != EINTR) || attempt >= atomicWriteAttempts)
            return failure("Cannot create", temp, error);
        // 20, 40, 80 and 160 ms: descriptors come free as connections close.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 << (attempt - 1)));
        temp = folder.getNonexistentChildFile("." + target.getFileName() + ".tmp", "", false);
    }
    const auto tempPath = temp.getFullPathName();

    // The first error is the one reported, and the descriptor is closed whatever happened before.
    int error = writeAll(fd, data, size);
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on a file whose content was never stored.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // Some file systems report a failed write only at close, so its result counts as well.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
    {
        ::unlink(tempPath.toRawUTF8());
        return failure("Cannot write", temp, error);
    }

    const auto targetPath = target.getFullPathName();
    if (replaceExisting)
    {
        if (::rename(tempPath.toRawUTF8(), targetPath.toRawUTF8()) != 0)
        {
            // Saved before the unlink, which may set errno itself.
            error = errno;
            ::unlink(tempPath.toRawUTF8());
            return failure("Cannot replace", target, error);
        }
    }
    else
    {
        // link() fails when the target exists, so two programs starting at once cannot
        // overwrite each other's file.
        const int linked = ::link(tempPath.toRawUTF8(), targetPath.toRawUTF8());
        // After a successful link the file has two names, and removing the temporary one leaves
        // the target. After a failed link the same unlink removes the only name, so nothing stays
        // behind in either case.
        error = linked == 0 ? 0 : errno;
        ::unlink(tempPath.toRawUTF8());
        if (linked != 0)
            return failure("Cannot create", target, error);
    }
    return juce::Result::ok();
}

int openStagedFile(const juce::File& target, juce::File& staged, mode_t mode)
{
    // The caller owns the returned descriptor and must close it. The staged name lies beside the
    // target so that the later rename stays within one file system.
    const auto folder = target.getParentDirectory();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // A fresh name is looked for on each pass, since the one just lost now exists. Errors
        // other than EEXIST go straight back to the caller with errno intact.
        staged = folder.getNonexistentChildFile("." + target.getFileName() + ".part", "", false);
        const int fd = ::open(staged.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // Another writer may take the same free name between the look and the open.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

int commitStagedFile(const juce::File& staged, const juce::File& target)
{
    // The rename replaces an existing target in one step, so no moment passes without a file under
    // that name.
    if (::rename(staged.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return 0;
    const int error = errno;
    ::unlink(staged.getFullPathName().toRawUTF8());
    return error;
}

juce::Result writeTextFileAtomically(const juce::File& target, const juce::String& text, mode_t mode)
{
    // The pointer belongs to the text, which outlives the call. The length leaves out the closing
    // zero, so an empty text gives a file of 0 bytes.
    const auto* utf8 = text.toRawUTF8();
    return writeFileAtomically(target, utf8, std::strlen(utf8), mode, true);
}

juce::Result appendToFile(const juce::File& target, const void* data, size_t size, mode_t modeWhenCreated)
{
    // Opened without waiting: a named pipe in the file's place would hold the writer until
    // another program opened it for reading. Only a regular file is appended to.
    const int fd = ::open(target.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                          modeWhenCreated);
    // A named pipe without a reader already fails here, because a non-blocking open for writing is
    // refused; one with a reader gets through and is turned away by the file type below.
    if (fd < 0)
        return failure("Cannot open", target, errno);
    struct stat info {};
    // Non-blocking mode was needed for the open alone; it is cleared, with the other flags kept,
    // before anything is written.
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || ! S_ISREG(info.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        ::close(fd);
        return juce::Result::fail("Cannot append to " + target.getFullPathName() + ": it is not a regular file");
    }
    int error = writeAll(fd, data, size);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error == 0 ? juce::Result::ok() : failure("Cannot append to", target, error);
}

juce::Result createOwnerOnlyFolder(const juce::File& folder)
{
    // This ends the recursion: with /a present, a call for /a/b/c climbs to /a, then makes b and c
    // on the way back. The root is its own parent, hence the comparison below.
    if (folder.isDirectory())
        return juce::Result::ok();
    const auto parent = folder.getParentDirectory();
    if (parent != folder)
        if (auto made = createOwnerOnlyFolder(parent); made.failed())
            return made;
    // EEXIST is accepted because another process may make the folder after the look above.
    if (::mkdir(folder.getFullPathName().toRawUTF8(), ownerOnlyFolderMode) != 0 && errno != EEXIST)
        return failure("Cannot create", folder, errno);
    return juce::Result::ok();
}

juce::Result restrictFolderToOwner(const juce::File& folder)
{
    struct stat info {};
    const auto path = folder.getFullPathName().toRawUTF8();
    if (::stat(path, &info) != 0)
        return failure("Cannot read the access rights of", folder, errno);
    // 077 picks the group and other bits; 07700 keeps the owner's bits and the special ones. So
    // 0755 becomes 0700 and 02750 becomes 02700, while 0500 needs no change and gains nothing.
    if ((info.st_mode & 077) != 0 && ::chmod(path, info.st_mode & 07700) != 0)
        return failure("Cannot restrict", folder, errno);
    return juce::Result::ok();
}

namespace
{
// Why a folder found at the path is not this user's private folder, or empty when it is one
// (perhaps with access that is too wide, which the caller narrows).
juce::String untrustedBecause(const struct stat& info)
{
    // The caller must fill info with lstat; stat would describe the link's destination and this
    // case would never be seen.
    if (S_ISLNK(info.st_mode))
        return "it is a symbolic link";
    if (! S_ISDIR(info.st_mode))
        return "it is not a folder";
    if (info.st_uid != ::geteuid())
        return "it belongs to another user (user id " + juce::String((juce::int64) info.st_uid) + ")";
    return {};
}

juce::Result makePrivateFolder(const juce::File& folder)
{
    const auto parent = folder.getParentDirectory();
    if (parent != folder && ! parent.isDirectory())
        if (auto made = createOwnerOnlyFolder(parent); made.failed())
            return made;
    const auto path = folder.getFullPathName().toRawUTF8();
    // Another console of the user's may make it at the same moment; whatever is there then, or
    // was put there in the meantime, is checked.
    if (::mkdir(path, ownerOnlyFolderMode) != 0 && errno != EEXIST)
        return failure("Cannot create", folder, errno);
    struct stat info {};
    if (::lstat(path, &info) != 0)
        return failure("Cannot look at", folder, errno);
    // Wide access is refused here, not narrowed: mkdir was given 0700 and a umask can only take
    // bits away, so wider bits mean that the folder is not the one just made.
    if (const auto why = untrustedBecause(info); why.isNotEmpty() || (info.st_mode & 077) != 0)
        return juce::Result::fail("the folder " + folder.getFullPathName() + " changed while it was made"
                                  + (why.isNotEmpty() ? " (" + why + ")" : juce::String()));
    return juce::Result::ok();
}
}

juce::Result prepareOwnPrivateFolder(const juce::File& folder, const juce::StringArray& keep, juce::String& notice)
{
    notice.clear();
    const auto path = folder.getFullPathName();
    struct stat info {};
    if (::lstat(path.toRawUTF8(), &info) != 0)
    {
        // Only ENOENT shows that nothing is there. After another error the state is unknown, so
        // nothing is made.
        if (errno != ENOENT)
            return failure("Cannot look at", folder, errno);
        return makePrivateFolder(folder);
    }
    const auto why = untrustedBecause(info);
    if (why.isEmpty())
    {
        if ((info.st_mode & 077) == 0)
            return juce::Result::ok();
        if (::chmod(path.toRawUTF8(), info.st_mode & 07700) != 0)
            return failure("Cannot restrict", folder, errno);
        notice = "the folder " + path + " could be entered by others; it is now the user's alone";
        return juce::Result::ok();
    }
    // Checked before the move, so that a refusal leaves everything in place. If the folder is a
    // link, the lookup passes through it and finds files in the folder it points to.
    for (const auto& name : keep)
    {
        struct stat kept {};
        if (::lstat(folder.getChildFile(name).getFullPathName().toRawUTF8(), &kept) == 0)
            return juce::Result::fail("the folder " + path + " cannot be trusted (" + why + ") and holds " + name
                                      + ": nothing in it is used and nothing is written to it; if it is the user's, make it the "
                                        "user's own folder with access for the user alone (mode 700), else move it away");
    }
    const auto stamp = juce::Time::getCurrentTime().formatted("%Y%m%d-%H%M%S");
    // Two moves within one second would share the stamp; a free name is then chosen by adding a
    // number. Renaming a link moves the link itself, not its destination.
    const auto aside = folder.getParentDirectory().getNonexistentChildFile(folder.getFileName() + ".untrusted-" + stamp, "", false);
    if (::rename(path.toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
        return juce::Result::fail("the folder " + path + " cannot be trusted (" + why + ") and cannot be moved aside: "
                                  + juce::String(std::strerror(errno)));
    // Set before the new folder is made, so the caller learns where the old one went even if
    // making it fails.
    notice = "the folder " + path + " could not be trusted (" + why + "); it was moved aside to " + aside.getFullPathName()
             + " and made anew";
    if (auto made = makePrivateFolder(folder); made.failed())
        return made;
    return juce::Result::ok();
}

juce::Result copyRegularFile(const juce::File& source, const juce::File& target, bool replaceExisting)
{
    // Only a regular file is copied: a named pipe in its place would hold the copy until another
    // program opened it, and a device would never end.
    RegularFile in;
    if (auto opened = in.open(source); opened.failed())
        return juce::Result::fail(source.getFullPathName() + ": " + opened.getErrorMessage());
    // A copy that replaces a file is made under a temporary name and takes the target's name
    // only once whole, so a copy that fails on the way leaves the file that was there as it was.
    const mode_t mode = in.info().st_mode & 07777;
    juce::File staged;
    const int out = replaceExisting ? openStagedFile(target, staged, mode)
                                    : ::open(target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC | O_EXCL, mode);
    if (out < 0)
        return failure("Cannot create", target, errno);
    // This is the file removed on failure. It is one this call created, since both ways of opening
    // use O_EXCL.
    const auto path = replaceExisting ? staged.getFullPathName() : target.getFullPathName();
    std::vector<char> buffer(1 << 20);
    int error = 0;
    for (;;)
    {
        const auto n = in.read(buffer.data(), buffer.size());
        // Zero would read as success further down, so a failed read that left errno at 0 is
        // reported as EIO.
        if (n < 0)
            error = errno != 0 ? errno : EIO;
        else if (n > 0)
            error = writeAll(out, buffer.data(), (size_t) n);
        // A read that does not fill the buffer is taken as the last. A file of exactly 1 MiB
        // therefore needs a second read, which returns 0.
        if (n <= 0 || (size_t) n < buffer.size() || error != 0)
            break;
    }
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error != 0)
    {
        ::unlink(path.toRawUTF8());
        return failure("Cannot copy to", target, error);
    }
    ::chmod(path.toRawUTF8(), mode);
    // The rename comes after the close and after chmod, which restores mode bits the umask removed
    // at creation, so the target appears with its final rights.
    if (replaceExisting)
        if (const int renamed = commitStagedFile(staged, target); renamed != 0)
            return failure("Cannot copy to", target, renamed);
    return juce::Result::ok();
}

juce::File copyAsideAsBackup(const juce::File& file)
{
    const auto stamp = juce::Time::getCurrentTime().formatted("%Y%m%d-%H%M%S");
    const auto backup = file.getParentDirectory().getNonexistentChildFile(file.getFileName() + "." + stamp, ".bak", false);
    // Without replacement the copy is created under the backup name directly and fails if that
    // name has been taken meanwhile.
    return copyRegularFile(file, backup, false).wasOk() ? backup : juce::File();
}
