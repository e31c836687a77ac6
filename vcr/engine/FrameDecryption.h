#pragma once
// Deciphering of enciphered picture payloads (Blowfish, 64-bit cipher feedback).
// The key is written once by the user-interface thread at start-up, before any file is
// opened, and read by the replay thread afterwards.

#include "PictureHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int vcrKeyLength = 16;
constexpr uint32_t vcrEncipheredFlagLimit = 0xFFFFFF;   // flag words above this are enciphered
constexpr size_t vcrDecryptBufferLimit = 1048576;

// Starts from zeros, or the default key when asked; a readable key file's first 32
// hexadecimal digits override it. Always answers 0.
int LoadDecryptionKey(const std::string& keyFilePath, bool useDefault);
void SetDecryptionKey(const uint8_t key[vcrKeyLength]);
void GetDecryptionKey(uint8_t key[vcrKeyLength]);
bool DecryptionKeyIsZero();

// The default key used on exported media; a setting may replace it.
void SetDefaultDecryptionKey(const std::string& sixteenCharacters);

void MakeFrameIv(uint8_t iv[8], const kavro::PictureHeader& header);
bool FrameIsEnciphered(const kavro::PictureHeader& header);

// record: a picture record whose header is in host order; payload: its picture data
// (inside record), payloadLength bytes. Deciphers in place; answers the deciphered
// count, the length unchanged when nothing is to be done, 0 on a cipher failure.
// cipherContext: an EVP_CIPHER_CTX to reuse, or null.
int DecryptFrame(const kavro::PictureHeader& header, uint8_t* payload, int payloadLength, void* cipherContext);

// Whether the cipher is available (OpenSSL's legacy provider loaded); the text says why not.
bool DecryptionAvailable(std::string* why = nullptr);
