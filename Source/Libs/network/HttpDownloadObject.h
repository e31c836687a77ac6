#pragma once
#include "DownloadItem.h"
#include "NetworkObject.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// Fetches recorded video of a download dialog's items on the "download" thread: the replay
// kinds ("playlist": all items into one partition, "filtered": one partition per item) store
// the device's replayed packet stream, the "raw" kind copies recorded files byte for byte (under
// a temporary name that becomes the file's once the copy is whole; a cut, refused or cancelled
// copy removes only that temporary file).
// Progress and results reach the listeners as "DownloadChange" messages. A partition that
// cannot be written (a full or failing disc) ends the download: the item reports the reason,
// its incomplete files are removed and "failed" is posted instead of "complete". Partitions too
// are written under temporary names: a finished one replaces a file of its name, one that was
// stopped early never does.
class HttpDownloadObject : public juce::Thread, public NetworkObject::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void downloadChanged(const juce::var& message) = 0;
    };

    HttpDownloadObject();
    ~HttpDownloadObject() override;

    void addListener(Listener* listener);
    // The items must outlive the download.
    void setRequest(const juce::String& kind, juce::Array<DownloadItem*>* items);

    void packetArrived(StreamPacket* packet) override;
    void onNetworkChangeEvent() override;

    // Puts a picture header in front of what the replay stream delivers without one, so that
    // every stored record carries its camera and time; false for packets that are not stored.
    struct Normalised
    {
        std::vector<uint8_t> data;
        int type = 0;
        int camera = 0;
        uint32_t time = 0;
    };
    static bool normalisePacket(const StreamPacket& packet, Normalised& out);
    static uint32_t decodeXMLTimeStamp(const juce::String& xml);
    // The text frame that tells a reader to show the camera alone.
    static std::vector<uint8_t> layoutFrame(int camera, uint32_t time);
    // Folder, separator, and the name with ':' and '/' replaced by '-', then reduced to one plain
    // file name as the raw kind's names are ("download" for a name of ".", ".." or nothing).
    static juce::String partitionBaseName(const DownloadItem& item);

    static constexpr uint32_t layoutFrameMagic = 0xFEDCBA98;
    static constexpr int layoutFrameKind = 8;

    // The last "itemupdate" of each item carries "result": one of these. A run ends with one
    // message: "complete" (every item was handled, some may have failed), "failed" (a file
    // could not be written; the run ends there) or "stopped" (an abort or the thread's exit
    // ended it before its last item).
    static constexpr const char* resultFinished = "finished";
    static constexpr const char* resultFailed = "failed";
    static constexpr const char* resultCancelled = "cancelled";
    // The status of a replay item without a length: asking a device for it would ask for a
    // picture and never for an end.
    static constexpr const char* noLengthText = "Clip has no length";
    static constexpr const char* nothingReceivedText = "No recording received";
    // A replay whose picture time has not moved for this long is given up: retries and
    // reconnects of its reader may otherwise go on for as long as the device takes connections.
    static int noProgressLimitMs(const NetworkTimings& timings);

private:
    void run() override;
    void processFileDownloads();
    void processFilteredDownloads();
    void processPlaylistDownloads();
    void processReplayDownloads(bool playlist);
    void post(const juce::var& message);
    void postItem(DownloadItem* item, double progress, const juce::String& status);
    void postItemEnd(DownloadItem* item, double progress, const juce::String& status, const char* result);
    void postComplete();
    void postFailed(const juce::String& reason);
    void postStopped();
    bool openPartition(DownloadItem* item, bool sortedIndex);
    // stoppedEarly: the item (or the playlist) did not reach its end.
    bool finishPartition(DownloadItem* item, bool stoppedEarly);
    void storeRecord(PartitionFile* writer, void* data, int length, uint32_t time, int camera, int kind);
    void noteWriteFailure(PartitionFile* writer);
    void failItem(DownloadItem* item, PartitionFile* writer, const juce::String& reason);
    // How the wait for a replay item ended: the reader's state then, and whether the item was
    // given up for want of progress.
    struct ItemWait
    {
        int state = 0;
        bool stalled = false;
    };
    ItemWait waitForItem(DownloadItem* item, NetworkObject& reader);
    // Why a replay item that was neither aborted nor cut by a write failure brought nothing
    // usable; empty when it came whole.
    juce::String replayFailure(const ItemWait& wait, int responseCode) const;

    juce::Array<Listener*> listeners;
    juce::CriticalSection listenerLock;
    juce::String kind;
    juce::Array<DownloadItem*>* items = nullptr;
    std::atomic<int> index { 0 };
    DownloadItem* currentItem = nullptr;
    std::atomic<NetworkObject*> stream { nullptr };
    juce::String host, user, password;
    bool https = false;
    std::atomic<bool> layoutPending { false };
    // Set by the packet thread when the partition could not be written; the reason is written
    // before the flag and read by this object's thread only after the reader has gone.
    std::atomic<bool> writeFailed { false };
    juce::String writeFailure;
    // Binary stream packets of the current replay item, and of the whole run; written by the
    // packet thread, read by this object's thread once the reader has gone.
    std::atomic<int> packetsOfItem { 0 };
    std::atomic<int> packetsOfRun { 0 };

    JUCE_LEAK_DETECTOR(HttpDownloadObject)
};
