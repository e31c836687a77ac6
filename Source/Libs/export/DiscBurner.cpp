/*
 * Burns a set of files to an optical disc through libburn and reports progress as messages. The
 * burn thread asks its dialog for the settings, opens and checks the drive and the medium, builds
 * the image and only then writes it, reporting the outcome as a status text. During the write,
 * progress passes from the recorder through an event sink and the format object to the thread's
 * listeners. The dialog's cancel flag is shared by image building and writing, and the drive stays
 * grabbed from its opening until the recorder is released or destroyed.
 */
#include "DiscBurner.h"

#include "Logging.h"

#include <libburn/libburn.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace DiscMedia
{
// Several profiles share one type, so the result cannot be turned back into a profile. 0 stands
// for an unknown profile: the burn stops on it, and the list of supported types drops it.
int physicalMediaTypeForProfile(int profile)
{
    switch (profile)
    {
        case 0x08: return 1;            // CD-ROM
        case 0x09: return 2;            // CD-R
        case 0x0a: return 3;            // CD-RW
        case 0x10: return 4;            // DVD-ROM
        case 0x12: return 5;            // DVD-RAM
        case 0x1b: return 6;            // DVD+R
        case 0x1a: return 7;            // DVD+RW
        case 0x2b: return 8;            // DVD+R dual layer
        case 0x11: return 9;            // DVD-R
        case 0x13:
        case 0x14: return 10;           // DVD-RW restricted overwrite, sequential
        case 0x15:
        case 0x16: return 11;           // DVD-R dual layer
        case 0x01:
        case 0x02:
        case 0x03: return 12;           // random-access and removable disks
        case 0x2a: return 13;           // DVD+RW dual layer
        case 0x50: return 14;           // HD DVD-ROM
        case 0x51: return 15;           // HD DVD-R
        case 0x52: return 16;           // HD DVD-RAM
        case 0x40: return 17;           // BD-ROM
        case 0x41:
        case 0x42: return 18;           // BD-R
        case 0x43: return 19;           // BD-RE
        default: return 0;
    }
}

// Compares the medium found with the kind chosen in the dialog: type 8, a dual layer DVD+R, passes
// for dualLayerDvd but not for dvd. Type 12 and the types from 14 up pass whatever the kind, while
// 0 is refused.
bool acceptsMedium(int type, MediaKind kind)
{
    switch (type)
    {
        case 1: case 2: case 3: return kind == MediaKind::cd;
        case 4: case 5: case 6: case 7: case 9: case 10: return kind == MediaKind::dvd;
        case 8: case 11: case 13: return kind == MediaKind::dualLayerDvd;
        case 12: return true;
        default: return type >= 14;
    }
}
}

juce::var DiscFormatDataEvent::progressMessage(const DiscWriteProgress& p)
{
    auto* m = new juce::DynamicObject();
    m->setProperty("type", "BurnStatusChange");
    m->setProperty("origin", "DiscFormatDataEvent");
    m->setProperty("action", "burnstatus");
    m->setProperty("currentBurnAction", p.action);
    // Other actions carry no figures at all. Finalization keeps the times but sends 0 for the
    // sector and buffer fields, so a reader finds the same fields in both cases.
    if (p.action == DiscMedia::writingData || p.action == DiscMedia::finalization)
    {
        const bool writing = p.action == DiscMedia::writingData;
        m->setProperty("elapsedTime", p.elapsedSeconds);
        m->setProperty("remainingTime", p.remainingSeconds);
        m->setProperty("totalTime", p.totalSeconds);
        m->setProperty("startLba", writing ? p.startLba : 0);
        m->setProperty("sectorCount", writing ? p.sectorCount : 0);
        m->setProperty("lastReadLba", writing ? p.lastReadLba : 0);
        m->setProperty("lastWrittenLba", writing ? p.lastWrittenLba : 0);
        m->setProperty("totalSystemBuffer", writing ? p.totalSystemBuffer : 0);
        m->setProperty("usedSystemBuffer", writing ? p.usedSystemBuffer : 0);
        m->setProperty("freeSystemBuffer", writing ? p.freeSystemBuffer : 0);
    }
    return juce::var(m);
}

