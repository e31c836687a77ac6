#pragma once
#include <juce_core/juce_core.h>
#include <array>
#include <cstdint>
#include <optional>

// Passwords the console writes into its own files are kept in the hexadecimal text form
// of an RSA-style transform. The key pair belongs to the installation: it is generated at
// first start and kept in an owner-only file (see InstallationKeys).

// One key in the text form "exponent,modulus" (both hexadecimal).
struct PasswordKey
{
    juce::String exponentHex, modulusHex;
    bool isValid() const;
    juce::String toString() const { return exponentHex + "," + modulusHex; }
    static PasswordKey fromString(const juce::String& text);
};

struct StoredPasswordKeyPair
{
    PasswordKey encipher, decipher;
    bool isValid() const { return encipher.isValid() && decipher.isValid(); }
};

// The number is cut into digits of base modulus, least significant first; each digit is
// raised to the exponent modulo the modulus and the results are put together in reverse
// order. Works on hexadecimal text; returns "" for an invalid key or a value of zero.
juce::String applyPasswordKey(const juce::String& valueHex, const PasswordKey& key);

juce::String encryptStoredPassword(const juce::String& password, const StoredPasswordKeyPair& keys);
juce::String decryptStoredPassword(const juce::String& enciphered, const StoredPasswordKeyPair& keys);
// With the installation's keys.
juce::String encryptStoredPassword(const juce::String& password);
juce::String decryptStoredPassword(const juce::String& enciphered);

// The password, or nothing when the text was not made with these keys (the key file was lost,
// replaced or belongs to another installation). The transform has no check of its own, so the
// result must encipher back to the stored text. Callers keep a text that fails untouched, so
// that the password is not lost by the next save. The empty text gives the empty password.
std::optional<juce::String> tryDecryptStoredPassword(const juce::String& enciphered, const StoredPasswordKeyPair& keys);
std::optional<juce::String> tryDecryptStoredPassword(const juce::String& enciphered);

// Pairs of hexadecimal digits to bytes (a zero byte adds nothing, an odd last digit is
// ignored), read as UTF-8.
juce::String hexDecodeToString(const juce::String& hex);

// A fresh key pair (2048-bit modulus, exponent 65537).
StoredPasswordKeyPair generateStoredPasswordKeyPair();

// What the installation keeps in its key file.
struct InstallationKeys
{
    StoredPasswordKeyPair storedPassword;
    std::array<uint8_t, 8> legacySalt {};
    bool hasLegacySalt = false;
    juce::String legacyPassPhrase;

    // Why these keys are not the ones of the key file (it could not be read or written, or its
    // folder cannot be trusted); empty when they are.
    juce::String problem;
    // What was done to the key file's folder to make it the user's alone (see
    // prepareOwnPrivateFolder); empty when nothing was.
    juce::String folderNotice;

    // "<config>/BrackmooreTarnwell/installation-keys.json" (see getInstallationConfigFolder),
    // mode 0600; the one of the former place when only that one exists, so that the passwords
    // stored with it stay readable.
    static juce::File defaultFile();
    // Reads the file; when it is missing, generates a key pair and writes it (owner-only).
    // The file is used only when it is a regular file, no link, the user's own and readable by
    // the user alone, in a folder that is the user's alone (made so when it can be, see
    // prepareOwnPrivateFolder). A file that exists but cannot be used is never replaced, since
    // passwords stored with its key may exist anywhere: the keys are then fresh ones for this
    // process only, and the result says so.
    static juce::Result loadOrCreate(const juce::File& file, InstallationKeys& keys);
};

// The process-wide keys, loaded (or created) on first use from the file given below or
// the default file. Safe from any thread.
const InstallationKeys& getInstallationKeys();
// Points the process at another key file; only before the first use.
void setInstallationKeyFile(const juce::File& file);
// The key file the process uses (the one given above, or the default file).
juce::File getInstallationKeyFile();

// Legacy site-list passwords: PBES1 with MD5 and DES-CBC, 19 iterations.
class passwordCipher
{
public:
    // Salt from the installation's configuration.
    passwordCipher();
    explicit passwordCipher(const std::array<uint8_t, 8>& salt);
    ~passwordCipher();

    bool deriveKey(const juce::String& passPhrase, int iterationCount);
    // The password, or "" for an empty value or one that does not decipher.
    juce::String decrypt(const juce::String& passPhrase, const juce::String& encodedValue);

private:
    std::array<uint8_t, 8> salt {};
    // DES key in bytes 0-7, initialisation vector in bytes 8-15. The key schedule lives only
    // for the length of one decrypt and is wiped after it.
    std::array<uint8_t, 16> derivedKeyAndIv {};
};
