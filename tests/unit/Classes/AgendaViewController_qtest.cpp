// The season calendar: the months and weeks as the club's season has them,
// the month headers and week rows as drawn in English and Spanish, the week
// a tapped row opens (its feed address names week index + 22), the week
// screen pushed with the tab bar hidden inside the real window, the row
// deselected on the way back, and places outside the calendar refused.
#include "AgendaHeaderView.h"
#include "tests/support/QtLogWaits.h"
#include "AgendaTableViewCell.h"
#include "AgendaTestKit.h"
#include "DetailAgendaViewController.h"
#include "VelmoraColors.h"

#include "Platform/UI/Fonts.h"
#include "Platform/UI/Request.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TextDrawing.h"
#include "tests/support/StderrCapture.h"

#include <QPointer>

#include <algorithm>

using agendatest::boxOf;
using agendatest::isWhite;
using agendatest::render;
using ui::IndexPath;

namespace {

// One list for each month, June to October, and one string for each week row, with days from
// Monday to Sunday split by commas. Empty fields before the first day keep it under its weekday:
// ",,1" puts 1 June on a Wednesday. After the last day the fields may be missing ("27,28,29,30")
// or empty ("31,,,,,,"), and both forms must draw blanks.
const QList<QStringList> kSeason{
    {",,1,2,3,4,5", "6,7,8,9,10,11,12", "13,14,15,16,17,18,19", "20,21,22,23,24,25,26", "27,28,29,30"},
    {",,,,1,2,3", "4,5,6,7,8,9,10", "11,12,13,14,15,16,17", "18,19,20,21,22,23,24", "25,26,27,28,29,30,31"},
    {"1,2,3,4,5,6,7", "8,9,10,11,12,13,14", "15,16,17,18,19,20,21", "22,23,24,25,26,27,28", "29,30,31"},
    {",,,1,2,3,4", "5,6,7,8,9,10,11", "12,13,14,15,16,17,18", "19,20,21,22,23,24,25", "26,27,28,29,30"},
    {",,,,,1,2", "3,4,5,6,7,8,9", "10,11,12,13,14,15,16", "17,18,19,20,21,22,23", "24,25,26,27,28,29,30",
     "31,,,,,,"},
};

// Scrolls the row below any floating header and taps it.
void tap(ui::TableView* table, const IndexPath& place) {
    const QRectF row = table->rectForRowAtIndexPath(place);
    // A failed check returns from this helper only. The calling test goes on and stops at its own
    // check that a week screen was pushed.
    QVERIFY2(!row.isEmpty(), "no such row");
    // The largest offset the table can scroll to, or 0 when the content is shorter than the view.
    const qreal furthest = std::max<qreal>(0, table->contentSize().height() - table->viewport()->height());
    // Leaves 100 points above the row, enough to clear a 60 point header. June's first row starts
    // at 60, so the wanted offset of -40 becomes 0 and the row is tapped where it lies.
    const qreal offset = std::clamp<qreal>(row.top() - 100, 0, furthest);
    table->setContentOffset(QPointF(0, offset));
    QCoreApplication::processEvents();
    // The click is in viewport coordinates, hence the offset is taken off the row's place in the
    // content. 160 is the middle of the 320 point width.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(160, int(row.center().y() - offset)));
}

// A letter drawn as the header draws its initials, on the band's red.
QImage initialAlone(const QString& letter, QSize size, QPointF at) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(velmoraRedColor());
    QPainter painter(&image);
    painter.setPen(Qt::white);
    // Font, pen and background must match the header's own drawing exactly, since the tests
    // compare the two pictures pixel by pixel.
    ui::drawAtPoint(painter, letter, at, ui::boldSystemFontOfSize(14));
    return image;
}

}  // namespace

