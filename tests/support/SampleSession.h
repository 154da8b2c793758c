// What the tests of whole sessions over the sample database start from.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/EligibilityModel.h"
#include "testkit/KilnStandin.h"
#include "testkit/ProductDatabase.h"
#include "testkit/Record.h"
#include "testkit/TestPaths.h"

namespace hollin::testkit {

// The records a whole session over the sample database lists, by the eligibility model. Throws
// std::runtime_error when there are none: a test of them would show nothing.
inline std::vector<Record> SampleRecords() {
    std::vector<Record> records = QualifyingRecords(FromStandinJson(SampleDatabaseText()), {});
    if (records.empty()) throw std::runtime_error("the sample database lists no record");
    return records;
}

// The stand-in (the variant's; the whole one by default) held by the test, reset, its journal off, serving the
// sample database. Throws std::runtime_error when it does not take the data.
inline KilnStandin StandinServingTheSample(const std::string& variant = "") {
    KilnStandin standin = KilnStandin::Load(variant);
    standin.Reset();
    standin.SetJournal(false);
    if (standin.LoadData(SampleDatabaseText()) != 0) {
        throw std::runtime_error("the stand-in refused the sample database: " + standin.LastError());
    }
    return standin;
}

}  // namespace hollin::testkit
