/*
 * Works out from a plain in-memory ProductDatabase which products the enumeration should list and
 * why it passes over the others, without calling the session code. Verdicts asks KeptSessions for
 * values, which picks and keeps the store sessions and applies the fall-backs; ServedLibrary
 * answers from the database or with a forced code. Forced codes depend on how often each entry
 * point has been called, so the order and number of reads in Verdicts are part of the result.
 * Adding, dropping or moving one can change the verdict of a later product.
 */
#include "testkit/EligibilityModel.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

namespace hollin::testkit {

namespace {

// Besides a store that does not exist, this answers an absent domain, selector or key.
// KeptSessions reacts to it in two places: it gives up on Master, and it turns a payload read into
// a domain read.
constexpr std::int32_t kNotFound = 8;
// Answers handle 0 and a handle of the wrong kind. As it differs from kNotFound, a payload read
// without a KILN session fails and does not fall back to the domain data.
constexpr std::int32_t kBadHandle = 9;

// What the caller of an entry point sees of a text: the bytes up to the first NUL.
std::string AsCallerSees(const std::string& text) { return text.substr(0, text.find('\0')); }

enum class SessionKind { kiln, master, cache };

// The stand-in as its README describes it: every open hands out a new handle, reads check the handle's
// kind, and a forced entry point only gives its code (and no output) from its fromCall-th call on.
class ServedLibrary {
public:
    ServedLibrary(const ProductDatabase& data, const std::vector<ForcedResult>& forced) : database(data) {
        for (const ForcedResult& f : forced) forcing[f.entryPoint] = f;  // a later forcing replaces an earlier one
    }

    struct Opened {
        std::int32_t code;
        std::uint32_t handle;
    };
    // Code 0 without a text comes from a forced success; the callers treat it as no value.
    struct Text {
        std::int32_t code;
        std::optional<std::string> text;
    };

    Opened Open(const std::string& entryPoint, SessionKind kind) {
        // Tested before the store's existence, so a forced code wins over both outcomes. A forced
        // 0 gives handle 0, which KeptSessions takes for no session.
        if (const auto code = Forced(entryPoint)) return {*code, 0};
        const bool exists = kind == SessionKind::kiln     ? database.kilnExists
                            : kind == SessionKind::master ? database.master.exists
                                                          : database.cache.exists;
        if (!exists) return {kNotFound, 0};
        // Handles start at 1, which leaves 0 free to mean no session.
        const std::uint32_t handle = ++lastHandle;
        open[handle] = kind;
        return {0, handle};
    }

    Text DomainData(std::uint32_t handle, const std::string& domain, const std::string& key) {
        if (const auto code = Forced("qrbGetDomainData")) return {*code, std::nullopt};
        const StoreContents* store = Store(handle);
        if (store == nullptr) return {kBadHandle, std::nullopt};
        const auto inDomain = store->domains.find(domain);
        if (inDomain == store->domains.end()) return {kNotFound, std::nullopt};
        const auto value = inDomain->second.find(key);
        if (value == inDomain->second.end()) return {kNotFound, std::nullopt};
        return {0, AsCallerSees(value->second)};
    }

    struct List {
        std::int32_t code;
        std::optional<std::vector<std::string>> names;
    };
    List Subdomains(std::uint32_t handle) {
        if (const auto code = Forced("qrbGetDomainDataSubdomains")) return {*code, std::nullopt};
        const StoreContents* store = Store(handle);
        if (store == nullptr) return {kBadHandle, std::nullopt};
        return {0, store->subdomains};
    }

    Text PayloadData(std::uint32_t kiln, const std::string& domain, std::int32_t selector, const std::string& key) {
        if (const auto code = Forced("kilnGetPayloadData")) return {*code, std::nullopt};
        const auto session = open.find(kiln);
        if (session == open.end() || session->second != SessionKind::kiln) return {kBadHandle, std::nullopt};
        const auto product = database.payloads.find(domain);
        if (product == database.payloads.end()) return {kNotFound, std::nullopt};
        const auto values = product->second.find(selector);
        if (values == product->second.end()) return {kNotFound, std::nullopt};
        const auto value = values->second.find(key);
        if (value == values->second.end()) return {kNotFound, std::nullopt};
        return {0, AsCallerSees(value->second)};
    }

private:
    // The forced code of this call, counting it; nothing when the call is served normally.
    std::optional<std::int32_t> Forced(const std::string& entryPoint) {
        // Counts from 1, and before the handle is looked at, so calls with a bad handle count too.
        // With fromCall 3, calls 1 and 2 are served normally and the third and later ones get the
        // code.
        const std::int32_t call = ++calls[entryPoint];
        const auto f = forcing.find(entryPoint);
        if (f == forcing.end() || call < f->second.fromCall) return std::nullopt;
        return f->second.code;
    }

