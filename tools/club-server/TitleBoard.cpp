/*
 * Holds the current title with its version and moves through the title list on a thread of its
 * own. Rotation and set() both go through change(), which updates the state under mutex_ and then
 * calls the listeners.
 */
#include "tools/club-server/TitleBoard.h"

namespace clubserver {

TitleBoard::TitleBoard(std::vector<std::string> titles, double everySeconds)
    : titles_(std::move(titles)), every_(everySeconds) {
    if (!titles_.empty()) state_ = {1, titles_.front()};
}

TitleBoard::~TitleBoard() { stop(); }

void TitleBoard::subscribe(Listener listener) { listeners_.push_back(std::move(listener)); }

void TitleBoard::start() {
    if (titles_.size() > 1) rotation_ = std::thread([this] { rotate(); });
}

void TitleBoard::stop() {
    {
        // Setting the flag under the lock keeps rotate() from missing the wake between its test
        // and its sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (rotation_.joinable()) rotation_.join();
}

TitleState TitleBoard::current() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

void TitleBoard::set(const std::string& title) { change(title, false); }

void TitleBoard::change(const std::string& title, bool onlyWhenDifferent) {
    TitleState changed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (onlyWhenDifferent && state_.title == title) return;
        state_ = {state_.version + 1, title};
        changed = state_;
    }
    // Called after the lock is released, because a listener that calls current() would otherwise
    // deadlock on mutex_.
    for (const auto& listener : listeners_) listener(changed);
}

void TitleBoard::rotate() {
    // Ticks at fixed times from the start, so the schedule does not drift.
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t tick = 1;; ++tick) {
        // With every_ at 2.5 s, ticks fall at 2.5, 5 and 7.5 s.
        const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(every_ * double(tick));
        std::string next;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_until(lock, due, [this] { return stopping_; })) return;
            // With two titles index_ goes 0, 1, 0; a title from set() does not move it.
            index_ = (index_ + 1) % titles_.size();
            next = titles_[index_];
        }
        // If that title is already showing, the version stays and no listener is called.
        change(next, true);
    }
}

}  // namespace clubserver
