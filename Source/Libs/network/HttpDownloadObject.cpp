#include "HttpDownloadObject.h"
#include "FileWrite.h"
#include <fcntl.h>
#include <unistd.h>
#include "HttpGetObject.h"
#include "Logging.h"
#include "PartitionFile.h"
#include "PictureHeader.h"
#include "TextBuilder.h"
#include "Utilities.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
constexpr int pollMs = 10;

bool hasOwnHeader(int type)
{
    switch (type)
    {
        case 0: case 2: case 3: case 10: case 11: case 20: case 21: case 22: case 23:
            return true;
        default:
            return false;
    }
}

void putLE32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (uint8_t) (value >> (8 * i));
}

uint32_t getLE32(const uint8_t* at)
{
    return (uint32_t) at[0] | ((uint32_t) at[1] << 8) | ((uint32_t) at[2] << 16) | ((uint32_t) at[3] << 24);
}

// The JPEG's comment segment (without the two padding bytes devices put at its end), or
// nothing when the picture has none before its scan.
std::span<const uint8_t> jpegComment(std::span<const uint8_t> jpeg)
{
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return {};
    size_t pos = 2;
    while (pos + 4 <= jpeg.size())
    {
        if (jpeg[pos] != 0xFF)
            return {};
        const int marker = jpeg[pos + 1];
        if (marker == 0xFF)
        {
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return {};
        const size_t length = ((size_t) jpeg[pos + 2] << 8) | jpeg[pos + 3];
        if (length < 2 || pos + 2 + length > jpeg.size())
            return {};
        if (marker == 0xFE)
            return length >= 4 ? jpeg.subspan(pos + 4, length - 4) : std::span<const uint8_t> {};
        pos += 2 + length;
    }
    return {};
}

// Names from a dialog's list (often taken from device paths) are stored as one plain file
// name inside the chosen folder.
juce::String plainFileName(const juce::String& name)
{
    auto plain = name.replaceCharacter('\\', '/').fromLastOccurrenceOf("/", false, false);
    TextBuilder kept;
    for (auto p = plain.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && c != 0x7F)
            kept.add(c);
    }
    const auto out = kept.toString();
    if (out.isEmpty() || out == "." || out == "..")
        return "download";
    return out;
}

// A DownloadChange message of the action; the caller adds the rest.
juce::DynamicObject* downloadChange(const char* action)
{
    auto* m = new juce::DynamicObject();
    m->setProperty("type", "DownloadChange");
    m->setProperty("origin", "HttpDownloadObject");
    m->setProperty("action", action);
    return m;
}

juce::var itemUpdate(const DownloadItem& item, double progress, const juce::String& status)
{
    auto* m = downloadChange("itemupdate");
    m->setProperty("uid", item.uid);
    m->setProperty("progress", progress);
    m->setProperty("status", status);
    return juce::var(m);
}

// The end of the whole download: "stopped", "failed" or "complete", with the status to show.
juce::var downloadEnd(const char* action, const juce::String& status)
{
    auto* m = downloadChange(action);
    m->setProperty("progress", 0.0);
    m->setProperty("status", status);
    return juce::var(m);
}
}

HttpDownloadObject::HttpDownloadObject() : juce::Thread("download") {}

HttpDownloadObject::~HttpDownloadObject()
{
    signalThreadShouldExit();
    waitForThreadToExit(-1);
}

void HttpDownloadObject::addListener(Listener* listener)
{
    const juce::ScopedLock held(listenerLock);
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere(listener);
}

void HttpDownloadObject::setRequest(const juce::String& downloadKind, juce::Array<DownloadItem*>* downloadItems)
{
    index = 0;
    kind = downloadKind;
    host.clear();
    user.clear();
    password.clear();
    items = downloadItems;
    startThread();
}

void HttpDownloadObject::run()
{
    if (items != nullptr && ! items->isEmpty())
    {
        if (kind == "raw")
            processFileDownloads();
        else if (kind == "filtered")
            processFilteredDownloads();
        else if (kind == "playlist")
            processPlaylistDownloads();
    }
    logPrintf("HttpDownloadObject: finished");
}

