#include "StoredPassword.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <sys/stat.h>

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
