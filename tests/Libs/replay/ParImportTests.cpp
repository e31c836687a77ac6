/*
 * Checks the master index parser and ParImport against recordings that the tests write into
 * temporary directories. Fixtures build partitions, index and video pairs or a whole recorder
 * disk; their paths go to createSiteEntry or processFiles, and the assertions read the returned
 * entry and what the import object then holds. That object is reused within several tests, so a
 * new run has to replace the file list, times, cameras and titles of the run before it. Log checks
 * read the last line written, so they come straight after the call that logs.
 */
#include "IdxPairFixture.h"
#include "Logging.h"
#include "MasterIndex.h"
#include "ParImport.h"
#include "RawPartition.h"
#include "ReplayCursor.h"
#include "ReplayFixtures.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using namespace replayfixtures;
namespace raw = rawpartition;

namespace
{
// The picture is encoded on the first call and then shared, because these tests need a valid JPEG
// but never look at its pixels.
const Bytes& jpegData()
{
    static const Bytes data = encodeVideo(AV_CODEC_ID_MJPEG, 64, 48, 1)[0].data;
    return data;
}

// Drops the parser's return value, so a caller sees a failure through the fields of the result,
// such as complete or the number of records.
MasterIndex parse(const std::string& text)
{
    MasterIndex m;
    parseMasterIndex(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "vidctrl.dat", m);
    return m;
}

// New-style records have a fixed size of 64 bytes with no line ends. Padding with spaces puts the
// next record where the parser looks for it; a text longer than 64 bytes would be cut.
std::string block(const std::string& s)
{
    std::string b = s;
    b.resize(64, ' ');
    return b;
}

juce::StringArray paths(const std::vector<std::filesystem::path>& files)
{
    juce::StringArray a;
    for (const auto& f : files)
        a.add(f.string());
    return a;
}
}

// 130 records cross two folder borders, since a folder holds 64 files: numbers 0 to 63 go to
// DIR00000, 64 to 127 to DIR00001, and 129 / 64 = 2 gives DIR00002.
TEST(MasterIndex, NewStyleRecordsAndDirectories)
{
    // The first value announces the number of records and the sixth is the version.
    std::string text = block("130, 50, 129, 129, 130, 2");
    // Record i runs from 1000 + 10i to 1009 + 10i, so no start or end is zero. Record 7 alone gets
    // a 16-digit mask, which needs more than 32 bits.
    for (int i = 0; i < 130; ++i)
        text += block(std::to_string(1000 + i * 10) + ", " + std::to_string(1009 + i * 10) + ", 0, 0, "
                      + (i == 7 ? "0000000100000003" : "3"));
    const auto m = parse(text);
    EXPECT_TRUE(m.newStyle);
    EXPECT_TRUE(m.complete);
    EXPECT_EQ(m.version, 2);
    ASSERT_EQ(m.records.size(), 130u);
    // The mask text is hexadecimal: 0000000100000003 sets bit 32 from its upper half and bits 0
    // and 1 from its lower half.
    EXPECT_EQ(m.records[7].cameraMask, (1ull << 32) | 3);
    EXPECT_EQ(masterIndexRelativePath(m.records[0].number), "DIR00000/VID00000.PAR");
    EXPECT_EQ(masterIndexRelativePath(m.records[63].number), "DIR00000/VID00063.PAR");
    EXPECT_EQ(masterIndexRelativePath(m.records[64].number), "DIR00001/VID00064.PAR");
    EXPECT_EQ(masterIndexRelativePath(m.records[129].number), "DIR00002/VID00129.PAR");
}

