// Property lists from feed bytes: what comes back for dictionaries, other
// roots, garbage and binary lists; the bounds against hostile nesting and
// expansion; the typed reads the screens use.
#include "Platform/UI/PropertyList.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimeZone>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Wraps one root element in the XML header, document type and plist tags. The pieces join as byte
// arrays, so a zero byte inside root survives into the result, which the zero-byte rows depend on.
QByteArray xmlPlist(const QByteArray& root) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">" + root + "</plist>\n";
}

// One entry for each kind of value that readsFeedDictionary checks. The i-acute is split from the
// following "a" because a hex escape takes as many hex digits as follow it: unsplit, the compiler
// would read \xada. Changing a value here also means changing kNewsFeedBinary, which must read as
// equal.
const QByteArray kNewsFeed = xmlPlist(
    "<dict>"
    "<key>noticias</key><array>"
    "<dict><key>tituloNoticia</key><string>Apertura de temporada</string>"
    "<key>fechaNoticia</key><string>01/06/2010</string>"
    "<key>imgThumbNoticia</key><string>http://example.org/t 1.jpg</string></dict>"
    "<dict><key>tituloNoticia</key><string>Noche &amp; d\xc3\xad" "a</string></dict>"
    "</array>"
    "<key>count</key><integer>12</integer>"
    "<key>negative</key><integer>-1</integer>"
    "<key>huge</key><integer>18446744073709551615</integer>"
    "<key>ratio</key><real>0.5</real>"
    "<key>on</key><true/>"
    "<key>when</key><date>2010-06-01T20:30:00Z</date>"
    "<key>blob</key><data>AAEC/w==</data>"
    "<key>empty</key><dict/>"
    "</dict>");

// kNewsFeed in the binary form (as Python's plistlib writes it): UTF-16
// and ASCII texts, 8- and 16-byte integers, a date, data.
const QByteArray kNewsFeedBinary = QByteArray::fromHex(
    "62706c6973743030d90102030405060708090a0b0c0d0e0f191a1b54626c6f6255636f756e7455656d707479546875676558"
    "6e65676174697665586e6f746963696173526f6e55726174696f547768656e44000102ff100cd0140000000000000000ffff"
    "ffffffffffff13ffffffffffffffffa21017d31112131415165c66656368614e6f74696369615f100f696d675468756d624e"
    "6f74696369615d746974756c6f4e6f74696369615a30312f30362f323031305f101a687474703a2f2f6578616d706c652e6f"
    "72672f7420312e6a70675f101541706572747572612064652074656d706f72616461d113186b004e006f0063006800650020"
    "00260020006400ed006109233fe00000000000003341b1b5a5480000000008001b00200026002c0031003a00430046004c00"
    "51005600580059006a00730076007d008a009c00aa00b500d200ea00ed01040105010e000000000000020100000000000000"
    "1c00000000000000000000000000000117");

// A hand-made binary list: objects in order, 4-byte offsets and references.
QByteArray binaryPlist(const QList<QByteArray>& objects, quint64 top = 0) {
    QByteArray out("bplist00");
    QList<quint32> offsets;
    for (const QByteArray& object : objects) {
        // Noted before the object is appended, so it is where the object starts, counted from the
        // start of the file. The first is 8, just after the header.
        offsets.append(quint32(out.size()));
        out += object;
    }
    const quint64 tableAt = quint64(out.size());
    for (quint32 offset : offsets) {
        char be[4];
        qToBigEndian(offset, be);
        out.append(be, 4);
    }
    // The trailer is 6 zero bytes, the offset width, the reference width, then three 8-byte
    // big-endian numbers: object count, root index and table position. Counted from the end, the
    // offset width sits at size - 26 and the object count at size - 24; two rows below overwrite
    // them there.
    out += QByteArray(6, '\0');
    out += char(4);
    out += char(4);
    for (quint64 value : {quint64(objects.size()), top, tableAt}) {
        char be[8];
        qToBigEndian(value, be);
        out.append(be, 8);
    }
    return out;
}

