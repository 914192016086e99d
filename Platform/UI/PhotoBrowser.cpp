/*
 * Lays a thumbnail grid, a one-photo view, two bars, a status label and a load indicator over one
 * another and shows what mode_ and the source's state call for. A new source is handed to the grid
 * and the one-photo view by startWithSource, which loads it when needed; the observer calls then
 * clear or refill both views and end in showContent or updateBars. The count of photos is read
 * from the grid, so the grid must be refilled or cleared before either of those runs. Most entry
 * points can be called before the view is loaded: they load it, or leave the state for viewDidLoad
 * to pick up.
 */
#include "Platform/UI/PhotoBrowser.h"

#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Fonts.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/PhotoBrowserBar.h"
#include "Platform/UI/PhotoBrowserModel.h"
#include "Platform/UI/PhotoBrowserToolbar.h"
#include "Platform/UI/PhotoPagingView.h"
#include "Platform/UI/PhotoThumbnailGrid.h"

#include <QKeyEvent>
#include <QLabel>

#include <algorithm>

namespace ui {

PhotoBrowser::PhotoBrowser(QWidget* parent) : ViewController(parent) {
    // Read by the navigation controller, which hides the tab bar while this screen is above its
    // root.
    setHidesBottomBarWhenPushed(true);
    setFocusPolicy(Qt::StrongFocus);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
}

// Left to the base class, the child widgets would be deleted after source_ had already been
// released. Both pointers are null if the view never loaded, which delete accepts.
PhotoBrowser::~PhotoBrowser() {
    // The parts go first: none may reach the source once it is let go.
    delete paging_;
    delete grid_;
    if (source_) source_->removeObserver(this);
}

void PhotoBrowser::loadView() {
    // Siblings made later lie above earlier ones, so the order here puts the bars, the label and
    // the indicator over the photos.
    grid_ = new PhotoThumbnailGrid(this);
    grid_->setContentInsets(PhotoBrowserBar::kHeight, 0);
    paging_ = new PhotoPagingView(this);
    paging_->hide();
    bar_ = new PhotoBrowserBar(this);
    toolbar_ = new PhotoBrowserToolbar(this);
    toolbar_->hide();
    status_ = new QLabel(this);
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->setFont(systemFontOfSize(16));
    status_->setStyleSheet("color: rgb(170, 170, 170); background: transparent;");
    // The label lies across the middle of the view; clicks go through it to what is beneath.
    status_->setAttribute(Qt::WA_TransparentForMouseEvents);
    status_->hide();
    indicator_ = new ActivityIndicatorView(this);

    connect(bar_, &PhotoBrowserBar::backPressed, this, &PhotoBrowser::goBack);
    // From the grid the switch reopens the photo last shown, not the first one.
    connect(bar_, &PhotoBrowserBar::switchPressed, this, [this] {
        if (mode_ == Mode::Photo) showThumbnails();
        else showPhoto(currentIndex());
    });
    connect(grid_, &PhotoThumbnailGrid::thumbnailTapped, this, &PhotoBrowser::showPhoto);
    connect(toolbar_, &PhotoBrowserToolbar::previousPressed, paging_, &PhotoPagingView::showPrevious);
    connect(toolbar_, &PhotoBrowserToolbar::nextPressed, paging_, &PhotoPagingView::showNext);
    connect(paging_, &PhotoPagingView::currentIndexChanged, this, [this] { updateBars(); });
    connect(paging_, &PhotoPagingView::tapped, this, [this] { setBarsHidden(!barsHidden_); });
    // Resizes that came before the parts existed did nothing, so they are placed once here.
    layoutParts();
}

void PhotoBrowser::viewDidLoad() {
    ViewController::viewDidLoad();
    // Picks up a source set before the view was loaded. With none, the status stays blank and does
    // not speak of an empty gallery.
    if (source_) startWithSource();
    updateBars();
}

void PhotoBrowser::setPhotoSource(std::shared_ptr<PhotoSourceModel> source) {
    if (source == source_) return;
    // The old source is left before the pointer is replaced, since that may destroy it.
    if (source_) source_->removeObserver(this);
    source_ = std::move(source);
    if (source_) source_->addObserver(this);
    if (isViewLoaded()) startWithSource();
}

void PhotoBrowser::startWithSource() {
    loadFailed_ = false;
    setStatus(QString());
    grid_->setPhotoSource(source_.get());
    paging_->setPhotoSource(source_.get());
    if (!source_) {
        showContent();
        return;
    }
    // The start of a load already running went by before we could act on it, so its handler is
    // called by hand.
    if (source_->isLoading()) {
        modelDidStartLoad(source_.get());
    } else if (!source_->isLoaded()) {
        // Tells us it started, inside.
        source_->load(CachePolicyDefault, false);
    }
    // Covers a source that was already loaded and a load that ended inside the call above;
    // otherwise the finish or failure call brings us to showContent.
    if (!source_->isLoading()) showContent();
}

// Before the view has loaded there is nothing to update: the view takes
// the source's state as it loads.
void PhotoBrowser::modelDidStartLoad(ModelBase*) {
    if (!isViewLoaded()) return;
    // The source drops its photos now: let go of every one of them.
    grid_->clear();
    paging_->clear();
    loadFailed_ = false;
    setStatus(QString());
    indicator_->startAnimating();
    updateBars();
}

void PhotoBrowser::modelDidFinishLoad(ModelBase*) {
    if (!isViewLoaded()) return;
    loadFailed_ = false;
    grid_->reloadData();
    paging_->reloadData();
    showContent();
}

void PhotoBrowser::modelDidFailLoadWithError(ModelBase*, const QString&) {
    if (!isViewLoaded()) return;
    // Set before showContent, which picks its message by it; the error text passed in is not
    // shown.
    loadFailed_ = true;
    // Nothing was delivered: whatever the source still counts is no photo.
    grid_->clear();
    paging_->clear();
    showContent();
}

// After a load has ended (or none was needed): the indicator stops, and the
// browser says why it shows nothing when it does.
void PhotoBrowser::showContent() {
    const bool loading = source_ && source_->isLoading();
    if (!loading) indicator_->stopAnimating();
    // A failure outranks an empty gallery, and an empty grid says nothing while a load is still
    // running.
    if (loadFailed_) setStatus(tr("The photos could not be loaded."));
    else if (grid_->numberOfPhotos() == 0 && !loading) setStatus(tr("No photos in this gallery."));
    else setStatus(QString());
    // With nothing to show, as after a failed reload, the one-photo view gives way to the grid,
    // where the status can be read.
    if (grid_->numberOfPhotos() == 0 && mode_ == Mode::Photo) showThumbnails();
    updateBars();
}

QString PhotoBrowser::statusText() const {
    // isVisible also asks the parents, so the answer is empty while the browser itself is not on
    // screen.
    return status_ && status_->isVisible() ? status_->text() : QString();
}

void PhotoBrowser::setStatus(const QString& text) {
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
}

int PhotoBrowser::currentIndex() const {
    return paging_ ? paging_->currentIndex() : 0;
}

void PhotoBrowser::showThumbnails() {
    loadViewIfNeeded();
    mode_ = Mode::Thumbnails;
    // The tap that brings hidden bars back belongs to the one-photo view, so the grid must not be
    // left without them.
    barsHidden_ = false;
    paging_->setActive(false);
    paging_->hide();
    grid_->show();
    grid_->scrollToPhoto(currentIndex());
    grid_->setFocus();
    updateBars();
}

void PhotoBrowser::showPhoto(int index) {
    loadViewIfNeeded();
    // With no photos the call changes nothing and the mode stays as it was.
    if (grid_->numberOfPhotos() == 0) return;
    mode_ = Mode::Photo;
    // Set before the view is shown, so it does not come up on the photo of the last visit.
    paging_->setCurrentIndex(index);
    paging_->setActive(true);
    paging_->show();
    // The photo goes above everything first and the bars are then raised over it; in another order
    // it would cover them.
    paging_->raise();
    bar_->raise();
    toolbar_->raise();
    grid_->hide();
    paging_->setFocus();
    updateBars();
}

void PhotoBrowser::setBarsHidden(bool hidden) {
    barsHidden_ = hidden;
    updateBars();
}

void PhotoBrowser::updateBars() {
    // setBarsHidden can come before the view is loaded; the flag is kept and applied when
    // viewDidLoad calls this.
    if (!bar_) return;
    bar_->setTitle(source_ ? source_->title() : QString());
    bar_->setSwitchLeadsToGrid(mode_ == Mode::Photo);
    bar_->setSwitchEnabled(grid_->numberOfPhotos() > 0);
    bar_->setVisible(!barsHidden_);
    toolbar_->setPosition(paging_->currentIndex(), grid_->numberOfPhotos());
    toolbar_->setVisible(mode_ == Mode::Photo && !barsHidden_);
}

void PhotoBrowser::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Back leads to the screen under this one in the stack.
    QString under;
    if (NavigationController* navigation = navigationController()) {
        const QVector<ViewController*> stack = navigation->viewControllers();
        // indexOf gives -1 when we are not on the stack and 0 when we are the root; both leave the
        // title empty and the bar falls back to "Back".
        const qsizetype at = stack.indexOf(this);
        if (at > 0) under = stack[at - 1]->title();
    }
    if (bar_) bar_->setBackTitle(under);
}

