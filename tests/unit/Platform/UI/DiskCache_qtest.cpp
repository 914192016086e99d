// The disk cache: keys are exact address strings, freshness counts from the
// stored-at time, damaged copies count as missing, and concurrent or killed
// writers (another process too) never leave a half-written copy.
//
// Run as "DiskCache_qtest --store-loop DIR ADDRESS BYTES" the program is
// the second writer: it stores numbered bodies under ADDRESS until killed.
#include "Platform/UI/DiskCache.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <limits>

namespace {

// A body that shows whether it is whole: `bytes` bytes made of its number
// repeated, 8 bytes big-endian at a time.
QByteArray numberedBody(quint64 number, qsizetype bytes) {
    // The zero fill stays visible only in a tail shorter than 8 bytes; the sizes used in these
    // tests are multiples of 8 and have none.
    QByteArray body(bytes, '\0');
    // The fixed byte order lets a reader get the number back from the first 8 bytes with
    // qFromBigEndian, as the kill test does.
    for (qsizetype at = 0; at + 8 <= bytes; at += 8) qToBigEndian(number, body.data() + at);
    return body;
}

// Checks the length, then compares each later group of 8 bytes with the first. A body pieced
// together from two writes with different numbers fails, as does a short one.
bool isWholeNumberedBody(const QByteArray& body, qsizetype bytes) {
    if (body.size() != bytes) return false;
    for (qsizetype at = 8; at + 8 <= bytes; at += 8)
        if (std::memcmp(body.constData(), body.constData() + at, 8) != 0) return false;
    return true;
}

// The copies Qt keeps on disk: data8/<x>/<name>.d.
QStringList copyFiles(const QString& directory) {
    QStringList files;
    // Looks through all subfolders, so any .d file below the directory counts, wherever it lies.
    QDirIterator it(directory, {"*.d"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.append(it.next());
    return files;
}

// Hidden and system files are listed too, so that a leftover with an unusual name is not
// overlooked. A folder that does not exist gives an empty list.
QStringList preparedFiles(const QString& directory) {
    return QDir(directory + "/prepared").entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Tells the two writers apart: the test itself stores the round numbers 0 to 11, the other process
// starts at 1,000,000, so the first 8 bytes of a body show who wrote it.
constexpr quint64 kFirstNumberOfTheOther = 1'000'000;

// Never returns, as the loop has no end condition; the process runs until it is killed from
// outside.
int storeLoop(const QString& directory, const QString& address, qsizetype bytes) {
    ui::DiskCache cache(directory);
    for (quint64 number = kFirstNumberOfTheOther;; ++number) cache.storeData(address, numberedBody(number, bytes));
}

// Any negative age means that a copy of whatever age will do.
const double kAnyAge = -1;
// In seconds: 12 * 3600.
const double kTwelveHours = 43200;

}  // namespace

class DiskCacheTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void defaultDirectoryFollowsXdg();
    void storesAndReadsBack();
    void keyIsTheExactAddress_data();
    void keyIsTheExactAddress();
    void freshness_data();
    void freshness();
    void newCopyReplacesOld();
    void damagedCopyIsMissing_data();
    void damagedCopyIsMissing();
    void sizeBoundDropsOldest();
    void aCensusReadsEveryCopyAsItLies();
    void twoCachesWritingOneAddress();
    void otherProcessWritingAndKilled();

private:
    // Deletes its directory when destroyed. Declared before cache_, so that at the end the cache
    // goes first and its files after it.
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<ui::DiskCache> cache_;
};

// Qt Test calls this before every test function and every data row, so each starts with an empty
// folder and with damagedCopyCount at its starting value.
void DiskCacheTest::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    cache_ = std::make_unique<ui::DiskCache>(folder_->path());
}

// The directory is asked for three times under different settings, so it must be worked out from
// the environment on each call and not remembered from the first.
void DiskCacheTest::defaultDirectoryFollowsXdg() {
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", "/some/cache");
    QCOMPARE(ui::DiskCache::defaultDirectory(), QString("/some/cache/velmora-oriso"));
    qputenv("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
    QCOMPARE(ui::DiskCache::defaultDirectory(), QDir::homePath() + "/.cache/velmora-oriso");
    qunsetenv("XDG_CACHE_HOME");
    QCOMPARE(ui::DiskCache::defaultDirectory(), QDir::homePath() + "/.cache/velmora-oriso");
    qputenv("XDG_CACHE_HOME", saved);
}

void DiskCacheTest::storesAndReadsBack() {
    const QString address = "http://127.0.0.1:8104/webapp/AppPLISTnews?jsessionid=ABC%0A";
    QVERIFY(!cache_->hasDataForURL(address, kAnyAge));
    QCOMPARE(cache_->dataForURL(address, kAnyAge), std::nullopt);
    const QByteArray body = "<plist><dict/></plist>";
    // The lower bound is set a millisecond back, so a stored time that comes out slightly early
    // still passes.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    cache_->storeData(address, body);
    QVERIFY(cache_->hasDataForURL(address, kTwelveHours));
    QCOMPARE(cache_->dataForURL(address, kTwelveHours), body);
    const auto storedAt = cache_->storedAtForURL(address);
    QVERIFY(storedAt && *storedAt >= before && *storedAt <= QDateTime::currentDateTimeUtc());
    // Another cache on the same folder (the next start of the program).
    ui::DiskCache again(folder_->path());
    QCOMPARE(again.dataForURL(address, kTwelveHours), body);
    // The session token is not written to disk in clear.
    for (const QString& file : copyFiles(folder_->path())) {
        QFile copy(file);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The raw file is searched, whatever part of it holds the address. The stored body does
        // not contain the word, so a match could only come from the key.
        QVERIFY(!copy.readAll().contains("jsessionid"));
    }
    cache_->removeAll();
    QCOMPARE(cache_->dataForURL(address, kAnyAge), std::nullopt);
    QCOMPARE(copyFiles(folder_->path()).size(), 0);
    // Asking for an address that was never stored, or was removed, must not count as meeting a
    // damaged copy.
    QCOMPARE(cache_->damagedCopyCount(), 0);
}

// Each pair differs by something that common URL handling drops or rewrites, such as the fragment,
// the password, the case of the host or the escaping of a space. Any such step on the way to the
// key would make the two addresses share one copy.
void DiskCacheTest::keyIsTheExactAddress_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("asked");
    QTest::newRow("another session identifier") << "http://h/webapp/AppPLISTnews?jsessionid=A"
                                                << "http://h/webapp/AppPLISTnews?jsessionid=B";
    QTest::newRow("fragments differ") << "http://h/x#a" << "http://h/x#b";
    QTest::newRow("space and its escape") << "http://h/a b.jpg" << "http://h/a%20b.jpg";
    QTest::newRow("escape in another case") << "http://h/a%2fb" << "http://h/a%2Fb";
    QTest::newRow("host letter case") << "http://H/x" << "http://h/x";
    QTest::newRow("trailing line feed") << "http://h/x?jsessionid=A\n" << "http://h/x?jsessionid=A";
    QTest::newRow("password") << "http://u:p@h/x" << "http://u:q@h/x";
}

void DiskCacheTest::keyIsTheExactAddress() {
    QFETCH(QString, stored);
    QFETCH(QString, asked);
    cache_->storeData(stored, "stored");
    QCOMPARE(cache_->dataForURL(stored, kAnyAge), QByteArray("stored"));
    // Asked before the second address is stored, so a hit here could only be the first one's copy.
    // The reads after the second store then show that it did not overwrite the first.
    QCOMPARE(cache_->dataForURL(asked, kAnyAge), std::nullopt);
    cache_->storeData(asked, "asked");
    QCOMPARE(cache_->dataForURL(stored, kAnyAge), QByteArray("stored"));
    QCOMPARE(cache_->dataForURL(asked, kAnyAge), QByteArray("asked"));
}

// Both numbers are in seconds, and a negative storedSecondsAgo puts the stored time in the future.
// The rows at 43140 and 43260 lie one minute on either side of the 43200 limit.
void DiskCacheTest::freshness_data() {
    QTest::addColumn<double>("storedSecondsAgo");
    QTest::addColumn<double>("expirationAge");
    QTest::addColumn<bool>("found");
    QTest::newRow("just stored, 12 h") << 0.0 << kTwelveHours << true;
    QTest::newRow("11 h 59 min old, 12 h") << 43140.0 << kTwelveHours << true;
    QTest::newRow("12 h 1 min old, 12 h") << 43260.0 << kTwelveHours << false;
    QTest::newRow("3 days old, 12 h") << 3 * 86400.0 << kTwelveHours << false;
    QTest::newRow("3 days old, any age (negative)") << 3 * 86400.0 << kAnyAge << true;
    QTest::newRow("3 days old, any age (infinite)") << 3 * 86400.0 << std::numeric_limits<double>::infinity() << true;
    // NaN must find nothing; it is not taken as "any age" the way a negative or infinite value is.
    QTest::newRow("3 days old, NaN") << 3 * 86400.0 << std::nan("") << false;
    // A stored time well ahead of the clock counts as stale for a finite age but is still found
    // when any age will do. The last row allows a small lead of 10 s.
    QTest::newRow("an hour in the future, 12 h") << -3600.0 << kTwelveHours << false;
    QTest::newRow("an hour in the future, any age") << -3600.0 << kAnyAge << true;
    QTest::newRow("10 s in the future (clock jitter), 12 h") << -10.0 << kTwelveHours << true;
}

void DiskCacheTest::freshness() {
    QFETCH(double, storedSecondsAgo);
    QFETCH(double, expirationAge);
    QFETCH(bool, found);
    const QString address = "http://h/webapp/AppPLISTevents?jsessionid=S&week=22";
    // The sign is turned round: 43140 seconds ago becomes -43,140,000 ms from now, and -10 becomes
    // 10,000 ms ahead.
    cache_->storeData(address, "week", QDateTime::currentDateTimeUtc().addMSecs(qint64(-storedSecondsAgo * 1000)));
    QCOMPARE(cache_->hasDataForURL(address, expirationAge), found);
    // The quick question and the real read must agree in every row, or a caller that checks first
    // would be misled.
    QCOMPARE(cache_->dataForURL(address, expirationAge).has_value(), found);
}

void DiskCacheTest::newCopyReplacesOld() {
    const QString address = "http://h/webapp/AppPLISTgal?jsessionid=S";
    cache_->storeData(address, "old", QDateTime::currentDateTimeUtc().addDays(-3));
    cache_->storeData(address, "new");
    QCOMPARE(cache_->dataForURL(address, kTwelveHours), QByteArray("new"));
    // One file, not two: the second store takes the place of the first instead of lying beside it.
    QCOMPARE(copyFiles(folder_->path()).size(), 1);
    // The stored time must be renewed along with the body; that of the old copy would be 259,200
    // seconds back.
    QVERIFY(cache_->storedAtForURL(address)->secsTo(QDateTime::currentDateTimeUtc()) < 60);
}

void DiskCacheTest::damagedCopyIsMissing_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<qint64>("where");  // negative: from the end
    QTest::newRow("cut to 10 bytes (Qt's header)") << "cut" << qint64(10);
    QTest::newRow("cut in the middle of the body") << "cut" << qint64(-50000);
    QTest::newRow("last byte missing") << "cut" << qint64(-1);
    QTest::newRow("empty file") << "cut" << qint64(0);
    QTest::newRow("a body byte flipped") << "flip" << qint64(-30000);
    QTest::newRow("the last byte flipped") << "flip" << qint64(-1);
    QTest::newRow("a byte of Qt's header flipped") << "flip" << qint64(2);
    QTest::newRow("bytes appended") << "append" << qint64(0);
}