// An array object is a marker, a count and 4-byte big-endian references.
QByteArray binaryArray(const QList<quint32>& references) {
    QByteArray object;
    // The low half of the marker holds counts up to 14; the value 15 says that an integer object
    // with the count follows. So 1000 references start with AF 12 00 00 03 E8, where 12 marks a
    // 4-byte integer.
    if (references.size() < 15) {
        object += char(0xA0 | references.size());
    } else {
        object += char(0xAF);
        object += char(0x12);
        char be[4];
        qToBigEndian(quint32(references.size()), be);
        object.append(be, 4);
    }
    for (quint32 reference : references) {
        char be[4];
        qToBigEndian(reference, be);
        object.append(be, 4);
    }
    return object;
}

// The marker D1 means one pair. The key reference comes first, then the value reference, 9 bytes
// in all.
QByteArray binaryDictionaryOfOne(quint32 key, quint32 value) {
    QByteArray object(1, char(0xD1));
    for (quint32 reference : {key, value}) {
        char be[4];
        qToBigEndian(reference, be);
        object.append(be, 4);
    }
    return object;
}

// A dictionary root holding a chain of `arrays` nested arrays.
QByteArray binaryNested(int arrays) {
    // Object 0 is the root, object 1 its key "k" (51 marks an ASCII text of length 1), and the
    // chain starts at object 2. Each array refers to the object appended after it and the last is
    // empty: for 3 arrays, 2 refers to 3, 3 to 4, and 4 holds nothing. `arrays` must be at least
    // 1, or the root refers to an object that does not exist.
    QList<QByteArray> objects{binaryDictionaryOfOne(1, 2), QByteArray("\x51k", 2)};
    for (int i = 0; i < arrays; ++i)
        objects.append(i + 1 < arrays ? binaryArray({quint32(objects.size() + 1)}) : binaryArray({}));
    return binaryPlist(objects);
}

// The XML counterpart of binaryNested. The dictionary adds a level, so the nesting is arrays + 1
// deep.
QByteArray xmlNested(int arrays) {
    return xmlPlist("<dict><key>k</key>" + QByteArray("<array>").repeated(arrays) +
                    QByteArray("</array>").repeated(arrays) + "</dict>");
}

}  // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills the table
// for the slot of the same name, which then runs once per row.
class PropertyListTest : public QObject {
    Q_OBJECT
private slots:
    void readsFeedDictionary();
    void binaryGivesTheSameDictionary();
    void noDictionary_data();
    void noDictionary();
    void boundsHostileLists_data();
    void boundsHostileLists();
    void typedReadsTreatWrongTypesAsMissing();
    void integerValue_data();
    void integerValue();
};

void PropertyListTest::readsFeedDictionary() {
    const auto feed = ui::dictionaryWithContentsOfData(kNewsFeed);
    // A failed QVERIFY returns from the test, so the optional is not dereferenced when empty.
    QVERIFY(feed);
    const auto items = ui::arrayValue(*feed, "noticias");
    QVERIFY(items);
    QCOMPARE(items->size(), 2);
    const auto first = ui::dictionaryAt(*items, 0);
    QVERIFY(first);
    QCOMPARE(ui::stringValue(*first, "tituloNoticia"), QString("Apertura de temporada"));
    QCOMPARE(ui::stringValue(*first, "imgThumbNoticia"), QString("http://example.org/t 1.jpg"));
    QCOMPARE(ui::stringValue(*ui::dictionaryAt(*items, 1), "tituloNoticia"), QString::fromUtf8("Noche & d\xc3\xad" "a"));

    // The stored type is checked besides the value, because toLongLong() would also turn the text
    // "12" into 12. The largest unsigned number does not fit a signed 64-bit one and has to arrive
    // as ULongLong.
    QCOMPARE(feed->value("count").typeId(), QMetaType::LongLong);
    QCOMPARE(feed->value("count").toLongLong(), 12);
    QCOMPARE(feed->value("negative").typeId(), QMetaType::LongLong);
    QCOMPARE(feed->value("negative").toLongLong(), -1);
    QCOMPARE(feed->value("huge").typeId(), QMetaType::ULongLong);
    QCOMPARE(feed->value("huge").toULongLong(), std::numeric_limits<quint64>::max());
    QCOMPARE(feed->value("ratio").toDouble(), 0.5);
    QCOMPARE(feed->value("on").typeId(), QMetaType::Bool);
    QCOMPARE(feed->value("on").toBool(), true);
    QCOMPARE(feed->value("when").toDateTime(), QDateTime(QDate(2010, 6, 1), QTime(20, 30), QTimeZone::utc()));
    QCOMPARE(feed->value("blob").toByteArray(), QByteArray("\x00\x01\x02\xff", 4));
    QCOMPARE(ui::dictionaryValue(*feed, "empty"), QVariantMap());
}

