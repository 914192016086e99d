#pragma once
// The news tab: the club's news as a one-section table of hand-drawn rows
// (NewsCell), loaded as every feed screen loads its feed. A tapped row opens
// its item in the news detail, pushed with the tab bar hidden; the list
// leaves the row selected. Feed values are read by type: a value of another
// type counts as missing (no "noticias" array: no rows; an item that is no
// dictionary: an empty row, and an empty detail). Main thread only.

#include "FeedViewController.h"

#include "Platform/UI/TableViewDataSource.h"
#include "Platform/UI/TableViewDelegate.h"

#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace ui {
class TableView;
}
namespace Ui {
class NewsView;
}

class NewsViewController : public FeedViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    static constexpr qreal kRowHeight = 52;

    explicit NewsViewController(QWidget* parent = nullptr);
    // Leaves the table without its data source and delegate first: the
    // table is a child widget and goes after the screen's own parts.
    ~NewsViewController() override;

    // Makes the screen the table's delegate and data source, then reloads it.
    void refreshTable();

    // TableViewDataSource
    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    // TableViewDelegate
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    void didReceiveMemoryWarning() override;
    void viewDidUnload() override {}

    // The parsed feed, or none.
    const std::optional<QVariantMap>& diccionarioNoticias() const { return diccionarioNoticias_; }
    ui::TableView* tableView() const { return iboTableView; }

protected:
    void loadView() override;
    void viewDidLoad() override;

    QString feedAddress(const QString& urlBase, const QString& sessionQueryValue) const override;
    const char* feedLogFormat() const override { return "Noticias %s"; }
    void keepFeed(const std::optional<QVariantMap>& dictionary) override;
    void refreshFeed(const std::optional<QVariantMap>& dictionary) override;

private:
    // The "noticias" array of the feed; empty when there is none.
    QVariantList noticias() const;

    ui::TableView* iboTableView = nullptr;  // outlet of the interface file
    std::optional<QVariantMap> diccionarioNoticias_;
    std::unique_ptr<Ui::NewsView> ui_;
};
