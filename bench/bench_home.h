#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <optional>

// A throw-away program folder with a data/ folder, its machine store and settings folder, for one
// benchmark's data module; or, given one, a program folder prepared before (kept as it is found).
class BenchHome {
  public:
    BenchHome() : BenchHome(QString()) {}
    explicit BenchHome(const QString& existing) {
        if (existing.isEmpty())
            temp_.emplace();
        const QString path = existing.isEmpty() ? temp_->path() : existing;
        QDir(path).mkpath("data");
        qputenv("VANDRELIX_HOME", path.toUtf8());
        qputenv("VANDRELIX_MACHINE_CONFIG", (path + "/VANDRELIX.conf").toUtf8());
        qputenv("XDG_CONFIG_HOME", (path + "/cfg").toUtf8());
    }

  private:
    std::optional<QTemporaryDir> temp_;
};
