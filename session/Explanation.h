// The explain walk, for tools only (in the static core, never in the shipped library): every product of the
// open session with the verdict that hollin_GetNext gives it and the values the database library answered;
// and the record as the tools and tests copy it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/KilnEntryPoints.h"
#include "database/NOXQRBService.h"
#include "session/Enumeration.h"
#include "tarsel_hollin.h"

namespace hollin {

// One record as hollin_GetNext hands it out, copied: the library's texts live only until its next call. The
// one type for a record that tools and tests hold (the shipped library fills UpdateRecord from its own texts).
struct ListedRecord {
    std::string updateId;
    std::string displayName;
    std::string productFolder;
    std::optional<std::string> updaterVersion;  // none: the record's pointer is null

    bool operator==(const ListedRecord& other) const {
        return updateId == other.updateId && displayName == other.displayName && productFolder == other.productFolder &&
               updaterVersion == other.updaterVersion;
    }
    bool operator!=(const ListedRecord& other) const { return !(*this == other); }
};

// The copy of `record`; a null text of the first three (which the library never hands out) as empty.
ListedRecord CopyRecord(const UpdateRecord& record);

struct Session;

// One read of a product's value, as the database library answered it.
struct ValueRead {
    bool payload = false;                     // a payload read of the KILN database; else a domain read
    SessionKind store = SessionKind::master;  // a domain read: the store that answered
    std::string domain;
    std::string key;
    std::int32_t selector = 0;  // a payload read's
    ResultCode code = kSuccess;
    std::optional<std::string> value;  // the text, when the read found one
    bool byEnumeration = false;        // hollin_GetNext makes it too; else only the walk, to show the value
};

struct ProductExplanation {
    std::string productCode;
    Verdict verdict = Verdict::listed;
    // The decision's reads, in its order, then those the walk added; a payload read that the KILN database
    // did not answer is followed by its fall-back domain read.
    std::vector<ValueRead> reads;
    std::string configPath;  // the path the decision took: listed, emptyConfigPath, emptyProductFolder
    ListedRecord record;     // a listed product's, as hollin_GetNext hands it out; empty for the others
};

// For every product code of `session` when it is open, in the session's order and whatever hollin_GetNext has
// consumed: the verdict of Examine (the step hollin_GetNext takes), the reads that made it, then a read of
// every value of the product that the decision did not reach (the code key in the product's domain; the
// channel, updates setting, update id, display name and updater version in its update domain; the
// configuration path under both selectors), so that every value shows. Those extra reads happen only here.
// Needs an open session; an installed DatabaseObserver is told of every read as well.
std::vector<ProductExplanation> ExplainProducts(const Session& session);

}  // namespace hollin
