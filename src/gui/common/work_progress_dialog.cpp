#include "gui/common/work_progress_dialog.h"

#include <QPushButton>

#include "core/i18n/translate_text.h"

namespace {
constexpr int kShowAfterMs = 200;
constexpr int kRefreshMs = 100;
}  // namespace

WorkProgressDialog::WorkProgressDialog(const QString& title, std::function<QString()> text, QWidget* parent)
    : QProgressDialog(parent), text_(std::move(text)) {
    setObjectName("WorkProgress");
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setRange(0, 0);  // how much is left is not known beforehand
    setAutoReset(false);
    setAutoClose(false);
    auto* cancel = new QPushButton(TranslateText("&Cancel"), this);
    cancel->setObjectName("BTNCancel");
    setCancelButton(cancel);
    setMinimumWidth(360);
    setMinimumDuration(kShowAfterMs);
    refresh();
    connect(&timer_, &QTimer::timeout, this, &WorkProgressDialog::refresh);
    timer_.start(kRefreshMs);
}

void WorkProgressDialog::refresh() {
    if (text_)
        setLabelText(text_());
    // A busy bar that moves also makes the dialog show itself once the run has taken kShowAfterMs.
    setValue(0);
}
