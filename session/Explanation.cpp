/*
 * Replays the listing decision for each product code of an open session and keeps a trace of the
 * values behind it. ExplainProducts runs Examine, the same step NextRecord takes, while a
 * ReadTracer files each read it is told of under the product in hand; the walk then asks for the
 * values Examine did not reach. It iterates the codes itself, so the session's cursor does not
 * move.
 */
#include "session/Explanation.h"

#include <algorithm>

#include "session/SessionState.h"

namespace hollin {

namespace {

// Records each read into the product being explained and tells the observer it replaced of everything.
class ReadTracer final : public ChainedObserver {
public:
    void DomainRead(SessionKind store, const char* domain, const char* key, ResultCode code,
                    const char* value) override {
        Add(false, store, domain, key, 0, code, value);
        ChainedObserver::DomainRead(store, domain, key, code, value);
    }
    void PayloadRead(const char* domain, std::int32_t selector, const char* key, ResultCode code,
                     const char* value) override {
        Add(true, SessionKind::kiln, domain, key, selector, code, value);
        ChainedObserver::PayloadRead(domain, selector, key, code, value);
    }

    // Null between products: Add then records nothing, but the replaced observer is still told.
    std::vector<ValueRead>* into = nullptr;
    bool byEnumeration = true;

private:
    void Add(bool payload, SessionKind store, const char* domain, const char* key, std::int32_t selector,
             ResultCode code, const char* value) const {
        if (into == nullptr) return;
        ValueRead& read = into->emplace_back();
        read.payload = payload;
        read.store = store;
        read.domain = domain;
        read.key = key;
        read.selector = selector;
        read.code = code;
        // A null text leaves the optional empty, so a read without a value stays distinct from one
        // that found an empty text.
        if (value != nullptr) read.value = value;
        read.byEnumeration = byEnumeration;
    }
};

bool Made(const std::vector<ValueRead>& reads, bool payload, const std::string& domain, const char* key,
          std::int32_t selector) {
    // The store is left out of the comparison, so an answer from either Master or Cache counts as
    // made; for a domain read the selector is not compared either.
    return std::any_of(reads.begin(), reads.end(), [&](const ValueRead& read) {
        return read.payload == payload && read.domain == domain && read.key == key &&
               (!payload || read.selector == selector);
    });
}

// The first value found by a domain read of `key` in `domain`.
std::optional<std::string> Found(const std::vector<ValueRead>& reads, const std::string& domain, const char* key) {
    for (const ValueRead& read : reads) {
        if (!read.payload && read.domain == domain && read.key == key && read.value) return read.value;
    }
    return std::nullopt;
}

std::string Copy(const char* text) { return text != nullptr ? text : std::string(); }

}  // namespace

ListedRecord CopyRecord(const UpdateRecord& record) {
    ListedRecord out{Copy(record.updateId), Copy(record.displayName), Copy(record.productFolder), std::nullopt};
    if (record.updaterVersion != nullptr) out.updaterVersion = record.updaterVersion;
    return out;
}

std::vector<ProductExplanation> ExplainProducts(const Session& session) {
    std::vector<ProductExplanation> explanations;
    if (!session.sessionOpen || session.productCodes == nullptr || session.databaseService == nullptr) {
        return explanations;
    }
    NOXQRBService& service = *session.databaseService;
    const char* const codeKey = session.codeKey.c_str();
    ReadTracer tracer;
    // Shared by all products. Examine leaves the fields it did not reach as they were, so after an
    // early verdict some may still hold an earlier product's values.
    ProductValues values;
    std::string ignored;
    for (const std::string_view codeText : *session.productCodes) {
        const std::string code(codeText);
        ProductExplanation& explanation = explanations.emplace_back();
        explanation.productCode = code;
        tracer.into = &explanation.reads;
        tracer.byEnumeration = true;
        explanation.verdict = Examine(service, codeKey, code.c_str(), values);

        tracer.byEnumeration = false;
        const bool hasUpdateDomain = explanation.verdict != Verdict::noUpdateDomain;
        const auto readDomain = [&](const std::string& domain, const char* key) {
            if (!Made(explanation.reads, false, domain, key, 0))
                service.ReadDomainValue(ignored, key, domain.c_str(), DomainStore::masterThenCache);
        };
        readDomain(code, codeKey);
        // Without an update domain, values.updateDomain is empty or left over from an earlier
        // product, and these reads would go to the wrong domain. After noChannelType the loop adds
        // Updates, UpdateID and DisplayName; after otherChannel just the last two.
        if (hasUpdateDomain) {
            for (const char* key : {kChannelTypeKey, kUpdatesKey, kUpdateIdKey, kDisplayNameKey}) {
                readDomain(values.updateDomain, key);
            }
        }
        for (const std::int32_t selector : {kPreferredPathSelector, kFallbackPathSelector}) {
            if (!Made(explanation.reads, true, code, kConfigPathKey, selector)) {
                service.ReadPayloadValue(ignored, code.c_str(), kConfigPathKey, selector);
            }
        }
        const bool listed = explanation.verdict == Verdict::listed;
        tracer.byEnumeration = listed;  // hollin_GetNext reads a listed product's updater version too
        if (hasUpdateDomain) readDomain(values.updateDomain, kUpdaterVersionKey);
        // The pointer goes into an element of explanations, which the next emplace_back may move.
        tracer.into = nullptr;

        // These verdicts guarantee that the path was read for this product; with noConfigPath the
        // field may still hold an earlier product's path.
        if (listed || explanation.verdict == Verdict::emptyConfigPath ||
            explanation.verdict == Verdict::emptyProductFolder) {
            explanation.configPath = values.configPath;
        }
        if (listed) {
            ListedRecord& record = explanation.record;
            record.updateId = values.updateId;
            record.displayName = values.displayName;
            record.productFolder = ProductFolder(values.configPath);
            // Taken from the trace, since the read itself went into ignored. When no value was
            // found it stays empty, as it does in CopyRecord for a null pointer.
            record.updaterVersion = Found(explanation.reads, values.updateDomain, kUpdaterVersionKey);
        }
    }
    return explanations;
}

}  // namespace hollin
