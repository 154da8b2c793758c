#include "testkit/KilnStandin.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "testkit/TestPaths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hollin::testing {

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';

std::string LastSystemError() { return "system error " + std::to_string(GetLastError()); }

std::string Variable(const char* name) {
    char value[64] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}
#else
constexpr char kSeparator = '/';

std::string LastSystemError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown reason";
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}
#endif

long Counter(const char* name) { return std::strtol(Variable(name).c_str(), nullptr, 10); }

template <typename Fn>
void Resolve(Fn& target, void (*address)(), const char* name) {
    if (address == nullptr) throw std::runtime_error(std::string("the stand-in does not export ") + name);
    target = reinterpret_cast<Fn>(address);
}

}  // namespace

std::string KilnStandin::LibraryPath(const std::string& variant) {
    std::string path = KilnStandinDirectory() + kSeparator;
    if (!variant.empty()) path += variant + kSeparator;
    return path + kKilnLibrary;
}

KilnStandin KilnStandin::Load(const std::string& variant) {
    const std::string path = LibraryPath(variant);
#ifdef _WIN32
    void* module = LoadLibraryA(path.c_str());
#else
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (module == nullptr) throw std::runtime_error("cannot load " + path + ": " + LastSystemError());
    return KilnStandin(module, true);
}

KilnStandin KilnStandin::InProcess() {
#ifdef _WIN32
    void* module = GetModuleHandleA(kKilnLibrary);
#else
    void* module = dlopen(kKilnLibrary, RTLD_LAZY | RTLD_NOLOAD);
    if (module != nullptr) dlclose(module);  // found, not held: someone else keeps it loaded
#endif
    if (module == nullptr) throw std::runtime_error("the stand-in tarsel_kiln.dll is not in the process");
    return KilnStandin(module, false);
}

bool KilnStandin::IsInProcess() {
#ifdef _WIN32
    return GetModuleHandleA(kKilnLibrary) != nullptr;
#else
    void* module = dlopen(kKilnLibrary, RTLD_LAZY | RTLD_NOLOAD);
    if (module != nullptr) dlclose(module);
    return module != nullptr;
#endif
}

long KilnStandin::Loads() { return Counter(KILN_STANDIN_LOADS_VARIABLE); }
long KilnStandin::Unloads() { return Counter(KILN_STANDIN_UNLOADS_VARIABLE); }

void KilnStandin::SetDataFileVariable(const std::string& path) {
#ifdef _WIN32
    SetEnvironmentVariableA(KILN_STANDIN_DATA_VARIABLE, path.empty() ? nullptr : path.c_str());
#else
    if (path.empty()) {
        unsetenv(KILN_STANDIN_DATA_VARIABLE);
    } else {
        setenv(KILN_STANDIN_DATA_VARIABLE, path.c_str(), 1);
    }
#endif
}

KilnStandin::KilnStandin(void* handle, bool holds) : module(handle), held(holds) {
    try {
        Resolve(controls.loadData, ExportAddress("kilnStandinLoadData"), "kilnStandinLoadData");
        Resolve(controls.loadDataFile, ExportAddress("kilnStandinLoadDataFile"), "kilnStandinLoadDataFile");
        Resolve(controls.lastError, ExportAddress("kilnStandinLastError"), "kilnStandinLastError");
        Resolve(controls.force, ExportAddress("kilnStandinForce"), "kilnStandinForce");
        Resolve(controls.clearForcing, ExportAddress("kilnStandinClearForcing"), "kilnStandinClearForcing");
        Resolve(controls.setJournal, ExportAddress("kilnStandinSetJournal"), "kilnStandinSetJournal");
        Resolve(controls.clearJournal, ExportAddress("kilnStandinClearJournal"), "kilnStandinClearJournal");
        Resolve(controls.journalSize, ExportAddress("kilnStandinJournalSize"), "kilnStandinJournalSize");
        Resolve(controls.journalEntry, ExportAddress("kilnStandinJournalEntry"), "kilnStandinJournalEntry");
        Resolve(controls.openSessions, ExportAddress("kilnStandinOpenSessions"), "kilnStandinOpenSessions");
        Resolve(controls.setNumbering, ExportAddress("kilnStandinSetNumbering"), "kilnStandinSetNumbering");
        Resolve(controls.reset, ExportAddress("kilnStandinReset"), "kilnStandinReset");
    } catch (...) {
        Release();
        throw;
    }
}

KilnStandin::KilnStandin(KilnStandin&& other) noexcept
    : module(std::exchange(other.module, nullptr)), held(std::exchange(other.held, false)), controls(other.controls) {}

KilnStandin& KilnStandin::operator=(KilnStandin&& other) noexcept {
    if (this != &other) {
        Release();
        module = std::exchange(other.module, nullptr);
        held = std::exchange(other.held, false);
        controls = other.controls;
    }
    return *this;
}

KilnStandin::~KilnStandin() { Release(); }

void KilnStandin::Release() noexcept {
    if (held && module != nullptr) {
#ifdef _WIN32
        FreeLibrary(static_cast<HMODULE>(module));
#else
        dlclose(module);
#endif
    }
    module = nullptr;
    held = false;
}

KilnStandin::Address KilnStandin::ExportAddress(const char* name) const {
    if (module == nullptr) return nullptr;
#ifdef _WIN32
    return reinterpret_cast<Address>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return reinterpret_cast<Address>(dlsym(module, name));
#endif
}

ResultCode KilnStandin::LoadData(const std::string& json) const { return controls.loadData(json.c_str()); }

ResultCode KilnStandin::LoadDataFile(const std::string& path) const {
    return controls.loadDataFile(path.empty() ? nullptr : path.c_str());
}

std::string KilnStandin::LastError() const { return controls.lastError(); }

void KilnStandin::Force(const std::string& entryPoint, ResultCode code, std::int32_t fromCall) const {
    if (controls.force(entryPoint.c_str(), code, 0, fromCall) != kSuccess) {
        throw std::invalid_argument("the stand-in has no entry point " + entryPoint);
    }
}

void KilnStandin::ForceNullOutput(const std::string& entryPoint, ResultCode code, std::int32_t fromCall) const {
    if (controls.force(entryPoint.c_str(), code, 1, fromCall) != kSuccess) {
        throw std::invalid_argument("the stand-in has no entry point " + entryPoint);
    }
}

void KilnStandin::ClearForcing() const { controls.clearForcing(); }
void KilnStandin::SetJournal(bool on) const { controls.setJournal(on ? 1 : 0); }
void KilnStandin::ClearJournal() const { controls.clearJournal(); }

std::vector<std::string> KilnStandin::TakeJournal() const {
    std::vector<std::string> lines = Journal();
    ClearJournal();
    return lines;
}

std::vector<std::string> KilnStandin::Journal() const {
    std::vector<std::string> lines;
    const std::int32_t size = controls.journalSize();
    if (size > 0) lines.reserve(static_cast<std::size_t>(size));
    for (std::int32_t i = 0; i < size; ++i) lines.emplace_back(controls.journalEntry(i));
    return lines;
}

std::int32_t KilnStandin::OpenSessions(std::int32_t kind) const { return controls.openSessions(kind); }

void KilnStandin::SetNumbering(std::int32_t mode) const {
    if (controls.setNumbering(mode) != kSuccess) {
        throw std::logic_error("the stand-in refuses numbering " + std::to_string(mode) +
                               " (an unknown mode, or a session is open)");
    }
}
void KilnStandin::Reset() const { controls.reset(); }

}  // namespace hollin::testing