// Compares with the XML reading instead of repeating the expected values, so it relies on
// readsFeedDictionary to show that the XML reading is itself right.
void PropertyListTest::binaryGivesTheSameDictionary() {
    const auto fromBinary = ui::dictionaryWithContentsOfData(kNewsFeedBinary);
    QVERIFY(fromBinary);
    QCOMPARE(*fromBinary, *ui::dictionaryWithContentsOfData(kNewsFeed));
}

void PropertyListTest::noDictionary_data() {
    QTest::addColumn<std::optional<QByteArray>>("bytes");
    // No bytes at all and an empty byte array are different inputs to the reader; both have to
    // give no dictionary.
    QTest::newRow("no bytes") << std::optional<QByteArray>();
    QTest::newRow("empty bytes") << std::optional<QByteArray>(QByteArray());
    QTest::newRow("garbage") << std::optional<QByteArray>(QByteArray("\x89PNG\r\n\x1a\n garbage \xff\xfe", 20));
    QTest::newRow("an HTML error page") << std::optional<QByteArray>("<html><body>500</body></html>");
    QTest::newRow("root array") << std::optional<QByteArray>(xmlPlist("<array><dict/></array>"));
    QTest::newRow("root string") << std::optional<QByteArray>(xmlPlist("<string>noticias</string>"));
    QTest::newRow("cut short") << std::optional<QByteArray>(kNewsFeed.left(kNewsFeed.size() / 2));
    QTest::newRow("binary root array") << std::optional<QByteArray>(QByteArray::fromHex(
        "62706c6973743030a10109080a000000000000010100000000000000020000000000000000000000000000000b"));
    // Leaves 23 of the 32 trailer bytes, so the last 32 bytes of what remains begin inside the
    // offset table.
    QTest::newRow("binary cut short") << std::optional<QByteArray>(kNewsFeedBinary.chopped(9));
    QTest::newRow("binary header only") << std::optional<QByteArray>("bplist00");
}

// An empty optional is expected, not an empty map: a feed whose root is an empty dictionary must
// stay distinguishable from a failed read.
void PropertyListTest::noDictionary() {
    QFETCH(std::optional<QByteArray>, bytes);
    QCOMPARE(ui::dictionaryWithContentsOfData(bytes), std::optional<QVariantMap>());
}

