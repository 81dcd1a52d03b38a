// The ZIP container of 3MF packages. Headers and CRC are written here; only
// the DEFLATE stream comes from zlib.
#include <zlib.h>

#include <array>
#include <limits>
#include <memory>
#include <string>

#include "Design/Export/ThreeMFExportError.hpp"
#include "Design/Export/ThreeMFExporter.hpp"

namespace brenmoor::ThreeMFExporter {

namespace {

// All-ones is the ZIP64 marker in the 32- and 16-bit fields, so the largest
// value a plain archive can describe is one less.
constexpr std::uint64_t kMax32 = 0xFFFFFFFEu;
constexpr std::uint64_t kMaxFileCount = 0xFFFEu;
constexpr std::uint64_t kMaxNameLength = 0xFFFFu;

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50u;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50u;
constexpr std::uint32_t kEndRecordSignature = 0x06054B50u;
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void appendLE(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void appendLE(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

[[noreturn]] void tooLarge(const std::string& what) {
    throw ThreeMFExportError("The 3MF package cannot be written: " + what +
                             ", more than a ZIP archive without ZIP64 records can hold.");
}

void checkSize(std::uint64_t value, const std::string& what) {
    if (value > kMax32) tooLarge(what + " reaches " + std::to_string(value) + " bytes");
}

}  // namespace

std::uint32_t crc32(std::string_view data) {
    const auto& table = crcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char byte : data) c = table[(c ^ byte) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::optional<std::string> deflate(std::string_view data) {
    if (data.empty() || data.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    // Room for incompressible input plus stream overhead. Left uninitialised,
    // so only the pages the encoder writes cost memory.
    std::uint64_t capacity = data.size() + data.size() / 100 + 64;
    if (capacity > std::numeric_limits<uInt>::max()) capacity = std::numeric_limits<uInt>::max();
    std::unique_ptr<char[]> buffer(new char[capacity]);

    z_stream stream{};
    // Negative window bits: a raw DEFLATE stream without zlib header or checksum.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(buffer.get());
    stream.avail_out = static_cast<uInt>(capacity);
    int status = ::deflate(&stream, Z_FINISH);
    std::uint64_t produced = stream.total_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END || produced < 1) return std::nullopt;
    return std::string(buffer.get(), produced);
}

std::string buildZIPData(const std::vector<ZIPFileEntry>& files) {
    if (files.size() > kMaxFileCount) {
        tooLarge(std::to_string(files.size()) + " files");
    }
    std::string archive;
    std::string directory;
    for (const auto& file : files) {
        if (file.path.size() > kMaxNameLength) {
            tooLarge("the name of a file is " + std::to_string(file.path.size()) + " bytes long");
        }
        checkSize(file.data.size(), "\"" + file.path + "\"");
        checkSize(archive.size(), "the archive before \"" + file.path + "\"");

        const auto nameLength = static_cast<std::uint16_t>(file.path.size());
        const std::uint32_t crc = crc32(file.data);
        const auto offset = static_cast<std::uint32_t>(archive.size());
        auto compressed = deflate(file.data);
        const bool useDeflated = compressed && compressed->size() < file.data.size();
        const std::string& payload = useDeflated ? *compressed : file.data;
        const std::uint16_t method = useDeflated ? kDeflated : kStored;
        const auto compressedSize = static_cast<std::uint32_t>(payload.size());
        const auto size = static_cast<std::uint32_t>(file.data.size());

        archive.reserve(archive.size() + 30 + file.path.size() + payload.size());
        appendLE(archive, kLocalHeaderSignature);
        appendLE(archive, kVersion);
        appendLE(archive, std::uint16_t{0});  // flags: no UTF-8 bit, no data descriptor
        appendLE(archive, method);
        appendLE(archive, std::uint16_t{0});  // time
        appendLE(archive, std::uint16_t{0});  // date
        appendLE(archive, crc);
        appendLE(archive, compressedSize);
        appendLE(archive, size);
        appendLE(archive, nameLength);
        appendLE(archive, std::uint16_t{0});  // extra field length
        archive += file.path;
        archive += payload;

        appendLE(directory, kCentralHeaderSignature);
        appendLE(directory, kVersion);  // made by
        appendLE(directory, kVersion);  // needed to extract
        appendLE(directory, std::uint16_t{0});
        appendLE(directory, method);
        appendLE(directory, std::uint16_t{0});
        appendLE(directory, std::uint16_t{0});
        appendLE(directory, crc);
        appendLE(directory, compressedSize);
        appendLE(directory, size);
        appendLE(directory, nameLength);
        appendLE(directory, std::uint16_t{0});  // extra field length
        appendLE(directory, std::uint16_t{0});  // comment length
        appendLE(directory, std::uint16_t{0});  // disk number start
        appendLE(directory, std::uint16_t{0});  // internal attributes
        appendLE(directory, std::uint32_t{0});  // external attributes
        appendLE(directory, offset);
        directory += file.path;
    }
    checkSize(archive.size(), "the central directory's offset");
    checkSize(directory.size(), "the central directory");
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    const auto directorySize = static_cast<std::uint32_t>(directory.size());
    const auto count = static_cast<std::uint16_t>(files.size());
    archive.reserve(archive.size() + directory.size() + 22);
    archive += directory;
    appendLE(archive, kEndRecordSignature);
    appendLE(archive, std::uint16_t{0});  // this disk
    appendLE(archive, std::uint16_t{0});  // disk of the central directory
    appendLE(archive, count);
    appendLE(archive, count);
    appendLE(archive, directorySize);
    appendLE(archive, directoryOffset);
    appendLE(archive, std::uint16_t{0});  // comment length
    return archive;
}

}  // namespace brenmoor::ThreeMFExporter
