// The stand-in database library's control interface, for the tests, fuzz targets and tools that drive it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/KilnEntryPoints.h"
#include "kiln_standin/KilnStandinControl.h"
#include "platform/Module.h"

namespace hollin::testkit {

// The control interface of the stand-in database library (kiln_standin/), in the copy that is in the
// process. A test that loads the stand-in itself with Load keeps it in the process: the system's loader then
// finds it "already in the process" and does not unload it, so the journal can be read after a close.
class KilnStandin {
public:
    // Loads tarsel_kiln.dll from the build tree, or a variant ("without-kilnOpenSession", ...), and holds it
    // until this object goes. Throws std::runtime_error with the system's reason when it cannot.
    static KilnStandin Load(const std::string& variant = "");
    // The copy already in the process, not held. Throws std::runtime_error when there is none.
    static KilnStandin InProcess();
    static bool IsInProcess();
    // The path Load uses, in the form of the system (a Windows path under Wine).
    static std::string LibraryPath(const std::string& variant = "");

    // How often the stand-in has been loaded and unloaded in this process (it counts in the environment).
    static long Loads();
    static long Unloads();
    // Sets the variable naming the data file (KILN_STANDIN_DATA_VARIABLE); an empty path removes it.
    static void SetDataFileVariable(const std::string& path);

    KilnStandin(KilnStandin&& other) noexcept;
    KilnStandin& operator=(KilnStandin&& other) noexcept;
    KilnStandin(const KilnStandin&) = delete;
    KilnStandin& operator=(const KilnStandin&) = delete;
    ~KilnStandin();

    // The stand-in's result of the load: 0, or 5 with the reason in LastError.
    ResultCode LoadData(const std::string& json) const;
    ResultCode LoadDataFile(const std::string& path) const;  // empty: the default place
    std::string LastError() const;
    // The file the current data was read from; empty for data from a text.
    std::string DataFile() const;

    // From the fromCall-th call of the entry point on, it returns code and does nothing else.
    void Force(const std::string& entryPoint, ResultCode code, std::int32_t fromCall = 1) const;
    // The same, storing its null output (handle 0, null text, null list) as well.
    void ForceNullOutput(const std::string& entryPoint, ResultCode code = kSuccess, std::int32_t fromCall = 1) const;
    void ClearForcing() const;

    void SetJournal(bool on) const;
    void ClearJournal() const;
    std::vector<std::string> Journal() const;
    // The journal so far, which is then cleared: what happened since the last take.
    std::vector<std::string> TakeJournal() const;

    // Sessions open now, of KILN_STANDIN_KILN, KILN_STANDIN_MASTER or KILN_STANDIN_CACHE.
    std::int32_t OpenSessions(std::int32_t kind) const;
    // Every kind of session, for OpenSessions.
    static constexpr std::int32_t kSessionKinds[] = {KILN_STANDIN_KILN, KILN_STANDIN_MASTER, KILN_STANDIN_CACHE};
    // How the opens number their handles from now on (KILN_STANDIN_NUMBER_...), every counter started anew.
    // Throws std::logic_error when the stand-in refuses: an unknown mode, or a session still open.
    void SetNumbering(std::int32_t mode) const;
    // No forcing, an empty journal that is on, the data read again at the next open, the default numbering.
    void Reset() const;

    // An export of this copy by name, as a function pointer of type Fn; null when it is not exported.
    template <typename Fn>
    Fn Export(const char* name) const {
        return reinterpret_cast<Fn>(ExportAddress(name));
    }

private:
    using Address = platform::ExportedFunction;
    // Every control of the stand-in, each under its exported name.
    struct Controls {
#define KILN_STANDIN_CONTROL_FIELD(control, Fn) Fn control = nullptr;
        KILN_STANDIN_CONTROLS(KILN_STANDIN_CONTROL_FIELD)
#undef KILN_STANDIN_CONTROL_FIELD
    };

    // `reference` is null for a copy that someone else keeps loaded.
    KilnStandin(platform::UniqueModule reference, HMODULE found);
    Address ExportAddress(const char* name) const;

    platform::UniqueModule held;  // this object's reference on the module, if it holds one
    HMODULE module = nullptr;
    Controls controls;
};

}  // namespace hollin::testkit
