#define OPENSSL_SUPPRESS_DEPRECATED 1   // the single-DES primitives the legacy format needs
#include "StoredPassword.h"
#include "Base64Lenient.h"
#include "FileRead.h"
#include "FileWrite.h"
#include "Logging.h"
#include "TextBuilder.h"
#include "UserFolders.h"
#include "Utilities.h"
#include <memory>
#include <mutex>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

namespace
{
struct BnFree { void operator()(BIGNUM* b) const { BN_clear_free(b); } };
struct CtxFree { void operator()(BN_CTX* c) const { BN_CTX_free(c); } };
using Bn = std::unique_ptr<BIGNUM, BnFree>;

juce::String onlyHexDigits(const juce::String& text)
{
    TextBuilder digits;
    for (auto c : text)
        if (juce::CharacterFunctions::getHexDigitValue(c) >= 0)
            digits.add(c);
    return digits.toString();
}

Bn bnFromHex(const juce::String& text)
{
    BIGNUM* raw = BN_new();
    const auto digits = onlyHexDigits(text);
    if (digits.isNotEmpty() && BN_hex2bn(&raw, digits.toRawUTF8()) == 0)
        BN_zero(raw);
    return Bn(raw);
}

juce::String bnToHex(const BIGNUM* value)
{
    if (BN_is_zero(value))
        return "0";
    char* hex = BN_bn2hex(value);
    juce::String text(hex);
    OPENSSL_free(hex);
    return text.trimCharactersAtStart("0").toLowerCase();
}

juce::String bytesToHex(const void* data, size_t size)
{
    return juce::String::toHexString(data, (int) size, 0);
}

juce::String legacySaltHex(const InstallationKeys& keys)
{
    return keys.hasLegacySalt ? bytesToHex(keys.legacySalt.data(), keys.legacySalt.size()) : juce::String();
}
}

bool PasswordKey::isValid() const
{
    auto exponent = bnFromHex(exponentHex);
    auto modulus = bnFromHex(modulusHex);
    return ! BN_is_zero(exponent.get()) && BN_cmp(modulus.get(), BN_value_one()) > 0;
}

PasswordKey PasswordKey::fromString(const juce::String& text)
{
    return { text.upToFirstOccurrenceOf(",", false, false).trim(), text.fromFirstOccurrenceOf(",", false, false).trim() };
}

juce::String applyPasswordKey(const juce::String& valueHex, const PasswordKey& key)
{
    if (! key.isValid())
        return {};
    auto value = bnFromHex(valueHex);
    // The transform steps through the value one digit of the modulus at a time, each step
    // costing as much as the value: its time grows with the square of the text. A password
    // or its stored form has some hundreds of hexadecimal digits; a longer text is neither.
    constexpr int largestValueBits = 4 * 65536;
    if (BN_is_zero(value.get()) || BN_num_bits(value.get()) > largestValueBits)
        return {};

    const auto exponent = bnFromHex(key.exponentHex);
    const auto modulus = bnFromHex(key.modulusHex);
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    Bn result(BN_new()), quotient(BN_new()), digit(BN_new()), raised(BN_new());
    BN_zero(result.get());

    while (! BN_is_zero(value.get()))
    {
        BN_mul(result.get(), result.get(), modulus.get(), ctx.get());
        BN_div(quotient.get(), digit.get(), value.get(), modulus.get(), ctx.get());
        std::swap(value, quotient);
        BN_mod_exp(raised.get(), digit.get(), exponent.get(), modulus.get(), ctx.get());
        BN_add(result.get(), result.get(), raised.get());
    }
    return bnToHex(result.get());
}

