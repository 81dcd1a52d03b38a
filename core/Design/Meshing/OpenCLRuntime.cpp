/*
 * Finds an OpenCL device, builds the caller's kernel source on it and runs the named kernels over
 * device buffers. `create` walks through platform, context, queue, program and kernels in that
 * order and stores them in `Impl`. After that the only state the methods change there is each
 * kernel's arguments, guarded by that kernel's lock. Work flows from `deviceBuffer` through
 * `enqueue` to the blocking `read`, and `run` chains the three for a single launch. Without
 * BRENMOOR_HAS_OPENCL the same methods report failure, so `run` and the driver folder check at the
 * end compile in both builds.
 */
#include "Design/Meshing/OpenCLRuntime.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Design/Meshing/GpuRouteMode.hpp"
#include "Platform/FileContents.hpp"

#if BRENMOOR_HAS_OPENCL

#include <CL/cl.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Design/Meshing/GpuSetupError.hpp"

namespace brenmoor {

namespace {

// A kernel object holds its arguments, so binding and enqueueing one is
// done under its own lock; the enqueued launch keeps the values bound then.
struct OpenCLKernelSlot {
    // Key that `Impl::slot` compares with the name given to `enqueue`.
    std::string name;
    // Owned by the runtime: `~Impl` releases it, the slot itself does not.
    cl_kernel kernel = nullptr;
    std::mutex binding;
};

// The platform travels with the device because the context properties in `create` must name it.
struct OpenCLDeviceChoice {
    cl_platform_id platform;
    cl_device_id device;
};

// Asks twice, first for the count and then for the handles. A platform without devices answers the
// first call with an error code, so it gives an empty list and the search moves on to the next
// platform.
std::vector<cl_device_id> openCLDevicesOf(cl_platform_id platform) {
    cl_uint count = 0;
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS || count == 0) return {};
    std::vector<cl_device_id> devices(count);
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr) != CL_SUCCESS) return {};
    return devices;
}

// Both answers start as false, so a failed query counts as unusable. The compiler matters because
// `create` builds its kernels from source on the device.
bool openCLDeviceUsable(cl_device_id device) {
    cl_bool available = CL_FALSE, compiler = CL_FALSE;
    clGetDeviceInfo(device, CL_DEVICE_AVAILABLE, sizeof available, &available, nullptr);
    clGetDeviceInfo(device, CL_DEVICE_COMPILER_AVAILABLE, sizeof compiler, &compiler, nullptr);
    return available == CL_TRUE && compiler == CL_TRUE;
}

// A graphics processor or accelerator on any platform first; a device that
// is the processor itself only when the mode forces the route, since the
// processor route is faster there.
std::optional<OpenCLDeviceChoice> chooseOpenCLDevice(GpuRouteMode mode, std::string& whyNone) {
    cl_uint platformCount = 0;
    if (clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0) {
        whyNone = "no OpenCL platform is installed (no driver in /etc/OpenCL/vendors, or none loads)";
        return std::nullopt;
    }
    std::vector<cl_platform_id> platforms(platformCount);
    if (clGetPlatformIDs(platformCount, platforms.data(), nullptr) != CL_SUCCESS) {
        whyNone = "the OpenCL platforms could not be listed";
        return std::nullopt;
    }
    // The first usable device that is neither a graphics processor nor an accelerator, kept while
    // the search goes on. If platform 1 offers only a processor and platform 2 a graphics
    // processor, the latter is returned in either mode.
    std::optional<OpenCLDeviceChoice> processorDevice;
    // A preset that the loop replaces when it meets an unusable device. The text may stay set
    // although a device is returned, so it has meaning only with an empty result.
    whyNone = "no OpenCL platform offers a device";
    for (cl_platform_id platform : platforms) {
        for (cl_device_id device : openCLDevicesOf(platform)) {
            if (!openCLDeviceUsable(device)) {
                whyNone = "no OpenCL device is available with a compiler";
                continue;
            }
            cl_device_type type = 0;
            clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof type, &type, nullptr);
            // The type is a bit field, hence the mask. The first match ends the search, even when
            // a processor device was seen earlier.
            if (type & (CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_ACCELERATOR)) return OpenCLDeviceChoice{platform, device};
            if (!processorDevice) processorDevice = OpenCLDeviceChoice{platform, device};
        }
    }
    // Still empty when the loop found no usable device; `whyNone` then holds the preset or the
    // loop's reason.
    if (mode == GpuRouteMode::force) return processorDevice;
    whyNone = "no graphics processor or accelerator (set BRENMOOR_GPU=force to use the processor's OpenCL driver)";
    return std::nullopt;
}

