#pragma once
#include "ReplayFixtures.h"
#include <filesystem>
#include <vector>

// Partition files of real MPEG-4 pictures written with the partition writer.
namespace vcrappfixtures
{
struct CameraRun
{
    int camera0 = 0;   // camera number minus one
    uint32_t start = 0;
    int seconds = 10;
    int framesPerSecond = 5;
};

// Writes <base>.par with the runs' frames in time order; answers the file.
std::filesystem::path writeRecording(const std::filesystem::path& base, const std::vector<CameraRun>& runs,
                                     int width = 64, int height = 48);
}
