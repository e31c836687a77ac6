/*
 * Builds an ISO 9660 image from a list of nodes and hands it out as a stream of sectors that can
 * be read once. createFileSystemImage() fills a libisofs tree, with single files fed through a
 * custom stream over a duplicated descriptor and folders read by the library itself, then turns
 * the tree into a burn source owned by a DiscImage. File contents are read only while that source
 * is drained, so they must stay readable until then. writeToFile() drains it into a file. The
 * consumed flag marks a source that has ended or been cancelled, and it decides whether the
 * destructor still has to cancel.
 */
#include "DiscImage.h"

#include "ExportedMedia.h"
#include "FolderWalk.h"
#include "Logging.h"

#include <libburn/libburn.h>
#include <libisofs/libisofs.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <unistd.h>

// libisofs declares its stream struct only for C (its first member is named "class"); this
// is the same layout under another member name, which the library allows for C++ callers.
struct iso_stream
{
    IsoStreamIface* iface;
    int refcount;
    void* data;
};

namespace
{
// The static local runs iso_init() once, even with several threads calling, and keeps the outcome:
// after a failure every later call returns false without a retry.
bool initialiseIsoLibrary()
{
    static const bool ready = [] {
        if (iso_init() < 0)
            return false;
        // The library's own messages would go to stderr; failures are logged here instead.
        char never[] = "NEVER";
        char none[] = "";
        iso_set_msgs_severities(never, never, none);
        return true;
    }();
    return ready;
}

// A file stream over a descriptor of its own, read by position.
struct FileStreamData
{
    // Owned by the stream from makeIsoStream() on and closed in streamFree(). Reads pass an
    // explicit position, so the offset that duplicated descriptors share is neither used nor
    // moved.
    int fd = -1;
    int64_t size = 0;
    int64_t position = 0;
    ino_t serial = 0;
};

// Opening only rewinds. Together with the empty streamClose(), which keeps the descriptor, this
// lets the library read the same stream more than once.
int streamOpen(IsoStream* s)
{
    static_cast<FileStreamData*>(s->data)->position = 0;
    return ISO_SUCCESS;
}

int streamClose(IsoStream*)
{
    return ISO_SUCCESS;
}

off_t streamSize(IsoStream* s)
{
    return (off_t) static_cast<FileStreamData*>(s->data)->size;
}

// Fills the buffer as far as the recorded size allows and returns the bytes delivered, 0 at the
// end. The loop is needed because pread() may return less than asked.
int streamRead(IsoStream* s, void* buffer, size_t count)
{
    auto* d = static_cast<FileStreamData*>(s->data);
    size_t done = 0;
    while (done < count && d->position < d->size)
    {
        // The last read is clipped to the recorded size: with size 5000, position 4096 and a
        // request for 2048, want is 904. A file that grew since then adds nothing.
        const auto want = (size_t) std::min<int64_t>((int64_t) (count - done), d->size - d->position);
        const auto n = ::pread(d->fd, static_cast<char*>(buffer) + done, want, (off_t) d->position);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ISO_FILE_READ_ERROR;
        if (n == 0)
            break;   // the file shrank: the library pads the rest
        done += (size_t) n;
        d->position += n;
    }
    return (int) done;
}

int streamRepeatable(IsoStream*)
{
    return 1;
}

// libisofs takes streams with equal ids as the same content and stores it once. The first two
// parts are fixed at 0, so the serial alone has to tell the files apart.
void streamId(IsoStream* s, unsigned int* fsId, dev_t* devId, ino_t* inoId)
{
    *fsId = 0;
    *devId = 0;
    *inoId = static_cast<FileStreamData*>(s->data)->serial;
}

// Frees only the data behind the stream; the library frees the IsoStream struct itself when the
// last reference goes.
void streamFree(IsoStream* s)
{
    auto* d = static_cast<FileStreamData*>(s->data);
    if (d->fd >= 0)
        ::close(d->fd);
    delete d;
}

// The size stays the one taken in makeIsoStream(), since the image layout is computed from it.
int streamUpdateSize(IsoStream*)
{
    return ISO_SUCCESS;
}

// Version 1 covers the entries up to streamUpdateSize; the null ones after it belong to later
// interface versions.
IsoStreamIface fileStreamIface = {
    1, { 'u', 's', 'e', 'r' }, streamOpen, streamClose, streamSize, streamRead, streamRepeatable,
    streamId, streamFree, streamUpdateSize, nullptr, nullptr, nullptr
};

// Returns a stream with one reference, which the caller must pass on or drop, or null when the
// descriptor or the memory cannot be had.
IsoStream* makeIsoStream(const BurnFileStream& file)
{
    const int fd = file.duplicateDescriptor();
    if (fd < 0)
        return nullptr;
    // Allocated with calloc because the library releases the struct with free(); new would not
    // match that.
    auto* s = static_cast<IsoStream*>(std::calloc(1, sizeof(IsoStream)));
    if (s == nullptr)
    {
        ::close(fd);
        return nullptr;
    }
    auto* d = new FileStreamData();
    d->fd = fd;
    d->size = file.size();
    // Incremented for each stream so that no two share an id, as streamId() requires.
    d->serial = ++serial_id;
    s->iface = &fileStreamIface;
    s->refcount = 1;
    s->data = d;
    return s;
}

void logIsoError(const char* operation, const juce::String& name, int code)
{
    logPrintf("DiscImage: %s \"%s\" failed: 0x%08x %s", operation, name.toRawUTF8(), (unsigned) code,
              iso_error_to_msg(code));
}

// A burn source offers either read or, from struct version 1 on, read_xt in its place; read is
// null in the second case.
int readImage(burn::burn_source* source, unsigned char* buffer, int size)
{
    if (source->read != nullptr)
        return source->read(source, buffer, size);
    return source->read_xt(source, buffer, size);
}

struct ImageRelease
{
    void operator()(IsoImage* image) const { iso_image_unref(image); }
};
struct OptsRelease
{
    void operator()(IsoWriteOpts* opts) const { iso_write_opts_free(opts); }
};
}

