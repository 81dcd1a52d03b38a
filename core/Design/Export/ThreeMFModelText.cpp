#include "Design/Export/ThreeMFModelText.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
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

// The float's shortest round-trip text (as plain to_chars gives it: fixed
// or scientific, whichever is shorter) laid out as Python's repr lays out the
// double that text reads as: plain decimals with at least one digit after the
// point for exponents -4 … 15, otherwise "d.ddde±XX". Those digits are at
// most nine, so they are also the double's own shortest digits.
char* writeCoordinate(char* at, float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    const char* p = text;
    if (*p == '-') *at++ = *p++;
    // Significant digits and the decimal exponent of the first one.
    char digits[32];
    std::size_t count = 0;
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
    const bool negativeExponent = exponent < 0;

    if (exponent >= -4 && exponent < 16) {
        const int point = exponent + 1;  // digits before the decimal point
        if (point <= 0) {
            at = writeLiteral(at, "0.");
            for (int k = point; k < 0; ++k) *at++ = '0';
            return writeText(at, digits, count);
        }
        const auto before = static_cast<std::size_t>(point);
        if (before >= count) {
            at = writeText(at, digits, count);
            for (std::size_t k = count; k < before; ++k) *at++ = '0';
            return writeLiteral(at, ".0");
        }
        at = writeText(at, digits, before);
        *at++ = '.';
        return writeText(at, digits + before, count - before);
    }
    *at++ = digits[0];
    if (count > 1) {
        *at++ = '.';
        at = writeText(at, digits + 1, count - 1);
    }
    *at++ = 'e';
    *at++ = negativeExponent ? '-' : '+';
    const int magnitude = std::abs(exponent);
    if (magnitude < 10) *at++ = '0';
    return std::to_chars(at, at + 4, magnitude).ptr;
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

ThreeMFModelText::ThreeMFModelText(const std::vector<MeshExportEntry>& entries) : entries_(entries) {
    coalesced_.reserve(entries.size());
    meshes_.reserve(entries.size());
    for (const auto& entry : entries) {
        const auto& copy = coalesced_.emplace_back(ThreeMFExporter::coalescedIfRepeated(entry.mesh));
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
