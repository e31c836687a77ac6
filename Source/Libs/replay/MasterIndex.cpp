#include "MasterIndex.h"
#include "Logging.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr size_t maxLineLength = 255;

// A bounded, NUL-terminated copy of one 64-byte block at `offset`.
std::string blockAt(const uint8_t* data, size_t size, size_t offset)
{
    if (offset >= size)
        return {};
    const size_t n = std::min<size_t>(masterIndexBlockSize, size - offset);
    std::string s(reinterpret_cast<const char*>(data + offset), n);
    return s.substr(0, std::strlen(s.c_str()));
}

// The line at `offset` (without its line feed); advances `offset` past it.
std::string lineAt(const uint8_t* data, size_t size, size_t& offset)
{
    if (offset >= size)
        return {};
    const auto* begin = data + offset;
    const auto* lf = static_cast<const uint8_t*>(std::memchr(begin, '\n', size - offset));
    const size_t length = lf != nullptr ? (size_t) (lf - begin) : size - offset;
    offset += length + (lf != nullptr ? 1 : 0);
    std::string s(reinterpret_cast<const char*>(begin), std::min(length, maxLineLength));
    return s.substr(0, std::strlen(s.c_str()));
}

uint64_t parseHexMask(const char* text)
{
    const size_t length = std::strlen(text);
    const size_t split = length > 8 ? length - 8 : 0;
    const std::string high(text, split);
    const std::string low(text + split);
    const uint64_t lo = std::strtoull(low.c_str(), nullptr, 16) & 0xFFFFFFFFu;
    const uint64_t hi = high.empty() ? 0 : std::strtoull(high.c_str(), nullptr, 16) & 0xFFFFFFFFu;
    return (hi << 32) | lo;
}
}

std::string masterIndexRelativePath(int number)
{
    char path[64];
    std::snprintf(path, sizeof path, "DIR%05d/VID%05d.PAR", number / masterIndexFilesPerDirectory, number);
    return path;
}

bool parseMasterIndex(const uint8_t* data, size_t size, const char* name, MasterIndex& out)
{
    out = {};
    if (data == nullptr)
        size = 0;
    if (name == nullptr)
        name = "";
    const std::string first = blockAt(data, size, 0);
    out.newStyle = first.find(',') != std::string::npos;
    size_t lineOffset = 0;
    int values = 0;
    if (out.newStyle)
    {
        values = std::sscanf(first.c_str(), "%d, %d, %d, %d, %d, %d", &out.fileCount, &out.fileSize, &out.fileNumber,
                             &out.lastWritten, &out.indexSize, &out.version);
        logPrintf("AppendMasterIndex: %s New style, cdelim=%d, nfiles=%d, file_size=%d, file_no=%d, last_write=%d, "
                  "index_size=%d, version=%d\n",
                  name, values, out.fileCount, out.fileSize, out.fileNumber, out.lastWritten, out.indexSize,
                  out.version);
    }
    else
    {
        const std::string line = lineAt(data, size, lineOffset).substr(0, masterIndexBlockSize);
        values = std::sscanf(line.c_str(), "%d %d %d %d %d", &out.fileCount, &out.fileSize, &out.fileNumber,
                             &out.lastWritten, &out.indexSize);
        logPrintf("AppendMasterIndex: %s Old delim, spdelim=%d, nfiles=%d, file_size=%d, file_no=%d, last_write=%d, "
                  "index_size=%d\n",
                  name, values, out.fileCount, out.fileSize, out.fileNumber, out.lastWritten, out.indexSize);
    }
    if (values < 5)
    {
        logPrintf("AppendMasterIndex: Couldn't read %s style control file parameters, cdelim = %d, spdelim = %d\n",
                  out.newStyle ? "new" : "old", out.newStyle ? values : 0, out.newStyle ? 0 : values);
        return false;
    }

    for (int i = 0; i < out.fileCount; ++i)
    {
        std::string text;
        long start = 0, end = 0, unused = 0;
        int unusedInt = 0, n = 0;
        uint64_t mask = 0;
        if (out.newStyle)
        {
            text = blockAt(data, size, (size_t) masterIndexBlockSize * (size_t) (i + 1));
            char maskText[17] = {};
            n = std::sscanf(text.c_str(), "%ld, %ld, %ld, %d, %16s", &start, &end, &unused, &unusedInt, maskText);
            mask = parseHexMask(maskText);
        }
        else
        {
            text = lineAt(data, size, lineOffset);
            unsigned int mask32 = 0;
            n = std::sscanf(text.c_str(), "%ld %ld %ld %d %X", &start, &end, &unused, &unusedInt, &mask32);
            mask = mask32;
        }
        if (n < 5)
        {
            logPrintf("AppendMasterIndex: Couldn't read control file parameters failed");
            logPrintf("AppendMasterIndex: Line in error: %s", text.c_str());
            return true;
        }
        if (start != 0 && end != 0)
            out.records.push_back({ i, start, end, mask });
    }
    out.complete = true;
    return true;
}
