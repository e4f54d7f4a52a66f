#pragma once

#include <QDateTime>
#include <QDialog>
#include <functional>

#include "core/upgrade/web_upgrade.h"

class QLabel;
class QPushButton;
class TKelDictionary;
class TKelTranslator;

// The About box: product, version and database, and, when a newer version is published, the button that
// downloads it and hands over to its installer. The check runs each time the box is shown.
class TAboutFRM : public QDialog {
    Q_OBJECT
  public:
    // Translated with the given dictionary, else with the current one.
    explicit TAboutFRM(QWidget* parent = nullptr, TKelDictionary* dictionary = nullptr);

    QLabel* Picture = nullptr;
    QLabel* LBProduct = nullptr;
    QLabel* LProduct = nullptr;
    QLabel* LBaseDados = nullptr;
    QLabel* LBPub = nullptr;
    QPushButton* BtnUpgrade = nullptr;
    QPushButton* BTNok = nullptr;
    TKelTranslator* Translator = nullptr;
    TKELWebUpgrade WebUpgrade;

    // How the application is told to end once the installer runs: every window is closed, then the event
    // loop ends. Tests put a recorder here.
    std::function<void()> TerminateApplication;

    void BtnUpgradeClick();
    void WebUpgradeStatus(TUpgradeDesc UpgradeDesc);
    void WebUpgradeDownload(int BytesRead, int TotalSize);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    void FormCreate(TKelDictionary* dictionary);
    void FormShow();
    void setUpgrading(bool upgrading);

    QString tagline_;
    QDateTime lastProgress_;
    TUpgradeDesc lastStatus_ = udNoNewVersion;
    bool upgrading_ = false;
};
