/*
 * Builds one site entry from a set of recordings: a name, a time range, cameras and file paths.
 * createSiteEntry is the main path: processFiles peeks at each file, orders the files by start
 * time and takes titles and lens texts from the first, then importFile searches the records when
 * no site id was found. findFiles and AppendMasterIndex produce path lists that can be handed to
 * it. One partition reader is shared by these steps, so a partition_open replaces the file it held
 * before, and currentEntry must be set before a record is read.
 */
#include "ParImport.h"
#include "FileRead.h"
#include "FolderWalk.h"
#include <Utilities.h>
#include "ByteOrder.h"
#include "FileIo.h"
#include "Logging.h"
#include "MasterIndex.h"
#include "RecordLayout.h"
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>

using namespace replaybytes;

namespace
{
constexpr int titleCount = 64;
constexpr int siteIdScanEntries = 5;
constexpr int maxSiteIdLength = 30;
constexpr int64_t maxMasterIndexBytes = 64 * 1024 * 1024;
constexpr uint32_t mpeg4PictureFlags = 0x6060;
constexpr uint32_t lensRecordFlag = 0x20000;

juce::String defaultTitle(int n) { return "Camera " + juce::String(n); }

// Decides how processFiles treats a path: true means a partition, anything else is taken as an
// idx/vid pair. A dot counts only after the last separator, so "/disc.par/file" has no extension
// and is not a partition. Both separators are looked for because paths may come in either style.
bool isPartitionPath(const juce::String& path)
{
    const int dot = path.lastIndexOfChar('.');
    const int slash = juce::jmax(path.lastIndexOfChar('\\'), path.lastIndexOfChar('/'));
    const juce::String extension = dot > slash ? path.substring(dot) : juce::String();
    return extension.containsIgnoreCase(".par");
}

// Replaces every match, whatever its case. The handled part is cut off `text` on each round, so
// inserted text is never searched again and the loop ends even when `with` contains `what`.
juce::String replaceIgnoreCase(juce::String text, const juce::String& what, const juce::String& with)
{
    juce::String result;
    for (int at = text.indexOfIgnoreCase(what); at >= 0; at = text.indexOfIgnoreCase(what))
    {
        result << text.substring(0, at) << with;
        text = text.substring(at + what.length());
    }
    return result + text;
}

// The one text child of an element, when it has exactly one child.
bool singleText(const juce::XmlElement* e, juce::String& text)
{
    // Text nodes count as children here, so an empty element fails and leaves `text` untouched.
    // Callers must test the result before using `text`, which may still hold an earlier element's
    // value.
    if (e == nullptr || e->getNumChildElements() != 1)
        return false;
    text = e->getFirstChildElement()->isTextElement() ? e->getFirstChildElement()->getText()
                                                      : e->getAllSubText();
    return true;
}

juce::String formatUtc(uint32_t seconds, const char* pattern, size_t maxLength)
{
    const std::time_t t = (std::time_t) seconds;
    std::tm parts {};
    gmtime_r(&t, &parts);
    char text[64] = {};
    // maxLength counts characters and the added one is the terminator: with 5, "%H:%M" just fits
    // in 6 bytes. The size of the local buffer is the upper bound whatever the caller asks for.
    std::strftime(text, std::min(sizeof text, maxLength + 1), pattern, &parts);
    return text;
}

juce::var lensObject(const juce::XmlElement& lens)
{
    auto* o = new juce::DynamicObject();
    juce::String text;
    int type = 0;
    // A missing lensType and a text not named here both give type 0.
    if (singleText(lens.getChildByName("lensType"), text))
        type = text == "FishEye" ? 1 : text == "FishEyeDepressive" ? 2 : 0;
    o->setProperty("lensType", type);
    if (singleText(lens.getChildByName("lensPitch"), text))
        o->setProperty("lensPitch", text);
    else
        o->setProperty("lensPitch", 0);
    const std::pair<const char*, const char*> textValues[] = {
        { "lensProjectedDiameterToSensorHeightRatio", "fisheyeWidthRatio" }, { "lensCentre", "lensCentre" }
    };
    // There are three outcomes: a missing element gives the number 0, an element with one child
    // gives its text, and an element that is empty or has several children sets no property at
    // all.
    for (const auto& [element, key] : textValues)
    {
        const auto* e = lens.getChildByName(element);
        if (e == nullptr)
            o->setProperty(key, 0);
        else if (singleText(e, text))
            o->setProperty(key, text);
    }
    return juce::var(o);
}
}

