#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace brenmoor {

// The text of one case of an enumeration: what scripts, settings and logs
// write for it.
template <typename E>
struct EnumText {
    E value;
    std::string_view text;
};

// One table per enumeration, specialised beside the enumeration:
//
//     template <>
//     struct EnumTextTable<BlendMode> {
//         static constexpr EnumText<BlendMode> entries[] = {
//             {BlendMode::sharp, "sharp"}, {BlendMode::smooth, "smooth"}, {BlendMode::chamfer, "chamfer"}};
//     };
//
// The table lists every case once, in declaration order, and the cases are
// numbered 0, 1, 2, …: `rawValue` indexes it directly, and the compile-time
// check below refuses a table that misses a case, so a new case cannot go
// without its text.
template <typename E>
struct EnumTextTable;

template <typename E>
concept HasEnumText = std::is_enum_v<E> && requires {
    EnumTextTable<E>::entries;
};

namespace detail {

// Whether V is one of the enumeration's named cases. Compilers spell a named
// value as `Type::name` in the function's signature text and an unnamed one as
// `(Type)3`.
template <auto V>
constexpr bool isNamedEnumValue() {
#if defined(__clang__) || defined(__GNUC__)
    constexpr std::string_view signature = __PRETTY_FUNCTION__;
    constexpr std::string_view marker = "V = ";
    constexpr std::size_t at = signature.find(marker);
    return at != std::string_view::npos && signature[at + marker.size()] != '(';
#else
    return false;  // no way to tell: the check below then only tests the numbering
#endif
}

template <typename E>
constexpr bool coversEveryCase() {
    constexpr auto& entries = EnumTextTable<E>::entries;
    constexpr std::size_t count = std::extent_v<std::remove_reference_t<decltype(entries)>>;
    using Underlying = std::underlying_type_t<E>;
    for (std::size_t i = 0; i < count; ++i) {
        if (static_cast<Underlying>(entries[i].value) != static_cast<Underlying>(i)) return false;
        if (entries[i].text.empty()) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (entries[j].text == entries[i].text) return false;
        }
    }
    return !isNamedEnumValue<static_cast<E>(count)>();
}

}  // namespace detail

// Every case, in declaration order.
template <HasEnumText E>
constexpr auto allCases() {
    constexpr auto& entries = EnumTextTable<E>::entries;
    constexpr std::size_t count = std::extent_v<std::remove_reference_t<decltype(entries)>>;
    std::array<E, count> cases{};
    for (std::size_t i = 0; i < count; ++i) cases[i] = entries[i].value;
    return cases;
}

// The case's text from its table.
template <HasEnumText E>
std::string rawValue(E value) {
    static_assert(detail::coversEveryCase<E>(),
                  "an enumeration's text table lists every case once, in declaration order, with distinct texts");
    const auto index = static_cast<std::size_t>(value);
    const auto& entries = EnumTextTable<E>::entries;
    return index < std::size(entries) ? std::string(entries[index].text) : std::string();
}

// The case whose text equals `text` exactly (case-sensitive); nothing for any
// other text.
template <HasEnumText E>
std::optional<E> fromRaw(std::string_view text) {
    static_assert(detail::coversEveryCase<E>(),
                  "an enumeration's text table lists every case once, in declaration order, with distinct texts");
    for (const auto& entry : EnumTextTable<E>::entries) {
        if (entry.text == text) return entry.value;
    }
    return std::nullopt;
}

}  // namespace brenmoor
