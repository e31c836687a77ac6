// Reading the console's own files: a leading byte-order mark is dropped, anything else is kept
// byte for byte, and a file that cannot be read says why.
#include "FileRead.h"
#include "StoredPassword.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
juce::File asFile(const std::filesystem::path& p) { return juce::File(juce::String(p.string())); }

void writeBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

const std::string mark = "\xEF\xBB\xBF";
} // namespace

TEST(OwnFiles, ALeadingByteOrderMarkIsDroppedAndNothingElse)
{
    testsupport::TempDir dir("ownfiles");
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string read;
    };
    const Case cases[] = {
        { "marked", mark + "{\"a\": 1}", "{\"a\": 1}" },
        { "plain", "{\"a\": 1}", "{\"a\": 1}" },
        { "mark only", mark, "" },
        { "two marks", mark + mark + "x", mark + "x" },
        { "mark inside", "x" + mark, "x" + mark },
        { "half a mark", "\xEF\xBB", "\xEF\xBB" },
        { "empty", "", "" },
    };
    for (const auto& c : cases)
    {
        const auto file = dir / "f.json";
        writeBytes(file, c.bytes);
        juce::MemoryBlock bytes;
        ASSERT_TRUE(readOwnFile(asFile(file), bytes, 1024).wasOk()) << c.name;
        EXPECT_EQ(std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()), c.read) << c.name;
    }

    // As text: UTF-8 where it is, each byte as Latin-1 where it is not.
    juce::String text;
    writeBytes(dir / "t.json", mark + "caf\xC3\xA9");
    ASSERT_TRUE(readOwnTextFile(asFile(dir / "t.json"), text, 1024).wasOk());
    EXPECT_EQ(text, juce::String::fromUTF8("caf\xC3\xA9"));
    writeBytes(dir / "t.json", mark + "caf\xE9");
    ASSERT_TRUE(readOwnTextFile(asFile(dir / "t.json"), text, 1024).wasOk());
    EXPECT_EQ(text, juce::String::fromUTF8("caf\xC3\xA9"));

    // What cannot be read says why, and gives nothing.
    writeBytes(dir / "big.json", std::string(2048, 'x'));
    std::filesystem::create_directory(dir / "folder.json");
    const struct
    {
        const char* name;
        std::string why;
    } refused[] = { { "big.json", "it is larger than 1024 bytes" }, { "missing.json", "it does not exist" }, { "folder.json", "it is a folder" } };
    for (const auto& r : refused)
    {
        juce::MemoryBlock bytes;
        bytes.append("left", 4);
        const auto result = readOwnFile(asFile(dir / r.name), bytes, 1024);
        EXPECT_TRUE(result.failed()) << r.name;
        EXPECT_EQ(result.getErrorMessage().toStdString(), r.why) << r.name;
        EXPECT_EQ(bytes.getSize(), 0u) << r.name;
    }
}

// The installation's key file, saved again by an editor with a mark in front, keeps its keys:
// new keys would make every stored password unreadable.
TEST(OwnFiles, AKeyFileWithAByteOrderMarkKeepsItsKeys)
{
    testsupport::TempDir dir("ownkeys");
    const auto file = asFile(dir / "installation-keys.json");
    InstallationKeys first;
    ASSERT_TRUE(InstallationKeys::loadOrCreate(file, first).wasOk());
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    writeBytes(dir / "installation-keys.json", mark + std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()));

    InstallationKeys again;
    ASSERT_TRUE(InstallationKeys::loadOrCreate(file, again).wasOk());
    EXPECT_EQ(again.storedPassword.decipher.toString(), first.storedPassword.decipher.toString());
    EXPECT_TRUE(again.problem.isEmpty()) << again.problem;
}
