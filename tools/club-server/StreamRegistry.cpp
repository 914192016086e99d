/*
 * Keeps a locked set of pointers to open stream sockets that it does not own, so each must be
 * removed before its socket is destroyed.
 */
#include "tools/club-server/StreamRegistry.h"

#include "tools/club-server/Socket.h"

namespace clubserver {

void StreamRegistry::add(ClientSocket* client) {
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.insert(client);
}

void StreamRegistry::remove(ClientSocket* client) {
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.erase(client);
}

// Entries stay in the set; their handlers remove them.
std::size_t StreamRegistry::dropAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (ClientSocket* client : clients_) client->requestDrop();
    return clients_.size();
}

}  // namespace clubserver