void HttpDownloadObject::post(const juce::var& message)
{
    const juce::ScopedLock held(listenerLock);
    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked(i)->downloadChanged(message);
}

void HttpDownloadObject::postItem(DownloadItem* item, double progress, const juce::String& status)
{
    post(itemUpdate(*item, progress, status));
}

void HttpDownloadObject::postItemEnd(DownloadItem* item, double progress, const juce::String& status, const char* result)
{
    auto m = itemUpdate(*item, progress, status);
    m.getDynamicObject()->setProperty("result", result);
    post(m);
}

void HttpDownloadObject::postStopped()
{
    post(downloadEnd("stopped", "Download stopped"));
}

void HttpDownloadObject::postFailed(const juce::String& reason)
{
    post(downloadEnd("failed", reason));
}

void HttpDownloadObject::postComplete()
{
    post(downloadEnd("complete", juce::String()));
}

juce::String HttpDownloadObject::partitionBaseName(const DownloadItem& item)
{
    // The rest of the reduction is the raw kind's: a name of "." or ".." (or nothing) would make
    // a hidden file such as "...par" that the user never finds.
    const auto name = plainFileName(item.name.replaceCharacter(':', '-').replaceCharacter('/', '-'));
    return item.folder + juce::File::getSeparatorString() + name;
}

//==============================================================================
// Replay kinds

namespace
{
juce::String diskErrorText(int error)
{
    return "Disk write error: " + juce::String(std::strerror(error != 0 ? error : EIO));
}
}

bool HttpDownloadObject::openPartition(DownloadItem* item, bool sortedIndex)
{
    const juce::File folder(item->folder);
    if (! folder.isDirectory())
        createOwnerOnlyFolder(folder);
    auto* writer = partition_write_initialise(partitionBaseName(*item).toRawUTF8());
    if (writer == nullptr)
        return true;   // the item runs and nothing is stored
    // Written under temporary names until finished: a partition of the same name that an
    // earlier download stored stays as it was when this one fails or is stopped.
    writer->staged = true;
    if (! sortedIndex)
        writer->header.kind = 0;   // readers sort the index of a file written from several passes
    if (partition_step_write_file(writer, 0) != 0)
    {
        const auto reason = diskErrorText(writer->lastWriteError);
        partition_remove_written(writer);
        partition_free(writer);
        item->status = "parfile error";
        postItemEnd(item, 0.0, "parfile error", resultFailed);
        logPrintf("HttpDownloadObject: %s: %s", partitionBaseName(*item).toRawUTF8(), reason.toRawUTF8());
        postFailed("parfile error");
        return false;
    }
    item->writer = writer;
    return true;
}

bool HttpDownloadObject::finishPartition(DownloadItem* item, bool stoppedEarly)
{
    auto* writer = item->writer;
    if (writer == nullptr)
        return true;
    item->writer = nullptr;
    if (stoppedEarly && ! item->keepUnfinished)
    {
        partition_remove_written(writer);
        partition_free(writer);
        return true;
    }
    if (partition_input_write_index(writer) < 0 || partition_write_header(writer, 1) < 0 || writer->lastWriteError != 0)
    {
        failItem(item, writer, diskErrorText(writer->lastWriteError));
        return false;
    }
    // The file was preallocated for recording; a finished download is only as long as what
    // arrived (a 10-second clip is not 50 MiB on a disc or a drive). It is cut while still open,
    // before it takes its own name.
    partition_trim_to_content(writer);
    if (partition_commit_written(writer, ! stoppedEarly) < 0)
    {
        failItem(item, writer, diskErrorText(writer->lastWriteError));
        return false;
    }
    partition_free(writer);
    return true;
}

void HttpDownloadObject::noteWriteFailure(PartitionFile* writer)
{
    if (writeFailed.load())
        return;
    writeFailure = diskErrorText(writer->lastWriteError);
    logPrintf("HttpDownloadObject: %s: %s", writer->name.c_str(), writeFailure.toRawUTF8());
    writeFailed = true;
}

