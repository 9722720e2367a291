// SPDX-License-Identifier: GPL-3.0-or-later
// HTTPS: a certificate made for the test, a client that checks it (never one that skips the check),
// HSTS on every reply over TLS and none over plain HTTP, and a certificate replaced on SIGHUP while
// a keep-alive connection opened before goes on undisturbed.

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/server/support/server_process.h"

namespace mivelo::server::test {
namespace {

namespace fs = std::filesystem;

// A fresh EC key and a self-signed certificate for 127.0.0.1 and localhost, as PEM files.
// Gives the certificate's PEM text.
std::string makeCertificate(const fs::path& certFile, const fs::path& keyFile,
                            const std::string& name) {
    // Each step that fails returns an empty string, which the callers can test, and the deleters
    // free the key and certificate on every path.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) return {};
    // Versions count from 0, so 2 means X.509 v3, the version that allows the extensions added
    // below.
    X509_set_version(cert.get(), 2);
    // The name's length keeps the serials of one run apart: with pid 1000, "premier" (7) gives
    // 1007 and "second" (6) gives 1006.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()),
                     static_cast<long>(::getpid()) ^ static_cast<long>(name.size()));
    // Valid from a minute ago, for an hour from now: long enough for a test, with some room at the
    // start for rounding of the clock.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    // This pointer leads into the certificate itself, so adding an entry to it sets the subject
    // with no further call.
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    // Issuer and subject are the same, as a self-signed certificate needs. The name is copied, so
    // the subject must be complete by now.
    X509_set_issuer_name(cert.get(), subject);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                              std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext) return {};
        // The certificate takes a copy, so the extension is freed here in each round.
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers all the fields above; a later change would
    // make it invalid.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return {};
    // Written beside, then renamed: the server never reads half a file.
    for (auto [file, write] : {std::pair{keyFile, true}, std::pair{certFile, false}}) {
        const fs::path temp = file.string() + ".tmp";
        FILE* out = std::fopen(temp.c_str(), "w");
        if (!out) return {};
        const int ok =
            write ? PEM_write_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr)
                  : PEM_write_X509(out, cert.get());
        std::fclose(out);
        if (!ok) return {};
        fs::rename(temp, file);
    }
    // The text read back is what a TlsConnection takes as its trusted certificate.
    std::ifstream in(certFile);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A TLS client connection that trusts exactly one certificate and checks the address in it.
class TlsConnection {
public:
    // Does not throw when the connection or handshake fails: connected() tells, and get() and
    // peerName() then give empty results.
    TlsConnection(int port, const std::string& trustedPem) {
        ctx_ = SSL_CTX_new(TLS_client_method());
        // The new context holds no trusted certificates, not even the system's. With
        // SSL_VERIFY_PEER, a server certificate that does not verify ends the handshake.
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        // The BIO reads the caller's string in place, without a copy.
        BIO* bio = BIO_new_mem_buf(trustedPem.data(), static_cast<int>(trustedPem.size()));
        X509* trusted = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        // Text that is not a certificate leaves the store empty, so no server is accepted. The
        // store keeps its own reference, hence the free.
        if (trusted) {
            X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx_), trusted);
            X509_free(trusted);
        }
        // The receive timeout also bounds the TLS reads, so a silent server cannot hang the test.
        fd_ = connectLoopback(port, std::chrono::seconds(5));
        if (fd_ < 0) return;
        ssl_ = SSL_new(ctx_);
        // Must be set before SSL_connect: the address is then matched against the certificate's IP
        // entries as part of the verification.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), "127.0.0.1");
        SSL_set_fd(ssl_, fd_);
        connected_ = SSL_connect(ssl_) == 1 && SSL_get_verify_result(ssl_) == X509_V_OK;
    }
    // SSL_set_fd does not hand over the descriptor, so it is closed here. The checks cover a
    // constructor that returned before these were set.
    ~TlsConnection() {
        if (ssl_) SSL_free(ssl_);
        if (fd_ >= 0) ::close(fd_);
        SSL_CTX_free(ctx_);
    }
    bool connected() const { return connected_; }
    // The common name of the certificate the server showed.
    std::string peerName() const {
        // The certificate is the one shown in this connection's handshake, so the name stays the
        // same after the server loads another.
        if (!connected_) return {};
        // This call gives a reference of our own, which must be freed.
        X509* peer = SSL_get1_peer_certificate(ssl_);
        if (!peer) return {};
        char name[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, name, sizeof name);
        X509_free(peer);
        return name;
    }
    // One keep-alive request and its whole reply (read up to its Content-Length).
    HttpResult get(const std::string& path) {
        // An empty result has status 0, the same sign of "no reply" that HttpClient uses.
        if (!connected_) return {};
        const std::string req =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n\r\n";
        if (SSL_write(ssl_, req.data(), static_cast<int>(req.size())) <= 0) return {};
        std::string text;
        char buffer[4096];
        // Reads until the headers and the announced body are all there, since the server keeps the
        // connection open and its end cannot mark the end of the reply.
        for (;;) {
            const auto headerEnd = text.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                HttpResult head = parseReply(text);
                const auto length = head.headers.count("content-length")
                                        ? std::stoul(head.headers["content-length"])
                                        : 0;
                // The 4 is the blank line's "\r\n\r\n". With headerEnd at 120 and a length of 15,
                // the reply is whole at 139 bytes. Without a Content-Length it ends with its
                // headers.
                if (text.size() >= headerEnd + 4 + length) return head;
            }
            const int n = SSL_read(ssl_, buffer, sizeof buffer);
            // A close, an error or the timeout before the reply is whole drops what was read.
            if (n <= 0) return {};
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    bool connected_ = false;
};

