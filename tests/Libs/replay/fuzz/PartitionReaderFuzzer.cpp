// Feeds arbitrary bytes to the partition reader as a file: open, walk every entry
// through the cursor (with MPEG-4 header insertion), read the optional sections, and
// the same bytes as an .idx table.
#include "IdxFile.h"
#include "PartitionFile.h"
#include "ReplayCursor.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::string tempFile(const char* suffix)
{
    return "/tmp/replay-fuzz-" + std::to_string(::getpid()) + suffix;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return;
    if (size > 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string par = tempFile(".par");
    static const std::string vid = tempFile(".vid");
    static const bool cleanup = [] {
        std::atexit([] {
            std::remove(par.c_str());
            std::remove(vid.c_str());
        });
        return true;
    }();
    (void) cleanup;
    writeFile(par, data, size);

    uint32_t start = 0, end = 0;
    uint64_t mask = 0;
    partition_peek(par.c_str(), &start, &end, &mask);

    static std::vector<uint8_t> buffer(replayFrameBufferSize);
    ReplayCursor cursor;
    ReplayFileEntry entry;
    entry.path = par;
    entry.start = start;
    entry.end = end;
    cursor.setFiles({ entry });
    if (cursor.openFile(0) == 0)
    {
        for (int i = 0; i < 2000 && cursor.step(1, ~0u, ~0u) == 0; ++i)
            cursor.readFrame(buffer.data(), buffer.size());
        cursor.gotoTime(start + (end - start) / 2, 0);
        cursor.readFrame(buffer.data(), buffer.size());
        PartitionFile& p = cursor.partition();
        char text[256];
        partition_read_xml(&p, text, (int) sizeof text);
        partition_read_dbf(&p, text, (int) sizeof text);
    }

    // The same bytes as a pair: the table from the input, the records from the input too.
    writeFile(vid, data, size);
    uint32_t s, e;
    int count = 0;
    idxfile_peek(par.c_str(), &s, &e, &mask, &count);
    ReplayFileEntry pair;
    pair.isPair = true;
    pair.path = pair.idxPath = par;
    pair.vidPath = vid;
    cursor.setFiles({ pair });
    if (cursor.openFile(0) == 0)
        for (int i = 0; i < 200 && cursor.step(1, ~0u, ~0u) == 0; ++i)
            cursor.readFrame(buffer.data(), buffer.size());
    return 0;
}