juce::String hexDecodeToString(const juce::String& hex)
{
    juce::MemoryOutputStream bytes;
    const auto* p = hex.toRawUTF8();
    for (; p[0] != 0 && p[1] != 0; p += 2)
    {
        const int high = juce::CharacterFunctions::getHexDigitValue((juce::juce_wchar) (unsigned char) p[0]);
        const int low = juce::CharacterFunctions::getHexDigitValue((juce::juce_wchar) (unsigned char) p[1]);
        const auto byte = (uint8_t) (((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
        if (byte != 0)
            bytes.writeByte((char) byte);
    }
    // A wrong key gives arbitrary bytes: keep the text well-formed.
    return textFromBytes(bytes.getData(), bytes.getDataSize());
}

juce::String encryptStoredPassword(const juce::String& password, const StoredPasswordKeyPair& keys)
{
    const auto* utf8 = password.toRawUTF8();
    return applyPasswordKey(bytesToHex(utf8, std::strlen(utf8)), keys.encipher);
}

juce::String decryptStoredPassword(const juce::String& enciphered, const StoredPasswordKeyPair& keys)
{
    if (enciphered.isEmpty())
        return {};
    return hexDecodeToString(applyPasswordKey(enciphered, keys.decipher));
}

namespace
{
// The stored text as the transform writes it: hexadecimal digits, lower case, no leading zeros.
juce::String canonicalHex(const juce::String& text)
{
    return onlyHexDigits(text).toLowerCase().trimCharactersAtStart("0");
}
}

std::optional<juce::String> tryDecryptStoredPassword(const juce::String& enciphered, const StoredPasswordKeyPair& keys)
{
    if (enciphered.isEmpty())
        return juce::String();
    const auto password = decryptStoredPassword(enciphered, keys);
    if (password.isEmpty() || encryptStoredPassword(password, keys) != canonicalHex(enciphered))
        return std::nullopt;
    return password;
}

std::optional<juce::String> tryDecryptStoredPassword(const juce::String& enciphered)
{
    if (enciphered.isEmpty())
        return juce::String();
    return tryDecryptStoredPassword(enciphered, getInstallationKeys().storedPassword);
}

juce::String encryptStoredPassword(const juce::String& password)
{
    return encryptStoredPassword(password, getInstallationKeys().storedPassword);
}

juce::String decryptStoredPassword(const juce::String& enciphered)
{
    if (enciphered.isEmpty())
        return {};
    return decryptStoredPassword(enciphered, getInstallationKeys().storedPassword);
}

StoredPasswordKeyPair generateStoredPasswordKeyPair()
{
    StoredPasswordKeyPair keys;
    EVP_PKEY* pkey = EVP_RSA_gen(2048);
    if (pkey == nullptr)
        return keys;
    BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n) == 1
        && EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &e) == 1
        && EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &d) == 1)
    {
        keys.encipher = { bnToHex(e), bnToHex(n) };
        keys.decipher = { bnToHex(d), bnToHex(n) };
    }
    BN_free(n);
    BN_free(e);
    BN_clear_free(d);
    EVP_PKEY_free(pkey);
    return keys;
}

static bool isThere(const juce::File& file)
{
    struct stat info {};
    return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0;
}

juce::File InstallationKeys::defaultFile()
{
    const auto file = getInstallationConfigFolder().getChildFile(installationKeyFileName);
    const auto former = getFormerInstallationConfigFolder().getChildFile(installationKeyFileName);
    return ! isThere(file) && isThere(former) ? former : file;
}

// The keys of the file, or why it cannot be used ("it cannot be read", "it belongs to another
// user").
static juce::String parseKeyFile(const juce::File& file, InstallationKeys& keys)
{
    juce::String text;
    const RegularFileRules keyRules { false, true };
    if (const auto read = readOwnTextFile(file, text, 1024 * 1024, keyRules); read.failed())
        return read.getErrorMessage();
    const auto json = parseUntrustedJson(text);
    const juce::String notKeys = "it holds no key pair";
    if (! json.isObject())
        return notKeys;
    InstallationKeys parsed;
    parsed.storedPassword.encipher = PasswordKey::fromString(json["stored_password_encipher"].toString());
    parsed.storedPassword.decipher = PasswordKey::fromString(json["stored_password_decipher"].toString());
    if (! parsed.storedPassword.isValid())
        return notKeys;

    const auto salt = json["legacy_salt"].toString().trim();
    if (salt.isNotEmpty())
    {
        juce::MemoryBlock bytes;
        bytes.loadFromHexString(salt);
        if (bytes.getSize() != parsed.legacySalt.size())
            return notKeys;
        std::memcpy(parsed.legacySalt.data(), bytes.getData(), parsed.legacySalt.size());
        parsed.hasLegacySalt = true;
    }
    parsed.legacyPassPhrase = json["legacy_passphrase"].toString();
    parsed.folderNotice = keys.folderNotice;
    keys = parsed;
    return {};
}

static juce::String keyFileText(const InstallationKeys& keys)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("stored_password_encipher", keys.storedPassword.encipher.toString());
    object->setProperty("stored_password_decipher", keys.storedPassword.decipher.toString());
    // The two values an installation that imports old site lists fills in.
    object->setProperty("legacy_salt", legacySaltHex(keys));
    object->setProperty("legacy_passphrase", keys.legacyPassPhrase);
    return juce::JSON::toString(juce::var(object), false);
}

