#pragma once
// Property lists as the web application's feeds carry them, read with
// libplist, and typed reads of their values for the screens.
//
// The bytes come from a server, so they are bounded before libplist sees
// them: at most kPropertyListMaxBytes; containers nested at most
// kPropertyListMaxDepth deep; and a binary list, whose objects may be shared
// by reference and are copied once per reference, at most
// kPropertyListMaxBinaryNodes nodes once expanded; no text may hold a zero
// character (libplist 2.2 aborts on one; XML cannot hold one anyway).
// Anything beyond gives none, as a parse failure does. See
// PropertyListShape.h. Any thread; no shared state.

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace ui {

inline constexpr qsizetype kPropertyListMaxBytes = 4 * 1024 * 1024;
inline constexpr int kPropertyListMaxDepth = 64;
inline constexpr quint64 kPropertyListMaxBinaryNodes = 1u << 20;

// The dictionary at the root of an XML or binary property list. None for no
// bytes, empty bytes, a parse failure, bytes beyond the bounds above, or a
// root that is not a dictionary. Values become QString, qint64 (quint64 for
// an integer above INT64_MAX), double, bool, QDateTime (UTC), QByteArray,
// QVariantList and QVariantMap; a keyed-archive UID is left out. Of a key
// given twice the last value counts.
std::optional<QVariantMap> dictionaryWithContentsOfData(const std::optional<QByteArray>& bytes);

// Typed reads: a missing key and a value of another type both give none.
std::optional<QString> stringValue(const QVariantMap& dictionary, const QString& key);
std::optional<QVariantList> arrayValue(const QVariantMap& dictionary, const QString& key);
std::optional<QVariantMap> dictionaryValue(const QVariantMap& dictionary, const QString& key);
// The element at index when it is a dictionary; none out of range.
std::optional<QVariantMap> dictionaryAt(const QVariantList& array, qsizetype index);

// A count such as "numImgsGaleria", given as a number or as text: a number's
// whole part (towards zero), or the leading integer of a text (blanks before
// it skipped, an optional sign, then decimal digits; "12 fotos" gives 12).
// Values beyond the qint64 range are clamped to it (INT64_MAX for a large
// unsigned or a long run of digits, INT64_MIN below). None for a missing key,
// NaN, a text without leading digits, and other types (a boolean too).
std::optional<qint64> integerValue(const QVariantMap& dictionary, const QString& key);

}  // namespace ui
