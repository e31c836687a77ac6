/*
 * Supplies the PEM texts for a TLS server: they come from three files in a folder if all can be
 * read, else a new CA and a server certificate signed by it are made and saved. makeCert serves
 * both certificates and differs by its issuer arguments, so the CA has to exist before the server
 * certificate. The CA's private key lives in memory for the length of that one call.
 */
#include "SimTls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

namespace sim
{
namespace
{
namespace fs = std::filesystem;

// Lets unique_ptr release OpenSSL objects, so the early returns below free keys and half-made
// certificates.
struct PkeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct X509Free { void operator()(X509* p) const { X509_free(p); } };
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// OpenSSL parses the value text, so a malformed one gives null and false here. X509_add_ext stores
// a copy, which is why ext is freed in either case; -1 appends it after the earlier extensions.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// With a null issuer the certificate names itself as issuer, which makes the self-signed CA.
// altNames is read for server certificates only. Returns null if an extension or the signature
// fails.
Cert makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool isCa, const std::string& altNames)
{
    Cert cert(X509_new());
    // The field counts from 0, so 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    std::random_device rd;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), (long) (rd() & 0x7fffffff));
    // Valid from an hour ago, so a client whose clock runs a little behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 365 * 5);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, (const unsigned char*) "Device Simulator Test", -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char*) commonName, -1, -1, 0);
    X509* issuerCert = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));

    // The key identifier is a hash of the public key, so the key must be set before this. The
    // server's authority identifier below is copied from the CA's.
    bool ok = addExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
    if (isCa)
    {
        ok = ok && addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        ok = ok && addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    else
    {
        ok = ok && addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && addExtension(cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        ok = ok && addExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth");
        ok = ok && addExtension(cert.get(), issuerCert, NID_subject_alt_name, altNames.c_str());
        ok = ok && addExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers all fields and extensions set above.
    if (! ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0)
        return nullptr;
    return cert;
}

std::string certPem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, (size_t) n);
    BIO_free(bio);
    return pem;
}

std::string keyPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, (size_t) n);
    BIO_free(bio);
    return pem;
}

// False for an empty file too, so the caller treats it like a missing one.
bool readAll(const fs::path& file, std::string& text)
{
    // A regular file only: a named pipe in the folder would hold the device's start.
    std::error_code error;
    if (! fs::is_regular_file(file, error))
        return false;
    std::ifstream in(file, std::ios::binary);
    if (! in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return ! text.empty();
}

bool writeAll(const fs::path& file, const std::string& text, bool secret)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (! out)
        return false;
    out << text;
    out.close();
    if (secret)
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    // The stream is closed before this test, so a write that fails at the final flush is reported
    // as well.
    return (bool) out;
}
}

bool loadOrCreateTlsMaterial(const std::string& folder, const std::string& subjectAltNames, TlsMaterial& out, std::string& error)
{
    const fs::path dir(folder);
    // One unreadable file is enough to make all three anew, since a key, its certificate and the
    // CA have to belong together.
    if (readAll(dir / "ca.pem", out.caCertPem) && readAll(dir / "server.pem", out.serverCertPem)
        && readAll(dir / "server.key", out.serverKeyPem))
        return true;

    // A failure here is not reported by itself: the writes below then fail and give the error.
    std::error_code ec;
    fs::create_directories(dir, ec);

    Pkey caKey(EVP_EC_gen("P-256"));
    Pkey serverKey(EVP_EC_gen("P-256"));
    if (! caKey || ! serverKey)
    {
        error = "cannot generate keys";
        return false;
    }
    Cert ca = makeCert(caKey.get(), "Device Simulator Test CA", nullptr, caKey.get(), true, {});
    if (! ca)
    {
        error = "cannot make the CA certificate";
        return false;
    }
    Cert server = makeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), false, subjectAltNames);
    if (! server)
    {
        error = "cannot make the server certificate (names: " + subjectAltNames + ")";
        return false;
    }
    out.caCertPem = certPem(ca.get());
    out.serverCertPem = certPem(server.get());
    out.serverKeyPem = keyPem(serverKey.get());
    if (! writeAll(dir / "server.key", out.serverKeyPem, true) || ! writeAll(dir / "server.pem", out.serverCertPem, false)
        || ! writeAll(dir / "ca.pem", out.caCertPem, false))
    {
        error = "cannot write the certificates to " + folder;
        return false;
    }
    return true;
}
}
