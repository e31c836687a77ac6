#pragma once
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The replay tool's user preferences, the store that keeps them between runs and the
// key=value command line that overrides them for one run.

constexpr int vcrEmbeddedItemCount = 8;

struct VcrPreferences
{
    int aspect = 1;
    int embedded = 0;
    int vsd = 0;
    int speedUnits = 0;   // 0 knots, 1 km/h, 2 mph
    // GPS time and date, latitude, longitude, speed, course, zone, tacho, vehicle data.
    std::array<int, vcrEmbeddedItemCount> embeddedItems { 0, 1, 1, 1, 0, 0, 0, 0 };
    int captureType = 0;  // 0 WMV, 1 AVI
    juce::String initialDir;
    int dateFormat = 0;   // 0 day-month-year, 1 month-day-year, 2 year-month-day
    juce::String exportDest;
    juce::String captureDest;
    int multiLimit = 1;

    // Defaults with the three folders set to the program's folder.
    static VcrPreferences withFolder(const juce::String& programFolder);
};

// Names of the stored values, in the order they are read.
inline constexpr const char* vcrEmbeddedItemKeys[vcrEmbeddedItemCount] = {
    "GpsTimedate", "GpsLat", "GpsLong", "GpsSpeed", "GpsCourse", "GpsZone", "GpsTacho", "VehicleData"
};

// What one stored or command-line value sets. The transport form maps each to its setter.
enum class VcrPreferenceKey
{
    aspect, embedded, vsd, speedUnits, embeddedItem, captureType, initialDir, dateFormat,
    exportDest, captureDest, multiLimit
};

struct VcrPreferenceValue
{
    VcrPreferenceKey key;
    int item = 0;            // embedded-data item 0..7
    int number = 0;
    juce::String text;       // folders
};

// The settings store: the key "Software\Quillon\<program name>" becomes a folder of that
// path under the user's configuration folder, the section "VcrControl" a properties file
// in it, and the values keep their names.
juce::File vcrSettingsFile(const juce::String& programName);

class VcrSettingsStore
{
public:
    explicit VcrSettingsStore(const juce::File& file);
    const juce::File& getFile() const { return file; }

    // Reads the values over the given ones in the stored order. Reading stops at the first
    // value that is there but not of its type; what was read so far is answered.
    std::vector<VcrPreferenceValue> read(const VcrPreferences& current) const;
    // Writes every preference; false (with the reason) when the file could not be written.
    juce::Result write(const VcrPreferences& prefs);
    // The key of exported media when the settings hold one ("DefaultKey", 16 characters);
    // empty otherwise, which keeps the built-in default.
    juce::String readDefaultKey() const;

private:
    juce::File file;
    std::unique_ptr<juce::PropertiesFile> properties;
    bool unreadable = false;   // the file exists but did not parse
};

// Applies one value to the plain preference fields (the setters of the form do this too,
// besides ticking menus).
void applyPreferenceValue(VcrPreferences& prefs, const VcrPreferenceValue& value);

// One command-line argument "key=value": a key of up to 99 characters before the first '='
// and a value of up to 99 characters after it; both must be present.
bool splitParameter(const std::string& argument, std::string& key, std::string& value);

// The integer conversion the command line uses: optional blanks and sign, decimal digits or
// a "$"/"0x" hexadecimal number, nothing after it.
std::optional<int> parseParameterInteger(const std::string& text);

enum class VcrParamOutcome { applied, ignoredKey, badNumber };

// Looks the key up among the command-line keys (exact letter case) and converts the value.
VcrParamOutcome parameterValue(const std::string& key, const std::string& valueText, VcrPreferenceValue& out);

struct VcrCommandLine
{
    std::vector<VcrPreferenceValue> values;   // in argument order
    juce::String error;                       // a value that is not a whole number
    std::vector<juce::String> logLines;       // "No ParamStrs", "ParamStrs :- %d", "ParamStr(%d) %s"
};
VcrCommandLine parseVcrCommandLine(const std::vector<std::string>& arguments);

// The arguments the exported player gets in its autorun entry (each item begins with a blank).
juce::String buildPlayerArguments(const VcrPreferences& prefs);