void DiscFormatDataEvent::update(const DiscWriteProgress& progress)
{
    const auto message = progressMessage(progress);
    listeners.call([&](Listener& l) { l.burnStatusChanged(message); });
}

//==============================================================================
namespace
{
// Held while drives are scanned or grabbed, so that a scan for the drive list and the opening of a
// recorder do not run in libburn at the same time.
std::mutex libraryLock;

bool initialiseBurnLibrary()
{
    // The static makes this run once per process and remembers the result: after a failed start,
    // later calls return false without another try.
    static const bool ready = [] {
        if (burn::burn_initialize() == 0)
            return false;
        // The severity NEVER keeps libburn from queueing or printing its messages. The texts are
        // writable arrays because the function takes plain char pointers.
        char never[] = "NEVER";
        char prefix[] = "burn : ";
        burn::burn_msgs_set_severities(never, never, prefix);
        return true;
    }();
    return ready;
}

juce::String driveName(const burn::burn_drive_info& info)
{
    // The outer trim removes the joining space when the vendor or the product is blank.
    return (juce::String(info.vendor).trim() + " " + juce::String(info.product).trim()).trim();
}
}

// Fills ids and names in step, so one index serves both. They are cleared first, which leaves them
// empty after a failure, and a scan that finds no drive with an address also returns false.
bool DiscMaster::initialize()
{
    ids.clear();
    names.clear();
    const std::lock_guard<std::mutex> held(libraryLock);
    if (! initialiseBurnLibrary())
        return false;
    burn::burn_drive_info* infos = nullptr;
    unsigned int count = 0;
    int r = 0;
    // The scan runs in the background: 0 means it is still under way, a negative value that it
    // failed.
    while ((r = burn::burn_drive_scan(&infos, &count)) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (r < 0)
        return false;
    for (unsigned int i = 0; i < count; ++i)
    {
        char address[BURN_DRIVE_ADR_LEN] = {};
        if (burn::burn_drive_get_adr(&infos[i], address) > 0)
        {
            ids.add(juce::String(address));
            names.add(driveName(infos[i]) + " (" + juce::String(address) + ")");
        }
    }
    // The texts were copied into the two lists above, so the scan result can go.
    if (infos != nullptr)
        burn::burn_drive_info_free(infos);
    return ! ids.isEmpty();
}

//==============================================================================
bool DiscRecorder::isValidClientName(const juce::String& name)
{
    const int length = name.length();
    if (length < 1 || length > 63)
        return false;
    // Walks whole characters rather than bytes, so an accented letter is met as one character and
    // refused.
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                     || c == ' ' || c == ',' || c == '-' || c == '.' || c == ':' || c == ';' || c == '_';
        if (! ok)
            return false;
    }
    return true;
}

// The name is checked here, before the virtual call, so that each recorder class gets the same
// rule and sees only names of 1 to 63 permitted characters.
bool DiscRecorder::acquireExclusiveAccess(const juce::String& name)
{
    if (! isValidClientName(name))
        return false;
    return grabExclusiveAccess(name);
}

namespace
{
// Owns one grabbed libburn drive together with the info array it came from. Until initialize
// succeeds, the other methods answer with false, 0, an empty result or writeFailed.
class SystemDiscRecorder : public DiscRecorder
{
public:
    // Covers the paths on which the burn ends without an explicit release; after one, both
    // pointers are null and this does nothing.
    ~SystemDiscRecorder() override { release(false); }

    bool initialize(const juce::String& id) override
    {
        uniqueId = id;
        const std::lock_guard<std::mutex> held(libraryLock);
        if (! initialiseBurnLibrary())
            return false;
        // A drive held from an earlier call has to be given back before another is grabbed, or its
        // pointers would be lost.
        release(false);
        char address[BURN_DRIVE_ADR_LEN] = {};
        // Copying one byte less than the buffer holds leaves the final zero in place, even when
        // the id is too long.
        std::strncpy(address, id.toRawUTF8(), sizeof(address) - 1);
        // libburn opens a drive by grabbing it, which also gives this process the drive alone.
        lastResult = burn::burn_drive_scan_and_grab(&infos, address, 1);
        if (lastResult != 1 || infos == nullptr)
        {
            infos = nullptr;
            return false;
        }
        drive = infos[0].drive;
        displayName = driveName(infos[0]);
        // The device address is where the system reaches the drive.
        volumePaths = juce::StringArray(id);
        return true;
    }