// Gives each test its own folder, certificate and HTTPS server, so a test that replaces the
// certificate does not affect the others.
class HttpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mivelo-tls-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // An ASSERT that fails in SetUp skips the test body, so the tests can use server_ without
        // checking it.
        firstPem_ = makeCertificate(cert(), key(), "premier");
        ASSERT_FALSE(firstPem_.empty()) << ERR_error_string(ERR_get_error(), nullptr);
        server_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--tls-cert", cert().string(), "--tls-key", key().string()});
    }
    void TearDown() override {
        // Stops the server and waits for its end before its certificate files go; an unclean stop
        // still counts against this test.
        server_.reset();
        fs::remove_all(dir_);
    }
    // Fixed paths, given to the server at its start: writing a new pair to them is how a test
    // prepares a reload.
    fs::path cert() const { return dir_ / "cert.pem"; }
    fs::path key() const { return dir_ / "key.pem"; }

    fs::path dir_;
    // Kept in memory so that the first certificate can still be trusted, or tried, after its file
    // is replaced.
    std::string firstPem_;
    std::unique_ptr<ServerProcess> server_;
};

TEST_F(HttpsTest, RepliesOverTlsCarryHstsAndPlainHttpIsNotServedThere) {
    TlsConnection tls(server_->port(), firstPem_);
    ASSERT_TRUE(tls.connected());
    EXPECT_EQ(tls.peerName(), "premier");
    // Only a reply is asked for, whatever its status, so that refusals and unknown paths are
    // checked for the header too.
    for (const char* path : {"/api/health", "/api/ready", "/api/transactions", "/api/inconnue"}) {
        SCOPED_TRACE(path);
        const auto r = tls.get(path);  // one connection, kept alive, for all of them
        EXPECT_NE(r.status, 0);
        const auto hsts = r.headers.find("strict-transport-security");
        EXPECT_TRUE(hsts != r.headers.end() && hsts->second == "max-age=31536000");
    }
    // Plain HTTP on the TLS port gets no reply.
    EXPECT_EQ(server_->client().get("/api/health").status, 0);
    // A client that trusts another certificate refuses this server.
    const std::string otherPem = makeCertificate(dir_ / "other.pem", dir_ / "other.key", "autre");
    // The other certificate covers the same address and dates, so the refusal comes from trust
    // alone.
    EXPECT_FALSE(TlsConnection(server_->port(), otherPem).connected());
}

TEST(PlainHttpTest, RepliesCarryNoHsts) {
    ServerProcess server;
    const auto r = server.client().get("/api/health");
    // Checked first: a missing reply has no headers either and would pass the check below.
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.count("strict-transport-security"), 0u);
}

TEST_F(HttpsTest, SighupLoadsTheNewCertificateForNewConnectionsWithoutDroppingOpenOnes) {
    // Opened and used before the reload, then kept to the end of the test to show that it outlives
    // both signals.
    TlsConnection before(server_->port(), firstPem_);
    ASSERT_TRUE(before.connected());
    ASSERT_EQ(before.get("/api/health").status, 200);

    const std::string secondPem = makeCertificate(cert(), key(), "second");
    ASSERT_FALSE(secondPem.empty());
    // The signal returns before the server has acted on it, so the result is polled for below.
    ASSERT_EQ(::kill(server_->pid(), SIGHUP), 0);
    bool renewed = false;
    for (int i = 0; i < 100 && !renewed; ++i) {
        // Each pass needs a new connection, as an open one keeps its certificate. Until the
        // reload, the handshake fails against secondPem and peerName() is empty. 100 pauses of 50
        // ms allow about 5 seconds.
        renewed = TlsConnection(server_->port(), secondPem).peerName() == "second";
        if (!renewed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(renewed) << server_->log();
    // New connections must get the second certificate only, so trusting just the first one now
    // fails.
    EXPECT_FALSE(TlsConnection(server_->port(), firstPem_).connected());
    // The connection opened before goes on with the certificate it began with.
    EXPECT_EQ(before.get("/api/health").status, 200);
    EXPECT_EQ(before.peerName(), "premier");

    // Files that do not load leave the certificate in service as it was.
    { std::ofstream(cert(), std::ios::trunc) << "pas un certificat\n"; }
    // The braces above close the stream, so the bad text is in the file before the signal goes
    // out.
    ASSERT_EQ(::kill(server_->pid(), SIGHUP), 0);
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
        // The logged refusal shows that the reload was tried. Without waiting for it, the checks
        // below could pass before the server had even handled the signal.
        refused = server_->log().find("Certificat TLS non rechargé") != std::string::npos;
        if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(refused) << server_->log();
    // Trusting only the second certificate shows that it is still the one in service, though its
    // file now holds other text.
    TlsConnection after(server_->port(), secondPem);
    EXPECT_TRUE(after.connected());
    EXPECT_EQ(after.get("/api/health").status, 200);
    EXPECT_EQ(before.get("/api/health").status, 200);
    EXPECT_TRUE(server_->running());
}

}  // namespace
}  // namespace mivelo::server::test
