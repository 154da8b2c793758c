// The whole enumeration over databases built from the input: products, update domains, payloads, stores
// that do or do not exist, listings with duplicates, code keys and results forced on the database library's
// entry points. The stand-in serves the database; the records must be exactly the eligibility model's.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "kiln_standin/KilnStandinControl.h"
#include "tarsel_hollin.h"
#include "testkit/EligibilityModel.h"
#include "testkit/KilnStandin.h"
#include "testkit/ProductDatabase.h"
#include "testkit/WholeSession.h"

namespace {

using hollin::testkit::ForcedResult;
using hollin::testkit::KilnStandin;
using hollin::testkit::ProductDatabase;
using hollin::testkit::Record;

const std::vector<std::string> kAtoms = {"a",
                                         "b",
                                         "A",
                                         "B",
                                         "Z",
                                         "0",
                                         "9",
                                         " ",
                                         "-",
                                         "_",
                                         "{",
                                         "}",
                                         ".",
                                         "/",
                                         "\\",
                                         "\\",
                                         ":",
                                         "Tarsel",
                                         "\xC3\xA9",
                                         "\xC3\xBF",
                                         "\xE2\x82\xAC",
                                         "\xF0\x9F\x98\x80"};
const std::vector<std::string> kCodes = {"{A}", "{B}", "a", "b", "B", "ab", "abc", "", "\xC3\xA9"};
const std::vector<std::string> kUpdateDomains = {"UA", "UB", "UC", ""};
const std::vector<std::string> kChannels = {"Tarsel", "Tarsel", "Tarsel", "tarsel", "Tarsel ", "", "Other"};
const std::vector<std::string> kUpdates = {"Suppress", "suppress", "Suppress ", "", "Allow"};
const std::vector<std::string> kCodeKeys = {"TarselUpdaterCode", "TarselUpdaterCode", "TarselUpdaterCode", "", "Alt"};
const std::vector<std::string> kEntryPoints(hollin::kCalledEntryPoints.begin(), hollin::kCalledEntryPoints.end());
const std::vector<std::int32_t> kResultCodes = {0, 3, 8, 9, 12, -1, 18};

const std::string& Pick(FuzzedDataProvider& in, const std::vector<std::string>& pool) {
    return pool[in.ConsumeIntegralInRange<std::size_t>(0, pool.size() - 1)];
}

// UTF-8 text of up to `atoms` pieces, as JSON texts must be.
std::string Text(FuzzedDataProvider& in, int atoms) {
    std::string text;
    for (int n = in.ConsumeIntegralInRange(0, atoms); n > 0; --n) text += Pick(in, kAtoms);
    return text;
}

std::string Code(FuzzedDataProvider& in) {
    return in.ConsumeIntegralInRange(0, 3) != 0 ? Pick(in, kCodes) : Text(in, 4);
}

std::string UpdateDomain(FuzzedDataProvider& in) {
    return in.ConsumeIntegralInRange(0, 3) != 0 ? Pick(in, kUpdateDomains) : Text(in, 3);
}

// Mostly paths of a few components, sometimes anything.
std::string ConfigPath(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange(0, 3) == 0) return Text(in, 8);
    std::string path = in.ConsumeBool() ? "C:" : "";
    for (int n = in.ConsumeIntegralInRange(0, 5); n > 0; --n) path += "\\" + Text(in, 2);
    return path;
}

// Mostly set: products that get far in the rules are the interesting ones.
void MaybeSet(FuzzedDataProvider& in, hollin::testkit::DomainValues& values, const std::string& key,
              const std::string& value) {
    if (in.ConsumeIntegralInRange(0, 3) != 0) values[key] = value;
}

void FillStore(FuzzedDataProvider& in, hollin::testkit::StoreContents& store, const std::string& codeKey) {
    store.exists = in.ConsumeIntegralInRange(0, 15) != 0;
    if (in.ConsumeIntegralInRange(0, 15) == 0) store.subdomains.reset();
    for (int n = in.ConsumeIntegralInRange(0, 8); n > 0; --n) {
        const std::string code = Code(in);
        if (store.subdomains && in.ConsumeIntegralInRange(0, 7) != 0) store.subdomains->push_back(code);
        hollin::testkit::DomainValues& product = store.domains[code];
        MaybeSet(in, product, in.ConsumeIntegralInRange(0, 7) != 0 ? codeKey : Pick(in, kCodeKeys), UpdateDomain(in));
        if (in.ConsumeIntegralInRange(0, 3) == 0) product["NOXConfigPath"] = ConfigPath(in);
    }
    for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n) {
        hollin::testkit::DomainValues& domain = store.domains[UpdateDomain(in)];
        MaybeSet(in, domain, "ChannelType", Pick(in, kChannels));
        if (in.ConsumeIntegralInRange(0, 2) == 0) domain["Updates"] = Pick(in, kUpdates);
        MaybeSet(in, domain, "UpdateID", Text(in, 3));
        MaybeSet(in, domain, "DisplayName", Text(in, 3));
        MaybeSet(in, domain, "UpdaterVersion", Text(in, 2));
    }
}

struct Input {
    ProductDatabase database;
    std::string codeKey;
    std::vector<ForcedResult> forced;
};

