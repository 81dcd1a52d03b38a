/*
 * Drives the flat hash map and set beside a standard container and demands the same answer from
 * both after each kind of edit. The randomised tests pick an action by a random number, apply it
 * to both containers, and compare contents at intervals or at the end. Hash functors are passed as
 * template arguments, so the same edits run over well spread, clustered and heavily colliding
 * hashes. Smaller tests pin down what a random comparison would not show: iteration order,
 * behaviour on absent keys, and which of several repeated keys wins.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "Utilities/FlatHashMap.hpp"
#include "Utilities/FlatHashSet.hpp"
#include "Utilities/ObjectIdHash.hpp"
#include "Utilities/ScriptNameHash.hpp"

using namespace brenmoor;

namespace {

// Few distinct hashes, so probe runs are long and wrap around the table.
struct CrowdedHash {
    // Keys are non-negative here, so key % 5 leaves just five hashes, 7 apart and near the top of
    // the 32-bit range. Key 7 gives 2 * 7 + 0xFFFFFFF0 = 0xFFFFFFFE. With keys 0 to 59, twelve
    // keys share each hash and must be told apart by comparing the keys themselves.
    std::size_t operator()(int key) const { return static_cast<std::size_t>(key % 5) * 7 + 0xFFFFFFF0u; }
};

// Compares in both directions. Walking the map finds entries the reference lacks or values that
// differ; walking the reference finds keys that are stored but no longer reachable by lookup. A
// failed ASSERT returns from this helper only, so the caller carries on.
template <class Map>
void expectSameContents(const Map& map, const std::unordered_map<int, std::string>& reference) {
    ASSERT_EQ(map.size(), reference.size());
    std::size_t visited = 0;
    for (const auto& [key, value] : map) {
        const auto it = reference.find(key);
        ASSERT_NE(it, reference.end()) << key;
        EXPECT_EQ(value, it->second) << key;
        ++visited;
    }
    // Iteration must yield as many entries as size() reports, because a wrong end iterator could
    // otherwise pass unnoticed.
    EXPECT_EQ(visited, reference.size());
    for (const auto& [key, value] : reference) {
        ASSERT_TRUE(map.contains(key)) << key;
        EXPECT_EQ(map.at(key), value);
    }
}

// Random inserts, overwrites, lookups and erasures (by key and by iterator)
// against the standard map.
template <class Hash>
void runAgainstStandardMap(unsigned seed, int keyRange) {
    FlatHashMap<int, std::string, Hash> map;
    std::unordered_map<int, std::string> reference;
    // A fixed seed makes a failing run repeatable with the same library.
    std::mt19937 random(seed);
    // Of the ten actions, three insert, one overwrites, two erase by key, one erases by iterator
    // and the remaining three look up.
    std::uniform_int_distribution<int> keys(0, keyRange - 1), action(0, 9);
    for (int step = 0; step < 4000; ++step) {
        const int key = keys(random);
        switch (action(random)) {
            case 0:
            case 1:
            case 2: {
                // try_emplace must leave the value of an existing key alone. Values carry the step
                // number, so an unwanted overwrite shows up when the two are compared below.
                const auto [it, inserted] = map.try_emplace(key, std::to_string(step));
                const auto [expected, expectedInserted] = reference.try_emplace(key, std::to_string(step));
                ASSERT_EQ(inserted, expectedInserted);
                ASSERT_EQ(it->first, key);
                ASSERT_EQ(it->second, expected->second);
                break;
            }
            case 3:
                map[key] = "set" + std::to_string(step);
                reference[key] = "set" + std::to_string(step);
                break;
            case 4:
            case 5: ASSERT_EQ(map.erase(key), reference.erase(key)); break;
            case 6:
                // The guard also keeps the modulus below from dividing by zero.
                if (!map.empty()) {
                    // Chooses a victim by position, which needs random access iterators: at step
                    // 10 with four entries it is index 2.
                    const auto victim = map.begin() + static_cast<std::ptrdiff_t>(step % map.size());
                    // The reference goes first because victim->first is read from the map's own
                    // entry, which the next line erases.
                    reference.erase(victim->first);
                    map.erase(victim);
                }
                break;
            default: ASSERT_EQ(map.find(key) != map.end(), reference.contains(key)); break;
        }
        // A full comparison visits every entry, so it runs at steps 0, 97, 194 and so on; the call
        // after the loop covers the final state.
        if (step % 97 == 0) expectSameContents(map, reference);
    }
    expectSameContents(map, reference);
}

}  // namespace

TEST(FlatHashMap, AgreesWithTheStandardMapUnderRandomEdits) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        runAgainstStandardMap<std::hash<int>>(seed, 300);
        // The narrow key range makes inserts hit existing keys and erasures find something to
        // remove, while the shared hashes keep the runs long.
        runAgainstStandardMap<CrowdedHash>(seed, 60);
        // Unmixed: neighbouring keys fill neighbouring slots in runs.
        runAgainstStandardMap<ObjectIdHash>(seed, 300);
    }
}

TEST(FlatHashMap, KeepsScriptNamesApartThatHashAlike) {
    // Numbered names fill runs of slots; names that read as the same number
    // ("p1", "p01"), numbers too long for 64 bits and names without digits
    // must still be told apart.
    FlatHashMap<std::string, int, ScriptNameHash> map;
    std::map<std::string, int> reference;
    // Writes go through this lambda so that the map and its reference cannot drift apart.
    auto add = [&](const std::string& name, int value) {
        map[name] = value;
        reference[name] = value;
    };
    for (int i = 0; i < 3000; ++i) add("p" + std::to_string(i), i);
    for (const char* name :
         {"p01", "p001", "l1", "1", "x", "", "p", "p99999999999999999999999", "p00000000000000000001"}) {
        // The size is taken before the insertion, so these names get 3000, 3001 and onwards. No
        // two names in the test share a value, and a mix-up between names that hash alike is seen
        // in the value.
        add(name, static_cast<int>(reference.size()));
    }
    // Removes "p0", "p3" up to "p2997", a thousand names, which leaves gaps inside the runs that
    // later lookups must still get across.
    for (int i = 0; i < 3000; i += 3) {
        const std::string name = "p" + std::to_string(i);
        ASSERT_EQ(map.erase(name), 1u) << name;
        reference.erase(name);
    }
    ASSERT_EQ(map.size(), reference.size());
    for (const auto& [name, value] : reference) {
        ASSERT_TRUE(map.contains(name)) << name;
        EXPECT_EQ(map.at(name), value) << name;
    }
    EXPECT_FALSE(map.contains("p0"));
    // "p0001" was never added, yet "p1", "p01" and "p001", which read as the same number, are
    // still present; equal numbers must not count as equal names.
    EXPECT_FALSE(map.contains("p0001"));
}

TEST(FlatHashMap, IteratesInInsertionOrderUntilAnErase) {
    FlatHashMap<int, int> map;
    // Four entries follow a reservation for three, so the order has to hold past the reserved
    // count as well.
    map.reserve(3);
    for (int key : {30, 10, 20, 40}) map.emplace(key, key * 2);
    std::vector<int> order;
    for (const auto& [key, value] : map) order.push_back(key);
    EXPECT_EQ(order, (std::vector<int>{30, 10, 20, 40}));
    map.erase(10);  // the last entry fills the gap
    order.clear();
    for (const auto& [key, value] : map) order.push_back(key);
    EXPECT_EQ(order, (std::vector<int>{30, 40, 20}));
    // Entry 40 has moved from the last position to the second, so a lookup succeeds only if the
    // erase also updated where the table points for it.
    EXPECT_EQ(map.at(40), 80);
}

TEST(FlatHashMap, MissingKeysAreReportedNotInserted) {
    FlatHashMap<int, int> map;
    EXPECT_EQ(map.find(1), map.end());
    EXPECT_FALSE(map.contains(1));
    EXPECT_EQ(map.erase(1), 0u);
    EXPECT_THROW((void)map.at(1), std::out_of_range);
    // None of the lookups above may have created an entry, unlike operator[] two lines below.
    EXPECT_TRUE(map.empty());
    // Clearing a map that never held anything must leave it ready for insertion.
    map.clear();
    map[2] = 5;
    EXPECT_EQ(map.size(), 1u);
}

TEST(FlatHashMap, BuildsFromAListKeepingTheFirstOfRepeatedKeys) {
    const FlatHashMap<int, std::string> map{{1, "one"}, {2, "two"}, {1, "uno"}};
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(1), "one");
}

namespace {

// Fills the set with 5000 consecutive keys, removes the even ones and then asks for each key
// again, so a removal that hides a neighbouring key is caught.
template <class Hash>
void expectEachKeyCountedOnce() {
    FlatHashSet<long, Hash> set;
    for (long key = 0; key < 5000; ++key) EXPECT_TRUE(set.insert(key));
    EXPECT_FALSE(set.insert(42));
    for (long key = 0; key < 5000; key += 2) EXPECT_EQ(set.erase(key), 1u);
    EXPECT_EQ(set.size(), 2500u);
    // Odd keys must have survived the 2500 removals around them, and the even ones must not
    // reappear.
    for (long key = 0; key < 5000; ++key) EXPECT_EQ(set.contains(key), key % 2 == 1) << key;
    EXPECT_FALSE(set.contains(-1));
    set.clear();
    EXPECT_TRUE(set.empty());
}

}  // namespace

TEST(FlatHashSet, CountsEachKeyOnce) {
    // Consecutive integers: under the identity hash the mix keeps lookups of
    // absent keys short; object ids keep runs of neighbours together. Every
    // key stays findable after erasures.
    expectEachKeyCountedOnce<std::hash<long>>();
    expectEachKeyCountedOnce<ObjectIdHash>();
}

TEST(FlatHashSet, AgreesWithTheStandardSetUnderRandomEdits) {
    // The crowded hash makes long runs that wrap round the table, so erasing
    // shifts keys back across its end; reserve and clear come in between.
    for (unsigned seed = 1; seed <= 4; ++seed) {
        FlatHashSet<int, CrowdedHash> set;
        std::set<int> reference;
        std::mt19937 random(seed);
        // Eighty keys over five hashes put up to sixteen keys on one hash. Actions are drawn from
        // a hundred so that rare ones can be given a share of one percent.
        std::uniform_int_distribution<int> keys(0, 79), action(0, 99);
        for (int step = 0; step < 4000; ++step) {
            const int key = keys(random);
            const int what = action(random);
            if (what < 40) {
                ASSERT_EQ(set.insert(key), reference.insert(key).second);
            } else if (what < 70) {
                ASSERT_EQ(set.erase(key), reference.erase(key));
            } else if (what == 70) {
                // Asking for 50 more than are held makes growth likely in the middle of the edits;
                // the stored keys have to survive it.
                set.reserve(reference.size() + 50);
            } else if (what == 71 && step % 3 == 0) {
                set.clear();
                reference.clear();
            } else {
                ASSERT_EQ(set.contains(key), reference.contains(key)) << key;
            }
            ASSERT_EQ(set.size(), reference.size());
        }
        // Sweeps the whole key range, so absent keys are checked along with the present ones.
        for (int key = 0; key < 80; ++key) EXPECT_EQ(set.contains(key), reference.contains(key)) << key;
    }
}