void HttpDownloadObject::storeRecord(PartitionFile* writer, void* data, int length, uint32_t time, int camera, int kind)
{
    // A record the writer refuses as malformed is left out with its log line; a write that did
    // not reach the disc ends the download.
    partition_write_data(writer, data, length, time, camera, kind);
    if (writer->lastWriteError != 0)
        noteWriteFailure(writer);
}

void HttpDownloadObject::failItem(DownloadItem* item, PartitionFile* writer, const juce::String& reason)
{
    // What was written is incomplete (the index may be missing): it goes, as a cancel removes it.
    partition_remove_written(writer);
    partition_free(writer);
    item->status = reason;
    postItemEnd(item, 0.0, reason, resultFailed);
    postFailed(reason);
}

int HttpDownloadObject::noProgressLimitMs(const NetworkTimings& t)
{
    // The first wait, every retry the reader makes after a stall, and one delayed reconnect.
    return t.streamFirstDataMs + t.retries * std::max(t.stallMs, t.streamFirstDataMs) + t.delayedReconnectMs;
}

HttpDownloadObject::ItemWait HttpDownloadObject::waitForItem(DownloadItem* item, NetworkObject& reader)
{
    // A failure state that the reader leaves again is a retry under way (a stall it reconnects
    // after); one that stays is its end.
    constexpr int settleMs = 250;
    const int limitMs = noProgressLimitMs(NetworkTimings::defaults());
    int seenTime = item->lastPacketTime;
    auto progressAt = network::monotonicMillis();
    int failing = -1;
    int64_t failingSince = 0;
    // Deleting this object ends the wait too, so an owner that forgets to abort the item
    // does not hang in the destructor while a device keeps streaming.
    while (item->abort == 0 && ! threadShouldExit() && ! writeFailed.load())
    {
        const int state = reader.getState();
        if (state == NetworkObject::Idle)
            return { state, false };
        const auto now = network::monotonicMillis();
        if (state >= NetworkObject::ConnectError && state <= NetworkObject::TimedOut)
        {
            if (state != failing)
            {
                failing = state;
                failingSince = now;
            }
            else if (now - failingSince >= settleMs)
                return { state, false };
        }
        else
            failing = -1;
        if (const int t = item->lastPacketTime; t != seenTime)
        {
            seenTime = t;
            progressAt = now;
        }
        else if (now - progressAt > limitMs)
        {
            logPrintf("HttpDownloadObject: no progress for %d ms, giving up the item", limitMs);
            return { state, true };
        }
        item->busy = 1;
        juce::Thread::sleep(pollMs);
    }
    return { reader.getState(), false };
}

juce::String HttpDownloadObject::replayFailure(const ItemWait& wait, int responseCode) const
{
    if (wait.stalled)
        return "Connection Timeout";
    switch (wait.state)
    {
        case NetworkObject::ConnectError: return "Connection Error";
        case NetworkObject::Refused: return "Connection Refused";
        case NetworkObject::AuthFailed: return "Auth Failed";
        case NetworkObject::TimedOut: return "Connection Timeout";
        default: break;
    }
    // The reader ends quietly after any reply: a server error, or a stream that brought nothing,
    // is no recording.
    if (responseCode != 200)
        return responseCode > 0 ? HttpGetObject::httpErrorText(responseCode) : juce::String("Connection Error");
    if (packetsOfItem.load() == 0)
        return nothingReceivedText;
    return {};
}

void HttpDownloadObject::processPlaylistDownloads() { processReplayDownloads(true); }
void HttpDownloadObject::processFilteredDownloads() { processReplayDownloads(false); }

