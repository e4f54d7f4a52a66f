/*
 * Item delegate that draws a cell carrying a CheckStateRole value as a centred check box alone,
 * and toggles it with a left click on the box or the space key. Every other cell is handled by
 * QStyledItemDelegate. Line-edit editors get an optional maximum length, have their text selected
 * when they open, and raise editorEnterPressed when Return or Enter is pressed.
 */
#include "gui/common/check_box_delegate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>

// The box takes the style's indicator size, centred in the cell. Painting and mouse hit tests both
// use it, so a click lands exactly on the drawn box.
QRect CheckBoxDelegate::checkRect(const QStyleOptionViewItem& option) {
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
    return QStyle::alignedRect(option.direction, Qt::AlignCenter, QSize(w, h), option.rect);
}

void CheckBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QVariant state = index.data(Qt::CheckStateRole);
    // Cells without a check state are ordinary text cells.
    if (!state.isValid()) {
        // A read-only grid selects rows, not cells: no cell shows the focus.
        QStyleOptionViewItem cell = option;
        if (!(index.flags() & Qt::ItemIsEditable))
            cell.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, cell, index);
        return;
    }
    // The cell's background and selection as any other cell, without text or the side indicator.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // Focus, the side indicator and the text are removed, so CE_ItemViewItem draws only the
    // background and the selection.
    cell.state &= ~QStyle::State_HasFocus;
    cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    cell.text.clear();
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, option.widget);

    QStyleOptionButton box;
    box.rect = checkRect(option);
    box.state = QStyle::State_Enabled;
    // Only Qt::Checked maps to State_On, so a partially checked value is drawn as off.
    box.state |= state.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    // A cell the user may not check is drawn read-only but still shows its state.
    if (!(index.flags() & Qt::ItemIsUserCheckable))
        box.state |= QStyle::State_ReadOnly;
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
}

bool CheckBoxDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Cells that cannot be checked by the user keep the base class's editing behaviour.
    if (!(index.flags() & Qt::ItemIsUserCheckable) || !index.data(Qt::CheckStateRole).isValid())
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The toggle happens on release, and only when the left button is released inside the box.
        toggle = mouse->button() == Qt::LeftButton && checkRect(option).contains(mouse->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Swallowed on the box, so a double click does not also start an edit.
        return checkRect(option).contains(mouse->position().toPoint());
    } else if (event->type() == QEvent::KeyPress) {
        toggle = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
    }
    // Returning false leaves other events, such as arrow keys, to the view.
    if (!toggle)
        return false;
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // A change the model refuses is reported as not handled.
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

QWidget* CheckBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // A limit of zero or less leaves the editor's own maximum length untouched.
    if (auto* line = qobject_cast<QLineEdit*>(editor); line && editorMaxLength_ > 0)
        line->setMaxLength(editorMaxLength_);
    return editor;
}

void CheckBoxDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    QStyledItemDelegate::setEditorData(editor, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        QTimer::singleShot(0, line, &QLineEdit::selectAll);
}

bool CheckBoxDelegate::eventFilter(QObject* object, QEvent* event) {
    const bool enter =
        event->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                                              static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
    // The base class queues the editor's commit; a queued receiver of the signal runs after it.
    const bool handled = QStyledItemDelegate::eventFilter(object, event);
    // Emitted after the base filter has run, whatever it returned, and the base result is passed
    // on unchanged.
    if (enter)
        emit editorEnterPressed();
    return handled;
}
