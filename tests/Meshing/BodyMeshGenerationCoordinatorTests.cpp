/*
 * Checks the runner that meshes batches of jobs on a worker pool: its limit, result order,
 * superseding, cancelling, progress and log lines. Jobs go through a generator that the test
 * steers, so a call can be held at a gate until the test has seen it arrive and set up the
 * situation it wants. Results of the completion form come back through the main queue, which the
 * test has to pump, while the blocking form returns them directly. Most orderings are thus forced
 * by the gate, and where a race remains the checks accept either outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "LogCapture.hpp"
#include "MeshCacheTestSupport.hpp"
#include "SettingsFixture.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/WorkerPool.hpp"

using namespace brenmoor;
using namespace std::chrono_literals;

namespace {

// A generator the test steers: calls for held fields wait until their field
// or the whole gate opens, each field may sleep for its own time, and the generator counts how
// many calls run at once. Every mesh has as many vertices as the field's
// position among the fields made by `field`.
class SteeredGenerator {
public:
    // The returned pointer is the key by which a later call finds its settings, so each field
    // needs its own sphere object. The copy kept in the list also stops the address from being
    // reused while the generator lives.
    std::shared_ptr<const SDFEvaluable> field(std::chrono::milliseconds sleep = 0ms, bool held = false) {
        auto sdf = meshcachetest::sphere();
        std::lock_guard lock(mutex_);
        fields_.push_back({sdf, sleep, held});
        return sdf;
    }

    // The returned function captures this, so the SteeredGenerator must outlive every call made
    // through it. The quality and the optional number are ignored.
    BodyMeshGenerator generator() {
        return [this](const std::shared_ptr<const SDFEvaluable>& sdf, MeshQuality, std::optional<double>) {
            const int now = ++running_;
            // Raises the peak to this call's count without a lock. A failed exchange reloads seen,
            // so the loop ends once another thread has recorded as much or more: with now at 3 and
            // a peak just raised from 2 to 4, 3 > 4 is false and the 4 stays.
            int seen = peak_.load();
            while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
            }
            ++calls_;
            // These are copies made under the lock. A reference into the list would not do, since
            // a later field() may move its elements.
            const auto [index, sleep, held] = lookUp(sdf.get());
            if (held) {
                // The copied flag only decides whether to go to the gate. The wait below reads the
                // live flag, so a field opened in between passes at once but is still counted as
                // an arrival.
                std::unique_lock lock(mutex_);
                // This total does not go down when a call is let through, so awaitWaiting has to
                // be given the number of arrivals since the generator was made.
                ++waiting_;
                arrivals_.push_back(index);
                // The gate and awaitWaiting share one condition variable, so all waiters are woken
                // and each checks its own predicate.
                changed_.notify_all();
                changed_.wait(lock, [&] { return open_ || !fields_[index].held; });
            }
            std::this_thread::sleep_for(sleep);
            // Counted down before returning: the coordinator can start the next job as soon as
            // this call ends, and a late decrement would make the peak look one too high.
            --running_;
            GeneratedBodyMesh out;
            out.mesh.vertices.assign(index, Eigen::Vector3f::Zero());
            out.backendLabel = "steered";
            return out;
        };
    }

    // Lets the calls for this one field through.
    void open(const std::shared_ptr<const SDFEvaluable>& sdf) {
        {
            // The flag changes under the lock so that a call which has just tested its predicate,
            // but does not sleep yet, cannot miss the wake-up.
            std::lock_guard lock(mutex_);
            for (auto& f : fields_) {
                if (f.sdf == sdf) f.held = false;
            }
        }
        changed_.notify_all();
    }
    // Opens the gate for good, as open_ is not set back: held fields made later pass too. The held
    // flags stay as they were, so newestWaiting tells nothing useful after this.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // The field of the call that reached the gate last and still waits there.
    std::shared_ptr<const SDFEvaluable> newestWaiting() {
        // Arrivals stay in the list after their release, so the search goes backwards past fields
        // that have been opened. The result is null if none is left.
        std::lock_guard lock(mutex_);
        for (auto i = arrivals_.rbegin(); i != arrivals_.rend(); ++i) {
            if (fields_[*i].held) return fields_[*i].sdf;
        }
        return nullptr;
    }
    // Waits until `count` held calls have reached the gate.
    bool awaitWaiting(int count) {
        std::unique_lock lock(mutex_);
        // The time limit turns a job that does not arrive into a false return instead of an
        // endless wait.
        return changed_.wait_for(lock, 5s, [&] { return waiting_ >= count; });
    }
    int peak() const { return peak_; }
    int calls() const { return calls_; }

private:
    struct Field {
        std::shared_ptr<const SDFEvaluable> sdf;
        std::chrono::milliseconds sleep;
        bool held;
    };
    std::tuple<std::size_t, std::chrono::milliseconds, bool> lookUp(const SDFEvaluable* sdf) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].sdf.get() == sdf) return {i, fields_[i].sleep, fields_[i].held};
        }
        // A field that was not made by field() passes without waiting and gets a mesh without
        // vertices.
        return {0, 0ms, false};
    }

    // Guards the field list, open_, waiting_ and arrivals_. The three counters are atomic instead,
    // because peak() and calls() read them without the lock.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Field> fields_;
    bool open_ = false;
    int waiting_ = 0;
    std::vector<std::size_t> arrivals_;
    std::atomic<int> running_{0};
    std::atomic<int> peak_{0};
    std::atomic<int> calls_{0};
};

// The default id is made anew at each call, so jobs that leave it out count as different bodies
// and do not supersede one another.
BodyMeshGenerationJob job(const std::string& name, std::shared_ptr<const SDFEvaluable> sdf, Uuid id = Uuid()) {
    return BodyMeshGenerationJob(id, name, std::move(sdf), MeshQuality::standard);
}

std::vector<std::string> namesOf(const std::vector<BodyMeshGenerationResult>& results) {
    std::vector<std::string> names;
    for (const auto& r : results) names.push_back(r.bodyName);
    return names;
}

// The completion's results, once it has run on the main thread.
struct CompletionProbe {
    // Empty until the completion runs, which keeps a batch that returned no results apart from one
    // that has not completed.
    std::optional<std::vector<BodyMeshGenerationResult>> results;
    bool ranOnMainThread = false;
    int calls = 0;

    // The function holds the probe's address, so the probe must neither move nor go away before
    // the completion has run.
    BodyMeshGenerationCoordinator::Completion completion() {
        return [this](std::vector<BodyMeshGenerationResult> r) {
            results = std::move(r);
            ranOnMainThread = MainQueue::isMainThread();
            ++calls;
        };
    }
    // Pumps the main queue while it waits. The completion is delivered there, so merely blocking
    // this thread would keep it from running. Gives false after ten seconds.
    bool await() {
        return MainQueue::runUntil([this] { return results.has_value(); }, 10s);
    }
};

class BodyMeshGenerationCoordinatorTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        AppLogSettings::setOverride(AppLogLevel::debug);
    }
    void TearDown() override {
        // Comes first because a test that stopped at a failed assertion may leave calls at the
        // gate, and the pool could not finish its workers while they wait.
        steered.open();
        AppLogSettings::setOverride(std::nullopt);
        SettingsFixture::TearDown();
    }

    std::size_t count(const std::string& prefix) const {
        const auto messages = log.messages();
        return static_cast<std::size_t>(std::count_if(
            messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; }));
    }

    LogCapture log;
    SteeredGenerator steered;
    // Destroyed first: its workers finish before the generator goes.
    WorkerPool pool{8};
};

}  // namespace

// The cases without a given limit fit two fewer than the processor count, kept between 2 and 4: 6
// gives 4, 5 gives 3, and 3 would give 1 but is raised to 2. A given limit is raised to at least 1
// but has no upper bound, so 6 stays 6 on two processors.
TEST(BodyMeshGenerationCoordinatorLimit, FollowsTheProcessorCountUnlessGiven) {
    struct Case {
        std::optional<int> given;
        std::size_t processors;
        int limit;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, 8, 4},
                                           {std::nullopt, 6, 4},
                                           {std::nullopt, 5, 3},
                                           {std::nullopt, 3, 2},
                                           {std::nullopt, 1, 2},
                                           {std::nullopt, 64, 4},
                                           {0, 8, 1},
                                           {-3, 8, 1},
                                           {1, 8, 1},
                                           {6, 2, 6}}) {
        EXPECT_EQ(BodyMeshGenerationCoordinator::concurrencyLimit(c.given, c.processors), c.limit)
            << c.processors << " processors, given " << c.given.value_or(-99);
    }
    // Five workers give the same limit as five processors in the table, which shows that the
    // default count is taken from the pool.
    WorkerPool five(5);
    EXPECT_EQ(BodyMeshGenerationCoordinator::create("mesh", std::nullopt, nullptr, &five)->maxConcurrentJobs(), 3);
}

TEST_F(BodyMeshGenerationCoordinatorTest, RunsAtMostTheLimitAtOnceAndReturnsResultsInJobOrder) {
    auto coordinator = BodyMeshGenerationCoordinator::create("mesh", 4, steered.generator(), &pool);
    std::vector<BodyMeshGenerationJob> jobs;
    for (int i = 0; i < 10; ++i) jobs.push_back(job("body" + std::to_string(i), steered.field(0ms, true)));
    std::vector<std::string> observed;
    CompletionProbe probe;
    coordinator->generate(jobs, probe.completion(), [&](const BodyMeshGenerationResult& r) {
        EXPECT_TRUE(MainQueue::isMainThread());
        EXPECT_FALSE(probe.results) << "observed after the completion";
        observed.push_back(r.bodyName);
    });
    EXPECT_TRUE(coordinator->hasActiveWork());
    // Every call waits at the gate until let through, so the limit is reached
    // whatever the machine's load, and letting the newest waiting call go
    // first finishes the jobs out of order: 3, 4, ..., 9, then 2, 1, 0.
    for (int released = 0; released < 10; ++released) {
        // Four calls wait at first and each release lets one more job start, so the arrivals
        // expected are 4, 5, ..., 10 and then 10 for the last three turns. Waiting for them makes
        // sure that the newest call is the intended one.
        ASSERT_TRUE(steered.awaitWaiting(std::min(released + 4, 10)));
        steered.open(steered.newestWaiting());
    }
    ASSERT_TRUE(probe.await());

    EXPECT_EQ(steered.peak(), 4);
    EXPECT_TRUE(probe.ranOnMainThread);
    ASSERT_EQ(probe.results->size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ((*probe.results)[i].bodyID, jobs[i].bodyID);
        EXPECT_EQ((*probe.results)[i].bodyName, jobs[i].bodyName);
        // Field i yields i vertices, so this ties each mesh to its own job even though the jobs
        // finished in another order.
        EXPECT_EQ((*probe.results)[i].mesh->vertices.size(), i);
        EXPECT_EQ((*probe.results)[i].backendLabel, "steered");
    }
    // The observer is told of results as they finish, not in job order, so both lists are sorted
    // before they are compared.
    std::sort(observed.begin(), observed.end());
    auto expected = namesOf(*probe.results);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(observed, expected);
    EXPECT_FALSE(coordinator->hasActiveWork());
    // Runs whatever is still queued, so that a second call of the completion would show in the
    // count.
    MainQueue::drain();
    EXPECT_EQ(probe.calls, 1);
}

TEST_F(BodyMeshGenerationCoordinatorTest, AnEmptyBatchCompletesBeforeGenerateReturns) {
    auto coordinator = BodyMeshGenerationCoordinator::create("mesh", 2, steered.generator(), &pool);
    CompletionProbe probe;
    coordinator->generate({}, probe.completion());
    // There was no pumping of the main queue since the call, so the completion must have run
    // inside generate.
    ASSERT_TRUE(probe.results);
    EXPECT_TRUE(probe.results->empty());
    EXPECT_FALSE(coordinator->hasActiveWork());
    EXPECT_TRUE(coordinator->generate(std::vector<BodyMeshGenerationJob>{}).empty());
}

TEST_F(BodyMeshGenerationCoordinatorTest, ALaterBatchSupersedesABodysResultInAnEarlierOne) {
    auto coordinator = BodyMeshGenerationCoordinator::create("mesh", 4, steered.generator(), &pool);
    const Uuid x, y;
    // X is dropped from the first batch because a later one asked for the same body, whichever
    // finishes first. Both orders are forced through the gate.
    for (bool laterFinishesFirst : {true, false}) {
        SCOPED_TRACE(laterFinishesFirst ? "the later batch finishes first" : "the earlier batch finishes first");
        auto earlierX = steered.field(0ms, true);
        auto laterX = steered.field(0ms, true);
        CompletionProbe a, b;
        coordinator->generate({job("X", earlierX, x), job("Y", steered.field(), y)}, a.completion());
        coordinator->generate({job("X", laterX, x)}, b.completion());
        // Each pass holds two calls and the arrival count carries over, so the second pass has to
        // wait for 4.
        ASSERT_TRUE(steered.awaitWaiting(laterFinishesFirst ? 2 : 4));
        steered.open(laterFinishesFirst ? laterX : earlierX);
        ASSERT_TRUE((laterFinishesFirst ? b : a).await());
        steered.open(laterFinishesFirst ? earlierX : laterX);
        ASSERT_TRUE((laterFinishesFirst ? a : b).await());
        EXPECT_EQ(namesOf(*a.results), std::vector<std::string>{"Y"});
        EXPECT_EQ(namesOf(*b.results), std::vector<std::string>{"X"});
        EXPECT_EQ(count("Dropped 1 superseded mesh result(s); a newer generation is pending."), 1u);
        // Without this the second pass would count the first pass's message as well.
        log.clear();
    }

    // The same body twice in one batch keeps both results.
    CompletionProbe twice;
    coordinator->generate({job("X", steered.field(), x), job("X again", steered.field(), x)}, twice.completion());
    ASSERT_TRUE(twice.await());
    EXPECT_EQ(namesOf(*twice.results), (std::vector<std::string>{"X", "X again"}));
    EXPECT_EQ(count("Dropped"), 0u);
}

TEST_F(BodyMeshGenerationCoordinatorTest, TheBlockingFormSupersedesOthersButReturnsAllOfItsOwn) {
    auto coordinator = BodyMeshGenerationCoordinator::create("mesh", 2, steered.generator(), &pool);
    const Uuid x;
    // A blocking batch that waits at the gate, superseded by a later batch.
    std::vector<BodyMeshGenerationResult> blocking;
    // Runs on its own thread, since the call does not return until its held job is let through.
    // The result is read only after the join.
    std::thread caller([&] { blocking = coordinator->generate({job("X", steered.field(0ms, true), x)}); });
    ASSERT_TRUE(steered.awaitWaiting(1));
    CompletionProbe later;
    coordinator->generate({job("X later", steered.field(0ms, true), x)}, later.completion());
    ASSERT_TRUE(steered.awaitWaiting(2));
    steered.open();
    caller.join();
    ASSERT_TRUE(later.await());
    EXPECT_EQ(namesOf(blocking), std::vector<std::string>{"X"});
    EXPECT_EQ(namesOf(*later.results), std::vector<std::string>{"X later"});

    // A blocking batch after a completion-form one supersedes it.
    SteeredGenerator local;
    // This coordinator uses a fresh generator, because the other one's gate has been opened for
    // good and would hold nothing back.
    auto c = BodyMeshGenerationCoordinator::create("mesh", 2, local.generator(), &pool);
    CompletionProbe earlier;
    c->generate({job("X", local.field(0ms, true), x), job("Y", local.field(), Uuid())}, earlier.completion());
    ASSERT_TRUE(local.awaitWaiting(1));
    EXPECT_EQ(namesOf(c->generate({job("X now", local.field(), x)})), std::vector<std::string>{"X now"});
    local.open();
    ASSERT_TRUE(earlier.await());
    EXPECT_EQ(namesOf(*earlier.results), std::vector<std::string>{"Y"});
    // One line for the whole test: the superseded blocking batch above handed over its result and
    // reported no drop.
    EXPECT_EQ(count("Dropped 1 superseded"), 1u);
}

TEST_F(BodyMeshGenerationCoordinatorTest, CancelAllStartsNoFurtherJob) {
    auto coordinator = BodyMeshGenerationCoordinator::create("mesh", 2, steered.generator(), &pool);
    std::vector<BodyMeshGenerationJob> jobs;
    for (int i = 0; i < 10; ++i) jobs.push_back(job("body" + std::to_string(i), steered.field(0ms, true)));
    CompletionProbe probe;
    coordinator->generate(jobs, probe.completion());
    coordinator->cancelAll();
    // The work counts as over at once, although calls may still be at the gate. The completion
    // still comes later, with an empty list.
    EXPECT_FALSE(coordinator->hasActiveWork());
    steered.open();
    ASSERT_TRUE(probe.await());

    EXPECT_TRUE(probe.results->empty());
    EXPECT_LE(count("Mesh batch cancelled before '"), 2u);
    // With a limit of 2 there are two runners, and each stops with one line: before its first job
    // if the cancel came early enough, or after the mesh it was already making. Which one it is
    // depends on timing, but the sum does not.
    EXPECT_EQ(count("Mesh batch cancelled before '") + count("Mesh batch cancelled after meshing '"), 2u);
    EXPECT_LE(steered.calls(), 2);
}

TEST_F(BodyMeshGenerationCoordinatorTest, ProgressIsPublishedOncePerTurnOnTheMainThread) {
    auto coordinator = BodyMeshGenerationCoordinator::create("mesh", 4, steered.generator(), &pool);
    // Runs what was queued earlier, so that only emissions caused by this test are seen.
    MainQueue::drain();
    std::vector<MeshGenerationProgress> seen;
    coordinator->didChange.connect([&] {
        EXPECT_TRUE(MainQueue::isMainThread());
        seen.push_back(coordinator->progress());
    });

    // A hundred batches submitted in one turn: one emission, after the turn.
    std::vector<CompletionProbe> probes(100);
    // The probes are created up front and the vector does not grow afterwards, because each
    // completion points into it. The gate keeps all hundred jobs unfinished, which makes the
    // expected progress exact.
    for (auto& probe : probes) coordinator->generate({job("held", steered.field(0ms, true))}, probe.completion());
    EXPECT_TRUE(seen.empty());
    MainQueue::drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.back(), (MeshGenerationProgress{100, 100, 0}));

    steered.open();
    ASSERT_TRUE(
        MainQueue::runUntil([&] { return probes.back().results && !coordinator->progress().isGenerating(); }, 10s));
    MainQueue::drain();
    EXPECT_EQ(seen.back(), MeshGenerationProgress{});
    // An emission must bring a new value, so several changes that cancel out within one turn may
    // not show as a repeated state.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << "an emission without a change";

    // Nothing changes: no emission.
    seen.clear();
    CompletionProbe empty;
    coordinator->generate({}, empty.completion());
    coordinator->cancelAll();
    // The blocking form does its work without entering it into the progress, which is why no
    // signal follows.
    EXPECT_EQ(coordinator->generate({job("blocking", steered.field())}).size(), 1u);
    MainQueue::drain();
    EXPECT_TRUE(seen.empty());
}

TEST_F(BodyMeshGenerationCoordinatorTest, CancellingDropsTheProgressOfTheCancelledBatches) {
    auto coordinator = BodyMeshGenerationCoordinator::create("mesh", 2, steered.generator(), &pool);
    CompletionProbe cancelled;
    coordinator->generate(
        {job("a", steered.field(0ms, true)), job("b", steered.field(0ms, true))}, cancelled.completion());
    EXPECT_EQ(coordinator->progress(), (MeshGenerationProgress{1, 2, 0}));
    coordinator->cancelAll();
    EXPECT_FALSE(coordinator->progress().isGenerating());

    // A batch after the cancel counts alone, also once the cancelled one ends.
    CompletionProbe later;
    coordinator->generate({job("c", steered.field())}, later.completion());
    steered.open();
    ASSERT_TRUE(cancelled.await());
    // The later batch may or may not have ended by now, so 0 and 1 are both right; 2 would mean
    // that the cancelled batch still counted.
    EXPECT_LE(coordinator->progress().activeBatches, 1u);
    ASSERT_TRUE(later.await());
    EXPECT_EQ(coordinator->progress(), MeshGenerationProgress{});
}

TEST_F(BodyMeshGenerationCoordinatorTest, AJobCancelledWhileMeshingIsProfiledThenDropped) {
    auto coordinator = BodyMeshGenerationCoordinator::create("mesh", 2, steered.generator(), &pool);
    steered.field();  // the next field's mesh gets one vertex
    CompletionProbe probe;
    coordinator->generate({job("gear", steered.field(0ms, true))}, probe.completion());
    // The cancel has to land while the call is at the gate. Cancelled before that, the job might
    // not be meshed at all and would log the other message.
    ASSERT_TRUE(steered.awaitWaiting(1));
    coordinator->cancelAll();
    steered.open();
    ASSERT_TRUE(probe.await());
    EXPECT_TRUE(probe.results->empty());

    const auto messages = log.take(AppLogCategory::mesh);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(
        std::regex_match(messages[0], std::regex(R"(\[PROFILE\] mesh body 'gear' on steered: \d+\.\dms \(1 verts\))")))
        << messages[0];
    EXPECT_EQ(messages[1], "Mesh batch cancelled after meshing 'gear'; dropping result.");

    // A blocking batch whose flag is already set meshes nothing.
    std::atomic<bool> cancel{true};
    EXPECT_TRUE(coordinator->generate({job("a", steered.field()), job("b", steered.field())}, &cancel).empty());
    // Both runners start at once, so the two lines come in either order.
    auto lines = log.take(AppLogCategory::mesh);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(
        lines, (std::vector<std::string>{"Mesh batch cancelled before 'a'.", "Mesh batch cancelled before 'b'."}));
}

// The four jobs take at least 0.6 s each, which is over the 0.5 s threshold of the first. A
// threshold that is not a number, negative or infinite must not warn, so exactly one warning is
// expected.
TEST_F(BodyMeshGenerationCoordinatorTest, ASlowJobWarnsAgainstItsOwnUsableThreshold) {
    auto coordinator = BodyMeshGenerationCoordinator::create("mesh", 4, steered.generator(), &pool);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<BodyMeshGenerationJob> jobs;
    for (auto [name, threshold] : std::vector<std::pair<std::string, double>>{
             {"half", 0.5}, {"nan", nan}, {"negative", -1}, {"infinite", inf}}) {
        jobs.push_back(job(name, steered.field(600ms)));
        jobs.back().warningThreshold = threshold;
    }
    const auto results = coordinator->generate(jobs);
    EXPECT_EQ(results.size(), 4u);

    std::vector<std::string> warnings;
    for (const auto& entry : log.entries()) {
        if (entry.level == AppLogLevel::warning) warnings.push_back(entry.message);
    }
    ASSERT_EQ(warnings.size(), 1u);
    // The job takes at least its 600 ms; how much longer is up to the machine.
    std::smatch took;
    // The threshold of 0.5 is printed without decimals and appears as 0s.
    ASSERT_TRUE(std::regex_match(
        warnings[0], took,
        std::regex(R"(Mesh generation for 'half' exceeded warning threshold \(0s\) and completed in (\d+\.\d\d)s\.)")))
        << warnings[0];
    EXPECT_GE(std::stod(took[1].str()), 0.6) << warnings[0];
}

TEST_F(BodyMeshGenerationCoordinatorTest, AReleasedCoordinatorsBatchHandsOverEveryResult) {
    auto coordinator = BodyMeshGenerationCoordinator::create("mesh", 2, steered.generator(), &pool);
    const Uuid x;
    CompletionProbe first, second;
    coordinator->generate({job("X", steered.field(0ms, true), x)}, first.completion());
    coordinator->generate({job("X again", steered.field(0ms, true), x)}, second.completion());
    ASSERT_TRUE(steered.awaitWaiting(2));
    // Both batches hold the same body, so with the coordinator alive the first would lose X to the
    // second. Released before either has finished, it no longer causes a drop, and the batches
    // still run to their completions.
    coordinator.reset();
    steered.open();
    ASSERT_TRUE(first.await());
    ASSERT_TRUE(second.await());
    EXPECT_EQ(namesOf(*first.results), std::vector<std::string>{"X"});
    EXPECT_EQ(count("Dropped"), 0u);
}

TEST_F(BodyMeshGenerationCoordinatorTest, TheBlockingFormFinishesOnTheOnlyWorkerOfItsPool) {
    WorkerPool single(1);
    auto coordinator = BodyMeshGenerationCoordinator::create("mesh", 3, steered.generator(), &single);
    std::vector<BodyMeshGenerationJob> jobs;
    for (int i = 0; i < 5; ++i) jobs.push_back(job("body" + std::to_string(i), steered.field(1ms)));
    std::atomic<bool> done{false};
    std::vector<BodyMeshGenerationResult> results;
    // The blocking call takes up the pool's only worker. If it left the jobs to other workers and
    // waited, none could start, so the calling thread must mesh them itself.
    single.async([&] {
        results = coordinator->generate(jobs);
        // Set after the results are stored; the atomic flag makes them visible to the thread that
        // sees it as true.
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(done);
    EXPECT_EQ(namesOf(results), (std::vector<std::string>{"body0", "body1", "body2", "body3", "body4"}));
}

TEST_F(BodyMeshGenerationCoordinatorTest, TheBlockingFormOnTheMainThreadObservesEachResultThere) {
    auto coordinator = BodyMeshGenerationCoordinator::create("mesh", 2, steered.generator(), &pool);
    std::vector<BodyMeshGenerationJob> jobs;
    for (int i = 0; i < 4; ++i) jobs.push_back(job("body" + std::to_string(i), steered.field(5ms)));
    std::vector<std::string> observed;
    const auto results = coordinator->generate(jobs, nullptr, [&](const BodyMeshGenerationResult& r) {
        EXPECT_TRUE(MainQueue::isMainThread());
        observed.push_back(r.bodyName);
    });
    std::sort(observed.begin(), observed.end());
    // The names sort into job order, so only the observed list needs sorting.
    EXPECT_EQ(observed, namesOf(results));
    // The observer calls must all have been made before generate returned, leaving nothing behind
    // in the main queue.
    EXPECT_EQ(MainQueue::drain(), 0u);
}

TEST_F(BodyMeshGenerationCoordinatorTest, MeshesThroughThePipelineByDefault) {
    auto design = Design::create();
    auto box = meshcachetest::addBox(*design, "box");
    // A null generator selects the real pipeline, as the exact label below confirms.
    auto coordinator = BodyMeshGenerationCoordinator::create("mesh", std::nullopt, nullptr, &pool);
    auto results =
        coordinator->generate({BodyMeshGenerationJob(box->id(), "box", box->makeSDF(*design), MeshQuality::standard),
                               BodyMeshGenerationJob(Uuid(), "no field", nullptr, MeshQuality::standard)});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].backendLabel, "exact");
    EXPECT_EQ(results[0].mesh->triangleCount(), 12u);
    EXPECT_FALSE(results[0].validation.isSuspicious());
    // A job without a field still keeps its place in the results, with an empty mesh.
    EXPECT_TRUE(results[1].mesh->isEmpty());
}