    const StoreContents* Store(std::uint32_t handle) const {
        const auto session = open.find(handle);
        if (session == open.end()) return nullptr;
        switch (session->second) {
            case SessionKind::master:
                return &database.master;
            case SessionKind::cache:
                return &database.cache;
            // A KILN handle has no store contents, so a domain read or a listing through it ends
            // in kBadHandle.
            case SessionKind::kiln:
                break;
        }
        return nullptr;
    }

    // Held by reference, and Store returns pointers into it, so the database must outlive this
    // object.
    const ProductDatabase& database;
    std::map<std::string, ForcedResult> forcing;
    std::map<std::string, std::int32_t> calls;
    std::map<std::uint32_t, SessionKind> open;
    std::uint32_t lastHandle = 0;
};

// The database service while a session of the system uses it: sessions are kept once they opened, a store
// whose open gave no session is asked again at its next use, and Master "does not exist" (8) sends every
// later domain read to the Cache store.
class KeptSessions {
public:
    explicit KeptSessions(ServedLibrary& served) : library(served) {}

    std::uint32_t Master() {
        if (master != 0) return master;
        const auto [code, handle] = library.Open("qrbOpenSessionNoCreate", SessionKind::master);
        // Just this code gives Master up for domain reads, and the flag is not cleared again.
        // After another failure master stays 0 and the next use opens it anew, which counts as one
        // more call for a forcing.
        if (code == kNotFound) masterMissing = true;
        master = code == 0 ? handle : 0;
        return master;
    }
    std::uint32_t Cache() { return Kept(cache, "qrbOpenCacheSession", SessionKind::cache); }
    std::uint32_t Kiln() { return Kept(kiln, "kilnOpenSession", SessionKind::kiln); }

    std::optional<std::string> DomainValue(const std::string& key, const std::string& domain) {
        // If opening Master fails with, say, a forced 5, each domain read tries Master again and
        // then uses Cache for that read. The choice rests on the session alone: a value absent
        // from an open Master is not looked up in Cache.
        std::uint32_t handle = masterMissing ? 0 : Master();
        if (handle == 0) handle = Cache();
        auto [code, text] = library.DomainData(handle, domain, key);
        if (code != 0) return std::nullopt;
        return text;  // nullopt for a success without a text
    }

    std::optional<std::string> PayloadValue(const std::string& domain, const std::string& key, std::int32_t selector) {
        auto [code, text] = library.PayloadData(Kiln(), domain, selector, key);
        // The product code serves as the domain here and the selector is dropped, so selectors 4
        // and 0 can both end at the same domain value.
        if (code == kNotFound) return DomainValue(key, domain);
        if (code != 0) return std::nullopt;
        return text;
    }

    std::vector<std::string> Subdomains() {
        // The listing has no Cache fall-back: without a Master session the handle is 0 and no
        // product is found.
        auto [code, names] = library.Subdomains(Master());
        if (code != 0 || !names) return {};
        return *names;
    }

private:
    std::uint32_t Kept(std::uint32_t& field, const char* entryPoint, SessionKind kind) {
        if (field != 0) return field;
        const auto [code, handle] = library.Open(entryPoint, kind);
        field = code == 0 ? handle : 0;
        return field;
    }

