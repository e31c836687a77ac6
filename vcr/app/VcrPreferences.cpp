/*
 * Carries preferences between the settings file, the command line and the exported player's
 * arguments. Stored and command-line input both become lists of VcrPreferenceValue, which
 * applyPreferenceValue can put into a VcrPreferences. Integers from both sources go through
 * parseParameterInteger, so they obey the same syntax. The store holds the properties in memory
 * from its construction on, and write() is what brings them to disk.
 */
#include "VcrPreferences.h"
#include "FileRead.h"
#include "FileWrite.h"
#include "Utilities.h"
#include <cctype>
#include <cstdio>
#include <climits>

VcrPreferences VcrPreferences::withFolder(const juce::String& programFolder)
{
    VcrPreferences p;
    p.initialDir = programFolder;
    p.exportDest = programFolder;
    p.captureDest = programFolder;
    return p;
}

// This just builds the path; the folders are created by VcrSettingsStore::write.
juce::File vcrSettingsFile(const juce::String& programName)
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Software")
        .getChildFile("Quillon")
        .getChildFile(programName)
        .getChildFile("VcrControl.settings");
}

namespace
{
juce::PropertiesFile::Options storeOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;   // values reach the file only through write()
    options.commonToAllUsers = false;
    return options;
}

// On failure out keeps its value. Stored numbers may be hexadecimal as on the command line, so
// "$10" reads as 16.
bool isStoredInteger(const juce::String& text, int& out)
{
    auto parsed = parseParameterInteger(text.toStdString());
    if (! parsed.has_value())
        return false;
    out = *parsed;
    return true;
}
}

VcrSettingsStore::VcrSettingsStore(const juce::File& f) : file(f)
{
    // The framework's reader descends once per nested element, so a file nested deeper than the
    // stack holds would end the program at every start: the file reaches it only once the
    // bounded reader has read it as XML. A file it refuses is not read at all.
    // Only a regular file of a size settings have is read (the framework's own reader would wait
    // on a named pipe for ever).
    juce::String text;
    // A missing or empty file is not marked unreadable: it simply holds no values, and the first
    // write needs no backup.
    if (file.exists() && (readOwnTextFile(file, text, 1024 * 1024).failed() || (text.isNotEmpty() && parseUntrustedXml(text) == nullptr)))
        unreadable = true;
    // With a null File the properties start empty, so read() answers the current values and
    // readDefaultKey() an empty string.
    properties = std::make_unique<juce::PropertiesFile>(unreadable ? juce::File() : file, storeOptions());
}

juce::String VcrSettingsStore::readDefaultKey() const
{
    const auto key = properties->getValue("DefaultKey");
    // A key of another length is treated as if none were stored.
    return key.length() == 16 ? key : juce::String();
}

// A missing value is answered with its current one, so a full read gives 18 entries. If
// CaptureType held "abc", the answer would end after the 12 entries before it, and the later
// settings would keep what the caller has.
std::vector<VcrPreferenceValue> VcrSettingsStore::read(const VcrPreferences& current) const
{
    std::vector<VcrPreferenceValue> values;
    bool stopped = false;
    auto readInt = [&](VcrPreferenceKey key, const char* name, int fallback, int item = 0) {
        if (stopped)
            return;
        int number = fallback;
        // The key is tested first, because the empty text of a missing value would fail the
        // conversion and stop the reading.
        if (properties->containsKey(name) && ! isStoredInteger(properties->getValue(name), number))
        {
            stopped = true;
            return;
        }
        values.push_back({ key, item, number, {} });
    };
    auto readText = [&](VcrPreferenceKey key, const char* name, const juce::String& fallback) {
        if (stopped)
            return;
        values.push_back({ key, 0, 0, properties->getValue(name, fallback) });
    };

    readInt(VcrPreferenceKey::aspect, "Aspect", current.aspect);
    readInt(VcrPreferenceKey::embedded, "Embedded", current.embedded);
    readInt(VcrPreferenceKey::vsd, "VSD", current.vsd);
    readInt(VcrPreferenceKey::speedUnits, "SpeedUnits", current.speedUnits);
    for (int i = 0; i < vcrEmbeddedItemCount; ++i)
        readInt(VcrPreferenceKey::embeddedItem, vcrEmbeddedItemKeys[i], current.embeddedItems[(size_t) i], i);
    readInt(VcrPreferenceKey::captureType, "CaptureType", current.captureType);
    readText(VcrPreferenceKey::initialDir, "InitialDir", current.initialDir);
    readInt(VcrPreferenceKey::dateFormat, "DateFormat", current.dateFormat);
    readText(VcrPreferenceKey::exportDest, "ExportDest", current.exportDest);
    readText(VcrPreferenceKey::captureDest, "CaptureDest", current.captureDest);
    readInt(VcrPreferenceKey::multiLimit, "MultiLimit", current.multiLimit);
    return values;
}

