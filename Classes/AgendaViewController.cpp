/*
 * Runs the season calendar screen: a table with a section per month and a row per week, where a
 * tap opens the screen of that week. viewDidLoad fills arraySemanas, and the table's counts, its
 * cells and the week numbers are read from it. weekIndexForRow turns a section and row into one
 * week number for the whole season, and weekTitle searches that mapping backwards to name the days
 * a week covers. Month names are kept apart, in lists matched to the sections by position.
 */
#include "AgendaViewController.h"

#include "AgendaHeaderView.h"
#include "AgendaTableViewCell.h"
#include "Datos.h"
#include "DetailAgendaViewController.h"

#include "Platform/Log.h"
#include "Platform/UI/NavigationBar.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TableView.h"

#include "ui_AgendaViewController.h"

const QString AgendaViewController::CellIdentifier = QStringLiteral("CellTwitter");

namespace {

bool isEnglish(const QString& lang) {
    return lang == QLatin1String("en");
}

QString calendarTitle(const QString& lang) {
    return isEnglish(lang) ? QStringLiteral("Calendar") : QStringLiteral("Calendario");
}

// The first and the last day a row string names, if any.
std::optional<QString> firstDay(const QString& row) {
    // Empty fields are the weekdays outside the month: ",,1,2,3,4,5" gives "1", and a row of
    // commas alone gives none.
    for (const QString& day : row.split(QLatin1Char(',')))
        if (!day.isEmpty()) return day;
    return std::nullopt;
}

std::optional<QString> lastDay(const QString& row) {
    const QStringList days = row.split(QLatin1Char(','));
    for (auto day = days.crbegin(); day != days.crend(); ++day)
        if (!day->isEmpty()) return *day;
    return std::nullopt;
}

}  // namespace

AgendaViewController::AgendaViewController(QWidget* parent) : ViewController(parent) {
    // Stands until viewWillAppear puts the title in the user's language.
    setTitle(QStringLiteral("Calendar"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
}

AgendaViewController::~AgendaViewController() {
    // The table may outlive this part of the screen for a moment: it must
    // not ask a data source that is going.
    if (iboTableView) {
        iboTableView->setDelegate(nullptr);
        iboTableView->setDataSource(nullptr);
    }
}

// One list per month, one string per week. The number of leading commas fixes the weekday of day
// 1: two commas make it a Wednesday. weekIndexForRow also reads a leading comma in a month's first
// row as the sign of a week shared with the month before, so the empty fields must be kept when
// the data changes.
QList<QStringList> AgendaViewController::season() {
    return {
        {",,1,2,3,4,5", "6,7,8,9,10,11,12", "13,14,15,16,17,18,19", "20,21,22,23,24,25,26", "27,28,29,30"},
        {",,,,1,2,3", "4,5,6,7,8,9,10", "11,12,13,14,15,16,17", "18,19,20,21,22,23,24", "25,26,27,28,29,30,31"},
        {"1,2,3,4,5,6,7", "8,9,10,11,12,13,14", "15,16,17,18,19,20,21", "22,23,24,25,26,27,28", "29,30,31"},
        {",,,1,2,3,4", "5,6,7,8,9,10,11", "12,13,14,15,16,17,18", "19,20,21,22,23,24,25", "26,27,28,29,30"},
        {",,,,,1,2", "3,4,5,6,7,8,9", "10,11,12,13,14,15,16", "17,18,19,20,21,22,23", "24,25,26,27,28,29,30",
         "31,,,,,,"},
    };
}

// Section 0 is June. Both lists must keep the order and length of season(): a section past their
// end gets no name.
std::optional<QString> AgendaViewController::monthName(int section, const QString& lang) {
    static const QStringList english{"June", "July", "August", "September", "October"};
    static const QStringList spanish{"Junio", "Julio", "Agosto", "Septiembre", "Octubre"};
    if (section < 0 || section >= english.size()) return std::nullopt;
    return isEnglish(lang) ? english[section] : spanish[section];
}

// Must run before viewDidLoad, which uses iboTableView without a check.
void AgendaViewController::loadView() {
    ui_ = std::make_unique<Ui::AgendaView>();
    ui_->setupUi(this);
    iboTableView = ui_->iboTableView;
    headerBar = ui_->headerBar;
}

void AgendaViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Filled before the table gets its data source, whose answers come from this list.
    arraySemanas = season();
    iboTableView->setSeparatorColor(Qt::white);
    iboTableView->setBackgroundColor(Qt::black);
    iboTableView->setDelegate(this);
    iboTableView->setDataSource(this);
    iboTableView->reloadData();
}

void AgendaViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    const QString lang = Datos::sharedDatos().lang();
    setTitle(calendarTitle(lang));
    if (headerBar) headerBar->setTitle(title());
}

void AgendaViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (!iboTableView) return;
    // A row that opened a week stays selected while that screen is shown; the selection is cleared
    // once this one is back.
    if (const std::optional<ui::IndexPath> selected = iboTableView->indexPathForSelectedRow())
        iboTableView->deselectRowAtIndexPath(*selected, true);
}

int AgendaViewController::numberOfSectionsInTableView(ui::TableView*) {
    return int(arraySemanas.size());
}

