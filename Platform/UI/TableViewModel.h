#pragma once
// The items of a table as one list for its QListView: for each section its
// header (when it has a height) and then its rows, each with its place and
// height in the table's content, in whole points. Rebuilt by the table's
// reloadData(). Main thread only.

#include "Platform/UI/IndexPath.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace ui {

class TableViewModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { Header, Row };
    struct Item {
        Kind kind;
        int section;
        int row;  // -1 for a header
        int top;  // in the content, points
        int height;
    };
    struct Section {
        int rowCount;
        int headerHeight;
    };

    using QAbstractListModel::QAbstractListModel;

    // Replaces the items: sections in order, rowHeights[s][r] for each row.
    void rebuild(const std::vector<Section>& sections, const std::vector<std::vector<int>>& rowHeights);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int itemCount() const { return int(items_.size()); }
    const Item& item(int itemIndex) const { return items_[size_t(itemIndex)]; }
    int sectionCount() const { return int(sections_.size()); }
    int rowCountInSection(int section) const;
    // The item of a row, or of a section's header; none when absent.
    std::optional<int> itemOfRow(const IndexPath& path) const;
    std::optional<int> itemOfHeader(int section) const;
    // The first item whose bottom lies below y (content points), or
    // itemCount() when none does.
    int firstItemEndingAfter(int y) const;
    int contentHeight() const;
    // Where a section's last item ends (content points).
    int sectionBottom(int section) const;

private:
    std::vector<Item> items_;  // in content order
    std::vector<Section> sections_;
    std::vector<int> firstItemOfSection_;  // the header's item, or the first row's
};

}  // namespace ui
