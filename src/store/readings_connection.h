#pragma once

#include <QSqlDatabase>
#include <QString>

// A read-only connection of its own to the readings database, for a reader that runs beside the station
// (the export started from the command line): it never creates, upgrades or writes the file.
class ReadingsConnection {
  public:
    ReadingsConnection();
    ~ReadingsConnection();
    ReadingsConnection(const ReadingsConnection&) = delete;
    ReadingsConnection& operator=(const ReadingsConnection&) = delete;

    // False, with the reason, when the file is missing or does not open.
    bool open(const QString& path, QString* error);
    QSqlDatabase database() const { return database_; }

  private:
    QString name_;
    QSqlDatabase database_;
};
