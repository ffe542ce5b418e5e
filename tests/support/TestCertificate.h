// Keys and self-signed certificates made at run time with OpenSSL, and TLS streams for
// LoopbackHTTPServer that present them: a certificate for 127.0.0.1 that a client trusts when it
// is given as the client's certificate authority file, one that expired yesterday, and one for
// another host name.
#pragma once

#include "tests/support/LoopbackHTTPServer.h"

#include <csignal>
#include <fstream>
#include <memory>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>

namespace testsupport {

struct TestCertificate {
    enum class Kind { Loopback, Expired, OtherHost };

    std::string certificatePEM;
    std::string keyPEM;

    // A P-256 key and a certificate signed by it: for the address 127.0.0.1 (and the name
    // "localhost"), valid from yesterday for a year; or expired; or for "other.invalid" only.
    static TestCertificate make(Kind kind = Kind::Loopback)
    {
        TestCertificate result;
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate),
            kind == Kind::Loopback      ? 1
                : kind == Kind::Expired ? 2
                                        : 3);
        const long day = 24 * 60 * 60;
        if (kind == Kind::Expired) {
            X509_gmtime_adj(X509_getm_notBefore(certificate), -30 * day);
            X509_gmtime_adj(X509_getm_notAfter(certificate), -day);
        } else {
            X509_gmtime_adj(X509_getm_notBefore(certificate), -day);
            X509_gmtime_adj(X509_getm_notAfter(certificate), 365 * day);
        }
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        const char* common = kind == Kind::OtherHost ? "other.invalid" : "127.0.0.1";
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
        const char* names = kind == Kind::OtherHost ? "DNS:other.invalid" : "IP:127.0.0.1,DNS:localhost";
        for (auto [nid, value] :
            { std::pair { NID_subject_alt_name, names }, std::pair { NID_basic_constraints, "critical,CA:TRUE" } }) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            X509_add_ext(certificate, extension, -1);
            X509_EXTENSION_free(extension);
        }
        X509_sign(certificate, key, EVP_sha256());
        result.certificatePEM = pem([&](BIO* bio) { PEM_write_bio_X509(bio, certificate); });
        result.keyPEM
            = pem([&](BIO* bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
        X509_free(certificate);
        EVP_PKEY_free(key);
        return result;
    }

    // Writes the certificate to `path` (a certificate authority file for a client).
    bool writeCertificate(const std::string& path) const
    {
        std::ofstream file(path, std::ios::binary);
        file << certificatePEM;
        return bool(file);
    }

private:
    template <typename Write> static std::string pem(Write write)
    {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* bytes = nullptr;
        long length = BIO_get_mem_data(bio, &bytes);
        std::string text(bytes, size_t(length));
        BIO_free(bio);
        return text;
    }
};

// A server-side TLS stream over an accepted socket.
class TLSStream : public LoopbackHTTPServer::Stream {
public:
    TLSStream(int fd, SSL* ssl)
        : Stream(fd)
        , ssl_(ssl)
    {
    }
    ~TLSStream() override
    {
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    ssize_t receive(char* buffer, size_t size) override
    {
        int n = SSL_read(ssl_, buffer, int(size));
        return n > 0 ? n : (SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
    }
    ssize_t sendSome(const char* bytes, size_t size) override
    {
        int n = SSL_write(ssl_, bytes, int(size));
        return n > 0 ? n : -1;
    }
    bool buffered() const override { return SSL_pending(ssl_) > 0; }

private:
    SSL* ssl_;
};

// The stream maker of a TLS server that presents `identity`; a failed handshake refuses the
// connection. The context lives as long as the maker.
inline LoopbackHTTPServer::StreamMaker tlsStreams(const TestCertificate& identity)
{
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    BIO* certificateBio = BIO_new_mem_buf(identity.certificatePEM.data(), int(identity.certificatePEM.size()));
    BIO* keyBio = BIO_new_mem_buf(identity.keyPEM.data(), int(identity.keyPEM.size()));
    X509* certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    SSL_CTX_use_certificate(context.get(), certificate);
    SSL_CTX_use_PrivateKey(context.get(), key);
    X509_free(certificate);
    EVP_PKEY_free(key);
    BIO_free(certificateBio);
    BIO_free(keyBio);
    return [context](int fd) -> std::unique_ptr<LoopbackHTTPServer::Stream> {
        // OpenSSL writes with write(): a client that left must not end the test with SIGPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        // A client that never speaks TLS does not hold the server for long.
        timeval limit { 5, 0 };
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(context.get());
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            ERR_clear_error();
            SSL_free(ssl);
            return nullptr;
        }
        return std::make_unique<TLSStream>(fd, ssl);
    };
}

} // namespace testsupport
