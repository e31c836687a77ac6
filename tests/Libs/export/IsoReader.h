#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Reads an ISO 9660 image independently of the library that wrote it: the volume
// descriptors, and the directory tree of the primary and the Joliet hierarchy.
struct IsoEntry
{
    bool directory = false;
    uint32_t extent = 0;   // first sector
    uint32_t size = 0;     // bytes of this extent
};

struct IsoImageContents
{
    std::string error;                        // empty when the image was read
    std::string primaryVolumeId, jolietVolumeId;
    bool hasJoliet = false;
    // Joliet paths ("dload/a.par"), version suffix removed; directories too.
    std::map<std::string, IsoEntry> joliet;
    // Primary-hierarchy names as written ("DLOAD/A.PAR"), version suffix removed.
    std::map<std::string, IsoEntry> primary;
    std::vector<uint8_t> bytes;

    std::string fileText(const IsoEntry& entry) const;
};

IsoImageContents readIsoImage(const std::string& path);
