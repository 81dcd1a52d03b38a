#include "Design/Export/ThreeMFModelText.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>

#include "Design/Export/ThreeMFExporter.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

constexpr const char* kCoreNamespace = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";

void appendInteger(std::string& out, std::uint64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

char* writeText(char* at, const char* text, std::size_t length) {
    std::memcpy(at, text, length);
    return at + length;
}

template <std::size_t N>
char* writeLiteral(char* at, const char (&text)[N]) {
    return writeText(at, text, N - 1);
}

// Significant digits (no trailing zero but for a lone "0") whose first digit
// has the decimal exponent `exponent`, laid out as Python's repr lays out a
// double: plain decimals with at least one digit after the point for
// exponents -4 … 15, otherwise "d.ddde±XX". Whole 16-byte blocks are copied
// where that saves a length-dependent copy: `digits` holds 16 bytes and `at`
// has room for 32. A value with digits after its point has at most nine.
char* writeLayout(char* at, const char* digits, int count, int exponent) {
    if (exponent >= -4 && exponent < 0) {
        std::memcpy(at, "0.000000", 8);  // "0." and the zeros before the first digit
        at += 1 - exponent;
        std::memcpy(at, digits, 16);
        return at + count;
    }
    if (exponent >= 0 && exponent < 16) {
        const int before = exponent + 1;  // digits before the decimal point
        std::memcpy(at, digits, 16);
        if (before >= count) {
            std::memset(at + count, '0', static_cast<std::size_t>(before - count));
            return writeLiteral(at + before, ".0");
        }
        at[before] = '.';
        std::memcpy(at + before + 1, digits + before, 8);
        return at + count + 1;
    }
    *at++ = digits[0];
    if (count > 1) {
        *at++ = '.';
        at = writeText(at, digits + 1, static_cast<std::size_t>(count - 1));
    }
    *at++ = 'e';
    *at++ = exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) *at++ = '0';
    return std::to_chars(at, at + 4, magnitude).ptr;
}

// The float's shortest round-trip text as plain to_chars gives it (fixed or
// scientific, whichever is shorter), read back into digits and the exponent
// of the first one. Those digits are at most nine for any value below 2^24,
// so they are also the double's own shortest digits.
char* writeCoordinateByText(char* at, float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    const char* p = text;
    if (*p == '-') *at++ = *p++;
    char digits[32];
    int count = 0;
    int exponent = -1;  // position of the first digit relative to the point, minus one
    bool seenPoint = false;
    bool seenDigit = false;
    for (; p < result.ptr && *p != 'e'; ++p) {
        if (*p == '.') {
            seenPoint = true;
            continue;
        }
        if (!seenDigit && *p == '0') {
            if (seenPoint) --exponent;
            continue;
        }
        if (!seenDigit) {
            seenDigit = true;
            exponent = seenPoint ? exponent : -1;
        }
        if (!seenPoint) ++exponent;
        digits[count++] = *p;
    }
    if (p < result.ptr) {  // scientific: "d.ddde±XX" gives the exponent itself
        int written = 0;
        const bool negative = p[1] == '-';
        std::from_chars(p + 2, result.ptr, written);
        exponent = negative ? -written : written;
    }
    while (count > 1 && digits[count - 1] == '0') --count;
    if (count == 0) {  // zero
        digits[count++] = '0';
        exponent = 0;
    }
    return writeLayout(at, digits, count, exponent);
}

constexpr std::uint64_t kPowersOfTen[] = {
    1,         10,         100,         1000,         10000,         100000,         1000000,         10000000,
    100000000, 1000000000, 10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000, 1000000000000000};
