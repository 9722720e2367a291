// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/auth/secrets.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace mivelo::server {

// Makes, digests and compares the server's secrets with libsodium, and keeps the server key in a
// file that processes starting together can agree on. Tokens and keys begin as raw random bytes in
// a stack buffer, which is wiped once they are copied into the returned string.
std::string newSessionToken() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(out, sizeof out, bytes, sizeof bytes,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(bytes, sizeof bytes);
    return out;
}

std::string newResetCode() {
    char out[8];
    // The draw is uniform over 0 to 999999, and the padding keeps leading zeros: 42 becomes
    // "000042".
    std::snprintf(out, sizeof out, "%06u", randombytes_uniform(1000000));
    return out;
}

std::string hashSecret(std::string_view secret) {
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(secret.data()),
                       secret.size(), nullptr, 0);
    // Two digits for each of the 32 bytes, plus the closing NUL.
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::string keyedHash(const std::string& key, std::string_view secret) {
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(secret.data()),
                       secret.size(), reinterpret_cast<const unsigned char*>(key.data()),
                       key.size());
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::string loadOrCreateServerKey(const std::string& path) {
    constexpr std::size_t kSize = 32;
    unsigned char bytes[kSize];
    // Written aside and linked into place, so that a server starting at the same time never reads
    // a half-written key: whichever link lands first is the key of both.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    // The process id keeps two starting servers off each other's temporary file. O_TRUNC reuses
    // one left by an interrupted run, and O_NOFOLLOW refuses a symbolic link under that name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::runtime_error("création impossible de la clé du serveur : " + temp + " (" +
                                 std::strerror(errno) + ")");
    randombytes_buf(bytes, kSize);
    // The fsync comes before the link, so the final name is not given to contents that have yet to
    // reach the disk.
    const bool written =
        ::write(fd, bytes, kSize) == static_cast<ssize_t>(kSize) && ::fsync(fd) == 0;
    ::close(fd);
    // Unlike rename, link fails with EEXIST instead of replacing the target, so an existing key is
    // kept. An ordinary restart takes this path too: its fresh bytes are dropped for those in the
    // file.
    const int linked = written ? ::link(temp.c_str(), path.c_str()) : -1;
    // Saved at once, because the unlink that follows may change errno.
    const int linkError = errno;
    ::unlink(temp.c_str());
    if (!written) throw std::runtime_error("écriture impossible de la clé du serveur : " + temp);
    if (linked != 0) {
        if (linkError != EEXIST)
            throw std::runtime_error("création impossible de la clé du serveur : " + path + " (" +
                                     std::strerror(linkError) + ")");
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("clé du serveur illisible : " + path);
        struct stat st {};
        const bool ok = ::fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(kSize) &&
                        ::read(fd, bytes, kSize) == static_cast<ssize_t>(kSize);
        ::close(fd);
        if (!ok) throw std::runtime_error("clé du serveur invalide (32 octets attendus) : " + path);
        // Group or other permissions are taken away: a file found as 0644 gives 044 here and
        // becomes 0600.
        if ((st.st_mode & 077) != 0) ::chmod(path.c_str(), 0600);
    }
    std::string key(reinterpret_cast<const char*>(bytes), kSize);
    sodium_memzero(bytes, kSize);
    return key;
}

bool constantTimeEquals(const std::string& a, const std::string& b) {
    // sodium_memcmp reads the same count from both buffers, so the sizes must match first. Only
    // the contents are compared in constant time, not the lengths.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace mivelo::server
