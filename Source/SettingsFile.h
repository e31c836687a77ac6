#pragma once
#include <juce_core/juce_core.h>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The values of "settings.json" and the rules by which they are written and read back.
// The main content component copies them from and to the objects that own them.

struct SettingsBounds
{
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const SettingsBounds&) const = default;
};

struct AlarmReceiverSettings
{
    int almport = 23;
    bool almenabled = false;
    int mcport = 9876;
    juce::String mcip = "239.192.80.80";
    bool menabled = false;
    // Hosts whose alarm connections are taken (addresses separated by commas or blanks);
    // empty takes them from any host.
    juce::String almAllowedHosts;
};

// Asset-server values; the password is held in clear and stored enciphered.
struct AssetServerSettings
{
    juce::String address;
    bool https = false;
    juce::String user;
    juce::String password;
    bool pollServerAvailability = false;
    int pollServerIntervalSeconds = 0;
    bool pollGpsInfo = false;
    int pollGpsIntervalSeconds = 0;
};

struct ApplicationSettings
{
    juce::String name = "settings";
    int ver = 1;
    std::optional<juce::String> worksheet;   // full path of the layout document, when there is one
    bool fullscreen = false;
    bool kioskMode = false;
    int menuHeight = 24;
    int layoutBarHeight = 24;
    juce::String schemeName;
    int httpRcvPort = 80;
    // Address the control server listens on; empty means every interface.
    juce::String httpRcvAddress;
    // Hosts whose SAP announcements are taken when sent to this host alone (IPv4 addresses,
    // separated by commas or blanks); announcements to the SAP group are always taken.
    juce::String sapAllowedHosts;
    // Peer consoles whose decoder views may drive this one through the control server
    // (addresses separated by commas or blanks); empty lets no other host in.
    juce::String httpPeerHosts;
    // Connections the control server keeps open at most, in all and from one host.
    int httpMaxSessions = 256;
    int httpMaxSessionsPerPeer = 32;
    int MaxReplayMultiwaySegs = 6;
    int MaxLiveMultiway_hi = 9;
    int MaxLiveMultiway_med = 16;
    int MaxLiveMultiway_lo = 36;
    std::optional<AlarmReceiverSettings> alarmReceiver;   // present while the alarm receiver exists
    std::optional<AssetServerSettings> assetServer;       // present while the asset-server client exists
    SettingsBounds nonFullScreenBounds { -1, -1, 1200, 720 };
    SettingsBounds fullScreenBounds { 0, 0, 1200, 720 };
    std::optional<juce::var> audioSettings;               // present while the audio object exists
    // Password that cameras selected by scripts are opened with ("scriptcamerapass", stored
    // enciphered); unset means the built-in default of the script functions.
    std::optional<juce::String> scriptCameraPassword;
    // Stored texts of "ams_password" and "scriptcamerapass" that this installation's key does
    // not decode: written back as they were read until a new password is set.
    juce::String unreadableAmsPassword, unreadableScriptCameraPassword;
};

// Builds the settings object in the file's key order. Passwords go through the stored-password transform.
juce::var settingsToVar(const ApplicationSettings& settings);

// What reading a settings object changes beyond the plain values.
struct SettingsReadOutcome
{
    std::optional<juce::String> schemeName;   // a string "schemeName" was given
    std::optional<juce::String> worksheet;    // an all-ASCII "worksheet" path was given
    bool multicastGroupGiven = false;         // "mcport" was non-zero, so "mcip" was taken
    std::optional<juce::var> audioSettings;   // an object "audiosettings" was given
};

// Applies a parsed settings object by the read-back rules: a key that is missing or has the
// wrong type leaves its value as it was, except the keys that are always read.
SettingsReadOutcome applySettingsVar(const juce::var& object, ApplicationSettings& settings);

// Reads and parses the file. Fails with "The file doesn't exist" for a missing file and with an
// empty message for text that is not JSON.
juce::Result readSettingsFile(const juce::File& file, juce::var& parsed);

// The file's text for a settings object: multi-line JSON.
juce::String settingsText(const juce::var& object);

// Writes the object as multi-line JSON through a temporary file and a rename.
juce::Result writeSettingsFile(const juce::File& file, const juce::var& object);

// Writes settings texts to the file on a thread of its own, each through a temporary file and a
// rename, so that a change of a setting is kept at once without its maker waiting on the disc. A
// text handed over while another is being written replaces any that still waits: the file ends
// with the latest. Each outcome goes to `written` on the writer's thread.
class SettingsFileWriter
{
public:
    using Written = std::function<void(const juce::Result&)>;
    SettingsFileWriter(const juce::File& file, Written written);
    // Writes what still waits, then ends.
    ~SettingsFileWriter();

    void write(const juce::String& text);
    // Returns once nothing waits and nothing is being written.
    void waitUntilWritten();

private:
    void run();

    const juce::File file;
    const Written written;
    std::mutex lock;
    std::condition_variable changed;
    std::optional<juce::String> waiting;
    bool writing = false, ending = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE(SettingsFileWriter)
};
