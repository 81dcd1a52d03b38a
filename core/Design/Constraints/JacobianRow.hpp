#pragma once

#include <utility>
#include <vector>

#include "Design/VariableTable.hpp"

namespace brenmoor {

// One residual's partial derivatives by variable reference. Entries keep the
// order they were first written in; a row holds each reference at most once.
// Kinds choose per entry whether a repeated reference replaces (set) or adds
// up (add), as their definitions require.
class JacobianRow {
public:
    using Entry = std::pair<VarRef, double>;

    void set(VarRef ref, double value) {
        for (auto& e : entries_) {
            if (e.first == ref) {
                e.second = value;
                return;
            }
        }
        entries_.emplace_back(ref, value);
    }
    void add(VarRef ref, double value) {
        for (auto& e : entries_) {
            if (e.first == ref) {
                e.second += value;
                return;
            }
        }
        entries_.emplace_back(ref, value);
    }
    // The derivative by ref; 0 when the row does not name it.
    double operator[](VarRef ref) const {
        for (const auto& e : entries_) {
            if (e.first == ref) return e.second;
        }
        return 0.0;
    }
    bool contains(VarRef ref) const {
        for (const auto& e : entries_) {
            if (e.first == ref) return true;
        }
        return false;
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    void reserve(std::size_t n) { entries_.reserve(n); }
    // Drops every entry and keeps the storage.
    void clear() { entries_.clear(); }

private:
    std::vector<Entry> entries_;
};

}  // namespace brenmoor
