// The news detail: the picture's place and escaped address, the labels'
// texts, the body measured in its column and drawn in a label of exactly
// the measured size (line for line what was measured), the content height
// from the body and the scroll view (with a 416-point scroll view built for
// the case), long, short, missing and wrong-typed bodies, the demo item
// whose picture name is not ASCII, and a pop while the picture still loads.
#include "NewsTestKit.h"
#include "tests/support/QtLogWaits.h"

#include "NewsDetailViewController.h"

#include "unit/Platform/UI/HttpTestServer.h"

#include "Platform/UI/Fonts.h"
#include "Platform/UI/ImageDecoder.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/RemoteImageView.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TextDrawing.h"
#include "Platform/UI/TextLabel.h"

#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace newstest;

namespace {

constexpr int kWaitMs = 20000;

QString longBody() {
    QString body;
    for (int i = 1; i <= 200; ++i) body += QStringLiteral("Paragraph %1 of a very long news item.\n").arg(i);
    return body;
}

qreal measured(const QString& body) {
    return ui::sizeWithFont(body, ui::systemFontOfSize(14), QSizeF(290, 2000), ui::LineBreakMode::TailTruncation).height();
}

// A detail whose scroll view is 416 points high, as a screen without its
// picture above the text would have it.
class TallDetail : public NewsDetailViewController {
protected:
    void loadView() override {
        NewsDetailViewController::loadView();
        iboScrllView->setGeometry(15, 44, 290, 416);
    }
};

QImage render(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace

class NewsDetailViewControllerTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void fillsTheScreenAsMeasured_data();
    void fillsTheScreenAsMeasured();
    void contentHeightRule_data();
    void contentHeightRule();
    void aTallScrollViewAddsItsHeight();
    void theBodyLabelDrawsWhatWasMeasured();
    void pictureWithANonAsciiNameFromClubServer();
    void poppedWhileItsPictureLoads();

private:
    std::unique_ptr<QTemporaryDir> cache_;
};

void NewsDetailViewControllerTest::init() {
    cache_ = std::make_unique<QTemporaryDir>();
    QVERIFY(cache_->isValid());
    ui::DiskCache::shared().setCacheDirectory(cache_->path());
    ui::ImageCache::shared().removeAll();
}

void NewsDetailViewControllerTest::cleanup() {
    ui::ImageDecoder::shared().waitForDone();
    QTRY_COMPARE_WITH_TIMEOUT(ui::RequestQueue::mainQueue().transferCount(), 0, kWaitMs);
    QCoreApplication::processEvents();
}

void NewsDetailViewControllerTest::fillsTheScreenAsMeasured_data() {
    QTest::addColumn<QVariant>("body");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("several paragraphs")
        << QVariant(text(demoNews("en", "http://x/")[0], "cuerpoNoticia")) << true;
    QTest::newRow("one line") << QVariant("See you on the dance floor.") << false;
    QTest::newRow("taller than 2000 points") << QVariant(longBody()) << true;
    QTest::newRow("none") << QVariant() << false;
    QTest::newRow("a number") << QVariant(qint64(42)) << false;
    QTest::newRow("an array") << QVariant(QVariantList{"text"}) << false;
}

void NewsDetailViewControllerTest::fillsTheScreenAsMeasured() {
    QFETCH(QVariant, body);
    QFETCH(bool, scrolls);
    QVariantMap item{{"tituloNoticia", "White Night"}, {"fechaNoticia", "14 June 2011"},
                     {"imgDetalleNoticia", "http://127.0.0.1:9/img/noche blanca.jpg"}};
    if (body.isValid()) item.insert("cuerpoNoticia", body);
    NewsDetailViewController detail;
    detail.setDiccionarioNoticia(item);
    detail.loadViewIfNeeded();
    detail.show();

    // The picture: in the root view, over the scroll view, at its frame.
    ui::RemoteImageView* picture = detail.pictureView();
    QVERIFY(picture);
    QCOMPARE(picture->parentWidget(), &detail);
    QCOMPARE(picture->geometry(), QRect(10, 60, 300, 150));
    QCOMPARE(picture->contentMode(), ui::RemoteImageView::ScaleToFill);
    QVERIFY(picture->isVisible());
    QCOMPARE(picture->urlPath(), QStringLiteral("http://127.0.0.1:9/img/noche%20blanca.jpg"));

    QCOMPARE(detail.titleLabel()->text(), QStringLiteral("White Night"));
    QCOMPARE(detail.dateLabel()->text(), QStringLiteral("14 June 2011"));

    // The body: measured in a 290-point column of at most 2000, the label
    // that size at its place from the interface file, 1000 lines.
    const QString shownBody = body.typeId() == QMetaType::QString ? body.toString() : QString();
    const qreal h = measured(shownBody);
    if (shownBody.isEmpty()) QCOMPARE(h, 0.0);
    QVERIFY(h <= 2000);
    ui::TextLabel* label = detail.bodyLabel();
    QCOMPARE(label->text(), shownBody);
    QCOMPARE(label->pos(), QPoint(0, 74));
    QCOMPARE(label->size(), QSize(290, int(std::ceil(h))));
    QCOMPARE(label->numberOfLines(), 1000);
    QCOMPARE(label->textFont(), ui::systemFontOfSize(14));
    QCOMPARE(label->textSize().height(), h);

    const qreal H = detail.scrollView()->geometry().height();
    QCOMPARE(H, 262.0);
    QCOMPARE(detail.scrollView()->contentSize(), QSizeF(290, std::lround(h + H - 166)));
    QCOMPARE(detail.scrollView()->verticalScrollBar()->maximum() > 0, scrolls);
    // The label lies inside the content, with room below it.
    QVERIFY(label->geometry().bottom() < detail.scrollView()->contentSize().height());
}

void NewsDetailViewControllerTest::contentHeightRule_data() {
    QTest::addColumn<qreal>("h");
    QTest::addColumn<qreal>("H");
    QTest::addColumn<qreal>("content");
    QTest::newRow("a 300-point body, a 416-point scroll view") << 300.0 << 416.0 << 550.0;
    QTest::newRow("no body") << 0.0 << 416.0 << 250.0;
    QTest::newRow("no body, this screen's scroll view") << 0.0 << 262.0 << 96.0;
    QTest::newRow("the longest body") << 2000.0 << 262.0 << 2096.0;
    QTest::newRow("never below 0") << 0.0 << 100.0 << 0.0;
}

void NewsDetailViewControllerTest::contentHeightRule() {
    QFETCH(qreal, h);
    QFETCH(qreal, H);
    QFETCH(qreal, content);
    QCOMPARE(NewsDetailViewController::contentHeight(h, H), content);
}

void NewsDetailViewControllerTest::aTallScrollViewAddsItsHeight() {
    // Bodies of 1 to 18 lines (17 points each) around the 300-point case.
    for (int lines : {1, 17, 18}) {
        QString body;
        for (int i = 0; i < lines; ++i) body += (i ? "\n" : "") + QStringLiteral("Line %1").arg(i + 1);
        const qreal h = measured(body);
        QCOMPARE(h, 17.0 * lines);
        TallDetail detail;
        detail.setDiccionarioNoticia(QVariantMap{{"cuerpoNoticia", body}});
        detail.loadViewIfNeeded();
        QCOMPARE(detail.scrollView()->height(), 416);
        QCOMPARE(detail.scrollView()->contentSize(), QSizeF(290, h + 416 - 166));
    }
}

void NewsDetailViewControllerTest::theBodyLabelDrawsWhatWasMeasured() {
    const QString body = text(demoNews("en", "http://x/")[3], "cuerpoNoticia") + "\n\n" + longBody();
    NewsDetailViewController detail;
    detail.setDiccionarioNoticia(QVariantMap{{"cuerpoNoticia", body}});
    detail.loadViewIfNeeded();
    ui::TextLabel* label = detail.bodyLabel();
    const QFont font = ui::systemFontOfSize(14);
    // The same lines, the cut last one included...
    const QStringList measuredLines = ui::textLinesInRect(body, font, QSizeF(290, 2000), ui::LineBreakMode::TailTruncation);
    QCOMPARE(ui::textLinesInRect(body, font, label->textBoxSize(), label->lineBreakMode()), measuredLines);
    QVERIFY(measuredLines.last().endsWith(QChar(0x2026)));
    // ...drawn pixel for pixel as the string drawing draws them in the measured box.
    QImage direct(label->size(), QImage::Format_ARGB32_Premultiplied);
    direct.fill(Qt::black);
    {
        QPainter painter(&direct);
        painter.setPen(Qt::white);
        ui::drawInRect(painter, body, QRectF(QPointF(0, 0), QSizeF(290, measured(body))), font,
                       ui::LineBreakMode::TailTruncation);
    }
    QCOMPARE(render(label), direct);
}

void NewsDetailViewControllerTest::pictureWithANonAsciiNameFromClubServer() {
    testsupport::ClubServer server;
    QVERIFY(server.port());
    const QVariantList demo = demoNews("en", webappBase(server));
    const QVariant foam = demo[2];
    QVERIFY(text(foam, "imgDetalleNoticia").endsWith(QString::fromUtf8("espuma-año.jpg")));
    NewsDetailViewController detail;
    detail.resize(320, 480);
    detail.setDiccionarioNoticia(foam.toMap());
    detail.loadViewIfNeeded();
    detail.show();
    QVERIFY(testsupport::waitForLogServingEvents(server, "request: GET /webapp/img/news/detail/espuma-a%C3%B1o.jpg HTTP/1.1"));
    QTRY_VERIFY_WITH_TIMEOUT(!detail.pictureView()->image().isNull(), kWaitMs);
    QCOMPARE(detail.pictureView()->image().size(), QSize(600, 300));
    QCOMPARE(userAgentProblems(server), QStringLiteral("no session request"));  // the picture's own is there
    QCOMPARE(countLines(logLines(server), QString::fromStdString(testsupport::kWebAppUserAgentLogLine)), 1);
    // Scaled to its frame: its corners are the picture's, the box around it black.
    const QImage shown = render(&detail);
    QVERIFY(countPixels(shown, QRect(10, 60, 300, 150), isNotBlack) > 300 * 150 / 2);
    const QImage scaled = detail.pictureView()->image().scaled(300, 150, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int alike = 0;
    for (int y = 5; y < 150; y += 10)
        for (int x = 5; x < 300; x += 10) {
            const QColor a = shown.pixelColor(10 + x, 60 + y), b = scaled.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40) ++alike;
        }
    QVERIFY2(alike > 15 * 30 * 9 / 10, qPrintable(QString::number(alike)));
    QCOMPARE(shown.pixelColor(5, 100), QColor(Qt::black));
    QCOMPARE(shown.pixelColor(315, 100), QColor(Qt::black));
    QVERIFY(countPixels(shown, QRect(15, 222, 290, 42), isHouseRed) > 100);
}

void NewsDetailViewControllerTest::poppedWhileItsPictureLoads() {
    HttpTestServer pictures;
    QVERIFY(pictures.listen());
    ScriptedReply slow;
    slow.body = QByteArray(2000, 'x');
    slow.delayMs = 800;
    pictures.route("/slow.jpg", slow);

    auto* root = new ui::ViewController;
    ui::NavigationController navigation(root);
    navigation.resize(320, 480);
    navigation.loadViewIfNeeded();
    navigation.show();
    QPointer<NewsDetailViewController> detail = new NewsDetailViewController;
    detail->setDiccionarioNoticia(QVariantMap{{"imgDetalleNoticia", pictures.url("/slow.jpg")}});
    navigation.pushViewController(detail, true);
    QTRY_COMPARE_WITH_TIMEOUT(pictures.requestCount(), 1, kWaitMs);
    QVERIFY(detail->pictureView()->isLoading());
    detail->ibabackPressed();
    QCOMPARE(navigation.topViewController(), root);
    QTRY_VERIFY_WITH_TIMEOUT(!detail, kWaitMs);
    // The load ended with the screen: the client hung up before the answer.
    QTRY_COMPARE_WITH_TIMEOUT(pictures.droppedByClient(), 1, kWaitMs);
    QCOMPARE(ui::RequestQueue::mainQueue().transferCount(), 0);
    QTest::qWait(900);
}

QTEST_MAIN(NewsDetailViewControllerTest)
#include "NewsDetailViewController_qtest.moc"
