/*
 * Finds the per-user data folder, turns an address into a single file name, replaces files and
 * reads text files as UTF-8. A replacement is written in full to a temporary file beside the
 * target and then renamed over it, so a reader of the path meets the old contents or the new, not
 * a mixture. Refused names, failed writes and undecodable text come back as false or an empty
 * optional.
 */
#include "AudioStreamEngine/DocumentsFolder.h"

#include "AudioStreamEngine/SmallFile.h"
#include "AudioStreamEngine/Utf8Text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace documents {

namespace {

constexpr std::size_t kMaxFileNameBytes = 255;

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    // No HOME: ask the user database, as a login shell would have.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The strings of entry point into buffer; returning pw_dir as a path copies it before buffer
    // goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

bool writeAll(int fd, std::string_view contents) {
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        // One write may take only part of the data, so p and left advance by what was accepted. A
        // call interrupted by a signal before writing anything is simply repeated.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

// UTF-16 text (after its byte order mark) as UTF-8; none when malformed.
std::optional<std::string> fromUtf16(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t cp = unit(i);
        if (cp >= 0xd800 && cp <= 0xdbff) {
            // A high surrogate needs the two bytes of its partner as well, up to index i + 3; text
            // that ends before them is malformed.
            if (i + 3 >= bytes.size()) return std::nullopt;
            const std::uint32_t low = unit(i + 2);
            if (low < 0xdc00 || low > 0xdfff) return std::nullopt;
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        } else if (cp >= 0xdc00 && cp <= 0xdfff) {
            return std::nullopt;
        }
        utf8::append(out, cp);
    }
    return out;
}

}  // namespace

std::filesystem::path documentsFolder() {
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome) {
        std::filesystem::path path(dataHome);
        if (path.is_absolute()) return path / "velmora-oriso";  // relative values are invalid per XDG
    }
    return homeFolder() / ".local" / "share" / "velmora-oriso";
}

std::optional<std::string> directoryCopyName(std::string_view address) {
    std::string name(address);
    for (char& c : name) {
        if (c == '/') c = '-';
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return std::nullopt;
    }
    // Checked after the slashes are replaced: "/" has become "-" and passes, while "." and ".."
    // would name folders. The length counts bytes, not characters.
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxFileNameBytes) return std::nullopt;
    return name;
}

bool replaceFile(const std::filesystem::path& path, std::string_view contents) {
    std::error_code ec;
    const std::filesystem::path folder = path.parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    // A folder that already exists is no error. With no folder part ec stays clear, and the
    // temporary file goes into the current directory.
    if (ec) return false;

    // A short temporary name, so that even a 255-byte target name fits.
    std::string tempName = (folder / ".copy-XXXXXX").string();
    // mkstemp fills in the X's within tempName itself, so the later rename and unlink use the real
    // name.
    const int fd = ::mkstemp(tempName.data());
    if (fd < 0) return false;
    // Flushed before the rename, so that after a crash the target's name does not lead to contents
    // that never reached the disk.
    const bool written = writeAll(fd, contents) && ::fsync(fd) == 0;
    // Closed even when writing failed, so the descriptor is not leaked.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(tempName.c_str(), path.c_str()) != 0) {
        ::unlink(tempName.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> readTextFile(const std::filesystem::path& path, std::size_t maxBytes) {
    std::optional<std::string> bytes = smallfile::read(path, maxBytes);
    if (!bytes) return std::nullopt;
    // Without its mark, UTF-8 text still goes through the validity check below; the two UTF-16
    // marks return converted text directly.
    if (bytes->starts_with("\xef\xbb\xbf")) bytes->erase(0, 3);
    else if (bytes->starts_with("\xfe\xff")) return fromUtf16(std::string_view(*bytes).substr(2), true);
    else if (bytes->starts_with("\xff\xfe")) return fromUtf16(std::string_view(*bytes).substr(2), false);
    if (!utf8::isValid(*bytes)) return std::nullopt;
    return bytes;
}

}  // namespace documents
