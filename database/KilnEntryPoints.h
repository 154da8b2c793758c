// What passes between the system and the database library tarsel_kiln.dll. Every entry point is a plain
// exported function returning a signed 32-bit result code, 0 for success.
#pragma once

#include <array>
#include <cstdint>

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

// The entry points that the system calls, each resolved by this name at every call.
inline constexpr std::array<const char*, 8> kCalledEntryPoints = {"kilnOpenSession",
                                                                  "qrbOpenSessionNoCreate",
                                                                  "qrbOpenCacheSession",
                                                                  "qrbGetDomainData",
                                                                  "qrbGetDomainDataSubdomains",
                                                                  "kilnGetPayloadData",
                                                                  "kilnCloseSession",
                                                                  "qrbCloseSession"};

extern "C" {
using KilnOpenSessionFn = ResultCode (*)(SessionHandle* handle);
using QrbOpenSessionNoCreateFn = ResultCode (*)(SessionHandle* handle);
using QrbOpenCacheSessionFn = ResultCode (*)(SessionHandle* handle);
using QrbGetDomainDataFn = ResultCode (*)(SessionHandle handle, std::int32_t flag, const char* domain, const char* key,
                                          const char** value);
using QrbGetDomainDataSubdomainsFn = ResultCode (*)(SessionHandle handle, std::int32_t flag, const char* const** list);
using KilnGetPayloadDataFn = ResultCode (*)(SessionHandle kiln, const char* domain, std::int32_t selector,
                                            const char* key, const char** value);
using KilnCloseSessionFn = ResultCode (*)(SessionHandle kiln);
using QrbCloseSessionFn = ResultCode (*)(SessionHandle handle);
}

}  // namespace hollin
