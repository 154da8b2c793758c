/*
 * Puts a library's open, next and close under load from several threads and turns what they saw
 * into test results. The workers wait for a common start and only count into shared atomics; the
 * assertions run afterwards on the totals. Waiting for them is bounded, so a deadlock ends the
 * program.
 */
#include "support/ConcurrentSessions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "tarsel_hollin.h"

namespace hollin::testkit {

void Hammer(const SessionFunctions& library, const char* directory, int rounds, Misbehaviour& seen,
            const std::atomic<bool>& go) {
    while (!go.load()) std::this_thread::yield();
    for (int round = 0; round < rounds; ++round) {
        if (library.open(directory, nullptr) != 1) ++seen.failedOpens;
        // Even rounds normally read to the end; odd rounds stop after three calls, so that
        // sessions are also closed halfway.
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

void EndHungTest(const char* what) {
    // abort need not flush stdout, so the output so far is written first.
    std::fflush(stdout);
    std::fprintf(stderr, "FAILED: %s did not end in time: a lock never given back, or a deadlock\n", what);
    std::abort();
}

void BoundedThreads::Start(std::function<void()> work) {
    threads.emplace_back([this, work = std::move(work)] {
        work();
        // Counted only after the work has returned, so the joins below hardly wait.
        ++ended;
    });
}

void BoundedThreads::JoinWithin(std::chrono::seconds limit, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // std::thread has no timed join, hence the polling of the counter.
    while (ended.load() < threads.size()) {
        if (std::chrono::steady_clock::now() > deadline) EndHungTest(what);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    ended = 0;
}

}  // namespace hollin::testkit
