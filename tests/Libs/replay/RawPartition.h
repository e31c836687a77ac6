/*
 * Builds partition files byte by byte in memory, so that tests can feed a reader layouts of their
 * own choosing. The section builders each return one section as bytes, a caller wraps these in
 * Section values, and assemble() joins them behind a file header and section table. Nothing is
 * validated, so contradictory sizes, counts and offsets pass straight through.
 */
#pragma once
#include "PartitionFile.h"
#include "ReplayFixtures.h"
#include <cstring>

// Hand-assembled partitions for layouts the writer never produces (index kinds 1-4,
// optional sections, odd tables), laid out in the order the sections are given.
namespace rawpartition
{
using replayfixtures::Bytes;

struct Section
{
    uint32_t type = 0;
    Bytes bytes;
    // These flags blank only the table entry; the section's bytes are still placed in the file.
    bool zeroOffset = false;
    bool zeroSize = false;
};

inline void put32(Bytes& b, size_t at, uint32_t v) { replayfixtures::putLe32(b, at, v); }
// Low byte first; at() throws if the field would run past the buffer.
inline void put16(Bytes& b, size_t at, uint16_t v)
{
    b.at(at) = (uint8_t) v;
    b.at(at + 1) = (uint8_t) (v >> 8);
}

// A data section: header ("DAT", count, times, masks) and the records; `offsets`
// receives each record's offset from the section's start.
inline Bytes dataSection(const std::vector<Bytes>& records, std::vector<uint32_t>* offsets = nullptr,
                         uint32_t maskCount = 24)
{
    Bytes s(partitionDataHeaderSize, 0);
    std::memcpy(s.data(), "DAT", 4);
    put32(s, 4, (uint32_t) records.size());
    // Only the stored number changes with maskCount: the header keeps its fixed size, and times
    // and masks stay zero.
    put32(s, 28, maskCount);
    for (const auto& r : records)
    {
        // Taken before the record is appended, so the first offset equals the data header size.
        if (offsets != nullptr)
            offsets->push_back((uint32_t) s.size());
        s.insert(s.end(), r.begin(), r.end());
    }
    return s;
}

inline Bytes indexSection(uint32_t kind, uint32_t entrySize, const std::vector<Bytes>& entries, uint32_t skip = 0,
                          const char* magic = "IDX")
{
    Bytes s(partitionIndexHeaderSize, 0);
    std::memcpy(s.data(), magic, 4);
    put32(s, 4, (uint32_t) entries.size());
    put32(s, 8, entrySize);
    put32(s, 16, kind);
    put32(s, 20, skip);
    // The filler separates the header from the first entry, and its non-zero bytes show up if a
    // reader ignores skip.
    s.resize(s.size() + skip, 0xCC);
    for (auto e : entries)
    {
        // Each entry is a copy, cut or zero-padded to entrySize, so the entries keep an even
        // stride.
        e.resize(entrySize, 0);
        s.insert(s.end(), e.begin(), e.end());
    }
    return s;
}

inline Bytes optionalSection(const char* magic, const std::string& payload, uint32_t gap = 0)
{
    Bytes s(partitionSectionHeaderSize, 0);
    std::memcpy(s.data(), magic, 4);
    put32(s, 4, (uint32_t) payload.size());
    // The payload starts gap bytes after the header, and the size field counts the payload without
    // the gap.
    put32(s, 16, gap);
    s.resize(s.size() + gap, '#');
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// Kind-1 entry (16 bytes).
inline Bytes kind1Entry(uint32_t offset, uint32_t length, uint32_t seconds, uint16_t ms, uint8_t camera, uint8_t flags)
{
    Bytes e(16, 0);
    put32(e, 0, offset);
    put32(e, 4, length);
    put32(e, 8, seconds);
    put16(e, 12, ms);
    e[14] = camera;
    e[15] = flags;
    return e;
}

inline Bytes assemble(uint32_t partitionKind, const std::vector<Section>& sections, uint32_t start = 0,
                      uint32_t end = 0)
{
    // Reserving the whole table first makes file.size() the offset of the next section: with two
    // sections the first lands at 28 + 2 * 12 = 52.
    Bytes file(partitionFileHeaderSize + partitionSectionEntrySize * sections.size(), 0);
    std::memcpy(file.data(), "PAR", 4);
    put32(file, 4, partitionKind);
    put32(file, 8, start);
    put32(file, 12, end);
    put32(file, 24, (uint32_t) sections.size());
    for (size_t i = 0; i < sections.size(); ++i)
    {
        const size_t e = partitionFileHeaderSize + partitionSectionEntrySize * i;
        put32(file, e, sections[i].type);
        put32(file, e + 4, sections[i].zeroOffset ? 0 : (uint32_t) file.size());
        put32(file, e + 8, sections[i].zeroSize ? 0 : (uint32_t) sections[i].bytes.size());
        file.insert(file.end(), sections[i].bytes.begin(), sections[i].bytes.end());
    }
    return file;
}
}
