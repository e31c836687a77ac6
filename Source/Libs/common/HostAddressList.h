#pragma once
// Host addresses named in a setting ("10.0.0.5, 192.168.1.20"): IPv4 or IPv6 text separated by
// commas or blanks. Entries are compared as addresses, not as text, so an IPv4 peer seen
// through an IPv6 socket ("::ffff:10.0.0.5") is the entry "10.0.0.5".
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// The usual text of an address, with IPv4 mapped into IPv6 given as IPv4; empty when the
// text is not an address.
std::string canonicalAddress(const std::string& text);

// The addresses of this host's interfaces (IPv4 and IPv6), in their usual text.
std::vector<std::string> localInterfaceAddresses();

// 127.0.0.0/8 and ::1, also IPv4 loopback mapped into IPv6.
bool isLoopbackText(const std::string& address);

class HostAddressList
{
public:
    HostAddressList() = default;
    explicit HostAddressList(const juce::String& setting);

    bool isEmpty() const { return addresses.empty(); }
    bool contains(const std::string& address) const;
    // Entries that are not addresses (host names among them); they match nothing.
    const juce::StringArray& getInvalidEntries() const { return invalid; }
    // The addresses, in their usual text, joined by ", ".
    juce::String describe() const;

private:
    std::vector<std::string> addresses;
    juce::StringArray invalid;
};
