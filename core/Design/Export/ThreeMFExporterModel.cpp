// The three text parts of a 3MF package.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "Design/Export/ThreeMFExporter.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor::ThreeMFExporter {

namespace {

constexpr const char* kCoreNamespace = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";
constexpr const char* kContentTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kModelRelationshipType = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";

void appendInteger(std::string& out, std::uint64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// One step of UTF-8 decoding by Unicode's table of well-formed byte
// sequences (no overlong forms, no surrogates, nothing past U+10FFFF).
struct Utf8Step {
    std::size_t length = 1;  // bytes taken: the character, or the maximal ill-formed part
    bool valid = false;
    char32_t code = 0;
};

Utf8Step decodeUtf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {1, true, lead};
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    char32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        // One replacement covers the lead and the continuation bytes that
        // still fitted, as decoders with replacement count them.
        if (at + k >= text.size() || byte(k) < low || byte(k) > high) return {k, false, 0};
        code = (code << 6) | (byte(k) & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {length, true, code};
}

// Whether XML 1.0 allows the character in a document: C0 controls other than
// tab, line feed and carriage return, U+FFFE and U+FFFF are not characters
// of XML.
bool isXMLCharacter(char32_t code) {
    if (code < 0x20) return code == 0x09 || code == 0x0A || code == 0x0D;
    return code != 0xFFFE && code != 0xFFFF;
}

struct Material {
    std::string hex;
    std::string name;
};

// An upper bound of the model's length, so the text never reallocates (a
// reallocation would briefly hold the model twice). Reserved pages that are
// never written cost no memory.
std::size_t modelLengthBound(const std::vector<MeshExportEntry>& entries) {
    // Fixed text plus three coordinates of at most 19 characters ("-1234567900000000.0").
    constexpr std::size_t vertexLine = 36 + 3 * 19;
    std::size_t bound = 1024;
    for (const auto& entry : entries) {
        std::uint32_t largest = 0;
        for (auto i : entry.mesh.indices) largest = std::max(largest, i);
        std::size_t indexDigits = 1;
        for (auto n = largest; n >= 10; n /= 10) ++indexDigits;
        const std::size_t nameBound = 6 * entry.name.size();
        bound += 2 * (nameBound + 96) + 256 + entry.mesh.vertices.size() * vertexLine +
                 entry.mesh.indices.size() / 3 * (41 + 3 * indexDigits);
    }
    return bound;
}

}  // namespace

std::string escapeXML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = decodeUtf8(text, at);
        if (!step.valid || !isXMLCharacter(step.code)) {
            // A strict reader refuses the whole part for one such character.
            out += kReplacementCharacter;
        } else {
            switch (text[at]) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                default: out.append(text, at, step.length);
            }
        }
        at += step.length;
    }
    return out;
}

std::string formatCoordinate(float value) {
    if (!std::isfinite(value)) return NumericFormatting::pythonRepr(value);
    // The float's shortest digits, read as a double, keep exactly those
    // digits as the double's shortest form; pythonRepr then lays them out
    // ("10.0", "-0.0", "1e-05").
    char buffer[32];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double widened = 0;
    std::from_chars(buffer, written.ptr, widened);
    return NumericFormatting::pythonRepr(widened);
}

std::string buildModelXML(const std::vector<MeshExportEntry>& entries) {

    std::vector<Material> materials;
    std::unordered_map<std::string, std::size_t> materialIndex;
    std::vector<std::optional<std::size_t>> colourPosition;
    for (const auto& entry : entries) {
        if (!entry.color) {
            colourPosition.emplace_back();
            continue;
        }
        std::string hex = entry.color->hexString();
        auto [it, added] = materialIndex.try_emplace(hex, materials.size());
        if (added) materials.push_back({hex, entry.name});
        colourPosition.emplace_back(it->second);
    }
    const std::uint64_t groupId = entries.size() + 1;

    std::string xml;
    xml.reserve(modelLengthBound(entries));
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" xml:lang=\"en-US\"\n       xmlns=\"";
    xml += kCoreNamespace;
    xml += "\">\n  <resources>";
    if (!materials.empty()) {
        xml += "\n    <basematerials id=\"";
        appendInteger(xml, groupId);
        xml += "\">";
        for (const auto& material : materials) {
            xml += "\n      <base name=\"";
            xml += escapeXML(material.name);
            xml += "\" displaycolor=\"";
            xml += material.hex;
            xml += "\" />";
        }
        xml += "\n    </basematerials>";
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        xml += "\n    <object id=\"";
        appendInteger(xml, i + 1);
        xml += "\" type=\"model\" name=\"";
        xml += escapeXML(entry.name);
        xml += '"';
        if (colourPosition[i]) {
            xml += " pid=\"";
            appendInteger(xml, groupId);
            xml += "\" pindex=\"";
            appendInteger(xml, *colourPosition[i]);
            xml += '"';
        }
        xml += ">\n      <mesh>\n        <vertices>";
        for (const auto& v : entry.mesh.vertices) {
            xml += "\n          <vertex x=\"";
            xml += formatCoordinate(v.x());
            xml += "\" y=\"";
            xml += formatCoordinate(v.y());
            xml += "\" z=\"";
            xml += formatCoordinate(v.z());
            xml += "\" />";
        }
        xml += "\n        </vertices>\n        <triangles>";
        const auto& indices = entry.mesh.indices;
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            if (indices[t] == indices[t + 1] || indices[t + 1] == indices[t + 2] || indices[t] == indices[t + 2]) {
                continue;
            }
            xml += "\n          <triangle v1=\"";
            appendInteger(xml, indices[t]);
            xml += "\" v2=\"";
            appendInteger(xml, indices[t + 1]);
            xml += "\" v3=\"";
            appendInteger(xml, indices[t + 2]);
            xml += "\" />";
        }
        xml += "\n        </triangles>\n      </mesh>\n    </object>";
    }
    xml += "\n  </resources>\n  <build>";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        xml += "\n    <item objectid=\"";
        appendInteger(xml, i + 1);
        xml += "\" />";
    }
    xml += "\n  </build>\n</model>\n";
    return xml;
}

std::string buildContentTypesXML() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types xmlns=\"";
    xml += kContentTypesNamespace;
    xml +=
        "\">\n  <Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" />"
        "\n  <Default Extension=\"model\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\" />"
        "\n</Types>";
    return xml;
}

std::string buildRelsXML() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"";
    xml += kRelationshipsNamespace;
    xml += "\">\n  <Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\"\n                Type=\"";
    xml += kModelRelationshipType;
    xml += "\" />\n</Relationships>";
    return xml;
}

}  // namespace brenmoor::ThreeMFExporter
