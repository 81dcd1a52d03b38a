/*
 * Finds component blocks in one pass over a command list, and builds an index set and a content
 * hash on top of them. The list itself is not changed. Spans hold indices, so they fit only the
 * list they were computed from and go stale when commands are inserted or removed.
 */
#include "Commands/ComponentSpanScanner.hpp"

#include <optional>

#include "Commands/BodyParametricSignature.hpp"
#include "Commands/CADCommand.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor::ComponentSpanScanner {

// For begin A, x, begin B, end, y, end, begin C, z the result is A 0–3 and C 6–7: the inner begin
// and the second end are skipped, and C runs to the last command.
std::vector<Span> spans(const std::vector<CADCommand>& commands) {
    std::vector<Span> found;
    std::optional<Span> open;
    for (std::size_t index = 0; index < commands.size(); ++index) {
        const CADCommand& command = commands[index];
        if (const auto* begin = command.getIf<CADCommand::ComponentBegin>()) {
            if (!open) open = Span{begin->name, index, index};
        } else if (command.is<CADCommand::ComponentEnd>() && open) {
            open->end = index;
            found.push_back(std::move(*open));
            open.reset();
        }
    }
    if (open) {
        // An open block implies at least one command, so size() - 1 cannot wrap around.
        open->end = commands.size() - 1;
        found.push_back(std::move(*open));
    }
    return found;
}

std::unordered_set<std::size_t> spanIndexSet(const std::vector<CADCommand>& commands) {
    std::unordered_set<std::size_t> indices;
    for (const Span& span : spans(commands))
        for (std::size_t index = span.begin; index <= span.end; ++index) indices.insert(index);
    return indices;
}

std::int64_t spanHash(const std::vector<CADCommand>& commands, const Span& span) {
    BRENMOOR_CHECK(span.begin <= span.end && span.end < commands.size(), "span outside the command list");
    BodyParametricSignature::Hasher hasher;
    for (std::size_t index = span.begin; index <= span.end; ++index) {
        const CADCommand& command = commands[index];
        hasher.combine(command.opcode());
        hasher.combine(command.producedName().value_or(""));
        const auto consumed = command.consumedNames();
        // The counts keep neighbouring lists apart: names a, b with token c would otherwise feed
        // the same strings as name a with tokens b, c.
        hasher.combineCount(consumed.size());
        for (const auto& name : consumed) hasher.combine(name);
        const auto tokens = command.contentTokens();
        hasher.combineCount(tokens.size());
        for (const auto& token : tokens) hasher.combine(token);
    }
    return hasher.finalize();
}

}  // namespace brenmoor::ComponentSpanScanner
