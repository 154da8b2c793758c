// What the database service does with the database library's sessions when memory runs out: a read gives
// back the session it took on every path, and destroying the service with a logger installed ends neither
// in std::terminate nor with its sessions left open.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "database/NOXQRBService.h"
#include "logsinks/ExpandingSink.h"
#include "support/AllocationControl.h"
#include "testkit/KilnStandin.h"
#include "testkit/WholeSession.h"

namespace hollin::reliability {
namespace {

using testkit::ArmedAllocations;
using testkit::KilnStandin;

constexpr const char* kDatabase = R"({
  "kiln": { "payloads": {
    "{P1}": { "4": { "NOXConfigPath": "C:\\Program Files\\Tarsel\\Studio\\config\\app.xml" } }
  } },
  "master": { "subdomains": ["{P1}"], "domains": {
    "{P1}": { "DisplayName": "Tarsel Studio 2024, a name longer than any short string",
              "OnlyInMaster": "C:\\Program Files\\Tarsel\\Viewer\\config\\viewer.xml" }
  } }
})";

// A sink that keeps the last line, expanded, in storage of its own: it allocates nothing, so that what
// fails under memory exhaustion is the library's, never the test's.
class FixedSink final : public LogSink {
public:
    void Write(const char* line, va_list args) override {
        va_list copy;
        va_copy(copy, args);
        std::vsnprintf(last, sizeof last, line, copy);  // NOLINT(clang-diagnostic-format-nonliteral)
        va_end(copy);
        ++lines;
    }
    char last[1024] = {};
    int lines = 0;
};

class SessionsUnderMemoryExhaustion : public ::testing::Test {
protected:
    void SetUp() override {
        standin.emplace(KilnStandin::Load(variant));
        standin->Reset();
        standin->SetJournal(false);  // the stand-in's own allocations are not the service's
        ASSERT_EQ(standin->LoadData(kDatabase), 0) << standin->LastError();
    }
    void TearDown() override {
        testkit::ResetSessionState();
        standin.reset();
    }
    void ExpectNoSessionOpen() const {
        for (const std::int32_t kind : KilnStandin::kSessionKinds)
            EXPECT_EQ(standin->OpenSessions(kind), 0) << "sessions of kind " << kind;
    }

    std::string variant;
    std::optional<KilnStandin> standin;
};

struct Read {
    const char* name;
    bool (*read)(NOXQRBService& service, std::string& out);
    const char* expected;
};

const Read kReads[] = {
    {"a domain read",
     [](NOXQRBService& s, std::string& out) {
         return s.ReadDomainValue(out, "DisplayName", "{P1}", DomainStore::masterThenCache);
     },
     "Tarsel Studio 2024, a name longer than any short string"},
    {"a payload read",
     [](NOXQRBService& s, std::string& out) { return s.ReadPayloadValue(out, "{P1}", "NOXConfigPath", 4); },
     "C:\\Program Files\\Tarsel\\Studio\\config\\app.xml"},
    // KILN has no such payload: the value comes from the Master store, with a session of its own.
    {"a payload read that falls back to the Master store",
     [](NOXQRBService& s, std::string& out) { return s.ReadPayloadValue(out, "{P1}", "OnlyInMaster", 4); },
     "C:\\Program Files\\Tarsel\\Viewer\\config\\viewer.xml"},
};

// Without a user the service keeps no session: each read opens its own, and must close it whatever happens.
TEST_F(SessionsUnderMemoryExhaustion, AReadGivesBackItsSessionsWhenItsCopyRunsOutOfMemory) {
    NOXQRBService& service = *NOXQRBService::Instance();
    for (const Read& read : kReads) {
        SCOPED_TRACE(read.name);
        std::string warmUp;  // loads the library, outside the count
        ASSERT_TRUE(read.read(service, warmUp));
        int failures = 0;
        for (std::size_t k = 1;; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
            std::string out = "before";
            bool failed = false;
            bool result = false;
            {
                ArmedAllocations armed(k);
                try {
                    result = read.read(service, out);
                } catch (const std::bad_alloc&) {
                    ++failures;
                }
                failed = armed.FailureHappened();
            }
            ExpectNoSessionOpen();
            if (!failed) {
                EXPECT_TRUE(result);
                EXPECT_EQ(out, read.expected);
                break;
            }
            EXPECT_EQ(out, "before") << "a read that ran out of memory changed its output";
        }
        EXPECT_GT(failures, 0) << "no allocation of the read failed";
        if (HasFailure()) return;
    }
}

class DestroyedWithoutStoreClose : public SessionsUnderMemoryExhaustion {
protected:
    DestroyedWithoutStoreClose() { variant = "without-qrbCloseSession"; }
};

// The kept Master and Cache sessions cannot be closed: the loader logs that the entry point is missing, with
// the system's text. Destroying the service runs in a destructor, which must not let an exception out.
TEST_F(DestroyedWithoutStoreClose, UnderMemoryExhaustionWithALoggerTheKilnSessionIsStillClosed) {
    FixedSink sink;
    const ScopedLogger logger(sink);
    bool sawNoDetails = false;
    for (std::size_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
        NOXQRBService::Instance()->Acquire(true);
        ASSERT_NE(NOXQRBService::Current()->KilnSession(), 0u);
        sink.lines = 0;
        bool failed = false;
        {
            ArmedAllocations armed(k);
            ShutdownServices();  // destroys the service while it has its user
            failed = armed.FailureHappened();
        }
        EXPECT_EQ(NOXQRBService::Current(), nullptr);
        EXPECT_EQ(standin->OpenSessions(KILN_STANDIN_KILN), 0) << "the KILN session was left open";
        EXPECT_GT(sink.lines, 0);
        if (std::string(sink.last).find("<no details available>") != std::string::npos) sawNoDetails = true;
        if (!failed || HasFailure()) break;
    }
    EXPECT_TRUE(sawNoDetails) << "no run lost the 8-bit form of the system's text";
}

}  // namespace
}  // namespace hollin::reliability
