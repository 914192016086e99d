// Property-list reading over arbitrary bytes, XML and binary: the shape
// checks, libplist behind them, our conversion, then every typed read the
// screens make over whatever came out. The result must respect the nesting
// bound; nothing may crash, leak or run without bound.
#include "Platform/UI/PropertyList.h"
#include "Platform/UI/PropertyListShape.h"

#include <QByteArray>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Walks the dictionary as the screens do, without recursion; traps when a
// container lies deeper than the bound.
void walk(const QVariantMap& root) {
    std::vector<std::pair<QVariant, int>> pending{{QVariant(root), 0}};
    while (!pending.empty()) {
        auto [value, depth] = std::move(pending.back());
        pending.pop_back();
        if (depth >= ui::kPropertyListMaxDepth) __builtin_trap();
        if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) {
                (void)ui::stringValue(map, it.key());
                (void)ui::integerValue(map, it.key());
                (void)ui::dictionaryValue(map, it.key());
                if (const auto list = ui::arrayValue(map, it.key()))
                    for (qsizetype i = -1; i <= list->size(); ++i) (void)ui::dictionaryAt(*list, i);
                if (it.value().typeId() == QMetaType::QVariantMap || it.value().typeId() == QMetaType::QVariantList)
                    pending.emplace_back(it.value(), depth + 1);
            }
        } else if (value.typeId() == QMetaType::QVariantList) {
            for (const QVariant& item : value.toList())
                if (item.typeId() == QMetaType::QVariantMap || item.typeId() == QMetaType::QVariantList)
                    pending.emplace_back(item, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 512 * 1024) return 0;  // bounded work per input; the size bound itself is tested elsewhere
    (void)ui::binaryPropertyListWithinBounds(data, size, ui::kPropertyListMaxDepth, ui::kPropertyListMaxBinaryNodes);
    (void)ui::xmlPropertyListWithinDepth(reinterpret_cast<const char*>(data), size, ui::kPropertyListMaxDepth + 2);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto dictionary = ui::dictionaryWithContentsOfData(bytes)) walk(*dictionary);
    return 0;
}