// Stores one copy, damages its file behind the cache's back as the row says, and expects it to be
// treated as missing, removed from disk and replaceable.
void DiskCacheTest::damagedCopyIsMissing() {
    QFETCH(QString, damage);
    QFETCH(qint64, where);
    const QString address = "http://h/files/picture.jpg";
    cache_->storeData(address, numberedBody(7, 100000));
    const QStringList files = copyFiles(folder_->path());
    QCOMPARE(files.size(), 1);
    QFile file(files.first());
    QVERIFY(file.open(QIODevice::ReadWrite));
    // A negative value counts back from the end: -1 gives size - 1, which drops just the last byte
    // when cutting and is the position of the last byte when flipping.
    const qint64 at = where < 0 ? file.size() + where : where;
    if (damage == "cut") {
        QVERIFY(file.resize(at));
    } else if (damage == "flip") {
        QVERIFY(file.seek(at));
        char byte = 0;
        QVERIFY(file.getChar(&byte));
        // getChar moved the position on by one, so without this second seek the byte after the one
        // read would be overwritten.
        QVERIFY(file.seek(at));
        // XOR with a mask that is not zero always changes the byte, so no row can leave the file
        // as it was.
        QVERIFY(file.putChar(char(byte ^ 0x5A)));
    } else {
        QVERIFY(file.seek(file.size()));
        QVERIFY(file.write("more") == 4);
    }
    // Closing writes out what QFile still buffers; the reader below must see the damage on disk.
    file.close();

    ui::DiskCache reader(folder_->path());  // nothing held in memory
    QVERIFY(!reader.hasDataForURL(address, kAnyAge));
    QCOMPARE(reader.dataForURL(address, kAnyAge), std::nullopt);
    QVERIFY2(!QFile::exists(files.first()), "the damaged copy is removed");
    // A new copy is stored and read as usual.
    reader.storeData(address, "again");
    QCOMPARE(reader.dataForURL(address, kAnyAge), QByteArray("again"));
}