// The reader owns its PartitionFile through partition_free, whose delete also closes the open
// descriptor.
ParImport::ParImport() : reader(partition_new(), partition_free) {}

ParImport::~ParImport() = default;

void ParImport::clear()
{
    reader.reset();
    files.clear();
    found.clear();
    cameraTitles.clear();
    lensTexts.clear();
    siteId.clear();
}

std::vector<ReplayFileEntry> ParImport::replayFiles() const
{
    // Copies each ImportFile as its ReplayFileEntry base, so the camera mask is left behind and
    // the order by start time is kept.
    return { files.begin(), files.end() };
}

// Returns a reference to `found`, which AppendMasterIndex and the next search empty and refill; a
// caller that needs the list for longer must copy it.
const juce::StringArray& ParImport::findFiles(const juce::File& folder, juce::StringArray* leftOut)
{
    found.clear();
    const auto walk = walkFolder(folder);
    // Names are matched without regard to case, as on the recorders' own discs: "a.Par" too.
    for (const auto& f : walk.files)
        if (f.getFileExtension().equalsIgnoreCase(".par") || f.getFileExtension().equalsIgnoreCase(".idx"))
            found.add(f.getFullPathName());
    for (const auto& line : walk.leftOut)
        logPrintf("ImportFolder: left out %s", line.toRawUTF8());
    if (leftOut != nullptr)
        leftOut->addArray(walk.leftOut);
    // The sort respects case, so "B.par" comes before "a.par". This gives a repeatable list
    // whatever order the walk delivers; processFiles later orders by time.
    found.sort(false);
    if (found.size() > 0)
        logPrintf("Found %d files", found.size());
    return found;
}

// Despite its name this starts from an empty list, and a failure returns that empty list. The
// paths keep the order of the index records and are not sorted.
const juce::StringArray& ParImport::AppendMasterIndex(const juce::File& folder)
{
    found.clear();
    // The index stands in the selected folder, or in its parent when the selection
    // is the disk's "video" folder.
    juce::File index = folder.getChildFile("vidctrl.dat");
    if (!index.existsAsFile())
    {
        logPrintf("Couldn't open %s for reading\n", index.getFullPathName().toRawUTF8());
        index = folder.getParentDirectory().getChildFile("vidctrl.dat");
        if (!index.existsAsFile())
        {
            logPrintf("Couldn't open %s for reading\n", index.getFullPathName().toRawUTF8());
            return found;
        }
    }
    // Record paths are relative to the "video" folder. When the selection has no such subfolder,
    // the selection itself is taken to be it, which matches the index being looked for in the
    // parent.
    const juce::File base = folder.getChildFile("video").isDirectory() ? folder.getChildFile("video") : folder;

    // A regular file of the size an index has: a named pipe would hold the reader until another
    // program opened it, a link to a device would never end.
    juce::MemoryBlock bytes;
    if (const auto read = readRegularFile(index, bytes, (juce::int64) maxMasterIndexBytes); read.failed())
    {
        logPrintf("Couldn't open %s for reading: %s\n", index.getFullPathName().toRawUTF8(), read.getErrorMessage().toRawUTF8());
        return found;
    }
    MasterIndex parsed;
    parseMasterIndex(static_cast<const uint8_t*>(bytes.getData()), bytes.getSize(),
                     index.getFullPathName().toRawUTF8(), parsed);
    for (const auto& r : parsed.records)
        found.add(juce::String(replayio::existingPathIgnoringCase(
            (base.getFullPathName() + "/" + juce::String(masterIndexRelativePath(r.number))).toStdString())));
    return found;
}

