// An independent model of what a whole session returns: which products qualify, with which texts, given
// the data the stand-in serves and the results forced on its entry points. It follows the rules of the
// enumeration and of the database service (which store a read goes to, which sessions are kept and asked
// again), and answers every call the way the stand-in's README says the stand-in answers it, counting calls
// per entry point as the stand-in's forcing does. It shares no code with the library.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testkit/ProductDatabase.h"
#include "testkit/Record.h"

namespace hollin::testkit {

// What the enumeration decides about one product of the listing: the verdict by its name in
// session/Verdicts.def (the first of its faults in that file's order, or "listed") and a listed product's record.
struct ProductVerdict {
    std::string productCode;
    std::string verdict;
    std::optional<Record> record;
};

// Every product code of one session (open with `codeKey`), in the order hollin_GetNext takes them.
std::vector<ProductVerdict> Verdicts(const ProductDatabase& database, const std::vector<ForcedResult>& forced,
                                     const std::string& codeKey = "TarselUpdaterCode");

// The records of one session: open with `codeKey`, hollin_GetNext until it returns 0.
std::vector<Record> QualifyingRecords(const ProductDatabase& database, const std::vector<ForcedResult>& forced,
                                      const std::string& codeKey = "TarselUpdaterCode");

// The folder before the second-to-last backslash of a configuration path: all components but the last two,
// or the whole path when it has fewer than three.
std::string FolderOfConfigPath(const std::string& path);

}  // namespace hollin::testkit