void HttpDownloadObject::processReplayDownloads(bool playlist)
{
    logPrintf("HttpDownloadObject: processFilteredDownloads %d", items->size());
    packetsOfRun = 0;
    if (playlist)
    {
        currentItem = items->getUnchecked(index);
        if (! openPartition(currentItem, true))
            return;
        for (auto* item : *items)
            item->writer = currentItem->writer;
    }

    bool stopped = false;
    while (index < items->size() && ! threadShouldExit())
    {
        currentItem = items->getUnchecked(index);
        auto* item = currentItem;
        item->status.clear();
        if (item->duration <= 0)
        {
            // Nothing to ask for: a request without a length shows one picture and never ends.
            logPrintf("HttpDownloadObject: item %s has no length", item->uid.toRawUTF8());
            ++index;
            item->status = noLengthText;
            postItemEnd(item, 0.0, item->status, resultFailed);
            continue;
        }
        if (! playlist && item->writer == nullptr && ! openPartition(item, false))
            return;

        auto reader = std::make_unique<NetworkObject>();
        reader->addListener(this);
        reader->setAddress(item->url);
        reader->setUsername(item->user);
        reader->setPassword(item->password);
        reader->setHttps(item->https ? 1 : 0);   // the password must not go out in the clear to an HTTPS site
        reader->setCamera(leadingInt(item->camera));
        reader->setDbProxy(item->proxy ? 1 : 0);
        reader->setDuration(item->duration);
        reader->setPFrames();

        packetsOfItem = 0;
        postItem(item, 0.0, "Downloading...");
        if (playlist)
            layoutPending = true;
        stream = reader.get();
        const int start = item->startTime;
        if (playlist)
            reader->issueCommand([start](ConnectionManager& m) { return m.gotoUtc(start, false); });
        else
            reader->issueCommand([start](ConnectionManager& m) { return m.fastForwardUtc(start); });
        const auto wait = waitForItem(item, *reader);
        const int responseCode = reader->getLastResponseCode();

        stream = nullptr;
        reader.reset();
        item->busy = 0;
        ++index;

        if (writeFailed.load())
        {
            auto* writer = item->writer;
            for (auto* other : *items)
                if (other->writer == writer)
                    other->writer = nullptr;
            failItem(item, writer, writeFailure);
            currentItem = nullptr;
            return;
        }

        const bool aborted = item->abort != 0;
        if (aborted || threadShouldExit())
        {
            // Cut by Cancel (or the owner going): what arrived of it is handled as the partition
            // says, and the row says it was cancelled, not finished.
            if (! playlist && ! finishPartition(item, true))
                return;
            item->status = "Connection Abort";
            postItemEnd(item, 0.0, item->status, resultCancelled);
            logPrintf("HttpDownloadObject: abort download");
            stopped = true;
            break;
        }

        const auto failure = replayFailure(wait, responseCode);
        // A transient failure the reader recovered from left its text in the status: the item's
        // end decides what it says.
        item->status = failure;
        if (! playlist)
        {
            if (failure.isNotEmpty() && packetsOfItem.load() == 0 && item->writer != nullptr)
            {
                // Nothing came: no empty partition is left behind.
                partition_remove_written(item->writer);
                partition_free(item->writer);
                item->writer = nullptr;
            }
            else if (! finishPartition(item, failure.isNotEmpty()))
                return;
        }
        if (failure.isNotEmpty())
        {
            logPrintf("HttpDownloadObject: item %s failed: %s", item->uid.toRawUTF8(), failure.toRawUTF8());
            postItemEnd(item, 0.0, failure, resultFailed);
        }
        else
            postItemEnd(item, 1.0, "Downloading...", resultFinished);
    }
    stopped = stopped || index < items->size();

    if (playlist && currentItem != nullptr && currentItem->writer != nullptr)
    {
        // All items share the one partition: none may keep the pointer once it is freed.
        auto* shared = currentItem->writer;
        for (auto* item : *items)
            if (item->writer == shared)
                item->writer = nullptr;
        if (packetsOfRun.load() == 0)
        {
            // No item brought anything: a partition without a record is no download.
            partition_remove_written(shared);
            partition_free(shared);
        }
        else
        {
            currentItem->writer = shared;
            // Every item's range is in the partition only when the loop went through them all.
            if (! finishPartition(currentItem, stopped || threadShouldExit()))
                return;
        }
    }
    if (! stopped && ! threadShouldExit())
        postComplete();
    else
        postStopped();
}

