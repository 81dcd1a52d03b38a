// The ZIP container of 3MF packages. Headers are written here; the DEFLATE
// stream and the CRCs (and their joining for pieces) come from zlib.
#include <zlib.h>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Design/Export/ThreeMFExportError.hpp"
#include "Design/Export/ThreeMFExporter.hpp"
#include "Design/Export/ZIPWriter.hpp"

namespace brenmoor {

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

std::string localHeader(const std::string& path, std::uint16_t method, std::uint32_t crc, std::uint64_t compressedSize,
                        std::uint64_t size) {
    std::string header;
    header.reserve(30 + path.size());
    appendLE(header, kLocalHeaderSignature);
    appendLE(header, kVersion);
    appendLE(header, std::uint16_t{0});  // flags: no UTF-8 bit, no data descriptor
    appendLE(header, method);
    appendLE(header, std::uint16_t{0});  // time
    appendLE(header, std::uint16_t{0});  // date
    appendLE(header, crc);
    appendLE(header, static_cast<std::uint32_t>(compressedSize));
    appendLE(header, static_cast<std::uint32_t>(size));
    appendLE(header, static_cast<std::uint16_t>(path.size()));
    appendLE(header, std::uint16_t{0});  // extra field length
    header += path;
    return header;
}

// Per-thread room for the pieces of a file: the piece's text and its
// deflated bytes, handed out to whichever thread runs a piece.
struct PieceScratch {
    std::string text;
    DeflateBuffer deflated;
};

class ScratchPool {
public:
    std::unique_ptr<PieceScratch> acquire() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) return std::make_unique<PieceScratch>();
        auto scratch = std::move(free_.back());
        free_.pop_back();
        return scratch;
    }
    void release(std::unique_ptr<PieceScratch> scratch) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(scratch));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<PieceScratch>> free_;
};

struct DeflatedPiece {
    std::string bytes;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    bool deflated = false;
};

}  // namespace

struct DeflateBuffer::Encoder {
    z_stream stream{};
};

void DeflateBuffer::EncoderDeleter::operator()(Encoder* encoder) const {
    deflateEnd(&encoder->stream);
    delete encoder;
}

