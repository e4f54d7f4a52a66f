// Writes the year-long database once into a program folder, for the benchmarks to share:
//     year_database DIR        then run them with VANDRELIX_YEAR_HOME=DIR
// The station's own start-up creates the schema; the year goes in with one transaction.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "core/foundation/paths.h"
#include "core/station/station.h"
#include "core/store/data_module.h"
#include "year_database.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: year_database DIR\n");
        return 2;
    }
    const QString dir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!QDir().mkpath(dir + "/data")) {
        std::fprintf(stderr, "year_database: cannot create %s/data\n", qPrintable(dir));
        return 1;
    }
    qputenv("VANDRELIX_HOME", dir.toUtf8());
    qputenv("VANDRELIX_MACHINE_CONFIG", (dir + "/VANDRELIX.conf").toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir + "/cfg").toUtf8());
    if (QFileInfo::exists(DatabasePath())) {
        std::fprintf(stderr, "year_database: %s exists; remove it first\n", qPrintable(DatabasePath()));
        return 1;
    }
    Station station;
    TDM& dm = station.dataModule();
    if (!dm.isDatabaseConnected()) {
        std::fprintf(stderr, "year_database: the station did not open its database\n");
        return 1;
    }
    const double seconds = year_database::Fill(dm.Database);
    const qint64 rows = year_database::Rows(dm.Database);
    std::printf("%s: %lld rows in %.1f s, %.0f MB\n", qPrintable(DatabasePath()),
                static_cast<long long>(rows), seconds, QFileInfo(DatabasePath()).size() / 1e6);
    return rows > 0 ? 0 : 1;
}