void HttpDownloadObject::packetArrived(StreamPacket* packet)
{
    const int i = index;
    if (packet == nullptr || items == nullptr || i < 0 || i >= items->size())
        return;
    auto* item = (*items)[i];
    if (item == nullptr || packet->streamKind != kavro::streamKindBinary)
        return;
    ++packetsOfItem;
    ++packetsOfRun;
    if (item->writer == nullptr || writeFailed.load())
        return;

    Normalised n;
    const bool store = normalisePacket(*packet, n);
    if (item->abort == 0 && n.time != 0 && n.time != (uint32_t) item->lastPacketTime.load())
    {
        const auto start = (uint32_t) item->startTime;
        const double progress = n.time > start ? (double) (n.time - start) / (double) item->duration : 0.0;
        postItem(item, progress, "Downloading...");
        item->lastPacketTime = (int) n.time;
    }
    if (! store)
        return;
    if (layoutPending.exchange(false))
    {
        auto frame = layoutFrame(n.camera, n.time);
        storeRecord(item->writer, frame.data(), (int) frame.size(), n.time, n.camera, layoutFrameKind);
    }
    storeRecord(item->writer, n.data.data(), (int) n.data.size(), n.time, n.camera - 1, n.type);
}

void HttpDownloadObject::onNetworkChangeEvent()
{
    auto* reader = stream.load();
    if (reader == nullptr)
        return;
    const char* text = nullptr;
    switch (reader->getState())
    {
        case NetworkObject::ConnectError: text = "Connection Error"; break;
        case NetworkObject::Refused: text = "Connection Refused"; break;
        case NetworkObject::AuthFailed: text = "Auth Failed"; break;
        case NetworkObject::TimedOut: text = "Connection Timeout"; break;
        case NetworkObject::Aborted: text = "Connection Abort"; break;
        default: return;
    }
    if (currentItem != nullptr)
        currentItem->status = text;
}

//==============================================================================
// Records

std::vector<uint8_t> HttpDownloadObject::layoutFrame(int camera, uint32_t time)
{
    char text[160];
    const int length = std::snprintf(text, sizeof(text),
                                     "[LAYOUT]\nViewerLayout=loc.brenvar.awt.DefaultLayoutPlugin\nViewerLayout.Layout=Single\nViewerLayout.Camera=%02d\n",
                                     camera);
    std::vector<uint8_t> frame(20 + (size_t) length);
    putLE32(frame.data(), layoutFrameMagic);
    putLE32(frame.data() + 4, (uint32_t) camera);
    putLE32(frame.data() + 8, (uint32_t) frame.size());
    putLE32(frame.data() + 12, time);
    putLE32(frame.data() + 16, 0);
    std::memcpy(frame.data() + 20, text, (size_t) length);
    return frame;
}

