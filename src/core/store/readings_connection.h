#pragma once

#include <QSqlDatabase>
#include <QString>

// A connection of its own to the readings database, for work that runs beside the station's (the export,
// a report run, a report server request): it never creates or upgrades the file. Read-only unless the
// reader keeps scratch tables of its own there (the values report's sensor_freq).
class ReadingsConnection {
  public:
    enum class Access { ReadOnly, ReadWrite };
    explicit ReadingsConnection(Access access = Access::ReadOnly);
    ~ReadingsConnection();
    ReadingsConnection(const ReadingsConnection&) = delete;
    ReadingsConnection& operator=(const ReadingsConnection&) = delete;

    // False, with the reason, when the file is missing or does not open.
    bool open(const QString& path, QString* error);
    QSqlDatabase database() const { return database_; }

  private:
    QString name_;
    Access access_;
    QSqlDatabase database_;
};
