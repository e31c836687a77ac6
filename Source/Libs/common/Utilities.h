#pragma once
#include <juce_core/juce_core.h>
#include <cstdint>
#include <ctime>

// Common helpers every area of the console uses. All are safe to call from any thread.

// Stream quality names, indexed 0..2 by the video tile.
extern const juce::StringArray qualityNames;

// Six characters: a letter first, then five letters or digits.
juce::String makeRandomString();

// Milliseconds since 1970 UTC; the 32-bit form wraps, compare it by signed difference.
int32_t currentTimeMillis();
int64_t currentTimeMillis64();
int64_t currentTimeSeconds64();

// 0 means "no deadline". A deadline counts as reached 50 ms early to absorb timer jitter.
int32_t deadlineFromNow(int32_t delayMs);
bool isDeadlineDue(int32_t deadline);

// Offset of the local time zone from UTC now, in seconds east, daylight saving included.
int getCurrentDateTimeFields();
// The current local calendar fields converted back to a time count.
int32_t getLocalTimeFields();
// The same for a given moment; the round trip gives the moment back in every season.
int64_t localTimeFieldsToTimeCount(std::time_t moment);

// "mm-dd-yyyy" / "%m-%d-%Y" for the United States, else the day-first forms.
juce::String getDateOrder();
juce::String formatDateForLocale();
juce::String getDateOrderForRegion(const juce::String& region);
juce::String formatDateForRegion(const juce::String& region);

// Bytes from outside as text: UTF-8 when they are valid UTF-8, else each byte as the Latin-1
// character of its value. A framework string must never hold broken UTF-8, which its
// iterators could read past.
juce::String textFromBytes(const void* data, size_t size);
// True when the bytes are UTF-8 as the standard defines it: no overlong forms, surrogates or
// values past U+10FFFF, which the framework's own check lets through but its strings then
// measure shorter than they copy. A zero byte ends the text.
bool isStrictUtf8(const char* bytes, size_t size);
// Text from bytes that should be UTF-8. Bytes that do not form a valid UTF-8 sequence are taken
// as Latin-1 characters, so the result is always valid and nothing a device sent is dropped.
juce::String validUtf8Text(const char* bytes, size_t size);
// The same for a String that may hold invalid UTF-8 (made from raw bytes without checking).
juce::String validUtf8Text(const juce::String& text);

// Percent and plus decoding of the text's UTF-8 bytes.
juce::String urlDecode(const juce::String& text);
// URL-style encoding of every UTF-8 byte ("a b/é" -> "a+b%2f%c3%a9").
juce::String toHexString(const juce::String& text);

// Sixteen bytes as 32 upper-case hexadecimal digits; writes no terminator.
void hexEncode16(const uint8_t* bytes, char* out);
int hexDigitValue(char c);
char hexDigitChar(int value);

// Channel lists such as "1,3-5;7": a bit mask of one half (1-32 or 33-64), or the numbers as text.
uint32_t parseCommaMask(const juce::String& list, bool lowHalf);
juce::StringArray parseIntList(const juce::String& list);

// "51 30 36 N" -> 51.51, "0 7 39.6 W" -> -0.1277: degrees (or hours), minutes, seconds.
double parseTimeOfDay(const char* text);

// Parses XML that came from a device, a file or the network with a parser made for untrusted
// text, into the framework's element tree: text between tags is one text element (blanks
// alone are dropped), a CDATA section one of its own, attributes keep their order; comments,
// instructions and what follows the document element are not read. An ampersand that does not
// start a reference to a predefined entity or an allowed character is read as a plain "&", so
// entities of a document type are never expanded. Elements nested more than 256 levels deep, an
// element with more than 256 attributes, more than 10,000 different element and attribute names
// in one document, or text that is not XML, give no tree; the second form says why.
std::unique_ptr<juce::XmlElement> parseUntrustedXml(const juce::String& text);
std::unique_ptr<juce::XmlElement> parseUntrustedXml(const juce::String& text, juce::String& error);

// Splits at every separator outside double-quoted runs; the quotes stay in the pieces and empty
// pieces count. An empty text gives no piece.
juce::StringArray splitOutsideQuotes(const juce::String& text, juce::juce_wchar separator);
// Splits at every separator; empty pieces count. An empty text gives no piece. Each piece is
// copied once, so a text of any length and any number of separators takes linear time.
juce::StringArray splitAtEvery(const juce::String& text, juce::juce_wchar separator);

// The number at the start of a text as the framework's getDoubleValue reads it (blanks, a sign,
// digits, a fraction, an exponent; 0 when there is none), but without its integer overflow on
// long digit runs: texts from devices and files may hold any number of digits. Past the double
// range it gives infinity or zero.
double leadingDouble(const juce::String& text);
// The leading decimal integer of a text (blanks and one sign first; 0 when there is none), held
// to the int range, as getIntValue reads it but without its overflow on long digit runs.
int leadingInt(const juce::String& text);
// The same for 64-bit integers, as getLargeIntValue reads them.
int64_t leadingInt64(const juce::String& text);

// Parses JSON that came from a device, a file or the network with a parser made for untrusted
// text, into the framework's var tree (object keys in their order). Besides standard JSON it
// reads the framework's own dialect: single-quoted strings, "\a" and needless escapes, raw
// control characters in strings, a blank after a minus sign and trailing commas. Integers are
// ints within 31 bits, else 64-bit, and doubles beyond that (infinity or zero past the double
// range). The text must hold an object or array (nothing at all gives a void var); what follows
// it is not read. Arrays and objects nested deeper than maxNesting levels fail to parse, and so
// does an object of more than maxJsonKeys keys, a text of more than maxJsonKeys different key
// names, and, once texts have brought 50,000 different names in the program's life, a text
// with a name not among them. Building an object costs time in proportion to its keys.
juce::var parseUntrustedJson(const juce::String& text);
juce::Result parseUntrustedJson(const juce::String& text, juce::var& result, int maxNesting = 256);
// The console's own documents hold objects of at most a few hundred keys (a site record, a
// tile's record, the settings) and a few hundred names in all, also for an estate of a hundred
// thousand sites; a text past this is taken as not JSON.
constexpr int maxJsonKeys = 10000;
// The JSON text of a message for the listeners of a message bus, who each parse it: the value
// goes with the text, so that a listener's parse of this text (the same string, shared) is a
// copy of the value instead of a parse. Any thread.
juce::String jsonTextForListeners(const juce::var& message);
