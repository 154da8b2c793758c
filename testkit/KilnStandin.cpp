#include "testkit/KilnStandin.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/Process.h"
#include "testkit/TestPaths.h"

namespace hollin::testing {

namespace {

long Counter(const char* name) { return std::strtol(platform::EnvironmentValue(name).c_str(), nullptr, 10); }

template <typename Fn>
void Resolve(Fn& target, void (*address)(), const char* name) {
    if (address == nullptr) throw std::runtime_error(std::string("the stand-in does not export ") + name);
    target = reinterpret_cast<Fn>(address);
}

}  // namespace

std::string KilnStandin::LibraryPath(const std::string& variant) {
    std::string path = KilnStandinDirectory() + platform::kPathSeparator;
    if (!variant.empty()) path += variant + platform::kPathSeparator;
    return path + kKilnLibrary;
}

KilnStandin KilnStandin::Load(const std::string& variant) {
    const std::string path = LibraryPath(variant);
    platform::UniqueModule loaded = platform::LoadModule(path);
    if (!loaded) throw std::runtime_error("cannot load " + path + ": " + platform::LastErrorText());
    HMODULE module = loaded.get();
    return KilnStandin(std::move(loaded), module);
}

KilnStandin KilnStandin::InProcess() {
    HMODULE found = platform::ModuleInProcess(kKilnLibrary);
    if (found == nullptr) throw std::runtime_error("the stand-in tarsel_kiln.dll is not in the process");
    return KilnStandin(nullptr, found);
}

bool KilnStandin::IsInProcess() { return platform::IsModuleInProcess(kKilnLibrary); }

long KilnStandin::Loads() { return Counter(KILN_STANDIN_LOADS_VARIABLE); }
long KilnStandin::Unloads() { return Counter(KILN_STANDIN_UNLOADS_VARIABLE); }

void KilnStandin::SetDataFileVariable(const std::string& path) {
    platform::SetEnvironmentValue(KILN_STANDIN_DATA_VARIABLE, path);
}

KilnStandin::KilnStandin(platform::UniqueModule reference, HMODULE found) : held(std::move(reference)), module(found) {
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
}

KilnStandin::KilnStandin(KilnStandin&& other) noexcept
    : held(std::move(other.held)), module(std::exchange(other.module, nullptr)), controls(other.controls) {}

KilnStandin& KilnStandin::operator=(KilnStandin&& other) noexcept {
    if (this != &other) {
        held = std::move(other.held);
        module = std::exchange(other.module, nullptr);
        controls = other.controls;
    }
    return *this;
}

KilnStandin::~KilnStandin() = default;

KilnStandin::Address KilnStandin::ExportAddress(const char* name) const {
    return module == nullptr ? nullptr : platform::ExportAddress(module, name);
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
