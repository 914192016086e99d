#pragma once
// The station's current title: the --title list moved on every
// --title-every seconds from server start, or a title set at once through
// the control address. Every change bumps a version, so a connection can
// tell whether the title changed since its last metadata block.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace clubserver {

struct TitleState {
    std::uint64_t version = 0;         // 0: no title yet; grows by one per change
    std::optional<std::string> title;  // none while the station has none
};

class TitleBoard {
public:
    using Listener = std::function<void(const TitleState&)>;

    TitleBoard(std::vector<std::string> titles, double everySeconds);
    ~TitleBoard();  // stops the rotation
    TitleBoard(const TitleBoard&) = delete;
    TitleBoard& operator=(const TitleBoard&) = delete;

    // Before start(): listener is called after every change, on the thread
    // that made it (the rotation thread or a control request's thread),
    // outside the board's lock.
    void subscribe(Listener listener);
    // Starts the rotation when there is more than one title.
    void start();
    void stop();

    // Any thread.
    TitleState current() const;
    void set(const std::string& title);

private:
    void rotate();  // the rotation thread
    void change(const std::string& title, bool onlyWhenDifferent);

    const std::vector<std::string> titles_;  // immutable
    const std::chrono::duration<double> every_;
    std::vector<Listener> listeners_;  // fixed once start() ran

    mutable std::mutex mutex_;  // guards state_, index_, stopping_
    std::condition_variable wake_;
    TitleState state_;
    std::size_t index_ = 0;  // the --title shown last by the rotation
    bool stopping_ = false;
    std::thread rotation_;
};

}  // namespace clubserver
