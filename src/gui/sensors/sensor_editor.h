#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

class DataTable;
class NumberBox;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDM;
class TKelTranslator;

// The sensor editor: edits the current record of the data module's sensor table in place, moves to the
// previous or next sensor and appends new ones. While it is open the table's save handlers are its own,
// so that a failed save is shown here instead of being dropped.
class TEditSensorFRM : public QDialog {
    Q_OBJECT
  public:
    explicit TEditSensorFRM(TDM& dm, QWidget* parent = nullptr);
    ~TEditSensorFRM() override;

    // A sensor's button was pressed: while a record is edited and the Sensor ID box has the focus in the
    // active window, the record takes that sensor's radio id. True when it did.
    bool CaptureSensorId(int sensorId);

    void LoadAreaList();
    bool ConfirmPendingChanges();
    void UpdateNavigation();
    void ShowSensorPostError(const QString& error);
    void CheckBoxClick(int kind, bool checked);

    bool DialogModified = false;

    struct AreaItem {
        qint64 code;
        QString description;
    };
    // The dialog's own list of the enabled areas.
    QList<AreaItem> TableAreas;

    QLineEdit* ESensorDesc = nullptr;
    NumberBox* EBDSensorID = nullptr;
    NumberBox* ESerial = nullptr;
    QComboBox* CBDBFrequency = nullptr;
    QComboBox* LCB_Area = nullptr;
    QCheckBox* CB_Temperature = nullptr;
    QCheckBox* CB_Light = nullptr;
    QCheckBox* CB_Humidity = nullptr;
    QGroupBox* GB_Temperature = nullptr;
    QGroupBox* GB_Light = nullptr;
    QGroupBox* GB_Humidity = nullptr;
    NumberBox* ETempMin = nullptr;
    NumberBox* ETempMax = nullptr;
    NumberBox* ELightMin = nullptr;
    NumberBox* ELightMax = nullptr;
    NumberBox* EHumidityMin = nullptr;
    NumberBox* EHumidityMax = nullptr;
    QCheckBox* EDeleted = nullptr;
    QToolButton* BtnPrior = nullptr;
    QToolButton* BTNInsert = nullptr;
    QToolButton* BtnNext = nullptr;
    QPushButton* BTNHelp = nullptr;
    QPushButton* BTNCancel = nullptr;
    QPushButton* BTNOk = nullptr;
    TKelTranslator* Translator = nullptr;

    void setVisible(bool visible) override;
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void buildControls();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void BtnPriorClick();
    void BtnNextClick();
    void BTNInsertClick();
    void BTNOkClick();
    void BTNCancelClick();
    void BTNHelpClick();
    void DS_SensorDataChange(const QString& field);
    void CB_TemperatureClick();
    void CB_LightClick();
    void CB_HumidityClick();
    // Moves (or appends) with the watch on record changes off, after the user has decided on pending
    // changes.
    void navigate(const std::function<bool(DataTable&)>& move);
    // Shows the record's fields in the controls (all when the field is empty).
    void loadControls(const QString& field);
    void writeField(const QString& field, const QVariant& value);
    void placeOnFirstUse();

    struct Binding {
        QString field;
        std::function<void(const QVariant&)> show;
    };
    std::vector<Binding> bindings_;
    TDM& dm_;
    QPointer<DataTable> table_;
    QMetaObject::Connection watch_;
    QList<QMetaObject::Connection> connections_;
    bool shown_ = false;
    bool placed_ = false;
    bool closed_ = false;
    bool loading_ = false;
};