TEST(MasterIndex, OldStyleSkipsZeroTimesAndStopsAtAMalformedRecord)
{
    // Of the five lines after the parameters, the second has a zero end time and is skipped, and
    // the fourth ends the parsing, so the valid line behind it is not listed.
    const auto m = parse("4 50 3 3 4\n100 109 0 0 3\n110 0 0 0 1\n120 129 0 0 FF\nbroken line\n140 149 0 0 1\n");
    EXPECT_FALSE(m.newStyle);
    EXPECT_FALSE(m.complete);
    ASSERT_EQ(m.records.size(), 2u);
    EXPECT_EQ(m.records[0].number, 0);
    // A skipped record still uses up its number. The path is made from this number, so closing the
    // gap would point the later records at the wrong files.
    EXPECT_EQ(m.records[1].number, 2);
    EXPECT_EQ(m.records[1].cameraMask, 0xFFu);
    EXPECT_NE(getLastLogLine().indexOf("Line in error: broken line"), -1);
}

TEST(MasterIndex, RefusesShortParameterLines)
{
    MasterIndex m;
    // Four parameters are one fewer than the five of the old-style text that parses above; the
    // new-style text below has four where six are expected.
    const std::string four = "1 2 3 4\n100 200 0 0 1\n";
    EXPECT_FALSE(parseMasterIndex(reinterpret_cast<const uint8_t*>(four.data()), four.size(), "x", m));
    EXPECT_NE(getLastLogLine().indexOf("Couldn't read old style control file parameters"), -1);
    const std::string newFour = block("1, 2, 3, 4") + block("100, 200, 0, 0, 1");
    EXPECT_FALSE(parseMasterIndex(reinterpret_cast<const uint8_t*>(newFour.data()), newFour.size(), "x", m));
    EXPECT_NE(getLastLogLine().indexOf("Couldn't read new style control file parameters"), -1);
    EXPECT_FALSE(parseMasterIndex(nullptr, 0, nullptr, m));
    // The same object went through all three refusals, so this also shows that a refused text
    // leaves no records behind.
    EXPECT_TRUE(m.records.empty());
    // More records announced than present: the list ends with what is there.
    const auto partial = parse(block("1000000, 50, 0, 0, 1, 2") + block("5, 6, 0, 0, 1"));
    // The announced million is no promise: one block of 64 bytes follows the parameters, and one
    // record comes out.
    EXPECT_EQ(partial.records.size(), 1u);
}

// A JPEG picture of a camera (0-based) whose header carries this title.
RecordToWrite titledPicture(int camera0, uint32_t time, const std::string& title)
{
    PictureSpec s;
    // The picture header counts cameras from 1, while the record handed to the writer counts from
    // 0, so both forms of the number are needed here.
    s.camera = camera0 + 1;
    s.frameType = 1;
    s.time = time;
    s.title = title;
    return { pictureRecord(s, jpegData()), time, camera0, 0 };
}

