#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brenmoor {

// The items `list` visits (it is called twice and must visit the same items
// in the same order), sorted by their bucket, a vertex number, and within a
// bucket by `before`; items `before` does not order keep the order they
// were listed in. A mesh's vertices have a handful of edges and triangles
// each, so a counting pass puts every item in its bucket and each bucket's
// few are sorted in place: a comparison sort of all a mesh's sides took the
// repair and the sliver step most of their time.
inline constexpr std::size_t kLongBucket = 32;

template <typename Item, typename List, typename Bucket, typename Before>
std::vector<Item> bucketSorted(List&& list, Bucket&& bucketOf, Before&& before) {
    std::vector<std::size_t> begin;
    std::size_t count = 0;
    list([&](const Item& item) {
        const std::size_t bucket = bucketOf(item);
        if (bucket >= begin.size()) begin.resize(bucket + 1, 0);
        ++begin[bucket];
        ++count;
    });
    std::size_t sum = 0;
    for (std::size_t& b : begin) {
        const std::size_t size = b;
        b = sum;
        sum += size;
    }
    const std::vector<std::size_t> first = begin;
    std::vector<Item> items(count);
    list([&](const Item& item) { items[begin[bucketOf(item)]++] = item; });
    for (std::size_t bucket = 0; bucket < first.size(); ++bucket) {
        // A vertex many triangles meet at (a fan's centre) would make the
        // insertion quadratic in its count.
        if (begin[bucket] - first[bucket] > kLongBucket) {
            std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(first[bucket]),
                             items.begin() + static_cast<std::ptrdiff_t>(begin[bucket]), before);
            continue;
        }
        for (std::size_t i = first[bucket] + 1; i < begin[bucket]; ++i) {
            const Item item = items[i];
            std::size_t j = i;
            for (; j > first[bucket] && before(item, items[j - 1]); --j) items[j] = items[j - 1];
            items[j] = item;
        }
    }
    return items;
}

}  // namespace brenmoor