bool HttpDownloadObject::normalisePacket(const StreamPacket& packet, Normalised& out)
{
    const auto payload = packet.payload();
    out.data.clear();
    out.type = packet.type;
    out.camera = packet.channel + 1;
    out.time = packet.time;

    if (hasOwnHeader(packet.type))
    {
        // The fields are read only from a whole header; a shorter packet is stored as it came.
        if (payload.size() >= kavro::pictureHeaderSize && getLE32(payload.data()) == kavro::pictureHeaderMagic)
        {
            out.camera = (int) getLE32(payload.data() + 8);
            out.time = getLE32(payload.data() + 44);
        }
        out.data.assign(payload.begin(), payload.end());
        return true;
    }

    if (packet.type == kavro::packetTypeJpeg)
    {
        std::vector<uint8_t> jpeg(payload.begin(), payload.end());
        auto header = kavro::makeClearedHeader();
        kavro::parseImageComment(jpeg.data(), header, jpeg.size(), nullptr);
        const auto comment = jpegComment(payload);
        header.mode = 2;
        header.textLength = (uint32_t) comment.size();
        header.pictureSize = (uint32_t) payload.size();
        out.camera = header.cameraNumber;
        out.time = header.time;
        const auto record = kavro::writePictureHeader(header, false);
        out.data.reserve(record.size() + comment.size() + payload.size());
        out.data.insert(out.data.end(), record.begin(), record.end());
        out.data.insert(out.data.end(), comment.begin(), comment.end());
        out.data.insert(out.data.end(), payload.begin(), payload.end());
        out.type = 0;
        return true;
    }

    if (packet.type == 12 || packet.type == 19)
    {
        const uint32_t time = packet.type == 12
                                  ? decodeXMLTimeStamp(textFromBytes(payload.data(), payload.size()))
                                  : packet.time;
        std::array<uint8_t, kavro::pictureHeaderSize> record {};
        putLE32(record.data(), kavro::pictureHeaderMagic);
        putLE32(record.data() + 4, 1);
        putLE32(record.data() + 8, (uint32_t) (packet.channel + 1));
        putLE32(record.data() + 12, 9);
        putLE32(record.data() + 20, (uint32_t) payload.size());
        putLE32(record.data() + 24, (uint32_t) payload.size());
        putLE32(record.data() + 44, time);
        out.data.assign(record.begin(), record.end());
        out.data.insert(out.data.end(), payload.begin(), payload.end());
        out.camera = packet.channel + 1;
        if (packet.type == 12)
            out.time = time;
        return true;
    }
    return false;
}

uint32_t HttpDownloadObject::decodeXMLTimeStamp(const juce::String& xml)
{
    try
    {
        const auto document = parseUntrustedXml(xml);
        if (document == nullptr)
            return 0;
        const auto* info = document->getFirstChildElement();
        if (info == nullptr || ! info->hasTagName("info"))
            return 0;
        const auto* stamp = info->getChildByName("timeStamp");
        if (stamp == nullptr || stamp->getNumChildElements() != 1)
            return 0;
        const auto text = stamp->getAllSubText();
        if (text.isEmpty())
            return 0;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
        if (std::sscanf(text.toRawUTF8(), "%d-%d-%dT%d:%d:%d.%dz", &year, &month, &day, &hour, &minute, &second, &ms) < 6)
            return 0;
        const auto seconds = kavro::utcSecondsFromCivil(year, month, day, hour, minute, second);
        return seconds > 0 && seconds <= (int64_t) UINT32_MAX ? (uint32_t) seconds : 0;
    }
    catch (const std::exception& e)
    {
        logPrintf("Exception in HttpDownloadObject::decodeXMLTimeStamp: %s", e.what());
        return 0;
    }
}

//==============================================================================
// Raw kind

