#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenmoor {

enum class GpuRouteMode;

// One buffer bound to a kernel argument: uploaded from `input` when given,
// read back into `output` when given; `bytes` long, never 0.
struct GpuBuffer {
    const void* input = nullptr;
    void* output = nullptr;
    std::size_t bytes = 0;
};

// A buffer on the device, released with its last handle. Kernels read what
// kernels queued before them by the same thread wrote into it, and a read
// sees all of them: the queue runs in order.
class GpuDeviceBuffer {
public:
    std::size_t bytes() const { return bytes_; }

private:
    friend class OpenCLRuntime;
    std::shared_ptr<void> memory_;
    std::size_t bytes_ = 0;
};

// The process's one OpenCL context, command queue and built kernel library
// on the device the route mode allows. Its methods may be called from any
// number of threads at once.
class OpenCLRuntime {
public:
    // Nothing when OpenCL is absent, disabled or offers no device the mode
    // allows; then `whyNone`, when given, receives the reason in a user's
    // words. Throws GpuSetupError when the library does not build on the
    // device or lacks one of `kernelNames`.
    static std::unique_ptr<OpenCLRuntime> create(GpuRouteMode mode, std::string_view source,
                                                 std::span<const char* const> kernelNames,
                                                 std::string* whyNone = nullptr);

    ~OpenCLRuntime();
    OpenCLRuntime(const OpenCLRuntime&) = delete;
    OpenCLRuntime& operator=(const OpenCLRuntime&) = delete;

    // Runs the named kernel once per point of an exact grid of one to three
    // dimensions (no size 0) with the buffers bound at 0, 1, 2 … in order,
    // and blocks until the outputs are read back. False when OpenCL refuses
    // any step; outputs are then unspecified.
    bool run(std::string_view kernel, std::span<const GpuBuffer> buffers, std::span<const std::size_t> grid) const;

    // Buffers that stay on the device between kernels, so a chain of stages
    // copies only its inputs in and its results out. A buffer of `bytes`
    // (never 0) filled from `input`, or with zero bytes, or left as the
    // device gives it; nothing when OpenCL refuses.
    std::optional<GpuDeviceBuffer> deviceBuffer(std::size_t bytes, const void* input) const;
    std::optional<GpuDeviceBuffer> zeroedDeviceBuffer(std::size_t bytes) const;
    std::optional<GpuDeviceBuffer> scratchDeviceBuffer(std::size_t bytes) const;
    // Queues the kernel over an exact grid with the buffers bound at 0, 1,
    // 2 … in order, without waiting. False when OpenCL refuses.
    bool enqueue(std::string_view kernel, std::span<const GpuDeviceBuffer* const> buffers,
                 std::span<const std::size_t> grid) const;
    // Waits for everything queued before and copies the buffer's first
    // `bytes` out. False when OpenCL refuses or a queued kernel failed.
    bool read(const GpuDeviceBuffer& buffer, void* output, std::size_t bytes) const;

    // The device's name as its driver reports it.
    std::string deviceName() const;

    // Whether this program was built with OpenCL at all.
    static bool available();

    // Whether the drivers the OpenCL loader would load (the ".icd" files of
    // the folder, each naming a library) are all PoCL, which drives only the
    // processor, or none: then the automatic mode answers "no device" without
    // starting them, which alone took about a quarter of a second.
    static bool onlyProcessorDriversIn(const std::filesystem::path& vendorFolder);

    // Whether `create` may look for a device at all in this process's
    // environment: never when the mode is off; in the automatic mode only
    // when a driver other than a processor-only one is listed. Asks no driver.
    static bool mayChooseDevice(GpuRouteMode mode);

private:
    struct Impl;
    explicit OpenCLRuntime(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace brenmoor