    juce::String getProductId() const override { return infos != nullptr ? juce::String(infos[0].product).trim() : juce::String(); }

    // Returns the type of the loaded medium, or 0 when there is no drive, no medium, no readable
    // profile or a profile without a type.
    int getCurrentPhysicalMediaType() override
    {
        if (drive == nullptr)
            return 0;
        // A freshly loaded medium is examined for a moment before its state is known.
        for (int i = 0; i < 100 && burn::burn_disc_get_status(drive) == burn::BURN_DISC_UNREADY; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int profile = 0;
        char name[80] = {};
        if (burn::burn_disc_get_profile(drive, &profile, name) <= 0)
            return 0;
        if (burn::burn_disc_get_status(drive) == burn::BURN_DISC_EMPTY)
            return 0;
        return DiscMedia::physicalMediaTypeForProfile(profile);
    }

    juce::Array<int> getSupportedMediaTypes() override
    {
        juce::Array<int> types;
        if (drive == nullptr)
            return types;
        int profiles[64] = {};
        char current[64] = {};
        int count = 0;
        // Profiles that share a type, such as 0x13 and 0x14, appear once in the result.
        if (burn::burn_drive_get_all_profiles(drive, &count, profiles, current) > 0)
            for (int i = 0; i < count && i < 64; ++i)
                types.addIfNotAlreadyThere(DiscMedia::physicalMediaTypeForProfile(profiles[i]));
        types.removeAllInstancesOf(0);
        return types;
    }

    bool isRecorderSupported() override
    {
        if (infos == nullptr)
            return false;
        const auto& i = infos[0];
        if (i.write_cdr || i.write_cdrw || i.write_dvdr || i.write_dvdram)
            return true;
        // Blu-ray writers are known by their recordable profiles only.
        for (int type : getSupportedMediaTypes())
            if (type == 18 || type == 19)
                return true;
        return false;
    }

    bool ejectMedia() override
    {
        if (drive == nullptr)
            return false;
        // Only notes the wish: the tray opens when the drive is released, so this has to be called
        // before releaseExclusiveAccess.
        ejectOnRelease = true;
        return true;
    }

    bool releaseExclusiveAccess() override
    {
        if (drive == nullptr)
            return false;
        // Clears the drive pointer, so a second call returns false.
        release(ejectOnRelease);
        return true;
    }

    // Writes the image as one data track and blocks until the drive is idle again. Returns 0 on
    // success and otherwise one of the DiscMedia codes, which DiscFormat::write turns into text.
    // The progress function is called on the calling thread.
    uint32_t writeImage(DiscImage& image, bool closeMedia, const std::atomic<bool>& cancelRequested,
                        const std::function<void(const DiscWriteProgress&)>& progress) override
    {
        if (drive == nullptr || image.stream() == nullptr)
            return DiscMedia::writeFailed;
        // Only a blank or appendable medium is written. A full one gets a code of its own, so that
        // the operator sees a different message.
        const auto state = burn::burn_disc_get_status(drive);
        if (state == burn::BURN_DISC_FULL)
            return DiscMedia::mediaNotBlank;
        if (state != burn::BURN_DISC_BLANK && state != burn::BURN_DISC_APPENDABLE)
            return DiscMedia::mediaNotSupportedOrNotBlank;

        // libburn wants the job as a nest: the track holds the data source, the session holds the
        // track and the disc holds the session.
        auto* disc = burn::burn_disc_create();
        auto* session = burn::burn_session_create();
        auto* track = burn::burn_track_create();
        burn::burn_disc_add_session(disc, session, BURN_POS_END);
        // The third number asks libburn to fill up the last sector with zeros when the data does
        // not end on a sector boundary.
        burn::burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
        burn::burn_track_set_source(track, image.stream());
        burn::burn_session_add_track(session, track, BURN_POS_END);

        auto* opts = burn::burn_write_opts_new(drive);
        burn::burn_write_opts_set_perform_opc(opts, 0);
        // With multi set the disc stays open for further sessions; closing the medium means
        // turning it off.
        burn::burn_write_opts_set_multi(opts, closeMedia ? 0 : 1);
        char reasons[BURN_REASONS_LEN] = {};
        uint32_t result = 0;
        // libburn picks the write type from the finished job and the options, so this has to
        // follow the track and multi settings. When nothing fits, reasons says why and no write is
        // started.
        if (burn::burn_write_opts_auto_write_type(opts, disc, reasons, 0) == burn::BURN_WRITE_NONE)
        {
            logPrintf("DiscRecorder: no write mode for this medium: %s", reasons);
            result = DiscMedia::mediaNotSupportedOrNotBlank;
        }
        else
        {
            const auto started = std::chrono::steady_clock::now();
            burn::burn_disc_write(opts, disc);
            burn::burn_progress p {};
            burn::burn_drive_status status;
            bool cancelled = false;
            auto nextReport = std::chrono::steady_clock::now();
            // The write runs on libburn's own thread; its state is polled until it ends. A cancel
            // goes to libburn, whose writer stops after the block under way; the drive is idle
            // again once it has.
            while ((status = burn::burn_drive_get_status(drive, &p)) == burn::BURN_DRIVE_SPAWNING)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            while ((status = burn::burn_drive_get_status(drive, &p)) != burn::BURN_DRIVE_IDLE)
            {
                // Looked at before the report interval, so a cancel is noticed within about 50 ms
                // although reports go out only every 500 ms.
                if (cancelRequested.load())
                {
                    if (! cancelled)
                        logPrintf("DiscRecorder: the write is cancelled");
                    cancelled = true;
                    // Taken only while the drive reads or writes: asked again until the drive is idle.
                    burn::burn_drive_cancel(drive);
                }
                if (std::chrono::steady_clock::now() < nextReport)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                }
                nextReport = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                DiscWriteProgress out;
                switch (status)
                {
                    case burn::BURN_DRIVE_WRITING:
                    case burn::BURN_DRIVE_WRITING_SYNC: out.action = DiscMedia::writingData; break;
                    case burn::BURN_DRIVE_CLOSING_TRACK:
                    case burn::BURN_DRIVE_CLOSING_SESSION:
                    case burn::BURN_DRIVE_WRITING_LEADOUT: out.action = DiscMedia::finalization; break;
                    case burn::BURN_DRIVE_FORMATTING: out.action = DiscMedia::formattingMedia; break;
                    default: out.action = DiscMedia::initializingHardware; break;
                }
                const auto elapsed = (int) std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
                out.elapsedSeconds = elapsed;
                // Extrapolates from the share done: 100000 of 300000 sectors after 60 seconds give
                // 180 in total and 120 remaining. With no sector written yet the division is
                // impossible, and this step is left out. The product is formed in 64 bits because
                // it can exceed an int.
                if (p.sectors > 0 && p.sector > 0)
                {
                    out.totalSeconds = (int) ((int64_t) elapsed * p.sectors / p.sector);
                    out.remainingSeconds = juce::jmax(0, out.totalSeconds - elapsed);
                }
                out.startLba = p.start_sector;
                out.sectorCount = p.sectors;
                // libburn gives a single position, so the read and written fields carry the same
                // sector.
                out.lastReadLba = p.start_sector + p.sector;
                out.lastWrittenLba = p.start_sector + p.sector;
                out.totalSystemBuffer = (int) p.buffer_capacity;
                out.freeSystemBuffer = (int) p.buffer_available;
                out.usedSystemBuffer = (int) (p.buffer_capacity - p.buffer_available);
                if (progress)
                    progress(out);
            }
            // Asked only once the drive is idle. A cancel that comes too late to stop the write
            // therefore still ends as a success, with result 0.
            if (burn::burn_drive_wrote_well(drive))
            {
                image.markConsumed();
                DiscWriteProgress done;
                done.action = DiscMedia::completed;
                if (progress)
                    progress(done);
            }
            else
                result = cancelled ? DiscMedia::userCancelled : DiscMedia::writeFailed;
        }
        // Reached with and without a write. After a write the drive is idle by now, so the writer
        // no longer uses these objects.
        burn::burn_write_opts_free(opts);
        burn::burn_disc_free(disc);
        burn::burn_session_free(session);
        burn::burn_track_free(track);
        lastResult = (int) result;
        return result;
    }

protected:
    // Nothing is left to grab: initialize has already taken the drive, so this only tells whether
    // that worked.
    bool grabExclusiveAccess(const juce::String&) override { return drive != nullptr; }

private:
    // The drive goes back before the info array it was taken from is freed. Clearing the pointers
    // lets this run again without harm, and clearing the eject wish keeps it from applying to the
    // next drive.
    void release(bool eject)
    {
        if (drive != nullptr)
            burn::burn_drive_release(drive, eject ? 1 : 0);
        if (infos != nullptr)
            burn::burn_drive_info_free(infos);
        drive = nullptr;
        infos = nullptr;
        ejectOnRelease = false;
    }

