#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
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

// Appends values to a memo input's words, or compares them with a kept
// input's words as they come: a memo asked again for a long outline finds its
// entry without building the input a second time (some 16 MB at 100,000
// pieces).
class MemoInputWriter {
public:
    explicit MemoInputWriter(MemoInput& input) : words_(&input.words) {}
    static MemoInputWriter comparingWith(const MemoInput& kept) { return MemoInputWriter(&kept.words); }

    // Comparing: whether the words written so far differ from the kept ones;
    // the rest of a long input then need not be written. Never when appending.
    bool differs() const { return !same_; }
    // Comparing: whether the words written are the kept ones, all of them.
    bool matched() const { return same_ && kept_ != nullptr && at_ == kept_->size(); }
    // Appending: room for count more words, growing as push_back would, so
    // that a long element grows the words once instead of doubling them again
    // and again.
    void reserveMore(std::size_t count) {
        if (!words_ || words_->capacity() - words_->size() >= count) return;
        words_->reserve(std::max(words_->size() + count, 2 * words_->capacity()));
    }

    MemoInputWriter& word(std::uint64_t value) {
        if (words_) {
            words_->push_back(value);
        } else {
            same_ = same_ && at_ < kept_->size() && (*kept_)[at_] == value;
            ++at_;
        }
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

    explicit MemoInputWriter(const std::vector<std::uint64_t>* kept) : kept_(kept) {}

    std::vector<std::uint64_t>* words_ = nullptr;
    const std::vector<std::uint64_t>* kept_ = nullptr;
    std::size_t at_ = 0;
    bool same_ = true;
};

}  // namespace brenmoor
