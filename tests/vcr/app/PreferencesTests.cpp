/*
 * Checks how player preferences are read and written: from command-line arguments, through the
 * settings file, and out again as the argument string for an exported player. Command-line parsing
 * and VcrSettingsStore::read both yield a list of VcrPreferenceValue, which the local helper lays
 * over a starting VcrPreferences, so the checks can look at the resulting fields. The settings
 * tests work on files in their own temporary folders. Where a value must survive saving, a second
 * store object reads it back, so it has to come through the file.
 */
#include "VcrPreferences.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace
{
// Applies the values in list order to a by-value copy, so the caller's preferences stay unchanged.
// A field that no value names keeps what p held, which is the built-in default when p is omitted.
VcrPreferences applied(const std::vector<VcrPreferenceValue>& values, VcrPreferences p = {})
{
    for (const auto& v : values)
        applyPreferenceValue(p, v);
    return p;
}
}

TEST(VcrCommandLine, ArgumentsAreSplitAtTheFirstEqualsSign)
{
    struct Case { std::string argument; bool ok; std::string key, value; };
    // The two length limits act differently: a key of 100 characters is refused outright, while a
    // value of 120 is accepted and cut to its first 99.
    const Case cases[] = {
        { "Aspect=0", true, "Aspect", "0" },
        { "Key=a=b", true, "Key", "a=b" },
        { "=1", false, "", "" },
        { "Aspect=", false, "", "" },
        { "Aspect", false, "", "" },
        { std::string(100, 'k') + "=1", false, "", "" },             // key longer than 99 characters
        { "K=" + std::string(120, '7'), true, "K", std::string(99, '7') },   // value cut at 99
    };
    for (const auto& c : cases)
    {
        std::string key, value;
        EXPECT_EQ(splitParameter(c.argument, key, value), c.ok) << c.argument;
        // After a refusal only the return value is checked; what key and value then hold is left
        // open.
        if (c.ok)
        {
            EXPECT_EQ(key, c.key);
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(VcrCommandLine, KeysAreExactAndOnlyThePlayerKeysCount)
{
    // "aspect=1" follows "Aspect=0", so matching without regard to case would leave aspect at 1.
    // VSD, MultiLimit and InitialDir name real preferences but have no effect from here, and an
    // argument without an equals sign is no error.
    const auto line = parseVcrCommandLine({ "Aspect=0", "DateFormat=2", "aspect=1", "VSD=1", "MultiLimit=0",
                                            "InitialDir=/tmp", "GpsTacho=1", "CaptureType=1", "noequals" });
    EXPECT_TRUE(line.error.isEmpty());
    const auto p = applied(line.values);
    EXPECT_EQ(p.aspect, 0);
    EXPECT_EQ(p.dateFormat, 2);
    EXPECT_EQ(p.vsd, 0);
    EXPECT_EQ(p.multiLimit, 1);
    EXPECT_TRUE(p.initialDir.isEmpty());
    // Index 6 is GpsTacho, counting from GpsTimedate at 0 in the order buildPlayerArguments writes
    // the items.
    EXPECT_EQ(p.embeddedItems[6], 1);
    EXPECT_EQ(p.captureType, 1);
    // One line for the count plus one for each of the nine arguments, ignored ones included, so
    // argument n is logged at index n.
    ASSERT_EQ(line.logLines.size(), 10u);
    EXPECT_EQ(line.logLines[0], "ParamStrs :- 9");
    EXPECT_EQ(line.logLines[3], "ParamStr(3) aspect=1");
    EXPECT_EQ(parseVcrCommandLine({}).logLines, std::vector<juce::String> { "No ParamStrs" });
}

TEST(VcrCommandLine, ValuesConvertLikeTheRunTimeAndBadNumbersStopTheStart)
{
    struct Case { const char* text; std::optional<int> value; };
    // A leading blank is accepted but a trailing letter is not. Both hex prefixes work: $1F is 1 *
    // 16 + 15 = 31. A number too large for an int gives no value instead of wrapping round.
    const Case cases[] = { { "12", 12 }, { "-3", -3 }, { " 7", 7 }, { "$1F", 31 }, { "0x10", 16 },
                           { "x", std::nullopt }, { "1x", std::nullopt }, { "", std::nullopt },
                           { "99999999999", std::nullopt } };
    for (const auto& c : cases)
        EXPECT_EQ(parseParameterInteger(c.text), c.value) << c.text;

    // One value that does not convert is enough to set the error, even between two good arguments.
    const auto line = parseVcrCommandLine({ "Embedded=1", "Aspect=x", "DateFormat=1" });
    EXPECT_FALSE(line.error.isEmpty());
    // Out-of-range numbers are kept as they are.
    EXPECT_EQ(applied(parseVcrCommandLine({ "SpeedUnits=7" }).values).speedUnits, 7);
}

TEST(VcrSettings, FirstRunDefaultsAndRoundTripThroughTheStore)
{
    testsupport::TempDir dir("vcrsettings");
    const auto file = juce::File(dir.path().string()).getChildFile("Software/Quillon/VCR/VcrControl.settings");
    const auto defaults = VcrPreferences::withFolder("/prog");
    {
        VcrSettingsStore store(file);
        const auto p = applied(store.read(defaults), defaults);
        EXPECT_EQ(p.aspect, 1);
        EXPECT_EQ(p.embeddedItems, (std::array<int, 8> { 0, 1, 1, 1, 0, 0, 0, 0 }));
        EXPECT_EQ(p.multiLimit, 1);
        EXPECT_EQ(p.initialDir, "/prog");
        EXPECT_FALSE(file.exists());   // reading writes nothing
    }
    auto changed = defaults;
    changed.embedded = 1;
    changed.dateFormat = 2;
    changed.embeddedItems[7] = 1;
    changed.exportDest = "/media/out";
    {
        VcrSettingsStore store(file);
        // The test never creates the folders above the file, so write has to make them itself.
        ASSERT_TRUE(store.write(changed).wasOk());
    }
    VcrSettingsStore again(file);
    // Reading starts from the unchanged defaults, so a changed value that was not saved would show
    // up here as its old one.
    const auto p = applied(again.read(defaults), defaults);
    EXPECT_EQ(p.embedded, 1);
    EXPECT_EQ(p.dateFormat, 2);
    EXPECT_EQ(p.embeddedItems[7], 1);
    EXPECT_EQ(p.exportDest, "/media/out");
    EXPECT_EQ(p.captureDest, "/prog");
    EXPECT_EQ(again.readDefaultKey(), "") << "no key set: the built-in default stays";
}

TEST(VcrSettings, TheDefaultKeyOfExportedMediaIsASetting)
{
    testsupport::TempDir dir("vcrkey");
    const auto file = juce::File(dir.path().string()).getChildFile("VcrControl.settings");
    // Only the 16-character text is returned. A shorter or longer one reads as empty; the
    // 17-character one is not cut to fit.
    for (const auto& [stored, read] : { std::pair<const char*, const char*> { "0123456789abcdef", "0123456789abcdef" },
                                        { "too short", "" }, { "0123456789abcdefX", "" } })
    {
        juce::PropertiesFile::Options options;
        juce::PropertiesFile properties(file, options);
        properties.setValue("DefaultKey", stored);
        // The property has to be on disk before the store below opens the same file.
        ASSERT_TRUE(properties.saveIfNeeded());
        EXPECT_EQ(VcrSettingsStore(file).readDefaultKey(), read) << stored;
    }
}

TEST(VcrSettings, AValueOfTheWrongTypeEndsTheReadingAndABrokenFileIsKeptAside)
{
    testsupport::TempDir dir("vcrsettings");
    const auto file = juce::File(dir.path().string()).getChildFile("VcrControl.settings");
    juce::PropertiesFile::Options options;
    {
        juce::PropertiesFile props(file, options);
        props.setValue("Aspect", juce::var(0));
        props.setValue("SpeedUnits", "fast");
        // Zero differs from the default of 1, so the check on embeddedItems[1] would notice if
        // reading went on past SpeedUnits.
        props.setValue("GpsLat", juce::var(0));
        ASSERT_TRUE(props.save());
    }
    VcrSettingsStore store(file);
    const auto values = store.read(VcrPreferences {});
    const auto p = applied(values);
    EXPECT_EQ(p.aspect, 0);                // read before the broken value
    EXPECT_EQ(p.embeddedItems[1], 1);      // after it: default stays
    // Only Aspect stands in the file ahead of the bad value, yet three values come back: the list
    // also covers keys the file lacks.
    EXPECT_EQ(values.size(), 3u);

    // The text breaks off inside a tag, so it cannot be parsed; the write must still succeed and
    // leave the old content in a .bak file.
    ASSERT_TRUE(file.replaceWithText("<PROPERTIES><VALUE name="));
    VcrSettingsStore broken(file);
    EXPECT_TRUE(broken.write(VcrPreferences {}).wasOk());
    EXPECT_EQ(file.getParentDirectory().findChildFiles(juce::File::findFiles, false, "*.bak").size(), 1);
}

// Elements nested deeper than any stack, in a file the program reads at every start: the
// file counts as unreadable (defaults are read) and is kept aside when the store is written.
TEST(VcrSettings, AFileNestedDeeperThanTheStackHoldsIsKeptAsideUnread)
{
    testsupport::TempDir dir("vcrsettings");
    const auto file = juce::File(dir.path().string()).getChildFile("VcrControl.settings");
    // Aspect=0 stands before the deep element, so a reader that kept what it had parsed so far
    // would return 0 instead of the default.
    std::string deep = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"Aspect\" val=\"0\"/><VALUE name=\"InitialDir\">";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    for (int i = 0; i < 200000; ++i)
        deep += "</a>";
    deep += "</VALUE></PROPERTIES>\n";
    // The explicit "\n" stops JUCE from converting line ends, as the backup is later compared with
    // this exact text.
    ASSERT_TRUE(file.replaceWithText(deep, false, false, "\n"));

    // Made in a forked child first: a stack overflow ends only the child.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The inner block destroys the store before _Exit, which runs no destructors, so the teardown
    // is tried in the child too. Exit code 0 means the default aspect was read.
    ASSERT_EXIT(
        {
            int aspect;
            {
                VcrSettingsStore store(file);
                aspect = applied(store.read(VcrPreferences {})).aspect;
            }
            std::_Exit(aspect == VcrPreferences {}.aspect ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    VcrSettingsStore store(file);
    EXPECT_EQ(applied(store.read(VcrPreferences {})).aspect, VcrPreferences {}.aspect);
    VcrPreferences written;
    // 2 is neither the default nor the 0 in the deep file, so reading it back proves the new file
    // is in use.
    written.aspect = 2;
    ASSERT_TRUE(store.write(written).wasOk());
    const auto backups = file.getParentDirectory().findChildFiles(juce::File::findFiles, false, "*.bak");
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(backups[0].loadFileAsString().toStdString(), deep);
    EXPECT_EQ(applied(VcrSettingsStore(file).read(VcrPreferences {})).aspect, 2);
}

TEST(VcrSettings, AStoreThatCannotBeWrittenReportsIt)
{
    testsupport::TempDir dir("vcrsettings");
    // A regular file takes the name of a parent folder, so the path cannot be created whatever
    // rights the test runs with.
    const auto blocker = juce::File(dir.path().string()).getChildFile("Quillon");
    ASSERT_TRUE(blocker.replaceWithText("a file where the folder should be"));
    VcrSettingsStore store(blocker.getChildFile("VCR/VcrControl.settings"));
    EXPECT_TRUE(store.write(VcrPreferences {}).failed());
}

TEST(VcrSettings, PlayerArgumentsCarryTheGpsItemsOnlyWithEmbeddedData)
{
    VcrPreferences p;
    EXPECT_EQ(buildPlayerArguments(p), " Aspect=1 Embedded=0 DateFormat=0 SpeedUnits=0 CaptureType=0");
    p.embedded = 1;
    p.captureType = 1;
    EXPECT_EQ(buildPlayerArguments(p), " Aspect=1 Embedded=1 DateFormat=0 SpeedUnits=0 GpsTimedate=0 GpsLat=1 GpsLong=1"
                                       " GpsSpeed=1 GpsCourse=0 GpsZone=0 GpsTacho=0 VehicleData=0 CaptureType=1");
    // The exported player reads them back to the same preferences.
    std::vector<std::string> args;
    // The string begins with a blank, which can yield an empty token; it is dropped so that it
    // does not count as an argument.
    for (auto& a : juce::StringArray::fromTokens(buildPlayerArguments(p), " ", ""))
        if (a.isNotEmpty())
            args.push_back(a.toStdString());
    const auto back = applied(parseVcrCommandLine(args).values);
    EXPECT_EQ(back.embedded, 1);
    EXPECT_EQ(back.captureType, 1);
    EXPECT_EQ(back.embeddedItems, p.embeddedItems);
}