// 10^-7 … 10^8 as the nearest doubles: no float lies between one of them
// and the power itself (checked over every float of the range below).
constexpr double kDecimalThresholds[] = {
    1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

struct ShortestDigits {
    std::uint64_t digits;  // without trailing zeros
    int count;             // of digits
    int exponent;          // decimal exponent of the first digit
};

// The shortest digits that read back to a positive float in [2^-20, 2^24)
// (where the vertices of a model lie), the closest of them to the value
// where several are as short, ties to even: the digits to_chars gives, got
// without its text. The value is scaled exactly, in 128 bits, to nine
// digits before the point, with the bounds of the interval that reads back
// to it; digits are dropped from the end while that interval still holds a
// number ending there. Nullopt outside that range.
std::optional<ShortestDigits> shortestDigits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t biased = (bits >> 23) & 0xFFu;
    const std::uint32_t fraction = bits & 0x7FFFFFu;
    const int binaryExponent = static_cast<int>(biased) - 150;  // value = significand * 2^binaryExponent
    if (biased == 0 || binaryExponent < -43 || binaryExponent > 0 || (bits >> 31) != 0) return std::nullopt;
    const std::uint64_t significand = fraction | (1u << 23);
    // floor(log10(value)): from the binary exponent, one too small at most.
    int decimal = ((binaryExponent + 23) * 78913) >> 18;
    decimal += static_cast<double>(value) >= kDecimalThresholds[decimal + 8];
    const int scale = 8 - decimal;  // value * 10^scale lies in [10^8, 10^9)

    // The value and its interval's bounds (halfway to the neighbours; a
    // power of two has its lower neighbour twice as close) in units of
    // 2^(binaryExponent - 2) times 10^-scale.
    using U128 = unsigned __int128;
    const std::uint64_t power = kPowersOfTen[scale];
    const U128 center = U128(4 * significand) * power;
    const U128 upper = center + 2 * U128(power);
    const U128 lower = center - (fraction == 0 ? U128(power) : 2 * U128(power));
    const int shift = 2 - binaryExponent;
    const U128 mask = (U128(1) << shift) - 1;
    std::uint64_t high = static_cast<std::uint64_t>(upper >> shift);
    std::uint64_t low = static_cast<std::uint64_t>(lower >> shift) + ((lower & mask) != 0);
    // A bound reads back to the even significand: it belongs to an odd one's
    // interval only when not met exactly.
    if (significand & 1) {
        high -= (upper & mask) == 0;
        low += (lower & mask) == 0;
    }
    std::uint64_t whole = static_cast<std::uint64_t>(center >> shift);
    const U128 rest = center & mask;
    int dropped = 0;
    unsigned lastDropped = 0;
    bool zeroBelow = rest == 0;
    while (high / 10 >= (low + 9) / 10) {
        high /= 10;
        low = (low + 9) / 10;
        zeroBelow = zeroBelow && lastDropped == 0;
        lastDropped = static_cast<unsigned>(whole % 10);
        whole /= 10;
        ++dropped;
    }
    const bool up = dropped == 0 ? rest > (U128(1) << (shift - 1)) || (rest == (U128(1) << (shift - 1)) && (whole & 1))
                                 : lastDropped > 5 || (lastDropped == 5 && (!zeroBelow || (whole & 1)));
    // Nine digits less those dropped, but for an interval that holds the next
    // power of ten, where all nine are dropped and 1 is left: a carry to any
    // other power of ten would have let one more digit be dropped.
    const std::uint64_t digits = std::clamp(whole + up, low, high);
    if (dropped == 9) return ShortestDigits{digits, 1, decimal + 1};
    return ShortestDigits{digits, 9 - dropped, decimal};
}

constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// The `count` digits of `value`, which has that many, at `at`.
void writeDigits(char* at, std::uint64_t value, int count) {
    char* end = at + count;
    for (; value >= 100; value /= 100) {
        end -= 2;
        std::memcpy(end, kDigitPairs + 2 * (value % 100), 2);
    }
    if (value >= 10) {
        std::memcpy(end - 2, kDigitPairs + 2 * value, 2);
    } else {
        end[-1] = static_cast<char>('0' + value);
    }
}

// The float's shortest round-trip text (as plain to_chars gives it) laid out
// as Python's repr lays out the double that text reads as. `at` has room for
// 32 bytes.
char* writeCoordinate(char* at, float value) {
    if (std::signbit(value)) {
        *at++ = '-';
        value = -value;
    }
    if (value == 0) return writeLiteral(at, "0.0");
    const auto shortest = shortestDigits(value);
    if (!shortest) return writeCoordinateByText(at, value);
    char digits[16];
    writeDigits(digits, shortest->digits, shortest->count);
    return writeLayout(at, digits, shortest->count, shortest->exponent);
}

}  // namespace

