#pragma once
// The open live-stream connections, so that the control address and the
// server's stop can end them all at once.

#include <cstddef>
#include <mutex>
#include <set>

namespace clubserver {

class ClientSocket;

class StreamRegistry {
public:
    // Any thread.
    void add(ClientSocket* client);
    void remove(ClientSocket* client);
    // Drops every registered connection; returns how many.
    std::size_t dropAll();

private:
    std::mutex mutex_;  // guards clients_; held while dropping, so a client is never dropped after remove()
    std::set<ClientSocket*> clients_;
};

// Registers a connection for the scope of its handler.
class StreamRegistration {
public:
    StreamRegistration(StreamRegistry& registry, ClientSocket& client) : registry_(registry), client_(client) {
        registry_.add(&client_);
    }
    ~StreamRegistration() { registry_.remove(&client_); }
    StreamRegistration(const StreamRegistration&) = delete;
    StreamRegistration& operator=(const StreamRegistration&) = delete;

private:
    StreamRegistry& registry_;
    ClientSocket& client_;
};

}  // namespace clubserver