juce::Result VcrSettingsStore::write(const VcrPreferences& p)
{
    if (unreadable)
    {
        // The old text lives on in the copy; the store starts anew on its path without reading
        // the old text again.
        if (file.existsAsFile() && (copyAsideAsBackup(file) == juce::File() || ! file.deleteFile()))
            return juce::Result::fail("cannot keep " + file.getFullPathName() + " aside");
        // PropertiesFile loads its file on construction, so the old file must be gone by now.
        properties = std::make_unique<juce::PropertiesFile>(file, storeOptions());
        unreadable = false;
    }
    // Values not set here, such as DefaultKey, stay in the loaded properties and are saved along
    // with the rest.
    properties->setValue("InitialDir", juce::var(p.initialDir));
    properties->setValue("ExportDest", juce::var(p.exportDest));
    properties->setValue("CaptureDest", juce::var(p.captureDest));
    properties->setValue("Aspect", juce::var(p.aspect));
    properties->setValue("Embedded", juce::var(p.embedded));
    properties->setValue("VSD", juce::var(p.vsd));
    properties->setValue("SpeedUnits", juce::var(p.speedUnits));
    for (int i = 0; i < vcrEmbeddedItemCount; ++i)
        properties->setValue(vcrEmbeddedItemKeys[i], juce::var(p.embeddedItems[(size_t) i]));
    properties->setValue("CaptureType", juce::var(p.captureType));
    properties->setValue("DateFormat", juce::var(p.dateFormat));
    properties->setValue("MultiLimit", juce::var(p.multiLimit));
    // The folder may not exist at the first write; createDirectory also succeeds when it is
    // already there.
    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail("cannot create " + file.getParentDirectory().getFullPathName());
    if (! properties->save())
        return juce::Result::fail("cannot write " + file.getFullPathName());
    return juce::Result::ok();
}

void applyPreferenceValue(VcrPreferences& p, const VcrPreferenceValue& v)
{
    switch (v.key)
    {
        case VcrPreferenceKey::aspect: p.aspect = v.number; break;
        case VcrPreferenceKey::embedded: p.embedded = v.number; break;
        case VcrPreferenceKey::vsd: p.vsd = v.number; break;
        case VcrPreferenceKey::speedUnits: p.speedUnits = v.number; break;
        case VcrPreferenceKey::embeddedItem:
            // The index addresses an array of eight, so a value with an item outside 0..7 is
            // dropped.
            if (v.item >= 0 && v.item < vcrEmbeddedItemCount)
                p.embeddedItems[(size_t) v.item] = v.number;
            break;
        case VcrPreferenceKey::captureType: p.captureType = v.number; break;
        case VcrPreferenceKey::initialDir: p.initialDir = v.text; break;
        case VcrPreferenceKey::dateFormat: p.dateFormat = v.number; break;
        case VcrPreferenceKey::exportDest: p.exportDest = v.text; break;
        case VcrPreferenceKey::captureDest: p.captureDest = v.text; break;
        case VcrPreferenceKey::multiLimit: p.multiLimit = v.number; break;
    }
}

// Both scan sets need at least one character, so "=5" and "Aspect=" fail and leave key and value
// as they were. The value may hold further '=' signs: "a=b=c" gives "a" and "b=c". A key over 99
// characters fails, because the scan then meets no '=', while a longer value is cut to its first
// 99. Blanks are kept, so "Aspect =1" has the key "Aspect " with its blank.
bool splitParameter(const std::string& argument, std::string& key, std::string& value)
{
    char k[100] = {}, val[100] = {};
    // The width 99 leaves room for the closing null in the buffers of 100.
    if (std::sscanf(argument.c_str(), "%99[^=]=%99[^\n]", k, val) != 2)
        return false;
    key = k;
    value = val;
    return true;
}

