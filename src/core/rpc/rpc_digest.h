#pragma once

#include <QString>
#include <string>

// What a caller must know to be served: the configured user name and password (in clear) and the salt
// shared with the clients. Replaced as a whole, never member by member.
struct RpcCredentials {
    QString user;
    QString password;
    QString salt;
};

// The 32 upper-case hexadecimal digits of the MD5 of user + trimmed password + nonce + salt (UTF-8).
std::string ReportDigest(const RpcCredentials& credentials, const std::string& nonce);

// True when md5Password is that digest in either case. Always false while no password is configured: a
// public salt and an empty password would let anyone in.
bool CheckPassword(const RpcCredentials& credentials, const std::string& nonce,
                   const std::string& md5Password);
