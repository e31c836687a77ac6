// JPEG scan and comment block parser on arbitrary bytes.
#include "FormatFuzzSupport.h"
#include "PictureHeader.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    formatfuzz::silenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy: the scan may rewrite densities, and reads past the end must show.
    std::unique_ptr<uint8_t[]> jpeg(new uint8_t[size == 0 ? 1 : size]);
    if (size > 0)
        std::memcpy(jpeg.get(), data, size);

    kavro::PictureHeader header;
    std::string extra;
    const int offset = kavro::parseImageComment(jpeg.get(), header, size, &extra);
    if (offset >= 0 && ((size_t) offset > size || (size_t) offset + header.pictureSize > size))
        __builtin_trap();
    if (header.title[30] != 0 || header.alarmText[30] != 0 || header.locale[29] != 0)
        __builtin_trap();

    kavro::PictureHeader fromText = kavro::makeClearedHeader();
    kavro::parseImageCommentBlock(reinterpret_cast<const char*>(data), size, fromText, &extra);
    std::string value;
    kavro::findparam("Alias", extra, value);
    if (value.size() > 20)
        __builtin_trap();
    return 0;
}