// The sign comes before the base prefix: "-0x1F" is read as 1 * 16 + 15 = 31 and answered as -31.
// Blanks are skipped at the front only, so "12 " is refused like "12a".
std::optional<int> parseParameterInteger(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$')
    {
        base = 16;
        ++i;
    }
    else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
    {
        base = 16;
        i += 2;
    }
    // Refuses text without digits: an empty one, a lone sign, "$" or "0x".
    if (i >= text.size())
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i)
    {
        // The character functions need a value in the range of unsigned char; a plain negative
        // char would be undefined behaviour.
        const int c = (unsigned char) text[i];
        int digit;
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = std::tolower(c) - 'a' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
        // One more than INT_MAX is let through because -2147483648 is valid; the positive
        // 2147483648 is refused by the range check after the sign. Stopping here also keeps a long
        // row of digits from overflowing the long long.
        if (value > (long long) INT_MAX + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    return (int) value;
}

// The number is converted after the key has matched, so "Foo=abc" is an ignored key and not a bad
// number. VSD, MultiLimit and the folders are not in the table and cannot be set this way. Out is
// written only for applied.
VcrParamOutcome parameterValue(const std::string& key, const std::string& valueText, VcrPreferenceValue& out)
{
    struct Entry { const char* name; VcrPreferenceKey key; int item; };
    // The item numbers must match the positions in vcrEmbeddedItemKeys, since both index the same
    // embeddedItems array.
    static const Entry entries[] = {
        { "Aspect", VcrPreferenceKey::aspect, 0 },
        { "DateFormat", VcrPreferenceKey::dateFormat, 0 },
        { "Embedded", VcrPreferenceKey::embedded, 0 },
        { "SpeedUnits", VcrPreferenceKey::speedUnits, 0 },
        { "GpsTimedate", VcrPreferenceKey::embeddedItem, 0 },
        { "GpsLat", VcrPreferenceKey::embeddedItem, 1 },
        { "GpsLong", VcrPreferenceKey::embeddedItem, 2 },
        { "GpsSpeed", VcrPreferenceKey::embeddedItem, 3 },
        { "GpsCourse", VcrPreferenceKey::embeddedItem, 4 },
        { "GpsZone", VcrPreferenceKey::embeddedItem, 5 },
        { "GpsTacho", VcrPreferenceKey::embeddedItem, 6 },
        { "VehicleData", VcrPreferenceKey::embeddedItem, 7 },
        { "CaptureType", VcrPreferenceKey::captureType, 0 },
    };
    for (const auto& e : entries)
    {
        if (key != e.name)
            continue;
        auto number = parseParameterInteger(valueText);
        if (! number.has_value())
            return VcrParamOutcome::badNumber;
        out = { e.key, e.item, *number, {} };
        return VcrParamOutcome::applied;
    }
    return VcrParamOutcome::ignoredKey;
}

// The first bad number ends the parsing, but the values before it stay in the result. With
// "Aspect=0", "Embedded=x" and "DateFormat=1" the caller gets aspect 0 and an error about 'x', and
// the third argument is neither logged nor applied.
VcrCommandLine parseVcrCommandLine(const std::vector<std::string>& arguments)
{
    VcrCommandLine result;
    if (arguments.empty())
    {
        result.logLines.push_back("No ParamStrs");
        return result;
    }
    result.logLines.push_back("ParamStrs :- " + juce::String((int) arguments.size()));
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        // Logged before it is split, so an ignored or faulty argument shows in the log too. The
        // numbering starts at 1.
        result.logLines.push_back("ParamStr(" + juce::String((int) i + 1) + ") " + juce::String(arguments[i]));
        std::string key, value;
        if (! splitParameter(arguments[i], key, value))
            continue;
        // The key has no default of its own, so aspect merely fills the place until parameterValue
        // writes v.
        VcrPreferenceValue v { VcrPreferenceKey::aspect };
        switch (parameterValue(key, value, v))
        {
            case VcrParamOutcome::applied: result.values.push_back(v); break;
            case VcrParamOutcome::ignoredKey: break;
            case VcrParamOutcome::badNumber:
                result.error = "'" + juce::String(value) + "' is not a valid integer value";
                return result;
        }
    }
    return result;
}

// The names are ones parameterValue knows, so parseVcrCommandLine can read the text back once it
// is split at the blanks. The defaults give " Aspect=1 Embedded=0 DateFormat=0 SpeedUnits=0
// CaptureType=0".
juce::String buildPlayerArguments(const VcrPreferences& p)
{
    juce::String text;
    text << " Aspect=" << p.aspect << " Embedded=" << p.embedded << " DateFormat=" << p.dateFormat
         << " SpeedUnits=" << p.speedUnits;
    // The eight item values are left out while embedded data is off.
    if (p.embedded != 0)
        for (int i = 0; i < vcrEmbeddedItemCount; ++i)
            text << " " << vcrEmbeddedItemKeys[i] << "=" << p.embeddedItems[(size_t) i];
    text << " CaptureType=" << p.captureType;
    return text;
}
