#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace brenmoor {

// An integer key into a design's variable table.
using VarRef = std::int64_t;

// The design's variable values keyed by reference. References are handed out
// densely from 0 and never reused, so a flat array with a presence mark per
// slot serves as the map and keeps the solver's reads cheap.
class VariableTable {
public:
    std::optional<double> find(VarRef ref) const {
        if (ref < 0 || static_cast<std::size_t>(ref) >= present_.size() || !present_[ref]) return std::nullopt;
        return values_[ref];
    }
    double valueOrZero(VarRef ref) const {
        if (ref < 0 || static_cast<std::size_t>(ref) >= present_.size() || !present_[ref]) return 0.0;
        return values_[ref];
    }
    bool contains(VarRef ref) const {
        return ref >= 0 && static_cast<std::size_t>(ref) < present_.size() && present_[ref];
    }
    void set(VarRef ref, double value) {
        if (ref < 0) return;  // references are never negative; nothing to store
        auto index = static_cast<std::size_t>(ref);
        if (index >= present_.size()) {
            present_.resize(index + 1, false);
            values_.resize(index + 1, 0.0);
        }
        if (!present_[index]) ++count_;
        present_[index] = true;
        values_[index] = value;
    }
    bool erase(VarRef ref) {
        if (!contains(ref)) return false;
        present_[ref] = false;
        values_[ref] = 0.0;
        --count_;
        return true;
    }
    void clear() {
        values_.clear();
        present_.clear();
        count_ = 0;
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The references held, ascending.
    std::vector<VarRef> keys() const {
        std::vector<VarRef> out;
        out.reserve(count_);
        for (std::size_t i = 0; i < present_.size(); ++i) {
            if (present_[i]) out.push_back(static_cast<VarRef>(i));
        }
        return out;
    }
    friend bool operator==(const VariableTable& a, const VariableTable& b) {
        if (a.count_ != b.count_) return false;
        for (auto ref : a.keys()) {
            if (b.find(ref) != a.find(ref)) return false;
        }
        return true;
    }

private:
    std::vector<double> values_;
    std::vector<bool> present_;
    std::size_t count_ = 0;
};

}  // namespace brenmoor