    burn::burn_drive_info* infos = nullptr;
    burn::burn_drive* drive = nullptr;
    bool ejectOnRelease = false;
};
}

std::unique_ptr<DiscRecorder> makeSystemDiscRecorder()
{
    return std::make_unique<SystemDiscRecorder>();
}

//==============================================================================
bool DiscFormat::initialize(DiscRecorder* r, const juce::String& clientName)
{
    if (r == nullptr)
    {
        errorText = "Error - CDiscFormatData::Initialize - pDiscRecorder is NULL";
        return false;
    }
    if (! r->isRecorderSupported())
    {
        errorText = "Recorder not supported";
        return false;
    }
    recorder = r;
    client = clientName;
    supportedMediaTypes = r->getSupportedMediaTypes();
    return true;
}

bool DiscFormat::write(DiscImage* image)
{
    if (recorder == nullptr || image == nullptr)
        return false;
    DiscFormatDataEvent sink;
    sink.addListener(this);
    // writeImage takes a reference to a flag, so a caller that sets none gets this one, which
    // stays false.
    static const std::atomic<bool> never { false };
    // Returns only after the write has ended, so the local sink and the lambda that refers to it
    // live long enough.
    const auto result = recorder->writeImage(*image, closeMedia, cancelRequested != nullptr ? *cancelRequested : never,
                                             [&sink](const DiscWriteProgress& p) { sink.update(p); });
    sink.removeListener(this);
    if (result == 0)
        return true;
    if (result == DiscMedia::userCancelled)
        errorText = "Burn Cancel...";
    else if (result == DiscMedia::mediaNotSupportedOrNotBlank)
        errorText = "Writing Failed! (MEDIA_NOT_SUPPORTED / NOT BLANK)";
    else if (result == DiscMedia::mediaNotBlank)
        errorText = "Writing Failed! (MEDIA_NOT_BLANK)";
    else
        errorText = juce::String::formatted("Writing Failed! Error:0x%08x", (unsigned) result);
    return false;
}

