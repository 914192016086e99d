/*
 * Keeps a list of observers and passes each loading event to them through one template, tell,
 * which lets the list change while it is being walked.
 */
#include "Platform/UI/ModelBase.h"

#include <algorithm>

namespace ui {

void ModelBase::addObserver(ModelObserver* observer) {
    // Null and duplicate observers are ignored, so one removal is enough.
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void ModelBase::removeObserver(ModelObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

template <typename Event>
void ModelBase::tell(Event event) {
    // Walks a copy, since a handler that adds or removes observers would invalidate iterators into
    // the list; one added meanwhile first hears the next event.
    const std::vector<ModelObserver*> listening = observers_;
    for (ModelObserver* observer : listening) {
        // Skip one that was removed by an earlier observer's handling.
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) event(observer);
    }
}

void ModelBase::didStartLoad() {
    tell([this](ModelObserver* o) { o->modelDidStartLoad(this); });
}

void ModelBase::didFinishLoad() {
    tell([this](ModelObserver* o) { o->modelDidFinishLoad(this); });
}

void ModelBase::didFailLoadWithError(const QString& error) {
    tell([this, &error](ModelObserver* o) { o->modelDidFailLoadWithError(this, error); });
}

}  // namespace ui
