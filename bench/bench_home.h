#pragma once

#include <QDir>
#include <QTemporaryDir>

// A throw-away program folder with a data/ folder, its machine store and settings folder, for one
// benchmark's data module.
class BenchHome {
  public:
    BenchHome() {
        QDir(dir_.path()).mkpath("data");
        qputenv("VANDRELIX_HOME", dir_.path().toUtf8());
        qputenv("VANDRELIX_MACHINE_CONFIG", (dir_.path() + "/VANDRELIX.conf").toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir_.path() + "/cfg").toUtf8());
    }

  private:
    QTemporaryDir dir_;
};