// Records why no runtime is made, for a caller that asked.
std::nullptr_t none(std::string* whyNone, std::string reason) {
    if (whyNone) *whyNone = std::move(reason);
    return nullptr;
}

// For example, status -5 from clCreateContext reads "clCreateContext failed (OpenCL error -5)".
std::string failedCall(const char* call, cl_int status) {
    return std::string(call) + " failed (OpenCL error " + std::to_string(status) + ")";
}

// A compiler's log on one line, cut to a length a log line can carry.
std::string condensedBuildLog(cl_program program, cl_device_id device) {
    // The size stays 0 if the query fails, which ends in "no compiler log" below.
    std::size_t size = 0;
    clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
    std::string text(size, '\0');
    if (size > 0) clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, text.data(), nullptr);
    std::string line;
    bool space = false;
    for (char c : text) {
        if (c == '\0') break;
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            // Remembers a gap only after some text, so leading blanks vanish. The space is written
            // just before the next visible character, so trailing blanks vanish too: "\n a\t\n b
            // \n" becomes "a b".
            space = !line.empty();
            continue;
        }
        if (space) line += ' ';
        space = false;
        line += c;
    }
    constexpr std::size_t longest = 600;
    if (line.size() > longest) line = line.substr(0, longest) + " …";
    return line.empty() ? "no compiler log" : line;
}

}  // namespace

// Handles are filled in by `create` and then left alone until destruction, so methods on several
// threads read them without a lock.
struct OpenCLRuntime::Impl {
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    cl_program program = nullptr;
    // Held by pointer because a mutex cannot be moved, which a growing vector would require.
    std::vector<std::unique_ptr<OpenCLKernelSlot>> kernels;

    // Also runs when `create` gives up halfway, so a handle may still be null and is checked
    // before its release.
    ~Impl() {
        for (auto& slot : kernels) {
            if (slot->kernel) clReleaseKernel(slot->kernel);
        }
        if (program) clReleaseProgram(program);
        if (queue) clReleaseCommandQueue(queue);
        if (context) clReleaseContext(context);
    }

    // Gives a mutable slot from a const method, since `enqueue` is const yet must lock the slot
    // and set its arguments. Null for an unknown name.
    OpenCLKernelSlot* slot(std::string_view name) const {
        for (const auto& s : kernels) {
            if (s->name == name) return s.get();
        }
        return nullptr;
    }
};

std::unique_ptr<OpenCLRuntime> OpenCLRuntime::create(GpuRouteMode mode, std::string_view source,
                                                     std::span<const char* const> kernelNames, std::string* whyNone) {
    // Tested before `mayChooseDevice`, which also refuses this mode and would lead to the wrong
    // reason.
    if (mode == GpuRouteMode::off) return none(whyNone, "the route is off (BRENMOOR_GPU=off)");
    if (!mayChooseDevice(mode)) return none(whyNone, "only processor drivers are installed");
    std::string reason;
    const auto choice = chooseOpenCLDevice(mode, reason);
    if (!choice) return none(whyNone, reason);
    // Owns every handle from here on, so each early return or throw below releases what was made
    // so far.
    auto impl = std::make_unique<Impl>();
    impl->device = choice->device;
    // Pairs of key and value, ended by a 0.
    const cl_context_properties properties[] = {
        CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(choice->platform), 0};
    cl_int status = CL_SUCCESS;
    impl->context = clCreateContext(properties, 1, &impl->device, nullptr, nullptr, &status);
    if (status != CL_SUCCESS) return none(whyNone, failedCall("clCreateContext", status));
    // Properties of 0 give an in-order queue. `zeroedDeviceBuffer` and `read` rely on that order
    // instead of waiting on events.
    impl->queue = clCreateCommandQueue(impl->context, impl->device, 0, &status);
    if (status != CL_SUCCESS) return none(whyNone, failedCall("clCreateCommandQueue", status));

    const char* text = source.data();
    // Passed explicitly because a string_view need not end in a null character.
    const std::size_t length = source.size();
    impl->program = clCreateProgramWithSource(impl->context, 1, &text, &length, &status);
    if (status != CL_SUCCESS) return none(whyNone, failedCall("clCreateProgramWithSource", status));
    // No relaxed-math options: the grids must agree with the processor's.
    if (clBuildProgram(impl->program, 1, &impl->device, "-cl-std=CL1.2", nullptr, nullptr) != CL_SUCCESS) {
        throw GpuSetupError("Kernel library build failed: " + condensedBuildLog(impl->program, impl->device));
    }
    for (const char* name : kernelNames) {
        auto slot = std::make_unique<OpenCLKernelSlot>();
        slot->name = name;
        // Kernel objects are made once here and reused by each later `enqueue`.
        slot->kernel = clCreateKernel(impl->program, name, &status);
        if (status != CL_SUCCESS) throw GpuSetupError(std::string("Missing kernel: ") + name);
        impl->kernels.push_back(std::move(slot));
    }
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<OpenCLRuntime>(new OpenCLRuntime(std::move(impl)));
}