// Position n - 1 belongs to camera n, and titleCount matches the 64 bits of a camera mask. Without
// withLensTexts, lens texts already read stay as they are.
void ParImport::addDefaultTitles(bool withLensTexts)
{
    cameraTitles.clear();
    for (int n = 1; n <= titleCount; ++n)
        cameraTitles.add(defaultTitle(n));
    if (withLensTexts)
    {
        lensTexts.clear();
        for (int n = 0; n < titleCount; ++n)
            lensTexts.add({});
    }
}

// Takes the site id, titles and lens texts from an xml text whose root has "info" as its first
// child. When the text cannot be used, default titles are still added if none exist, so callers
// need no result to check.
void ParImport::readLensInfo(const juce::String& xml)
{
    const auto doc = parseUntrustedXml(xml);
    const juce::XmlElement* info = doc != nullptr ? doc->getFirstChildElement() : nullptr;
    if (info != nullptr && info->hasTagName("info"))
    {
        juce::String text;
        if (singleText(info->getChildByName("siteId"), text))
            siteId = text;
        const auto* list = info->getChildByName("cameraList");
        if (list != nullptr && list->getNumChildElements() > 0)
        {
            // Defaults go in first, so a camera without a title element, or beyond the end of the
            // list, keeps "Camera n". The lens texts are filled with empty strings because set()
            // appends when the index is past the end, which would shift a lens to the wrong
            // camera.
            addDefaultTitles(false);
            lensTexts.clear();
            for (int n = 0; n < titleCount; ++n)
                lensTexts.add({});
            int c = 0;
            // Cameras are numbered by position, not by anything in the element: the third child of
            // cameraList is camera 3, at index 2. Children past titleCount are ignored.
            for (const auto* cam : list->getChildIterator())
            {
                if (c >= titleCount)
                    break;
                if (const auto* title = cam->getChildByName("title"))
                    cameraTitles.set(c, title->getNumChildElements() > 0 ? title->getAllSubText() : defaultTitle(c + 1));
                if (const auto* lens = cam->getChildByName("lens"))
                    lensTexts.set(c, juce::JSON::toString(lensObject(*lens), true));
                ++c;
            }
        }
    }
    if (cameraTitles.isEmpty())
        addDefaultTitles(true);
}

// Gets lens xml from the first record when its flags mark it as such, and returns 1 when a text
// was handed to readLensInfo. Leaves currentEntry at 0 once the partition has an index with
// entries.
int ParImport::readFirstRecordLens()
{
    if (reader->entryCount() < 1 || reader->ops == nullptr)
        return 0;
    reader->currentEntry = 0;
    int flags = 0, length = 0;
    reader->ops->get(reader->entry(0), 0, nullptr, &length, nullptr, nullptr, &flags, nullptr);
    if (!((uint32_t) flags & lensRecordFlag))
        return 0;
    std::vector<uint8_t> record(replayFrameLimit);
    const int n = partition_read_entry(reader.get(), record.data(), record.size());
    // Negative results of partition_read_entry fail the first test. Comparing n with the length
    // from the index rejects a record that was cut short: an entry of 5000 bytes of which 3000
    // could be read is not parsed.
    if (n <= 8 || n != std::min(length, replayFrameLimit) || n < recordlayout::pictureHeaderSize
        || getLE32(record.data()) != recordlayout::pictureMagic)
        return 0;
    const auto* text = reinterpret_cast<const char*>(record.data()) + recordlayout::pictureHeaderSize;
    const size_t available = (size_t) n - recordlayout::pictureHeaderSize;
    // The text need not be terminated inside the record, so strnlen stops at the first zero byte
    // or at the end of the bytes read.
    readLensInfo(validUtf8Text(text, strnlen(text, available)));
    return 1;
}

