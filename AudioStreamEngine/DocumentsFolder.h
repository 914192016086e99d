#pragma once
// The application's documents folder and the files the engine keeps there
// (the stored copies of the stream directory's playlists).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace documents {

// $XDG_DATA_HOME/velmora-oriso, or ~/.local/share/velmora-oriso when
// XDG_DATA_HOME is unset or not absolute. Not created here.
std::filesystem::path documentsFolder();

// The file name of a directory playlist's stored copy: the address with
// every "/" replaced by "-". None when that name is not a safe single file
// name: empty, ".", "..", longer than 255 bytes, or holding a control
// character (bytes below 0x20 and 0x7f).
std::optional<std::string> directoryCopyName(std::string_view address);

// Replaces the file at path with contents: written to a temporary file in the
// same folder (made when missing), flushed, then renamed over the old one, so
// a failed write leaves the last good copy in place. False on any failure.
bool replaceFile(const std::filesystem::path& path, std::string_view contents);

// A file's text in the encoding it shows: UTF-8 (with or without its byte
// order mark) or UTF-16 with a byte order mark, returned as UTF-8. None when
// the file is missing, larger than maxBytes, or not text in those encodings.
std::optional<std::string> readTextFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace documents