// An unfinished source is cancelled before it is freed, so that the library's generator stops
// producing sectors nobody will read.
DiscImage::~DiscImage()
{
    if (source == nullptr)
        return;
    if (! consumed)
        cancel();
    burn::burn_source_free(source);
}

// Only the newer source form, with read null, has a cancel entry, hence the checks before the
// call. Setting consumed in every case makes a second cancel harmless and a later writeToFile()
// fail.
void DiscImage::cancel()
{
    if (source != nullptr && source->read == nullptr && source->version >= 1 && source->cancel != nullptr && ! consumed)
        source->cancel(source);
    consumed = true;
}

uint64_t DiscImage::size() const
{
    return source != nullptr ? (uint64_t) source->get_size(source) : 0;
}

// Usable once per image. Each failure before the end of the source cancels it, so a retry needs a
// new DiscImage.
juce::Result DiscImage::writeToFile(const juce::File& target, const std::function<void(double)>& progress,
                                    const std::atomic<bool>* cancelRequested)
{
    if (source == nullptr || consumed)
        return juce::Result::fail("the image was already written");
    const auto total = size();
    // The image grows in a temporary file and replaces the target only after all checks pass. An
    // early return leaves an existing target as it was, and the temporary is deleted on leaving.
    juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    juce::FileOutputStream out(temporary.getFile());
    if (out.failedToOpen())
    {
        cancel();
        return juce::Result::fail("cannot create " + temporary.getFile().getFullPathName() + ": " + out.getStatus().getErrorMessage());
    }
    // One sector a call, as a disc writer reads it: the generator may refuse a larger read
    // that runs past the end of the image.
    constexpr int chunk = 2048;
    std::vector<unsigned char> buffer(chunk);
    uint64_t written = 0;
    for (;;)
    {
        if (cancelRequested != nullptr && cancelRequested->load())
        {
            cancel();
            return juce::Result::fail("cancelled");
        }
        const int n = readImage(source, buffer.data(), chunk);
        if (n < 0)
        {
            cancel();
            return juce::Result::fail("image generation failed");
        }
        if (n == 0)
            break;
        if (! out.write(buffer.data(), (size_t) n))
        {
            cancel();
            return juce::Result::fail("write failed: " + out.getStatus().getErrorMessage());
        }
        written += (uint64_t) n;
        // With a total of 4096 bytes the first sector reports 0.5 and the second 1.0. The test for
        // a zero total avoids a division by zero.
        if (progress && total > 0)
            progress((double) written / (double) total);
    }
    // Set as soon as the source has ended, so the failure returns below do not lead the destructor
    // to cancel it.
    consumed = true;
    out.flush();
    if (out.getStatus().failed())
        return juce::Result::fail("write failed: " + out.getStatus().getErrorMessage());
    // Catches a source that ends without an error before its announced size.
    if (written != total)
        return juce::Result::fail("image ended short: " + juce::String((juce::int64) written) + " of " + juce::String((juce::int64) total));
    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail("cannot replace " + target.getFullPathName());
    return juce::Result::ok();
}