void ParImport::readPictureTitles(uint64_t cameras)
{
    // Every picture header carries its camera's number and title: a recording without an xml
    // section (a download, a copied partition) is named from its first pictures, as far as the
    // first few thousand records go. A camera whose pictures carry no title keeps its default.
    constexpr int recordsLooked = 4096;
    if (reader->ops == nullptr)
        return;
    const int count = std::min(reader->entryCount(), recordsLooked);
    uint8_t header[recordlayout::pictureHeaderSize];
    for (int i = 0; i < count && cameras != 0; ++i)
    {
        reader->currentEntry = i;
        // The header-sized capacity makes partition_read_entry stop after the header, so no
        // picture data is read. A record shorter than the header returns fewer bytes and is
        // skipped.
        if (partition_read_entry(reader.get(), header, sizeof header) != (int) sizeof header
            || getLE32(header) != recordlayout::pictureMagic)
            continue;
        const int camera = (int) getLE32(header + recordlayout::picCamera);
        if (camera < 1 || camera > titleCount || ((cameras >> (camera - 1)) & 1) == 0)
            continue;
        // The bit goes before the title is looked at, so a camera's first picture decides even
        // when its title is blank. Once the wanted bits are gone the loop ends: a mask of 5 stops
        // after cameras 1 and 3 were seen.
        cameras &= ~(uint64_t { 1 } << (camera - 1));
        const auto* title = reinterpret_cast<const char*>(header) + offsetof(kavro::PictureHeader, title);
        const auto text = validUtf8Text(title, strnlen(title, sizeof(kavro::PictureHeader::title))).trim();
        // A title that lens info has already set differs from the default and is kept.
        if (text.isNotEmpty() && camera <= cameraTitles.size() && cameraTitles[camera - 1] == defaultTitle(camera))
            cameraTitles.set(camera - 1, text);
    }
    reader->currentEntry = 0;
}

// Fills `files` and the range, mask and pair fields, then reads titles from the earliest file.
// Returns the number of files, or 0 when the list is empty or that first partition cannot be
// opened. Existing titles are not replaced by defaults, so a caller starting afresh clears them
// first.
int ParImport::processFiles(const juce::StringArray& paths)
{
    files.clear();
    for (const auto& path : paths)
    {
        ImportFile f;
        if (isPartitionPath(path))
        {
            f.path = path.toStdString();
            // partition_peek stores the times before it reads the section table, so a late failure
            // can leave them set. Zeroing them marks the file as having no known range.
            if (partition_peek(f.path.c_str(), &f.start, &f.end, &f.cameraMask) != 0)
                f.start = f.end = 0, f.cameraMask = 0;
        }
        else
        {
            f.isPair = true;
            f.path = f.idxPath = path.toStdString();
            f.vidPath = replayio::existingPathIgnoringCase(replaceIgnoreCase(path, ".idx", ".vid").toStdString());
            if (idxfile_peek(f.idxPath.c_str(), &f.start, &f.end, &f.cameraMask, &f.usableCount) != 0)
                f.start = f.end = 0, f.cameraMask = 0, f.usableCount = 0;
        }
        // upper_bound places a file after those with the same start, so ties keep the order of
        // `paths`: starts 100, 50, 100 become 50, then the two 100s as they were given.
        const auto at = std::upper_bound(files.begin(), files.end(), f.start,
                                         [](uint32_t s, const ImportFile& e) { return s < e.start; });
        files.insert(at, f);
    }

    anyPair = false;
    cameraMask = 0;
    start = end = 0;
    for (const auto& f : files)
    {
        anyPair = anyPair || f.isPair;
        // A file without a known range stays in the list but adds nothing to the common range or
        // mask.
        if (f.start == 0 || f.end == 0)
            continue;
        cameraMask |= f.cameraMask;
        // Zero means no start has been taken yet; a plain minimum would stay at 0.
        start = start == 0 ? f.start : std::min(start, f.start);
        end = std::max(end, f.end);
    }
    firstIsPair = !files.empty() && files.front().isPair;
    if (files.empty())
        return 0;

    if (!firstIsPair)
    {
        reader->name = files.front().path;
        if (partition_open(reader.get()) != 0)
        {
            logPrintf("ParImport: Parfile Error");
            return 0;
        }
        logPrintf("ParImport: Parfile loaded");
        // A length of -1 asks for the size alone. It is then checked against the file size, so a
        // damaged header cannot cause a huge allocation.
        const int xmlLength = partition_read_xml(reader.get(), nullptr, -1);
        if (xmlLength >= 1 && (int64_t) xmlLength <= reader->fileSize)
        {
            std::vector<char> xml((size_t) xmlLength);
            const int n = partition_read_xml(reader.get(), xml.data(), xmlLength);
            if (n >= 1)
                readLensInfo(validUtf8Text(xml.data(), (size_t) n));
            return (int) files.size();
        }
        // The order matters: readPictureTitles replaces titles that equal the default, so defaults
        // must exist by then. It runs after the lens record because a camera list found there
        // rebuilds all titles.
        if (cameraTitles.isEmpty())
            addDefaultTitles(false);
        readFirstRecordLens();
        readPictureTitles(files.front().cameraMask);
    }
    else if (cameraTitles.isEmpty())
        addDefaultTitles(false);
    return (int) files.size();
}

