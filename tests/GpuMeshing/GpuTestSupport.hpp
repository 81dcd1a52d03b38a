#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Design/Meshing/GpuDualContouring.hpp"

namespace gputest {

// PoCL, the processor's OpenCL driver, is installed here (tools/install-deps
// installs it): then a forced route must find a device.
inline bool poclInstalled() { return std::filesystem::exists("/etc/OpenCL/vendors/pocl.icd"); }

// The forced mesher of this process. Where PoCL is installed its absence is
// a failure, never a skip.
inline std::shared_ptr<brenmoor::GpuDualContouring> forcedMesher() { return brenmoor::GpuDualContouring::forMeshing(); }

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