void DiscFormat::burnStatusChanged(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.burnStatusChanged(message); });
}

//==============================================================================
BurnThread::BurnThread(Dialog& d, Listener* dialogListener, RecorderFactory makeRecorder)
    : juce::Thread("burn"), dialog(d), recorderFactory(std::move(makeRecorder))
{
    // The listener is added before the thread starts, because run may post its first status at
    // once.
    listeners.add(dialogListener);
    startThread();
}

BurnThread::~BurnThread()
{
    // Waits without a time limit. run watches the dialog's cancel flag rather than the thread's
    // exit signal, so a burn under way ends early only if that flag is set. The dialog has to stay
    // alive until this returns.
    stopThread(-1);
}

// Wraps a plain text in the message type that progress uses; origin and action tell the two apart.
// run calls this on the burn thread, so listeners must not count on the message thread.
void BurnThread::postStatus(const juce::String& text)
{
    auto* m = new juce::DynamicObject();
    m->setProperty("type", "BurnStatusChange");
    m->setProperty("origin", "BurnThread");
    m->setProperty("action", "change");
    m->setProperty("msg", text);
    const juce::var message(m);
    listeners.call([&](Listener& l) { l.burnStatusChanged(message); });
}

void BurnThread::burnStatusChanged(const juce::var& message)
{
    listeners.call([&](Listener& l) { l.burnStatusChanged(message); });
}

