#pragma once
#include <cstdint>

// Base64 decoding that takes the standard and the URL-safe alphabet alike, skips
// percent escapes whole and ignores every other character outside the alphabet.
// Returns the number of bytes written (at most outputCapacity); no terminator is added.
int base64DecodeLenient(const char* input, uint8_t* output, int outputCapacity);

// Builds the shared decode table; base64DecodeLenient calls it on first use.
void base64InitTable();