// Qt Test runs the private slots in order, with init and cleanup around each data row. The server
// is started once and shared, while language, caches and session start afresh for each row.
class AgendaViewControllerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void theSeasonHasItsMonthsAndWeeks();
    void headersInTheLanguage_data();
    void headersInTheLanguage();
    void theLanguageIsReadAtEachDrawing();
    void weekRowsLeaveDaysOutsideTheMonthBlank_data();
    void weekRowsLeaveDaysOutsideTheMonthBlank();
    void aHighlightedOrSelectedRowShowsTheSelection();
    void aTapOpensItsWeekWithoutTheTabBar_data();
    void aTapOpensItsWeekWithoutTheTabBar();
    void placesOutsideTheCalendarAreRefused_data();
    void placesOutsideTheCalendarAreRefused();

private:
    std::unique_ptr<testsupport::ClubServer> server;
};

void AgendaViewControllerTest::initTestCase() {
    server = std::make_unique<testsupport::ClubServer>();
    // Without a port there is nothing to ask, and a failure in initTestCase keeps the tests from
    // running.
    QVERIFY2(server->port() != 0, "club-server did not start");
    // Set before a test opens the window, so that the week screens send their requests to the
    // local server.
    qputenv("VELMORA_WEBAPP_URL", QByteArray::fromStdString(server->url("/webapp/")));
}

void AgendaViewControllerTest::init() {
    // English is the starting point for each row. A test that needs another language resets again
    // before it builds its window.
    agendatest::resetProcess("en");
}

void AgendaViewControllerTest::cleanup() {
    agendatest::resetProcess();
    // This must follow resetProcess, which installs its own maker returning no radio; in the other
    // order that maker would stay behind after the test.
    MainViewController::setFacadeMaker(nullptr);
}

void AgendaViewControllerTest::theSeasonHasItsMonthsAndWeeks() {
    agendatest::Shell shell;
    AgendaViewController* calendar = shell.calendar();
    // The shell has chosen the calendar tab and shown the window, so the view must be loaded by
    // now; the checks below use its table.
    QVERIFY(calendar && calendar->isViewLoaded());
    ui::TableView* table = calendar->tableView();
    QCOMPARE(calendar->semanas(), kSeason);
    QCOMPARE(table->numberOfSections(), 5);
    // Weeks in each month's section. October has six because the 31st falls on a Monday and needs
    // a row of its own. Together they make the 26 rows in the height sum below.
    const int rows[] = {5, 5, 5, 5, 6};
    for (int section = 0; section < 5; ++section) {
        QCOMPARE(table->numberOfRowsInSection(section), rows[section]);
        QCOMPARE(table->rectForHeaderInSection(section).height(), 60.0);
        for (int row = 0; row < rows[section]; ++row)
            QCOMPARE(table->rectForRowAtIndexPath(IndexPath::forRow(row, section)).height(), 30.0);
    }
    // 300 points of headers and 780 of rows, with no gaps or footers between them: 1080.
    QCOMPARE(table->contentSize().height(), 5 * 60.0 + 26 * 30.0);
    QCOMPARE(table->separatorColor(), QColor(Qt::white));
    QCOMPARE(table->numberOfRowsInSection(-1), 0);

    // The cells in view are calendar cells with their week's string.
    const std::vector<IndexPath> visible = table->indexPathsForVisibleRows();
    // Guards the loop below, which would pass without checking anything if no row were in view.
    QVERIFY(visible.size() >= 8);
    for (const IndexPath& place : visible) {
        auto* cell = dynamic_cast<AgendaTableViewCell*>(table->cellForRowAtIndexPath(place));
        QVERIFY(cell);
        QCOMPARE(cell->reuseIdentifier(), QStringLiteral("CellTwitter"));
        QCOMPARE(cell->style(), ui::TableViewCellStyle::Value1);
        // Section is the month and row the week, the same indexes as in kSeason, so a cell reused
        // with another week's text would show up here.
        QCOMPARE(cell->stringData(), kSeason[place.section][place.row]);
    }
}

