#include "NewsDetailViewController.h"

#include "ui_NewsDetailViewController.h"

#include "Platform/UI/Fonts.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/PercentEscapes.h"
#include "Platform/UI/PropertyList.h"
#include "Platform/UI/RemoteImageView.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TextDrawing.h"
#include "Platform/UI/TextLabel.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

NewsDetailViewController::NewsDetailViewController(QWidget* parent) : ViewController(parent) {
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
}

NewsDetailViewController::~NewsDetailViewController() = default;

qreal NewsDetailViewController::contentHeight(qreal bodyHeight, qreal scrollViewHeight) {
    return std::max<qreal>(0, bodyHeight + scrollViewHeight - kContentHeightAllowance);
}

void NewsDetailViewController::loadView() {
    ui_ = std::make_unique<Ui::NewsDetailView>();
    ui_->setupUi(this);
    iboScrllView = ui_->iboScrllView;
    iboLblTitulo = ui_->iboLblTitulo;
    iboLblFecha = ui_->iboLblFecha;
    iboLblCuerpo = ui_->iboLblCuerpo;
    // The scroll view's black shows through its content (a scroll area
    // fills the widget it is given with the widget's own colour).
    ui_->scrollContent->setAutoFillBackground(false);
}

void NewsDetailViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    const QVariantMap item = diccionarioNoticia_.value_or(QVariantMap());
    const auto text = [&item](const char* key) { return ui::stringValue(item, QLatin1String(key)).value_or(QString()); };

    // In the root view, above the scroll view; it stops its load when it goes.
    picture_ = new ui::RemoteImageView(kPictureFrame, this);
    picture_->setObjectName(QStringLiteral("pictureView"));
    picture_->setContentMode(ui::RemoteImageView::ScaleToFill);
    const std::optional<QString> pictureAddress = ui::stringValue(item, QStringLiteral("imgDetalleNoticia"));
    picture_->setUrlPath(pictureAddress ? ui::stringByAddingPercentEscapes(*pictureAddress) : QString());
    picture_->show();

    iboLblTitulo->setText(text("tituloNoticia"));
    iboLblFecha->setText(text("fechaNoticia"));

    const QString body = text("cuerpoNoticia");
    const qreal h = ui::sizeWithFont(body, ui::systemFontOfSize(kBodyFontSize),
                                     QSizeF(kBodyWidth, kBodyMaximumHeight), ui::LineBreakMode::TailTruncation)
                        .height();
    // Whole points, rounded up: the label's box then holds exactly the
    // lines that were measured (one more line would need a line's height).
    iboLblCuerpo->resize(int(kBodyWidth), int(std::ceil(h)));
    iboLblCuerpo->setNumberOfLines(kBodyNumberOfLines);
    iboLblCuerpo->setText(body);

    const qreal H = iboScrllView->geometry().height();
    iboScrllView->setContentSize(QSizeF(kBodyWidth, contentHeight(h, H)));
}

void NewsDetailViewController::ibabackPressed() {
    if (ui::NavigationController* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void NewsDetailViewController::didReceiveMemoryWarning() {
    ViewController::didReceiveMemoryWarning();
}
