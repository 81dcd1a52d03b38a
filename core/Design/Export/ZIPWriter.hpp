#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace brenmoor {

// Where an archive's bytes go: a string in memory or a file being written.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void append(std::string_view bytes) = 0;
    // Replaces bytes written earlier (a local header, once its data is known).
    virtual void overwrite(std::uint64_t offset, std::string_view bytes) = 0;
    virtual void truncate(std::uint64_t size) = 0;
    virtual std::uint64_t size() const = 0;
};

class StringSink final : public ByteSink {
public:
    std::string bytes;

    void append(std::string_view data) override { bytes += data; }
    void overwrite(std::uint64_t offset, std::string_view data) override {
        bytes.replace(static_cast<std::size_t>(offset), data.size(), data);
    }
    void truncate(std::uint64_t size) override { bytes.resize(static_cast<std::size_t>(size)); }
    std::uint64_t size() const override { return bytes.size(); }
};

// Writes piece `index` of a file given in pieces into `out` (empty on entry).
using PieceProducer = std::function<void(std::size_t index, std::string& out)>;
// Runs body(i) once for each i in [0, count), possibly at the same time.
using PieceLoop = std::function<void(std::size_t count, const std::function<void(std::size_t)>& body)>;

// A ZIP archive written front to back into a sink: local records as the files
// come, the central directory and the end record at finish(). Sizes past what
// an archive without ZIP64 records can describe throw ThreeMFExportError.
class ZIPWriter {
public:
    explicit ZIPWriter(ByteSink& sink) : sink_(sink) {}

    // A file whose bytes are all at hand: deflated when that makes it
    // smaller, stored otherwise.
    void addFile(const std::string& path, std::string_view data);

    // A file too large to hold at once, given as `pieceCount` pieces that are
    // produced, checksummed and deflated independently through `loop`: every
    // piece but the last ends with a sync flush, so the pieces join into one
    // raw DEFLATE stream, and their CRCs combine into the file's. Pieces are
    // written in order as they finish. The bytes depend on the pieces alone,
    // never on how many run at once. Stored instead when deflating does not
    // make it smaller.
    void addPiecewiseFile(const std::string& path, std::size_t pieceCount, const PieceProducer& produce,
                          const PieceLoop& loop);

    // The central directory and the end record.
    void finish();

private:
    void beginFile(const std::string& path);
    void endFile(const std::string& path, std::uint64_t offset, std::uint16_t method, std::uint32_t crc,
                 std::uint64_t compressedSize, std::uint64_t size);

    ByteSink& sink_;
    std::string directory_;
    std::size_t fileCount_ = 0;
};

// The DEFLATE level of every package part, chosen by measurement on the
// model part of a million-triangle mesh (one thread, CPU time): levels 1 and
// 2 take the same time, level 2 writes 2.5 % less; level 4 takes 40 % and
// level 6 three times as long for about 22 % less.
constexpr int kDeflateLevel = 2;

// Output room and encoder state for deflatePiece, kept between pieces so
// that both are allocated once per thread rather than once per piece.
struct DeflateBuffer {
    struct Encoder;
    struct EncoderDeleter {
        void operator()(Encoder* encoder) const;
    };

    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::unique_ptr<Encoder, EncoderDeleter> encoder;

    std::string_view view() const { return {bytes.get(), size}; }
};

// Deflates data as one piece of a raw DEFLATE stream into out: the last piece
// finishes the stream, any other ends with a sync flush (byte-aligned, no
// final block). False when the encoder fails.
bool deflatePiece(std::string_view data, bool last, DeflateBuffer& out);

}  // namespace brenmoor
