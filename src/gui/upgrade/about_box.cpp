/*
 * An about box that shows the product title, the version, the database path and the host, and
 * checks for a new version each time the program shows it. The upgrade object reports through the
 * OnStatus and OnDownload callbacks, which set the status line LBPub and show message boxes.
 * BtnUpgradeClick runs the whole upgrade inside the click handler; meanwhile setUpgrading disables
 * the buttons and blocks closing and Escape, and the download callback keeps events flowing. After
 * a download, the installer is started, and only if it starts is TerminateApplication called.
 */
#include "gui/upgrade/about_box.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/foundation/busy_cursor.h"
#include "core/foundation/clock.h"
#include "core/foundation/paths.h"
#include "core/foundation/settings_keys.h"
#include "core/foundation/window_interface.h"
#include "core/i18n/translate_text.h"
#include "core/station/station.h"
#include "core/upgrade/installer_launch.h"
#include "core/upgrade/upgrade_check.h"
#include "gui/common/translator.h"

namespace {

// This is the shortest gap in milliseconds between two progress updates of the status line.
constexpr qint64 kProgressIntervalMs = 50;

// Fills the "%d" and "%s" places of a translated text in order.
QString FillIn(QString text, const QStringList& values) {
    // The search resumes after each inserted value, so a value that itself contains "%d" is never
    // filled. Extra values are dropped and missing ones leave their placeholders; "Downloading %d
    // of %d Kbytes" with "5" and "10" gives "Downloading 5 of 10 Kbytes".
    qsizetype from = 0;
    for (const QString& value : values) {
        qsizetype at = -1;
        // The loop stops one character before the end, so a lone '%' at the end is left as it is.
        for (qsizetype i = from; i + 1 < text.size(); ++i) {
            if (text[i] == '%' && (text[i + 1] == 'd' || text[i + 1] == 's')) {
                at = i;
                break;
            }
        }
        if (at < 0)
            break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

void CloseEverythingAndQuit() {
    // Posted, so that the box that asked has returned before its window goes.
    QTimer::singleShot(0, qApp, [] {
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
}

}  // namespace

// TerminateApplication starts out as CloseEverythingAndQuit; WebUpgradeStatus calls it only when
// it is set.
TAboutFRM::TAboutFRM(QWidget* parent, TKelDictionary* dictionary)
    : QDialog(parent), TerminateApplication(CloseEverythingAndQuit) {
    FormCreate(dictionary);
}

void TAboutFRM::FormCreate(TKelDictionary* dictionary) {
    setObjectName("AboutFRM");
    setWindowTitle(TranslatableText("About"));
    setModal(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The dialog's size follows the layout's size hint, and the user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    auto* body = new QWidget(this);
    body->setObjectName("PBody");
    // The "#PBody" selector matches only this widget, so the labels inside keep their own styling.
    body->setStyleSheet(QStringLiteral("#PBody { background: #FFFFFF; }"));
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(22, 22, 28, 18);
    bodyLayout->setSpacing(20);
    Picture = new QLabel(body);
    Picture->setObjectName("Picture");
    Picture->setPixmap(QIcon(QStringLiteral(":/images/logo.svg")).pixmap(64, 64));
    Picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    bodyLayout->addWidget(Picture, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    LBProduct = new QLabel(kApplicationTitle, body);
    LBProduct->setObjectName("LBProduct");
    QFont productFont = LBProduct->font();
    productFont.setPixelSize(20);
    productFont.setBold(true);
    LBProduct->setFont(productFont);
    texts->addWidget(LBProduct);
    LProduct = new QLabel(body);
    LProduct->setObjectName("LProduct");
    texts->addWidget(LProduct);
    texts->addSpacing(12);
    LBaseDados = new QLabel(body);
    LBaseDados->setObjectName("LBaseDados");
    // The path is worth copying into a file manager or a bug report.
    LBaseDados->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LBaseDados->setMinimumWidth(320);
    texts->addWidget(LBaseDados);
    texts->addStretch(1);
    bodyLayout->addLayout(texts, 1);
    outer->addWidget(body);

    auto* line = new QFrame(this);
    line->setObjectName("Bevel");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(22, 10, 14, 12);
    footer->setSpacing(8);
    LBPub = new QLabel(TranslatableText("Wireless environmental monitoring"), this);
    LBPub->setObjectName("LBPub");
    QPalette muted = LBPub->palette();
    muted.setColor(QPalette::WindowText, QColor(QRgb(0x5A5A5A)));
    LBPub->setPalette(muted);
    footer->addWidget(LBPub, 1);
    BtnUpgrade = new QPushButton(TranslatableText("Upgrade"), this);
    BtnUpgrade->setObjectName("BtnUpgrade");
    BtnUpgrade->setToolTip(TranslatableText("New version available"));
    BtnUpgrade->setFlat(true);
    // With autoDefault off, the Upgrade button does not become the default when it has focus, so
    // Enter keeps going to OK.
    BtnUpgrade->setAutoDefault(false);
    BtnUpgrade->setIcon(QIcon(QStringLiteral(":/images/glyph-refresh.svg")));
    BtnUpgrade->setStyleSheet(
        QStringLiteral("QPushButton { color: #0F8A7C; font-weight: bold; padding: 4px 8px; }"));
    // The button stays hidden until FormShow's check reports a new version.
    BtnUpgrade->hide();
    footer->addWidget(BtnUpgrade);
    BTNok = new QPushButton(TranslatableText("&OK"), this);
    BTNok->setObjectName("BTNok");
    BTNok->setDefault(true);
    BTNok->setMinimumWidth(88);
    footer->addWidget(BTNok);
    outer->addLayout(footer);

    connect(BTNok, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnUpgrade, &QPushButton::clicked, this, &TAboutFRM::BtnUpgradeClick);
    // The callbacks ignore the upgrade object they are passed and act on this dialog.
    WebUpgrade.OnStatus = [this](TKELWebUpgrade*, TUpgradeDesc desc) { WebUpgradeStatus(desc); };
    WebUpgrade.OnDownload = [this](TKELWebUpgrade*, int read, int total) { WebUpgradeDownload(read, total); };

    Translator = TranslateDialog(this, dictionary ? dictionary : CurrentDictionary());

    // Room for the longest status from the start, so the box keeps its width while the line changes.
    const QString statuses[] = {
        LBPub->text(),
        TranslateText("Connecting to server..."),
        TranslateText("Checking for new version..."),
        TranslateText("New version was found..."),
        TranslateText("The new version was downloaded with success."),
        FillIn(TranslateText("Downloading %d of %d Kbytes"), {"99999", "99999"}),
    };
    // The download text is measured with five-digit counts in both places.
    int widest = 0;
    for (const QString& status : statuses)
        widest = std::max(widest, LBPub->fontMetrics().horizontalAdvance(status));
    LBPub->setMinimumWidth(widest);
    // With the Ignored policy the label's changing size hint plays no part, so only the minimum
    // width set above holds the box's width.
    LBPub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TAboutFRM::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Not when the window system merely shows it again (restored from minimised).
    if (!event->spontaneous())
        FormShow();
}

// The check blocks under a busy cursor. The tagline is saved first and restored afterwards,
// because the status callbacks may rewrite LBPub during the check.
void TAboutFRM::FormShow() {
    BtnUpgrade->hide();
    tagline_ = LBPub->text();
    {
        BusyCursor busy;
        PrepareStationUpgrade(WebUpgrade, ReadSetting(kLastRunVersion).toString());
        if (WebUpgrade.CheckUpgrade() == udNewVersion)
            BtnUpgrade->show();
    }
    LBPub->setText(tagline_);

    const QString title = QString::fromLatin1(kApplicationTitle);
    setWindowTitle(TranslateText("About") + " " + title);
    LBProduct->setText(title);
    LProduct->setText(title + " ®" + "\n" + TranslateText("Version") + " " + Station::GetExeVersion());
    QString host = QSysInfo::machineHostName();
    // An empty host name is shown as "localhost".
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    LBaseDados->setText(TranslateText("Database: ") + "\n" + DatabasePath() + "\n" + TranslateText("Host: ") +
                        host + "\n");
    // Sized to the texts now, not at the next turn of the event loop: the box opens at its final size.
    for (QWidget* part : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (part->layout())
            part->layout()->activate();
    }
    layout()->activate();
}

// lastStatus_ is set before the run, so the line is restored even if no status arrives.
// lastProgress_ is cleared so that the next run shows its first progress at once.
void TAboutFRM::BtnUpgradeClick() {
    setUpgrading(true);
    lastStatus_ = udConnecting;
    WebUpgrade.RunUpgrade();
    lastProgress_ = QDateTime();
    setUpgrading(false);
    // After a failed or needless run the status line goes back to rest.
    if (lastStatus_ != udDownloaded)
        LBPub->setText(tagline_);
}

void TAboutFRM::WebUpgradeStatus(TUpgradeDesc UpgradeDesc) {
    lastStatus_ = UpgradeDesc;
    const QString title = QString::fromLatin1(kApplicationTitle);
    switch (UpgradeDesc) {
        case udConnecting:
            LBPub->setText(TranslateText("Connecting to server..."));
            break;
        case udChecking:
            LBPub->setText(TranslateText("Checking for new version..."));
            break;
        case udNoNewVersion:
            ShowMessageBox(FillIn(TranslateText("The %s version is the last one."), {title}),
                           TranslateText("Upgrade"), MessageBox::IconInformation, MessageBox::ResultOk);
            break;
        case udNewVersion:
            LBPub->setText(TranslateText("New version was found..."));
            break;
        // StartInstaller gives back an error text when the system refused to start the installer
        // and nothing when it started.
        case udDownloaded: {
            LBPub->setText(TranslateText("The new version was downloaded with success."));
            ShowMessageBox(TranslateText("Upgrade process will start now.") + "\r\n" +
                               TranslateText("Click ok to proceed."),
                           TranslateText("Upgrade"), MessageBox::IconInformation | MessageBox::Ok,
                           MessageBox::ResultOk);
            // The station only ends once its successor is running: an installer the system refuses
            // leaves it monitoring.
            const auto refused = StartInstaller(WebUpgrade.installerPath(), WebUpgrade.remoteDigest());
            if (refused) {
                ShowMessageBox(TranslateText("The installer could not be started:") + "\n" + *refused,
                               TranslateText("Upgrade"), MessageBox::IconWarning, MessageBox::ResultOk);
            } else if (TerminateApplication) {
                TerminateApplication();
            }
            break;
        }
        // The failure message shows an information icon, as the no-new-version message does.
        case udFailed:
            ShowMessageBox(TranslateText("Error while upgrading!"), TranslateText("Upgrade"),
                           MessageBox::IconInformation, MessageBox::ResultOk);
            break;
    }
}

// For example, a call 30 ms after the last update is skipped unless BytesRead equals TotalSize;
// the last call always shows. repaint draws at once, and processEvents runs on every call so the
// window stays responsive during the download.
void TAboutFRM::WebUpgradeDownload(int BytesRead, int TotalSize) {
    const QDateTime now = Now();
    // A clock set back counts as time passed.
    const bool due = !lastProgress_.isValid() || BytesRead == TotalSize ||
                     qAbs(lastProgress_.msecsTo(now)) > kProgressIntervalMs;
    if (due) {
        lastProgress_ = now;
        LBPub->setText(FillIn(TranslateText("Downloading %d of %d Kbytes"),
                              {QString::number(BytesRead), QString::number(TotalSize)}));
        LBPub->repaint();
    }
    QCoreApplication::processEvents();
}

// OK and Upgrade are disabled together; closeEvent and reject read upgrading_.
void TAboutFRM::setUpgrading(bool upgrading) {
    upgrading_ = upgrading;
    BtnUpgrade->setEnabled(!upgrading);
    BTNok->setEnabled(!upgrading);
}

void TAboutFRM::closeEvent(QCloseEvent* event) {
    // The download runs inside this box; it cannot go while it does.
    if (upgrading_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape and any other rejection do nothing while the upgrade runs.
void TAboutFRM::reject() {
    if (!upgrading_)
        QDialog::reject();
}
