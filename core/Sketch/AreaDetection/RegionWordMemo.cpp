#include "Sketch/AreaDetection/RegionWordMemo.hpp"

#include <algorithm>
#include <unordered_set>
#include <variant>

#include "Sketch/Elements/Element2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor {

namespace {

// What a word reads of a piece: its curve, its ends and its element (its
// grid keys and tangent marks play no part).
void writePiece(MemoInputWriter& out, const BoundarySegment& piece) {
    out.word(piece.kind.index()).point(piece.fromPoint).point(piece.toPoint);
    std::visit(Overloaded{
                   [&](const BoundaryCircleArc& arc) {
                       out.point(arc.center).number(arc.radius).number(arc.startAngle).number(arc.endAngle);
                       out.word(arc.clockwise);
                   },
                   [&](const BoundaryEllipseArc& arc) {
                       out.point(arc.center).number(arc.semiMajor).number(arc.semiMinor).number(arc.rotation);
                       out.number(arc.startAngle).number(arc.endAngle).word(arc.clockwise);
                   },
                   [&](const BoundaryCubicBezier& bezier) { out.point(bezier.control1).point(bezier.control2); },
                   [&](const BoundaryLine&) {},
               },
               piece.kind);
    out.word(piece.sourceElementID.has_value()).word(piece.sourceElementID.value_or(0));
}

// What a word reads of an element: its identity (one object, so one type)
// and kind, a line's ends, a spline's closure and pieces.
void writeElement(MemoInputWriter& out, const Element2D& element) {
    out.word(element.objectId()).word(static_cast<std::uint64_t>(element.kind()));
    if (const auto* line = elementAs<Line2D>(&element)) {
        out.point(line->point1 ? line->point1->p : Point2(0, 0)).point(line->point2 ? line->point2->p : Point2(0, 0));
    } else if (const auto* spline = elementAs<Spline2D>(&element)) {
        const auto& pieces = spline->segments();
        out.word(spline->isClosed()).word(pieces.size());
        for (const auto& piece : pieces) out.point(piece.p0).point(piece.p1).point(piece.p2).point(piece.p3);
    }
}

}  // namespace

bool RegionWordMemo::keeps(const Chain& chain) {
    return std::any_of(chain.begin(), chain.end(), [](const BoundarySegment& piece) {
        return std::holds_alternative<BoundaryCubicBezier>(piece.kind);
    });
}

namespace {

void writeInput(MemoInputWriter& out, const RegionWordMemo::Chain& chain, bool canonicalClockwise,
                const RegionBoundaryWord::ElementLookup& elementOf) {
    out.word(canonicalClockwise).word(chain.size());
    for (const auto& piece : chain) {
        if (out.differs()) return;
        writePiece(out, piece);
    }
    // Each element named once, in the order the pieces first name it; a
    // spline's pieces mostly follow each other.
    std::unordered_set<ObjectId> written;
    std::optional<ObjectId> previous;
    for (const auto& piece : chain) {
        if (out.differs()) return;
        const auto id = piece.sourceElementID;
        if (!id || id == previous) continue;
        previous = id;
        if (!written.insert(*id).second) continue;
        if (const Element2D* element = elementOf(*id)) {
            out.word(1);
            writeElement(out, *element);
        } else {
            out.word(0).word(*id);
        }
    }
}

}  // namespace

MemoInput RegionWordMemo::inputOf(const Chain& chain, bool canonicalClockwise,
                                  const RegionBoundaryWord::ElementLookup& elementOf) {
    MemoInput input;
    // Room for the pieces' words and their spline's, without regrowing.
    input.words.reserve(20 * chain.size() + 16);
    MemoInputWriter out(input);
    writeInput(out, chain, canonicalClockwise, elementOf);
    return input;
}

std::optional<RegionWordMemo::Word> RegionWordMemo::word(const Chain& chain, bool canonicalClockwise,
                                                         const RegionBoundaryWord::ElementLookup& elementOf) {
    if (!keeps(chain)) return RegionBoundaryWord::word(chain, canonicalClockwise, elementOf);
    if (auto kept = entries_.findWritten(
            [&](MemoInputWriter& out) { writeInput(out, chain, canonicalClockwise, elementOf); })) {
        return std::move(*kept);
    }
    MemoInput input = inputOf(chain, canonicalClockwise, elementOf);
    // A read stopped half-way throws and keeps nothing.
    auto word = RegionBoundaryWord::word(chain, canonicalClockwise, elementOf);
    entries_.keep(std::move(input), word);
    return word;
}

}  // namespace brenmoor