// Looks for "Site-Id" in the first siteIdScanEntries records of each partition and returns the
// first id that is not empty. Pairs are skipped, and a partition that fails to open ends the
// search. The shared reader is reopened here, so afterwards it need not hold the first file.
juce::String ParImport::importFile()
{
    std::vector<uint8_t> record(replayFrameLimit);
    for (const auto& f : files)
    {
        if (f.isPair)
            continue;
        reader->name = f.path;
        if (partition_open(reader.get()) != 0)
        {
            logPrintf("ParImport: Parfile Error");
            return {};
        }
        const int entries = std::min(reader->entryCount(), siteIdScanEntries);
        for (int e = 0; e < entries; ++e)
        {
            int flags = 0, length = 0;
            reader->ops->get(reader->entry(e), 0, nullptr, &length, nullptr, nullptr, &flags, nullptr);
            // One of these bits is enough for the record to be examined.
            if (!((uint32_t) flags & mpeg4PictureFlags))
                continue;
            reader->currentEntry = e;
            const int n = partition_read_entry(reader.get(), record.data(), record.size());
            if (n <= 8 || n != std::min(length, replayFrameLimit) || n < recordlayout::pictureHeaderSize
                || getLE32(record.data()) != recordlayout::pictureMagic)
                continue;
            // The comment length comes from the record itself, so it is limited to the bytes that
            // follow the header.
            const size_t comment = std::min<size_t>(getLE32(record.data() + recordlayout::picCommentLength),
                                                    (size_t) n - recordlayout::pictureHeaderSize);
            const std::string text(reinterpret_cast<const char*>(record.data()) + recordlayout::pictureHeaderSize,
                                   comment);
            std::string id;
            const auto at = text.find("Site-Id");
            if (at != std::string::npos)
            {
                // 7 is the length of "Site-Id", and the colon must follow directly. "Site-Id:Shop
                // 7\r\n" has the colon at 7 and the line feed at 15, so 7 characters are taken
                // from position 8 and the CR is then dropped, leaving "Shop 7". Without a line
                // feed, maxSiteIdLength alone limits the id.
                const size_t colon = at + 7;
                if (colon < text.size() && text[colon] == ':')
                {
                    const size_t lf = text.find('\n', colon + 1);
                    id = text.substr(colon + 1, std::min<size_t>(lf == std::string::npos ? std::string::npos
                                                                                          : lf - colon - 1,
                                                                 maxSiteIdLength));
                    // Device lines end CR LF; the CR is not part of the id.
                    while (!id.empty() && (id.back() == '\r' || id.back() == 0))
                        id.pop_back();
                }
                else
                    logPrintf("findparam, no ':' in string");
            }
            logPrintf("Detected Site-Id %s", id.c_str());
            if (!id.empty())
                return juce::String(id);
        }
    }
    return {};
}

