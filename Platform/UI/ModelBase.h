#pragma once
// An observable model, the base of the photo browser's photo sources: it
// keeps its observers and passes its loading events on to them. Observers
// are not kept; one that goes away removes itself first. Main thread only.

#include "Platform/UI/CachePolicy.h"

#include <QString>

#include <vector>

namespace ui {

class ModelBase;

class ModelObserver {
public:
    virtual ~ModelObserver() = default;
    virtual void modelDidStartLoad(ModelBase* model) {}
    virtual void modelDidFinishLoad(ModelBase* model) {}
    virtual void modelDidFailLoadWithError(ModelBase* model, const QString& error) {}
};

class ModelBase {
public:
    virtual ~ModelBase() = default;

    void addObserver(ModelObserver* observer);
    void removeObserver(ModelObserver* observer);
    const std::vector<ModelObserver*>& observers() const { return observers_; }

    virtual bool isLoaded() const { return true; }
    virtual bool isLoading() const { return false; }
    virtual void load(int cachePolicy, bool more) {}
    virtual void cancel() {}

protected:
    // Each tells every observer, in the order they came; an observer may
    // remove itself (or another) while it is told.
    void didStartLoad();
    void didFinishLoad();
    void didFailLoadWithError(const QString& error);

private:
    template <typename Event>
    void tell(Event event);

    std::vector<ModelObserver*> observers_;
};

}  // namespace ui
