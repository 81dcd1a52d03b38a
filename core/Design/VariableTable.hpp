#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "Design/VarRef.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

// The design's variable values keyed by reference. The design hands out
// references densely from 0 and never reuses them, so those live in a flat
// array with a presence mark per slot, which keeps the solver's reads cheap.
// Any other reference (negative, or beyond the end of the array, as a script
// may name) lives in an ordered map, so no reference allocates more than its
// own entry. Invariant: the map holds no key inside the array's range.
class VariableTable {
public:
    std::optional<double> find(VarRef ref) const {
        if (const double* slot = lookup(ref)) return *slot;
        return std::nullopt;
    }
    double valueOrZero(VarRef ref) const {
        const double* slot = lookup(ref);
        return slot ? *slot : 0.0;
    }
    bool contains(VarRef ref) const { return lookup(ref) != nullptr; }
    void set(VarRef ref, double value) {
        const auto raw = rawRef(ref);
        if (inDenseRange(raw)) {
            auto index = static_cast<std::size_t>(raw);
            if (!present_[index]) ++count_;
            present_[index] = true;
            values_[index] = value;
            return;
        }
        if (raw == static_cast<std::int64_t>(values_.size())) {
            appendDense(value);
            return;
        }
        auto [it, inserted] = sparse_.insert_or_assign(raw, value);
        if (inserted) ++count_;
    }
    bool erase(VarRef ref) {
        const auto raw = rawRef(ref);
        if (inDenseRange(raw)) {
            auto index = static_cast<std::size_t>(raw);
            if (!present_[index]) return false;
            present_[index] = false;
            values_[index] = 0.0;
            BRENMOOR_CHECK(count_ > 0, "the variable count covers every slot");
            --count_;
            return true;
        }
        if (sparse_.erase(raw) == 0) return false;
        BRENMOOR_CHECK(count_ > 0, "the variable count covers every entry");
        --count_;
        return true;
    }
    void clear() {
        values_.clear();
        present_.clear();
        sparse_.clear();
        count_ = 0;
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The references held, ascending.
    std::vector<VarRef> keys() const {
        std::vector<VarRef> out;
        out.reserve(count_);
        auto it = sparse_.begin();
        for (; it != sparse_.end() && it->first < 0; ++it) out.push_back(toVarRef(it->first));
        for (std::size_t i = 0; i < present_.size(); ++i) {
            if (present_[i]) out.push_back(toVarRef(static_cast<std::int64_t>(i)));
        }
        for (; it != sparse_.end(); ++it) out.push_back(toVarRef(it->first));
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
    bool inDenseRange(std::int64_t raw) const { return raw >= 0 && raw < static_cast<std::int64_t>(values_.size()); }

    const double* lookup(VarRef ref) const {
        const auto raw = rawRef(ref);
        if (inDenseRange(raw)) {
            auto index = static_cast<std::size_t>(raw);
            return present_[index] ? &values_[index] : nullptr;
        }
        if (sparse_.empty()) return nullptr;
        auto it = sparse_.find(raw);
        return it == sparse_.end() ? nullptr : &it->second;
    }

    // Grows the array by one slot, then takes over any map entries the
    // grown range now covers, keeping the invariant.
    void appendDense(double value) {
        BRENMOOR_CHECK(values_.size() == present_.size(), "every dense slot has its presence flag");
        values_.push_back(value);
        present_.push_back(true);
        ++count_;
        while (!sparse_.empty()) {
            auto it = sparse_.find(static_cast<std::int64_t>(values_.size()));
            if (it == sparse_.end()) break;
            values_.push_back(it->second);
            present_.push_back(true);
            sparse_.erase(it);
        }
    }

    std::vector<double> values_;
    std::vector<bool> present_;
    std::map<std::int64_t, double> sparse_;
    std::size_t count_ = 0;
};

}  // namespace brenmoor
