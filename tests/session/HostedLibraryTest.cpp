// The shipped library as hosts run it, where others hold the database library too: two copies of the library
// from two folders in one process, each with a session of its own; a host that loads tarsel_kiln.dll itself,
// which the session then finds, and frees it while the session is open or after; the whole job on a thread
// with a 64 KiB stack. Each session lists every record of the sample database, and the database library
// leaves the process when its last holder gives its reference back, never earlier.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Module.h"
#include "platform/Process.h"
#include "support/ShippedLibrary.h"
#include "tarsel_hollin.h"
#include "testkit/EligibilityModel.h"
#include "testkit/KilnStandin.h"
#include "testkit/ProductDatabase.h"
#include "testkit/Record.h"
#include "testkit/TestPaths.h"
#include "testkit/WholeSession.h"

namespace hollin::testkit {
namespace {

// Two copies of the shipped library, in folders of their own (tests/session/CMakeLists.txt), each loaded as a
// host loads it (ShippedLibrary::Load throws, with the system's reason, when it cannot).
const std::string kLibraryCopies[] = {HOLLIN_LIBRARY_COPIES};

// The next record of a session, or none at its end.
std::optional<Record> NextRecord(GetNextFn next) {
    UpdateRecord record{};
    if (next(&record) != 1) return std::nullopt;
    return CopyRecord(record);
}

class HostedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(KilnStandin::IsInProcess());
        KilnStandin::SetDataFileVariable(SampleDatabasePath());
        expected = QualifyingRecords(FromStandinJson(SampleDatabaseText()), {});
        ASSERT_GE(expected.size(), 2u);  // a first record, and more to list after it
        loads = KilnStandin::Loads();
        unloads = KilnStandin::Unloads();
    }

    void TearDown() override { KilnStandin::SetDataFileVariable(""); }

    // The database library has come into the process once and gone again.
    void ExpectLoadedOnceAndGone() const {
        EXPECT_FALSE(KilnStandin::IsInProcess());
        EXPECT_EQ(KilnStandin::Loads(), loads + 1);
        EXPECT_EQ(KilnStandin::Unloads(), unloads + 1);
    }

    const std::string directory = KilnStandinDirectory();
    std::vector<Record> expected;
    long loads = 0;
    long unloads = 0;
};

// The copy whose session loaded the database library and the copy whose session found it in the process
// each hold it: whichever closes first, the other lists on to the end, and the last close unloads it.
TEST_F(HostedLibrary, TwoCopiesFromTwoFoldersEachKeepTheDatabaseLibrary) {
    for (const bool loaderClosesFirst : {true, false}) {
        SCOPED_TRACE(loaderClosesFirst ? "the copy that loaded it closes first"
                                       : "the copy that found it closes first");
        const ShippedLibrary copies[] = {ShippedLibrary::Load(kLibraryCopies[0]),
                                         ShippedLibrary::Load(kLibraryCopies[1])};
        ASSERT_NE(copies[0].module.get(), copies[1].module.get());  // two copies, not one loaded twice

        ASSERT_EQ(copies[0].open(directory.c_str(), nullptr), 1);  // loads it from the directory
        ASSERT_EQ(copies[1].open(directory.c_str(), nullptr), 1);  // finds it in the process
        EXPECT_EQ(KilnStandin::Loads(), loads + 1);
        std::vector<Record> listed[2];
        for (int copy = 0; copy < 2; ++copy) {
            const std::optional<Record> first = NextRecord(copies[copy].next);
            ASSERT_TRUE(first.has_value()) << "copy " << copy;
            listed[copy].push_back(*first);
        }

        const int closesFirst = loaderClosesFirst ? 0 : 1;
        const int closesLast = 1 - closesFirst;
        for (const int copy : {closesFirst, closesLast}) {
            SCOPED_TRACE("copy " + std::to_string(copy));
            for (const Record& record : EnumerateAll(copies[copy].next)) listed[copy].push_back(record);
            EXPECT_EQ(copies[copy].close(), 1);
            EXPECT_EQ(listed[copy], expected);
            EXPECT_EQ(KilnStandin::IsInProcess(), copy == closesFirst);  // the other session still holds it
        }
        ExpectLoadedOnceAndGone();
        loads = KilnStandin::Loads();
        unloads = KilnStandin::Unloads();
    }
}

// The host loads tarsel_kiln.dll itself; the session, given no directory, can only find it in the process.
// Whenever the host gives its reference back, the session lists on; after the close the host's reference is
// the only one left, so giving it back unloads the library.
TEST_F(HostedLibrary, TheHostsOwnReferenceComesAndGoesIndependently) {
    for (const bool hostFreesMidSession : {true, false}) {
        SCOPED_TRACE(hostFreesMidSession ? "the host frees it mid-session" : "the host frees it after the close");
        platform::UniqueModule hostReference = platform::LoadModule(KilnStandin::LibraryPath());
        ASSERT_TRUE(hostReference) << platform::LastErrorText();
        const ShippedLibrary library = ShippedLibrary::Load(kLibraryCopies[0]);

        ASSERT_EQ(library.open(nullptr, nullptr), 1);
        std::vector<Record> listed;
        const std::optional<Record> first = NextRecord(library.next);
        ASSERT_TRUE(first.has_value());
        listed.push_back(*first);
        if (hostFreesMidSession) {
            hostReference.reset();
            EXPECT_TRUE(KilnStandin::IsInProcess());
        }
        for (const Record& record : EnumerateAll(library.next)) listed.push_back(record);
        EXPECT_EQ(library.close(), 1);
        EXPECT_EQ(listed, expected);
        if (!hostFreesMidSession) {
            EXPECT_TRUE(KilnStandin::IsInProcess());
            hostReference.reset();
        }
        ExpectLoadedOnceAndGone();
        loads = KilnStandin::Loads();
        unloads = KilnStandin::Unloads();
    }
}

// Hosts run updaters on threads with small stacks: the library, the database library loaded by the session
// and its reading of the data file all fit in 64 KiB. Natively the thread has that stack; Wine gives every
// thread a reservation of at least 1 MiB, so there this shows only that the job runs on such a thread.
TEST_F(HostedLibrary, TheWholeJobRunsOnAThreadOf64KiB) {
    const ShippedLibrary library = ShippedLibrary::Load(kLibraryCopies[0]);
    // Only plain values cross back: the checks are made on this thread.
    unsigned char opened = 0;
    unsigned char closed = 0;
    std::vector<Record> listed;
    ASSERT_TRUE(platform::RunOnThreadWithStack(std::size_t{64} * 1024, [&] {
        opened = library.open(directory.c_str(), nullptr);
        listed = EnumerateAll(library.next);
        closed = library.close();
    }));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(closed, 1);
    ExpectLoadedOnceAndGone();
}

}  // namespace
}  // namespace hollin::testkit
