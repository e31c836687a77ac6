#pragma once
// The proof that a command of this host comes from one of the user's own programs: a random
// token in a file only the user can read. A web page the operator opens and the console's own
// fetches (map tiles, pictures named in a layout) reach the control server through loopback
// too, but neither can read the file nor set the header.
#include <juce_core/juce_core.h>

#include <string>

namespace controltoken
{
// The request header that carries the token.
inline constexpr const char* headerName = "X-Tarnwell-Token";
inline constexpr size_t tokenBytes = 32;   // 64 hex digits in the file

// "<user config folder>/BrackmooreTarnwell/control-token".
juce::File defaultFile();

// The token in the file when the file is the user's own regular file that no one else may
// read and holds a token; otherwise a fresh one written there (0600, in an owner-only folder).
// Empty, with the reason in `problem`, when neither works.
std::string loadOrCreate(const juce::File& file, juce::String& problem);

// Whether the given text is the token, compared in constant time; never with an empty token.
bool matches(const std::string& token, const std::string& given);
} // namespace controltoken
