#pragma once
// The calendar tab: the club's season from June to October as a fixed
// calendar, one section per month under a header with the month's name and
// the weekday initials in the user's language, one row per calendar week.
// A tapped week opens the week's nights (DetailAgendaViewController), with
// the tab bar hidden while it is shown. Main thread only.

#include "Platform/UI/TableViewDataSource.h"
#include "Platform/UI/TableViewDelegate.h"
#include "Platform/UI/ViewController.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace ui {
class NavigationBar;
class TableView;
}  // namespace ui
namespace Ui {
class AgendaView;
}

class AgendaViewController : public ui::ViewController,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate {
    Q_OBJECT
public:
    static constexpr qreal kHeaderHeight = 60;
    static constexpr qreal kRowHeight = 30;
    // The reuse identifier of the calendar's cells.
    static const QString CellIdentifier;

    explicit AgendaViewController(QWidget* parent = nullptr);
    ~AgendaViewController() override;

    // The season as built into the screen: one list of row strings per month.
    static QList<QStringList> season();
    // The month's name in a language ("en": English, any other: Spanish);
    // none for a section that is no month of the season.
    static std::optional<QString> monthName(int section, const QString& lang);

    // The week index of a row: the distinct weeks of the season counted
    // from 0, a week split over two months counted once. None for a place
    // outside the calendar.
    std::optional<int> weekIndexForRow(int section, int row);
    // The days of a week for the week screen's title: "6 – 12 Jun",
    // "27 Jun – 3 Jul" ("27 jun – 3 jul" in any language but "en"); empty
    // for no such week.
    QString weekTitle(int weekIndex, const QString& lang);

    ui::TableView* tableView() const { return iboTableView; }
    const QList<QStringList>& semanas() const { return arraySemanas; }

    // ui::TableViewDataSource
    int numberOfSectionsInTableView(ui::TableView* tableView) override;
    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    // ui::TableViewDelegate
    qreal heightForHeaderInSection(ui::TableView* tableView, int section) override;
    qreal heightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    ui::View* viewForHeaderInSection(ui::TableView* tableView, int section) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    // The row string at a place of the calendar, none outside it.
    std::optional<QString> rowString(int section, int row) const;

    std::unique_ptr<Ui::AgendaView> ui_;

    // Outlets of the interface file.
    ui::TableView* iboTableView = nullptr;
    ui::NavigationBar* headerBar = nullptr;

    QList<QStringList> arraySemanas;  // built by viewDidLoad
};