void AgendaViewControllerTest::headersInTheLanguage_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("months");
    QTest::addColumn<QStringList>("initials");
    QTest::addColumn<QString>("title");
    QTest::newRow("en") << "en" << QStringList{"June", "July", "August", "September", "October"}
                        << QStringList{"M", "T", "W", "T", "F", "S", "S"} << "Calendar";
    QTest::newRow("es") << "es" << QStringList{"Junio", "Julio", "Agosto", "Septiembre", "Octubre"}
                        << QStringList{"L", "M", "X", "J", "V", "S", "D"} << "Calendario";
}

// Each month's header in the window, then drawn: the name in white at
// (5, 5), the red band below, an initial every 50 points on it.
void AgendaViewControllerTest::headersInTheLanguage() {
    QFETCH(QString, lang);
    QFETCH(QStringList, months);
    QFETCH(QStringList, initials);
    QFETCH(QString, title);
    // init has already chosen English. The language is set again before the window is built, so
    // that the title and headers come up in this row's language.
    agendatest::resetProcess(lang);
    agendatest::Shell shell;
    AgendaViewController* calendar = shell.calendar();
    QCOMPARE(calendar->title(), title);
    ui::TableView* table = calendar->tableView();
    for (int section = 0; section < 5; ++section) {
        // Brings this section's header into view, so that the table has a view for it to hand out.
        table->setContentOffset(QPointF(0, table->rectForHeaderInSection(section).top()));
        QCoreApplication::processEvents();
        auto* header = dynamic_cast<AgendaHeaderView*>(table->headerViewForSection(section));
        QVERIFY(header);
        QCOMPARE(header->stringMes(), std::optional<QString>(months[section]));
        QCOMPARE(header->frame().size(), QSizeF(320, 60));

        const QImage drawn = render(*header);
        // render fills the picture with green first, so green left anywhere would be a spot the
        // header did not paint.
        QVERIFY2(boxOf(drawn, header->bounds(), [](QColor c) { return c == Qt::green; }).isNull(),
                 "the header is filled all over");
        QCOMPARE(drawn.pixelColor(315, 2), QColor(Qt::black));
        QCOMPARE(drawn.pixelColor(315, 29), QColor(Qt::black));
        // These places are free of lettering: 40 and 90 lie in the gaps after the initials that
        // start at 5 and 55. Rows 30 and 59 are the first and last of the red band.
        for (int x : {0, 40, 90, 319}) {
            QCOMPARE(drawn.pixel(x, 30), velmoraRedColor().rgb());
            QCOMPARE(drawn.pixel(x, 59), velmoraRedColor().rgb());
        }
        const QRectF name = boxOf(drawn, QRectF(0, 0, 320, 30), isWhite);
        const QSizeF expected = ui::sizeWithFont(months[section], ui::boldSystemFontOfSize(18));
        // A letter's ink may start a little to the right of the point it is drawn at, so up to 3
        // points are allowed on the left.
        QVERIFY2(name.left() >= 5 && name.left() <= 8 && name.top() >= 5 && name.bottom() <= 5 + expected.height(),
                 qPrintable(QStringLiteral("name drawn at %1,%2").arg(name.left()).arg(name.top())));
        QVERIFY(std::abs(name.right() - (5 + expected.width())) <= 3);
        for (int column = 0; column < 7; ++column) {
            // Each initial fits in 15 points from its x; the last ends at the edge.
            const QRect cell(5 + 50 * column - 1, 33, 16, 24);
            QVERIFY2(drawn.copy(cell) == initialAlone(initials[column], cell.size(), QPointF(1, 2)),
                     qPrintable(QStringLiteral("initial %1 in column %2").arg(initials[column]).arg(column)));
        }
    }
}

