#pragma once
// Paints the items of a TableView: a header through its header view; a row
// as the selection colour (when selected, highlighted or fading out), the
// cell's view tree, the accessory over it and the separator line at the
// bottom. Sizes come from the table's model. Nothing is allocated per row.
// Main thread only.

#include <QAbstractItemDelegate>
#include <QBrush>

namespace ui {

class TableView;
class TableViewCell;

class TableViewItemDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    explicit TableViewItemDelegate(TableView* table);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The selected row's background: the platform's blue, lighter at the top.
    static const QBrush& selectionBrush();

private:
    void paintRow(QPainter& painter, const QRectF& rowRect, const QRectF& exposed, TableViewCell* cell,
                  bool selectedLook) const;
    static void paintDisclosureIndicator(QPainter& painter, const QRectF& rowRect, bool selectedLook);

    TableView* table_;
};

}  // namespace ui
