#include "Design/Meshing/SharpCreaseResolution.hpp"

#include <cmath>

#include "Design/Fields/Float8.hpp"

#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/DualContouring.hpp"

namespace brenmoor {

namespace DualContouring {

namespace {

bool isFinite(const Eigen::Vector3f& p) { return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()); }

// The triangle at offset t when it is whole and names only listed vertices.
bool wellFormedTriangle(const std::vector<std::uint32_t>& indices, std::size_t t, std::size_t vertexCount) {
    return t + 2 < indices.size() && indices[t] < vertexCount && indices[t + 1] < vertexCount &&
           indices[t + 2] < vertexCount;
}

Eigen::Vector3f centroid(const std::vector<Eigen::Vector3f>& vertices, const std::vector<std::uint32_t>& indices,
                         std::size_t t) {
    return ((vertices[indices[t]] + vertices[indices[t + 1]]) + vertices[indices[t + 2]]) / 3.0f;
}

Eigen::Vector3f normalized(const Eigen::Vector3f& v) {
    const float length = std::sqrt(dot3(v, v));
    return length > 0 ? Eigen::Vector3f(v / length) : Eigen::Vector3f::Zero();
}

void addCorner(std::vector<CreaseSheetGroup>& groups, const CreaseTriangleSheet& sheet, std::size_t corner,
               std::uint32_t vertex) {
    for (CreaseSheetGroup& group : groups) {
        if (dot3(normalized(group.normalSum), sheet.normal) > 0.85f) {
            group.normalSum += sheet.normal;
            group.corners.push_back(corner);
            ++(sheet.onOperandA ? group.operandACount : group.operandBCount);
            return;
        }
    }
    CreaseSheetGroup group;
    group.normalSum = sheet.normal;
    group.corners = {corner};
    group.vertexIndex = vertex;
    group.operandACount = sheet.onOperandA ? 1 : 0;
    group.operandBCount = sheet.onOperandA ? 0 : 1;
    groups.push_back(std::move(group));
}

CreaseSheetGroups groupCreaseCorners(const std::vector<std::uint32_t>& indices, const CreaseTriangleSheets& sheets,
                                     std::size_t vertexCount) {
    CreaseSheetGroups groups;
    for (const auto& [t, sheet] : sheets) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t v = indices[t + k];
            if (v >= vertexCount) continue;
            addCorner(groups[v], sheet, t + k, v);
        }
    }
    return groups;
}

// Moves and splits every vertex with two or more sheets; returns the split
// vertices with their updated groups.
CreaseSheetGroups splitCreaseVertices(std::vector<Eigen::Vector3f>& vertices, std::vector<Eigen::Vector3f>& normals,
                                      std::vector<std::uint32_t>& indices, CreaseSheetGroups groups,
                                      const SDFEvaluable& a, const SDFEvaluable& b, float band) {
    CreaseSheetGroups split;
    for (auto& [v, vertexGroups] : groups) {
        if (vertexGroups.size() < 2) continue;
        const auto q = projectToSharpEdgeIfConverged(vertices[v], a, b, 1.5f * band);
        if (!q) continue;
        vertices[v] = *q;
        for (std::size_t j = 0; j < vertexGroups.size(); ++j) {
            CreaseSheetGroup& group = vertexGroups[j];
            if (j == 0) {
                group.vertexIndex = v;
            } else {
                group.vertexIndex = static_cast<std::uint32_t>(vertices.size());
                vertices.push_back(*q);
                normals.push_back(Eigen::Vector3f::Zero());
            }
            const float length = std::sqrt(dot3(group.normalSum, group.normalSum));
            if (length > 1e-10f) normals[group.vertexIndex] = group.normalSum / length;
            for (const std::size_t corner : group.corners) indices[corner] = group.vertexIndex;
        }
        split.emplace(v, std::move(vertexGroups));
    }
    return split;
}

}  // namespace

bool insideBox(const Eigen::Vector3f& p, const Eigen::Vector3f& lo, const Eigen::Vector3f& hi) {
    return p.x() >= lo.x() && p.y() >= lo.y() && p.z() >= lo.z() && p.x() <= hi.x() && p.y() <= hi.y() &&
           p.z() <= hi.z();
}

std::optional<CreaseBox> creaseOverlapBox(const SDFEvaluable& a, const SDFEvaluable& b, float band) {
    const float pad = band + band;
    const Eigen::Vector3f padding = Eigen::Vector3f::Constant(pad);
    const SDFBoundingBox boxA = a.boundingBox(), boxB = b.boundingBox();
    const Eigen::Vector3f lo = (boxA.min - padding).cwiseMax(boxB.min - padding);
    const Eigen::Vector3f hi = (boxA.max + padding).cwiseMin(boxB.max + padding);
    if (lo.x() > hi.x() || lo.y() > hi.y() || lo.z() > hi.z()) return std::nullopt;
    return CreaseBox{lo, hi};
}

