/*
 * Turns camera runs into one partition file: it encodes a single series of MPEG-4 pictures, stamps
 * them for each run, merges the runs by time and passes the records to the partition writer.
 */
#include "VcrAppFixtures.h"
#include <algorithm>

namespace vcrappfixtures
{
std::filesystem::path writeRecording(const std::filesystem::path& base, const std::vector<CameraRun>& runs, int width,
                                     int height)
{
    using namespace replayfixtures;
    int most = 0;
    for (const auto& r : runs)
        most = std::max(most, r.seconds * r.framesPerSecond);
    // Every run takes pictures from index 0 of this series, so the longest run sets its length. At
    // least one picture is requested even without runs.
    const auto frames = encodeVideo(AV_CODEC_ID_MPEG4, width, height, std::max(most, 1));
    struct Timed { uint64_t at; RecordToWrite record; };
    std::vector<Timed> all;
    for (const auto& r : runs)
        for (int i = 0; i < r.seconds * r.framesPerSecond; ++i)
        {
            // At 5 frames a second, frame 7 is at 1400 ms: second start + 1, millisecond 400.
            const uint32_t ms = (uint32_t) (i * 1000 / r.framesPerSecond);
            const uint32_t t = r.start + ms / 1000;
            const auto& f = frames[(size_t) i];
            all.push_back({ (uint64_t) t * 1000 + ms % 1000,
                            pictureToWrite(r.camera0, t, ms % 1000, f.data, frameTypeFor(AV_CODEC_ID_MPEG4, f.key),
                                           recordKindFor(AV_CODEC_ID_MPEG4, f.key), (uint16_t) width, (uint16_t) height) });
        }
    // Frames with equal times keep the order of their runs.
    std::stable_sort(all.begin(), all.end(), [](const Timed& a, const Timed& b) { return a.at < b.at; });
    std::vector<RecordToWrite> records;
    for (auto& t : all)
        records.push_back(std::move(t.record));
    std::filesystem::create_directories(base.parent_path());
    writePartition(base, records);
    // The ending is appended as text, so a dot already in the base name stays.
    return std::filesystem::path(base.string() + ".par");
}
}
