// Every allocation of a whole session fails in turn: one run counts the allocations that the core makes
// inside the exported calls (open, hollin_GetNext to the end, close; or a re-open after the first record),
// then one run for each k fails the k-th. Each run must end in the failed state at the call that met the
// failure, with every later call returning 0 at once, no exception leaving the library, and nothing leaked:
// neither heap blocks nor database sessions, except the sessions that a missing close entry point keeps.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Module.h"
#include "session/SessionState.h"
#include "support/AllocationControl.h"
#include "tarsel_hollin.h"
#include "testkit/EligibilityModel.h"
#include "testkit/KilnStandin.h"
#include "testkit/ProductDatabase.h"
#include "testkit/Record.h"
#include "testkit/TestPaths.h"
#include "testkit/WholeSession.h"

namespace hollin::reliability {
namespace {

using testkit::ArmedAllocations;
using testkit::EnumerateAll;
using testkit::FromStandinJson;
using testkit::KilnStandin;
using testkit::QualifyingRecords;
using testkit::Record;
using testkit::SampleDatabaseText;

struct Scenario {
    const char* name;
    const char* what;
    bool withLibrary;                                       // the test holds the stand-in (it is found in the process)
    const char* variant;                                    // the stand-in's export variant, "" for the whole library
    std::int32_t numbering = KILN_STANDIN_NUMBER_DISTINCT;  // how the stand-in numbers its handles
};

const Scenario kScenarios[] = {
    {"SampleDatabase", "the sample database", true, ""},
    {"WithoutDatabaseLibrary", "no database library in reach: every entry point fails to resolve", false, ""},
    // Closing then fails to resolve its entry point, and the loader fetches the system's error text.
    {"WithoutStoreClose", "a database library without qrbCloseSession", true, "without-qrbCloseSession"},
    {"WithoutKilnClose", "a database library without kilnCloseSession", true, "without-kilnCloseSession"},
    // Handles of different kinds that are equal: each session must still be closed through its own kind.
    {"SampleDatabasePerKind", "the sample database, every kind numbered from 1", true, "",
     KILN_STANDIN_NUMBER_PER_KIND},
    {"SampleDatabaseSharedStores", "the sample database, KILN handles equal to store handles", true, "",
     KILN_STANDIN_NUMBER_SHARED_STORES},
    {"WithoutKilnClosePerKind", "a database library without kilnCloseSession, every kind numbered from 1", true,
     "without-kilnCloseSession", KILN_STANDIN_NUMBER_PER_KIND},
};

// The exported calls of one run: an open, one hollin_GetNext, hollin_GetNext until it returns 0, a close.
enum class Call { open, next, close };
enum class Shape { openNextAllClose, reopenAfterOneRecord };

struct Case {
    Scenario scenario;
    Shape shape;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.scenario.name << (c.shape == Shape::openNextAllClose ? "" : "Reopened");
}

// Kinds of session whose close entry point the variant lacks: their sessions cannot be closed.
bool CloseMissing(const Scenario& scenario, std::int32_t kind) {
    const std::string variant = scenario.variant;
    if (variant == "without-kilnCloseSession") return kind == KILN_STANDIN_KILN;
    if (variant == "without-qrbCloseSession") return kind != KILN_STANDIN_KILN;
    return false;
}

const UpdateRecord kUntouched{"untouched", "untouched", "untouched", "untouched"};

// One exported call; a thrown exception is reported, and counts as no result.
std::optional<unsigned char> Make(Call call, const char* directory, UpdateRecord& record) {
    try {
        switch (call) {
            case Call::open:
                return hollin_OpenSession(directory, nullptr);
            case Call::next:
                return hollin_GetNext(&record);
            case Call::close:
                return hollin_CloseSession();
        }
    } catch (...) {
        ADD_FAILURE() << "an exception left an exported function";
    }
    return std::nullopt;
}

class AllocationFailures : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Scenario& scenario = GetParam().scenario;
        if (scenario.withLibrary) {
            standin.emplace(KilnStandin::Load(scenario.variant));
            standin->Reset();
            if (scenario.numbering != KILN_STANDIN_NUMBER_DISTINCT) standin->SetNumbering(scenario.numbering);
            standin->SetJournal(false);  // the stand-in's own allocations are not the core's
            ASSERT_EQ(standin->LoadData(SampleDatabaseText()), 0) << standin->LastError();
            // Natively the stand-in's operator new is this executable's; on Windows it has a runtime of its
            // own. Its allocations are not the core's either way.
            const auto [begin, end] =
                platform::ModuleRange(reinterpret_cast<const void*>(standin->Export<void (*)()>("kilnStandinReset")));
            ArmedAllocations::IgnoreCallersIn(begin, end);
        } else {
            ASSERT_FALSE(KilnStandin::IsInProcess());
            missingDirectory = testkit::KilnStandinDirectory() + "-missing";
            directory = missingDirectory.c_str();
        }
    }
    void TearDown() override {
        testkit::ResetSessionState();
        ArmedAllocations::IgnoreCallersIn(nullptr, nullptr);
        standin.reset();
    }