// The census the kill test takes of what a killed program left: every copy
// counted as whole or damaged, and nothing removed while counting.
void DiskCacheTest::aCensusReadsEveryCopyAsItLies() {
    for (int i = 0; i < 3; ++i) cache_->storeData(QString("http://h/p%1.jpg").arg(i), numberedBody(i, 5000));
    ui::DiskCache::Census census = ui::DiskCache(folder_->path()).checkEveryCopy();
    QCOMPARE(census.whole, 3);
    QCOMPARE(census.damaged, 0);
    QCOMPARE(census.unfinished, 0);
    const QStringList files = copyFiles(folder_->path());
    QCOMPARE(files.size(), 3);
    // Cuts 10 bytes off one of the three copies, which must move exactly one from whole to damaged
    // in the next count.
    QVERIFY(QFile::resize(files.first(), QFileInfo(files.first()).size() - 10));
    census = ui::DiskCache(folder_->path()).checkEveryCopy();
    QCOMPARE(census.whole, 2);
    QCOMPARE(census.damaged, 1);
    // Unlike a read through dataForURL, which must get rid of a damaged copy, the census leaves it
    // in place.
    QVERIFY(QFile::exists(files.first()));
}

void DiskCacheTest::sizeBoundDropsOldest() {
    cache_->setMaximumCacheSize(1024 * 1024);
    // 30 bodies of 100 KiB come to about 2.9 MiB against a limit of 1 MiB, so at most ten can
    // remain.
    for (int i = 0; i < 30; ++i) cache_->storeData(QString("http://h/p%1.jpg").arg(i), numberedBody(i, 100 * 1024));
    qint64 onDisk = 0;
    for (const QString& file : copyFiles(folder_->path())) onDisk += QFileInfo(file).size();
    QVERIFY2(onDisk <= 1024 * 1024, qPrintable(QString("%1 bytes on disk").arg(onDisk)));
    // The last one stored must survive the trimming and the first must be gone, which shows the
    // direction in which copies are dropped.
    QVERIFY(cache_->dataForURL("http://h/p29.jpg", kAnyAge));
    QCOMPARE(cache_->dataForURL("http://h/p0.jpg", kAnyAge), std::nullopt);
}

