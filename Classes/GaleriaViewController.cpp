/*
 * Lists the galleries of a feed and opens a tapped one as a numbered set of photos. viewDidLoad()
 * asks for the feed, keepFeed() stores its dictionary, and refreshFeed() attaches the table to
 * this object and reloads it. The row count, the cells and the taps each read the stored
 * dictionary again through galleries(), so the table has to be reloaded after the dictionary
 * changes, or its rows no longer match the indexes used here.
 */
#include "GaleriaViewController.h"

#include "GaleriaCell.h"
#include "Photo.h"
#include "ui_GaleriaViewController.h"

#include "Platform/UI/NavigationController.h"
#include "Platform/UI/PercentEscapes.h"
#include "Platform/UI/PhotoBrowser.h"
#include "Platform/UI/PropertyList.h"
#include "Platform/UI/TableView.h"

#include <algorithm>
#include <limits>

namespace {

const QString kTitle = QStringLiteral("Photo Gallery");

// The dark grey of the handheld's palette (a third of white).
QColor darkGrayColor() {
    return QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3);
}

}  // namespace

GaleriaViewController::GaleriaViewController(QWidget* parent) : FeedViewController(parent) {
    setTitle(QStringLiteral("Galleries"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
}

GaleriaViewController::~GaleriaViewController() {
    // The table outlives this part of the screen: it must not ask it again.
    if (iboTableView) {
        iboTableView->setDataSource(nullptr);
        iboTableView->setDelegate(nullptr);
    }
}

void GaleriaViewController::loadView() {
    ui_ = std::make_unique<Ui::GaleriaView>();
    // setupUi() creates the widgets, so the outlets can be copied only after it.
    ui_->setupUi(this);
    iboTableView = ui_->iboTableView;
    iboActView = ui_->iboActView;
    iboTableView->setBackgroundColor(Qt::black);
    iboTableView->setRowHeight(kRowHeight);
}

void GaleriaViewController::viewDidLoad() {
    FeedViewController::viewDidLoad();
    loadFeed();
}

void GaleriaViewController::viewWillAppear(bool animated) {
    FeedViewController::viewWillAppear(animated);
    // The bar view itself, not the controller's setting: the screen shows
    // its own header. (The handheld's status bar style has no counterpart
    // in a desktop window.)
    if (ui::NavigationController* navigation = navigationController()) navigation->navigationBar()->setHidden(true);
    iboTableView->setSeparatorColor(darkGrayColor());
    if (const std::optional<ui::IndexPath> selected = iboTableView->indexPathForSelectedRow())
        iboTableView->deselectRowAtIndexPath(*selected, true);
}

void GaleriaViewController::didReceiveMemoryWarning() {
    FeedViewController::didReceiveMemoryWarning();
}

void GaleriaViewController::viewDidUnload() {}

// Both values go into a single arg() call: with chained calls, a marker such as %2 inside urlBase
// would be replaced too. The session value is inserted as given, with no escaping here.
QString GaleriaViewController::feedAddress(const QString& urlBase, const QString& sessionQueryValue) const {
    return QStringLiteral("%1AppPLISTgal?jsessionid=%2").arg(urlBase, sessionQueryValue);
}

// Needs the view to be loaded, as iboTableView is used unchecked. This class attaches itself only
// here, so the table asks it for no rows before the first refresh.
void GaleriaViewController::refreshTable() {
    iboTableView->setDelegate(this);
    iboTableView->setDataSource(this);
    iboTableView->reloadData();
}

QVariantList GaleriaViewController::galleries() const {
    if (!diccionarioGaleria_) return {};
    return ui::arrayValue(*diccionarioGaleria_, QStringLiteral("galeria")).value_or(QVariantList());
}

int GaleriaViewController::numberOfRowsInSection(ui::TableView*, int) {
    // The list's size can be wider than int, so it is capped before the cast instead of wrapping
    // to a wrong or negative count.
    return int(std::min<qsizetype>(galleries().size(), std::numeric_limits<int>::max()));
}

ui::TableViewCell* GaleriaViewController::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                const ui::IndexPath& indexPath) {
    // The static_cast holds because cells with this identifier are created as GaleriaCell just
    // below; another cell class must not share it. A reused cell still carries its former gallery
    // until setDictionaryDatos() replaces it.
    auto* cell = static_cast<GaleriaCell*>(tableView->dequeueReusableCellWithIdentifier(GaleriaCell::CellIdentifier));
    if (!cell) cell = new GaleriaCell(ui::TableViewCellStyle::Value1, GaleriaCell::CellIdentifier);
    // An item that is no dictionary draws as an empty row.
    cell->setDictionaryDatos(ui::dictionaryAt(galleries(), indexPath.row));
    return cell;
}

int GaleriaViewController::numberOfPhotos(const QVariantMap& gallery) {
    const std::optional<qint64> count = ui::integerValue(gallery, QStringLiteral("numImgsGaleria"));
    if (!count || *count <= 0) return 0;
    // The cap is applied in 64 bits, before the cast: a count of 5000000000 gives 1000, while 0 or
    // -3 has already returned 0.
    return int(std::min<qint64>(*count, kMaximumPhotos));
}

PhotoSource::PhotoList GaleriaViewController::photosOfGallery(const QVariantMap& gallery) {
    PhotoSource::PhotoList photos;
    const std::optional<QString> base = ui::stringValue(gallery, QStringLiteral("imgBaseURL"));
    if (!base) return photos;
    const int n = numberOfPhotos(gallery);
    photos.reserve(std::size_t(n));
    // Photo files are numbered from 1. With a base ending in "fiesta/" and a count of 2, the loop
    // gives fiesta/1.jpg with fiesta/thumb1.jpg, then fiesta/2.jpg with fiesta/thumb2.jpg. Nothing
    // is put between base and number, so any slash must come with the base.
    for (int i = 1; i <= n; ++i) {
        const QString number = QString::number(i);
        const QString large = ui::stringByAddingPercentEscapes(*base + number + QStringLiteral(".jpg"));
        const QString small =
            ui::stringByAddingPercentEscapes(*base + QStringLiteral("thumb") + number + QStringLiteral(".jpg"));
        photos.push_back(std::make_shared<Photo>(large, small, QSizeF(0, 0), std::nullopt));
    }
    return photos;
}

void GaleriaViewController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) {
    ui::NavigationController* navigation = navigationController();
    // Without a navigation controller there is nowhere to push the browser, so nothing is built.
    if (!navigation) return;
    // An item that is no dictionary opens as a gallery without photos.
    const QVariantMap gallery = ui::dictionaryAt(galleries(), indexPath.row).value_or(QVariantMap());
    // The browser keeps the source, the navigation controller the browser.
    auto source = std::make_shared<PhotoSource>(0, kTitle, photosOfGallery(gallery), std::nullopt);
    auto* browser = new ui::PhotoBrowser;
    // Set before the push, so the browser already has its photos when it comes on screen.
    browser->setPhotoSource(std::move(source));
    navigation->pushViewController(browser, true);
}
