#pragma once
#include "BurnFiles.h"
#include "DiscImage.h"

#include "ListenerSet.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// Disc writing over the system's optical drives (libburn). The physical media types use one
// numbering throughout: 0 none or unknown, 1 CD-ROM, 2 CD-R, 3 CD-RW, 4 DVD-ROM, 5 DVD-RAM,
// 6 DVD+R, 7 DVD+RW, 8 DVD+R dual layer, 9 DVD-R, 10 DVD-RW, 11 DVD-R dual layer, 12 a
// random-access disk, 13 DVD+RW dual layer, 14 and above HD DVD and Blu-ray kinds.
enum class MediaKind
{
    cd,
    dvd,
    dualLayerDvd
};

namespace DiscMedia
{
// The drive's MMC profile number as a physical media type (0 when unknown).
int physicalMediaTypeForProfile(int profile);
// Whether a medium of that type may be written when the operator chose that kind.
bool acceptsMedium(int physicalMediaType, MediaKind kind);

// Write results that have texts of their own.
inline constexpr uint32_t mediaNotSupportedOrNotBlank = 0xC0AA0406;
inline constexpr uint32_t mediaNotBlank = 0xC0AA0405;
inline constexpr uint32_t writeFailed = 0xC0AA0002;
inline constexpr uint32_t userCancelled = 0xC0AAB100;

// Writer actions of the progress messages.
enum WriterAction
{
    validatingMedia = 0,
    formattingMedia = 1,
    initializingHardware = 2,
    calibratingPower = 3,
    writingData = 4,
    finalization = 5,
    completed = 6
};
}

// The writer's progress as the drive reports it while a write runs.
struct DiscWriteProgress
{
    int action = DiscMedia::validatingMedia;
    int elapsedSeconds = 0, remainingSeconds = 0, totalSeconds = 0;
    int startLba = 0, sectorCount = 0, lastReadLba = 0, lastWrittenLba = 0;
    int totalSystemBuffer = 0, usedSystemBuffer = 0, freeSystemBuffer = 0;
};

// Turns the writer's progress into "BurnStatusChange" "burnstatus" messages for its listeners
// (called from the last added to the first, on the writing thread).
class DiscFormatDataEvent
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void burnStatusChanged(const juce::var& message) = 0;
    };

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }
    // Builds and sends one progress message.
    void update(const DiscWriteProgress& progress);
    static juce::var progressMessage(const DiscWriteProgress& progress);

private:
    ListenerSet<Listener> listeners;
};

// The list of the system's recorders.
class DiscMaster
{
public:
    // Scans for drives; false when there is no usable drive ("no writable device").
    bool initialize();
    int getCount() const { return ids.size(); }
    // The recorder's unique id (its device address); empty when out of range.
    juce::String getItem(int index) const { return ids[index]; }
    juce::String getDisplayName(int index) const { return names[index]; }

private:
    juce::StringArray ids, names;
};

// One recorder. The drive itself is reached through the virtual operations, so that the burn
// sequence can be run against a stand-in drive.
class DiscRecorder
{
public:
    virtual ~DiscRecorder() = default;

    // Opens the recorder by its unique id; false on any failure.
    virtual bool initialize(const juce::String& uniqueId) = 0;
    virtual juce::String getProductId() const = 0;
    // The physical media type of the medium in the drive; 0 for none or unknown.
    virtual int getCurrentPhysicalMediaType() = 0;
    virtual juce::Array<int> getSupportedMediaTypes() = 0;
    // Whether the drive can write any medium at all.
    virtual bool isRecorderSupported() = 0;
    virtual bool ejectMedia() = 0;
    virtual bool releaseExclusiveAccess() = 0;
    // Writes the image, blocking; progress arrives through the callback on this thread.
    // Returns 0 on success, else a result code (DiscMedia::mediaNotBlank and the others). A
    // cancel is looked at between the blocks written and ends the write through the drive's own
    // cancel; the result is then DiscMedia::userCancelled.
    virtual uint32_t writeImage(DiscImage& image, bool closeMedia, const std::atomic<bool>& cancelRequested,
                                const std::function<void(const DiscWriteProgress&)>& progress) = 0;