juce::var ParImport::createSiteEntry(const juce::StringArray& paths)
{
    const juce::String pattern = datePattern ? datePattern() : juce::String("%d-%m-%Y");
    // processFiles and the step below fill these only while they are empty, so leftovers of an
    // earlier call would pass into the new entry.
    cameraTitles.clear();
    lensTexts.clear();
    siteId.clear();
    if (processFiles(paths) == 0)
        return {};

    // Times are UTC, and the date is that of the start alone. A start of 3600 and an end of 7200
    // end the name with "01:00-02:00".
    const juce::String name = formatUtc(start, pattern.toRawUTF8(), 18) + "-" + formatUtc(start, "%H:%M", 5) + "-"
                              + formatUtc(end, "%H:%M", 5);
    // An id from the xml comes first, then one found in the records, and last a made-up one from
    // the name, so the entry never has an empty id.
    if (siteId.isEmpty())
        siteId = importFile();
    if (siteId.isEmpty())
        siteId = (anyPair ? "VidIdx-" : "Par-") + name;

    uint64_t mask = cameraMask;
    // When peeking gave no cameras, the data header of the partition held by the reader is asked
    // instead. Pairs have no such header.
    if (mask == 0 && !anyPair)
        mask = partition_video_camera_mask(reader->dataHeader);

    juce::Array<juce::var> cameras;
    for (int n = 1; n <= juce::jmin(cameraTitles.size(), titleCount); ++n)
    {
        // Bit n - 1 stands for camera n, so a mask of 5 lists cameras 1 and 3.
        if (!((mask >> (n - 1)) & 1))
            continue;
        auto* cam = new juce::DynamicObject();
        cam->setProperty("site_id", siteId);
        cam->setProperty("phys_camera_num", n);
        cam->setProperty("alias_camera_num", n);
        cam->setProperty("title", cameraTitles[n - 1]);
        cam->setProperty("camconfig", juce::String());
        cam->setProperty("telemetry", false);
        cam->setProperty("remote_focus", 0);
        cam->setProperty("coax_osd", 0);
        // The lens texts may be empty as a list; StringArray then returns an empty string for the
        // index, and the lens becomes void.
        const juce::String lens = lensTexts[n - 1];
        cam->setProperty("lens", lens.isNotEmpty() ? parseUntrustedJson(lens) : juce::var());
        cameras.add(juce::var(cam));
    }
    juce::Array<juce::var> paths2;
    for (const auto& f : files)
        paths2.add(juce::String(f.isPair ? f.idxPath : f.path));

    auto* o = new juce::DynamicObject();
    o->setProperty("site_id", siteId);
    o->setProperty("name", name);
    o->setProperty("db_proxy", 0);
    o->setProperty("url", juce::String());
    o->setProperty("connection_legacy", 1);
    o->setProperty("connection_https", 0);
    o->setProperty("live_cam", "0,0");
    o->setProperty("telm_mask", "0");
    o->setProperty("files", paths2);
    o->setProperty("timeline", (juce::int64) start);
    // Both values are widened to signed 64 bits before subtracting, so the result cannot wrap as a
    // 32-bit unsigned difference would.
    o->setProperty("duration", (juce::int64) end - (juce::int64) start);
    o->setProperty("cameraList", cameras);
    return juce::var(o);
}

juce::var parImportServerAddRequest(const juce::var& entry)
{
    auto* source = entry.getDynamicObject();
    if (source == nullptr)
        return {};
    // Works on a clone, so the added properties do not appear in the caller's entry. The returned
    // var holds its own reference and keeps the clone alive.
    juce::DynamicObject::Ptr o = source->clone();
    o->setProperty("servtype", 1);
    o->setProperty("type", "SiteDatabase");
    o->setProperty("origin", "MainActions");
    o->setProperty("action", "server_add");
    return juce::var(o.get());
}
