/*
 * Gives the export tests whole-file access, shell commands and a small reader of ZIP local
 * headers. A test loads a package with readAll and passes the bytes to localRecords, which decodes
 * the fields through the little-endian readers. Paths go through shellQuote before they reach
 * runShell.
 */
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TempFolderTest.hpp"

namespace brenmoor::exporttest {

inline std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeAll(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Runs a shell command and returns its exit status (-1 when it did not run).
inline int runShell(const std::string& command) {
    int status = std::system(command.c_str());
    // WEXITSTATUS has meaning only after a normal exit, so a shell ended by a signal gives -1 as
    // well.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

inline bool hasTool(const std::string& name) { return runShell("command -v " + name + " >/dev/null 2>&1") == 0; }

inline std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // A single-quoted shell string cannot hold a quote, so it is closed, an escaped quote
        // added, and reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

inline std::uint32_t readLE32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    // The highest byte goes in first: 50 4B 03 04 gives 0x04034B50. The unsigned cast stops bytes
    // from 0x80 up from sign-extending.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return v;
}

inline std::uint16_t readLE16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                      (static_cast<unsigned char>(bytes.at(at + 1)) << 8));
}

// The fields of one local header as they stand in the archive.
struct LocalRecord {
    std::size_t offset = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;
    std::string name;
    std::size_t length = 0;  // header + name + payload
};

// Walks the local records from the start of the archive.
inline std::vector<LocalRecord> localRecords(const std::string& zip) {
    std::vector<LocalRecord> records;
    std::size_t at = 0;
    while (at + 4 <= zip.size() && readLE32(zip, at) == 0x04034B50u) {
        LocalRecord r;
        r.offset = at;
        r.flags = readLE16(zip, at + 6);
        r.method = readLE16(zip, at + 8);
        r.crc = readLE32(zip, at + 14);
        r.compressedSize = readLE32(zip, at + 18);
        r.size = readLE32(zip, at + 22);
        std::uint16_t nameLength = readLE16(zip, at + 26);
        r.name = zip.substr(at + 30, nameLength);
        // The next header is found from this sum, so the walk relies on sizes stored in the header
        // and on records without an extra field.
        r.length = 30 + nameLength + r.compressedSize;
        records.push_back(r);
        at += r.length;
    }
    return records;
}

}  // namespace brenmoor::exporttest
