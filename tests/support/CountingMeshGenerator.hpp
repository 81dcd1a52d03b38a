/*
 * Stands in for the real body mesher in tests. The callable from generator() captures this object,
 * so the object must outlive every copy of that callable. hold() and the callable share one mutex
 * and condition variable, which lets a test park meshing calls and release them together later.
 */
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <Eigen/Core>

#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/BodyMeshGenerationJob.hpp"

namespace brenmoor {

// Meshes nothing: counts its calls and answers one triangle labelled "fake".
// While `held` is set, calls wait until it is cleared.
class CountingMeshGenerator {
public:
    int calls() const { return calls_; }
    void hold(bool held) {
        {
            std::lock_guard lock(mutex_);
            held_ = held;
        }
        changed_.notify_all();
    }
    BodyMeshGenerator generator() {
        return [this](const std::shared_ptr<const SDFEvaluable>&, MeshQuality, std::optional<double>) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !held_; });
            // Counted after the wait, so a call that is still held does not show in calls() yet.
            ++calls_;
            GeneratedBodyMesh out;
            out.mesh.vertices = {Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(1, 0, 0), Eigen::Vector3f(0, 1, 0)};
            out.mesh.indices = {0, 1, 2};
            out.backendLabel = "fake";
            return out;
        };
    }

private:
    std::atomic<int> calls_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
};

}  // namespace brenmoor
