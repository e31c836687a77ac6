#include "FrameDecryption.h"
#include "DebugPrint.h"
#include "FileRead.h"

#include <openssl/evp.h>
#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
std::mutex keyLock;
uint8_t currentKey[vcrKeyLength] = {};
// The key of exported media; the settings may replace it (SetDefaultDecryptionKey).
std::string defaultKey = "QxvR7mPa2LwT9sKe";

std::once_flag providerOnce;
bool providerLoaded = false;
std::string providerError;

void loadProviders()
{
    // Blowfish lives in OpenSSL 3's legacy provider; loading it replaces the implicit
    // default provider, so that one is loaded explicitly too.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    if (legacy == nullptr)
        providerError = "OpenSSL legacy provider (Blowfish) could not be loaded";
    else if (standard == nullptr)
        providerError = "OpenSSL default provider could not be loaded";
    providerLoaded = legacy != nullptr && standard != nullptr;
    if (!providerLoaded)
        vcrDebugPrint("DecryptFrame: %s", providerError.c_str());
}

int hexDigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = std::tolower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
}

bool DecryptionAvailable(std::string* why)
{
    std::call_once(providerOnce, loadProviders);
    if (why != nullptr)
        *why = providerError;
    return providerLoaded;
}

void SetDefaultDecryptionKey(const std::string& sixteenCharacters)
{
    std::lock_guard<std::mutex> l(keyLock);
    defaultKey = sixteenCharacters;
}

void SetDecryptionKey(const uint8_t key[vcrKeyLength])
{
    std::lock_guard<std::mutex> l(keyLock);
    std::memcpy(currentKey, key, vcrKeyLength);
}

void GetDecryptionKey(uint8_t key[vcrKeyLength])
{
    std::lock_guard<std::mutex> l(keyLock);
    std::memcpy(key, currentKey, vcrKeyLength);
}

bool DecryptionKeyIsZero()
{
    uint8_t k[vcrKeyLength];
    GetDecryptionKey(k);
    for (uint8_t b : k)
        if (b != 0)
            return false;
    return true;
}

int LoadDecryptionKey(const std::string& keyFilePath, bool useDefault)
{
    uint8_t key[vcrKeyLength] = {};
    if (useDefault)
    {
        std::lock_guard<std::mutex> l(keyLock);
        for (size_t i = 0; i < (size_t) vcrKeyLength && i < defaultKey.size(); ++i)
            key[i] = (uint8_t) defaultKey[i];
    }
    if (!keyFilePath.empty())
    {
        // A regular file only: a named pipe would hold the replay until another program opened it.
        RegularFile f;
        if (const auto opened = f.open(keyFilePath.c_str()); opened.failed())
        {
            if (opened.getErrorMessage() != "it does not exist")
                return 0;   // there but unreadable: the key stays as it was
        }
        else
        {
            char digits[2 * vcrKeyLength] = {};
            const auto read = f.read(digits, sizeof digits);
            f.close();
            if (read < 0)
                return 0;
            const size_t got = (size_t) read;
            // Pairs are taken in order until one does not parse.
            for (size_t i = 0; i < (size_t) vcrKeyLength && 2 * i + 1 < got; ++i)
            {
                const int hi = hexDigit((unsigned char) digits[2 * i]);
                const int lo = hexDigit((unsigned char) digits[2 * i + 1]);
                if (hi < 0 || lo < 0)
                    break;
                key[i] = (uint8_t) (hi * 16 + lo);
            }
        }
    }
    SetDecryptionKey(key);
    return 0;
}

void MakeFrameIv(uint8_t iv[8], const kavro::PictureHeader& header)
{
    iv[0] = (uint8_t) (header.time >> 24);
    iv[1] = (uint8_t) (header.time >> 16);
    iv[2] = (uint8_t) (header.time >> 8);
    iv[3] = (uint8_t) header.time;
    iv[4] = (uint8_t) header.cameraNumber;
    iv[5] = 0;
    const uint32_t ms = header.milliseconds % 1000;
    iv[6] = (uint8_t) (ms >> 8);
    iv[7] = (uint8_t) ms;
}

bool FrameIsEnciphered(const kavro::PictureHeader& header) { return header.status > vcrEncipheredFlagLimit; }

int DecryptFrame(const kavro::PictureHeader& header, uint8_t* payload, int payloadLength, void* cipherContext)
{
    uint8_t key[vcrKeyLength];
    GetDecryptionKey(key);
    bool zero = true;
    for (uint8_t b : key)
        zero = zero && b == 0;
    if (zero || payload == nullptr || payloadLength <= 0)
        return payloadLength;

    const uint64_t bufferSize = ((uint64_t) header.pictureSize + header.textLength + 2216) & ~(uint64_t) 1023;
    if (bufferSize > vcrDecryptBufferLimit || (uint64_t) payloadLength > bufferSize)
        return payloadLength;
    if (!DecryptionAvailable())
        return 0;

    EVP_CIPHER_CTX* ctx = static_cast<EVP_CIPHER_CTX*>(cipherContext);
    EVP_CIPHER_CTX* local = nullptr;
    if (ctx == nullptr)
        ctx = local = EVP_CIPHER_CTX_new();
    if (ctx == nullptr)
        return 0;
    EVP_CIPHER_CTX_reset(ctx);

    uint8_t iv[8];
    MakeFrameIv(iv, header);
    int answer = 0;
    std::vector<uint8_t> buffer((size_t) bufferSize);
    int updateLength = 0, finalLength = 0;
    if (EVP_DecryptInit_ex(ctx, EVP_bf_cfb64(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_set_key_length(ctx, vcrKeyLength) == 1
        && EVP_DecryptInit_ex(ctx, nullptr, nullptr, key, iv) == 1
        && EVP_DecryptUpdate(ctx, buffer.data(), &updateLength, payload, payloadLength) == 1
        && EVP_DecryptFinal_ex(ctx, buffer.data() + updateLength, &finalLength) == 1)
    {
        const int total = updateLength + finalLength;
        if (total >= 0 && total <= payloadLength)
        {
            std::memcpy(payload, buffer.data(), (size_t) total);
            answer = total;
        }
    }
    else
        vcrDebugPrint("DecryptFrame: decipher failed");
    EVP_CIPHER_CTX_reset(ctx);
    if (local != nullptr)
        EVP_CIPHER_CTX_free(local);
    return answer;
}