TEST(ParImport, OnePartitionWithoutSiteIdOrLensInformation)
{
    testsupport::TempDir dir("imp");
    // From 09:05 to 10:30 is 85 minutes, or 5100 seconds, which is the duration expected below.
    const uint32_t start = utc(2015, 3, 3, 9, 5), end = utc(2015, 3, 3, 10, 30);
    std::vector<RecordToWrite> r;
    // Pictures without titles: the cameras are named by their numbers.
    for (uint32_t t = start; t <= end; t += 1275)
    {
        // Steps of 1275 seconds fit four times into 5100, so there are five rounds and the last
        // one falls exactly on the end time.
        r.push_back(titledPicture(0, t, ""));
        r.push_back(titledPicture(1, t, ""));
    }
    r.push_back(titledPicture(1, end, ""));
    const auto files = writePartition(dir / "rec", r);

    ParImport import;
    const juce::var entry = import.createSiteEntry(paths(files));
    ASSERT_TRUE(entry.isObject());
    // The name joins the date, the start time and the end time. Without a recorded site id the
    // same text with a prefix serves as the id.
    EXPECT_EQ(entry["name"].toString(), "03-03-2015-09:05-10:30");
    EXPECT_EQ(entry["site_id"].toString(), "Par-03-03-2015-09:05-10:30");
    EXPECT_EQ((juce::int64) entry["timeline"], (juce::int64) start);
    EXPECT_EQ((int) entry["duration"], 5100);
    EXPECT_EQ(entry["url"].toString(), "");
    EXPECT_EQ((int) entry["connection_legacy"], 1);
    EXPECT_EQ(entry["live_cam"].toString(), "0,0");
    ASSERT_EQ(entry["files"].size(), 1);
    EXPECT_EQ(entry["files"][0].toString(), juce::String(files[0].string()));
    const auto* cams = entry["cameraList"].getArray();
    ASSERT_NE(cams, nullptr);
    ASSERT_EQ(cams->size(), 2);
    EXPECT_EQ((*cams)[0]["title"].toString(), "Camera 1");
    EXPECT_EQ((*cams)[1]["title"].toString(), "Camera 2");
    EXPECT_EQ((int) (*cams)[1]["phys_camera_num"], 2);
    // Without lens information the key holds a void value and not an empty object, so readers can
    // tell the two apart.
    EXPECT_TRUE((*cams)[0]["lens"].isVoid());
    EXPECT_FALSE((bool) (*cams)[0]["telemetry"]);
    // Keys in the documented order.
    const auto& props = entry.getDynamicObject()->getProperties();
    const char* order[] = { "site_id", "name", "db_proxy", "url", "connection_legacy", "connection_https",
                            "live_cam", "telm_mask", "files", "timeline", "duration", "cameraList" };
    // Must stop the test on a mismatch, because the loop below asks for properties by position.
    // The property set keeps the order of insertion, so the positions show the order in which keys
    // were set.
    ASSERT_EQ(props.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(props.getName(i).toString(), order[i]);

    import.datePattern = [] { return juce::String("%m-%d-%Y"); };
    // With the month first, 3 March still prints as 03-03-2015, so the name stays the same under
    // this pattern.
    EXPECT_EQ(import.createSiteEntry(paths(files))["name"].toString(), "03-03-2015-09:05-10:30");

    const auto request = parImportServerAddRequest(entry);
    EXPECT_EQ((int) request["servtype"], 1);
    EXPECT_EQ(request["action"].toString(), "server_add");
    EXPECT_EQ(request["origin"].toString(), "MainActions");
    // A void entry, which is what a failed import returns, gives a void request, so the result can
    // be passed on without a check in between.
    EXPECT_TRUE(parImportServerAddRequest({}).isVoid());
}

TEST(ParImport, PairsOrderAndNames)
{
    testsupport::TempDir dir("pairs");
    // The pair holds one picture of camera 2, counted from 0, at time 2000, followed by an entry
    // without bytes at time 2100.
    idxpair::write(dir / "A.IDX", dir / "A.vid",
                   { { pictureToWrite(2, 2000, 0, jpegData(), 1, 0).bytes, 2000, 0, 2, 1 }, { {}, 2100, 0, 0, 0 } });
    ParImport import;
    const auto entry = import.createSiteEntry({ (dir / "A.IDX").string() });
    ASSERT_TRUE(entry.isObject());
    EXPECT_TRUE(entry["site_id"].toString().startsWith("VidIdx-"));
    // The entry names just the index file. Its video file is found beside it and kept in vidPath
    // for the replay.
    EXPECT_EQ(entry["files"][0].toString(), juce::String((dir / "A.IDX").string()));
    ASSERT_EQ(import.fileList().size(), 1u);
    EXPECT_EQ(import.fileList()[0].vidPath, (dir / "A.vid").string());
    EXPECT_EQ(entry["cameraList"].size(), 1);
    // Camera index 2 is shown to users as number 3.
    EXPECT_EQ((int) entry["cameraList"][0]["phys_camera_num"], 3);

    // A.PAR is a partition; files with equal starts keep their order; order is by start.
    const auto late = writePartition(dir / "late", { pictureToWrite(0, 3000, 0, jpegData(), 1, 0) });
    const auto same1 = writePartition(dir / "s1", { pictureToWrite(0, 1000, 0, jpegData(), 1, 0) });
    const auto same2 = writePartition(dir / "s2", { pictureToWrite(1, 1000, 0, jpegData(), 1, 0) });
    // The partition now shares its stem with A.IDX and A.vid in the same folder, so the extension
    // has to decide that it is not a pair.
    std::filesystem::rename(late[0], dir / "A.PAR");
    // The starts are handed in as 3000, 1000, 1000. Sorting by start must be stable, so same2
    // stays ahead of same1 and A.PAR moves to the end.
    ASSERT_EQ(import.processFiles({ (dir / "A.PAR").string(), same2[0].string(), same1[0].string() }), 3);
    EXPECT_FALSE(import.fileList()[2].isPair);
    EXPECT_EQ(import.fileList()[0].path, same2[0].string());
    EXPECT_EQ(import.fileList()[1].path, same1[0].string());
    EXPECT_EQ(import.fileList()[2].path, (dir / "A.PAR").string());
    EXPECT_EQ(import.start, 1000u);
    EXPECT_EQ(import.end, 3000u);
    // Bits 0 and 1 stand for the cameras of these three partitions. Bit 2 from the pair imported
    // before is gone, because processFiles begins with a fresh list.
    EXPECT_EQ(import.cameraMask, 3u);

    // A first partition that cannot be opened gives no entry.
    EXPECT_TRUE(import.createSiteEntry({ (dir / "none.par").string() }).isVoid());
    EXPECT_NE(getLastLogLine().indexOf("ParImport: Parfile Error"), -1);
}

TEST(ParImport, LensInformationAndSiteId)
{
    testsupport::TempDir dir("lens");
    std::string cams;
    // 70 cameras exceed the 64 that are kept. The first has a title and a lens, the second an
    // empty title, and the others are empty elements.
    for (int c = 0; c < 70; ++c)
        cams += c == 0 ? "<cam><title>Gate</title><lens><lensType>FishEye</lensType><lensPitch>12</lensPitch>"
                         "<lensProjectedDiameterToSensorHeightRatio>0.9</lensProjectedDiameterToSensorHeightRatio>"
                         "</lens></cam>"
                       : c == 1 ? "<cam><title/></cam>" : "<cam/>";
    const std::string xml = "<root><info><siteId>Depot-7</siteId><cameraList>" + cams + "</cameraList></info></root>";
    ParImport import;
    import.readLensInfo(xml);
    EXPECT_EQ(import.siteId, "Depot-7");
    ASSERT_EQ(import.cameraTitles.size(), 64);
    EXPECT_EQ(import.cameraTitles[0], "Gate");
    // An empty title and a missing one both fall back to the camera's number, counted from 1.
    EXPECT_EQ(import.cameraTitles[1], "Camera 2");
    EXPECT_EQ(import.cameraTitles[63], "Camera 64");
    const auto lens = juce::JSON::parse(import.lensTexts[0]);
    // The lens type is turned from a word into a number, while pitch and ratio stay text; the long
    // ratio element gets the shorter key fisheyeWidthRatio.
    EXPECT_EQ((int) lens["lensType"], 1);
    EXPECT_EQ(lens["lensPitch"].toString(), "12");
    EXPECT_EQ(lens["fisheyeWidthRatio"].toString(), "0.9");
    // The XML has no such element, and the value reads as 0.
    EXPECT_EQ((int) lens["lensCentre"], 0);
    EXPECT_TRUE(import.lensTexts[1].isEmpty());

    // Through a partition's xml section: the lens object lands in the camera entry.
    std::vector<uint32_t> off;
    PictureSpec s;
    s.camera = 1;
    s.time = 500;
    const Bytes pic = pictureRecord(s, jpegData());
    const Bytes data = raw::dataSection({ pic }, &off);
    Bytes index = raw::indexSection(1, 16, { raw::kind1Entry(off[0], (uint32_t) pic.size(), 500, 0, 0, 0) });
    Bytes dataMasked = data;
    // The camera masks begin 32 bytes into the data section and take 8 bytes for each kind, so the
    // low word for kind 1 lies at 40. It has to be set before the section is copied into the file.
    raw::put32(dataMasked, 32 + 8 * 1, 1);   // camera 0 in kind 1
    const auto file = dir / "x.par";
    writeAll(file, raw::assemble(4, { { sectionData, dataMasked }, { sectionIndex, index },
                                      { sectionXml, raw::optionalSection("DNI", xml) } }, 500, 560));
    const auto entry = import.createSiteEntry({ file.string() });
    ASSERT_TRUE(entry.isObject());
    EXPECT_EQ(entry["site_id"].toString(), "Depot-7");
    // The XML describes 70 cameras, but the list follows the cameras recorded in the partition,
    // which is one.
    ASSERT_EQ(entry["cameraList"].size(), 1);
    EXPECT_EQ(entry["cameraList"][0]["title"].toString(), "Gate");
    EXPECT_EQ((int) entry["cameraList"][0]["lens"]["lensType"], 1);

    // Site id from an MPEG-4 picture's comment when there is no lens information.
    PictureSpec m;
    m.frameType = 5;
    m.time = 700;
    m.comment = "Version: 00.03\r\nSite-Id: North Yard\r\n";
    // The site id is in the second record; the JPEG before it carries none, so looking at the
    // first picture would not be enough.
    const auto withId = writePartition(dir / "id", { pictureToWrite(0, 690, 0, jpegData(), 1, 0),
                                                     { pictureRecord(m, Bytes { 0, 0, 1, 0xB6, 0 }), 700, 0, 2 } });
    const auto idEntry = import.createSiteEntry(paths(withId));
    // The value is taken from right behind the colon, so the space in front of the name stays part
    // of the id.
    EXPECT_EQ(idEntry["site_id"].toString(), " North Yard");
    // The same import object held "Gate" for this camera from the XML before; that title must not
    // leak into an entry for a file without XML.
    EXPECT_EQ(idEntry["cameraList"][0]["title"].toString(), "Cam") << "the title its pictures carry";
}

// A recording without an xml section (a download, a copied partition) names its cameras as their
// pictures do; a camera whose pictures carry no title keeps its number's name.
TEST(ParImport, CamerasAreNamedFromTheirPicturesWithoutAnXmlSection)
{
    testsupport::TempDir dir("imp-titles");
    std::vector<RecordToWrite> r;
    // Ten rounds with three cameras. Index 1 never records, so number 2 is absent from the
    // expected list.
    for (uint32_t t = 1000; t < 1100; t += 10)
    {
        r.push_back(titledPicture(0, t, "Front Gate"));
        r.push_back(titledPicture(2, t + 1, ""));
        r.push_back(titledPicture(3, t + 2, "Loading Bay"));
    }
    ParImport import;
    const auto entry = import.createSiteEntry(paths(writePartition(dir / "rec", r)));
    juce::StringArray titles;
    for (const auto& c : *entry["cameraList"].getArray())
        titles.add(c["phys_camera_num"].toString() + ":" + c["title"].toString());
    EXPECT_EQ(titles, juce::StringArray({ "1:Front Gate", "3:Camera 3", "4:Loading Bay" }));
}

// A synthetic recorder disk: master index, folders, several partitions and cameras; the
// import lists its files, and the cursor walks them as one recording.
TEST(ParImport, RecorderDisk)
{
    testsupport::TempDir dir("disk");
    DiskSpec spec;
    spec.files = 5;
    spec.cameras = { 0, 2, 5 };
    spec.start = utc(2021, 6, 1, 12, 0);
    // Index record 3 stands for no file, so four of the five are listed and the last one still
    // carries number 4 in its name.
    spec.emptyRecords = { 3 };
    makeRecorderDisk(dir.path(), spec);

    ParImport import;
    const auto& listed = import.AppendMasterIndex(juce::File(dir.path().string()));
    ASSERT_EQ(listed.size(), 4);
    EXPECT_TRUE(listed[3].endsWith("video/DIR00000/VID00004.PAR"));
    // Selecting the disk's video folder finds the index beside it.
    EXPECT_EQ(import.AppendMasterIndex(juce::File((dir / "video").string())).size(), 4);
    // A copy of its own, as listed is bound by reference to what the call on import returned.
    const juce::StringArray files = listed;

    const auto entry = import.createSiteEntry(files);
    ASSERT_TRUE(entry.isObject());
    EXPECT_EQ(entry["files"].size(), 4);
    EXPECT_EQ(entry["cameraList"].size(), 3);
    EXPECT_EQ((int) entry["cameraList"][2]["phys_camera_num"], 6);
    // The five files cover 10 seconds each, and 50 - 1 = 49. The gap left by record 3 does not
    // shorten this, because the duration runs from the first start to the last end.
    EXPECT_EQ((int) entry["duration"], 5 * 10 - 1);

    ReplayCursor cursor;
    cursor.setFiles(import.replayFiles());
    ASSERT_EQ(cursor.gotoTime(spec.start, 0), 0);
    // Starts at 1 because gotoTime already stands on the first picture, which step does not
    // deliver again.
    int pictures = 1;
    std::set<int> cameras = { cursor.camera };
    uint32_t last = cursor.seconds;
    while (cursor.step(1, ~0u, ~0u) == 0)
    {
        ++pictures;
        cameras.insert(cursor.camera);
        // Equal seconds are allowed: a file has 30 pictures in 10 seconds, so several share one.
        EXPECT_GE(cursor.seconds, last);
        last = cursor.seconds;
    }
    // Four files with 10 seconds and three cameras give 120 pictures, so the walk crosses file
    // borders and the gap without losing or repeating one.
    EXPECT_EQ(pictures, 4 * 10 * 3);
    EXPECT_EQ(cameras, std::set<int>({ 0, 2, 5 }));

    // findFiles sees the same partitions.
    EXPECT_EQ(import.findFiles(juce::File(dir.path().string())).size(), 4);
    // No master index anywhere: an empty list.
    EXPECT_EQ(import.AppendMasterIndex(juce::File((dir / "video" / "DIR00000").string())).size(), 0);
    EXPECT_NE(getLastLogLine().indexOf("Couldn't open"), -1);
}

TEST(ParImport, OldStyleRecorderDisk)
{
    testsupport::TempDir dir("olddisk");
    DiskSpec spec;
    spec.files = 2;
    spec.newStyle = false;
    spec.start = 100000;
    makeRecorderDisk(dir.path(), spec);
    ParImport import;
    EXPECT_EQ(import.AppendMasterIndex(juce::File(dir.path().string())).size(), 2);
}

// Recordings copied from recorder discs and between systems keep their names but not the case
// of their letters: "a.Par", "b.Idx" with "b.Vid", a disc whose folders and files came out in
// lower case. They are found as the upper- and lower-case names are.
TEST(ParImport, NamesAreMatchedWithoutRegardToCase)
{
    testsupport::TempDir dir("case");
    DiskSpec spec;
    spec.files = 3;
    spec.cameras = { 0 };
    spec.start = utc(2021, 6, 1, 12, 0);
    makeRecorderDisk(dir.path(), spec);
    namespace fs = std::filesystem;
    const auto video = dir / "video";
    // The folder is renamed first, so the two renames after it must already use its new name.
    // VID00002.PAR keeps its capitals, which leaves three spellings in one folder.
    fs::rename(video / "DIR00000", video / "dir00000");
    fs::rename(video / "dir00000" / "VID00000.PAR", video / "dir00000" / "vid00000.par");
    fs::rename(video / "dir00000" / "VID00001.PAR", video / "dir00000" / "Vid00001.Par");

    ParImport import;
    const auto listed = import.AppendMasterIndex(juce::File(dir.path().string()));
    ASSERT_EQ(listed.size(), 3);
    // A path put together from the index number alone would not exist on a file system that tells
    // cases apart, so the list has to carry the names found on disk.
    for (const auto& f : listed)
        EXPECT_TRUE(fs::exists(f.toStdString())) << f;
    EXPECT_TRUE(import.createSiteEntry(listed).isObject());
    EXPECT_EQ(import.fileList().size(), 3u);
    // Three files of 10 seconds each: 30 - 1 = 29.
    EXPECT_EQ(import.end - import.start, (uint32_t) (3 * 10 - 1));

    const auto loose = dir / "loose";
    fs::create_directories(loose);
    fs::rename(writePartition(loose / "a", { pictureToWrite(0, 5000, 0, jpegData(), 1, 0) })[0], loose / "a.Par");
    idxpair::write(loose / "b.Idx", loose / "b.Vid",
                   { { pictureToWrite(1, 2000, 0, jpegData(), 1, 0).bytes, 2000, 0, 1, 1 }, { {}, 2100, 0, 0, 0 } });
    auto found = import.findFiles(juce::File(loose.string()));
    // Sorting makes the comparison independent of the order in which the folder is read.
    found.sort(false);
    juce::StringArray expected;
    expected.add(juce::String((loose / "a.Par").string()));
    // The video half of the pair is not listed by itself; processFiles finds it again from the
    // index name, here with mixed case too.
    expected.add(juce::String((loose / "b.Idx").string()));
    EXPECT_EQ(found, expected);
    ASSERT_EQ(import.processFiles(found), 2);
    EXPECT_EQ(import.fileList()[0].vidPath, (loose / "b.Vid").string());
    EXPECT_EQ(import.start, 2000u);
    EXPECT_EQ(import.end, 5000u);
}

// Imports -> Folder on a drive: a link back up made the framework's walk list every partition
// again under each level of the link, and a folder that could not be read was passed over
// without a word. Links are not followed, and both are named. The walk runs as an ordinary
// user, for whom the locked folder really is shut.
TEST(ParImport, FindFilesFollowsNoLinkAndNamesWhatItLeftOut)
{
    namespace fs = std::filesystem;
    testsupport::TempDir dir("parwalk");
    const auto drive = dir / "drive";
    fs::create_directories(drive / "sub");
    writePartition(drive / "a", { pictureToWrite(0, 5000, 0, jpegData(), 1, 0) });
    writePartition(drive / "sub" / "b", { pictureToWrite(0, 6000, 0, jpegData(), 1, 0) });
    // The target is relative to the folder holding the link, so ".." leads from sub back to drive
    // and closes a loop.
    fs::create_directory_symlink("..", drive / "sub" / "up");
    const auto locked = drive / "locked";
    testsupport::makeUnreadableFolder(locked);

    ParImport import;
    juce::StringArray found, leftOut;
    testsupport::runAsOrdinaryUser([&] { found = import.findFiles(juce::File(drive.string()), &leftOut); });
    // Gives the owner access again, since a folder that its owner cannot read cannot be emptied
    // when the temporary directory is removed.
    fs::permissions(locked, fs::perms::owner_all);

    juce::StringArray expected;
    expected.add(juce::String((drive / "a.par").string()));
    expected.add(juce::String((drive / "sub" / "b.par").string()));
    // Compared without sorting, so the order counts as well: the partition in the top folder comes
    // before the one in sub.
    EXPECT_EQ(found, expected);
    EXPECT_EQ(leftOut.size(), 2) << leftOut.joinIntoString("\n");
    EXPECT_TRUE(leftOut.contains(juce::String((drive / "sub" / "up").string()) + ": symbolic link, not followed")) << leftOut.joinIntoString("\n");
    // Searched in the joined text, because the message may go on after "cannot be read", whereas
    // contains on the list needs the whole line to match.
    EXPECT_TRUE(leftOut.joinIntoString("\n").contains(juce::String(locked.string()) + ": cannot be read")) << leftOut.joinIntoString("\n");
}