namespace {

// Centroids waiting for one operand, eight to a call; `keep` sees each
// triangle whose value lies within the limit.
class CentroidBatch {
public:
    CentroidBatch(const SDFEvaluable& field, float limit) : field_(field), limit_(limit) {}

    template <class Keep>
    void add(std::size_t triangle, const Eigen::Vector3f& c, Keep&& keep) {
        xs_[pending_] = c.x();
        ys_[pending_] = c.y();
        zs_[pending_] = c.z();
        centroids_[pending_] = c;
        triangles_[pending_++] = triangle;
        if (pending_ == 8) flush(keep);
    }

    template <class Keep>
    void flush(Keep&& keep) {
        if (pending_ == 0) return;
        // Unused lanes repeat the first centroid.
        for (int lane = pending_; lane < 8; ++lane) {
            xs_[lane] = xs_[0];
            ys_[lane] = ys_[0];
            zs_[lane] = zs_[0];
        }
        alignas(32) float values[8];
        field_.evaluate8(Float8::load(xs_), Float8::load(ys_), Float8::load(zs_)).store(values);
        const int count = pending_;
        pending_ = 0;
        for (int lane = 0; lane < count; ++lane) {
            if (std::abs(values[lane]) < limit_) keep(triangles_[lane], centroids_[lane]);
        }
    }

private:
    const SDFEvaluable& field_;
    float limit_;
    alignas(32) float xs_[8], ys_[8], zs_[8];
    Eigen::Vector3f centroids_[8];
    std::size_t triangles_[8];
    int pending_ = 0;
};

}  // namespace

std::vector<char> trianglesNearBothSurfaces(const std::vector<Eigen::Vector3f>& vertices,
                                            const std::vector<std::uint32_t>& indices, const SDFEvaluable& a,
                                            const SDFEvaluable& b, float band, const CreaseBox& box) {
    const std::size_t triangleCount = indices.size() / 3;
    std::vector<char> near(triangleCount, 0);
    const float limit = 2 * band;
    // Batches never cross a run, so they hold the same triangles on any
    // number of threads.
    concurrentForEachRun(triangleCount, [&](std::size_t begin, std::size_t end) {
        CentroidBatch nearA(a, limit), nearB(b, limit);
        const auto keepB = [&](std::size_t triangle, const Eigen::Vector3f&) { near[triangle] = 1; };
        const auto keepA = [&](std::size_t triangle, const Eigen::Vector3f& c) { nearB.add(triangle, c, keepB); };
        for (std::size_t triangle = begin; triangle < end; ++triangle) {
            const std::size_t t = 3 * triangle;
            if (!wellFormedTriangle(indices, t, vertices.size())) continue;
            const Eigen::Vector3f c = centroid(vertices, indices, t);
            if (insideBox(c, box.lo, box.hi)) nearA.add(triangle, c, keepA);
        }
        nearA.flush(keepA);
        nearB.flush(keepB);
    });
    return near;
}

CreaseTriangleSheets classifyCreaseTriangles(const std::vector<Eigen::Vector3f>& vertices,
                                             const std::vector<std::uint32_t>& indices, const SDFEvaluable& sdf,
                                             const SDFEvaluable& a, const SDFEvaluable& b, float band) {
    CreaseTriangleSheets sheets;
    const auto box = creaseOverlapBox(a, b, band);
    if (!box) return sheets;
    const std::vector<char> near = trianglesNearBothSurfaces(vertices, indices, a, b, band, *box);
    std::vector<std::size_t> candidates;
    for (std::size_t triangle = 0; triangle < near.size(); ++triangle) {
        if (near[triangle] != 0) candidates.push_back(3 * triangle);
    }
    // Judged in parallel, gathered in ascending offset.
    std::vector<std::optional<CreaseTriangleSheet>> judged(candidates.size());
    concurrentForEachIndex(candidates.size(), [&](std::size_t n) {
        const std::size_t t = candidates[n];
        const Eigen::Vector3f c = centroid(vertices, indices, t);
        const Eigen::Vector3f g = sdf.evaluateWithGradient(c).gradient;
        const float g2 = dot3(g, g);
        if (!(g2 > 1e-10f)) return;
        // Ties go to a: the nearer surface, as the scalar values tell.
        const float da = std::abs(a.evaluate(c));
        const float db = std::abs(b.evaluate(c));
        judged[n] = CreaseTriangleSheet{g / std::sqrt(g2), da <= db};
    });
    for (std::size_t n = 0; n < candidates.size(); ++n) {
        if (judged[n]) sheets.emplace_hint(sheets.end(), candidates[n], *judged[n]);
    }
    return sheets;
}

