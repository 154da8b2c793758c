#include "support/ConcurrentSessions.h"

#include <gtest/gtest.h>

#include <thread>

#include "tarsel_hollin.h"

namespace hollin::testkit {

void Hammer(const SessionFunctions& library, const char* directory, int rounds, Misbehaviour& seen,
            const std::atomic<bool>& go) {
    while (!go.load()) std::this_thread::yield();
    for (int round = 0; round < rounds; ++round) {
        if (library.open(directory, nullptr) != 1) ++seen.failedOpens;
        const int calls = round % 2 == 0 ? 1000 : 3;
        for (int i = 0; i < calls; ++i) {
            UpdateRecord record{};
            if (library.next(&record) != 1) break;
            ++seen.records;
            if (record.updateId == nullptr || record.displayName == nullptr || record.productFolder == nullptr) {
                ++seen.incompleteRecords;
            }
        }
        if (library.next(nullptr) != 0) ++seen.recordsWithoutRecord;
        if (library.close() != 1) ++seen.failedCloses;
    }
}

void ExpectNoMisbehaviour(const Misbehaviour& seen) {
    EXPECT_EQ(seen.failedOpens.load(), 0);
    EXPECT_EQ(seen.failedCloses.load(), 0);
    EXPECT_EQ(seen.incompleteRecords.load(), 0);
    EXPECT_EQ(seen.recordsWithoutRecord.load(), 0);
    EXPECT_GT(seen.records.load(), 0);
}

}  // namespace hollin::testkit
