/*
 * Builds the black info page and passes done() on to its delegate for as long as that delegate
 * exists.
 */
#include "FlipsideViewController.h"

#include "ui_FlipsideView.h"

FlipsideViewController::FlipsideViewController(const QString&, QWidget* parent) : ViewController(parent) {}

FlipsideViewController::~FlipsideViewController() = default;

void FlipsideViewController::setDelegate(FlipsideViewControllerDelegate* delegate) {
    delegate_ = delegate;
    // A delegate that is not a QObject casts to null here, and delegate() then reports none, so
    // done() tells nobody.
    delegateObject_ = dynamic_cast<QObject*>(delegate);
}

FlipsideViewControllerDelegate* FlipsideViewController::delegate() const {
    return delegateObject_ ? delegate_ : nullptr;
}

void FlipsideViewController::loadView() {
    ui_ = std::make_unique<Ui::FlipsideView>();
    ui_->setupUi(this);
}

void FlipsideViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    // A child widget does not paint its Window colour unless auto-fill is on.
    setAutoFillBackground(true);
}

void FlipsideViewController::done() {
    if (FlipsideViewControllerDelegate* owner = delegate()) owner->flipsideViewControllerDidFinish(this);
}