void resolveSharpCrease(std::vector<Eigen::Vector3f>& vertices, std::vector<Eigen::Vector3f>& normals,
                        std::vector<std::uint32_t>& indices, const SDFEvaluable& sdf, const SDFEvaluable& a,
                        const SDFEvaluable& b, float band) {
    const CreaseTriangleSheets sheets = classifyCreaseTriangles(vertices, indices, sdf, a, b, band);
    if (sheets.empty()) return;
    if (normals.size() < vertices.size()) normals.resize(vertices.size(), Eigen::Vector3f::Zero());
    CreaseSheetGroups groups = groupCreaseCorners(indices, sheets, vertices.size());
    const CreaseSheetGroups split = splitCreaseVertices(vertices, normals, indices, std::move(groups), a, b, band);
    if (!split.empty()) reattachNonCreaseTriangles(vertices, indices, sheets, split, sdf);
}

void reattachNonCreaseTriangles(const std::vector<Eigen::Vector3f>& vertices, std::vector<std::uint32_t>& indices,
                                const CreaseTriangleSheets& triangleSheet, const CreaseSheetGroups& creaseGroups,
                                const SDFEvaluable& sdf) {
    // Both tables as bit sets, so the walk over every triangle looks up the
    // tree only at split vertices.
    const std::size_t vertexCount = vertices.size();
    std::vector<bool> split(vertexCount, false);
    for (const auto& [v, groups] : creaseGroups) {
        if (v < vertexCount && !groups.empty()) split[v] = true;
    }
    const std::size_t triangleCount = indices.size() / 3;
    std::vector<bool> onCrease(triangleCount, false);
    for (const auto& entry : triangleSheet) {
        if (entry.first / 3 < triangleCount) onCrease[entry.first / 3] = true;
    }
    // Each triangle rewrites only its own corners.
    concurrentForEachIndex(triangleCount, [&](std::size_t triangle) {
        const std::size_t t = 3 * triangle;
        if (onCrease[triangle] || !wellFormedTriangle(indices, t, vertexCount)) return;
        // The copies of a split vertex share its position, so the centroid,
        // and the gradient there, stay the same while corners are reattached.
        std::optional<Eigen::Vector3f> direction;
        for (std::size_t k = 0; k < 3; ++k) {
            if (!split[indices[t + k]]) continue;
            const std::vector<CreaseSheetGroup>* groups = &creaseGroups.find(indices[t + k])->second;
            if (!direction) {
                const Eigen::Vector3f g = sdf.evaluateWithGradient(centroid(vertices, indices, t)).gradient;
                const float g2 = dot3(g, g);
                if (!(g2 > 1e-10f)) return;
                direction = g / std::sqrt(g2);
            }
            const CreaseSheetGroup* best = &groups->front();
            float bestDot = dot3(*direction, normalized(best->normalSum));
            for (const CreaseSheetGroup& group : *groups) {
                const float d = dot3(*direction, normalized(group.normalSum));
                if (d > bestDot) {
                    best = &group;
                    bestDot = d;
                }
            }
            indices[t + k] = best->vertexIndex;
        }
    });
}

std::optional<Eigen::Vector3f> projectToSharpEdgeIfConverged(const Eigen::Vector3f& p, const SDFEvaluable& a,
                                                             const SDFEvaluable& b, float maxShift) {
    Eigen::Vector3f x = p;
    for (int iteration = 0; iteration < 3; ++iteration) {
        const SDFValueGradient fa = a.evaluateWithGradient(x);
        const SDFValueGradient fb = b.evaluateWithGradient(x);
        if (std::abs(fa.value) < 1e-6f && std::abs(fb.value) < 1e-6f) break;
        const float aa = dot3(fa.gradient, fa.gradient);
        const float bb = dot3(fb.gradient, fb.gradient);
        const float ab = dot3(fa.gradient, fb.gradient);
        const float det = aa * bb - ab * ab;
        // Nearly parallel surfaces have no well-defined meeting curve here.
        if (!(det > 1e-6f * aa * bb && det > 1e-12f)) return std::nullopt;
        const float alpha = (fa.value * bb - fb.value * ab) / det;
        const float beta = (fb.value * aa - fa.value * ab) / det;
        x = x - (alpha * fa.gradient + beta * fb.gradient);
    }
    const Eigen::Vector3f shift = x - p;
    const float distance = std::sqrt(dot3(shift, shift));
    if (!(distance <= maxShift) || !isFinite(x)) return std::nullopt;
    return x;
}

}  // namespace DualContouring

}  // namespace brenmoor
