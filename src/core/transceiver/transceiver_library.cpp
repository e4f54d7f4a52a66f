/*
 * Loads the transceiver shared library from the program folder and resolves its exported functions
 * by name into a TransceiverFunctions table, or takes a table that a test installed process-wide.
 * load() is idempotent while loaded. unload() empties the table and clears the flag, so callers
 * that check each function pointer see nothing to call afterwards.
 */
#include "core/transceiver/transceiver_library.h"

#include <QFile>
#include <QLibrary>
#include <optional>

#include "core/foundation/paths.h"
#include "core/foundation/window_interface.h"
#include "core/i18n/translate_text.h"

namespace {

// One test table for every TransceiverLibrary in the process; while it is set, each later load()
// uses it instead of the file.
std::optional<TransceiverFunctions>& TestFunctions() {
    static std::optional<TransceiverFunctions> functions;
    return functions;
}

template <typename F>
void Resolve(QLibrary& library, F& target, const char* name) {
    // QLibrary::resolve returns null for a missing symbol, so an absent export leaves its slot
    // null rather than failing the load.
    target = reinterpret_cast<F>(library.resolve(name));
}

}  // namespace

TransceiverLibrary::TransceiverLibrary() = default;

TransceiverLibrary::~TransceiverLibrary() {
    unload();
}

void TransceiverLibrary::setFunctionsForTesting(const TransceiverFunctions* functions) {
    // The table is copied, so the caller's struct need not outlive this call.
    TestFunctions() = functions ? std::optional(*functions) : std::nullopt;
}

bool TransceiverLibrary::load() {
    if (loaded_)
        return true;
    // use() first unloads, so switching to test functions drops any library object held before.
    if (TestFunctions()) {
        use(*TestFunctions());
        return true;
    }
    const QString path = ProgramDir() + kTransceiverLibraryFile;
    // A missing file is an ordinary "no transceiver" case: false, with no message box.
    if (!QFile::exists(path))
        return false;
    auto library = std::make_unique<QLibrary>(path);
    if (!library->load()) {
        ShowMessageBox(TranslateText("Error loading Transceiver DLL."), TranslateText("Error"),
                       MessageBox::IconWarning, 0);
        return false;
    }
    TransceiverFunctions& f = functions_;
    Resolve(*library, f.CreatePort, "Transceiver_CreatePort");
    Resolve(*library, f.DestroyPort, "Transceiver_DestroyPort");
    Resolve(*library, f.SetPort, "Transceiver_SetPort");
    Resolve(*library, f.OpenPort, "Transceiver_OpenPort");
    Resolve(*library, f.ClosePort, "Transceiver_ClosePort");
    Resolve(*library, f.IsConnected, "Transceiver_IsConnected");
    Resolve(*library, f.ClearSensors, "Transceiver_ClearSensors");
    Resolve(*library, f.AddSensor, "Transceiver_AddSensor");
    Resolve(*library, f.CommitSensors, "Transceiver_CommitSensors");
    Resolve(*library, f.SendFirmware, "Transceiver_SendFirmware");
    Resolve(*library, f.SetOnPacketEventProc, "Transceiver_SetOnPacketEventProc");
    Resolve(*library, f.SetOnPortAfterOpenEventProc, "Transceiver_SetOnPortAfterOpenEventProc");
    Resolve(*library, f.SetOnPortAfterCloseEventProc, "Transceiver_SetOnPortAfterCloseEventProc");
    Resolve(*library, f.SetOnPortErrorEventProc, "Transceiver_SetOnPortErrorEventProc");
    Resolve(*library, f.SetOnStampedPacketEventProc, "Transceiver_SetOnStampedPacketEventProc");
    Resolve(*library, f.SetArrivalClock, "Transceiver_SetArrivalClock");
    // The load counts as successful even when some exports were missing; the link checks each
    // pointer before calling it.
    library_ = std::move(library);
    loaded_ = true;
    return true;
}

void TransceiverLibrary::use(const TransceiverFunctions& functions) {
    // Unloading first resets library_, so no earlier QLibrary object is kept next to the test
    // table.
    unload();
    functions_ = functions;
    loaded_ = true;
}

void TransceiverLibrary::unload() {
    // Resetting to a default-built table nulls every function pointer, and loaded_ false lets the
    // next load() resolve again.
    functions_ = TransceiverFunctions();
    loaded_ = false;
    // The code stays mapped: objects the library made on our threads (its event dispatcher) may outlive
    // this call, and running their code after a dlclose would crash the exit. Dropping the QLibrary
    // object does not unmap it.
    library_.reset();
}
