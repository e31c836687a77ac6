#pragma once
#include <string>

namespace sim
{
// PEM texts of a test certificate authority and of a server certificate it signed.
struct TlsMaterial
{
    std::string caCertPem;
    std::string serverCertPem;
    std::string serverKeyPem;
};

// Reads ca.pem, server.pem and server.key from a folder, or creates a fresh CA and a server
// certificate for the given names (comma-separated "DNS:..." / "IP:..." entries) and writes
// them there. The CA key is never written: a new run makes a new CA.
bool loadOrCreateTlsMaterial(const std::string& folder, const std::string& subjectAltNames, TlsMaterial& out, std::string& error);
}
