// The application's pictures by name, on a screen of density 2: the dense
// drawing when there is one, the same pixels whether the picture was
// decoded ahead on a thread of its own or when first asked for, one kept
// copy per name, and a null picture with one log line for a name the
// application does not have.
#include "Platform/UI/Images.h"

#include "tests/support/StderrCapture.h"

#include <QApplication>
#include <QtTest>

namespace {

// What the resource file itself holds, for a screen of density 2.
QImage drawingInResources(const QString& name) {
    QString dense = QStringLiteral(":/images/") + name;
    dense.insert(dense.lastIndexOf('.'), QStringLiteral("@2x"));
    return QImage(dense).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

class ImagesTest : public QObject {
    Q_OBJECT
private slots:
    void pictureByName_data();
    void pictureByName();
    void aPictureDecodedAheadTwiceIsOneDecode();
};

void ImagesTest::pictureByName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("decodedAhead");
    QTest::addColumn<bool>("exists");
    // Each row a name of its own: what imageNamed keeps lives as long as the process.
    QTest::newRow("large picture, decoded ahead") << "radio-background.png" << true << true;
    QTest::newRow("small picture, decoded ahead") << "32pxplay.png" << true << true;
    QTest::newRow("picture decoded when asked for") << "tab-news.png" << false << true;
    QTest::newRow("no such picture, decoded ahead") << "no-such-picture.png" << true << false;
    QTest::newRow("no such picture, asked for") << "no-such-drawing.png" << false << false;
}

void ImagesTest::pictureByName() {
    QFETCH(QString, name);
    QFETCH(bool, decodedAhead);
    QFETCH(bool, exists);
    if (decodedAhead) ui::decodeAhead({name});
    testsupport::StderrCapture log;
    const QPixmap picture = ui::imageNamed(name);
    const QByteArray logged = log.text();
    const QByteArray complaint = "no picture named \"" + name.toUtf8() + "\"";
    if (!exists) {
        QVERIFY(picture.isNull());
        QCOMPARE(logged.count(complaint), 1);
        QVERIFY(ui::imageNamed(name).isNull());
        return;
    }
    QVERIFY2(!logged.contains(complaint), logged.constData());
    const QImage expected = drawingInResources(name);
    QVERIFY(!expected.isNull());
    QCOMPARE(picture.devicePixelRatio(), 2.0);
    QCOMPARE(picture.size(), expected.size());
    QCOMPARE(picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
    // Asked for again: the copy kept, not a new decode.
    QCOMPARE(ui::imageNamed(name).cacheKey(), picture.cacheKey());
}

void ImagesTest::aPictureDecodedAheadTwiceIsOneDecode() {
    const QString name = QStringLiteral("32pxff.png");
    ui::decodeAhead({name, name});
    ui::decodeAhead({name, QStringLiteral("32pxrew.png")});
    const QPixmap picture = ui::imageNamed(name);
    QCOMPARE(picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), drawingInResources(name));
    QCOMPARE(ui::imageNamed(name).cacheKey(), picture.cacheKey());
    // 32pxrew.png is never asked for: its decode is dropped with the process.
}

int main(int argc, char** argv) {
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    ImagesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "Images_qtest.moc"