// The header asks the language again at every drawing.
void AgendaViewControllerTest::theLanguageIsReadAtEachDrawing() {
    // Made by itself, without a window or a month, so that nothing but the language setting can
    // change its picture.
    AgendaHeaderView header(QRectF(0, 0, 320, 60));
    const QRect monday(2, 33, 40, 24);
    QCOMPARE(render(header).copy(monday), initialAlone("M", monday.size(), QPointF(3, 2)));
    // The same header object is drawn again after the change. Had it kept its initials from the
    // first drawing, the next comparison would still find an M.
    agendatest::resetProcess("es");
    QCOMPARE(render(header).copy(monday), initialAlone("L", monday.size(), QPointF(3, 2)));
    QVERIFY2(boxOf(render(header), QRectF(0, 0, 320, 30), isWhite).isNull(), "no month name, nothing drawn there");
    QCOMPARE(AgendaViewController::monthName(0, "es"), std::optional<QString>("Junio"));
    // A language other than the calendar's own two gets the Spanish names.
    QCOMPARE(AgendaViewController::monthName(4, "fr"), std::optional<QString>("Octubre"));
    // Months are counted from 0, so 5 is the first index past October and has no name.
    QCOMPARE(AgendaViewController::monthName(5, "en"), std::nullopt);
}

void AgendaViewControllerTest::weekRowsLeaveDaysOutsideTheMonthBlank_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QList<bool>>("drawn");
    QTest::newRow("1 June on a Wednesday") << ",,1,2,3,4,5" << QList<bool>{false, false, true, true, true, true, true};
    // Only four fields here against seven in the next case: a missing field and an empty one must
    // look the same.
    QTest::newRow("June's last week") << "27,28,29,30" << QList<bool>{true, true, true, true, false, false, false};
    QTest::newRow("31 October alone") << "31,,,,,," << QList<bool>{true, false, false, false, false, false, false};
    QTest::newRow("a whole week") << "8,9,10,11,12,13,14" << QList<bool>(7, true);
}

// Each day in white under its initial; a column without a day stays black.
void AgendaViewControllerTest::weekRowsLeaveDaysOutsideTheMonthBlank() {
    QFETCH(QString, row);
    QFETCH(QList<bool>, drawn);
    AgendaTableViewCell cell(ui::TableViewCellStyle::Value1, "CellTwitter");
    cell.setFrame(QRectF(0, 0, 320, 30));
    cell.setData(row);
    QCOMPARE(cell.stringData(), row);
    const QImage image = render(cell, Qt::green);
    // x 48 lies in the gap between the first two columns, so this reads the cell's own fill and
    // not a digit.
    QCOMPARE(image.pixelColor(48, 2), QColor(Qt::black));
    QCOMPARE(image.pixelColor(48, 29), QColor(Qt::green));  // the separator's line
    const QStringList days = row.split(',');
    for (int column = 0; column < 7; ++column) {
        const QRectF box = boxOf(image, QRectF(50 * column + 1, 0, 49, 29), isWhite);
        // Also protects the lookup in days below: a box in a column where no day is expected ends
        // the test here, before a field that may not exist is read.
        QCOMPARE(!box.isNull(), drawn[column]);
        if (box.isNull()) continue;
        const QSizeF size = ui::sizeWithFont(days[column], ui::systemFontOfSize(12));
        // Two points of slack for the space a digit leaves on its left. Column 2 must start
        // between 105 and 107.
        QVERIFY2(box.left() >= 5 + 50 * column && box.left() <= 5 + 50 * column + 2,
                 qPrintable(QStringLiteral("column %1 at %2").arg(column).arg(box.left())));
        QVERIFY(box.top() >= 10 && box.bottom() <= 10 + size.height());
    }
}

