/*
 * Works out which command reads which other command's output in one forward walk over the list. At
 * each step the consumed names are resolved against the producers recorded so far, and only then
 * is the command's own name recorded, so the list must be in execution order. signatures carries
 * content hashes along these links, downstream carries a reached flag, and unresolvedReads
 * collects the names that find no producer.
 */
#include "Commands/CommandDependencyGraph.hpp"

#include <bit>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Commands/BodyParametricSignature.hpp"
#include "Commands/CADCommand.hpp"
#include "Utilities/FlatHashMap.hpp"
#include "Utilities/ScriptNameHash.hpp"

namespace brenmoor::CommandDependencyGraph {

namespace {

// The producers seen so far in a walk down a command list.
class Producers {
public:
    // The latest producer of the exact name; else the producer of the
    // longest base name that the name derives from ("box_top" from "box"),
    // the earliest of equal ones; else none.
    std::optional<std::size_t> resolve(const std::string& name) const {
        if (const auto exact = producerOf_.find(name); exact != producerOf_.end()) return exact->second;
        // With "box" from command 0 and "box_top" from command 3, "box_top_edge" resolves to 3,
        // while "boxes" resolves to neither because an underscore must follow the base. The scan
        // covers every recorded name, so a miss costs time in proportion to the producers so far.
        const std::pair<std::string, std::size_t>* kept = nullptr;
        for (const auto& entry : producedNames_) {
            const std::string& base = entry.first;
            const bool derives = name.size() > base.size() && name.compare(0, base.size(), base) == 0 &&
                                 name[base.size()] == '_';
            if (derives && (!kept || base.size() > kept->first.size())) kept = &entry;
        }
        if (!kept) return std::nullopt;
        return kept->second;
    }

    // Room for one name per command: a long script grows no table step by step.
    void reserve(std::size_t commands) {
        producerOf_.reserve(commands);
        producedNames_.reserve(commands);
    }

    // After the command's own names were resolved: it never reads itself.
    void record(const std::optional<std::string>& produced, std::size_t index) {
        if (!produced) return;
        // A repeated name overwrites this entry but is appended to the list below. If commands 0
        // and 5 both produce "box", then "box" resolves to 5 and "box_top" to 0.
        producerOf_[*produced] = index;
        producedNames_.emplace_back(*produced, index);
    }

private:
    FlatHashMap<std::string, std::size_t, ScriptNameHash> producerOf_;
    std::vector<std::pair<std::string, std::size_t>> producedNames_;
};

}  // namespace

std::vector<CommandSignature> signatures(const std::vector<CADCommand>& commands) {
    std::vector<CommandSignature> result;
    result.reserve(commands.size());
    Producers producers;
    producers.reserve(commands.size());
    for (std::size_t index = 0; index < commands.size(); ++index) {
        const CADCommand& command = commands[index];
        StructuralKey key = command.structuralKey();
        BodyParametricSignature::Hasher hasher;
        hasher.combine(key.opcode);
        const auto tokens = command.contentTokens();
        // The count marks where the tokens end and the reads begin, so a string moved from one
        // group to the other does not feed the hasher the same sequence.
        hasher.combineCount(tokens.size());
        for (const auto& token : tokens) hasher.combine(std::string_view(token));
        for (const auto& name : key.consumed) {
            if (const auto producer = producers.resolve(name)) {
                // The producer's index is below the current one, so its hash is already final. As
                // that hash includes its own producers' hashes, a change in command 0 carries
                // through command 1 to a command that reads only from 1.
                hasher.combine(std::bit_cast<std::uint64_t>(result[*producer].contentHash));
            } else {
                hasher.combine(std::string_view("free:" + name));
            }
        }
        // Must come before the next line, which moves the key away.
        producers.record(key.producedName, index);
        result.push_back(CommandSignature{std::move(key), hasher.finalize()});
    }
    return result;
}

// The result is ascending and includes the seeds; a repeated seed does no harm, and one outside
// the list makes at() throw. If commands 0 and 2 both produce "p1" and 1 and 3 read it, seed 0
// gives 0 and 1, because 3 reads from 2.
std::vector<std::size_t> downstream(const std::vector<CADCommand>& commands, const std::vector<std::size_t>& seeds) {
    std::vector<bool> reached(commands.size(), false);
    for (const std::size_t seed : seeds) reached.at(seed) = true;
    Producers producers;
    std::vector<std::size_t> result;
    for (std::size_t index = 0; index < commands.size(); ++index) {
        if (!reached[index]) {
            for (const auto& name : commands[index].consumedNames()) {
                const auto producer = producers.resolve(name);
                if (producer && reached[*producer]) {
                    reached[index] = true;
                    break;
                }
            }
        }
        if (reached[index]) result.push_back(index);
        // Unreached commands are recorded too, since they can take a name over from a reached one.
        producers.record(commands[index].producedName(), index);
    }
    return result;
}

// The readers must be ascending and without repeats: the walk waits for one index at a time, so
// with 4 before 2 it passes 2 while waiting and never reports its names. A name missing for
// several readers is listed once for each read.
std::vector<std::string> unresolvedReads(const std::vector<CADCommand>& commands,
                                         const std::vector<std::size_t>& readers) {
    std::vector<std::string> names;
    Producers producers;
    std::size_t next = 0;
    for (std::size_t index = 0; index < commands.size() && next < readers.size(); ++index) {
        if (readers[next] == index) {
            ++next;
            for (auto& name : commands[index].consumedNames()) {
                if (!producers.resolve(name)) names.push_back(std::move(name));
            }
        }
        producers.record(commands[index].producedName(), index);
    }
    return names;
}

}  // namespace brenmoor::CommandDependencyGraph