    ServedLibrary& library;
    bool masterMissing = false;
    std::uint32_t master = 0;
    std::uint32_t cache = 0;
    std::uint32_t kiln = 0;
};

// Compares as unsigned so that byte 0xE9 sorts after 'z' (0x7A); as a signed char it would be
// negative and come first. A name that begins another one comes before it.
bool UnsignedBytesBefore(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

}  // namespace

std::string FolderOfConfigPath(const std::string& path) {
    std::vector<std::string> components(1);
    for (const char c : path) {
        if (c == '\\') {
            components.emplace_back();
        } else {
            components.back() += c;
        }
    }
    // Fewer than three components means fewer than two backslashes, and the path is returned
    // whole. Otherwise the last two components go: C:\App\cfg\a.xml gives C:\App, while \cfg\a.xml
    // has an empty first component and gives an empty folder.
    if (components.size() < 3) return path;
    std::string folder = components[0];
    for (std::size_t i = 1; i + 2 < components.size(); ++i) folder += '\\' + components[i];
    return folder;
}

std::vector<ProductVerdict> Verdicts(const ProductDatabase& database, const std::vector<ForcedResult>& forced,
                                     const std::string& codeKey) {
    ServedLibrary library(database, forced);
    KeptSessions sessions(library);
    // Opening: Master, Cache and KILN at once, then the listing on the Master session.
    sessions.Master();
    // Failed opens are not fatal here; they leave the field 0, but their calls are counted.
    sessions.Cache();
    sessions.Kiln();
    std::set<std::string, decltype(&UnsignedBytesBefore)> codes(&UnsignedBytesBefore);
    // Names are cut at their first NUL before they are inserted, so two that differ only after it
    // become one product.
    for (const std::string& name : sessions.Subdomains()) codes.insert(AsCallerSees(name));

    std::vector<ProductVerdict> verdicts;
    for (const std::string& code : codes) {
        ProductVerdict& product = verdicts.emplace_back();
        product.productCode = code;
        std::string& verdict = product.verdict;
        const auto updateDomain = sessions.DomainValue(codeKey, code);
        if (!updateDomain) {
            verdict = "noUpdateDomain";
            continue;
        }
        const auto channel = sessions.DomainValue("ChannelType", *updateDomain);
        if (!channel) {
            verdict = "noChannelType";
            continue;
        }
        // Read whatever the channel: the enumeration reads it before it judges either.
        const auto updates = sessions.DomainValue("Updates", *updateDomain);
        if (*channel != "Tarsel") {
            verdict = "otherChannel";
            continue;
        }
        // An absent value does not equal the text, so a failed read of Updates does not suppress
        // the product.
        if (updates == std::optional<std::string>("Suppress")) {
            verdict = "suppressed";
            continue;
        }

        // Every text is read before any is judged, then judged in the record's field order.
        const auto updateId = sessions.DomainValue("UpdateID", *updateDomain);
        const auto displayName = sessions.DomainValue("DisplayName", *updateDomain);
        std::optional<std::string> path = sessions.PayloadValue(code, "NOXConfigPath", 4);
        // An empty path under selector 4 is replaced by whatever selector 0 gives, even nothing:
        // empty and then absent ends as noConfigPath, not emptyConfigPath.
        if (!path || path->empty()) path = sessions.PayloadValue(code, "NOXConfigPath", 0);
        if (!updateId) {
            verdict = "noUpdateId";
        } else if (updateId->empty()) {
            verdict = "emptyUpdateId";
        } else if (!displayName) {
            verdict = "noDisplayName";
        } else if (displayName->empty()) {
            verdict = "emptyDisplayName";
        } else if (!path) {
            verdict = "noConfigPath";
        } else if (path->empty()) {
            verdict = "emptyConfigPath";
        } else if (FolderOfConfigPath(*path).empty()) {
            verdict = "emptyProductFolder";
        } else {
            verdict = "listed";
            Record record;
            record.updateId = *updateId;
            record.displayName = *displayName;
            record.productFolder = FolderOfConfigPath(*path);
            // Read for listed products alone, as one more domain read would shift the call count
            // for a forcing. Having no value does not disqualify the product.
            record.updaterVersion = sessions.DomainValue("UpdaterVersion", *updateDomain);
            product.record = std::move(record);
        }
    }
    return verdicts;
}

std::vector<Record> QualifyingRecords(const ProductDatabase& database, const std::vector<ForcedResult>& forced,
                                      const std::string& codeKey) {
    std::vector<Record> records;
    for (ProductVerdict& product : Verdicts(database, forced, codeKey)) {
        // Verdicts sets a record for listed products alone, so its presence is the test; the order
        // of the codes is kept.
        if (product.record) records.push_back(std::move(*product.record));
    }
    return records;
}

}  // namespace hollin::testkit