std::optional<GpuDeviceBuffer> OpenCLRuntime::deviceBuffer(std::size_t bytes, const void* input) const {
    if (bytes == 0) return std::nullopt;
    cl_int status = CL_SUCCESS;
    // The copy flag goes with a non-null pointer only; OpenCL rejects either one without the
    // other. The copy is made during creation, so `input` may be freed once this returns.
    const cl_mem_flags flags = CL_MEM_READ_WRITE | (input ? CL_MEM_COPY_HOST_PTR : 0);
    cl_mem memory = clCreateBuffer(impl_->context, flags, bytes, const_cast<void*>(input), &status);
    if (status != CL_SUCCESS) return std::nullopt;
    GpuDeviceBuffer buffer;
    // Runs when the last handle goes. OpenCL keeps the memory until queued commands that use it
    // have finished, so a handle may be dropped right after `enqueue`.
    buffer.memory_ = std::shared_ptr<void>(memory, [](void* m) { clReleaseMemObject(static_cast<cl_mem>(m)); });
    buffer.bytes_ = bytes;
    return buffer;
}

std::optional<GpuDeviceBuffer> OpenCLRuntime::zeroedDeviceBuffer(std::size_t bytes) const {
    auto buffer = deviceBuffer(bytes, nullptr);
    if (!buffer) return std::nullopt;
    // A one-byte pattern, because the filled size must be a multiple of the pattern's: 10 bytes
    // would be refused with a four-byte zero.
    const cl_uchar zero = 0;
    // Only queued, not awaited; kernels enqueued later still see the zeros because the queue runs
    // in order.
    if (clEnqueueFillBuffer(impl_->queue, static_cast<cl_mem>(buffer->memory_.get()), &zero, sizeof zero, 0, bytes, 0,
                            nullptr, nullptr) != CL_SUCCESS) {
        return std::nullopt;
    }
    return buffer;
}

std::optional<GpuDeviceBuffer> OpenCLRuntime::scratchDeviceBuffer(std::size_t bytes) const {
    return deviceBuffer(bytes, nullptr);
}

bool OpenCLRuntime::enqueue(std::string_view kernel, std::span<const GpuDeviceBuffer* const> buffers,
                            std::span<const std::size_t> grid) const {
    OpenCLKernelSlot* slot = impl_->slot(kernel);
    if (!slot || grid.empty() || grid.size() > 3) return false;
    if (std::any_of(grid.begin(), grid.end(), [](std::size_t n) { return n == 0; })) return false;
    // Held from the first argument to the launch. Otherwise a second thread using the same kernel
    // could swap in its buffers before this launch is queued.
    std::lock_guard lock(slot->binding);
    for (std::size_t k = 0; k < buffers.size(); ++k) {
        // The index in `buffers` is the argument's index in the kernel, so the order must match
        // its parameter list.
        const auto memory = static_cast<cl_mem>(buffers[k]->memory_.get());
        if (clSetKernelArg(slot->kernel, static_cast<cl_uint>(k), sizeof(cl_mem), &memory) != CL_SUCCESS) return false;
    }
    // No work-group size: OpenCL 1.2 then runs exactly the grid's points. The
    // launch keeps the arguments bound now.
    return clEnqueueNDRangeKernel(impl_->queue, slot->kernel, static_cast<cl_uint>(grid.size()), nullptr, grid.data(),
                                  nullptr, 0, nullptr, nullptr) == CL_SUCCESS;
}

bool OpenCLRuntime::read(const GpuDeviceBuffer& buffer, void* output, std::size_t bytes) const {
    // The copy starts at offset 0, so a `bytes` below the buffer's size reads just its beginning.
    if (bytes == 0 || bytes > buffer.bytes_) return false;
    // CL_TRUE makes the call block until `output` is filled.
    return clEnqueueReadBuffer(impl_->queue, static_cast<cl_mem>(buffer.memory_.get()), CL_TRUE, 0, bytes, output, 0,
                               nullptr, nullptr) == CL_SUCCESS;
}

// The reported size counts the closing null character, which is trimmed off at the end. A failed
// query gives an empty name.
std::string OpenCLRuntime::deviceName() const {
    std::size_t size = 0;
    clGetDeviceInfo(impl_->device, CL_DEVICE_NAME, 0, nullptr, &size);
    std::string name(size, '\0');
    if (size > 0) clGetDeviceInfo(impl_->device, CL_DEVICE_NAME, size, name.data(), nullptr);
    while (!name.empty() && name.back() == '\0') name.pop_back();
    return name;
}

