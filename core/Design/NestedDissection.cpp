/*
 * Computes an elimination order by cutting the graph of a symmetric sparsity pattern in two, again
 * and again. The pattern becomes an adjacency graph, equal columns merge into weighted nodes, a
 * Dissector orders those nodes, and the result is expanded back into columns. The recursion shares
 * two arrays: part labels fence a search inside its part, and levels double as visited marks.
 * Levels must be −1 throughout a part before it is searched, so they are reset once a search's
 * result has been used.
 */
#include "Design/NestedDissection.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {

// Parts of at most this many columns are not cut further: their own fill is
// small, and a cut would cost more than it saves.
constexpr int kLeafWeight = 64;
// Searches for a node at the far end of a part, from the last one found.
constexpr int kPeripheralSearches = 4;

// A graph in compressed rows: node v's neighbours are
// adjacency[start[v] .. start[v + 1]).
struct Graph {
    // The leading 0 makes an empty graph have size 0 and gives node 0 its start; each finished row
    // appends its end.
    std::vector<int> start{0};
    std::vector<int> adjacency;
    int size() const { return static_cast<int>(start.size()) - 1; }
    int degree(int v) const { return start[v + 1] - start[v]; }
};

// The pattern's graph without the diagonal, neighbours sorted and distinct.
Graph patternGraph(int n, const int* outer, const int* inner) {
    Graph graph;
    graph.start.reserve(static_cast<std::size_t>(n) + 1);
    graph.adjacency.reserve(static_cast<std::size_t>(outer[n] - outer[0]));
    for (int j = 0; j < n; ++j) {
        const auto first = graph.adjacency.size();
        for (int p = outer[j]; p < outer[j + 1]; ++p) {
            if (inner[p] != j) graph.adjacency.push_back(inner[p]);
        }
        // Only the row just added is sorted and thinned: column 2 with rows 5, 2, 0, 5 ends as 0,
        // 5. The binary search and the merge walk in indistinguishable rely on this order.
        auto begin = graph.adjacency.begin() + static_cast<std::ptrdiff_t>(first);
        std::sort(begin, graph.adjacency.end());
        graph.adjacency.erase(std::unique(begin, graph.adjacency.end()), graph.adjacency.end());
        graph.start.push_back(static_cast<int>(graph.adjacency.size()));
    }
    return graph;
}

// Whether i and j have the same neighbours counting themselves.
bool indistinguishable(const Graph& graph, int i, int j) {
    if (graph.degree(i) != graph.degree(j)) return false;
    const int* a = graph.adjacency.data() + graph.start[i];
    const int* aEnd = graph.adjacency.data() + graph.start[i + 1];
    const int* b = graph.adjacency.data() + graph.start[j];
    const int* bEnd = graph.adjacency.data() + graph.start[j + 1];
    // Nodes that are not neighbours differ at once, since each counts itself and the other's list
    // lacks it.
    if (!std::binary_search(a, aEnd, j)) return false;
    // Walks both sorted lists together, passing over j in i's list and i in j's. For i = 0 with
    // {1, 2, 5} and j = 1 with {0, 2, 5}, the 1 and the 0 are skipped, and 2 and 5 match.
    while (a != aEnd || b != bEnd) {
        if (a != aEnd && *a == j) {
            ++a;
            continue;
        }
        if (b != bEnd && *b == i) {
            ++b;
            continue;
        }
        if (a == aEnd || b == bEnd || *a != *b) return false;
        ++a;
        ++b;
    }
    return true;
}

// Scatters a column number over 64 bits, so that a plain sum of such values can serve as the hash
// of a set. Unsigned overflow simply wraps.
std::uint64_t mixed(std::uint64_t v) {
    v += 0x9e3779b97f4a7c15ULL;
    v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ULL;
    v = (v ^ (v >> 27)) * 0x94d049bb133111ebULL;
    return v ^ (v >> 31);
}

// Columns with the same neighbours merged into one weighted node: a
// separator then never splits a point's coordinates, and the cuts work on a
// third of the nodes.
struct Compressed {
    // Edges between nodes, without loops or duplicates, as in the column graph.
    Graph graph;
    std::vector<int> weight;
    // The columns of node s: members[memberStart[s] .. memberStart[s + 1]).
    std::vector<int> memberStart{0};
    std::vector<int> members;
};

