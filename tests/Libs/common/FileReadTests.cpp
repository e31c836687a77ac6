// Reading the console's own files: a leading byte-order mark is dropped, anything else is kept
// byte for byte, and a file that cannot be read says why.
#include "FileRead.h"
#include "StoredPassword.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
juce::File asFile(const std::filesystem::path& p) { return juce::File(juce::String(p.string())); }

void writeBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

const std::string mark = "\xEF\xBB\xBF";

// A listening Unix socket at the path, for as long as it lives.
struct SocketFile
{
    int fd = -1;
    explicit SocketFile(const std::filesystem::path& path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            ADD_FAILURE() << "cannot make the socket " << path;
    }
    ~SocketFile() { ::close(fd); }
};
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

// Only regular files are read, and what is not one is refused at once in words, before a byte
// is taken: a named pipe held the reader until another program opened it, a link to /dev/zero
// read until memory ran out. A huge file is refused by its size, without reading it.
TEST(OwnFiles, WhatIsNotARegularFileIsRefusedAtOnceAndSaysWhatItIs)
{
    testsupport::TempDir dir("ownkinds");
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "pipe.json", dir / "pipe-link.json");
    std::filesystem::create_symlink("/dev/zero", dir / "zero.json");
    std::filesystem::create_symlink("/dev/null", dir / "null.json");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.json");
    SocketFile socket(dir / "socket.json");
    {
        std::ofstream huge(dir / "huge.json", std::ios::binary);
        huge.seekp((std::streamoff) 3 << 30);   // 3 GiB, sparse
        huge.put('x');
    }
    const struct
    {
        const char* name;
        std::string why;
    } cases[] = {
        { "pipe.json", "it is not a regular file (a named pipe)" },
        { "pipe-link.json", "it is not a regular file (a named pipe)" },
        { "zero.json", "it is not a regular file (a device)" },
        { "null.json", "it is not a regular file (a device)" },
        { "socket.json", "it is not a regular file (a socket)" },
        { "dangling.json", "it does not exist" },
        { "huge.json", "it is larger than 64 MiB" },
    };
    for (const auto& c : cases)
    {
        // Run aside, so that a reader held by the pipe fails the case instead of the whole test.
        auto read = std::async(std::launch::async, [file = asFile(dir / c.name)] {
            juce::MemoryBlock bytes;
            const auto result = readOwnFile(file, bytes, 64 * 1024 * 1024);
            return std::make_pair(result, bytes.getSize());
        });
        if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        {
            // Opening the writing end lets a reader that waits for one go; it then reads the end.
            ::close(::open((dir / "pipe.json").c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << c.name << ": the reader is still waiting";
            read.wait();
            continue;
        }
        const auto [result, size] = read.get();
        EXPECT_TRUE(result.failed()) << c.name;
        EXPECT_EQ(result.getErrorMessage().toStdString(), c.why) << c.name;
        EXPECT_EQ(size, 0u) << c.name;
    }
}

// Key material is read only from a file that is this user's own, that no one else may read or
// change and that is no link (a link could lead to a file someone else made).
TEST(OwnFiles, OwnerOnlyFilesAreReadOnlyWhenTheyAreTheUsersAloneAndNoLink)
{
    testsupport::TempDir dir("ownonly");
    const RegularFileRules keyRules { false, true };
    writeBytes(dir / "key.json", "{}");
    ::chmod((dir / "key.json").c_str(), 0600);
    writeBytes(dir / "open.json", "{}");
    ::chmod((dir / "open.json").c_str(), 0644);
    writeBytes(dir / "other.json", "{}");
    ::chmod((dir / "other.json").c_str(), 0600);
    ASSERT_EQ(::chown((dir / "other.json").c_str(), 65534, 65534), 0) << "the tests run as root";
    std::filesystem::create_symlink(dir / "key.json", dir / "link.json");

    const struct
    {
        const char* name;
        std::string why;   // empty: read
    } cases[] = {
        { "key.json", "" },
        { "open.json", "others may read or change it (mode 644)" },
        { "other.json", "it belongs to another user" },
        { "link.json", "it is a symbolic link" },
    };
    for (const auto& c : cases)
    {
        juce::MemoryBlock bytes;
        const auto result = readOwnFile(asFile(dir / c.name), bytes, 1024, keyRules);
        EXPECT_EQ(result.getErrorMessage().toStdString(), c.why) << c.name;
        EXPECT_EQ(bytes.getSize(), c.why.empty() ? 2u : 0u) << c.name;
    }
    // The same files without the rules are all read.
    for (const auto& c : cases)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE(readOwnFile(asFile(dir / c.name), bytes, 1024).wasOk()) << c.name;
    }
}
