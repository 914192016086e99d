#pragma once
// What the info screen tells its owner: the visitor is done with it.

class FlipsideViewController;

class FlipsideViewControllerDelegate {
public:
    virtual ~FlipsideViewControllerDelegate() = default;
    virtual void flipsideViewControllerDidFinish(FlipsideViewController* controller) = 0;
};