// Gives each column the node of the first earlier column it matches, or a new node, so nodes are
// numbered by their first column.
Compressed compress(const Graph& graph) {
    const int n = graph.size();
    std::vector<int> node(n, -1);
    std::vector<int> representative;
    std::unordered_map<std::uint64_t, std::vector<int>> byHash;
    for (int j = 0; j < n; ++j) {
        // The column itself goes into the sum, and addition ignores order: columns 0 with {1, 2}
        // and 1 with {0, 2} both hash the set {0, 1, 2}.
        std::uint64_t hash = mixed(static_cast<std::uint64_t>(j));
        for (int p = graph.start[j]; p < graph.start[j + 1]; ++p) {
            hash += mixed(static_cast<std::uint64_t>(graph.adjacency[p]));
        }
        auto& candidates = byHash[hash];
        // Different sets can share a hash, so each candidate is compared in full before merging.
        for (int s : candidates) {
            if (indistinguishable(graph, representative[s], j)) {
                node[j] = s;
                break;
            }
        }
        if (node[j] < 0) {
            node[j] = static_cast<int>(representative.size());
            representative.push_back(j);
            candidates.push_back(node[j]);
        }
    }
    Compressed result;
    const int count = static_cast<int>(representative.size());
    result.weight.assign(count, 0);
    for (int j = 0; j < n; ++j) ++result.weight[node[j]];
    // Running sums of the weights: 3, 1, 3 give the starts 0, 3, 4, 7.
    for (int s = 0; s < count; ++s) result.memberStart.push_back(result.memberStart.back() + result.weight[s]);
    result.members.resize(n);
    // The next free place in each node's range; the last start is left out because it only marks
    // the end.
    std::vector<int> filled(result.memberStart.begin(), result.memberStart.end() - 1);
    for (int j = 0; j < n; ++j) result.members[filled[node[j]]++] = j;
    for (int s = 0; s < count; ++s) {
        // The representative's neighbours stand for those of all members, which have the same
        // ones. Neighbours inside the node are dropped, and several columns of one neighbouring
        // node collapse into a single edge.
        const int r = representative[s];
        const auto first = result.graph.adjacency.size();
        for (int p = graph.start[r]; p < graph.start[r + 1]; ++p) {
            if (node[graph.adjacency[p]] != s) result.graph.adjacency.push_back(node[graph.adjacency[p]]);
        }
        auto begin = result.graph.adjacency.begin() + static_cast<std::ptrdiff_t>(first);
        std::sort(begin, result.graph.adjacency.end());
        result.graph.adjacency.erase(std::unique(begin, result.graph.adjacency.end()), result.graph.adjacency.end());
        result.graph.start.push_back(static_cast<int>(result.graph.adjacency.size()));
    }
    return result;
}

// Cuts parts of the compressed graph recursively, appending nodes in their
// order of elimination.
class Dissector {
public:
    // Keeps references into `compressed`, which must outlive the Dissector.
    explicit Dissector(const Compressed& compressed)
        : graph_(compressed.graph), weight_(compressed.weight), part_(graph_.size(), 0), level_(graph_.size(), -1) {}

    // Orders `nodes`, which may fall apart into several connected pieces.
    void dissect(const std::vector<int>& nodes) {
        // Weight counts columns, not nodes: 21 nodes of weight 3 (63) stay whole, 22 (66) are
        // divided further.
        if (weightOf(nodes) <= kLeafWeight) {
            order.insert(order.end(), nodes.begin(), nodes.end());
            return;
        }
        // Labels only grow, so nodes outside this part, separators included, carry a smaller one
        // and stop the search at the part's edge.
        const int label = ++labels_;
        for (int v : nodes) part_[v] = label;
        std::vector<std::vector<int>> pieces;
        for (int v : nodes) {
            if (level_[v] >= 0) continue;
            pieces.push_back(search(v, label));
        }
        // Cleared only once all pieces are found, because the loop above recognises nodes of
        // earlier pieces by their level.
        for (const auto& piece : pieces) {
            for (int v : piece) level_[v] = -1;
        }
        if (pieces.size() == 1) {
            cut(pieces.front(), label);
            return;
        }
        // Unconnected pieces need no separator; each is ordered by itself under a fresh label.
        for (const auto& piece : pieces) dissect(piece);
    }

    // Numbers of compressed nodes, not columns, first eliminated first; dissect and cut only
    // append.
    std::vector<int> order;

private:
    int weightOf(const std::vector<int>& nodes) const {
        int total = 0;
        for (int v : nodes) total += weight_[v];
        return total;
    }

