#include <gtest/gtest.h>

#include <QProcess>

#include "core/foundation/current_user.h"

// The name must be the one the system reports for our credentials, whatever $USER says.
TEST(CurrentUserTest, NamesTheEffectiveUserNotTheEnvironment) {
    const QByteArray saved = qgetenv("USER");
    qputenv("USER", "someone-else");
    const QString name = CurrentUserName();
    qputenv("USER", saved);

    QProcess id;
    id.start("id", {"-un"});
    ASSERT_TRUE(id.waitForFinished(5000));
    EXPECT_EQ(name, QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed());
}
