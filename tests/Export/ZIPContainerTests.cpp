/*
 * Checks the ZIP container byte by byte and then with outside readers. The CRC and DEFLATE
 * routines are tested first against zlib, because the layout test uses the exporter's own CRC as
 * its reference. The layout test adds up record sizes and follows the offsets from the end record
 * to the directory and the local headers. The last test hands an archive to unzip and Python when
 * they are installed.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "Design/Export/ThreeMFExportError.hpp"
#include "Design/Export/ThreeMFExporter.hpp"
#include "ExportTestSupport.hpp"

using namespace brenmoor;
using namespace brenmoor::exporttest;

namespace {

// The standard fixes the output of mt19937, so a given seed yields the same bytes on every
// platform.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// Successive lines differ only in the z number, which makes the text shrink well under DEFLATE.
std::string repetitiveText(std::size_t lines) {
    std::string s;
    for (std::size_t i = 0; i < lines; ++i)
        s += "          <vertex x=\"1.0\" y=\"2.5\" z=\"" + std::to_string(i) + ".0\" />\n";
    return s;
}

class ZIPContainerTest : public TempFolderTest {};

}  // namespace

TEST(ZIPCRC, MatchesZlibOnRandomBuffersAndKnownValues) {
    EXPECT_EQ(ThreeMFExporter::crc32(""), 0u);
    // 0xCBF43926 is the published check value of CRC-32 for these nine digits.
    EXPECT_EQ(ThreeMFExporter::crc32("123456789"), 0xCBF43926u);
    // Most of these lengths are not multiples of 4 or 8, so bytes left over after whole words are
    // covered too. The length is also the seed.
    for (std::size_t n : {1u, 7u, 255u, 4096u, 100003u}) {
        auto data = randomBytes(n, static_cast<unsigned>(n));
        // The leading :: picks zlib's global function rather than the exporter's static one.
        auto expected = ::crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        EXPECT_EQ(ThreeMFExporter::crc32(data), expected) << n << " bytes";
    }
}

TEST(ZIPDeflate, ProducesARawStreamThatInflatesBack) {
    // Empty input gives no stream at all, so callers have to test the result before using it.
    EXPECT_FALSE(ThreeMFExporter::deflate("").has_value());
    auto text = repetitiveText(500);
    auto packed = ThreeMFExporter::deflate(text);
    ASSERT_TRUE(packed.has_value());
    ASSERT_LT(packed->size(), text.size());

    z_stream stream{};
    ASSERT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
    // The output has room for exactly the original text, so one Z_FINISH call is enough and a
    // longer result would not end with Z_STREAM_END.
    std::string out(text.size(), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(packed->data());
    stream.avail_in = static_cast<uInt>(packed->size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    inflateEnd(&stream);
    EXPECT_EQ(out, text);
}

TEST(ZIPLayout, RecordsDirectoryAndEndRecordAddUp) {
    const std::vector<ZIPFileEntry> files = {
        {"empty.txt", ""},
        {"noise.bin", randomBytes(40, 1)},
        {"3D/größe.model", repetitiveText(200)},
    };
    auto zip = ThreeMFExporter::buildZIPData(files);
    auto records = localRecords(zip);
    ASSERT_EQ(records.size(), 3u);

    // Empty data: stored, CRC 0, sizes 0.
    EXPECT_EQ(records[0].method, 0);
    EXPECT_EQ(records[0].crc, 0u);
    EXPECT_EQ(records[0].size, 0u);
    EXPECT_EQ(records[0].compressedSize, 0u);
    // Random bytes do not shrink: stored as they are.
    EXPECT_EQ(records[1].method, 0);
    EXPECT_EQ(records[1].compressedSize, 40u);
    EXPECT_EQ(zip.substr(records[1].offset + 30 + records[1].name.size(), 40), files[1].data);
    // Repetitive text shrinks: deflated.
    EXPECT_EQ(records[2].method, 8);
    EXPECT_LT(records[2].compressedSize, records[2].size);
    EXPECT_EQ(records[2].size, files[2].data.size());
    EXPECT_EQ(records[2].crc, ThreeMFExporter::crc32(files[2].data));
    // A non-ASCII name is written as UTF-8 bytes, without the UTF-8 flag.
    EXPECT_EQ(records[2].name, "3D/größe.model");
    for (const auto& r : records) EXPECT_EQ(r.flags, 0);

    std::size_t localTotal = 0;
    std::size_t directoryTotal = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        localTotal += records[i].length;
        // A central header is 46 bytes plus the name in bytes, not characters: ö and ß take two
        // each, so the third name counts 16. The directory is 3 · 46 + 9 + 9 + 16 = 172 bytes.
        directoryTotal += 46 + files[i].path.size();
    }
    // An exact sum leaves no room for extra fields, padding or an archive comment. The fixed end
    // record takes the last 22 bytes.
    ASSERT_EQ(zip.size(), localTotal + directoryTotal + 22);
    std::size_t end = zip.size() - 22;
    EXPECT_EQ(readLE32(zip, end), 0x06054B50u);
    // The end record holds the entry count twice, for this disk at 8 and in total at 10, then the
    // directory's size at 12 and its start at 16.
    EXPECT_EQ(readLE16(zip, end + 8), 3);
    EXPECT_EQ(readLE16(zip, end + 10), 3);
    EXPECT_EQ(readLE32(zip, end + 12), directoryTotal);
    EXPECT_EQ(readLE32(zip, end + 16), localTotal);

    // Each central header points at its local header.
    std::size_t at = localTotal;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(readLE32(zip, at), 0x02014B50u);
        EXPECT_EQ(readLE16(zip, at + 10), records[i].method);
        EXPECT_EQ(readLE32(zip, at + 16), records[i].crc);
        EXPECT_EQ(readLE32(zip, at + 42), records[i].offset);
        at += 46 + files[i].path.size();
    }
}

TEST(ZIPLimits, InputAPlainArchiveCannotDescribeFailsClearly) {
    // The 16-bit count value 65535 is reserved as the ZIP64 marker, so 65534 entries are the most
    // a plain archive can hold. Both sides of that limit are tried.
    std::vector<ZIPFileEntry> tooMany(65535);
    for (std::size_t i = 0; i < tooMany.size(); ++i) tooMany[i].path = std::to_string(i);
    EXPECT_THROW(ThreeMFExporter::buildZIPData(tooMany), ThreeMFExportError);
    tooMany.pop_back();
    EXPECT_NO_THROW(ThreeMFExporter::buildZIPData(tooMany));

    // The name length is a 16-bit field too, so 65536 bytes is one more than it can express.
    std::vector<ZIPFileEntry> longName = {{std::string(65536, 'n'), "x"}};
    try {
        ThreeMFExporter::buildZIPData(longName);
        FAIL() << "expected a ThreeMFExportError";
    } catch (const ThreeMFExportError& error) {
        EXPECT_NE(error.description().find("ZIP64"), std::string::npos) << error.description();
    }
}

TEST_F(ZIPContainerTest, StandardReadersListTestAndExtractTheEntries) {
    const std::vector<ZIPFileEntry> files = {
        {"[Content_Types].xml", "<Types/>"},
        {"_rels/.rels", ""},
        {"3D/3dmodel.model", repetitiveText(3000)},
        {"noise.bin", randomBytes(5000, 7)},
    };
    auto path = folder_ / "archive.zip";
    writeAll(path, ThreeMFExporter::buildZIPData(files));

    if (hasTool("unzip")) {
        EXPECT_EQ(runShell("unzip -tq " + shellQuote(path.string()) + " >/dev/null"), 0);
    }
    // Skipping here leaves the unzip result above in force, since a failure already recorded still
    // counts.
    if (!hasTool("python3")) GTEST_SKIP() << "python3 is not installed";
    auto out = folder_ / "out";
    auto listing = folder_ / "names.txt";
    // Entries are written under their index, not their name, so names with slashes need no
    // subfolders. testzip returns None only if every CRC matches.
    std::string script = "import sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "assert z.testzip() is None\n"
                         "open(sys.argv[3], 'w').write('\\n'.join(z.namelist()))\n"
                         "for i, n in enumerate(z.namelist()):\n"
                         "    open(sys.argv[2] + '/' + str(i), 'wb').write(z.read(n))\n";
    writeAll(folder_ / "check.py", script);
    // The script opens files in this folder without creating it, so it must exist first.
    std::filesystem::create_directories(out);
    ASSERT_EQ(runShell("python3 " + shellQuote((folder_ / "check.py").string()) + " " + shellQuote(path.string()) +
                       " " + shellQuote(out.string()) + " " + shellQuote(listing.string())),
              0);
    EXPECT_EQ(readAll(listing), "[Content_Types].xml\n_rels/.rels\n3D/3dmodel.model\nnoise.bin");
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(readAll(out / std::to_string(i)), files[i].data) << files[i].path;
    }
}