bool OpenCLRuntime::available() { return true; }

OpenCLRuntime::OpenCLRuntime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here, where `Impl` is complete, as its unique_ptr needs that to delete it.
OpenCLRuntime::~OpenCLRuntime() = default;

}  // namespace brenmoor

#else

namespace brenmoor {

// Built without OpenCL: there is never a device.
struct OpenCLRuntime::Impl {};

// No runtime object ever exists in this build; the members below only let callers compile and
// link.
std::unique_ptr<OpenCLRuntime> OpenCLRuntime::create(GpuRouteMode, std::string_view, std::span<const char* const>,
                                                     std::string* whyNone) {
    if (whyNone) *whyNone = "this program was built without OpenCL";
    return nullptr;
}

std::optional<GpuDeviceBuffer> OpenCLRuntime::deviceBuffer(std::size_t, const void*) const { return std::nullopt; }

std::optional<GpuDeviceBuffer> OpenCLRuntime::zeroedDeviceBuffer(std::size_t) const { return std::nullopt; }

std::optional<GpuDeviceBuffer> OpenCLRuntime::scratchDeviceBuffer(std::size_t) const { return std::nullopt; }

bool OpenCLRuntime::enqueue(std::string_view, std::span<const GpuDeviceBuffer* const>,
                            std::span<const std::size_t>) const {
    return false;
}

bool OpenCLRuntime::read(const GpuDeviceBuffer&, void*, std::size_t) const { return false; }

std::string OpenCLRuntime::deviceName() const { return {}; }

bool OpenCLRuntime::available() { return false; }

OpenCLRuntime::OpenCLRuntime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

OpenCLRuntime::~OpenCLRuntime() = default;

}  // namespace brenmoor

#endif

namespace brenmoor {

// A buffer with neither input nor output serves as scratch space. With no outputs at all, this
// returns once the kernel is queued, without waiting for it.
bool OpenCLRuntime::run(std::string_view kernel, std::span<const GpuBuffer> buffers,
                        std::span<const std::size_t> grid) const {
    std::vector<GpuDeviceBuffer> memories;
    memories.reserve(buffers.size());
    for (const GpuBuffer& b : buffers) {
        auto memory = deviceBuffer(b.bytes, b.input);
        if (!memory) return false;
        memories.push_back(std::move(*memory));
    }
    // Pointers are taken only after `memories` has stopped growing, so none can dangle.
    std::vector<const GpuDeviceBuffer*> bound;
    for (const GpuDeviceBuffer& memory : memories) bound.push_back(&memory);
    if (!enqueue(kernel, bound, grid)) return false;
    // The first read waits for the kernel.
    for (std::size_t k = 0; k < buffers.size(); ++k) {
        if (buffers[k].output && !read(memories[k], buffers[k].output, buffers[k].bytes)) return false;
    }
    return true;
}

// The loader's vendor folder (ocl-icd reads OCL_ICD_VENDORS when it names a
// folder); libraries named in OCL_ICD_FILENAMES are always asked.
bool OpenCLRuntime::mayChooseDevice(GpuRouteMode mode) {
    if (mode == GpuRouteMode::off) return false;
    // Setting the variable is enough; its value is not examined here.
    if (mode == GpuRouteMode::force || std::getenv("OCL_ICD_FILENAMES")) return true;
    const char* vendors = std::getenv("OCL_ICD_VENDORS");
    struct stat info {};
    // A value that is not an existing folder, such as the path of a single driver file, cannot be
    // scanned here, so the decision is left to the loader.
    if (vendors && (::stat(vendors, &info) != 0 || !S_ISDIR(info.st_mode))) return true;
    return !onlyProcessorDriversIn(vendors ? vendors : "/etc/OpenCL/vendors");
}

// Every render asks this before it starts, so it reads the folder with plain
// system calls: a file stream or a directory iterator would set up the C++
// locale and touch pages of code that a small render otherwise never needs.
bool OpenCLRuntime::onlyProcessorDriversIn(const std::filesystem::path& vendorFolder) {
    // Closes the folder on each return path. A folder that cannot be opened counts as listing no
    // driver.
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(vendorFolder.c_str()), ::closedir);
    if (!folder) return true;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string_view name(entry->d_name);
        if (!name.ends_with(".icd")) continue;
        const auto library = readFileContents(vendorFolder / name);
        // One file that cannot be read or does not mention libpocl settles the answer, so an
        // unknown driver still gets asked. A folder with one entry naming libpocl.so and another
        // naming libother.so gives false.
        if (!library || library->find("libpocl") == std::string::npos) return false;
    }
    return true;
}

}  // namespace brenmoor
