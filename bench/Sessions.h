// Whole sessions over generated data: through the shared library as a host calls it, and the two floors,
// which make the same database calls as the library, in the same order, with nothing of the library around
// them but what the database library's interface asks of every caller: a text it hands out is used only until
// the caller has copied it, so the floors copy the product codes of each session's listing and keep each update
// domain as a copy. The stand-in
// database library is loaded by path and held for the whole run, so the library finds it
// already in the process and its data outlives every hollin_CloseSession.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/KilnEntryPoints.h"
#include "kiln_standin/KilnStandinControl.h"
#include "platform/Module.h"
#include "tarsel_hollin.h"

namespace hollin::bench {

// What a session handed out: how many records and, when asked for (outside the timings), a digest of their
// texts to compare runs by.
struct SessionResult {
    bool digesting = false;
    bool timingWalk = false;  // asked for: walkSeconds is then the time of the walk alone
    std::size_t returned = 0;
    std::size_t texts = 0;  // the record texts handed out (not null): a copy each, for any implementation
    std::uint64_t digest = 0;
    // The library's hollin_GetNext until it gives 0, or the floors' loop over the codes.
    double walkSeconds = 0;
    void Add(const UpdateRecord& record);
};

// The three ways a session runs: through the library, and the two floors.
enum class Side { library, floorCached, floorLookedUp };

// The side that --profile names ("library", "floor1", "floor2"), or none.
std::optional<Side> SideNamed(const std::string& name);

// The database library's entry points that the system calls, with the system's own types.
struct EntryPoints {
    kiln::kilnOpenSession::Fn kilnOpenSession = nullptr;
    kiln::qrbOpenSessionNoCreate::Fn qrbOpenSessionNoCreate = nullptr;
    kiln::qrbOpenCacheSession::Fn qrbOpenCacheSession = nullptr;
    kiln::qrbGetDomainData::Fn qrbGetDomainData = nullptr;
    kiln::qrbGetDomainDataSubdomains::Fn qrbGetDomainDataSubdomains = nullptr;
    kiln::kilnGetPayloadData::Fn kilnGetPayloadData = nullptr;
    kiln::kilnCloseSession::Fn kilnCloseSession = nullptr;
    kiln::qrbCloseSession::Fn qrbCloseSession = nullptr;
};

class Bench {
public:
    // Loads both libraries by path; throws std::runtime_error with the loader's reason.
    Bench(const std::string& libraryPath, const std::string& standinPath);
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // Makes `count` products the stand-in's data, unless they are already; the journal is off.
    void Prepare(std::int32_t products);
    std::int32_t Count() const { return count; }
    std::int32_t Qualifying() const { return qualifying; }

    // One whole session: open with the collection of codes, enumerate to the end, close.
    SessionResult Library(bool digest = false, bool timeWalk = false) const;
    // Floor 1: the same database calls through pointers resolved once.
    SessionResult FloorCached(bool digest = false, bool timeWalk = false) const;
    // Floor 2: the same, each call resolved by name first (the last error cleared, then GetProcAddress), as the
    // library resolves every call.
    SessionResult FloorLookedUp(bool digest = false, bool timeWalk = false) const;
    // One whole session of the side named.
    SessionResult Run(Side side, bool digest = false, bool timeWalk = false) const;

    // The library's session in three parts, for counting what each allocates.
    bool Open() const;
    bool Next(UpdateRecord& record) const;
    void Close() const;
    // The shipped library as loaded, for counting its own calls of the heap.
    HMODULE LibraryModule() const { return library.get(); }

private:
    // The library goes before the stand-in, which it may hold a reference on.
    platform::UniqueModule standin;
    platform::UniqueModule library;
    std::string searchDirectory;
    EntryPoints entryPoints;
    KilnStandinGenerateFn generate = nullptr;
    KilnStandinSetJournalFn setJournal = nullptr;
    decltype(&hollin_OpenSession) open = nullptr;
    decltype(&hollin_GetNext) next = nullptr;
    decltype(&hollin_CloseSession) close = nullptr;

    std::int32_t count = -1;
    std::int32_t qualifying = 0;
    // The system's order of the product codes (ascending bytes, each once) as positions in the stand-in's
    // listing, found once outside any timing: the floors pay for the listing and for copying the codes it
    // hands out, as every caller must, but not for ordering them.
    std::vector<std::size_t> order;
};

}  // namespace hollin::bench