// The clear fill paints nothing: the table's selection colour shows.
void AgendaViewControllerTest::aHighlightedOrSelectedRowShowsTheSelection() {
    AgendaTableViewCell cell(ui::TableViewCellStyle::Value1, "CellTwitter");
    cell.setFrame(QRectF(0, 0, 320, 30));
    cell.setData("6,7,8,9,10,11,12");
    cell.setHighlighted(true);
    // The blue backdrop plays the part of the table's selection colour; seeing it at a spot
    // without text means the cell left its background unpainted.
    QCOMPARE(render(cell, Qt::blue).pixelColor(48, 2), QColor(Qt::blue));
    cell.setHighlighted(false);
    cell.setSelected(true);
    const QImage selected = render(cell, Qt::blue);
    QCOMPARE(selected.pixelColor(48, 2), QColor(Qt::blue));
    // The day numbers must still be drawn in white over the selection.
    QVERIFY(!boxOf(selected, QRectF(0, 0, 50, 29), isWhite).isNull());
    cell.setSelected(false);
    // The black fill returns on deselection, so the clear state does not stick to the cell.
    QCOMPARE(render(cell, Qt::blue).pixelColor(48, 2), QColor(Qt::black));
}

void AgendaViewControllerTest::aTapOpensItsWeekWithoutTheTabBar_data() {
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("week");
    QTest::addColumn<QString>("title");
    QTest::newRow("first row of June") << 0 << 0 << 0 << "1 \u2013 5 Jun";
    // A week across two months appears in both and has one index: June's last row and July's first
    // are both week 4.
    QTest::newRow("last row of June") << 0 << 4 << 4 << "27 Jun \u2013 3 Jul";
    QTest::newRow("first row of July") << 1 << 0 << 4 << "27 Jun \u2013 3 Jul";
    QTest::newRow("last row of July") << 1 << 4 << 8 << "25 \u2013 31 Jul";
    // 1 August is a Monday, so July and August share no week and the index moves on from 8 to 9.
    QTest::newRow("first row of August") << 2 << 0 << 9 << "1 \u2013 7 Aug";
    QTest::newRow("third row of August") << 2 << 2 << 11 << "15 \u2013 21 Aug";
    QTest::newRow("last row of August") << 2 << 4 << 13 << "29 Aug \u2013 4 Sep";
    QTest::newRow("first row of September") << 3 << 0 << 13 << "29 Aug \u2013 4 Sep";
    QTest::newRow("last row of September") << 3 << 4 << 17 << "26 Sep \u2013 2 Oct";
    QTest::newRow("first row of October") << 4 << 0 << 17 << "26 Sep \u2013 2 Oct";
    // October starts at the shared week 17, and its sixth row is 17 + 5 = 22, the last index of
    // the season.
    QTest::newRow("last row of October") << 4 << 5 << 22 << "31 Oct";
}

// In the real window: the tap logs its place, pushes the week screen with
// the week index, asks the web application for index + 22, hides the tab
// bar; back brings the calendar, the tab bar and no selected row.
void AgendaViewControllerTest::aTapOpensItsWeekWithoutTheTabBar() {
    QFETCH(int, section);
    QFETCH(int, row);
    QFETCH(int, week);
    QFETCH(QString, title);
    agendatest::Shell shell;
    AgendaViewController* calendar = shell.calendar();
    ui::TableView* table = calendar->tableView();
    QCOMPARE(calendar->weekIndexForRow(section, row), std::optional<int>(week));
    QVERIFY(!shell.tabs()->isTabBarHidden());

    // The capture must begin before the tap, or the logged place would be missed.
    testsupport::StderrCapture log;
    tap(table, IndexPath::forRow(row, section));
    // The screen is destroyed once it is popped. A QPointer turns null at that moment, which is
    // how the test below sees that it is gone.
    QPointer<DetailAgendaViewController> detail =
        qobject_cast<DetailAgendaViewController*>(shell.navigation()->topViewController());
    QVERIFY2(detail, "the week screen is pushed");
    const QByteArray logged = log.text();
    QVERIFY2(logged.contains(QStringLiteral("[app] Row %1 Section %2\n").arg(row).arg(section).toUtf8()),
             logged.constData());
    QCOMPARE(detail->weekSelected(), week);
    QCOMPARE(detail->title(), title);
    QVERIFY(detail->hidesBottomBarWhenPushed());
    QVERIFY(shell.tabs()->isTabBarHidden());
    // The row stays selected while the week screen covers the calendar; it is cleared only on the
    // way back.
    QCOMPARE(table->indexPathForSelectedRow(), std::optional<IndexPath>(IndexPath::forRow(row, section)));
    QVERIFY(detail->feedRequest());
    // Week index 0 asks for week=22 and index 22 for week=44.
    const QString ending = QStringLiteral("&week=%1").arg(week + 22);
    QVERIFY2(detail->feedRequest()->urlPath().endsWith(ending), qPrintable(detail->feedRequest()->urlPath()));
    QVERIFY(testsupport::waitForLogServingEvents(*server, QStringLiteral("request: GET /webapp/AppPLISTevents?jsessionid=").toStdString()));
    // The request leaves through the event loop, so the wait keeps serving events. The protocol
    // text after the number makes sure that the whole number is matched and not just its
    // beginning.
    QVERIFY(testsupport::waitForLogServingEvents(*server, (ending + " HTTP/1.1").toStdString()));

    // Waits until the week screen has built its contents before going back from it.
    QTRY_VERIFY(!detail->findChildren<QWidget*>().isEmpty());
    detail->ibabackPressed();
    // The pop and the deletion finish while events run, so the check is repeated until it holds or
    // times out.
    QTRY_VERIFY(!detail);  // popped and gone
    QCOMPARE(shell.navigation()->topViewController(), calendar);
    QVERIFY(!shell.tabs()->isTabBarHidden());
    QTRY_VERIFY(!table->indexPathForSelectedRow());
}

