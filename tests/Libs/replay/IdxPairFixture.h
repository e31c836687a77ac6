#pragma once
#include "IdxFile.h"
#include "ReplayFixtures.h"
#include <filesystem>

// Writes an .idx/.vid pair: records into the .vid (picture headers with their six
// 16-bit words big-endian, as older recorders store them), one index entry each.
namespace idxpair
{
using replayfixtures::Bytes;

struct Entry
{
    Bytes record;      // little-endian picture or audio record (empty: an entry without a record)
    uint32_t seconds = 0;
    uint16_t ms = 0;
    uint8_t camera = 0;
    uint8_t flags = 0;
};

inline void write(const std::filesystem::path& idx, const std::filesystem::path& vid, const std::vector<Entry>& entries)
{
    Bytes table(idxTableSize, 0), data;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        uint8_t* t = table.data() + i * idxEntrySize;
        replayfixtures::putLe32(table, i * idxEntrySize, (uint32_t) data.size());
        replayfixtures::putLe32(table, i * idxEntrySize + 4, e.seconds);
        t[8] = (uint8_t) e.ms;
        t[9] = (uint8_t) (e.ms >> 8);
        t[10] = e.camera;
        t[11] = e.flags;
        Bytes r = e.record;
        if (r.size() >= 168 && replayfixtures::le32(r, 0) != 0x00ABCDEF)
            for (size_t off = 118; off <= 128; off += 2)
                std::swap(r[off], r[off + 1]);
        data.insert(data.end(), r.begin(), r.end());
    }
    replayfixtures::writeAll(idx, table);
    replayfixtures::writeAll(vid, data);
}
}
