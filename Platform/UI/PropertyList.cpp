/*
 * Turns property list bytes into Qt values and reads those values by type.
 * dictionaryWithContentsOfData checks the size, parse checks the shape before handing the bytes to
 * libplist, and toVariant copies the resulting tree into variants, after which the tree is freed.
 * The typed reads work on the finished maps and lists and give none instead of converting between
 * types; integerValue alone accepts several types and clamps what does not fit.
 */
#include "Platform/UI/PropertyList.h"

#include "Platform/UI/PropertyListShape.h"

#include <QDateTime>
#include <QTimeZone>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace ui {

namespace {

// Freeing the root frees the whole tree, so only the root gets a handle; the nodes met inside
// toVariant are borrowed.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// libplist hands out copies made with malloc.
struct MallocFree {
    void operator()(void* memory) const { std::free(memory); }
};

// Takes ownership of text and frees it after the copy; null gives a null QString.
QString takeString(char* text) {
    std::unique_ptr<char, MallocFree> owned(text);
    return owned ? QString::fromUtf8(owned.get()) : QString();
}

// libplist 2.2 keeps every integer as 64 unsigned bits plus a width that it
// does not expose: -1 and 2^64-1 read the same. Its own XML writer knows the
// difference, so a value with the top bit set is told apart by its text.
QVariant integerVariant(plist_t node) {
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    // Up to INT64_MAX both readings agree, so the XML is written only for larger values. With all
    // 64 bits set, the text "<integer>-1" gives qint64 -1, and otherwise the result is quint64
    // 18446744073709551615.
    if (value <= uint64_t(std::numeric_limits<qint64>::max())) return QVariant::fromValue(qint64(value));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    std::unique_ptr<char, MallocFree> owned(xml);
    const bool negative = owned && QByteArrayView(owned.get(), length).contains("<integer>-");
    if (negative) return QVariant::fromValue(qint64(value));  // two's complement, as stored
    return QVariant::fromValue(quint64(value));
}

QDateTime dateValue(plist_t node) {
    int32_t seconds = 0;
    int32_t microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    // Dates count from the start of 2001 in UTC, so 86400 seconds give 2 January 2001. The
    // division drops what is below a millisecond: 1999 microseconds add 1.
    static const QDateTime epoch2001(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return epoch2001.addSecs(seconds).addMSecs(microseconds / 1000);
}

// Converts node; none when a container lies deeper than the bound. The
// recursion is bounded by kPropertyListMaxDepth. A UID gives a null QVariant,
// which the containers leave out.
std::optional<QVariant> toVariant(plist_t node, int depth) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT:
        return integerVariant(node);
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        return QVariant(takeString(text));
    }
    case PLIST_DATE:
        return QVariant(dateValue(node));
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        std::unique_ptr<char, MallocFree> owned(bytes);
        return QVariant(owned ? QByteArray(owned.get(), qsizetype(length)) : QByteArray());
    }
    case PLIST_ARRAY: {
        // The root has depth 0, so with a bound of 64 containers convert at depths 0 to 63. None
        // here passes up through all callers and drops the whole list, unlike a null QVariant,
        // which drops one value.
        if (depth >= kPropertyListMaxDepth) return std::nullopt;
        QVariantList list;
        list.reserve(plist_array_get_size(node));
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        std::unique_ptr<void, MallocFree> ownedIter(iter);
        for (plist_t item = nullptr;;) {
            plist_array_next_item(node, iter, &item);
            if (!item) break;
            auto value = toVariant(item, depth + 1);
            if (!value) return std::nullopt;
            // Leaving out a value moves the later ones down: 1, a UID and 2 become a list of two,
            // with 2 at index 1.
            if (value->isValid()) list.append(std::move(*value));
        }
        return QVariant(std::move(list));
    }
    case PLIST_DICT: {
        if (depth >= kPropertyListMaxDepth) return std::nullopt;
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        std::unique_ptr<void, MallocFree> ownedIter(iter);
        while (true) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            // The key is taken before the end test, so that it is owned, and freed, on every turn.
            const QString name = takeString(key);
            if (!item) break;
            auto value = toVariant(item, depth + 1);
            if (!value) return std::nullopt;
            if (value->isValid()) map.insert(name, std::move(*value));
        }
        return QVariant(std::move(map));
    }
    case PLIST_UID:
    case PLIST_KEY:
    case PLIST_NONE:
        break;
    }
    return QVariant();
}

