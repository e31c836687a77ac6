// Feeds outside text to the decoders and parsers that read site lists, settings and device replies.
#include "Base64Lenient.h"
#include "SettingsFile.h"
#include "StoredPassword.h"
#include "Utilities.h"
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* raw = text.c_str();   // stops at an embedded zero, as the callers' texts do

    uint8_t out[127];
    const int n = base64DecodeLenient(raw, out, (int) sizeof(out));
    if (n < 0 || n > (int) sizeof(out))
        __builtin_trap();

    const auto asString = textFromBytes(raw, std::strlen(raw));
    urlDecode(asString).substring(0, 600);
    urlDecode(asString);
    toHexString(asString);
    parseCommaMask(asString, true);
    parseCommaMask(asString, false);
    parseIntList(asString);
    parseTimeOfDay(raw);
    hexDecodeToString(asString);

    static const std::array<uint8_t, 8> salt { 1, 2, 3, 4, 5, 6, 7, 8 };
    passwordCipher cipher(salt);
    cipher.decrypt("Abcdefghij12345678", asString);

    // A small fixed key keeps the transform fast; the value may be any length.
    static const PasswordKey key { "10001", "ffe000ff" };
    applyPasswordKey(asString.substring(0, 512), key);

    ApplicationSettings settings;
    settings.alarmReceiver = AlarmReceiverSettings();
    applySettingsVar(parseUntrustedJson(asString), settings);
    return 0;
}
