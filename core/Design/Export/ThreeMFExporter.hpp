#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenmoor {

// One file of a ZIP archive: its path inside the archive and its bytes.
struct ZIPFileEntry {
    std::string path;
    std::string data;
};

// Writes 3MF packages: the model text, the two fixed package parts and the
// ZIP container that holds them.
namespace ThreeMFExporter {

// The complete archive in memory: local headers, names and payloads in the
// given order, then the central directory and the end record. Each entry is
// deflated when that makes it smaller and stored otherwise. No timestamps,
// extra fields, comments, data descriptors or ZIP64 records; input past the
// limits of that format throws ThreeMFExportError.
std::string buildZIPData(const std::vector<ZIPFileEntry>& files);

// The CRC-32 of ZIP and zlib (reflected 0xEDB88320, table-driven).
std::uint32_t crc32(std::string_view data);

// A raw DEFLATE stream of the data, or nothing for empty input or when the
// encoder fails or the result does not fit its buffer.
std::optional<std::string> deflate(std::string_view data);

}  // namespace ThreeMFExporter

}  // namespace brenmoor
