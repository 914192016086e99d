#pragma once
// The place of a row in a table: its section and its row within the section.

#include <QDebug>
#include <QHashFunctions>

namespace ui {

struct IndexPath {
    int section = -1;
    int row = -1;

    static IndexPath forRow(int row, int section) { return IndexPath{section, row}; }
    bool isValid() const { return section >= 0 && row >= 0; }

    friend bool operator==(const IndexPath&, const IndexPath&) = default;
    friend size_t qHash(const IndexPath& path, size_t seed = 0) {
        return qHashMulti(seed, path.section, path.row);
    }
    friend QDebug operator<<(QDebug debug, const IndexPath& path) {
        QDebugStateSaver saver(debug);
        debug.nospace() << "IndexPath(section " << path.section << ", row " << path.row << ')';
        return debug;
    }
};

}  // namespace ui
