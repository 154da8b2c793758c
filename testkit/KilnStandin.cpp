#include "testkit/KilnStandin.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/Process.h"
#include "testkit/TestPaths.h"

namespace hollin::testkit {

namespace {

// strtol gives 0 for a text that does not start with a number, so an empty variable counts as 0.
long Counter(const char* name) { return std::strtol(platform::EnvironmentValue(name).c_str(), nullptr, 10); }

template <typename Fn>
void Resolve(Fn& target, void (*address)(), const char* name) {
    // Throwing here ends the construction, so no object comes to exist with a null control.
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
    // Taken before the move: the order in which arguments are evaluated is unspecified, so
    // loaded.get() inside the call could read a `loaded` that is already emptied.
    HMODULE module = loaded.get();
    return KilnStandin(std::move(loaded), module);
}

KilnStandin KilnStandin::InProcess() {
    HMODULE found = platform::ModuleInProcess(kKilnLibrary);
    if (found == nullptr) throw std::runtime_error("the stand-in tarsel_kiln.dll is not in the process");
    // With a null reference nothing is released at the end, so someone else must keep the copy
    // loaded while this object is used.
    return KilnStandin(nullptr, found);
}

bool KilnStandin::IsInProcess() { return platform::IsModuleInProcess(kKilnLibrary); }

long KilnStandin::Loads() { return Counter(KILN_STANDIN_LOADS_VARIABLE); }
long KilnStandin::Unloads() { return Counter(KILN_STANDIN_UNLOADS_VARIABLE); }

void KilnStandin::SetDataFileVariable(const std::string& path) {
    platform::SetEnvironmentValue(KILN_STANDIN_DATA_VARIABLE, path);
}

KilnStandin::KilnStandin(platform::UniqueModule reference, HMODULE found) : held(std::move(reference)), module(found) {
// Runs over the same list that declares the fields of Controls, so a control added there is
// declared and resolved together; # turns the field's name into the export's name.
#define KILN_STANDIN_CONTROL_RESOLVE(control, Fn) Resolve(controls.control, ExportAddress(#control), #control);
    KILN_STANDIN_CONTROLS(KILN_STANDIN_CONTROL_RESOLVE)
#undef KILN_STANDIN_CONTROL_RESOLVE
}

// The source loses its module, so Export on it gives null from then on.
KilnStandin::KilnStandin(KilnStandin&& other) noexcept
    : held(std::move(other.held)), module(std::exchange(other.module, nullptr)), controls(other.controls) {}

KilnStandin& KilnStandin::operator=(KilnStandin&& other) noexcept {
    if (this != &other) {
        // Assigning `held` first lets go of any module this object held before.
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

ResultCode KilnStandin::LoadData(const std::string& json) const { return controls.kilnStandinLoadData(json.c_str()); }

ResultCode KilnStandin::LoadDataFile(const std::string& path) const {
    // An empty path goes over as a null pointer, which selects the default place.
    return controls.kilnStandinLoadDataFile(path.empty() ? nullptr : path.c_str());
}

std::string KilnStandin::LastError() const { return controls.kilnStandinLastError(); }

std::string KilnStandin::DataFile() const { return controls.kilnStandinDataFile(); }

void KilnStandin::Force(const std::string& entryPoint, ResultCode code, std::int32_t fromCall) const {
    // The 0 leaves the outputs unwritten; ForceNullOutput passes 1 here.
    if (controls.kilnStandinForce(entryPoint.c_str(), code, 0, fromCall) != kSuccess) {
        throw std::invalid_argument("the stand-in has no entry point " + entryPoint);
    }
}

void KilnStandin::ForceNullOutput(const std::string& entryPoint, ResultCode code, std::int32_t fromCall) const {
    if (controls.kilnStandinForce(entryPoint.c_str(), code, 1, fromCall) != kSuccess) {
        throw std::invalid_argument("the stand-in has no entry point " + entryPoint);
    }
}

void KilnStandin::ClearForcing() const { controls.kilnStandinClearForcing(); }
void KilnStandin::SetJournal(bool on) const { controls.kilnStandinSetJournal(on ? 1 : 0); }
void KilnStandin::ClearJournal() const { controls.kilnStandinClearJournal(); }

std::vector<std::string> KilnStandin::TakeJournal() const {
    // The copy must come before the clearing, or the lines would be lost.
    std::vector<std::string> lines = Journal();
    ClearJournal();
    return lines;
}

std::vector<std::string> KilnStandin::Journal() const {
    std::vector<std::string> lines;
    const std::int32_t size = controls.kilnStandinJournalSize();
    if (size > 0) lines.reserve(static_cast<std::size_t>(size));
    // Each entry is copied into a string of its own, so the result stays valid after ClearJournal.
    for (std::int32_t i = 0; i < size; ++i) lines.emplace_back(controls.kilnStandinJournalEntry(i));
    return lines;
}

std::int32_t KilnStandin::OpenSessions(std::int32_t kind) const { return controls.kilnStandinOpenSessions(kind); }

void KilnStandin::SetNumbering(std::int32_t mode) const {
    if (controls.kilnStandinSetNumbering(mode) != kSuccess) {
        throw std::logic_error("the stand-in refuses numbering " + std::to_string(mode) +
                               " (an unknown mode, or a session is open)");
    }
}
void KilnStandin::Reset() const { controls.kilnStandinReset(); }

}  // namespace hollin::testkit
