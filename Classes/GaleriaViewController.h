#pragma once
// The gallery tab's screen: the club's photo galleries as a table of drawn
// rows (GaleriaCell), from the web application's gallery feed. Tapping a
// row numbers that gallery's photos and opens them in a photo browser
// pushed on the tab's navigation controller; coming back deselects the row.
// Main thread only.

#include "FeedViewController.h"
#include "PhotoSource.h"

#include "Platform/UI/TableViewDataSource.h"
#include "Platform/UI/TableViewDelegate.h"

#include <QVariantMap>

#include <memory>
#include <optional>

namespace Ui {
class GaleriaView;
}
namespace ui {
class TableView;
}

class GaleriaViewController : public FeedViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate {
    Q_OBJECT
public:
    // The most photos a gallery opens with, whatever its count says.
    static constexpr int kMaximumPhotos = 1000;
    static constexpr qreal kRowHeight = 52;

    explicit GaleriaViewController(QWidget* parent = nullptr);
    ~GaleriaViewController() override;

    void viewWillAppear(bool animated) override;
    void didReceiveMemoryWarning() override;
    void viewDidUnload() override;

    // Gives the table its data source and delegate, then reloads it.
    void refreshTable();

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    // The parsed gallery feed, none until it has been handled (or when there
    // was nothing to parse).
    const std::optional<QVariantMap>& diccionarioGaleria() const { return diccionarioGaleria_; }

    // How many photos a gallery opens with: its "numImgsGaleria" as an
    // integer (a text's leading integer, a number's whole part), 0 when it
    // is missing, not a count or not above 0, and at most kMaximumPhotos.
    static int numberOfPhotos(const QVariantMap& gallery);
    // Photo i (1 to numberOfPhotos) at "imgBaseURL" + i + ".jpg", its small
    // version at "imgBaseURL" + "thumb" + i + ".jpg", both percent-escaped.
    // None without a base address to number them from.
    static PhotoSource::PhotoList photosOfGallery(const QVariantMap& gallery);

    ui::TableView* iboTableView = nullptr;  // outlet of the interface file

protected:
    void loadView() override;
    void viewDidLoad() override;

    QString feedAddress(const QString& urlBase, const QString& sessionQueryValue) const override;
    const char* feedLogFormat() const override { return "Galeria %s"; }
    void keepFeed(const std::optional<QVariantMap>& dictionary) override { diccionarioGaleria_ = dictionary; }
    void refreshFeed(const std::optional<QVariantMap>&) override { refreshTable(); }

private:
    // The "galeria" array of the feed: empty when there is none, or when it
    // is not an array.
    QVariantList galleries() const;

    std::unique_ptr<Ui::GaleriaView> ui_;
    std::optional<QVariantMap> diccionarioGaleria_;
};