void appendCoordinate(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += NumericFormatting::pythonRepr(value);
        return;
    }
    char buffer[32];
    out.append(buffer, writeCoordinate(buffer, value));
}

namespace {

char* writeIndex(char* at, std::uint32_t value) { return std::to_chars(at, at + 10, value).ptr; }

// Lines go into a block on the stack and the block into the text: one
// append per few dozen lines instead of one per line.
class LineBlock {
public:
    // The longest line either writer below makes.
    static constexpr std::size_t longestLine = 128;

    explicit LineBlock(std::string& out) : out_(out) {}
    ~LineBlock() { flush(); }
    LineBlock(const LineBlock&) = delete;
    LineBlock& operator=(const LineBlock&) = delete;

    // Room for one line; `done` takes its end.
    char* line() {
        if (static_cast<std::size_t>(std::end(block_) - at_) < longestLine) flush();
        return at_;
    }
    void done(char* end) { at_ = end; }
    void flush() {
        out_.append(block_, at_);
        at_ = block_;
    }

private:
    std::string& out_;
    char block_[16384];
    char* at_ = block_;
};

void appendVertexLine(LineBlock& block, const Eigen::Vector3f& p, std::string& out) {
    if (!p.allFinite()) {
        // Never in a package (the writer refuses such meshes).
        block.flush();
        out += "\n          <vertex x=\"";
        appendCoordinate(out, p.x());
        out += "\" y=\"";
        appendCoordinate(out, p.y());
        out += "\" z=\"";
        appendCoordinate(out, p.z());
        out += "\" />";
        return;
    }
    char* at = writeLiteral(block.line(), "\n          <vertex x=\"");
    at = writeCoordinate(at, p.x());
    at = writeLiteral(at, "\" y=\"");
    at = writeCoordinate(at, p.y());
    at = writeLiteral(at, "\" z=\"");
    at = writeCoordinate(at, p.z());
    block.done(writeLiteral(at, "\" />"));
}

void appendTriangleLine(LineBlock& block, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (ThreeMFExporter::namesOneVertexTwice(a, b, c)) return;
    char* at = writeLiteral(block.line(), "\n          <triangle v1=\"");
    at = writeIndex(at, a);
    at = writeLiteral(at, "\" v2=\"");
    at = writeIndex(at, b);
    at = writeLiteral(at, "\" v3=\"");
    at = writeIndex(at, c);
    block.done(writeLiteral(at, "\" />"));
}

struct Material {
    std::string hex;
    std::string name;
};

// A mesh reaches export from the meshing threads through the cache and the
// bodies: every triangle must name three of its own vertices, or the file
// would point past its vertex list. (An incomplete trailing triple is left
// out when written.)
bool trianglesNameTheirVertices(const ExtrudedMesh& mesh) {
    const std::size_t vertexCount = mesh.vertices.size();
    const auto end = mesh.indices.begin() + static_cast<std::ptrdiff_t>(mesh.triangleCount() * 3);
    return std::all_of(mesh.indices.begin(), end, [vertexCount](std::uint32_t index) { return index < vertexCount; });
}

}  // namespace

