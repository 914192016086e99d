// Photos and the photo source: numbering, versions, the simulated loads of
// each type and their events.
#include "PhotoSource.h"

#include <QtTest>

#include <memory>

namespace {

// Photo i, counted from 1, gets the addresses base + "i.jpg" and base + "thumbi.jpg", while its
// place in the list counts from 0. So photos(3, "b/") puts b/1.jpg at place 0 and b/3.jpg at place
// 2. The base must bring its own closing slash.
PhotoSource::PhotoList photos(int count, const QString& base = "http://h/g/") {
    PhotoSource::PhotoList list;
    for (int i = 1; i <= count; ++i)
        list.push_back(std::make_shared<Photo>(base + QString::number(i) + ".jpg",
                                               base + "thumb" + QString::number(i) + ".jpg", QSizeF(0, 0)));
    return list;
}

// Writes the callbacks down as words in the order they arrive, so one comparison checks both which
// events came and their order. The model argument is ignored, so a log must watch a single source
// for its entries to mean anything.
struct EventLog : ui::ModelObserver {
    QStringList events;
    void modelDidStartLoad(ui::ModelBase*) override { events << "started"; }
    void modelDidFinishLoad(ui::ModelBase*) override { events << "finished"; }
    void modelDidFailLoadWithError(ui::ModelBase*, const QString&) override { events << "failed"; }
};

}  // namespace

// QTest runs the private slots as tests. A slot whose name ends in _data is no test of its own: it
// fills the table for its namesake, which then runs once per row.
class PhotoSourceTest : public QObject {
    Q_OBJECT
private slots:
    void theGallerysSourceHasEveryPhotoAtOnce();
    void anEmptySource();
    void positionsOutsideThePhotosGiveNone_data();
    void positionsOutsideThePhotosGiveNone();
    void versions_data();
    void versions();
    void anUnplacedPhoto();
    void aFailingTypeFailsEveryLoadAfterTwoSeconds();
    void aSecondListWithAPartialCount();
    void aPolicyWithoutTheNetworkBitDoesNothing();
    void aSecondLoadReplacesThePendingOne();
    void cancelDropsAPendingLoad();
    void reloadingADeliveredSourceLeavesItEmpty();
};

void PhotoSourceTest::theGallerysSourceHasEveryPhotoAtOnce() {
    PhotoSource source(0, "Photo Gallery", photos(5), std::nullopt);
    QCOMPARE(source.title(), QStringLiteral("Photo Gallery"));
    QCOMPARE(source.numberOfPhotos(), 5);
    QCOMPARE(source.maxPhotoIndex(), 4);
    QVERIFY(source.isLoaded());
    QVERIFY(!source.isLoading());
    for (int i = 0; i < 5; ++i) {
        ui::PhotoModel* photo = source.photoAtIndex(i);
        QVERIFY(photo);
        // Positions count from 0 and the file names from 1, hence the i + 1 in the address below:
        // position 0 holds 1.jpg.
        QCOMPARE(photo->index(), i);
        QCOMPARE(photo->photoSource(), &source);
        QCOMPARE(photo->URLForVersion(1).value_or(""), QStringLiteral("http://h/g/%1.jpg").arg(i + 1));
    }
}

void PhotoSourceTest::anEmptySource() {
    PhotoSource none(0, "Photo Gallery", PhotoSource::PhotoList{}, std::nullopt);
    QCOMPARE(none.numberOfPhotos(), 0);
    // The highest index is the count less one, so an empty source answers -1 and a loop up to and
    // including it runs zero times.
    QCOMPARE(none.maxPhotoIndex(), -1);
    QVERIFY(!none.photoAtIndex(0));
    QVERIFY(none.isLoaded());
    PhotoSource plain;  // made with nothing at all
    QCOMPARE(plain.numberOfPhotos(), 0);
    QCOMPARE(plain.maxPhotoIndex(), -1);
}

