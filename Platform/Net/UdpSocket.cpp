// (Placeholder until built.)
#include "Platform/Net/UdpSocket.h"

namespace platform {
std::unique_ptr<UdpSocket> UdpSocket::create(std::weak_ptr<UdpSocketDelegate>, std::shared_ptr<RunLoop>) { return nullptr; }
}  // namespace platform
