#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Meshing/DCGridParams.hpp"
#include "Design/Meshing/GpuDualContouring.hpp"
#include "Design/Meshing/GpuKernelLibrary.hpp"
#include "Design/Meshing/GpuRouteMode.hpp"
#include "Design/Meshing/GpuSetupError.hpp"
#include "Design/Meshing/OpenCLRuntime.hpp"

namespace gputest {

// PoCL, the processor's OpenCL driver, is installed here (tools/install-deps
// installs it): then a forced route must find a device.
inline bool poclInstalled() { return std::filesystem::exists("/etc/OpenCL/vendors/pocl.icd"); }

// The forced mesher of this process. Where PoCL is installed its absence is
// a failure, never a skip.
inline std::shared_ptr<brenmoor::GpuDualContouring> forcedMesher() { return brenmoor::GpuDualContouring::forMeshing(); }

// Reports the layout the kernels compiled, for comparison with the host's.
inline constexpr const char* layoutProbe = R"(
__kernel void field_layout_probe(__global const LeafBlock* block, __global const CSGNodeGPU* node,
                                 __global const CurveSegment2D* segment, __global const DCGridParams* grid,
                                 __global uint* out) {
    __global const uchar* b = (__global const uchar*)block;
    out[0] = sizeof(LeafBlock);
    out[1] = sizeof(CSGNodeGPU);
    out[2] = sizeof(CurveSegment2D);
    out[3] = sizeof(DCGridParams);
    out[4] = (uint)((__global const uchar*)&block->bboxMin - b);
    out[5] = (uint)((__global const uchar*)&block->matrices[1] - b);
    out[6] = (uint)((__global const uchar*)&block->kindParams[5] - b);
    out[7] = (uint)((__global const uchar*)&block->holeCounts[0] - b);
    out[8] = (uint)((__global const uchar*)&block->tail.distanceScale - b);
    out[9] = (uint)((__global const uchar*)&node->blend - (__global const uchar*)node);
    out[10] = (uint)((__global const uchar*)&segment->params2 - (__global const uchar*)segment);
    out[11] = (uint)((__global const uchar*)&grid->vx - (__global const uchar*)grid);
}
)";

// The library with the layout probe, for tests that run single kernels on
// buffers of their own. Built once per process: PoCL's compile is most of
// these tests' time.
struct KernelRuntime {
    std::unique_ptr<brenmoor::OpenCLRuntime> runtime;
    std::string buildFailure;
};

inline const KernelRuntime& kernelRuntime() {
    static const KernelRuntime shared = [] {
        KernelRuntime made;
        const auto library = brenmoor::GpuKernelLibrary::kernelNames();
        std::vector<const char*> names(library.begin(), library.end());
        names.push_back("field_layout_probe");
        try {
            made.runtime = brenmoor::OpenCLRuntime::create(
                brenmoor::GpuRouteMode::force, std::string(brenmoor::GpuKernelLibrary::source()) + layoutProbe, names);
        } catch (const brenmoor::GpuSetupError& error) {
            made.buildFailure = error.description();
        }
        return made;
    }();
    return shared;
}

// Tests that run single kernels of the shared runtime.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override;

    const brenmoor::OpenCLRuntime* runtime = nullptr;
};

// A grid of n × n × n cells over the field's box grown by a quarter.
inline brenmoor::DCGridParams gridOver(const brenmoor::SDFEvaluable& field, std::uint32_t n) {
    const brenmoor::SDFBoundingBox box = field.boundingBox();
    const Eigen::Vector3f margin = 0.25f * (box.max - box.min) + Eigen::Vector3f::Constant(0.1f);
    const Eigen::Vector3f lo = box.min - margin, size = (box.max - box.min) + 2 * margin;
    brenmoor::DCGridParams g;
    g.nx = g.ny = g.nz = n;
    g.vx = g.vy = g.vz = n + 1;
    g.originX = lo.x(), g.originY = lo.y(), g.originZ = lo.z();
    g.cellSizeX = size.x() / float(n), g.cellSizeY = size.y() / float(n), g.cellSizeZ = size.z() / float(n);
    return g;
}

inline Eigen::Vector3f gridPoint(const brenmoor::DCGridParams& g, std::uint32_t i, std::uint32_t j, std::uint32_t k) {
    return {g.originX + float(i) * g.cellSizeX, g.originY + float(j) * g.cellSizeY, g.originZ + float(k) * g.cellSizeZ};
}

// Every grid value against the processor's evaluation of the same field;
// outside the solid only the side where `outsideOnlySide`.
inline void expectGridMatches(const brenmoor::SDFEvaluable& field, const brenmoor::DCGridParams& g,
                              const std::vector<float>& values, const char* what, bool outsideOnlySide = false) {
    ASSERT_EQ(values.size(), g.vertexCount()) << what;
    int mismatches = 0;
    for (std::uint32_t k = 0; k < g.vz; ++k) {
        for (std::uint32_t j = 0; j < g.vy; ++j) {
            for (std::uint32_t i = 0; i < g.vx; ++i) {
                const Eigen::Vector3f p = gridPoint(g, i, j, k);
                const float expected = field.evaluate(p);
                const float actual = values[i + g.vx * (j + g.vy * k)];
                const bool differs = !(outsideOnlySide && expected > 0)
                                         ? std::fabs(actual - expected) > 2e-4f * std::max(1.0f, std::fabs(expected))
                                         : (actual <= 0) != (expected <= 0);
                if (differs && ++mismatches < 5) {
                    ADD_FAILURE() << what << " at " << p.transpose() << ": " << actual << " on the device, " << expected
                                  << " on the processor";
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << what;
}

}  // namespace gputest

// Ends the test when the machine has no OpenCL device at all; fails it when
// it should have one.
#define BRENMOOR_REQUIRE_GPU(mesher)                                                                                   \
    do {                                                                                                               \
        if (!(mesher)) {                                                                                               \
            if (gputest::poclInstalled()) FAIL() << "PoCL is installed but the forced route found no device";          \
            GTEST_SKIP() << "no OpenCL device on this machine";                                                        \
        }                                                                                                              \
    } while (0)

inline void gputest::KernelTest::SetUp() {
    const KernelRuntime& shared = kernelRuntime();
    ASSERT_TRUE(shared.buildFailure.empty()) << "the kernel library does not build: " << shared.buildFailure;
    runtime = shared.runtime.get();
    BRENMOOR_REQUIRE_GPU(runtime);
}