void PhotoSourceTest::positionsOutsideThePhotosGiveNone_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("found");
    QTest::newRow("-1") << -1 << false;
    // The extreme values catch a range check that does arithmetic on the index first: index + 1
    // overflows for the largest int, index - 1 for the smallest.
    QTest::newRow("the most negative") << std::numeric_limits<int>::min() << false;
    QTest::newRow("0") << 0 << true;
    QTest::newRow("n - 1") << 2 << true;
    QTest::newRow("n") << 3 << false;
    QTest::newRow("huge") << std::numeric_limits<int>::max() << false;
}

void PhotoSourceTest::positionsOutsideThePhotosGiveNone() {
    QFETCH(int, index);
    QFETCH(bool, found);
    PhotoSource source(0, "Photo Gallery", photos(3), std::nullopt);
    QCOMPARE(source.photoAtIndex(index) != nullptr, found);
}

void PhotoSourceTest::versions_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("address");
    // Versions run from 1 to 4; the rows 0 and 5 stand just outside at either end and must find no
    // address.
    QTest::newRow("0") << 0 << "";
    QTest::newRow("1 full") << 1 << "http://h/g/1.jpg";
    QTest::newRow("2 medium: the full picture") << 2 << "http://h/g/1.jpg";
    QTest::newRow("3 small") << 3 << "http://h/g/thumb1.jpg";
    QTest::newRow("4 thumbnail: the small picture") << 4 << "http://h/g/thumb1.jpg";
    QTest::newRow("5") << 5 << "";
}

void PhotoSourceTest::versions() {
    QFETCH(int, version);
    QFETCH(QString, address);
    const Photo photo("http://h/g/1.jpg", "http://h/g/thumb1.jpg", QSizeF(0, 0), std::nullopt);
    // value_or turns a missing address into a null QString, which Qt compares equal to an empty
    // one. The rows therefore do not tell a missing address from an empty one.
    QCOMPARE(photo.URLForVersion(version).value_or(QString()), address);
}

void PhotoSourceTest::anUnplacedPhoto() {
    const Photo photo("a", "b", QSizeF(0, 0));
    // 2147483647 is the largest 32-bit int. It marks a photo that no source has numbered yet and
    // cannot be confused with a position in a real list.
    QCOMPARE(photo.index(), 2147483647);
    QVERIFY(!photo.photoSource());
    QVERIFY(!photo.caption());
}

void PhotoSourceTest::aFailingTypeFailsEveryLoadAfterTwoSeconds() {
    PhotoSource source(PhotoSource::kLoadError, "Photo Gallery", photos(2), std::nullopt);
    QVERIFY(source.isLoaded());  // the failure at creation reached no one; the source waits
    EventLog log;
    source.addObserver(&log);
    QElapsedTimer clock;
    clock.start();
    source.load(ui::CachePolicyNetwork, false);
    // The start is reported from inside load(), before the event loop has run; the failure needs
    // the loop and so comes later.
    QCOMPARE(log.events, QStringList{"started"});
    QVERIFY(source.isLoading());
    QVERIFY(!source.isLoaded());
    QTRY_COMPARE_WITH_TIMEOUT(log.events, (QStringList{"started", "failed"}), 4000);
    // The lower bound leaves 100 ms below the two seconds, because a coarse Qt timer may fire up
    // to 5 % early, and 5 % of 2000 ms is 100 ms.
    QVERIFY(clock.elapsed() >= 1900);
    QVERIFY(!source.isLoading());
    QVERIFY(!source.isLoaded());
}