    // The calls of one whole session, with the result each gives when nothing fails.
    struct Step {
        Call call;
        unsigned char result;
        std::optional<Record> record;  // what a hollin_GetNext that returned 1 filled in
    };

    std::optional<KilnStandin> standin;
    std::string missingDirectory;
    const char* directory = nullptr;
};

TEST_P(AllocationFailures, EveryAllocationOfAWholeSessionEndsInTheFailedState) {
    const Scenario& scenario = GetParam().scenario;
    const Shape shape = GetParam().shape;
    const std::vector<Record> qualifying =
        scenario.withLibrary ? QualifyingRecords(FromStandinJson(SampleDatabaseText()), {}) : std::vector<Record>{};
    std::vector<Record> expected = qualifying;
    if (shape == Shape::reopenAfterOneRecord && !qualifying.empty()) expected.insert(expected.begin(), qualifying[0]);

    // First-use work of the process (static locals, the first load of a library) stays out of the count.
    ASSERT_EQ(hollin_OpenSession(directory, nullptr), 1);
    ASSERT_EQ(EnumerateAll(), qualifying);
    ASSERT_EQ(hollin_CloseSession(), 1);
    std::int32_t sessionsBefore[std::size(KilnStandin::kSessionKinds)] = {};
    if (standin) {
        for (std::size_t i = 0; i < std::size(sessionsBefore); ++i)
            sessionsBefore[i] = standin->OpenSessions(KilnStandin::kSessionKinds[i]);
    }

    // Counters that go on from session to session collide only in the first session: each run starts there.
    auto startNumbering = [&] {
        if (scenario.numbering == KILN_STANDIN_NUMBER_SHARED_STORES) standin->SetNumbering(scenario.numbering);
    };

    // The counting run: the plan of calls and the allocations the core makes in them.
    startNumbering();
    std::vector<Step> plan;
    std::size_t total = 0;
    std::size_t closeAllocations = 0;
    {
        UpdateRecord record = kUntouched;
        auto counted = [&](Call call) {
            ArmedAllocations counting;
            const auto result = Make(call, directory, record);
            total += counting.Count();
            if (call == Call::close) closeAllocations += counting.Count();
            Step step{call, result.value_or(0), std::nullopt};
            if (call == Call::next && step.result == 1) step.record = CopyRecord(record);
            plan.push_back(step);
            return step.result;
        };
        ASSERT_EQ(counted(Call::open), 1);
        if (shape == Shape::reopenAfterOneRecord) {
            counted(Call::next);
            ASSERT_EQ(counted(Call::open), 1);  // closes the session first
        }
        while (counted(Call::next) == 1) {
        }
        ASSERT_EQ(counted(Call::close), 1);
    }
    std::vector<Record> counted;
    for (const Step& step : plan) {
        if (step.record) counted.push_back(*step.record);
    }
    ASSERT_EQ(counted, expected);
    ASSERT_GT(total, 0u);
    // With no logger, closing needs no memory, even when a close entry point is missing.
    EXPECT_EQ(closeAllocations, 0u) << "hollin_CloseSession allocated";

    std::size_t failedOpen = 0;
    std::size_t failedNext = 0;
    std::size_t failedClose = 0;
    for (std::size_t k = 1; k <= total; ++k) {
        startNumbering();
        SCOPED_TRACE(std::string(scenario.what) + ": allocation " + std::to_string(k) + " of " + std::to_string(total) +
                     " fails");
        const long long bytesBefore = ArmedAllocations::BytesInUse();
        std::size_t remaining = k;  // allocations still to go before the failing one
        bool failed = false;
        for (std::size_t s = 0; s < plan.size(); ++s) {
            const Step& step = plan[s];
            UpdateRecord record = kUntouched;
            std::optional<unsigned char> result;
            bool failedHere = false;
            std::size_t made = 0;
            {
                ArmedAllocations armed(failed ? 0 : remaining);
                result = Make(step.call, directory, record);
                failedHere = armed.FailureHappened();
                made = armed.Count();
            }
            if (failed) {
                // In the failed state every call returns 0 at once: no allocation, no record.
                EXPECT_EQ(result, 0) << "call " << s << " after the failure";
                EXPECT_EQ(made, 0u) << "call " << s << " after the failure";
                EXPECT_EQ(record.updateId, kUntouched.updateId);
                EXPECT_EQ(record.updaterVersion, kUntouched.updaterVersion);
                continue;
            }
            if (failedHere) {
                EXPECT_EQ(result, 0) << "the call that met the failure (call " << s << ")";
                EXPECT_EQ(TheSession().sessionFailed, 1);
                EXPECT_EQ(record.updateId, kUntouched.updateId) << "a failed call wrote the record";
                failed = true;
                (step.call == Call::open ? failedOpen : step.call == Call::next ? failedNext : failedClose) += 1;
                continue;
            }
            // Before the failure the session runs as in the counting run.
            EXPECT_EQ(result, step.result) << "call " << s;
            if (step.record) {
                EXPECT_EQ(CopyRecord(record), *step.record) << "call " << s;
            }
            remaining -= made;
        }
        EXPECT_TRUE(failed) << "no allocation failed";
        // A hollin_OpenSession after the failure returns 0 too, whatever was open.
        EXPECT_EQ(hollin_OpenSession(directory, nullptr), 0);
        testkit::ResetSessionState();
        EXPECT_EQ(ArmedAllocations::BytesInUse(), bytesBefore) << "the failed session left heap blocks behind";
        for (std::size_t i = 0; standin && i < std::size(sessionsBefore); ++i) {
            if (CloseMissing(scenario, KilnStandin::kSessionKinds[i]))
                continue;  // those sessions cannot be closed at all
            EXPECT_EQ(standin->OpenSessions(KilnStandin::kSessionKinds[i]), sessionsBefore[i])
                << "sessions of kind " << KilnStandin::kSessionKinds[i] << " left open in the database library";
        }
        if (::testing::Test::HasFailure()) break;  // one failing k says it; the rest would repeat it
    }
    std::printf(
        "[ reliability ] %s: %zu allocation points covered (%zu in the open, %zu in hollin_GetNext, "
        "%zu in the close)\n",
        scenario.name, total, failedOpen, failedNext, failedClose);
    EXPECT_EQ(failedOpen + failedNext + failedClose, total);
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Shape shape : {Shape::openNextAllClose, Shape::reopenAfterOneRecord}) {
        for (const Scenario& scenario : kScenarios) cases.push_back({scenario, shape});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Reliability, AllocationFailures, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             std::ostringstream name;
                             PrintTo(param.param, &name);
                             return name.str();
                         });

}  // namespace
}  // namespace hollin::reliability
