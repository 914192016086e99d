/*
 * Turns one week's feed into a column of night views or a single closed picture. viewDidLoad
 * titles the bar and sends the request; the base class later hands the parsed dictionary, or none,
 * to refreshScroll through refreshFeed. Each refresh first clears what an earlier one left and
 * then builds either the nights or the picture, so the two are not shown together. The week index
 * has to be set before viewDidLoad, because the address is formed there.
 */
#include "DetailAgendaViewController.h"

#include "Datos.h"
#include "DiaAgendaView.h"

#include "Platform/Log.h"
#include "Platform/UI/Images.h"
#include "Platform/UI/NavigationBar.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/PropertyList.h"
#include "Platform/UI/ScrollView.h"

#include "ui_DetailAgendaViewController.h"

#include <algorithm>

DetailAgendaViewController::DetailAgendaViewController(QWidget* parent) : FeedViewController(parent) {
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
}

DetailAgendaViewController::~DetailAgendaViewController() = default;

void DetailAgendaViewController::loadView() {
    ui_ = std::make_unique<Ui::DetailAgendaView>();
    ui_->setupUi(this);
    iboActView = ui_->iboActView;
    iboScrllView = ui_->iboScrllView;
    headerBar = ui_->headerBar;
}

void DetailAgendaViewController::viewDidLoad() {
    FeedViewController::viewDidLoad();
    const bool english = Datos::sharedDatos().lang() == QLatin1String("en");
    // A title given before the view loads, such as the week's dates, is kept; the plain word is
    // only the fallback.
    if (title().isEmpty()) setTitle(english ? QStringLiteral("Week") : QStringLiteral("Semana"));
    headerBar->setTitle(title());
    iboActView->raise();
    loadFeed();  // last: a fresh stored copy is handled inside
}

void DetailAgendaViewController::viewWillAppear(bool animated) {
    FeedViewController::viewWillAppear(animated);
    // A short word: the week's dates need the rest of the bar.
    headerBar->setBackTitle(Datos::sharedDatos().lang() == QLatin1String("en") ? QStringLiteral("Back")
                                                                               : QStringLiteral("Atrás"),
                            true);
}

// Week index 0 asks for week 22 and index 3 for week 25. The sum is made in 64 bits, so even the
// largest int index cannot overflow it.
QString DetailAgendaViewController::feedAddress(const QString& urlBase, const QString& sessionQueryValue) const {
    // One pass of arg(): what the base and the identifier hold is never
    // read as a placeholder.
    return QStringLiteral("%1AppPLISTevents?jsessionid=%2&week=%3")
        .arg(urlBase, sessionQueryValue, QString::number(qint64(weekSelected_) + kFirstWeekNumber));
}

void DetailAgendaViewController::ibabackPressed() {
    if (ui::NavigationController* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void DetailAgendaViewController::refreshScroll(const std::optional<QVariantMap>& dictionary) {
    removeNights();
    const std::optional<QVariantList> eventos =
        dictionary ? ui::arrayValue(*dictionary, QStringLiteral("eventos")) : std::nullopt;
    std::vector<QVariantMap> nights;
    if (eventos) {
        // The limit counts usable nights, not entries: an entry that is no dictionary is passed
        // over and takes no place among the 100.
        for (qsizetype i = 0; i < eventos->size() && nights.size() < size_t(kMaxNights); ++i) {
            // A night that is no dictionary has nothing to show.
            if (std::optional<QVariantMap> night = ui::dictionaryAt(*eventos, i)) nights.push_back(*night);
        }
        if (nights.size() == size_t(kMaxNights) && eventos->size() > kMaxNights)
            platform::logLine("app", "the week lists %lld nights: only the first %d are shown",
                              static_cast<long long>(eventos->size()), kMaxNights);
    }
    // No dictionary, no "eventos" array, an empty array and an array without a single dictionary
    // all end here.
    if (nights.empty()) {
        platform::logLine("app", "Eventos vacíos");
        showClosed();
        return;
    }
    for (size_t i = 0; i < nights.size(); ++i) {
        // Nights are stacked without gaps: the third one, i = 2, starts at 2 * 77 = 154.
        auto* night = new DiaAgendaView(
            QRectF(0, DiaAgendaView::kHeight * qreal(i), DiaAgendaView::kWidth, DiaAgendaView::kHeight));
        // The values go in before the loading starts, since startLoadingThumbs reads the logo
        // addresses from them.
        night->setDicDatos(nights[i]);
        night->startLoadingThumbs();
        iboScrllView->addSubview(night);  // the scroll view owns it from here
        nightViews_.push_back(night);
    }
    // Three nights give a content height of 231, which lets the last one be scrolled fully into
    // view.
    iboScrllView->setContentSize(
        QSizeF(DiaAgendaView::kWidth, std::max<qreal>(0, DiaAgendaView::kHeight * qreal(nights.size()))));
}

void DetailAgendaViewController::showClosed() {
    if (closedImageView_) return;
    auto* closed = new QLabel(this);  // on the screen itself, not in the scroll view
    closed->setObjectName(QStringLiteral("closedImageView"));
    closed->setGeometry(kClosedPictureFrame);
    closed->setPixmap(ui::imageNamed(QStringLiteral("closedNoShade.png")));
    closed->show();
    closedImageView_ = closed;
}

void DetailAgendaViewController::removeNights() {
    for (DiaAgendaView* night : nightViews_) night->removeFromSuperview();
    nightViews_.clear();
    // Deleting null does nothing when no picture is up. Otherwise the QPointer clears itself,
    // which lets showClosed make a new picture later.
    delete closedImageView_.data();
}