void PhotoSourceTest::aSecondListWithAPartialCount() {
    // With this type the count leaves out the second list until it is delivered: 2 photos now,
    // although 3 more are held back.
    PhotoSource source(PhotoSource::kVariableCount, "Photo Gallery", photos(2, "a/"), photos(3, "b/"));
    QCOMPARE(source.numberOfPhotos(), 2);  // only the delivered ones
    QCOMPARE(source.maxPhotoIndex(), 1);
    QVERIFY(!source.photoAtIndex(2));
    PhotoSource counted(0, "Photo Gallery", photos(2, "a/"), photos(3, "b/"));
    QCOMPARE(counted.numberOfPhotos(), 5);  // delivered and pending
    // Delivers the second list at once, without load() and its two-second wait.
    counted.fakeLoadReady();
    QCOMPARE(counted.numberOfPhotos(), 5);
    QCOMPARE(counted.maxPhotoIndex(), 4);
    // Delivered photos are numbered on from the first list: a/1 and a/2 keep 0 and 1, b/1 to b/3
    // get 2 to 4. That is why index 2 below gives b/1.jpg.
    QCOMPARE(counted.photoAtIndex(4)->index(), 4);
    QCOMPARE(counted.photoAtIndex(2)->URLForVersion(1).value_or(""), QStringLiteral("b/1.jpg"));
}

void PhotoSourceTest::aPolicyWithoutTheNetworkBitDoesNothing() {
    PhotoSource source(0, "Photo Gallery", photos(2), std::nullopt);
    EventLog log;
    source.addObserver(&log);
    // Neither of the two bits set here is the network bit, so load() must return before it reports
    // a start or lets go of the photos.
    source.load(ui::CachePolicyMemory | ui::CachePolicyDisk, false);
    QVERIFY(log.events.isEmpty());
    QVERIFY(!source.isLoading());
    QCOMPARE(source.numberOfPhotos(), 2);
}

// isLoading holds exactly while one load is pending: a second load does not
// leave the first timer running to fire later.
void PhotoSourceTest::aSecondLoadReplacesThePendingOne() {
    PhotoSource source(PhotoSource::kDelayed, "Photo Gallery", photos(2), std::nullopt);
    EventLog log;
    source.addObserver(&log);
    source.load(ui::CachePolicyNetwork, false);
    // The first load is due at 2000 ms and the second, begun at 1000 ms, at 3000 ms. The check
    // after the next wait falls at about 2300 ms, between the two, where a first timer still
    // running would already have added a "finished".
    QTest::qWait(1000);
    source.load(ui::CachePolicyNetwork, true);
    QTest::qWait(1300);  // the first load's 2 s have passed
    QCOMPARE(log.events, (QStringList{"started", "started"}));
    QVERIFY(source.isLoading());
    QTRY_COMPARE_WITH_TIMEOUT(log.events, (QStringList{"started", "started", "finished"}), 3000);
    QVERIFY(!source.isLoading());
    // Waits a little longer so that a second, late "finished" would show up in the count below.
    QTest::qWait(300);
    QCOMPARE(log.events.size(), 3);
}

void PhotoSourceTest::cancelDropsAPendingLoad() {
    PhotoSource source(0, "Photo Gallery", photos(2), std::nullopt);
    EventLog log;
    source.addObserver(&log);
    source.load(ui::CachePolicyNetwork, false);
    source.cancel();
    QVERIFY(!source.isLoading());
    QVERIFY(!source.isLoaded());  // dropped: the load let go of the photos
    QTest::qWait(2300);
    // A cancelled load ends without any event: neither a finish nor a failure follows the start,
    // even after its two seconds are over. Observers cannot learn of the cancel from these
    // callbacks.
    QCOMPARE(log.events, QStringList{"started"});
}

void PhotoSourceTest::reloadingADeliveredSourceLeavesItEmpty() {
    PhotoSource source(0, "Photo Gallery", photos(3), std::nullopt);
    EventLog log;
    source.addObserver(&log);
    source.load(ui::CachePolicyDefault, false);
    QTRY_COMPARE_WITH_TIMEOUT(log.events, (QStringList{"started", "finished"}), 4000);
    QVERIFY(source.isLoaded());
    // A load drops the photos on hand and delivers the second list in their place. There is none
    // here, so the source ends up loaded and yet empty; being loaded does not imply having photos.
    QCOMPARE(source.numberOfPhotos(), 0);
}

// Supplies main() with an application object, which the timers and waits above need. The moc
// output is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(PhotoSourceTest)
#include "PhotoSource_qtest.moc"
