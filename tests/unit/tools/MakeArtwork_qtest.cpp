// The picture generator: it writes every picture the application names at 1x
// and 2x with the right pixel sizes, each with real content of its kind (a
// mask with clear space, a light glyph, a dark screen, a light card), the
// 2x the same drawing as the 1x, the same bytes on every run, and the
// resource list naming exactly those files.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// How a picture is used, which says what "real content" means for it.
enum class Kind {
    Glyph,       // light shape on clear, for a dark screen
    Mask,        // the tab bar uses only its alpha
    AppIcon,     // a rounded square: clear corners, solid middle
    DarkScreen,  // opaque, dark where the controls and white text sit
    LightCard,   // opaque and light, for black text
    Sign,        // red lettering on clear, shown on black
};

struct Expected {
    const char* name;
    QSize points;
    Kind kind;
};

const Expected kPictures[] = {
    {"32pxplay.png", {32, 32}, Kind::Glyph},
    {"32pxpause.png", {32, 32}, Kind::Glyph},
    {"32pxrew.png", {32, 32}, Kind::Glyph},
    {"32pxff.png", {32, 32}, Kind::Glyph},
    {"info.png", {22, 22}, Kind::Glyph},
    {"tab-radio.png", {30, 30}, Kind::Mask},
    {"tab-news.png", {30, 30}, Kind::Mask},
    {"tab-calendar.png", {30, 30}, Kind::Mask},
    {"tab-gallery.png", {30, 30}, Kind::Mask},
    {"velmora-oriso.png", {64, 64}, Kind::AppIcon},
    {"radio-background.png", {320, 431}, Kind::DarkScreen},
    {"backgroundDiaAgenda.png", {320, 77}, Kind::LightCard},
    {"closedNoShade.png", {318, 210}, Kind::Sign},
};

QString denseName(const QString& name) {
    QString dense = name;
    dense.insert(dense.lastIndexOf('.'), QStringLiteral("@2x"));
    return dense;
}

struct Run {
    int exitCode = -1;
    QString errors;
};

Run runGenerator(const QStringList& arguments) {
    QProcess generator;
    generator.start(QStringLiteral(MAKE_ARTWORK_PATH), arguments);
    Run run;
    if (!generator.waitForFinished(60000)) {
        generator.kill();
        generator.waitForFinished();
        run.errors = QStringLiteral("make-artwork did not finish within 60 s");
        return run;
    }
    run.exitCode = generator.exitStatus() == QProcess::NormalExit ? generator.exitCode() : -1;
    run.errors = QString::fromLocal8Bit(generator.readAllStandardError());
    return run;
}

// Figures over a region of a picture, in its own pixels.
struct Figures {
    int distinctColours = 0;
    double clearShare = 0;   // alpha 4 or less: nothing a person sees
    int borderAlpha = 0;     // the highest alpha on the region's outer pixels
    double solidShare = 0;   // alpha 255
    double meanGrey = 0;     // over the pixels that are not clear, 0..255, unpremultiplied
    double redShare = 0;     // of the pixels not clear, those clearly red
};

Figures measure(const QImage& picture, QRect region = QRect()) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    if (region.isNull()) region = image.rect();
    QSet<QRgb> colours;
    qint64 clear = 0, solid = 0, seen = 0, red = 0;
    int border = 0;
    double grey = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb pixel = line[x];
            colours.insert(pixel);
            const int alpha = qAlpha(pixel);
            if (x == region.left() || x == region.right() || y == region.top() || y == region.bottom())
                border = qMax(border, alpha);
            if (alpha <= 4) {
                ++clear;
                continue;
            }
            if (alpha == 255) ++solid;
            ++seen;
            grey += qGray(pixel);
            if (qRed(pixel) > 90 && qRed(pixel) > 2 * qGreen(pixel) && qRed(pixel) > 2 * qBlue(pixel)) ++red;
        }
    }
    const double all = double(region.width()) * region.height();
    Figures figures;
    figures.distinctColours = int(colours.size());
    figures.clearShare = clear / all;
    figures.borderAlpha = border;
    figures.solidShare = solid / all;
    figures.meanGrey = seen ? grey / seen : 0;
    figures.redShare = seen ? double(red) / seen : 0;
    return figures;
}

