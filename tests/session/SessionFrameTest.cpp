// The session's states (closed, open, failed) as the exported functions see them, with no database
// library in reach: every session opens with an empty product list.
#include <gtest/gtest.h>

#include "services/ServiceLoader.h"
#include "session/SessionState.h"
#include "support/AllocationControl.h"
#include "tarsel_hollin.h"
#include "testkit/WholeSession.h"

namespace hollin {
namespace {

// Every test works on the one session of the process, so TearDown must put it back. Otherwise a
// failed state left by one test would make the opens of the next return 0.
class SessionFrame : public ::testing::Test {
protected:
    void TearDown() override { testkit::ResetSessionState(); }

    // Closed means every part built by an open is gone, the current service loader included. The
    // failed flag is not looked at.
    void ExpectClosedState() const {
        EXPECT_EQ(session.sessionOpen, 0);
        EXPECT_EQ(session.recordTexts, nullptr);
        EXPECT_EQ(session.productCodes, nullptr);
        EXPECT_EQ(session.productCursor, nullptr);
        EXPECT_EQ(session.databaseService, nullptr);
        EXPECT_EQ(ServiceLoader::Current(), nullptr);
        EXPECT_TRUE(session.codeKey.empty());
    }

    Session& session = TheSession();
};

// The tests compare these fields as pointers, so a record still equal to this one was not written
// to.
const UpdateRecord kUntouched{"id", "name", "folder", "version"};

// Closing is idempotent: with nothing open it still reports success.
TEST_F(SessionFrame, CloseWithoutSessionSucceedsAndChangesNothing) {
    EXPECT_EQ(hollin_CloseSession(), 1);
    EXPECT_EQ(hollin_CloseSession(), 1);
    ExpectClosedState();
}

// Covers both ways of having no session: before any open, and after an open that was closed again.
TEST_F(SessionFrame, GetNextWithoutSessionReturnsZeroAndLeavesRecord) {
    UpdateRecord record = kUntouched;
    EXPECT_EQ(hollin_GetNext(&record), 0);
    ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
    ASSERT_EQ(hollin_CloseSession(), 1);
    EXPECT_EQ(hollin_GetNext(&record), 0);
    EXPECT_EQ(record.updateId, kUntouched.updateId);
    EXPECT_EQ(record.updaterVersion, kUntouched.updaterVersion);
}

// Follows one session through its whole life, with the parts checked after the open and again
// after the close.
TEST_F(SessionFrame, OpenBuildsTheStateAndCloseReleasesIt) {
    ASSERT_EQ(hollin_OpenSession(nullptr, nullptr), 1);
    EXPECT_EQ(session.sessionOpen, 1);
    ASSERT_NE(session.recordTexts, nullptr);
    // The texts have their slots from the start, but each stays null while no record has been
    // handed out.
    for (const auto& text : session.recordTexts->slot) EXPECT_EQ(text, nullptr);
    ASSERT_NE(session.productCodes, nullptr);
    EXPECT_TRUE(session.productCodes->empty());
    ASSERT_NE(session.productCursor, nullptr);
    // With no products the cursor starts at the end, which is why the first GetNext below already
    // returns 0.
    EXPECT_TRUE(*session.productCursor == session.productCodes->end());
    EXPECT_NE(session.databaseService, nullptr);
    EXPECT_EQ(session.codeKey, "TarselUpdaterCode");

    UpdateRecord record = kUntouched;
    EXPECT_EQ(hollin_GetNext(&record), 0);  // no database library: no products
    EXPECT_EQ(hollin_GetNext(&record), 0);
    EXPECT_EQ(record.displayName, kUntouched.displayName);

    EXPECT_EQ(hollin_CloseSession(), 1);
    ExpectClosedState();
    EXPECT_EQ(hollin_CloseSession(), 1);
}

// A null argument selects the default key. The loop never closes, so each open also has to replace
// the key of the session before it.
TEST_F(SessionFrame, CodeKeyIsTheArgumentOfTheLatestOpen) {
    struct Case {
        const char* argument;
        const char* expected;
    };
    for (const Case& c : {Case{nullptr, "TarselUpdaterCode"}, Case{"", ""}, Case{"OtherKey", "OtherKey"}}) {
        ASSERT_EQ(hollin_OpenSession(nullptr, c.argument), 1);
        EXPECT_EQ(session.codeKey, c.expected) << (c.argument ? c.argument : "(null)");
    }
    ASSERT_EQ(hollin_OpenSession(nullptr, "First"), 1);
    ASSERT_EQ(hollin_OpenSession(nullptr, "Second"), 1);  // closes the first session, then opens anew
    EXPECT_EQ(session.codeKey, "Second");
    EXPECT_EQ(hollin_CloseSession(), 1);
    EXPECT_TRUE(session.codeKey.empty());
}

// Directories must not pile up: after the second open the list holds C:\Second alone, not both.
TEST_F(SessionFrame, SearchDirectoryGoesToTheLoaderOfThatSessionOnly) {
    ASSERT_EQ(hollin_OpenSession("C:\\First", nullptr), 1);
    ASSERT_NE(ServiceLoader::Current(), nullptr);
    EXPECT_EQ(ServiceLoader::Current()->SearchDirectories(), std::vector<std::string>{"C:\\First"});
    ASSERT_EQ(hollin_OpenSession("C:\\Second", nullptr), 1);
    EXPECT_EQ(ServiceLoader::Current()->SearchDirectories(), std::vector<std::string>{"C:\\Second"});
    ASSERT_EQ(hollin_OpenSession("", nullptr), 1);
    EXPECT_TRUE(ServiceLoader::Current()->SearchDirectories().empty());
}

// Every allocation of an open, in turn, fails: the call returns 0, and from then on every exported
// function returns 0 without doing anything, even a close without a session.
TEST_F(SessionFrame, AnExceptionInAnyCallMakesTheFailedStateFinal) {
    std::size_t allocations = 0;
    ASSERT_EQ(hollin_OpenSession("C:\\Dir", "Key"), 1);  // first-use work of the process stays out of the count
    testkit::ResetSessionState();
    {
        // Armed without a number, the guard only counts, which gives the upper bound of the loop
        // below.
        testkit::ArmedAllocations counting;
        ASSERT_EQ(hollin_OpenSession("C:\\Dir", "Key"), 1);
        allocations = counting.Count();
    }
    ASSERT_GT(allocations, 0u);
    // The counted session is still open; without this reset the first failing open would have to
    // close it as well.
    testkit::ResetSessionState();

    // If an open takes five allocations, k runs from 1 to 5, so every point at which an open can
    // run out of memory is met once.
    for (std::size_t k = 1; k <= allocations; ++k) {
        SCOPED_TRACE("failing allocation " + std::to_string(k));
        {
            testkit::ArmedAllocations failing(k);
            EXPECT_EQ(hollin_OpenSession("C:\\Dir", "Key"), 0);
            EXPECT_TRUE(failing.FailureHappened());
        }
        EXPECT_EQ(session.sessionFailed, 1);
        // Depending on k, the failure comes before or after the session is marked open, so the
        // flag is compared with its own earlier value, not with a fixed one.
        const bool openBefore = session.sessionOpen != 0;
        UpdateRecord record = kUntouched;
        EXPECT_EQ(hollin_GetNext(&record), 0);
        EXPECT_EQ(record.updateId, kUntouched.updateId);
        EXPECT_EQ(hollin_CloseSession(), 0);
        EXPECT_EQ(hollin_OpenSession(nullptr, nullptr), 0);
        EXPECT_EQ(session.sessionOpen != 0, openBefore);  // nothing changed
        // The exported functions cannot leave the failed state, so the next k needs it lifted from
        // outside.
        testkit::ResetSessionState();
    }

    // A close that meets an exception fails the same way, with no session open.
    session.sessionFailed = 1;
    // With the flag set by hand, close returns 0 where it would otherwise return 1 for having
    // nothing to do.
    EXPECT_EQ(hollin_CloseSession(), 0);
}

}  // namespace
}  // namespace hollin