// Picks the format by the first bytes and runs the matching bounds check before libplist builds
// any node. The casts to uint32_t lose nothing because the caller has already limited the size to
// kPropertyListMaxBytes. A failed parse leaves root null, which gives an empty handle.
PlistHandle parse(const QByteArray& bytes) {
    plist_t root = nullptr;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (bytes.startsWith("bplist")) {
        if (!binaryPropertyListWithinBounds(data, size_t(bytes.size()), kPropertyListMaxDepth,
                                            kPropertyListMaxBinaryNodes))
            return nullptr;
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    } else {
        // The plist element and a leaf element around the containers.
        if (!xmlPropertyListWithinDepth(bytes.constData(), size_t(bytes.size()), kPropertyListMaxDepth + 2))
            return nullptr;
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
    }
    return PlistHandle(root);
}

}  // namespace

std::optional<QVariantMap> dictionaryWithContentsOfData(const std::optional<QByteArray>& bytes) {
    if (!bytes || bytes->isEmpty() || bytes->size() > kPropertyListMaxBytes) return std::nullopt;
    const PlistHandle root = parse(*bytes);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    auto value = toVariant(root.get(), 0);
    if (!value) return std::nullopt;
    // The variants hold their own copies, so the result stays valid once root is freed on return.
    return value->toMap();
}

std::optional<QString> stringValue(const QVariantMap& dictionary, const QString& key) {
    const QVariant value = dictionary.value(key);
    // The exact type is compared because toString would also turn a number into text. A missing
    // key gives an invalid variant, which fails the same test.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

std::optional<QVariantList> arrayValue(const QVariantMap& dictionary, const QString& key) {
    const QVariant value = dictionary.value(key);
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    return value.toList();
}

std::optional<QVariantMap> dictionaryValue(const QVariantMap& dictionary, const QString& key) {
    const QVariant value = dictionary.value(key);
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return value.toMap();
}

std::optional<QVariantMap> dictionaryAt(const QVariantList& array, qsizetype index) {
    // The range is tested first, as QList::at requires a valid index.
    if (index < 0 || index >= array.size()) return std::nullopt;
    const QVariant& value = array.at(index);
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return value.toMap();
}

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Reads blanks, one optional sign and then digits, and ignores whatever follows them.
std::optional<qint64> leadingInteger(const QString& text) {
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace()) ++at;
    bool negative = false;
    if (at < text.size() && (text.at(at) == u'+' || text.at(at) == u'-')) negative = text.at(at++) == u'-';
    const qsizetype firstDigit = at;
    // Accumulated as a negative number, whose range holds INT64_MIN.
    qint64 value = 0;
    bool clamped = false;
    for (; at < text.size() && text.at(at) >= u'0' && text.at(at) <= u'9'; ++at) {
        const int digit = text.at(at).unicode() - u'0';
        // Tests before multiplying, so the arithmetic never overflows. At value
        // -922337203685477580 a digit 8 passes and gives exactly INT64_MIN, while for a digit 9
        // the limit is -922337203685477579 and the number is clamped. Once set, clamped stays set
        // and the remaining digits are only skipped.
        if (value < (kMin + digit) / 10) clamped = true;
        if (!clamped) value = value * 10 - digit;
    }
    // No digit was read, as in an empty text or a lone "-".
    if (at == firstDigit) return std::nullopt;
    if (clamped) return negative ? kMin : kMax;
    if (negative) return value;
    // INT64_MIN has no positive counterpart, so 9223372036854775808 without a minus sign gives
    // INT64_MAX instead of overflowing on negation.
    return value == kMin ? kMax : -value;
}

}  // namespace

std::optional<qint64> integerValue(const QVariantMap& dictionary, const QString& key) {
    const QVariant value = dictionary.value(key);
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        const quint64 number = value.toULongLong();
        return number > quint64(kMax) ? kMax : qint64(number);
    }
    case QMetaType::Double: {
        const double number = std::trunc(value.toDouble());
        // NaN fails both comparisons below and would reach the cast, which is undefined for it, as
        // it is for values out of range.
        if (std::isnan(number)) return std::nullopt;
        // 2^63 is exactly representable; everything at or above it clamps.
        if (number >= 9223372036854775808.0) return kMax;
        if (number <= -9223372036854775808.0) return kMin;
        return qint64(number);
    }
    case QMetaType::QString:
        return leadingInteger(value.toString());
    default:
        return std::nullopt;
    }
}

}  // namespace ui
