/*
 * Flattens sections into one list of headers and rows with running tops, then answers look-ups by
 * index arithmetic or binary search. rebuild() fills the three vectors together, and the look-ups
 * rely on their agreeing.
 */
#include "Platform/UI/TableViewModel.h"

#include <algorithm>

namespace ui {

void TableViewModel::rebuild(const std::vector<Section>& sections, const std::vector<std::vector<int>>& rowHeights) {
    beginResetModel();
    items_.clear();
    sections_ = sections;
    firstItemOfSection_.assign(sections.size(), 0);
    int top = 0;
    for (size_t s = 0; s < sections.size(); ++s) {
        // Recorded before anything is added, so a section without items points at the next
        // section's first item, or at itemCount() when none follows.
        firstItemOfSection_[s] = int(items_.size());
        const int section = int(s);
        if (sections[s].headerHeight > 0) {
            items_.push_back(Item{Kind::Header, section, -1, top, sections[s].headerHeight});
            top += sections[s].headerHeight;
        }
        for (int r = 0; r < sections[s].rowCount; ++r) {
            const int height = rowHeights[s][size_t(r)];
            items_.push_back(Item{Kind::Row, section, r, top, height});
            top += height;
        }
    }
    endResetModel();
}

int TableViewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : itemCount();
}

QVariant TableViewModel::data(const QModelIndex&, int) const {
    // Rows are drawn by their cells; there is nothing to show as data.
    return {};
}

Qt::ItemFlags TableViewModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= itemCount()) return Qt::NoItemFlags;
    return item(index.row()).kind == Kind::Row ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

int TableViewModel::rowCountInSection(int section) const {
    if (section < 0 || section >= sectionCount()) return 0;
    return sections_[size_t(section)].rowCount;
}

std::optional<int> TableViewModel::itemOfRow(const IndexPath& path) const {
    // An unknown section counts 0 rows, so it is turned away here before sections_ is indexed.
    if (path.row < 0 || path.row >= rowCountInSection(path.section)) return std::nullopt;
    const int headerItems = sections_[size_t(path.section)].headerHeight > 0 ? 1 : 0;
    return firstItemOfSection_[size_t(path.section)] + headerItems + path.row;
}

std::optional<int> TableViewModel::itemOfHeader(int section) const {
    if (section < 0 || section >= sectionCount() || sections_[size_t(section)].headerHeight <= 0) return std::nullopt;
    return firstItemOfSection_[size_t(section)];
}

int TableViewModel::firstItemEndingAfter(int y) const {
    // Works because bottoms never decrease down the list, given heights that are not negative.
    // With two 44-point rows, y 43 gives item 0, while y 44 gives item 1, since a bottom equal to
    // y does not count.
    const auto found = std::upper_bound(items_.begin(), items_.end(), y,
                                        [](int value, const Item& item) { return value < item.top + item.height; });
    return int(found - items_.begin());
}

int TableViewModel::sectionBottom(int section) const {
    const size_t next = size_t(section) + 1;
    // The next section's first top is this one's bottom. When only empty sections follow, that
    // index equals itemCount() and must not be read, so the content's end is used.
    if (next < firstItemOfSection_.size() && firstItemOfSection_[next] < itemCount())
        return items_[size_t(firstItemOfSection_[next])].top;
    return contentHeight();
}

int TableViewModel::contentHeight() const {
    return items_.empty() ? 0 : items_.back().top + items_.back().height;
}

}  // namespace ui
