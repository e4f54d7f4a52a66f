#include "core/foundation/current_user.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

QString CurrentUserName() {
    // The effective user, not $USER: the environment is the caller's to set, the credentials are not.
    const uid_t uid = geteuid();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}
