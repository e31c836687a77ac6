#include "StoredPassword.h"
#include "TestSupport.h"
#include "UserFolders.h"
#include <gtest/gtest.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const StoredPasswordKeyPair& testKeys()
{
    static const StoredPasswordKeyPair keys = generateStoredPasswordKeyPair();
    return keys;
}

// A 32-bit pair as older installations used: passwords span several digits of the modulus.
const StoredPasswordKeyPair smallKeys { { "10001", "ffe000ff" }, { "57edf941", "ffe000ff" } };

const std::array<uint8_t, 8> legacySalt { 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef };
const juce::String legacyPhrase = "Xq7Rt2Lm9Pz4Wk8Vb3";

juce::File asFile(const std::filesystem::path& p)
{
    return juce::File(juce::String(p.string()));
}
}

TEST(StoredPassword, DigitsAreRaisedLeastSignificantFirstAndReassembledReversed)
{
    // 0x1d = 2 * 11 + 7: 7^3 mod 11 = 2 becomes the high digit, 2^3 mod 11 = 8 the low one.
    EXPECT_EQ(applyPasswordKey("1d", { "3", "b" }), "1e");
    EXPECT_EQ(applyPasswordKey("2", { "3", "b" }), "8");
    EXPECT_EQ(applyPasswordKey("2", { "0", "b" }), "");   // an unusable key gives nothing
}

TEST(StoredPassword, RoundTripsAsciiAndNonAsciiWithBothKeySizes)
{
    juce::StringArray passwords;
    juce::String ascii;
    for (int length = 1; length <= 64; ++length)
    {
        ascii += (char) ('!' + (length * 7) % 90);
        passwords.add(ascii);
    }
    passwords.add(juce::String::fromUTF8("p\xc3\xa4ssw\xc3\xb6rd \xe2\x82\xac"));
    passwords.add(juce::String::fromUTF8("\xe6\x97\xa5\xe6\x9c\xac"));

    for (const auto* keys : { &testKeys(), &smallKeys })
        for (const auto& p : passwords)
        {
            const auto stored = encryptStoredPassword(p, *keys);
            ASSERT_TRUE(stored.isNotEmpty());
            EXPECT_TRUE(stored.containsOnly("0123456789abcdef")) << stored;
            EXPECT_FALSE(stored.startsWithChar('0')) << stored;
            EXPECT_NE(stored, juce::String::toHexString(p.toRawUTF8(), (int) p.getNumBytesAsUTF8(), 0));
            EXPECT_EQ(decryptStoredPassword(stored, *keys), p);
        }
    EXPECT_EQ(decryptStoredPassword("", testKeys()), "");
}

TEST(StoredPassword, KeyPairsDifferPerInstallation)
{
    const auto other = generateStoredPasswordKeyPair();
    ASSERT_TRUE(other.isValid());
    EXPECT_NE(other.encipher.modulusHex, testKeys().encipher.modulusHex);
    EXPECT_GE(other.encipher.modulusHex.length(), 512);   // 2048 bits
    EXPECT_NE(decryptStoredPassword(encryptStoredPassword("secret", testKeys()), other), "secret");
}

TEST(StoredPassword, HexDecodeSkipsZeroBytesAndOddDigit)
{
    EXPECT_EQ(hexDecodeToString("41004"), "A");
    EXPECT_EQ(hexDecodeToString("c3a9"), juce::String::fromUTF8("\xc3\xa9"));
    EXPECT_EQ(hexDecodeToString(""), "");
}