// Mean difference per channel (0..255) between the 1x and the 2x brought down to 1x.
double differenceFromDense(const QImage& single, const QImage& dense) {
    const QImage a = single.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = dense.scaled(single.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double total = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            total += qAbs(qRed(p[x]) - qRed(q[x])) + qAbs(qGreen(p[x]) - qGreen(q[x])) +
                     qAbs(qBlue(p[x]) - qBlue(q[x])) + qAbs(qAlpha(p[x]) - qAlpha(q[x]));
        }
    }
    return total / (4.0 * a.width() * a.height());
}

}  // namespace

Q_DECLARE_METATYPE(Kind)

class MakeArtworkTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void writesEveryPicture_data();
    void writesEveryPicture();
    void listsExactlyThePicturesInTheResourceList();
    void drawsTheSameBytesEveryRun();
    void refusesBadArguments();

private:
    QTemporaryDir out_;
};

void MakeArtworkTest::initTestCase() {
    QVERIFY(out_.isValid());
    const Run run = runGenerator({out_.path()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
}

void MakeArtworkTest::writesEveryPicture_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("points");
    QTest::addColumn<Kind>("kind");
    for (const Expected& picture : kPictures)
        QTest::newRow(picture.name) << QString::fromLatin1(picture.name) << picture.points << picture.kind;
}

void MakeArtworkTest::writesEveryPicture() {
    QFETCH(QString, name);
    QFETCH(QSize, points);
    QFETCH(Kind, kind);
    const QDir out(out_.path());
    const QImage single(out.filePath(name));
    const QImage dense(out.filePath(denseName(name)));
    QVERIFY2(!single.isNull(), qPrintable(name + " is missing or unreadable"));
    QVERIFY2(!dense.isNull(), qPrintable(denseName(name) + " is missing or unreadable"));
    QCOMPARE(single.size(), points);
    QCOMPARE(dense.size(), points * 2);

    // The 2x is the same drawing: brought down to 1x it matches the 1x closely.
    const double difference = differenceFromDense(single, dense);
    QVERIFY2(difference < 6.0, qPrintable(QStringLiteral("1x and 2x differ by %1 per channel").arg(difference)));

    for (const QImage& image : {single, dense}) {
        const int scale = image.width() / points.width();
        const QString which = QStringLiteral("%1 at %2x").arg(name).arg(scale);
        const Figures all = measure(image);
        // Not a flat placeholder: a drawing has edges, gradients and soft light.
        QVERIFY2(all.distinctColours >= 12,
                 qPrintable(which + QStringLiteral(": only %1 colours").arg(all.distinctColours)));
        auto scaled = [scale](QRect r) { return QRect(r.topLeft() * scale, r.size() * scale); };
        switch (kind) {
        case Kind::Glyph:
            QVERIFY2(all.clearShare > 0.2 && all.clearShare < 0.9, qPrintable(which + ": no clear space around"));
            QVERIFY2(all.meanGrey > 120, qPrintable(which + QStringLiteral(": too dark (%1)").arg(all.meanGrey)));
            // Its halo fades out inside the picture instead of being cut off at the edge.
            QVERIFY2(all.borderAlpha < 24, qPrintable(which + QStringLiteral(": alpha %1 at the edge").arg(all.borderAlpha)));
            break;
        case Kind::Mask:
            QVERIFY2(all.clearShare > 0.3, qPrintable(which + QStringLiteral(": clear %1").arg(all.clearShare)));
            QVERIFY2(all.solidShare > 0.1, qPrintable(which + QStringLiteral(": solid %1").arg(all.solidShare)));
            break;
        case Kind::AppIcon:
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
            QCOMPARE(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
            QVERIFY2(all.redShare > 0.2, qPrintable(which + ": not in the house red"));
            break;
        case Kind::DarkScreen: {
            QCOMPARE(all.solidShare, 1.0);
            // Under the status label, buffer bar, buttons and volume it stays dark and calm.
            const Figures controls = measure(image, scaled(QRect(0, 250, 320, 181)));
            QVERIFY2(controls.meanGrey < 40, qPrintable(which + QStringLiteral(": controls' area grey %1").arg(controls.meanGrey)));
            // The wordmark lights the upper third.
            const Figures wordmark = measure(image, scaled(QRect(20, 40, 280, 160)));
            QVERIFY2(wordmark.meanGrey > controls.meanGrey + 25,
                     qPrintable(which + QStringLiteral(": upper third grey %1").arg(wordmark.meanGrey)));
            break;
        }
        case Kind::LightCard: {
            QCOMPARE(all.solidShare, 1.0);
            // Where the date, headings and DJ texts go, black text must read.
            for (const QRect& text : {QRect(5, 4, 60, 12), QRect(55, 29, 100, 40), QRect(165, 29, 95, 40)}) {
                const Figures under = measure(image, scaled(text));
                QVERIFY2(under.meanGrey > 200, qPrintable(which + QStringLiteral(": grey %1 under text").arg(under.meanGrey)));
            }
            break;
        }
        case Kind::Sign:
            QVERIFY2(all.redShare > 0.1, qPrintable(which + QStringLiteral(": red %1").arg(all.redShare)));
            QVERIFY2(all.clearShare > 0.05, qPrintable(which + ": no clear space for the black screen"));
            break;
        }
    }
}

void MakeArtworkTest::listsExactlyThePicturesInTheResourceList() {
    QFile qrc(QDir(out_.path()).filePath(QStringLiteral("images.qrc")));
    QVERIFY(qrc.open(QIODevice::ReadOnly));
    const QString list = QString::fromUtf8(qrc.readAll());
    QVERIFY(list.contains(QStringLiteral("<qresource prefix=\"/images\">")));
    QSet<QString> listed;
    const QRegularExpression file(QStringLiteral("<file>([^<]+)</file>"));
    for (auto match = file.globalMatch(list); match.hasNext();) listed.insert(match.next().captured(1));
    QSet<QString> expected;
    for (const Expected& picture : kPictures) {
        expected.insert(QString::fromLatin1(picture.name));
        expected.insert(denseName(QString::fromLatin1(picture.name)));
    }
    QCOMPARE(listed, expected);
}

void MakeArtworkTest::drawsTheSameBytesEveryRun() {
    QTemporaryDir again;
    QVERIFY(again.isValid());
    const Run run = runGenerator({again.path()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const QStringList files = QDir(out_.path()).entryList(QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QString& name : files) {
        QFile first(QDir(out_.path()).filePath(name));
        QFile second(QDir(again.path()).filePath(name));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QVERIFY2(second.open(QIODevice::ReadOnly), qPrintable(name + " missing on the second run"));
        QVERIFY2(first.readAll() == second.readAll(), qPrintable(name + " differs between two runs"));
    }
}

void MakeArtworkTest::refusesBadArguments() {
    const Run none = runGenerator({});
    QCOMPARE(none.exitCode, 2);
    QVERIFY2(none.errors.contains(QStringLiteral("usage")), qPrintable(none.errors));

    // A folder that cannot be made: its parent is a plain file.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString plain = QDir(scratch.path()).filePath(QStringLiteral("plain"));
    QFile file(plain);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const Run blocked = runGenerator({plain + QStringLiteral("/pictures")});
    QCOMPARE(blocked.exitCode, 1);
    QVERIFY2(blocked.errors.contains(QStringLiteral("make-artwork: cannot")), qPrintable(blocked.errors));
}

QTEST_MAIN(MakeArtworkTest)
#include "MakeArtwork_qtest.moc"
