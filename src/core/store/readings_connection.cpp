#include "core/store/readings_connection.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QUuid>

#include "core/i18n/translate_text.h"

namespace {
// The station may be writing a quarter hour's save; a reader waits for it this long.
constexpr int kBusyTimeoutMs = 5000;
}  // namespace

ReadingsConnection::ReadingsConnection(Access access)
    : name_("vandrelix-reader-" + QUuid::createUuid().toString(QUuid::WithoutBraces)), access_(access) {}

ReadingsConnection::~ReadingsConnection() {
    if (database_.isValid())
        database_.close();
    database_ = QSqlDatabase();
    if (QSqlDatabase::contains(name_))
        QSqlDatabase::removeDatabase(name_);
}

bool ReadingsConnection::open(const QString& path, QString* error) {
    // SQLite would make an empty database of a missing file; a reader must say it is not there.
    if (!QFileInfo(path).isFile()) {
        *error = TranslateText("The readings database %1 does not exist").arg(QDir::toNativeSeparators(path));
        return false;
    }
    database_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    database_.setDatabaseName(path);
    const QString busy = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
    database_.setConnectOptions(access_ == Access::ReadOnly ? "QSQLITE_OPEN_READONLY;" + busy : busy);
    if (!database_.open()) {
        *error = TranslateText("Error opening database.") + " " + database_.lastError().text();
        return false;
    }
    return true;
}