int AgendaViewController::numberOfRowsInSection(ui::TableView*, int section) {
    if (section < 0 || section >= arraySemanas.size()) return 0;
    return int(arraySemanas[section].size());
}

// Holds the bounds checks for a single week, so callers need only test for none.
std::optional<QString> AgendaViewController::rowString(int section, int row) const {
    if (section < 0 || section >= arraySemanas.size()) return std::nullopt;
    const QStringList& weeks = arraySemanas[section];
    if (row < 0 || row >= weeks.size()) return std::nullopt;
    return weeks[row];
}

ui::TableViewCell* AgendaViewController::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    const std::optional<QString> week = rowString(indexPath.section, indexPath.row);
    if (!week) {
        platform::logLine("app", "the calendar has no week at row %d section %d", indexPath.row, indexPath.section);
        return nullptr;
    }
    // The cast relies on cells under CellIdentifier being of this type, as the one created below
    // is.
    auto* cell = static_cast<AgendaTableViewCell*>(tableView->dequeueReusableCellWithIdentifier(CellIdentifier));
    if (!cell) cell = new AgendaTableViewCell(ui::TableViewCellStyle::Value1, CellIdentifier);
    cell->setData(*week);
    return cell;
}

qreal AgendaViewController::heightForHeaderInSection(ui::TableView*, int) {
    return kHeaderHeight;
}

qreal AgendaViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) {
    return kRowHeight;
}

ui::View* AgendaViewController::viewForHeaderInSection(ui::TableView*, int section) {
    auto* header = new AgendaHeaderView(QRectF());
    header->setStringMes(monthName(section, Datos::sharedDatos().lang()));
    return header;
}

// Counts the rows of the months before, then takes off one for each shared week. The last row of
// June is 4; the first row of July is 0 + 5 - 1 = 4 as well, the same week. August begins on a
// Monday, so its first row is 0 + 10 - 1 = 9, one after July's last, 8.
std::optional<int> AgendaViewController::weekIndexForRow(int section, int row) {
    if (!rowString(section, row)) return std::nullopt;
    int index = row;
    for (int before = 0; before < section; ++before) index += numberOfRowsInSection(iboTableView, before);
    // A month that does not begin on a Monday shares its first week with
    // the month before: that week is counted once.
    for (int month = 1; month <= section; ++month) {
        const std::optional<QString> first = rowString(month, 0);
        if (first && first->startsWith(QLatin1Char(','))) --index;
    }
    return index;
}

// Tries each row of the season and collects those with this index: one row, or two when the week
// is split between months. Rows come in date order, so the first match sets the start and the last
// match the end. Index 4 matches "27,28,29,30" in June and ",,,,1,2,3" in July, which gives "27
// Jun – 3 Jul" in English.
QString AgendaViewController::weekTitle(int weekIndex, const QString& lang) {
    std::optional<QString> from, to;
    int fromMonth = -1, toMonth = -1;
    for (int section = 0; section < arraySemanas.size(); ++section) {
        for (int row = 0; row < arraySemanas[section].size(); ++row) {
            if (weekIndexForRow(section, row) != weekIndex) continue;
            const QString& week = arraySemanas[section][row];
            if (!from) {
                from = firstDay(week);
                if (from) fromMonth = section;
            }
            if (const std::optional<QString> last = lastDay(week)) {
                to = last;
                toMonth = section;
            }
        }
    }
    // An index that matches no row gets an empty title.
    if (!from || !to) return QString();
    // Short month names: the title shares the header bar with the back control.
    static const QStringList english{"Jun", "Jul", "Aug", "Sep", "Oct"};
    static const QStringList spanish{"jun", "jul", "ago", "sep", "oct"};
    const QStringList& months = isEnglish(lang) ? english : spanish;
    const QString dash = QStringLiteral(" \u2013 ");
    // value() gives an empty string for a position past the list's end, so a month without a short
    // name here leaves a gap in the title instead of an invalid access.
    const QString fromText = *from + QLatin1Char(' ') + months.value(fromMonth);
    const QString toText = *to + QLatin1Char(' ') + months.value(toMonth);
    if (fromMonth != toMonth) return fromText + dash + toText;
    // A week with a single day, such as "31,,,,,,", reads "31 Oct" and not a range.
    if (from == to) return toText;
    return *from + dash + toText;
}

void AgendaViewController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    platform::logLine("app", "Row %d Section %d", indexPath.row, indexPath.section);
    const std::optional<int> week = weekIndexForRow(indexPath.section, indexPath.row);
    ui::NavigationController* navigation = navigationController();
    if (!week || !navigation) {
        if (!week) platform::logLine("app", "the calendar has no week there: nothing to open");
        // No screen is pushed on this path, so the row is deselected here and not left for
        // viewDidAppear.
        tableView->deselectRowAtIndexPath(indexPath, false);
        return;
    }
    auto* detail = new DetailAgendaViewController;
    // The week screen gets the season-wide number, so a tap on either half of a split week opens
    // the same week.
    detail->setWeekSelected(*week);
    detail->setTitle(weekTitle(*week, Datos::sharedDatos().lang()));
    detail->setHidesBottomBarWhenPushed(true);
    // From here on the navigation controller owns the week screen.
    navigation->pushViewController(detail, true);
}
