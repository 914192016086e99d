#pragma once
// The info screen the radio screen flips to: the club's page, black, with a
// Done button that asks the owner to close it. It never closes itself.

#include "FlipsideViewControllerDelegate.h"

#include "Platform/UI/ViewController.h"

#include <QPointer>

#include <memory>

namespace Ui {
class FlipsideView;
}

class FlipsideViewController : public ui::ViewController {
    Q_OBJECT
public:
    // Made from the interface file of that name ("FlipsideView").
    explicit FlipsideViewController(const QString& interfaceFile = QStringLiteral("FlipsideView"),
                                    QWidget* parent = nullptr);
    ~FlipsideViewController() override;

    // The owner is not kept: an owner that has gone is not told.
    void setDelegate(FlipsideViewControllerDelegate* delegate);
    FlipsideViewControllerDelegate* delegate() const;

public slots:
    void done();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    std::unique_ptr<Ui::FlipsideView> ui_;
    FlipsideViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;  // tells whether the owner is still there
};
