/*
 * Exercises saving a variable store as JSON and loading it back, using files in temporary folders.
 * Loading has two steps: the text is parsed into a juce::var, then forEachVariable hands each
 * element's name, value and unit to a callback, which gathers them as Loaded rows that can be
 * compared in order. The remaining tests check the Result of a read or write together with what is
 * then on disk, because a failure must be reported and must also leave earlier data in place.
 */
#include "NonVolVarFile.h"
#include "SysVarStoreVer2.h"
#include "TestSupport.h"
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::File asFile(const std::filesystem::path& p)
{
    return juce::File(juce::String(p.string()));
}

struct Loaded
{
    juce::String name, value, unit;
    bool operator==(const Loaded& o) const { return name == o.name && value == o.value && unit == o.unit; }
};
// Lets gtest print the rows when two lists differ; it sits in the namespace of Loaded so that
// argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const Loaded& l)
{
    return os << "{" << l.name << "," << l.value << "," << l.unit << "}";
}

// Malformed JSON parses to a void var here, with no error raised, so a typing slip in a case's
// JSON would not be reported as such.
std::vector<Loaded> loadText(const juce::String& text)
{
    std::vector<Loaded> out;
    nonvolvar::forEachVariable(juce::JSON::parse(text), [&](auto& n, auto& v, auto& u) { out.push_back({ n, v, u }); });
    return out;
}
}

TEST(NonVolVarFile, ElementsAreReadAsTextsInArrayOrder)
{
    struct Case
    {
        const char* what;
        const char* json;
        std::vector<Loaded> expected;
    };
    // An element that is no object still yields a row: the array of an object, 7 and "s" gives
    // three rows, the last two entirely empty. A wrong outer shape yields no rows.
    const Case cases[] = {
        { "plain", R"({"Variables":[{"Name":"A","Value":"1","Unit":"m"},{"Name":"B","Value":"x","Unit":""}]})",
          { { "A", "1", "m" }, { "B", "x", "" } } },
        { "numbers become text", R"({"Variables":[{"Name":"N","Value":12.5,"Unit":3}]})", { { "N", "12.5", "3" } } },
        { "missing keys and non-objects give empty texts", R"({"Variables":[{"Value":"v"},7,"s"]})",
          { { "", "v", "" }, { "", "", "" }, { "", "", "" } } },
        { "duplicates are both handed on, later last", R"({"Variables":[{"Name":"D","Value":"1"},{"Name":"D","Value":"2"}]})",
          { { "D", "1", "" }, { "D", "2", "" } } },
        { "no Variables array", R"({"Other":[1]})", {} },
        { "Variables not an array", R"({"Variables":{"Name":"A"}})", {} },
        { "top level array", R"([{"Name":"A"}])", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadText(c.json), c.expected) << c.what;
}

TEST(NonVolVarFile, RoundTripKeepsNamesValuesUnitsAndOrderAsText)
{
    testsupport::TempDir dir("nonvol");
    const auto file = asFile(dir / nonvolvar::fileName);
    SysVarStoreVer2 store;
    store.setVariable("Zeta", 5);
    store.setUnit("Zeta", "km/h");
    store.setVariable("Alpha", "with \"quotes\" and : colon");
    // Of the four names set, the empty one must not come back, while "Empty", which has a name but
    // no value, must.
    store.setVariable("", "dropped");
    store.setVariable("Empty", "");
    ASSERT_TRUE(nonvolvar::writeFile(file, store).wasOk());
    // The values are the operator's: owner-only, as the console's other files.
    struct stat info {};
    ASSERT_EQ(::stat(file.getFullPathName().toRawUTF8(), &info), 0);
    // The mask strips the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto text = file.loadFileAsString();
    EXPECT_TRUE(text.contains("\n")) << "multi-line layout";
    EXPECT_FALSE(text.startsWith("\xEF\xBB\xBF"));
    // The value was set as the integer 5, and the quotes show that it is stored as text.
    EXPECT_TRUE(text.contains("\"Value\": \"5\"")) << text;

    juce::var parsed;
    ASSERT_TRUE(nonvolvar::readFile(file, parsed).wasOk());
    std::vector<Loaded> loaded;
    nonvolvar::forEachVariable(parsed, [&](auto& n, auto& v, auto& u) { loaded.push_back({ n, v, u }); });
    // Zeta comes before Alpha, so the order is that of setting, not of the alphabet. Alpha never
    // had a unit and gets an empty one.
    EXPECT_EQ(loaded, (std::vector<Loaded> { { "Zeta", "5", "km/h" }, { "Alpha", "with \"quotes\" and : colon", "" },
                                             { "Empty", "", "" } }));
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories
                                                              | juce::File::ignoreHiddenFiles, "*"),
              1);
    // This count includes hidden files, so a leftover whose name starts with a dot would show up
    // here.
    EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
}

