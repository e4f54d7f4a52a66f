/*
 * Computes and checks the password digest that report clients send. ReportDigest hashes the
 * credentials together with the caller's nonce using OpenSSL's MD5 and writes the result as
 * upper-case hex. CheckPassword compares a client's digest with that value.
 */
#include "core/rpc/rpc_digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>

std::string ReportDigest(const RpcCredentials& credentials, const std::string& nonce) {
    // The password is trimmed here exactly as CheckPassword trims it for its emptiness test.
    QByteArray text = credentials.user.toUtf8() + credentials.password.trimmed().toUtf8();
    text.append(nonce.data(), qsizetype(nonce.size()));
    text.append(credentials.salt.toUtf8());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest gives an empty string, which CheckPassword treats as a mismatch.
    if (EVP_Digest(text.constData(), size_t(text.size()), digest, &length, EVP_md5(), nullptr) != 1)
        return std::string();
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    // Example: byte 0x3C becomes '3' then 'C', so MD5's 16 bytes give 32 digits.
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

bool CheckPassword(const RpcCredentials& credentials, const std::string& nonce,
                   const std::string& md5Password) {
    if (credentials.password.trimmed().isEmpty())
        return false;
    const std::string expected = ReportDigest(credentials, nonce);
    // The length is compared first because CRYPTO_memcmp compares a fixed number of bytes.
    if (expected.empty() || md5Password.size() != expected.size())
        return false;
    std::string given = md5Password;
    // Upper-casing the given digest lets lower-case hex match.
    for (char& c : given)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // Constant time: how far a guess matches must not show in the answer's timing.
    return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}
