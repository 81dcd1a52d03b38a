/*
 * A value type of 16 bytes that can be compared, ordered and used as a key in hashed containers.
 */
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace brenmoor {

// A random (version 4) UUID, written in upper case like "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
class Uuid {
public:
    Uuid();  // a new random UUID
    static Uuid generate() { return Uuid(); }
    static std::optional<Uuid> parse(const std::string& text);

    std::string toString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    // Compares byte by byte from the first, which is also the order of the toString texts.
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    // Takes the bytes as they are; parse builds its result through it.
    explicit Uuid(std::array<std::uint8_t, 16> bytes) : bytes_(bytes) {}
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace brenmoor

template <>
struct std::hash<brenmoor::Uuid> {
    std::size_t operator()(const brenmoor::Uuid& uuid) const noexcept {
        std::size_t h = 0;
        // Overflow wraps, as the type is unsigned.
        for (auto b : uuid.bytes()) h = h * 131 + b;
        return h;
    }
};
