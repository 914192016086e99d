#pragma once
// The nights of one week of the season: the week's feed from the club's web
// application ("eventos", one dictionary per night), one 77-point night view
// per night stacked in a scroll view, or the closed picture when the week
// has no nights (or nothing usable came back). Pushed by the calendar with
// the week index of the tapped row; popped by its back control. Main thread
// only.

#include "FeedViewController.h"

#include <QLabel>
#include <QPointer>

#include <memory>
#include <vector>

class DiaAgendaView;

namespace ui {
class NavigationBar;
class ScrollView;
}  // namespace ui
namespace Ui {
class DetailAgendaView;
}

class DetailAgendaViewController : public FeedViewController {
    Q_OBJECT
public:
    // The web application numbers the season's weeks from this one.
    static constexpr int kFirstWeekNumber = 22;
    // Far beyond any week; a feed that lists more is cut here, so that it
    // cannot make the screen build views without bound.
    static constexpr int kMaxNights = 100;
    // Where the closed picture goes, in the screen's coordinates.
    static constexpr QRect kClosedPictureFrame{0, 120, 318, 210};

    explicit DetailAgendaViewController(QWidget* parent = nullptr);
    ~DetailAgendaViewController() override;

    // The week index from the calendar; set before the view loads.
    int weekSelected() const { return weekSelected_; }
    void setWeekSelected(int week) { weekSelected_ = week; }

    // Lays out the nights of the parsed feed, or shows the closed picture.
    void refreshScroll(const std::optional<QVariantMap>& dictionary);

    ui::ScrollView* scrollView() const { return iboScrllView; }
    ui::NavigationBar* navigationHeader() const { return headerBar; }
    // The closed picture, once shown.
    QLabel* closedImageView() const { return closedImageView_; }
    const std::vector<DiaAgendaView*>& nightViews() const { return nightViews_; }

    void viewWillAppear(bool animated) override;

public slots:
    void ibabackPressed();

protected:
    void loadView() override;
    void viewDidLoad() override;

    QString feedAddress(const QString& urlBase, const QString& sessionQueryValue) const override;
    const char* feedLogFormat() const override { return "String %s"; }
    void refreshFeed(const std::optional<QVariantMap>& dictionary) override { refreshScroll(dictionary); }

private:
    void showClosed();
    void removeNights();

    std::unique_ptr<Ui::DetailAgendaView> ui_;

    // Outlets of the interface file.
    ui::ScrollView* iboScrllView = nullptr;
    ui::NavigationBar* headerBar = nullptr;

    int weekSelected_ = 0;
    QPointer<QLabel> closedImageView_;        // a child of the screen, once shown
    std::vector<DiaAgendaView*> nightViews_;  // owned by the scroll view's content
};
