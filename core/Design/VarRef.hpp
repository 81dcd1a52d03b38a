#pragma once

#include <cstdint>
#include <iosfwd>

namespace brenmoor {

// A key into a design's variable table. A distinct type, so that a value can
// never be passed where a reference is meant (or the other way round): a
// number becomes a reference only through toVarRef, and back through rawRef.
enum class VarRef : std::int64_t {};

constexpr VarRef toVarRef(std::int64_t raw) { return static_cast<VarRef>(raw); }
constexpr std::int64_t rawRef(VarRef ref) { return static_cast<std::int64_t>(ref); }

// The reference `count` places after ref (references are handed out in order).
constexpr VarRef offsetRef(VarRef ref, std::int64_t count) { return toVarRef(rawRef(ref) + count); }

// A literal reference, for fixed references and tests: 12_ref.
constexpr VarRef operator""_ref(unsigned long long raw) { return toVarRef(static_cast<std::int64_t>(raw)); }

// Writes the reference's number (test messages, logs).
std::ostream& operator<<(std::ostream& stream, VarRef ref);

}  // namespace brenmoor