void PropertyListTest::boundsHostileLists_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");
    // With the root as one level, depth - 1 arrays reach the bound exactly and depth arrays exceed
    // it by one. Taking the bound from the header keeps these rows right when it changes.
    const int depth = ui::kPropertyListMaxDepth;
    // The root dictionary is one level.
    QTest::newRow("XML nested to the bound") << xmlNested(depth - 1) << true;
    QTest::newRow("XML one level deeper") << xmlNested(depth) << false;
    QTest::newRow("XML nested 200000 deep") << xmlNested(200000) << false;
    QTest::newRow("binary nested to the bound") << binaryNested(depth - 1) << true;
    QTest::newRow("binary one level deeper") << binaryNested(depth) << false;
    QTest::newRow("binary nested 100000 deep") << binaryNested(100000) << false;

    // Object i+1 is an array that refers twice to object i+2: 2^60 nodes.
    QList<QByteArray> doubling{binaryDictionaryOfOne(1, 2), QByteArray("\x51k", 2)};
    // The references are computed before the append, so the array at index 2 refers twice to 3,
    // and so on up to index 61. The whole list is only 844 bytes, so a limit on input size alone
    // would not stop it.
    for (int i = 0; i < 60; ++i) doubling.append(binaryArray({quint32(doubling.size() + 1), quint32(doubling.size() + 1)}));
    // Object 62, the target of the last doubling array; without it the row would be refused for a
    // dangling reference instead of its expansion.
    doubling.append(binaryArray({}));
    QTest::newRow("binary shared objects expanding to 2^60 nodes") << binaryPlist(doubling) << false;
    // Wide but shallow sharing within the node bound is fine.
    QList<QByteArray> shared{binaryDictionaryOfOne(1, 2), QByteArray("\x51k", 2),
                             binaryArray(QList<quint32>(1000, 3)), QByteArray("\x09", 1)};
    QTest::newRow("binary array of 1000 references to one object") << binaryPlist(shared) << true;

    // Object 2 refers to itself, so following references without a limit would never end.
    QTest::newRow("binary array containing itself")
        << binaryPlist({binaryDictionaryOfOne(1, 2), QByteArray("\x51k", 2), binaryArray({2})}) << false;
    // The list has two objects, so 7 is no valid index.
    QTest::newRow("binary reference beyond the objects")
        << binaryPlist({binaryDictionaryOfOne(1, 7), QByteArray("\x51k", 2)}) << false;
    QByteArray badTrailer = binaryNested(2);
    badTrailer[badTrailer.size() - 26] = char(9);  // offset width 9
    QTest::newRow("binary trailer with a bad width") << badTrailer << false;
    QByteArray hugeCount = binaryNested(2);
    // Multiplied by the offset width of 4, this count is 2^64, which wraps to 0 in 64 bits. A size
    // check that simply multiplies would therefore accept it.
    qToBigEndian<quint64>(quint64(1) << 62, hugeCount.data() + hugeCount.size() - 24);
    QTest::newRow("binary trailer with 2^62 objects") << hugeCount << false;

    // libplist 2.2 asserts (aborts) on a text holding a zero character.
    QTest::newRow("XML text with a zero byte")
        << xmlPlist(QByteArray("<dict><key>k</key><string>a\0b</string></dict>", 45)) << false;
    // The length is passed because a byte array made from the bare literal would stop at the zero.
    QTest::newRow("XML key with a zero byte") << xmlPlist(QByteArray("<dict><key>k\0</key><true/></dict>", 33)) << false;
    const QByteArray key("\x51k", 2);
    QTest::newRow("binary ASCII text with a zero")
        << binaryPlist({binaryDictionaryOfOne(1, 2), key, QByteArray("\x53" "a\0b", 4)}) << false;
    // UTF-16 texts count 2-byte units: 62 announces two, "a" and a zero. The zero has to be found
    // by unit, not by byte, since the high byte of "a" is zero too. The accepted UTF-16 row below
    // holds such a byte without a zero unit.
    QTest::newRow("binary UTF-16 text with a zero")
        << binaryPlist({binaryDictionaryOfOne(1, 2), key, QByteArray("\x62\0a\0\0", 5)}) << false;
    QTest::newRow("binary key with a zero")
        << binaryPlist({binaryDictionaryOfOne(1, 2), QByteArray("\x52k\0", 3), QByteArray("\x09", 1)}) << false;
    QTest::newRow("binary UTF-16 text")
        << binaryPlist({binaryDictionaryOfOne(1, 2), key, QByteArray("\x61\0\xed", 3)}) << true;
    // The text claims 127 characters (length marker 5F, then the one-byte integer 7F) but has 3.
    // Only 47 bytes follow the length, counting the offset table and trailer, so reading it in
    // full would leave the buffer.
    QTest::newRow("binary text running past the objects")
        << binaryPlist({binaryDictionaryOfOne(1, 2), key, QByteArray("\x5f\x10\x7f" "abc", 6)}) << false;

    // The text alone fills the bound and the markup goes over it. The list is otherwise well
    // formed, which leaves its size as the reason to refuse it.
    QByteArray large = xmlPlist("<dict><key>k</key><string>" +
                                QByteArray(ui::kPropertyListMaxBytes, 'a') + "</string></dict>");
    QTest::newRow("XML beyond the size bound") << large << false;
}

// Only acceptance and time are checked, not the contents. The rows are built beforehand in the
// _data slot, so the clock covers the reading alone.
void PropertyListTest::boundsHostileLists() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    QElapsedTimer clock;
    clock.start();
    const auto dictionary = ui::dictionaryWithContentsOfData(bytes);
    QCOMPARE(dictionary.has_value(), accepted);
    // Bounded work: no walk of billions of nodes, no quadratic chains.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
}

