/*
 * Builds the alarm acknowledgement dialog: the alarm text in a framed label, a field for who
 * acknowledges, prefilled with the logged-in user's name, and a comment field, with Cancel and OK.
 * OK accepts only when the trimmed who field is not empty. Callers read user() and comment() after
 * the dialog closes; both values come back trimmed.
 */
#include "gui/main_window/acknowledge_dialog.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/foundation/current_user.h"
#include "core/foundation/window_interface.h"
#include "core/i18n/translate_text.h"
#include "gui/common/dialog_button.h"
#include "gui/common/translator.h"

namespace {
// Who and why are short notes, not reports.
constexpr int kUserLength = 60;
constexpr int kCommentLength = 200;
}  // namespace

AcknowledgeDialog::AcknowledgeDialog(const QString& alarmText, TKelDictionary* dictionary, QWidget* parent)
    : QDialog(parent) {
    setObjectName("AcknowledgeFRM");
    setWindowTitle(TranslatableText("Acknowledge alarm"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(10);
    LAlarm = new QLabel(alarmText, this);
    LAlarm->setObjectName("LAlarm");
    LAlarm->setWordWrap(true);
    // Plain text, so markup-like characters in the alarm text show exactly as written.
    LAlarm->setTextFormat(Qt::PlainText);
    LAlarm->setMinimumWidth(420);
    LAlarm->setFrameShape(QFrame::StyledPanel);
    LAlarm->setMargin(6);
    outer->addWidget(LAlarm);

    auto* form = new QFormLayout;
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(8);
    EUser = new QLineEdit(CurrentUserName(), this);
    EUser->setObjectName("EUser");
    // A prefilled name longer than 60 characters is cut to 60, because setMaxLength also shortens
    // text already in the field.
    EUser->setMaxLength(kUserLength);
    EComment = new QLineEdit(this);
    EComment->setObjectName("EComment");
    EComment->setMaxLength(kCommentLength);
    EComment->setPlaceholderText(TranslateText("optional"));
    auto* userLabel = new QLabel(TranslatableText("Acknowledged by:"), this);
    userLabel->setObjectName("LUser");
    auto* commentLabel = new QLabel(TranslatableText("Comment:"), this);
    commentLabel->setObjectName("LComment");
    form->addRow(userLabel, EUser);
    form->addRow(commentLabel, EComment);
    outer->addLayout(form);

    BTNCancel = DialogButton(this, "BTNCancel", TranslatableText("&Cancel"));
    BTNOk = DialogButton(this, "BTNOk", TranslatableText("&OK"));
    BTNOk->setDefault(true);
    outer->addLayout(DialogButtonRow({}, {BTNCancel, BTNOk}));
    outer->setSizeConstraint(QLayout::SetFixedSize);
    connect(BTNCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BTNOk, &QPushButton::clicked, this, &AcknowledgeDialog::BTNOkClick);
    // Focus goes to the comment, since the who field arrives already filled with the current
    // user's name.
    EComment->setFocus();

    Translator = TranslateDialog(this, dictionary);
}

QString AcknowledgeDialog::user() const {
    return EUser->text().trimmed();
}

QString AcknowledgeDialog::comment() const {
    return EComment->text().trimmed();
}

void AcknowledgeDialog::BTNOkClick() {
    // A name made only of spaces trims to empty. The dialog then stays open, with focus on the who
    // field.
    if (user().isEmpty()) {
        ShowMessageBox(TranslateText("Enter who acknowledges the alarm."), TranslateText("Acknowledge alarm"),
                       MessageBox::IconWarning, 0);
        EUser->setFocus();
        return;
    }
    accept();
}