// Returns null on any failure or cancel. The tree and the options are held by owning pointers, so
// every early return releases them.
std::unique_ptr<DiscImage> createFileSystemImage(const DiscImageRequest& request)
{
    auto post = [&](const juce::String& text) {
        if (request.postStatus)
            request.postStatus(text);
    };
    auto cancelled = [&] { return request.cancelRequested != nullptr && request.cancelRequested->load(); };

    if (! initialiseIsoLibrary())
        return {};
    IsoImage* rawImage = nullptr;
    const auto volume = request.volumeName.toStdString();
    if (iso_image_new(volume.c_str(), &rawImage) < 0 || rawImage == nullptr)
        return {};
    std::unique_ptr<IsoImage, ImageRelease> image(rawImage);
    post("Creating File System...");
    // The player folder is taken as it lies; links inside it are kept as links.
    iso_tree_set_follow_symlinks(image.get(), 0);
    iso_tree_set_ignore_hidden(image.get(), 0);
    iso_tree_set_ignore_special(image.get(), 1);

    IsoDir* root = iso_image_get_root(image.get());
    if (root == nullptr)
        return {};
    // Without the export layout this stays the root, and files and folders alike land at the top
    // level.
    IsoDir* recordings = root;
    if (request.exportLayout)
    {
        const int r = iso_image_add_new_dir(image.get(), root, ExportedMedia::recordingsFolderName, &recordings);
        if (r < 0)
        {
            logIsoError("add folder", ExportedMedia::recordingsFolderName, r);
            return {};
        }
    }

    bool failed = false;
    if (request.nodes != nullptr)
    {
        for (auto* node : *request.nodes)
        {
            const auto name = node->getName();
            post("Adding \"" + name + "\" to file system...");
            // A file node without a stream leaves this as it is, so it is passed over and does not
            // fail the image.
            int result = ISO_SUCCESS;
            if (node->isFile())
            {
                auto* stream = static_cast<FileObject*>(node)->getStream();
                if (stream != nullptr)
                {
                    // The autorun file goes to the root even in the export layout, where the other
                    // files go into the recordings folder.
                    IsoDir* parent = name == ExportedMedia::autorunName ? root : recordings;
                    IsoStream* isoStream = makeIsoStream(*stream);
                    if (isoStream == nullptr)
                        result = ISO_OUT_OF_MEM;
                    else
                    {
                        IsoFile* file = nullptr;
                        result = iso_image_add_new_file(image.get(), parent, name.toRawUTF8(), isoStream, &file);
                        // A made file took over the reference; a refused one did not.
                        if (result < 0)
                            iso_stream_unref(isoStream);
                        if (result >= 0 && file != nullptr)
                            iso_node_set_permissions(reinterpret_cast<IsoNode*>(file), 0444);
                    }
                }
            }
            else if (node->isDir())
            {
                IsoDir* made = nullptr;
                result = iso_image_add_new_dir(image.get(), root, node->path.toRawUTF8(), &made);
            }
            else if (node->isTree())
            {
                IsoDir* parent = (name == ExportedMedia::playerFolderName || ! request.exportLayout) ? root : recordings;
                // The library passes over a folder it cannot read without a word: the same walk
                // that the other exports make names what stays off the disc, and finds the
                // console's own files, which the library is told to leave out.
                auto walk = walkFolder(juce::File(node->path));
                for (const auto& file : walk.files)
                    if (request.privateFiles.contains(file))
                    {
                        // Exclusions must be in place before iso_tree_add_dir_rec() below, which
                        // consults them while it walks the folder.
                        iso_tree_add_exclude(image.get(), file.getFullPathName().toRawUTF8());
                        walk.leftOut.add(file.getFullPathName() + ": the console's own file, never exported with a folder");
                    }
                for (const auto& line : walk.leftOut)
                {
                    logPrintf("DiscImage: not on the disc: %s", line.toRawUTF8());
                    if (request.leftOut)
                        request.leftOut(line);
                }
                IsoDir* made = nullptr;
                result = iso_image_add_new_dir(image.get(), parent, name.toRawUTF8(), &made);
                if (result >= 0)
                    result = iso_tree_add_dir_rec(image.get(), made, node->path.toRawUTF8());
            }
            if (result < 0)
            {
                logIsoError("add", name, result);
                post("Failed Adding \"" + name + "\" to file system...");
                return {};
            }
            if (cancelled())
            {
                post("User Canceled!");
                failed = true;
            }
        }
    }
    if (failed)
        return {};

    IsoWriteOpts* rawOpts = nullptr;
    if (iso_write_opts_new(&rawOpts, 0) < 0 || rawOpts == nullptr)
    {
        post("Create Image Failed!");
        return {};
    }
    std::unique_ptr<IsoWriteOpts, OptsRelease> opts(rawOpts);
    iso_write_opts_set_iso_level(opts.get(), 3);   // files of 4 GiB and more
    // Rock Ridge records the links and the read-only permissions set above; plain ISO 9660 has no
    // place for them.
    iso_write_opts_set_rockridge(opts.get(), 1);
    iso_write_opts_set_joliet(opts.get(), 1);
    iso_write_opts_set_joliet_longer_paths(opts.get(), 1);
    iso_write_opts_set_joliet_long_names(opts.get(), 1);
    iso_write_opts_set_always_gmt(opts.get(), 1);

    ::burn_source* generated = nullptr;
    // The library copies the options and the source holds its own reference to the image, so both
    // local owners may let go on return.
    const int r = iso_image_create_burn_source(image.get(), opts.get(), &generated);
    // The library hands out libburn's source struct, which C++ sees inside libburn's namespace.
    auto* source = reinterpret_cast<burn::burn_source*>(generated);
    if (r < 0 || source == nullptr)
    {
        logIsoError("create image", request.volumeName, r);
        post("Create Image Failed!");
        return {};
    }
    return std::make_unique<DiscImage>(source);
}