TEST(InstallationKeyFile, CreatedOwnerOnlyAndStableAcrossRuns)
{
    testsupport::TempDir dir("keys");
    const auto file = asFile(dir / "config" / "installation-keys.json");

    InstallationKeys first;
    ASSERT_TRUE(InstallationKeys::loadOrCreate(file, first).wasOk());
    ASSERT_TRUE(file.existsAsFile());
    struct stat st {};
    ASSERT_EQ(::stat(file.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(first.storedPassword.isValid());

    InstallationKeys second;
    ASSERT_TRUE(InstallationKeys::loadOrCreate(file, second).wasOk());
    EXPECT_EQ(second.storedPassword.decipher.toString(), first.storedPassword.decipher.toString());
    EXPECT_EQ(decryptStoredPassword(encryptStoredPassword("pw", first.storedPassword), second.storedPassword), "pw");
}

// The transform has no check of its own: a text made with another key pair (a lost key file, one
// from another installation) must be told apart from a password, or the next save enciphers
// the garbage it decodes to.
TEST(StoredPassword, TextsOfAnotherKeyPairAreToldApartFromPasswords)
{
    const auto other = generateStoredPasswordKeyPair();
    for (const auto* keys : { &testKeys(), &smallKeys })
        for (const auto& p : juce::StringArray { "a", "secret", "x-video-Pass1", juce::String::fromUTF8("p\xc3\xa4ss") })
        {
            const auto stored = encryptStoredPassword(p, *keys);
            EXPECT_EQ(tryDecryptStoredPassword(stored, *keys).value_or("(none)"), p);
            EXPECT_EQ(tryDecryptStoredPassword(stored.toUpperCase(), *keys).value_or("(none)"), p) << "hexadecimal in any case";
            EXPECT_FALSE(tryDecryptStoredPassword(stored, keys == &smallKeys ? testKeys() : other).has_value()) << p;
        }
    EXPECT_EQ(tryDecryptStoredPassword("", testKeys()).value_or("(none)"), "");
    EXPECT_FALSE(tryDecryptStoredPassword("not a stored text", testKeys()).has_value());
}

// Passwords stored with the key of an existing key file may exist anywhere: a file that cannot be
// used is left for the user to mend, and the process runs on keys of its own meanwhile.
TEST(InstallationKeyFile, UnusableFileIsNeverReplaced)
{
    testsupport::TempDir dir("keys");
    const auto file = asFile(dir / "installation-keys.json");
    ASSERT_TRUE(file.replaceWithText("{ not json"));

    InstallationKeys keys;
    const auto result = InstallationKeys::loadOrCreate(file, keys);
    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(keys.storedPassword.isValid()) << "passwords can still be entered in this run";
    EXPECT_TRUE(keys.problem.contains(file.getFullPathName())) << keys.problem;
    EXPECT_EQ(file.loadFileAsString(), "{ not json");

    InstallationKeys again;
    EXPECT_TRUE(InstallationKeys::loadOrCreate(file, again).failed());
    EXPECT_EQ(file.loadFileAsString(), "{ not json");

    // A usable file gives its keys and no problem.
    const auto good = asFile(dir / "good.json");
    InstallationKeys made, read;
    ASSERT_TRUE(InstallationKeys::loadOrCreate(good, made).wasOk());
    ASSERT_TRUE(InstallationKeys::loadOrCreate(good, read).wasOk());
    EXPECT_TRUE(read.problem.isEmpty());
    EXPECT_EQ(read.storedPassword.decipher.toString(), made.storedPassword.decipher.toString());
}

TEST(InstallationKeyFile, LegacyValuesAndProcessKeysComeFromTheFile)
{
    testsupport::TempDir dir("keys");
    const auto file = asFile(dir / "installation-keys.json");
    ASSERT_TRUE(file.replaceWithText(R"({"stored_password_encipher": "10001,ffe000ff",
        "stored_password_decipher": "57edf941,ffe000ff",
        "legacy_salt": "0123456789abcdef", "legacy_passphrase": "Xq7Rt2Lm9Pz4Wk8Vb3"})"));
    ASSERT_EQ(::chmod(file.getFullPathName().toRawUTF8(), 0600), 0);

    setInstallationKeyFile(file);
    const auto& keys = getInstallationKeys();
    EXPECT_EQ(keys.storedPassword.encipher.toString(), "10001,ffe000ff");
    EXPECT_TRUE(keys.hasLegacySalt);
    EXPECT_EQ(keys.legacyPassPhrase, legacyPhrase);
    EXPECT_EQ(encryptStoredPassword("abc"), encryptStoredPassword("abc", smallKeys));
    EXPECT_EQ(decryptStoredPassword(encryptStoredPassword("abc")), "abc");

    passwordCipher cipher;   // salt from the installation
    EXPECT_EQ(cipher.decrypt(keys.legacyPassPhrase, "9XphDfuf49g+YaPCVES7hA=="), "video-Pass1");
    setInstallationKeyFile(juce::File());
}

// Values made with an independent PBES1 (MD5, DES-CBC, 19 iterations) implementation.
TEST(LegacyPassword, DecodesReferenceValues)
{
    const struct { const char* encoded; const char* plain; } cases[] = {
        { "9XphDfuf49g+YaPCVES7hA==", "video-Pass1" },
        { "9XphDfuf49g-YaPCVES7hA", "video-Pass1" },             // URL alphabet, no padding
        { "9XphDfuf49g%2B+YaPCVES7hA%3D%3D", "video-Pass1" },   // escapes skipped whole
        { "2AGRZR72wgmgn/P10bwK+Q==", "12345678" },               // a whole block of padding
    };
    for (const auto& c : cases)
    {
        passwordCipher cipher(legacySalt);
        EXPECT_EQ(cipher.decrypt(legacyPhrase, c.encoded), juce::String(c.plain)) << c.encoded;
    }
    passwordCipher cipher(legacySalt);
    EXPECT_EQ(cipher.decrypt(legacyPhrase, "ogOC3LP0WoI="), juce::String::charToString((juce::juce_wchar) 0x63)
                                                              + "af" + juce::String::charToString((juce::juce_wchar) 0xe9));
}

TEST(LegacyPassword, RejectsLengthsThatAreNotWholeBlocks)
{
    passwordCipher cipher(legacySalt);
    EXPECT_EQ(cipher.decrypt(legacyPhrase, ""), "");
    EXPECT_EQ(cipher.decrypt(legacyPhrase, "AAAAAAAAAAAAAAAA"), "");   // 12 bytes
    EXPECT_EQ(cipher.decrypt(legacyPhrase, juce::String::repeatedString("A", 200)), "");   // fills the 127-byte buffer
    // A wrong pass phrase gives meaningless text, never a failure.
    cipher.decrypt("wrong", "9XphDfuf49g+YaPCVES7hA==");
}

namespace
{
struct FolderState
{
    bool exists = false, isLink = false, isFolder = false;
    uid_t owner = 0;
    mode_t mode = 0;
};

FolderState stateOf(const std::filesystem::path& p)
{
    struct stat info {};
    FolderState s;
    if (::lstat(p.c_str(), &info) != 0)
        return s;
    return { true, S_ISLNK(info.st_mode), S_ISDIR(info.st_mode), info.st_uid, info.st_mode & 07777 };
}

// The folders beside `folder` whose names start with its own and ".untrusted-".
std::vector<std::filesystem::path> movedAside(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(folder.parent_path()))
        if (e.path().filename().string().rfind(folder.filename().string() + ".untrusted-", 0) == 0)
            found.push_back(e.path());
    return found;
}

void writeText(const std::filesystem::path& file, const std::string& text, mode_t mode)
{
    std::ofstream(file, std::ios::binary) << text;
    ::chmod(file.c_str(), mode);
}
} // namespace

// The key file's folder is used only as the user's alone: another user's folder (made before
// the first start, with access for all) had the key file and the token written into it, where
// that user could take them away, and a key file planted there would have been used. Such a
// folder is moved aside and made anew, or, when it already holds a key file, left alone and
// not used at all; the user's own folder with wider access is narrowed.
TEST(InstallationKeyFile, ItsFolderIsUsedOnlyAsTheUsersAlone)
{
    testsupport::TempDir dir("keyfolder");
    const auto keyText = [] {
        InstallationKeys made;
        testsupport::TempDir scratch("keysource");
        const auto source = asFile(scratch / "k.json");
        EXPECT_TRUE(InstallationKeys::loadOrCreate(source, made).wasOk());
        return source.loadFileAsString().toStdString();
    }();
    struct Case
    {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        bool used;           // the folder ends as the user's alone with a key file of its own
        bool movedAside;     // what was there is kept beside it
        const char* notice;  // part of what the user is told (notice or problem)
    };
    const Case cases[] = {
        { "missing", [](const std::filesystem::path&) {}, true, false, "" },
        { "own, open to all",
          [](const std::filesystem::path& f) {
              std::filesystem::create_directory(f);
              ::chmod(f.c_str(), 0777);
          },
          true, false, "could be entered by others; it is now the user's alone" },
        { "another user's, empty",
          [](const std::filesystem::path& f) {
              std::filesystem::create_directory(f);
              ::chmod(f.c_str(), 0777);
              ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
          },
          true, true, "it belongs to another user (user id 65534)); it was moved aside to" },
        { "a link to a folder",
          [](const std::filesystem::path& f) {
              std::filesystem::create_directory(f.string() + "-target");
              ::chmod((f.string() + "-target").c_str(), 0700);
              std::filesystem::create_directory_symlink(f.string() + "-target", f);
          },
          true, true, "it is a symbolic link); it was moved aside to" },
        { "a file",
          [](const std::filesystem::path& f) { writeText(f, "x", 0600); },
          true, true, "it is not a folder); it was moved aside to" },
        { "another user's, with a key file",
          [&](const std::filesystem::path& f) {
              std::filesystem::create_directory(f);
              writeText(f / "installation-keys.json", keyText, 0600);
              ::chmod(f.c_str(), 0777);
              ASSERT_EQ(::chown((f / "installation-keys.json").c_str(), 65534, 65534), 0);
              ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
          },
          false, false, "cannot be trusted (it belongs to another user (user id 65534)) and holds installation-keys.json" },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const auto folder = dir / ("config" + std::to_string(++n)) / "BrackmooreTarnwell";
        std::filesystem::create_directories(folder.parent_path());
        c.make(folder);
        const auto before = stateOf(folder);
        const auto file = asFile(folder / "installation-keys.json");

        InstallationKeys keys;
        const auto result = InstallationKeys::loadOrCreate(file, keys);
        EXPECT_EQ(result.wasOk(), c.used) << c.name << ": " << result.getErrorMessage();
        EXPECT_TRUE(keys.storedPassword.isValid()) << c.name;
        EXPECT_TRUE((keys.folderNotice + keys.problem).contains(c.notice)) << c.name << ": " << keys.folderNotice << keys.problem;
        const auto after = stateOf(folder);
        const auto aside = movedAside(folder);
        if (c.used)
        {
            EXPECT_TRUE(after.isFolder && ! after.isLink) << c.name;
            EXPECT_EQ(after.owner, ::geteuid()) << c.name;
            EXPECT_EQ(after.mode, 0700u) << c.name;
            EXPECT_EQ(stateOf(folder / "installation-keys.json").mode, 0600u) << c.name;
            EXPECT_TRUE(keys.problem.isEmpty()) << c.name << ": " << keys.problem;
        }
        else
        {
            // Left exactly as it was, and the keys are this run's alone.
            EXPECT_EQ(after.owner, before.owner) << c.name;
            EXPECT_EQ(after.mode, before.mode) << c.name;
            EXPECT_EQ(testsupport::readFile(folder / "installation-keys.json"), keyText) << c.name;
            EXPECT_NE(keys.storedPassword.decipher.toString().toStdString(), "") << c.name;
            EXPECT_FALSE(juce::String(keyText).contains(keys.storedPassword.decipher.toString())) << c.name;
        }
        ASSERT_EQ(aside.size(), c.movedAside ? 1u : 0u) << c.name;
        if (c.movedAside)
        {
            const auto kept = stateOf(aside[0]);
            EXPECT_EQ(kept.isLink, before.isLink) << c.name;
            EXPECT_EQ(kept.owner, before.owner) << c.name;
            EXPECT_TRUE(keys.folderNotice.contains(aside[0].string())) << c.name;
        }
    }
}

// A key file is used only when it is a regular file of the user's that no one else may read or
// change, and no link: one planted by someone else would give that someone the stored
// passwords. A key file that cannot be used is never replaced.
TEST(InstallationKeyFile, AKeyFileThatOthersMayChangeOrThatIsALinkIsNotUsedNorReplaced)
{
    testsupport::TempDir dir("keyrules");
    InstallationKeys original;
    const auto source = asFile(dir / "source" / "installation-keys.json");
    ASSERT_TRUE(InstallationKeys::loadOrCreate(source, original).wasOk());
    const auto keyText = source.loadFileAsString().toStdString();
    const struct
    {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* why;
    } cases[] = {
        { "open to all", [&](const std::filesystem::path& f) { writeText(f, keyText, 0644); }, "others may read or change it (mode 644)" },
        { "another user's",
          [&](const std::filesystem::path& f) {
              writeText(f, keyText, 0600);
              ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
          },
          "it belongs to another user" },
        { "a link", [&](const std::filesystem::path& f) { std::filesystem::create_symlink(source.getFullPathName().toStdString(), f); },
          "it is a symbolic link" },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const auto folder = dir / ("config" + std::to_string(++n));
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
        const auto path = folder / "installation-keys.json";
        c.make(path);
        const auto before = stateOf(path);

        InstallationKeys keys;
        EXPECT_TRUE(InstallationKeys::loadOrCreate(asFile(path), keys).failed()) << c.name;
        EXPECT_TRUE(keys.problem.contains(juce::String("cannot be used (") + c.why + ")")) << c.name << ": " << keys.problem;
        EXPECT_NE(keys.storedPassword.decipher.toString(), original.storedPassword.decipher.toString()) << c.name;
        const auto after = stateOf(path);
        EXPECT_EQ(after.isLink, before.isLink) << c.name;
        EXPECT_EQ(after.owner, before.owner) << c.name;
        EXPECT_EQ(after.mode, before.mode) << c.name;
        EXPECT_EQ(testsupport::readFile(path), keyText) << c.name;
    }
}

// The key file and the token live in $XDG_CONFIG_HOME/BrackmooreTarnwell as the README says (they
// were made in ~/.config whatever the variable said); a key file made before in ~/.config stays
// the one that is read while the new place has none, so no stored password is lost.
TEST(InstallationKeyFile, ItLivesUnderXdgConfigHomeAndOneInTheFormerPlaceStaysInUse)
{
    testsupport::TempDir home("xdghome");
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "xdg").c_str(), 1);
    EXPECT_EQ(getInstallationConfigFolder().getFullPathName().toStdString(), (home / "xdg" / "BrackmooreTarnwell").string());
    EXPECT_EQ(InstallationKeys::defaultFile().getFullPathName().toStdString(), (home / "xdg" / "BrackmooreTarnwell" / "installation-keys.json").string());

    // A key file of the former place, and none in the new one: the former one is read.
    const auto former = home / ".config" / "BrackmooreTarnwell" / "installation-keys.json";
    InstallationKeys made;
    ASSERT_TRUE(InstallationKeys::loadOrCreate(asFile(former), made).wasOk());
    EXPECT_EQ(InstallationKeys::defaultFile().getFullPathName().toStdString(), former.string());
    InstallationKeys read;
    ASSERT_TRUE(InstallationKeys::loadOrCreate(InstallationKeys::defaultFile(), read).wasOk());
    EXPECT_EQ(read.storedPassword.decipher.toString(), made.storedPassword.decipher.toString());
    EXPECT_FALSE(std::filesystem::exists(home / "xdg" / "BrackmooreTarnwell" / "installation-keys.json"));

    // A relative value is no place (the variable must name an absolute path): ~/.config is used.
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(getInstallationConfigFolder().getFullPathName().toStdString(), (home / ".config" / "BrackmooreTarnwell").string());
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(getInstallationConfigFolder().getFullPathName().toStdString(), (home / ".config" / "BrackmooreTarnwell").string());
}
