/*
 * Checks that a 3MF package comes out the same however its model text is cut into pieces.
 * Coordinate formatting is compared with a general reference path, and arbitrary line ranges are
 * joined back into the whole text. After that, packages and archives are written piece by piece
 * and their local records read back. Meshes and noise come from fixed seeds, so a failure repeats.
 * The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>

#include "Design/Export/ThreeMFExportError.hpp"
#include "Design/Export/ThreeMFExporter.hpp"
#include "Design/Export/ThreeMFModelText.hpp"
#include "Design/Export/ZIPWriter.hpp"
#include "ExportFixtures.hpp"
#include "ExportTestSupport.hpp"
#include "Utilities/NumericFormatting.hpp"

using namespace brenmoor;
using namespace brenmoor::exporttest;

namespace {

// A rippled grid of n × n quads with random jitter in every coordinate, so
// that the text holds numbers of every length.
ExtrudedMesh grid(std::uint32_t n, unsigned seed) {
    // The mesh gets (n + 1)² vertices and 2n² triangles, so n = 4 gives 25 and 32. The expected
    // line count further down is built from these numbers.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-1e-3f, 1e-3f);
    ExtrudedMesh mesh;
    for (std::uint32_t j = 0; j <= n; ++j) {
        for (std::uint32_t i = 0; i <= n; ++i) {
            mesh.vertices.emplace_back(
                0.37f * i + jitter(random), -0.21f * j + jitter(random), std::sin(0.1f * i) * 3e4f + jitter(random));
        }
    }
    for (std::uint32_t j = 0; j < n; ++j) {
        for (std::uint32_t i = 0; i < n; ++i) {
            // Vertices are stored row by row, n + 1 to a row. With n = 2 and i = j = 1, a is 4 and
            // the quad becomes the triangles 4, 5, 8 and 4, 8, 7.
            const std::uint32_t a = j * (n + 1) + i;
            mesh.indices.insert(mesh.indices.end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
        }
    }
    return mesh;
}

// The model part of a package, inflated, after checking its CRC.
std::string inflatedModel(const std::string& zip) {
    const auto records = localRecords(zip);
    EXPECT_EQ(records.size(), 3u);
    // EXPECT_EQ does not leave the function, so this return keeps records[2] from being read when
    // it does not exist.
    if (records.size() != 3) return {};
    const auto& model = records[2];
    EXPECT_EQ(model.method, 8);
    // The buffer has exactly the recorded size, so a single inflate call with Z_FINISH can reach
    // the end of the stream. A stream that holds more text than recorded does not return
    // Z_STREAM_END.
    std::string out(model.size, '\0');
    z_stream stream{};
    // Negative window bits select raw DEFLATE, the form ZIP stores, with no zlib header or
    // checksum around it.
    EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
    // The data starts after the fixed 30-byte local header and the name. This holds only while the
    // header carries no extra field.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + model.offset + 30 + model.name.size()));
    stream.avail_in = model.compressedSize;
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(stream.total_out, model.size);
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the end of the stream";
    inflateEnd(&stream);
    EXPECT_EQ(ThreeMFExporter::crc32(out), model.crc);
    return out;
}

}  // namespace

TEST(ThreeMFPieces, CoordinatesMatchTheGeneralNumberLayout) {
    // The exporter lays out the float's own shortest digits; the general path
    // reads them as a double and lays that out as Python's repr does.
    const auto reference = [](float value) {
        // Going through the text matters: 0.1f widened directly is 0.10000000149011612, but its
        // shortest digits read as a double give 0.1.
        char buffer[32];
        auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
        double widened = 0;
        std::from_chars(buffer, written.ptr, widened);
        return NumericFormatting::pythonRepr(widened);
    };
    // Holds both zeros, the smallest subnormal, the largest finite float, and neighbours of 1e16
    // and 1e-4, where Python's repr changes between plain and exponent notation.
    std::vector<float> values = {0.0f,        -0.0f,       1.0f,         -1.0f,         1e-45f, 3.4028235e38f,
                                 1e16f,       1e15f,       9.999999e15f, 1.0000001e16f, 1e-4f,  1e-5f,
                                 9.99999e-5f, 0.00012345f, 123456789.0f, 0.5f};
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> bits;
    // Random bit patterns reach every exponent, unlike a uniform range of values. They also
    // produce NaN and infinity, which the loop below skips.
    for (int i = 0; i < 200000; ++i) values.push_back(std::bit_cast<float>(bits(random)));
    // The ends lie outside the float range on purpose: 1e-46 rounds to 0 and 1e39 to infinity, yet
    // their neighbours are the smallest subnormal and the largest finite float.
    for (int e = -46; e <= 39; ++e) {
        const float p = std::pow(10.0f, static_cast<float>(e));
        values.insert(values.end(), {p, std::nextafter(p, 0.0f), std::nextafter(p, INFINITY), -p});
    }
    for (float value : values) {
        if (!std::isfinite(value)) continue;
        ASSERT_EQ(ThreeMFExporter::formatCoordinate(value), reference(value)) << std::bit_cast<std::uint32_t>(value);
    }
}

TEST(ThreeMFPieces, LinesWrittenInAnyPiecesJoinToTheWholeText) {
    auto hollow = grid(3, 1);
    hollow.indices.insert(hollow.indices.end(), {0, 0, 1, 2});  // a degenerate triangle and a loose index
    const std::vector<MeshExportEntry> entries = {entry("A&B", grid(4, 2), kRed), entry("Empty", ExtrudedMesh{}),
                                                  entry("C", hollow, kBlue), entry("D", grid(2, 3), kRed)};
    const ThreeMFModelText model(entries);
    const std::string whole = ThreeMFExporter::buildModelXML(entries);
    // Two lines belong to the model as a whole, and each entry adds its vertices, its triangles
    // and three more, 123 in total. The empty mesh still takes its three. C has 58 indices, which
    // make 19 triangles, and the loose one adds no line.
    ASSERT_EQ(model.lineCount(), 2 + (25 + 32 + 3) + 3 + (16 + 19 + 3) + (9 + 8 + 3));
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        // Odd rounds cut pieces of 1 to 5 lines, even rounds up to 40, so cuts fall both inside
        // and across entries. The minimum of 1 keeps the loop moving.
        std::uniform_int_distribution<std::size_t> pieceLength(1, round % 2 ? 5 : 40);
        std::string joined;
        for (std::size_t first = 0; first < model.lineCount();) {
            // The last range may run past lineCount(), and append must then write just the lines
            // that exist.
            const std::size_t last = first + pieceLength(random);
            model.append(joined, first, last);
            first = last;
        }
        ASSERT_EQ(joined, whole) << "round " << round;
    }
}

TEST(ThreeMFPieces, PackagesAreByteIdenticalForEveryThreadCount) {
    // About 30,000 lines: several pieces, the last one short.
    const std::vector<MeshExportEntry> entries = {
        entry("Terrain", grid(100, 4), kRed), entry("Small", tetrahedron()), entry("Ridge", grid(20, 5))};
    const std::string one = ThreeMFExporter::buildPackage(entries, {1});
    for (std::size_t threads : {2u, 3u, 8u, 0u}) {
        // Comparing inside ASSERT_TRUE keeps a failure from printing both binary packages. A count
        // of 0 must also give the same bytes.
        ASSERT_TRUE(ThreeMFExporter::buildPackage(entries, {threads}) == one) << threads << " threads";
    }
    // The pieces join into one valid DEFLATE stream of exactly the model text,
    // and the combined CRC is the text's.
    EXPECT_EQ(inflatedModel(one), ThreeMFExporter::buildModelXML(entries));
}

TEST(ThreeMFPieces, PiecesThatDoNotShrinkAreStoredWithTheirJoinedCRC) {
    std::mt19937 random(3);
    std::vector<std::string> pieces(5);
    for (auto& piece : pieces) {
        piece.resize(70000);
        for (auto& c : piece) c = static_cast<char>(random());
    }
    const std::string whole = pieces[0] + pieces[1] + pieces[2] + pieces[3] + pieces[4];
    // Runs the pieces in index order on the calling thread, so this test depends on no thread
    // pool.
    const auto sequential = [](std::size_t count, const std::function<void(std::size_t)>& body) {
        for (std::size_t i = 0; i < count; ++i) body(i);
    };
    StringSink sink;
    ZIPWriter writer(sink);
    writer.addPiecewiseFile(
        "noise.bin", pieces.size(), [&](std::size_t i, std::string& out) { out = pieces[i]; }, sequential);
    // A file of no pieces must still get a record: stored, with both sizes and the CRC 0.
    writer.addPiecewiseFile(
        "empty.bin", 0, [](std::size_t, std::string&) {}, sequential);
    writer.finish();
    const auto records = localRecords(sink.bytes);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].method, 0);
    EXPECT_EQ(records[0].size, whole.size());
    EXPECT_EQ(records[0].compressedSize, whole.size());
    EXPECT_EQ(records[0].crc, ThreeMFExporter::crc32(whole));
    EXPECT_EQ(sink.bytes.substr(records[0].offset + 30 + records[0].name.size(), whole.size()), whole);
    EXPECT_EQ(records[1].method, 0);
    EXPECT_EQ(records[1].size, 0u);
    EXPECT_EQ(records[1].compressedSize, 0u);
    EXPECT_EQ(records[1].crc, 0u);
    // The archive ends right after the directory and the end record.
    EXPECT_EQ(readLE32(sink.bytes, sink.bytes.size() - 22), 0x06054B50u);
}