// Two cache objects in one process take turns on the same folder; their calls are interleaved, not
// simultaneous.
void DiskCacheTest::twoCachesWritingOneAddress() {
    const QString address = "http://h/webapp/AppPLISTnews?jsessionid=S";
    ui::DiskCache other(folder_->path());
    const qsizetype bytes = 256 * 1024;
    for (quint64 n = 0; n < 200; ++n) {
        (n % 2 ? *cache_ : other).storeData(address, numberedBody(n, bytes));
        // The writer changes with n % 2 and the reader with n % 3, so every six steps cover all
        // four pairings of writer and reader, including a cache that reads what the other has just
        // replaced.
        const auto copy = (n % 3 ? other : *cache_).dataForURL(address, kAnyAge);
        QVERIFY(copy && isWholeNumberedBody(*copy, bytes));
    }
    QCOMPARE(cache_->damagedCopyCount() + other.damagedCopyCount(), 0);
    QCOMPARE(copyFiles(folder_->path()).size(), 1);
}

// Another process stores under the same address without pause while this
// one stores and reads; then it is killed mid-write, again and again.
// Every read gives a whole copy or none; no read ever meets a damaged
// copy; nothing half-written is left behind.
void DiskCacheTest::otherProcessWritingAndKilled() {
    const QString address = "http://h/webapp/AppPLISTnews?jsessionid=S";
    // A large body makes each write last longer, which gives the kill a better chance of landing
    // in the middle of one.
    const qsizetype bytes = 1024 * 1024;
    int wholeReads = 0;
    int readsOfTheOther = 0;
    int ownWrites = 0;
    for (int round = 0; round < 12; ++round) {
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same program again. The four arguments and the program name make the argc of
        // 5 that main looks for.
        writer.start(QCoreApplication::applicationFilePath(),
                     {"--store-loop", folder_->path(), address, QString::number(bytes)});
        QVERIFY(writer.waitForStarted(10000));
        QElapsedTimer running;
        running.start();
        // bounded(300) gives 0 to 299, so the writer is killed after 100 to 399 ms, at a different
        // point of its work each round.
        const int killAfterMs = 100 + QRandomGenerator::global()->bounded(300);
        for (int iteration = 1; running.elapsed() < killAfterMs; ++iteration) {
            // Finding no copy is allowed, for instance before the first write has finished; a copy
            // that is returned has to be whole.
            if (const auto copy = cache_->dataForURL(address, kAnyAge)) {
                QVERIFY(isWholeNumberedBody(*copy, bytes));
                ++wholeReads;
                if (qFromBigEndian<quint64>(copy->constData()) >= kFirstNumberOfTheOther) ++readsOfTheOther;
            }
            if (iteration % 4 == 0) {  // mostly reading, to meet the other's copies
                cache_->storeData(address, numberedBody(quint64(round), bytes));
                ++ownWrites;
            }
        }
        ::kill(pid_t(writer.processId()), SIGKILL);
        // SIGKILL cannot be caught, so the writer had no chance to tidy up. The crash status
        // confirms that it was still running and did not end by itself.
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        const auto left = cache_->dataForURL(address, kAnyAge);
        if (left) QVERIFY(isWholeNumberedBody(*left, bytes));
        QVERIFY2(preparedFiles(folder_->path()).isEmpty(),
                 qPrintable("left in prepared/: " + preparedFiles(folder_->path()).join(", ")));
        // There is only one address, so at most one file may exist, whichever process wrote last.
        QVERIFY(copyFiles(folder_->path()).size() <= 1);
    }
    // The same cache_ served all twelve rounds, so this covers every read made in them.
    QCOMPARE(cache_->damagedCopyCount(), 0);
    qInfo("%d whole reads (%d of the other's copies) and %d own writes while the other process wrote", wholeReads,
          readsOfTheOther, ownWrites);
    // Keeps the test from passing emptily: without a single read of the other process's copies,
    // the checks above would say nothing about sharing the folder.
    QVERIFY(readsOfTheOther > 0);
}

// Written out instead of using QTEST_MAIN because the program has two roles. The writer role is
// picked before any QApplication exists and before Qt Test could try to parse the arguments.
int main(int argc, char** argv) {
    if (argc == 5 && qstrcmp(argv[1], "--store-loop") == 0)
        return storeLoop(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QByteArray(argv[4]).toLongLong());
    QApplication app(argc, argv);
    DiskCacheTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "DiskCache_qtest.moc"
