#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Constraint;
class Element2D;
class Plane3D;
class Point2D;
class Spline2D;

// What a memo of area detection's work compares: every value the work reads,
// copied exactly as 64-bit words, doubles by their bits (so -0.0 and 0.0, or
// two NaNs of other payloads, stay apart: work repeated for them costs time,
// never a wrong result). Inputs are compared word by word, which stops at the
// first difference: cheaper than hashing every word of every input made.
struct MemoInput {
    std::vector<std::uint64_t> words;
    friend bool operator==(const MemoInput&, const MemoInput&) = default;
};

// Appends values to a memo input's words.
class MemoInputWriter {
public:
    explicit MemoInputWriter(MemoInput& input) : words_(input.words) {}

    MemoInputWriter& word(std::uint64_t value) {
        words_.push_back(value);
        return *this;
    }
    MemoInputWriter& number(double value) { return word(std::bit_cast<std::uint64_t>(value)); }
    MemoInputWriter& point(const Point2& p) { return number(p.x()).number(p.y()); }
    MemoInputWriter& optionalPoint(const std::optional<Point2>& p) { return p ? word(1).point(*p) : word(0); }
    MemoInputWriter& text(const std::string& text);
    template <typename Twin>
    MemoInputWriter& identity(const Twin* twin) {
        return word(twin ? twin->objectId() : 0);
    }
    // A sketch point with its twin, whose identity ties constraints to it.
    MemoInputWriter& point(const std::shared_ptr<Point2D>& point);

    // An element's identity, kind, points and curve pieces.
    void element(const Element2D& element);
    // Its parameters (the duplicate key names them), the elements it holds,
    // the values it reads and its last error.
    void constraint(const Constraint& constraint);
    // Its identity and frame.
    void plane(const Plane3D* plane);

private:
    void spline(const Spline2D& spline);

    std::vector<std::uint64_t>& words_;
};

}  // namespace brenmoor