void PhotoBrowser::goBack() {
    if (NavigationController* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

bool PhotoBrowser::shouldAutorotateToInterfaceOrientation(int orientation) {
    return orientation == InterfaceOrientationPortrait || orientation == InterfaceOrientationLandscapeLeft ||
           orientation == InterfaceOrientationLandscapeRight;
}

void PhotoBrowser::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    layoutParts();
}

void PhotoBrowser::layoutParts() {
    if (!grid_) return;
    const QRect all = rect();
    grid_->setGeometry(all);
    paging_->setGeometry(all);
    bar_->setGeometry(0, 0, width(), PhotoBrowserBar::kHeight);
    toolbar_->setGeometry(0, std::max(0, height() - PhotoBrowserToolbar::kHeight), width(), PhotoBrowserToolbar::kHeight);
    // A box 80 high about the middle: in a view of 320 x 480 it is 280 wide and runs from y 200 to
    // 280. The lower bounds of 0 keep a very small view from giving negative values.
    status_->setGeometry(20, std::max(0, height() / 2 - 40), std::max(0, width() - 40), 80);
    const QSize side = indicator_->sizeHint() + QSize(12, 12);
    indicator_->setGeometry(QRect(QPoint((width() - side.width()) / 2, (height() - side.height()) / 2), side));
}

// The focus is on the grid or the one-photo view, so a key arrives here when that child leaves it
// unhandled. In grid mode it goes on to the base class.
void PhotoBrowser::keyPressEvent(QKeyEvent* event) {
    if (mode_ == Mode::Photo) {
        switch (event->key()) {
        case Qt::Key_Escape:
            showThumbnails();
            return;
        case Qt::Key_Right:
            paging_->showNext();
            return;
        case Qt::Key_Left:
            paging_->showPrevious();
            return;
        default:
            break;
        }
    }
    ViewController::keyPressEvent(event);
}

}  // namespace ui
