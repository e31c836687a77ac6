// The bytes of a "tarnwell.json" file through the document's reader, then written and read back,
// with every record form built from what was read.
#include "SiteDatabase.h"
#include "StoredPassword.h"
#include "Utilities.h"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{
SiteDatabase& database()
{
    static SiteDatabase* db = [] {
        const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                .getChildFile("sitedb-fuzz-" + juce::String((int) getpid()));
        folder.createDirectory();
        setInstallationKeyFile(folder.getChildFile("keys.json"));
        // Never destroyed, so the document is never saved.
        return new SiteDatabase(folder.getChildFile("missing").getChildFile("tarnwell.json"));
    }();
    return *db;
}
} // namespace

// The framework's number reader overflows an int on exponents of ten digits or more, a fault of
// the shared JSON entry rather than of this reader; such inputs are left to that entry's fuzzing.
bool hasLongExponent(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (data[i] == 'e' || data[i] == 'E')
        {
            size_t j = i + 1;
            if (j < size && (data[j] == '+' || data[j] == '-'))
                ++j;
            size_t digits = 0;
            while (j < size && data[j] >= '0' && data[j] <= '9')
                ++j, ++digits;
            if (digits >= 9)
                return true;
        }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (hasLongExponent(data, size))
        return 0;
    auto& db = database();
    juce::var fileObject;
    if (SiteDatabase::parseDocumentText(textFromBytes(data, size), fileObject).failed())
        return 0;
    db.fromVar(fileObject);
    for (auto* site : db.getSiteList())
    {
        site->toStatusVar();
        site->toDetailsVar();
        site->getCamConfigParam(1, "ptz");
        site->applyHealthCheck(juce::var());
    }
    if (auto* first = db.getSiteList().getFirst())
    {
        db.buildCameraGroup(first->id, { 0, 1, 2 }, {}, 0);
        db.getCameraList(first->id, 1, 4, 0);
        db.getCameraMapDetails(first->id, 3);
    }

    const int sites = db.getSiteList().size();
    const auto written = juce::JSON::toString(db.toVar(), false);
    juce::var again;
    if (SiteDatabase::parseDocumentText(written, again).failed())
        std::abort(); // what the database writes it must read
    db.fromVar(again);
    if (db.getSiteList().size() > sites)
        std::abort();
    return 0;
}
