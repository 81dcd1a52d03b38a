// The fixed package parts and the text helpers of the model part.
#include "Design/Export/ThreeMFExporter.hpp"
#include "Design/Export/ThreeMFModelText.hpp"
#include "Utilities/Utf8.hpp"

namespace brenmoor::ThreeMFExporter {

namespace {

constexpr const char* kContentTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kModelRelationshipType = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";

// Whether XML 1.0 allows the character in a document: C0 controls other than
// tab, line feed and carriage return, U+FFFE and U+FFFF are not characters
// of XML.
bool isXMLCharacter(char32_t code) {
    if (code < 0x20) return code == 0x09 || code == 0x0A || code == 0x0D;
    return code != 0xFFFE && code != 0xFFFF;
}

}  // namespace

std::string escapeXML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        // Bytes that are not UTF-8 read as U+FFFD, one per byte.
        const char32_t code = Utf8::decode(text, at);
        switch (code) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // A strict reader refuses the whole part for one such character.
                if (code == 0xFFFD || !isXMLCharacter(code)) {
                    Utf8::append(out, 0xFFFD);
                } else {
                    out.append(text, start, at - start);
                }
        }
    }
    return out;
}

std::string formatCoordinate(float value) {
    std::string text;
    appendCoordinate(text, value);
    return text;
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