Input Build(FuzzedDataProvider& in) {
    Input input;
    input.codeKey = Pick(in, kCodeKeys);
    input.database.kilnExists = in.ConsumeIntegralInRange(0, 15) != 0;
    FillStore(in, input.database.master, input.codeKey);
    if (in.ConsumeIntegralInRange(0, 3) == 0) FillStore(in, input.database.cache, input.codeKey);
    for (int n = in.ConsumeIntegralInRange(0, 8); n > 0; --n) {
        const std::string code = Code(in);
        const std::int32_t selector = in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegralInRange(-1, 5)
                                      : in.ConsumeBool()                   ? 4
                                                                           : 0;
        input.database.payloads[code][selector][in.ConsumeIntegralInRange(0, 7) != 0 ? "NOXConfigPath" : "Other"] =
            ConfigPath(in);
    }
    for (int n = in.ConsumeIntegralInRange(0, 7) < 5 ? 0 : in.ConsumeIntegralInRange(1, 2); n > 0; --n) {
        ForcedResult forced;
        forced.entryPoint = Pick(in, kEntryPoints);
        forced.code = in.ConsumeIntegralInRange(0, 7) != 0
                          ? kResultCodes[in.ConsumeIntegralInRange<std::size_t>(0, kResultCodes.size() - 1)]
                          : in.ConsumeIntegral<std::int32_t>();
        forced.nullOutput = in.ConsumeBool();
        forced.fromCall = in.ConsumeBool() ? 1 : in.ConsumeIntegralInRange(2, 16);
        input.forced.push_back(forced);
    }
    return input;
}

void Show(const char* what, const std::vector<Record>& records) {
    std::fprintf(stderr, "%s: %zu records\n", what, records.size());
    for (const Record& r : records) std::fprintf(stderr, "  %s\n", hollin::testkit::Describe(r).c_str());
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The stand-in keeps every data set it is given until it is unloaded: a fresh copy now and then keeps the
// process small, and one after a close was made to fail starts again with no session left open.
class StandinCopy {
public:
    KilnStandin& Get() {
        if (!standin || ++inputs % kInputsPerCopy == 0 || stale) {
            standin.reset();
            standin.emplace(KilnStandin::Load());
            standin->SetJournal(false);
            stale = false;
            // First use of the copy (its table of sessions) and of the core, outside any input's heap count.
            if (standin->LoadData("{}") != 0 || hollin_OpenSession(nullptr, nullptr) != 1 ||
                standin->OpenSessions(KILN_STANDIN_KILN) != 1 || hollin_CloseSession() != 1) {
                Fail("the first session of a copy of the stand-in failed");
            }
        }
        return *standin;
    }
    void MarkStale() { stale = true; }

private:
    static constexpr int kInputsPerCopy = 500;
    std::optional<KilnStandin> standin;
    int inputs = 0;
    bool stale = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static StandinCopy copy;
    FuzzedDataProvider in(data, size);
    const Input input = Build(in);
    const std::string json = hollin::testkit::ToStandinJson(input.database);

    KilnStandin& standin = copy.Get();
    if (standin.LoadData(json) != 0) {
        std::fprintf(stderr, "%s\n%s\n", standin.LastError().c_str(), json.c_str());
        Fail("the stand-in refused the database");
    }
    standin.ClearForcing();
    bool closesForced = false;
    for (const ForcedResult& f : input.forced) {
        if (f.nullOutput) {
            standin.ForceNullOutput(f.entryPoint, f.code, f.fromCall);
        } else {
            standin.Force(f.entryPoint, f.code, f.fromCall);
        }
        closesForced = closesForced || f.entryPoint == "kilnCloseSession" || f.entryPoint == "qrbCloseSession";
    }

    // The stand-in's data sets stay, so inputs never balance their allocations and the fuzzer's own leak
    // check is off for this target; the heap in use across the session is checked here instead.
    const std::size_t heapBefore = __sanitizer_get_current_allocated_bytes();
    {
        if (hollin_OpenSession(nullptr, input.codeKey.c_str()) != 1) Fail("hollin_OpenSession failed");
        const std::vector<Record> records = hollin::testkit::EnumerateAll();
        UpdateRecord untouched{"x", "x", "x", "x"};
        if (hollin_GetNext(&untouched) != 0 || untouched.updateId[0] != 'x') Fail("a call after the end gave a record");
        if (hollin_CloseSession() != 1) Fail("hollin_CloseSession failed");

        const std::vector<Record> expected =
            hollin::testkit::QualifyingRecords(input.database, input.forced, input.codeKey);
        if (records != expected) {
            std::fprintf(stderr, "%s\ncode key [%s]\n", json.c_str(), input.codeKey.c_str());
            for (const ForcedResult& f : input.forced) {
                std::fprintf(stderr, "forced: %s\n", hollin::testkit::Describe(f).c_str());
            }
            Show("returned", records);
            Show("the model", expected);
            Fail("the records are not the model's");
        }
    }
    standin.ClearForcing();
    if (closesForced) {
        copy.MarkStale();  // its sessions that did not close hold memory of the stand-in's
        return 0;
    }
    // Every session the library opened is closed again, and the session left nothing on the heap.
    for (const int kind : {KILN_STANDIN_KILN, KILN_STANDIN_MASTER, KILN_STANDIN_CACHE}) {
        if (standin.OpenSessions(kind) != 0) Fail("a session of the database library was left open");
    }
    if (__sanitizer_get_current_allocated_bytes() != heapBefore) Fail("the session left heap blocks behind");
    return 0;
}
