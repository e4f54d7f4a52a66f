#pragma once

#include <QStyledItemDelegate>

// Grid cells that hold a switch show a check box in the middle of the cell; a user-checkable cell is
// toggled by a click on the box or the space bar. Text cells are edited in a one-line box that starts
// with its whole text selected, of limited length when asked.
class CheckBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setEditorMaxLength(int length) { editorMaxLength_ = length; }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;

  signals:
    // Enter was pressed in a cell's editor; queued receivers run after its text went into the model.
    void editorEnterPressed();

  protected:
    bool eventFilter(QObject* object, QEvent* event) override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

  private:
    int editorMaxLength_ = 0;
    static QRect checkRect(const QStyleOptionViewItem& option);
};
