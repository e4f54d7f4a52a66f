#pragma once

#include <gtest/gtest.h>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include "support/qt_printers.h"

// Gives a test its own program folder, machine store and per-user settings folder through the
// environment, and puts the process-wide switches back afterwards.
class TempHomeTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Inside the temporary program folder.
    QString homePath(const QString& relative = QString()) const;
    QString machineConfigPath() const { return homePath("VANDRELIX.conf"); }
    QString settingsBase() const { return homePath("cfg"); }

    static QByteArray readFile(const QString& path);
    static void writeFile(const QString& path, const QByteArray& content);
    // What a careless or hostile hand may leave under a file's name: a FIFO nobody writes to (reading it
    // the plain way blocks for ever), or a file of the given size that takes no disk space.
    static void makeFifo(const QString& path);
    static void makeSparseFile(const QString& path, qint64 bytes);

  private:
    QTemporaryDir dir_;
    std::map<QByteArray, std::optional<QByteArray>> savedEnvironment_;
};
