// Arbitrary bytes as a recorder's master index "vidctrl.dat".
#include "MasterIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MasterIndex index;
    if (parseMasterIndex(data, size, "vidctrl.dat", index))
        for (const auto& r : index.records)
            (void) masterIndexRelativePath(r.number);
    return 0;
}
