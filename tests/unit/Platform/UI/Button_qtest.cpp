// The touch events of a button: one ending for every touch down, whatever
// way the touch ends, and the picture for each control state.
#include "Platform/UI/Button.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// One flat colour over 16 by 16 pixels, so reading the pixel at (0, 0) is enough to tell which
// picture a button is showing.
QPixmap filled(const QColor& color) {
    QPixmap picture(16, 16);
    picture.fill(color);
    return picture;
}

}  // namespace

class ButtonTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this with endingsOfATouch by the _data suffix and runs that test once for each
    // row of the table.
    void endingsOfATouch_data();
    void endingsOfATouch();
    void aDisabledButtonTakesNoTouch();
    void picturePerState();
};

void ButtonTest::endingsOfATouch_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("ending");
    QTest::newRow("released inside") << "inside" << "up-inside";
    // The release lands at x = 54 on a button 44 wide, about 10 pixels past its right edge, and
    // still has to count as inside.
    QTest::newRow("released just outside, within a finger's slop") << "slop" << "up-inside";
    QTest::newRow("released far outside") << "outside" << "up-outside";
    QTest::newRow("dragged out and back in") << "out-and-back" << "up-inside";
    QTest::newRow("disabled while held") << "disable" << "cancel";
    QTest::newRow("hidden while held") << "hide" << "cancel";
    QTest::newRow("the press taken away") << "ungrab" << "cancel";
}

void ButtonTest::endingsOfATouch() {
    QFETCH(QString, how);
    QFETCH(QString, ending);
    QWidget window;
    window.resize(300, 300);
    // Declared after its parent, so it is destroyed first and takes itself off the window's child
    // list; in the other order the window would delete an object on the stack.
    ui::Button button(&window);
    button.setGeometry(100, 100, 44, 44);
    window.show();
    QStringList events;
    connect(&button, &ui::Button::touchDown, [&] { events << "down"; });
    connect(&button, &ui::Button::touchUpInside, [&] { events << "up-inside"; });
    connect(&button, &ui::Button::touchUpOutside, [&] { events << "up-outside"; });
    connect(&button, &ui::Button::touchCancel, [&] { events << "cancel"; });
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(22, 22));
    QVERIFY(button.isHighlighted());
    // Mouse positions are relative to the button, not the window: (200, 200) is over 150 pixels
    // beyond its lower right corner.
    const QPoint far(200, 200);
    if (how == "inside") QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(22, 22));
    if (how == "slop") QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(54, 22));
    if (how == "outside") QTest::mouseRelease(&button, Qt::LeftButton, {}, far);
    // The highlight follows the pointer while the touch goes on. Leaving and coming back must add
    // no event of its own, since the comparison below allows just "down" and one ending.
    if (how == "out-and-back") {
        QTest::mouseMove(&button, far);
        QVERIFY(!button.isHighlighted());
        QTest::mouseMove(&button, QPoint(20, 20));
        QVERIFY(button.isHighlighted());
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 20));
    }
    if (how == "disable") button.setEnabled(false);
    if (how == "hide") button.hide();
    // sendEvent delivers before it returns, so the cancel must already be in events at the
    // comparison below.
    if (how == "ungrab") {
        QEvent ungrab(QEvent::UngrabMouse);
        QCoreApplication::sendEvent(&button, &ungrab);
    }
    // Comparing the whole list also catches a second ending or one of the wrong kind, not just a
    // missing one.
    QCOMPARE(events, (QStringList{"down", ending}));
    QVERIFY(!button.isTracking());
    // A release that comes after the touch has ended starts no second ending.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(22, 22));
    QCOMPARE(events.size(), 2);
}

void ButtonTest::aDisabledButtonTakesNoTouch() {
    ui::Button button;
    button.resize(44, 44);
    button.setEnabled(false);
    QSignalSpy downs(&button, &ui::Button::touchDown);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(downs.count(), 0);
}

void ButtonTest::picturePerState() {
    ui::Button button;
    button.resize(44, 44);
    button.setImage(filled(Qt::red), ui::ControlState::Normal);
    QCOMPARE(button.currentImage().toImage().pixelColor(0, 0), QColor(Qt::red));
    // Without pictures of their own, held and disabled show the normal one.
    button.setEnabled(false);
    QCOMPARE(button.currentImage().toImage().pixelColor(0, 0), QColor(Qt::red));
    button.setImage(filled(Qt::gray), ui::ControlState::Disabled);
    QCOMPARE(button.currentImage().toImage().pixelColor(0, 0), QColor(Qt::gray));
    button.setEnabled(true);
    // Setting the highlighted picture changes nothing by itself: blue is expected only between the
    // press and the release, and red again after it.
    button.setImage(filled(Qt::blue), ui::ControlState::Highlighted);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(button.currentImage().toImage().pixelColor(0, 0), QColor(Qt::blue));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(button.currentImage().toImage().pixelColor(0, 0), QColor(Qt::red));
    // An icon from an interface file serves when no picture was set.
    ui::Button fromFile;
    // This second button never gets setImage, so the icon is its only source. The icon size equals
    // the 16 by 16 picture, so no scaling comes between it and the pixel read.
    fromFile.setIcon(QIcon(filled(Qt::green)));
    fromFile.setIconSize(QSize(16, 16));
    QCOMPARE(fromFile.currentImage().toImage().pixelColor(0, 0), QColor(Qt::green));
}

QTEST_MAIN(ButtonTest)
#include "Button_qtest.moc"