TEST(NonVolVarFile, UnreadableFileIsKeptAsABakCopyAndReadableOnesAreNot)
{
    testsupport::TempDir dir("nonvol");
    const auto file = asFile(dir / nonvolvar::fileName);

    for (const char* broken : { "{\"Variables\": [ {\"Name\": \"A\", ", "[1,2", "\xff\xfe garbage" })
    {
        // (replaceWithData would delete the file for the empty case.)
        file.deleteFile();
        ASSERT_TRUE(file.create().wasOk());
        // Written as raw bytes, so that sequences which are not valid UTF-8 reach the disk
        // unchanged.
        ASSERT_TRUE(file.appendData(broken, std::strlen(broken)));
        juce::var parsed;
        EXPECT_TRUE(nonvolvar::readFile(file, parsed).failed()) << broken;
        const auto copy = nonvolvar::preserveUnreadableFile(file);
        ASSERT_TRUE(copy.existsAsFile()) << broken;
        EXPECT_TRUE(copy.getFileName().startsWith("NonVolVar.json."));
        EXPECT_TRUE(copy.getFileName().endsWith(".bak"));
        juce::MemoryBlock kept;
        copy.loadFileAsData(kept);
        EXPECT_EQ(kept.toString(), juce::String::fromUTF8(broken, (int) std::strlen(broken))) << broken;
        // The size is compared as well, since the comparison above sees only decoded text.
        EXPECT_EQ(kept.getSize(), std::strlen(broken));
        copy.deleteFile();
    }

    ASSERT_TRUE(file.replaceWithText("{\"Other\": 1}"));
    // JSON without a Variables array still counts as readable, so no copy is made and an empty
    // juce::File comes back, as it does for a missing file below.
    EXPECT_EQ(nonvolvar::preserveUnreadableFile(file), juce::File());
    file.deleteFile();
    EXPECT_EQ(nonvolvar::preserveUnreadableFile(file), juce::File());
    juce::var parsed;
    EXPECT_EQ(nonvolvar::readFile(file, parsed).getErrorMessage(), "The file doesn't exist");
}

TEST(NonVolVarFile, FailedWriteIsReportedNotTakenAsSuccess)
{
    testsupport::TempDir dir("nonvol");
    SysVarStoreVer2 store;
    store.setVariable("A", "1");

    // The target is a directory: the rename must fail, and say so.
    const auto asDirectory = asFile(dir / "NonVolVar.json");
    ASSERT_TRUE(asDirectory.createDirectory());
    EXPECT_TRUE(nonvolvar::writeFile(asDirectory, store).failed());
    EXPECT_TRUE(asDirectory.isDirectory());

    // The folder is missing.
    EXPECT_TRUE(nonvolvar::writeFile(asFile(dir / "missing" / "NonVolVar.json"), store).failed());
}

TEST(NonVolVarFile, FailedWriteOnAFullMediumKeepsTheOldFile)
{
    testsupport::TempDir dir("nonvol");
    SysVarStoreVer2 store;
    store.setVariable("A", "a value longer than the room left on the medium");
    const auto file = asFile(dir / "NonVolVar.json");
    ASSERT_TRUE(file.replaceWithText("{\"Variables\": []}"));
    // Starts as ok, so the check for failure can pass only through what writeFile returned.
    juce::Result result = juce::Result::ok();
    {
        // The old file was written before this limit applies. The new value alone has 47
        // characters, well over 16, so the new text cannot fit.
        testsupport::FileSizeLimit full(16);
        result = nonvolvar::writeFile(file, store);
    }
    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.getErrorMessage().startsWith("Cannot write")) << result.getErrorMessage();
    EXPECT_EQ(file.loadFileAsString(), "{\"Variables\": []}");
    // Hidden names are skipped in this count and looked for separately by the next check.
    EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ(file.getParentDirectory().findChildFiles(juce::File::findFiles, false, ".*").size(), 0)
        << "no temporary file is left";
}
