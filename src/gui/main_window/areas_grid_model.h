#pragma once

#include <QIdentityProxyModel>
#include <QString>

class DataTable;

// What the Areas page shows and edits of the area table: the description as text (at most 40
// characters) and the Deleted switch as a check box. Changes go into the table's current record, which
// the page saves when the user leaves the row or presses Enter.
class AreasGridModel : public QIdentityProxyModel {
    Q_OBJECT
  public:
    explicit AreasGridModel(QObject* parent = nullptr);

    void setTable(DataTable* areas);
    DataTable* table() const;
    int codeColumn() const;
    int descriptionColumn() const;
    int deletedColumn() const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    QString captionDescription_;
    QString captionDeleted_;
    QString captionCode_;
};