void HttpDownloadObject::processFileDownloads()
{
    while (index < items->size() && ! threadShouldExit())
    {
        auto* item = items->getUnchecked(index);
        currentItem = item;
        item->httpStatus = 0;
        item->status.clear();
        const auto local = juce::File(item->folder).getChildFile(plainFileName(item->proxy ? item->cameraId : item->name));
        if (item->skip != 0)
        {
            ++index;
            if (item->abort != 0)
            {
                logPrintf("HttpDownloadObject: abort %s download", local.getFullPathName().toRawUTF8());
                break;
            }
            continue;
        }

        host = item->url;
        user = item->user;
        password = item->password;
        https = item->https;
        logPrintf("HttpDownloadObject: save %s", local.getFullPathName().toRawUTF8());
        if (! local.getParentDirectory().isDirectory())
            createOwnerOnlyFolder(local.getParentDirectory());

        // Owner-only, as the console's other files: recorded video is the site's. The bytes go to
        // a temporary file that takes the file's name once it is whole: a file of that name that
        // an earlier download stored stays as it was when this one is cancelled or fails.
        juce::File staged;
        int fd = -1;
        if (local.isDirectory())
            errno = EISDIR;
        else
            fd = openStagedFile(local, staged, ownerOnlyFileMode);
        item->file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (fd >= 0 && item->file == nullptr)
        {
            const int error = errno;
            ::close(fd);
            staged.deleteFile();
            errno = error;
        }
        if (item->file == nullptr)
        {
            const int error = errno;
            logPrintf("HttpDownloadObject: file open error abort %s download", local.getFullPathName().toRawUTF8());
            item->status = "File I/O error";
            auto* m = downloadChange("itemupdate");
            m->setProperty("uid", item->uid);
            m->setProperty("status", item->status);
            m->setProperty("result", resultFailed);
            post(juce::var(m));
            // The download ends here, and the dialogs leave their downloading state.
            postFailed(diskErrorText(error));
            return;
        }

        auto getter = std::make_unique<HttpGetObject>(host, user, password, https);
        getter->transfer(item);
        // The transfer decides when the file is complete: a reply without a length (or a
        // longer one than announced) is read to its end, never cut at its first bytes.
        while (getter->isThreadRunning() && ! threadShouldExit())
        {
            const int received = item->receivedSize, expected = item->expectedSize;
            const double progress = received != 0 && expected != 0 ? (double) received / (double) expected : 0.0;
            if (item->abort != 0)
                getter->abort();
            else
            {
                item->busy = 1;
                postItem(item, progress, "Downloading...");
            }
            juce::Thread::sleep(pollMs);
        }
        getter.reset();
        ++index;
        // A disc that filled up may fail only when the last buffered bytes are written: a file
        // shorter than what arrived is no download.
        const bool flushed = std::fflush(item->file) == 0 && ::fsync(::fileno(item->file)) == 0;
        const bool closed = std::fclose(item->file) == 0 && flushed;
        item->file = nullptr;
        const bool stored = closed && staged.getSize() == (juce::int64) item->receivedSize.load();
        // A reply that ended before its announced length (the device closed it) is no file.
        if (item->httpStatus == 200 && item->status.isEmpty() && item->expectedSize != 0 && item->receivedSize != item->expectedSize)
            item->status = "Connection Error";
        const bool cancelled = item->abort != 0 || threadShouldExit();
        const bool whole = item->httpStatus == 200 && item->status.isEmpty() && ! cancelled;
        bool kept = false;
        if (whole && ! stored)
        {
            logPrintf("HttpDownloadObject: %s is shorter than what arrived", local.getFullPathName().toRawUTF8());
            item->status = "File I/O error";
        }
        if (whole && stored)
        {
            if (const int error = commitStagedFile(staged, local); error != 0)
            {
                logPrintf("HttpDownloadObject: cannot store %s: %s", local.getFullPathName().toRawUTF8(), std::strerror(error));
                item->status = "File I/O error";
            }
            else
                kept = true;
        }
        else
        {
            // Only what this transfer wrote goes: the temporary file.
            logPrintf("HttpDownloadObject: download error deleting the part of %s", local.getFullPathName().toRawUTF8());
            staged.deleteFile();
        }
        // An item that stored no file failed (or was cancelled), whatever its byte counts say: a
        // device's error page is as long as it announces.
        if (! kept && ! cancelled && item->status.isEmpty())
            item->status = item->httpStatus > 0 && item->httpStatus != 200 ? HttpGetObject::httpErrorText(item->httpStatus)
                                                                            : juce::String("Connection Error");
        if (cancelled && item->status.isEmpty())
            item->status = "Connection Abort";
        postItemEnd(item, kept ? 1.0 : 0.0, item->status, kept ? resultFinished : cancelled ? resultCancelled : resultFailed);
        item->busy = 0;

        if (cancelled)
        {
            logPrintf("HttpDownloadObject: abort %s download", local.getFullPathName().toRawUTF8());
            break;
        }
    }
    if (currentItem != nullptr && currentItem->abort == 0 && index == items->size() && ! threadShouldExit())
        postComplete();
    else
        postStopped();
}