ThreeMFModelText::ThreeMFModelText(const std::vector<MeshExportEntry>& entries, bool eachPositionOnce)
    : entries_(entries) {
    coalesced_.reserve(entries.size());
    meshes_.reserve(entries.size());
    for (const auto& entry : entries) {
        const auto& copy =
            coalesced_.emplace_back(eachPositionOnce ? std::nullopt : ThreeMFExporter::coalescedIfRepeated(entry.mesh));
        meshes_.push_back(copy ? &*copy : &entry.mesh);
        BRENMOOR_CHECK(trianglesNameTheirVertices(*meshes_.back()), "a mesh handed to export names a missing vertex");
    }

    std::vector<Material> materials;
    std::unordered_map<std::string, std::size_t> materialIndex;
    const std::uint64_t groupId = entries.size() + 1;

    objectOpenings_.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        std::string& opening = objectOpenings_.emplace_back("\n    <object id=\"");
        appendInteger(opening, i + 1);
        opening += "\" type=\"model\" name=\"";
        opening += ThreeMFExporter::escapeXML(entry.name);
        opening += '"';
        if (entry.color) {
            std::string hex = entry.color->hexString();
            auto [it, added] = materialIndex.try_emplace(hex, materials.size());
            if (added) materials.push_back({hex, entry.name});
            opening += " pid=\"";
            appendInteger(opening, groupId);
            opening += "\" pindex=\"";
            appendInteger(opening, it->second);
            opening += '"';
        }
        opening += ">\n      <mesh>\n        <vertices>";
    }

    head_ =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" xml:lang=\"en-US\"\n       xmlns=\"";
    head_ += kCoreNamespace;
    head_ += "\">\n  <resources>";
    if (!materials.empty()) {
        head_ += "\n    <basematerials id=\"";
        appendInteger(head_, groupId);
        head_ += "\">";
        for (const auto& material : materials) {
            head_ += "\n      <base name=\"";
            head_ += ThreeMFExporter::escapeXML(material.name);
            head_ += "\" displaycolor=\"";
            head_ += material.hex;
            head_ += "\" />";
        }
        head_ += "\n    </basematerials>";
    }

    tail_ = "\n  </resources>\n  <build>";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        tail_ += "\n    <item objectid=\"";
        appendInteger(tail_, i + 1);
        tail_ += "\" />";
    }
    tail_ += "\n  </build>\n</model>\n";

    entryStart_.reserve(entries.size() + 1);
    std::size_t line = 1;
    for (const ExtrudedMesh* mesh : meshes_) {
        entryStart_.push_back(line);
        line += mesh->vertices.size() + mesh->indices.size() / 3 + 3;
    }
    entryStart_.push_back(line);
    lineCount_ = line + 1;
}

void ThreeMFModelText::append(std::string& out, std::size_t first, std::size_t last) const {
    last = std::min(last, lineCount_);
    if (first >= last) return;
    if (first == 0) {
        out += head_;
        ++first;
    }
    // The entry holding `first`, then each entry up to `last`.
    auto entry =
        static_cast<std::size_t>(std::upper_bound(entryStart_.begin(), entryStart_.end(), first) - entryStart_.begin());
    entry = entry == 0 ? 0 : entry - 1;
    for (; entry < entries_.size() && first < last; ++entry) {
        const std::size_t end = std::min(last, entryStart_[entry + 1]);
        if (first < end) appendEntryLines(out, entry, first - entryStart_[entry], end - entryStart_[entry]);
        first = std::max(first, end);
    }
    if (last == lineCount_ && first < last) out += tail_;
}

void ThreeMFModelText::appendEntryLines(std::string& out, std::size_t entry, std::size_t first,
                                        std::size_t last) const {
    const auto& vertices = meshes_[entry]->vertices;
    const auto& indices = meshes_[entry]->indices;
    const std::size_t vertexCount = vertices.size();
    const std::size_t triangleCount = indices.size() / 3;
    // Local lines: 0 opening, 1 … V vertices, V + 1 middle, V + 2 … V + T + 1
    // triangles, V + T + 2 closing.
    if (first == 0) {
        out += objectOpenings_[entry];
        ++first;
    }
    if (first <= vertexCount && first < last) {
        const std::size_t end = std::min(last, vertexCount + 1);
        LineBlock block(out);
        for (; first < end; ++first) appendVertexLine(block, vertices[first - 1], out);
    }
    if (first == vertexCount + 1 && first < last) {
        out += "\n        </vertices>\n        <triangles>";
        ++first;
    }
    if (first < last && first <= vertexCount + 1 + triangleCount) {
        const std::size_t end = std::min(last, vertexCount + 2 + triangleCount);
        LineBlock block(out);
        for (std::size_t t = first - vertexCount - 2; t + vertexCount + 2 < end; ++t) {
            appendTriangleLine(block, indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]);
        }
        first = end;
    }
    if (first < last) out += "\n        </triangles>\n      </mesh>\n    </object>";
}

}  // namespace brenmoor
