/*
 * Keeps one piece of state, the feed dictionary that keepFeed() stores, and answers the table from
 * it. The row count, the row contents and the tapped item are each read again through noticias(),
 * with no copy of the rows held here. A changed feed therefore shows only after refreshTable(),
 * which also attaches the screen to the table. Tapping a row hands that row's item to a new detail
 * screen.
 */
#include "NewsViewController.h"

#include "NewsCell.h"
#include "NewsDetailViewController.h"

#include "ui_NewsViewController.h"

#include "Platform/UI/NavigationController.h"
#include "Platform/UI/PropertyList.h"
#include "Platform/UI/TableView.h"

#include <QPalette>

namespace {
const QString CellIdentifier = QStringLiteral("CellTwitter");
}

NewsViewController::NewsViewController(QWidget* parent) : FeedViewController(parent) {
    setTitle(QStringLiteral("News"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
}

NewsViewController::~NewsViewController() {
    // The outlet is still null when the screen goes before its view was loaded.
    if (iboTableView) {
        iboTableView->setDataSource(nullptr);
        iboTableView->setDelegate(nullptr);
    }
}

void NewsViewController::loadView() {
    ui_ = std::make_unique<Ui::NewsView>();
    ui_->setupUi(this);
    iboTableView = ui_->iboTableView;
    iboActView = ui_->iboActView;
    // The table's look, which its interface file cannot carry.
    iboTableView->setBackgroundColor(Qt::black);
    iboTableView->setSeparatorColor(QColor(0x2a, 0x2a, 0x2a));
    iboTableView->setRowHeight(kRowHeight);
}

void NewsViewController::viewDidLoad() {
    FeedViewController::viewDidLoad();
    // Comes after loadView() has set the outlets, because refreshTable() uses the table without a
    // null check.
    loadFeed();
}

QString NewsViewController::feedAddress(const QString& urlBase, const QString& sessionQueryValue) const {
    // Nothing is put between the base and the path, so the base must bring its own closing slash.
    // Both values go in with one arg() call, so a "%2" inside the base is not taken for a
    // placeholder.
    return QStringLiteral("%1AppPLISTnews?jsessionid=%2").arg(urlBase, sessionQueryValue);
}

void NewsViewController::keepFeed(const std::optional<QVariantMap>& dictionary) {
    diccionarioNoticias_ = dictionary;
}

void NewsViewController::refreshFeed(const std::optional<QVariantMap>&) {
    // The argument is ignored: the rows come from the stored dictionary, so keepFeed() must have
    // run first.
    refreshTable();
}

void NewsViewController::refreshTable() {
    iboTableView->setDelegate(this);
    iboTableView->setDataSource(this);
    iboTableView->reloadData();
}

QVariantList NewsViewController::noticias() const {
    if (!diccionarioNoticias_) return {};
    return ui::arrayValue(*diccionarioNoticias_, QStringLiteral("noticias")).value_or(QVariantList());
}

int NewsViewController::numberOfRowsInSection(ui::TableView*, int) {
    return int(noticias().size());
}

ui::TableViewCell* NewsViewController::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    // The cast holds because the cells made here under this identifier are all NewsCell objects.
    auto* cell = static_cast<NewsCell*>(tableView->dequeueReusableCellWithIdentifier(CellIdentifier));
    if (!cell) cell = new NewsCell(ui::TableViewCellStyle::Value1, CellIdentifier);
    cell->setDictionaryDatos(ui::dictionaryAt(noticias(), indexPath.row));
    return cell;
}

void NewsViewController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) {
    ui::NavigationController* navigation = navigationController();
    if (!navigation) return;
    auto* detail = new NewsDetailViewController();
    // Set before the push, since the detail reads its item once, in viewDidLoad().
    detail->setDiccionarioNoticia(ui::dictionaryAt(noticias(), indexPath.row));
    detail->setHidesBottomBarWhenPushed(true);
    // The navigation controller keeps it; the list does not.
    navigation->pushViewController(detail, true);
}

void NewsViewController::didReceiveMemoryWarning() {
    FeedViewController::didReceiveMemoryWarning();
}
