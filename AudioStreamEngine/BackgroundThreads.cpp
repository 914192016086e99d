/*
 * Every started function gets a list entry with its thread handle and a done flag, guarded by one
 * mutex. Starting another first clears the entries already marked done; joinAll repeats that
 * clearing and waits for the remaining threads one at a time until it finds no joinable handle.
 */
#include "AudioStreamEngine/BackgroundThreads.h"

void BackgroundThreads::spawn(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    reapFinished(*state_);
    state_->threads.emplace_back();
    Entry* entry = &state_->threads.back();  // list nodes never move
    // The lock is still held while the handle is stored, so even an fn that returns at once cannot
    // set done before entry->thread is assigned.
    entry->thread = std::thread([state = state_, entry, fn = std::move(fn)] {
        fn();
        std::lock_guard<std::mutex> doneLock(state->mutex);
        entry->done = true;
    });
}

void BackgroundThreads::reapFinished(State& state) {
    for (auto it = state.threads.begin(); it != state.threads.end();) {
        if (it->done) {
            // The handle is not joinable once joinAll has moved it out or detached it; join()
            // would then throw.
            if (it->thread.joinable()) it->thread.join();  // finished: returns at once
            it = state.threads.erase(it);
        } else {
            ++it;
        }
    }
}

void BackgroundThreads::joinAll() {
    const auto self = std::this_thread::get_id();
    for (;;) {
        std::thread next;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            reapFinished(*state_);
            Entry* found = nullptr;
            for (auto& entry : state_->threads) {
                if (entry.thread.joinable()) {
                    found = &entry;
                    break;
                }
            }
            if (!found) return;
            if (found->thread.get_id() == self) {
                found->thread.detach();  // its entry stays until it marks itself done
                continue;
            }
            next = std::move(found->thread);
        }
        next.join();  // outside the lock: the finishing thread takes it to mark itself done
    }
}

std::size_t BackgroundThreads::size() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->threads.size();
}
