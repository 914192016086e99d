#pragma once
// A full-screen viewer of a photo source, pushed on a navigation controller
// (it hides the tab bar while it is there). It opens on the grid of
// thumbnails; a tap on one opens the one-photo view at that photo, which
// moves to the next and previous photo by the arrow keys, the toolbar's
// buttons and a swipe, and says where it stands ("3 of 24"). Its own bar
// along the top leads back to the screen under it, shows the source's title
// and switches between the grid and the one photo; a tap on the photo hides
// or shows the bars, Escape goes back to the grid.
//
// The browser keeps its source and watches it: it adds itself as an
// observer and removes itself when it goes. A source that is neither loaded
// nor loading is asked to load; while it loads an activity indicator
// spins; a finished load shows the photos, a failed one says so. It
// answers the rotation question itself: portrait and both landscapes.
// Main thread only.

#include "Platform/UI/ModelBase.h"
#include "Platform/UI/ViewController.h"

#include <memory>

class QLabel;

namespace ui {

class ActivityIndicatorView;
class PhotoBrowserBar;
class PhotoBrowserToolbar;
class PhotoPagingView;
class PhotoSourceModel;
class PhotoThumbnailGrid;

class PhotoBrowser : public ViewController, private ModelObserver {
    Q_OBJECT
public:
    enum class Mode { Thumbnails, Photo };

    explicit PhotoBrowser(QWidget* parent = nullptr);
    ~PhotoBrowser() override;

    void setPhotoSource(std::shared_ptr<PhotoSourceModel> source);
    PhotoSourceModel* photoSource() const { return source_.get(); }

    Mode mode() const { return mode_; }
    void showThumbnails();
    // Opens the one-photo view at index (clamped to the photos).
    void showPhoto(int index);
    // The photo the one-photo view shows or last showed.
    int currentIndex() const;

    // Whether the bars are shown (a tap on the photo hides them).
    bool barsHidden() const { return barsHidden_; }
    void setBarsHidden(bool hidden);

    // What the browser says over its content: the load failed, no photos.
    QString statusText() const;

    PhotoThumbnailGrid* thumbnailGrid() const { return grid_; }
    PhotoPagingView* pagingView() const { return paging_; }
    PhotoBrowserBar* bar() const { return bar_; }
    PhotoBrowserToolbar* toolbar() const { return toolbar_; }
    ActivityIndicatorView* activityIndicator() const { return indicator_; }

    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void viewWillAppear(bool animated) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void modelDidStartLoad(ModelBase* model) override;
    void modelDidFinishLoad(ModelBase* model) override;
    void modelDidFailLoadWithError(ModelBase* model, const QString& error) override;

    // Hands the source to the grid and the one-photo view, and loads it
    // when it is neither loaded nor loading.
    void startWithSource();
    void showContent();
    void setStatus(const QString& text);
    void updateBars();
    void layoutParts();
    void goBack();

    std::shared_ptr<PhotoSourceModel> source_;
    Mode mode_ = Mode::Thumbnails;
    bool barsHidden_ = false;
    bool loadFailed_ = false;

    PhotoThumbnailGrid* grid_ = nullptr;
    PhotoPagingView* paging_ = nullptr;
    PhotoBrowserBar* bar_ = nullptr;
    PhotoBrowserToolbar* toolbar_ = nullptr;
    ActivityIndicatorView* indicator_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace ui
