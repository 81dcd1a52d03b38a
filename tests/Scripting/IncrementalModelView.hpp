#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Bodies/BodyAppearance.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/NumericFormatting.hpp"

// A document's model as a user sees it after a run, to compare a run on
// top of earlier ones with a run from scratch.
namespace incremental {

using namespace brenmoor;

// One document: a design, its sketch model and its script executor; a mesh
// cache shared between documents spares meshing a body twice.
struct IncrementalSession {
    explicit IncrementalSession(std::shared_ptr<BodyMeshCache> meshCache = nullptr) {
        design->meshQuality = MeshQuality::preview;
        executor = CADScriptExecutor::create(design, model, coordinator, std::move(meshCache));
    }
    bool run(const std::string& text) { return runSucceeds(*executor, text); }

    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator = BodyMeshGenerationCoordinator::create("test.mesh");
    std::shared_ptr<SketchModel> model = SketchModel::create(design, nullptr, coordinator);
    std::shared_ptr<CADScriptExecutor> executor;
};

inline std::int64_t bodyParametricSignatureOf(const Body& body) {
    if (const auto* b = dynamic_cast<const ExtrudedBody*>(&body)) return b->parametricSignature;
    if (const auto* b = dynamic_cast<const RevolvedBody*>(&body)) return b->parametricSignature;
    if (const auto* b = dynamic_cast<const LoftedBody*>(&body)) return b->parametricSignature;
    if (const auto* b = dynamic_cast<const MultiLoftedBody*>(&body)) return b->parametricSignature;
    return 0;
}

// What a user sees of a model: its bodies in list order with their kinds,
// settings, signatures and meshes, every named point's position and the
// script's names.
struct ModelView {
    std::vector<std::string> bodies;
    std::vector<std::string> settings;
    std::vector<std::int64_t> signatures;
    std::vector<std::shared_ptr<const ExtrudedMesh>> meshes;
    std::map<std::string, Eigen::Vector3d> points;
    std::vector<std::string> symbols;
};

inline ModelView viewOf(IncrementalSession& session) {
    ModelView view;
    for (const auto& body : session.design->bodies().allBodies()) {
        view.bodies.push_back(body->name() + " " + body->kindLabel());
        view.settings.push_back(body->name() + (body->shouldExport() ? " exported" : " not exported") + ", colour " +
                                (body->appearance() ? body->appearance()->hexString() : "none") + ", cell size " +
                                (body->meshCellSize() ? NumericFormatting::pythonRepr(*body->meshCellSize()) : "none") +
                                ", quality " + (body->meshQuality() ? rawValue(*body->meshQuality()) : "design"));
        view.signatures.push_back(bodyParametricSignatureOf(*body));
        view.meshes.push_back(body->mesh());
    }
    const auto& context = session.executor->executor().context();
    for (const auto& [name, value] : context.variableValues()) {
        view.symbols.push_back(name);
        if (const auto point = context.variable<Point3D>(name)) {
            view.points[name] = point->toVector();
        } else if (const auto point2 = context.variable<Point2D>(name)) {
            view.points[name] = Eigen::Vector3d(point2->p.x(), point2->p.y(), 0);
        }
    }
    std::sort(view.symbols.begin(), view.symbols.end());
    return view;
}

inline bool closeRelative(double a, double b, double tolerance) {
    return std::abs(a - b) <= tolerance * std::max({1.0, std::abs(a), std::abs(b)});
}

// `tolerance` 0: bit for bit.
inline void expectSameModel(const ModelView& got, const ModelView& want, double tolerance) {
    EXPECT_EQ(got.bodies, want.bodies);
    EXPECT_EQ(got.settings, want.settings);
    // A re-solve settles within rounding of a replay's solution, and the
    // signatures hash the exact bits: they agree only on the bodies path.
    if (tolerance == 0) {
        EXPECT_EQ(got.signatures, want.signatures);
    }
    EXPECT_EQ(got.symbols, want.symbols);
    ASSERT_EQ(got.points.size(), want.points.size());
    for (const auto& [name, position] : want.points) {
        ASSERT_TRUE(got.points.contains(name)) << name;
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_TRUE(closeRelative(got.points.at(name)[axis], position[axis], tolerance))
                << name << " " << got.points.at(name).transpose() << " vs " << position.transpose();
        }
    }
    ASSERT_EQ(got.meshes.size(), want.meshes.size());
    for (std::size_t i = 0; i < want.meshes.size(); ++i) {
        ASSERT_TRUE(got.meshes[i] && want.meshes[i]) << want.bodies[i];
        EXPECT_EQ(got.meshes[i]->indices, want.meshes[i]->indices) << want.bodies[i];
        ASSERT_EQ(got.meshes[i]->vertices.size(), want.meshes[i]->vertices.size()) << want.bodies[i];
        bool same = true;
        for (std::size_t v = 0; v < want.meshes[i]->vertices.size(); ++v) {
            for (int axis = 0; axis < 3; ++axis) {
                same = same &&
                       closeRelative(got.meshes[i]->vertices[v][axis], want.meshes[i]->vertices[v][axis], tolerance);
            }
        }
        EXPECT_TRUE(same) << want.bodies[i];
    }
}

}  // namespace incremental
