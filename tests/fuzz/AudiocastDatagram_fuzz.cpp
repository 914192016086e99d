// The UDP title datagram parser over arbitrary bytes, and the
// acknowledgement made from its sequence number.
#include "AudioStreamEngine/AudiocastChannel.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;  // no datagram is larger
    const audiocast::Datagram datagram =
        audiocast::parseDatagram(std::string_view(reinterpret_cast<const char*>(data), size));
    if (datagram.title && datagram.title->size() > size) __builtin_trap();
    const std::string ack = audiocast::acknowledgement(datagram.seqnr);
    if (!ack.starts_with("x-audiocast-ack: ") || !ack.ends_with("\r\n")) __builtin_trap();
    return 0;
}
