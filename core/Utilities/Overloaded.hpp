#pragma once

namespace brenmoor {

// Builds one visitor from a lambda per alternative, for std::visit over a
// closed set of kinds: with no generic lambda among them, a kind added to the
// set fails to compile at every visit that does not handle it yet.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace brenmoor