void PropertyListTest::typedReadsTreatWrongTypesAsMissing() {
    // Every key but "missing" is present, so an empty result means the type was refused. QVariant
    // itself would convert the 7 to the text "7"; the typed read must not.
    const auto feed = ui::dictionaryWithContentsOfData(xmlPlist(
        "<dict><key>noticias</key><dict><key>a</key><string>b</string></dict>"
        "<key>galeria</key><string>not a list</string>"
        "<key>titulo</key><integer>7</integer>"
        "<key>lista</key><array><string>x</string><dict/></array></dict>"));
    QVERIFY(feed);
    QCOMPARE(ui::arrayValue(*feed, "noticias"), std::nullopt);  // a dictionary where a list is expected
    // The same key that arrayValue refused, read as what it is.
    QVERIFY(ui::dictionaryValue(*feed, "noticias"));
    QCOMPARE(ui::arrayValue(*feed, "galeria"), std::nullopt);
    QCOMPARE(ui::dictionaryValue(*feed, "galeria"), std::nullopt);
    QCOMPARE(ui::stringValue(*feed, "titulo"), std::nullopt);  // a number where a text is expected
    QCOMPARE(ui::stringValue(*feed, "missing"), std::nullopt);
    const QVariantList list = *ui::arrayValue(*feed, "lista");
    QCOMPARE(ui::dictionaryAt(list, 0), std::nullopt);  // a text where a dictionary is expected
    // An empty dictionary is still a dictionary, so the result is an engaged optional holding an
    // empty map. The next two reads are just outside the list, whose valid indexes are 0 and 1.
    QCOMPARE(ui::dictionaryAt(list, 1), QVariantMap());
    QCOMPARE(ui::dictionaryAt(list, 2), std::nullopt);
    QCOMPARE(ui::dictionaryAt(list, -1), std::nullopt);
}

// The rules in these rows: leading blanks are skipped and digits are read up to the first other
// character; reals drop their fraction; numbers out of range become the nearest limit; whatever is
// not a number gives no value.
void PropertyListTest::integerValue_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<std::optional<qint64>>("expected");
    using Result = std::optional<qint64>;
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    QTest::newRow("number") << QVariant(qint64(12)) << Result(12);
    QTest::newRow("text") << QVariant("12") << Result(12);
    QTest::newRow("text with blanks and words") << QVariant("  12 fotos") << Result(12);
    QTest::newRow("signed text") << QVariant("-5") << Result(-5);
    QTest::newRow("plus sign") << QVariant("+7") << Result(7);
    QTest::newRow("text without digits") << QVariant("doce") << Result();
    QTest::newRow("empty text") << QVariant("") << Result();
    QTest::newRow("sign alone") << QVariant("-") << Result();
    QTest::newRow("real") << QVariant(12.9) << Result(12);
    // Towards zero, where rounding down would give -13.
    QTest::newRow("negative real") << QVariant(-12.9) << Result(-12);
    // NaN has no nearest limit, and converting it to an integer is undefined in C++, so it must be
    // caught before the conversion.
    QTest::newRow("NaN") << QVariant(std::nan("")) << Result();
    QTest::newRow("real beyond the range") << QVariant(1e30) << Result(max);
    QTest::newRow("real below the range") << QVariant(-1e30) << Result(min);
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << Result(max);
    QTest::newRow("long run of digits") << QVariant("99999999999999999999999") << Result(max);
    QTest::newRow("long negative run") << QVariant("-99999999999999999999999") << Result(min);
    QTest::newRow("INT64_MAX as text") << QVariant("9223372036854775807") << Result(max);
    QTest::newRow("one past INT64_MAX") << QVariant("9223372036854775808") << Result(max);
    // Its magnitude is one more than the largest positive value, so building the number as
    // positive and negating it afterwards would overflow.
    QTest::newRow("INT64_MIN as text") << QVariant("-9223372036854775808") << Result(min);
    // A plain conversion to signed would give -1.
    QTest::newRow("large unsigned") << QVariant::fromValue(std::numeric_limits<quint64>::max()) << Result(max);
    // QVariant would convert true to 1; here a boolean does not count as a number.
    QTest::newRow("boolean") << QVariant(true) << Result();
    QTest::newRow("list") << QVariant(QVariantList{1}) << Result();
    QTest::newRow("missing") << QVariant() << Result();
}

void PropertyListTest::integerValue() {
    QFETCH(QVariant, value);
    QFETCH(std::optional<qint64>, expected);
    QVariantMap gallery;
    // The invalid QVariant of the "missing" row is not inserted, so that row tests an absent key
    // and not a key with an empty value.
    if (value.isValid()) gallery.insert("numImgsGaleria", value);
    QCOMPARE(ui::integerValue(gallery, "numImgsGaleria"), expected);
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included here, after the class.
QTEST_MAIN(PropertyListTest)
#include "PropertyList_qtest.moc"