juce::Result InstallationKeys::loadOrCreate(const juce::File& file, InstallationKeys& keys)
{
    InstallationKeys fresh;
    const auto folder = file.getParentDirectory();
    const auto prepared = prepareOwnPrivateFolder(folder, { file.getFileName() }, fresh.folderNotice);
    if (prepared.failed())
    {
        fresh.storedPassword = generateStoredPasswordKeyPair();
        keys = fresh;
        keys.problem = prepared.getErrorMessage() + "; passwords entered now are readable only until the console ends";
        return juce::Result::fail(keys.problem);
    }
    const bool exists = isThere(file);
    keys.folderNotice = fresh.folderNotice;
    const auto unusable = exists ? parseKeyFile(file, keys) : juce::String();
    if (exists && unusable.isEmpty())
        return juce::Result::ok();

    fresh.storedPassword = generateStoredPasswordKeyPair();
    if (! fresh.storedPassword.isValid())
        return juce::Result::fail("Cannot generate the stored-password key pair");
    keys = fresh;

    if (exists)
    {
        // A damaged or unreadable key file may still be the only key to the passwords of the
        // site database and the settings: it stays as it is for the user to mend or restore.
        // One that others may change or that is no file of the user's is not used either: its
        // keys could be anyone's.
        keys.problem = "the key file " + file.getFullPathName() + " cannot be used (" + unusable
                       + "); it is left as it is and passwords entered now are readable only until the console ends";
        return juce::Result::fail(keys.problem);
    }

    const auto text = keyFileText(fresh);
    auto written = writeFileAtomically(file, text.toRawUTF8(), std::strlen(text.toRawUTF8()), 0600, false);
    if (written.failed() && isThere(file) && parseKeyFile(file, keys).isEmpty())
        return juce::Result::ok();   // another console created it at the same moment
    if (written.failed())
        keys.problem = "the key file " + file.getFullPathName()
                       + " cannot be written; passwords entered now are readable only until the console ends";
    return written;
}

namespace
{
std::mutex keysLock;
juce::File configuredKeyFile;
std::unique_ptr<InstallationKeys> processKeys;
}

void setInstallationKeyFile(const juce::File& file)
{
    std::lock_guard<std::mutex> guard(keysLock);
    configuredKeyFile = file;
    processKeys.reset();
}

juce::File getInstallationKeyFile()
{
    std::lock_guard<std::mutex> guard(keysLock);
    return configuredKeyFile == juce::File() ? InstallationKeys::defaultFile() : configuredKeyFile;
}

const InstallationKeys& getInstallationKeys()
{
    std::lock_guard<std::mutex> guard(keysLock);
    if (processKeys == nullptr)
    {
        auto keys = std::make_unique<InstallationKeys>();
        const auto file = configuredKeyFile == juce::File() ? InstallationKeys::defaultFile() : configuredKeyFile;
        const auto result = InstallationKeys::loadOrCreate(file, *keys);
        if (keys->folderNotice.isNotEmpty())
            logPrintf("InstallationKeys: %s", keys->folderNotice.toRawUTF8());
        if (result.failed())
            logPrintf("InstallationKeys: %s; passwords saved now cannot be read in a later run",
                      result.getErrorMessage().toRawUTF8());
        processKeys = std::move(keys);
    }
    return *processKeys;
}

passwordCipher::passwordCipher()
{
    const auto& keys = getInstallationKeys();
    salt = keys.legacySalt;
}

passwordCipher::passwordCipher(const std::array<uint8_t, 8>& legacySalt) : salt(legacySalt) {}

passwordCipher::~passwordCipher()
{
    OPENSSL_cleanse(derivedKeyAndIv.data(), derivedKeyAndIv.size());
}

bool passwordCipher::deriveKey(const juce::String& passPhrase, int iterationCount)
{
    const auto* phrase = passPhrase.toRawUTF8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
    EVP_DigestUpdate(ctx.get(), phrase, std::strlen(phrase));
    EVP_DigestUpdate(ctx.get(), salt.data(), salt.size());
    EVP_DigestFinal_ex(ctx.get(), digest, &digestLength);
    for (int i = 1; i < iterationCount; ++i)
    {
        EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
        EVP_DigestUpdate(ctx.get(), digest, 16);
        EVP_DigestFinal_ex(ctx.get(), digest, &digestLength);
    }
    std::memcpy(derivedKeyAndIv.data(), digest, derivedKeyAndIv.size());
    OPENSSL_cleanse(digest, sizeof(digest));
    return true;
}

juce::String passwordCipher::decrypt(const juce::String& passPhrase, const juce::String& encodedValue)
{
    if (encodedValue.isEmpty())
        return {};

    constexpr int capacity = 127;
    uint8_t encoded[capacity];
    const int length = base64DecodeLenient(encodedValue.toRawUTF8(), encoded, capacity);
    if (length == 0 || length % 8 != 0)
        return {};

    deriveKey(passPhrase, 19);
    DES_cblock key, iv;
    std::memcpy(key, derivedKeyAndIv.data(), 8);
    std::memcpy(iv, derivedKeyAndIv.data() + 8, 8);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key, &schedule);
    uint8_t plain[capacity];
    DES_ncbc_encrypt(encoded, plain, length, &schedule, &iv, DES_DECRYPT);
    OPENSSL_cleanse(&schedule, sizeof(schedule));
    OPENSSL_cleanse(key, sizeof(key));

    int kept = length;
    const int padding = plain[length - 1];
    if (padding < length)
        kept -= padding;

    juce::String result;
    for (int i = 0; i < kept && plain[i] != 0; ++i)
        result += juce::String::charToString((juce::juce_wchar) plain[i]);
    OPENSSL_cleanse(plain, sizeof(plain));
    return result;
}
