// Point records of a long script replayed into a document's sketch model,
// as a render executes them: 10^5, twice that (the time per doubling should
// stay near 2, adding to a sketch is constant time) and 10^6. The goal: 10^6
// in under 10 s and under 1 GB ("peak_rss_mb", the process's peak so far).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "ReplayBench.hpp"

using namespace brenmoor;

namespace {

std::vector<CADCommand> pointRecords(int count) {
    std::vector<CADCommand> script;
    script.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        script.emplace_back(CADCommand::Point2D{"p" + std::to_string(i), 0.5 * (i % 1000), 0.5 * (i / 1000)});
    }
    return script;
}

double peakResidentMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_PointRecordReplay(benchmark::State& state) {
    bench::timeReplay(state, pointRecords(static_cast<int>(state.range(0))), true);
    state.counters["peak_rss_mb"] = peakResidentMegabytes();
}
BENCHMARK(BM_PointRecordReplay)->Arg(100000)->Arg(200000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
