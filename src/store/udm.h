#pragma once

#include <QObject>
#include <QString>

// The data module: the long-lived, window-less heart of the station. Creating it runs the start-up
// sequence, destroying it the shutdown sequence, in a fixed order. It exists in the desktop role from
// start to exit and in the service role from service start to stop.
class TDM : public QObject {
    Q_OBJECT
public:
    explicit TDM(QObject* parent = nullptr);
    ~TDM() override;

    // The program version as major.minor.release.build.
    static QString GetExeVersion();

    // Saved grid layouts are discarded when the program version differs from the one of the last run;
    // the version is then written back. A failure to write it raises.
    void CheckVersionChange();

private:
    // A failure that a step does not catch ends the sequence at that step and goes to the general
    // error report; the data module still exists.
    void DataModuleCreate();
    void DataModuleDestroy();
};

// The data module while it exists, else nullptr.
extern TDM* DM;