// Carries out one burn from start to end. Each early return first calls setBurning(false), since
// the dialog would otherwise go on showing a burn; a new exit has to do the same, and to release
// the drive once it is held.
void BurnThread::run()
{
    const auto selected = dialog.selectedRecorder();
    if (selected.isEmpty())
    {
        // Without any drive the operator must learn why nothing happens.
        if (dialog.noRecorderFound())
            postStatus("No disc recorder found...");
        dialog.setBurning(false);
        return;
    }
    if (dialog.cancelRequested())
    {
        postStatus("Burn Cancel...");
        dialog.setBurning(false);
        return;
    }
    // An empty factory is treated like a drive that cannot be opened.
    auto recorder = recorderFactory ? recorderFactory() : nullptr;
    if (recorder == nullptr || ! recorder->initialize(selected))
    {
        postStatus("No disc recorder found...");
        dialog.setBurning(false);
        return;
    }
    if (! recorder->acquireExclusiveAccess(clientName))
    {
        postStatus({});
        dialog.setBurning(false);
        return;
    }
    // Declared after the recorder and so destroyed before it, which keeps the format's pointer
    // valid.
    DiscFormat format;
    format.addListener(this);
    if (! format.initialize(recorder.get(), clientName))
    {
        recorder->releaseExclusiveAccess();
        postStatus(format.errorText);
        dialog.setBurning(false);
        return;
    }
    // The medium is checked before the image is built, so a wrong disc is reported without that
    // work.
    const int mediaType = recorder->getCurrentPhysicalMediaType();
    if (mediaType == 0)
    {
        postStatus("Unknown Media Type...");
        recorder->releaseExclusiveAccess();
        dialog.setBurning(false);
        return;
    }
    if (! DiscMedia::acceptsMedium(mediaType, dialog.mediaKind()))
    {
        postStatus("Incorrect Media Type Seleted...");
        recorder->releaseExclusiveAccess();
        dialog.setBurning(false);
        return;
    }
    auto image = createFileSystemImage(mediaType, dialog.exportLayout());
    if (image == nullptr)
    {
        postStatus("CreateMediaFileSystem error...");
        recorder->releaseExclusiveAccess();
        dialog.setBurning(false);
        return;
    }
    format.closeMedia = dialog.closeMediaWanted();
    // The flag itself is passed, not its present value, so a cancel during the write reaches the
    // polling loop.
    format.cancelRequested = &dialog.cancelRequested();
    juce::String finalStatus;
    if (format.write(image.get()))
    {
        // Must come before the release below, which carries out the eject. A failed or cancelled
        // burn leaves the disc in the drive.
        if (dialog.ejectWhenFinished())
            recorder->ejectMedia();
        finalStatus = "Burn Complete...";
    }
    else
        finalStatus = format.errorText;
    image.reset();
    // The drive is released before the final status goes out, so the dialog hears of the end only
    // when the drive is free again.
    recorder->releaseExclusiveAccess();
    postStatus(finalStatus);
    dialog.setBurning(false);
}

std::unique_ptr<DiscImage> BurnThread::createFileSystemImage(int physicalMediaType, bool exportLayout)
{
    // The image's layout is the same for every medium; the type only decided whether to burn.
    juce::ignoreUnused(physicalMediaType);
    DiscImageRequest request;
    request.volumeName = dialog.volumeName();
    request.exportLayout = exportLayout;
    // The request borrows the dialog's file list and cancel flag, so both have to stay in place
    // while the image is built.
    request.nodes = &dialog.files();
    request.cancelRequested = &dialog.cancelRequested();
    request.postStatus = [this](const juce::String& s) { postStatus(s); };
    request.leftOut = [this](const juce::String& line) { postStatus("Not on the disc: " + line); };
    // The leading colons reach the free function; without them the name would mean this method. A
    // null result makes run stop with an error status.
    return ::createFileSystemImage(request);
}
