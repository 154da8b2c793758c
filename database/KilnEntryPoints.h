// What passes between the system and the database library tarsel_kiln.dll. Every entry point is a plain
// exported function returning a signed 32-bit result code, 0 for success.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace hollin {

using SessionHandle = std::uint32_t;  // opaque; 0 means no session
using ResultCode = std::int32_t;

constexpr const char* kKilnLibrary = "tarsel_kiln.dll";

constexpr ResultCode kSuccess = 0;
constexpr ResultCode kDiskError = 4;
// Taken in place of a call whose entry point cannot be resolved: the database library's disk error, as the
// messages then say "KILN disk error".
constexpr ResultCode kEntryPointNotResolved = kDiskError;
constexpr ResultCode kRecordNotFound = 8;  // the value or store asked for does not exist
constexpr ResultCode kInvalidSession = 9;  // given back for a handle of 0

// The integer that the system passes to the domain reads; its meaning is the database library's.
constexpr std::int32_t kDomainDataFlag = 1;

// The database library's entry points, from the one list of them (KilnEntryPoints.def). Each has a type of
// its own, kiln::<name>, that carries its name and the type through which it is called, so that a name and
// its type cannot disagree: e.g. kiln::qrbGetDomainData::kName and kiln::qrbGetDomainData::Fn.
namespace kiln {

enum class Use { called, named };

// NOLINTBEGIN(bugprone-macro-parentheses): the parameter list is a parenthesised list already
#define KILN_ENTRY_POINT(entryPoint, use, resolvedByLoadEntryPoints, parameters) \
    struct entryPoint {                                                          \
        static constexpr const char* kName = #entryPoint;                        \
        using Fn = ResultCode(*) parameters;                                     \
    };
#include "database/KilnEntryPoints.def"
// NOLINTEND(bugprone-macro-parentheses)

struct EntryPoint {
    const char* name;
    Use use;
    bool resolvedByLoadEntryPoints;
};

// Every entry point, in the order of the list.
inline constexpr EntryPoint kEntryPoints[] = {
#define KILN_ENTRY_POINT(entryPoint, use, resolvedByLoadEntryPoints, parameters) \
    {#entryPoint, Use::use, resolvedByLoadEntryPoints},
#include "database/KilnEntryPoints.def"
};
inline constexpr std::size_t kEntryPointCount = std::size(kEntryPoints);

constexpr std::size_t CountOf(Use use) {
    std::size_t count = 0;
    for (const EntryPoint& entryPoint : kEntryPoints) count += entryPoint.use == use ? 1 : 0;
    return count;
}

template <Use use>
constexpr std::array<const char*, CountOf(use)> NamesOf() {
    std::array<const char*, CountOf(use)> names{};
    std::size_t next = 0;
    for (const EntryPoint& entryPoint : kEntryPoints) {
        if (entryPoint.use == use) names[next++] = entryPoint.name;
    }
    return names;
}

}  // namespace kiln

// The entry points that the system calls, each resolved by its name at every call, and those it only names.
inline constexpr auto kCalledEntryPoints = kiln::NamesOf<kiln::Use::called>();
inline constexpr auto kNamedEntryPoints = kiln::NamesOf<kiln::Use::named>();

}  // namespace hollin