bool deflatePiece(std::string_view data, bool last, DeflateBuffer& out) {
    out.size = 0;
    if (data.size() > std::numeric_limits<uInt>::max()) return false;
    if (out.encoder) {
        if (deflateReset(&out.encoder->stream) != Z_OK) return false;
    } else {
        auto encoder = std::make_unique<DeflateBuffer::Encoder>();
        // Negative window bits: a raw DEFLATE stream without zlib header or checksum.
        if (deflateInit2(&encoder->stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            return false;
        }
        out.encoder.reset(encoder.release());
    }
    z_stream& stream = out.encoder->stream;
    // Room for incompressible input plus the block overhead and the flush marker.
    const std::uint64_t needed = deflateBound(&stream, static_cast<uLong>(data.size())) + 16;
    if (needed > std::numeric_limits<uInt>::max()) return false;
    if (out.capacity < needed) {
        // Left uninitialised: only the pages the encoder writes cost memory.
        out.bytes.reset(new char[needed]);
        out.capacity = needed;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.bytes.get());
    stream.avail_out = static_cast<uInt>(needed);
    const int status = ::deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    // A flush is complete only when it left output room unused.
    const bool complete = last ? status == Z_STREAM_END : status == Z_OK && stream.avail_out > 0;
    out.size = complete ? static_cast<std::size_t>(stream.total_out) : 0;
    return complete && stream.avail_in == 0;
}

void ZIPWriter::beginFile(const std::string& path) {
    if (fileCount_ + 1 > kMaxFileCount) tooLarge(std::to_string(fileCount_ + 1) + " files");
    if (path.size() > kMaxNameLength) {
        tooLarge("the name of a file is " + std::to_string(path.size()) + " bytes long");
    }
    checkSize(sink_.size(), "the archive before \"" + path + "\"");
}

void ZIPWriter::endFile(const std::string& path, std::uint64_t offset, std::uint16_t method, std::uint32_t crc,
                        std::uint64_t compressedSize, std::uint64_t size) {
    appendLE(directory_, kCentralHeaderSignature);
    appendLE(directory_, kVersion);  // made by
    appendLE(directory_, kVersion);  // needed to extract
    appendLE(directory_, std::uint16_t{0});
    appendLE(directory_, method);
    appendLE(directory_, std::uint16_t{0});
    appendLE(directory_, std::uint16_t{0});
    appendLE(directory_, crc);
    appendLE(directory_, static_cast<std::uint32_t>(compressedSize));
    appendLE(directory_, static_cast<std::uint32_t>(size));
    appendLE(directory_, static_cast<std::uint16_t>(path.size()));
    appendLE(directory_, std::uint16_t{0});  // extra field length
    appendLE(directory_, std::uint16_t{0});  // comment length
    appendLE(directory_, std::uint16_t{0});  // disk number start
    appendLE(directory_, std::uint16_t{0});  // internal attributes
    appendLE(directory_, std::uint32_t{0});  // external attributes
    appendLE(directory_, static_cast<std::uint32_t>(offset));
    directory_ += path;
    ++fileCount_;
}

void ZIPWriter::addFile(const std::string& path, std::string_view data) {
    beginFile(path);
    checkSize(data.size(), "\"" + path + "\"");
    const std::uint64_t offset = sink_.size();
    const std::uint32_t crc = ThreeMFExporter::crc32(data);
    DeflateBuffer compressed;
    const bool useDeflated = !data.empty() && deflatePiece(data, true, compressed) && compressed.size < data.size();
    const std::string_view payload = useDeflated ? compressed.view() : data;
    const std::uint16_t method = useDeflated ? kDeflated : kStored;
    sink_.append(localHeader(path, method, crc, payload.size(), data.size()));
    sink_.append(payload);
    endFile(path, offset, method, crc, payload.size(), data.size());
}

void ZIPWriter::addPiecewiseFile(const std::string& path, std::size_t pieceCount, const PieceProducer& produce,
                                 const PieceLoop& loop) {
    beginFile(path);
    const std::uint64_t offset = sink_.size();
    sink_.append(localHeader(path, kDeflated, 0, 0, 0));  // completed below
    const std::uint64_t payloadStart = sink_.size();

    ScratchPool scratchPool;
    std::mutex mutex;
    std::vector<std::optional<DeflatedPiece>> finished(pieceCount);  // finished, not yet written
    std::size_t next = 0;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::atomic<bool> deflated = true;
    // Appends one piece in order; its bytes are those of `finished[next]`
    // or, for the piece that finished in its turn, still in its scratch.
    const auto writeNext = [&](const DeflatedPiece& written, std::string_view bytes) {
        crc = static_cast<std::uint32_t>(crc32_combine(crc, written.crc, static_cast<z_off_t>(written.size)));
        size += written.size;
        checkSize(size, "\"" + path + "\"");
        if (deflated && written.deflated) {
            compressedSize += bytes.size();
            sink_.append(bytes);
        } else {
            deflated = false;
        }
        ++next;
    };
    loop(pieceCount, [&](std::size_t i) {
        DeflatedPiece piece;
        auto scratch = scratchPool.acquire();
        scratch->text.clear();
        produce(i, scratch->text);
        piece.size = scratch->text.size();
        piece.crc = ThreeMFExporter::crc32(scratch->text);
        piece.deflated = deflated && deflatePiece(scratch->text, i + 1 == pieceCount, scratch->deflated);

        // Whichever thread finishes the next piece in order writes it and
        // every finished piece after it, so no thread waits; only pieces that
        // finished ahead of a slower one are held, in a copy of their own
        // (the piece in its turn, every piece on one thread, is written from
        // its scratch). `next` cannot pass a piece before it is finished.
        std::unique_lock lock(mutex);
        if (i == next) {
            writeNext(piece, scratch->deflated.view());
        } else {
            lock.unlock();
            if (piece.deflated) piece.bytes.assign(scratch->deflated.view());
            lock.lock();
            finished[i] = std::move(piece);
        }
        while (next < pieceCount && finished[next]) {
            const DeflatedPiece held = std::move(*finished[next]);
            finished[next].reset();
            writeNext(held, held.bytes);
        }
        lock.unlock();
        scratchPool.release(std::move(scratch));
    });

    std::uint16_t method = kDeflated;
    if (!deflated || compressedSize >= size) {
        // Deflating did not help (or failed): the pieces again, as they are.
        sink_.truncate(payloadStart);
        std::string text;
        for (std::size_t i = 0; i < pieceCount; ++i) {
            text.clear();
            produce(i, text);
            sink_.append(text);
        }
        method = kStored;
        compressedSize = size;
    }
    sink_.overwrite(offset, localHeader(path, method, crc, compressedSize, size));
    endFile(path, offset, method, crc, compressedSize, size);
}

void ZIPWriter::finish() {
    checkSize(sink_.size(), "the central directory's offset");
    checkSize(directory_.size(), "the central directory");
    const auto directoryOffset = static_cast<std::uint32_t>(sink_.size());
    const auto directorySize = static_cast<std::uint32_t>(directory_.size());
    const auto count = static_cast<std::uint16_t>(fileCount_);
    std::string end;
    appendLE(end, kEndRecordSignature);
    appendLE(end, std::uint16_t{0});  // this disk
    appendLE(end, std::uint16_t{0});  // disk of the central directory
    appendLE(end, count);
    appendLE(end, count);
    appendLE(end, directorySize);
    appendLE(end, directoryOffset);
    appendLE(end, std::uint16_t{0});  // comment length
    sink_.append(directory_);
    sink_.append(end);
}

namespace ThreeMFExporter {

std::uint32_t crc32(std::string_view data) {
    // zlib's braided CRC takes about half the time of a slicing-by-eight
    // table walk; the model part's checksum is a few percent of its write.
    return static_cast<std::uint32_t>(
        ::crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<z_size_t>(data.size())));
}

std::optional<std::string> deflate(std::string_view data) {
    DeflateBuffer buffer;
    if (data.empty() || !deflatePiece(data, true, buffer) || buffer.size < 1) return std::nullopt;
    return std::string(buffer.view());
}

std::string buildZIPData(const std::vector<ZIPFileEntry>& files) {
    if (files.size() > kMaxFileCount) tooLarge(std::to_string(files.size()) + " files");
    StringSink sink;
    ZIPWriter writer(sink);
    for (const auto& file : files) writer.addFile(file.path, file.data);
    writer.finish();
    return std::move(sink.bytes);
}

}  // namespace ThreeMFExporter

}  // namespace brenmoor
