/*
 * Makes random UUIDs and converts them to and from their 36-character text. toString writes upper
 * case while parse takes either case, so text in lower case comes back in upper case. parse does
 * not look at the version or variant bits.
 */
#include "Utilities/Uuid.hpp"

#include <random>

namespace brenmoor {

Uuid::Uuid() {
    // One engine per thread, seeded at that thread's first UUID, so generating needs no lock.
    thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    std::uint64_t a = engine();
    std::uint64_t b = engine();
    for (int i = 0; i < 8; ++i) {
        bytes_[i] = static_cast<std::uint8_t>(a >> (8 * i));
        bytes_[8 + i] = static_cast<std::uint8_t>(b >> (8 * i));
    }
    // Only the high four bits change: 0xAB becomes 0x4B.
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::string Uuid::toString() const {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes_[i] >> 4];
        out += hex[bytes_[i] & 0x0F];
    }
    return out;
}

std::optional<Uuid> Uuid::parse(const std::string& text) {
    // With the length fixed and each group even, text[i + 1] stays inside the text and the 32
    // digits fill exactly 16 bytes.
    if (text.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    int byte = 0;
    for (size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = nibble(text[i]);
        int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return Uuid(bytes);
}

}  // namespace brenmoor