    // false unless the client name is 1 to 63 letters, digits, blanks or , - . : ; _ ; then
    // asks for exclusive access.
    bool acquireExclusiveAccess(const juce::String& clientName);
    static bool isValidClientName(const juce::String& clientName);

    int getVolumePathCount() const { return volumePaths.size(); }
    juce::String getVolumePath(int index) const { return volumePaths[index]; }

    juce::String uniqueId;
    juce::String displayName;
    juce::StringArray volumePaths;
    int lastResult = 0;

protected:
    virtual bool grabExclusiveAccess(const juce::String& clientName) = 0;
};

// The recorder of a system drive through libburn.
std::unique_ptr<DiscRecorder> makeSystemDiscRecorder();

// The data writer of one recorder.
class DiscFormat : public DiscFormatDataEvent::Listener
{
public:
    using Listener = DiscFormatDataEvent::Listener;

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

    // On the first failure sets errorText and returns false.
    bool initialize(DiscRecorder* recorder, const juce::String& clientName);
    // Writes the image with progress messages to the listeners; false with errorText set on failure.
    bool write(DiscImage* image);
    int getSupportedMediaTypeCount() const { return supportedMediaTypes.size(); }
    int getSupportedMediaType(int index) const { return supportedMediaTypes[index]; }

    void burnStatusChanged(const juce::var& message) override;

    juce::String errorText;
    bool closeMedia = false;
    // Looked at while the write runs; none: the write is not cancelled.
    const std::atomic<bool>* cancelRequested = nullptr;

private:
    ListenerSet<Listener> listeners;
    DiscRecorder* recorder = nullptr;
    juce::String client;
    juce::Array<int> supportedMediaTypes;
};

// One attempt at burning the burn dialog's material, on the thread "burn". Status messages
// ("BurnStatusChange" "change" with "msg") and the writer's progress go to the listeners as
// direct calls on that thread.
class BurnThread : public juce::Thread, public DiscFormat::Listener
{
public:
    using Listener = DiscFormatDataEvent::Listener;

    // What the engine reads from the burn dialog. Every call comes on the burn thread: the
    // dialog takes the message-thread lock before it touches its controls.
    class Dialog
    {
    public:
        virtual ~Dialog() = default;
        // The unique id of the recorder chosen in the dialog's list; empty when none is chosen.
        virtual juce::String selectedRecorder() = 0;
        // True when the dialog found no recorder at all.
        virtual bool noRecorderFound() { return false; }
        virtual const std::atomic<bool>& cancelRequested() = 0;
        virtual MediaKind mediaKind() = 0;
        virtual bool exportLayout() = 0;
        virtual juce::OwnedArray<FileBaseObject>& files() = 0;
        virtual juce::String volumeName() = 0;
        virtual bool closeMediaWanted() = 0;
        virtual bool ejectWhenFinished() = 0;
        virtual void setBurning(bool burning) = 0;
    };

    using RecorderFactory = std::function<std::unique_ptr<DiscRecorder>()>;

    // Adds the dialog's listener and starts the thread at once.
    BurnThread(Dialog& dialog, Listener* dialogListener, RecorderFactory makeRecorder = makeSystemDiscRecorder);
    // Waits for the thread to end.
    ~BurnThread() override;

    void addListener(Listener* l) { listeners.add(l); }
    void postStatus(const juce::String& text);
    void burnStatusChanged(const juce::var& message) override;

    void run() override;

    // The image of the dialog's material; none after a failure (the status says why).
    std::unique_ptr<DiscImage> createFileSystemImage(int physicalMediaType, bool exportLayout);

    static constexpr const char* clientName = "tarnwell thread";

private:
    Dialog& dialog;
    RecorderFactory recorderFactory;
    ListenerSet<Listener> listeners;
};
