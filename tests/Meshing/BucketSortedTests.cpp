#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "Design/Meshing/BucketSorted.hpp"

using namespace brenmoor;

namespace {

// An edge as the repair lists it: its lower vertex (the bucket), its higher
// one, and where it was listed.
struct Listed {
    std::uint32_t lower = 0, higher = 0, place = 0;
};

std::vector<Listed> sortedByBuckets(const std::vector<Listed>& items) {
    return bucketSorted<Listed>([&](auto&& visit) { std::for_each(items.begin(), items.end(), visit); },
                                [](const Listed& item) { return std::size_t{item.lower}; },
                                [](const Listed& x, const Listed& y) { return x.higher < y.higher; });
}

// The order the repair's choices depend on: by bucket, then by the order
// given, items that order leaves equal in the order they were listed.
std::vector<Listed> stablySorted(std::vector<Listed> items) {
    std::stable_sort(items.begin(), items.end(), [](const Listed& x, const Listed& y) {
        return x.lower != y.lower ? x.lower < y.lower : x.higher < y.higher;
    });
    return items;
}

}  // namespace

// Meshes list each vertex's edges a handful of times, many of them twice
// (both triangles over an edge): every tie must keep its listed order, as a
// comparison sort by (edge, triangle) ordered it, or the sheets the repair
// parts change. A fan's centre, thousands of items in one bucket, too.
TEST(BucketSorted, SortsByBucketThenByOrderKeepingTiesInTheirListedOrder) {
    struct Case {
        std::uint32_t items, vertices;
    };
    for (const Case c :
         {Case{0, 1}, Case{1, 1}, Case{7, 1}, Case{500, 40}, Case{20000, 3000}, Case{3000, 60000}, Case{4000, 2}}) {
        std::mt19937 random(c.items + c.vertices);
        std::uniform_int_distribution<std::uint32_t> vertex(0, c.vertices - 1);
        std::vector<Listed> items;
        for (std::uint32_t i = 0; i < c.items; ++i) {
            const std::uint32_t a = vertex(random), b = vertex(random);
            items.push_back({std::min(a, b), std::max(a, b), i});
        }
        const std::vector<Listed> sorted = sortedByBuckets(items), expected = stablySorted(items);
        ASSERT_EQ(sorted.size(), expected.size()) << c.items << " items";
        for (std::size_t k = 0; k < sorted.size(); ++k) {
            ASSERT_EQ(sorted[k].place, expected[k].place) << c.items << " items over " << c.vertices << ", at " << k;
        }
    }
}
