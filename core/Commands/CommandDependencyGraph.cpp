#include "Commands/CommandDependencyGraph.hpp"

#include <bit>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Commands/BodyParametricSignature.hpp"
#include "Commands/CADCommand.hpp"

namespace brenmoor::CommandDependencyGraph {

namespace {

using ProducedNames = std::vector<std::pair<std::string, std::size_t>>;

// The latest producer of the exact name; else the producer of the longest
// base name that the name derives from ("box_top" from "box"), the earliest
// of equal ones; else none.
std::optional<std::size_t> resolveProducer(const std::string& name,
                                           const std::unordered_map<std::string, std::size_t>& producerOf,
                                           const ProducedNames& producedNames) {
    if (const auto exact = producerOf.find(name); exact != producerOf.end()) return exact->second;
    const std::pair<std::string, std::size_t>* kept = nullptr;
    for (const auto& entry : producedNames) {
        const std::string& base = entry.first;
        const bool derives = name.size() > base.size() && name.compare(0, base.size(), base) == 0 &&
                             name[base.size()] == '_';
        if (derives && (!kept || base.size() > kept->first.size())) kept = &entry;
    }
    if (!kept) return std::nullopt;
    return kept->second;
}

}  // namespace

std::vector<CommandSignature> signatures(const std::vector<CADCommand>& commands) {
    std::vector<CommandSignature> result;
    result.reserve(commands.size());
    std::unordered_map<std::string, std::size_t> producerOf;
    ProducedNames producedNames;
    for (std::size_t index = 0; index < commands.size(); ++index) {
        const CADCommand& command = commands[index];
        StructuralKey key = command.structuralKey();
        BodyParametricSignature::Hasher hasher;
        hasher.combine(key.opcode);
        const auto tokens = command.contentTokens();
        hasher.combineCount(tokens.size());
        for (const auto& token : tokens) hasher.combine(std::string_view(token));
        for (const auto& name : key.consumed) {
            if (const auto producer = resolveProducer(name, producerOf, producedNames)) {
                hasher.combine(std::bit_cast<std::uint64_t>(result[*producer].contentHash));
            } else {
                hasher.combine(std::string_view("free:" + name));
            }
        }
        if (key.producedName) {
            producerOf[*key.producedName] = index;
            producedNames.emplace_back(*key.producedName, index);
        }
        result.push_back(CommandSignature{std::move(key), hasher.finalize()});
    }
    return result;
}

}  // namespace brenmoor::CommandDependencyGraph