    // Breadth-first search from root over the nodes of the part labelled
    // `label`: the nodes reached, in order, each with its level set.
    std::vector<int> search(int root, int label) {
        // Serves as both queue and result, so levels never fall along it and its last node is
        // among the deepest. Indexing by head stays valid while it grows.
        std::vector<int> reached{root};
        level_[root] = 0;
        for (std::size_t head = 0; head < reached.size(); ++head) {
            const int v = reached[head];
            for (int p = graph_.start[v]; p < graph_.start[v + 1]; ++p) {
                const int w = graph_.adjacency[p];
                if (part_[w] != label || level_[w] >= 0) continue;
                level_[w] = level_[v] + 1;
                reached.push_back(w);
            }
        }
        return reached;
    }

    // Cuts a connected part at the level of a search from its far end that
    // halves its weight; the halves first, the separating nodes last.
    void cut(const std::vector<int>& nodes, int label) {
        std::vector<int> reached = search(nodes.front(), label);
        // Restarts from the deepest level's node of lowest degree, to get a long, thin part with
        // small levels. At least two rounds run; after that, the first one that gains no depth
        // ends the loop.
        for (int round = 0; round < kPeripheralSearches; ++round) {
            const int depth = level_[reached.back()];
            int far = reached.back();
            for (auto it = reached.rbegin(); it != reached.rend() && level_[*it] == depth; ++it) {
                if (graph_.degree(*it) < graph_.degree(far)) far = *it;
            }
            // The next search would take nodes that still have a level as visited.
            for (int v : reached) level_[v] = -1;
            std::vector<int> again = search(far, label);
            const bool deeper = level_[again.back()] > depth;
            reached = std::move(again);
            if (!deeper && round > 0) break;
        }
        const int depth = level_[reached.back()];
        // With only levels 0 and 1 there is no level that has nodes on both sides, so the part is
        // ordered as it stands.
        if (depth < 2) {
            for (int v : reached) level_[v] = -1;
            order.insert(order.end(), nodes.begin(), nodes.end());
            return;
        }
        const int half = (weightOf(nodes) + 1) / 2;
        int cumulative = 0;
        int middle = 1;
        // Nodes come level by level, so this finds the level where half the weight is reached:
        // five levels of 30 have half = 75, and the sums 30, 60, 90 pick level 2.
        for (int v : reached) {
            cumulative += weight_[v];
            if (cumulative >= half) {
                middle = level_[v];
                break;
            }
        }
        // Keeps at least level 0 before the cut and the deepest level beyond it; depth ≥ 2 makes
        // the range valid.
        middle = std::clamp(middle, 1, depth - 1);
        std::vector<int> near, far, separator;
        for (int v : reached) {
            if (level_[v] < middle) {
                near.push_back(v);
            } else if (level_[v] > middle) {
                // Edges join only equal or adjacent levels, so a middle node without a neighbour
                // one level up separates nothing and goes to the near side, which makes the
                // separator smaller.
                far.push_back(v);
            } else if (touchesLevel(v, label, middle + 1)) {
                separator.push_back(v);
            } else {
                near.push_back(v);
            }
        }
        // The levels have served their purpose, and both recursive calls need them cleared.
        for (int v : reached) level_[v] = -1;
        BRENMOOR_CHECK(!far.empty() && !separator.empty(), "a cut leaves nodes on its far side");
        dissect(near);
        dissect(far);
        order.insert(order.end(), separator.begin(), separator.end());
    }

    // Valid only while the levels of the last search still stand.
    bool touchesLevel(int v, int label, int level) const {
        for (int p = graph_.start[v]; p < graph_.start[v + 1]; ++p) {
            const int w = graph_.adjacency[p];
            if (part_[w] == label && level_[w] == level) return true;
        }
        return false;
    }

    const Graph& graph_;
    const std::vector<int>& weight_;
    // The label of the latest part each node was put in; 0 before the first.
    std::vector<int> part_;
    // Distance from the root of the current search, −1 when not reached.
    std::vector<int> level_;
    int labels_ = 0;
};

}  // namespace

std::vector<int> NestedDissection::order(int n, const int* outer, const int* inner) {
    if (n <= 0) return {};
    const Compressed compressed = compress(patternGraph(n, outer, inner));
    Dissector dissector(compressed);
    std::vector<int> all(compressed.graph.size());
    for (int s = 0; s < compressed.graph.size(); ++s) all[s] = s;
    dissector.dissect(all);
    std::vector<int> columns;
    columns.reserve(static_cast<std::size_t>(n));
    for (int s : dissector.order) {
        // A node's columns come out side by side in ascending order, which keeps merged columns
        // together in the factor.
        for (int p = compressed.memberStart[s]; p < compressed.memberStart[s + 1]; ++p) {
            columns.push_back(compressed.members[p]);
        }
    }
    BRENMOOR_CHECK(static_cast<int>(columns.size()) == n, "the order names every column once");
    return columns;
}

}  // namespace brenmoor