void AgendaViewControllerTest::placesOutsideTheCalendarAreRefused_data() {
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("row");
    QTest::newRow("a sixth month") << 5 << 0;
    QTest::newRow("far past the months") << 1000 << 2;
    QTest::newRow("a negative section") << -1 << 0;
    // The limit depends on the month: row 5 is one too many for June's five weeks but is valid in
    // October, where the first refused row is 6.
    QTest::newRow("a sixth week of June") << 0 << 5;
    QTest::newRow("a seventh week of October") << 4 << 6;
    QTest::newRow("a negative row") << 2 << -1;
}

void AgendaViewControllerTest::placesOutsideTheCalendarAreRefused() {
    QFETCH(int, section);
    QFETCH(int, row);
    agendatest::Shell shell;
    AgendaViewController* calendar = shell.calendar();
    ui::TableView* table = calendar->tableView();
    const IndexPath place = IndexPath::forRow(row, section);
    QCOMPARE(calendar->weekIndexForRow(section, row), std::nullopt);
    QVERIFY(!calendar->cellForRowAtIndexPath(table, place));
    // Only for sections that do not exist. The cases with a bad row lie in real months, which do
    // have rows and a name.
    if (section < 0 || section >= 5) {
        QCOMPARE(calendar->numberOfRowsInSection(table, section), 0);
        // A header is returned even for an unknown section, just without a month name. The test
        // takes ownership and deletes it.
        std::unique_ptr<ui::View> header(calendar->viewForHeaderInSection(table, section));
        QCOMPARE(static_cast<AgendaHeaderView*>(header.get())->stringMes(), std::nullopt);
    }
    testsupport::StderrCapture log;
    // Called directly, because no tap can land on a row that does not exist. The place is still
    // logged, but no screen is pushed and the tab bar stays.
    calendar->didSelectRowAtIndexPath(table, place);
    QVERIFY(log.text().contains(QStringLiteral("[app] Row %1 Section %2").arg(row).arg(section).toUtf8()));
    QCOMPARE(shell.navigation()->topViewController(), calendar);
    QVERIFY(!shell.tabs()->isTabBarHidden());
    // 22 is the season's last week index, so 23 is the first without a title.
    QCOMPARE(calendar->weekTitle(23, "en"), QString());
}

// Supplies main with an application object and runs the slots. The include after it brings in the
// generated code that Q_OBJECT needs when the class is declared in a source file.
QTEST_MAIN(AgendaViewControllerTest)
#include "AgendaViewController_qtest.moc"
