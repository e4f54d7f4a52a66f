/*
 * Binds the transceiver's shared library at run time and wraps its calls. One process-wide Binding
 * holds the QLibrary, the function table and a loaded flag. LoadTransceiverLibrary resolves each
 * entry by name, UseTransceiverFunctions installs a given table instead, and
 * UnloadTransceiverLibrary clears both. The wrappers read the table through Transceiver(), skip
 * the call or return -1 when a pointer is null, and after each sensor list call let the Qt event
 * loop run.
 */
#include "transceiver/transceiver_library.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>
#include <memory>

#include "app/paths.h"
#include "app/window_interface.h"
#include "i18n/translate_text.h"

namespace {

// loaded can be true while library is null, when a table came through UseTransceiverFunctions.
struct Binding {
    std::unique_ptr<QLibrary> library;
    TransceiverFunctions functions;
    bool loaded = false;
};

// A function-local static, built on first use and shared by every wrapper.
Binding& State() {
    static Binding binding;
    return binding;
}

template <typename F>
void Resolve(QLibrary& library, F& target, const char* name) {
    // resolve gives null for a symbol the library lacks, so that pointer stays null and its
    // wrapper does nothing.
    target = reinterpret_cast<F>(library.resolve(name));
}

void ProcessPendingEvents() {
    // Without an application object there is no event loop to run, so the call is skipped.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

}  // namespace

bool LoadTransceiverLibrary() {
    Binding& b = State();
    // An already bound library, or a supplied table, is kept as it is.
    if (b.loaded)
        return true;
    const QString path = ProgramDir() + kTransceiverLibraryFile;
    if (!QFile::exists(path))
        return false;
    // The library stays in a local until every symbol is resolved and only then moves into the
    // binding, so a failed load leaves the state unloaded.
    auto library = std::make_unique<QLibrary>(path);
    if (!library->load()) {
        ShowMessageBox(TranslateText("Error loading Transceiver DLL."), TranslateText("Error"),
                       MessageBox::IconWarning, 0);
        return false;
    }
    TransceiverFunctions& f = b.functions;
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
    b.library = std::move(library);
    b.loaded = true;
    return true;
}

void UseTransceiverFunctions(const TransceiverFunctions& functions) {
    // Any real library is unloaded first, so its pointers are never mixed with the supplied ones.
    UnloadTransceiverLibrary();
    State().functions = functions;
    State().loaded = true;
}

void UnloadTransceiverLibrary() {
    Binding& b = State();
    // The pointers are cleared before the library is unloaded, so none of them is left pointing
    // into code that is no longer mapped.
    b.functions = TransceiverFunctions();
    b.loaded = false;
    if (b.library) {
        b.library->unload();
        b.library.reset();
    }
}

bool TransceiverLibraryLoaded() {
    return State().loaded;
}

const TransceiverFunctions& Transceiver() {
    return State().functions;
}

void TransceiverCreatePort() {
    // Only this wrapper loads on demand; the others act on whatever is bound at the moment.
    if (!TransceiverLibraryLoaded() && !LoadTransceiverLibrary())
        return;
    if (Transceiver().CreatePort)
        Transceiver().CreatePort();
}

void TransceiverDestroyPort() {
    if (Transceiver().DestroyPort)
        Transceiver().DestroyPort();
}

void TransceiverClosePort() {
    if (Transceiver().ClosePort)
        Transceiver().ClosePort();
}

int TransceiverLinkState() {
    // A missing function reads as -1, the same value as a closed link.
    return Transceiver().IsConnected ? Transceiver().IsConnected() : -1;
}

int TransceiverClearSensors(bool waitForAnswer) {
    if (!Transceiver().ClearSensors)
        return -1;
    // The flag is passed to the library as 1 or 0.
    const int result = Transceiver().ClearSensors(waitForAnswer ? 1 : 0);
    ProcessPendingEvents();
    return result;
}

void TransceiverAddSensor(int sensorId) {
    if (!Transceiver().AddSensor)
        return;
    Transceiver().AddSensor(sensorId, 0);
    // Runs pending events after each added sensor, so a long list does not hold back packets and
    // port events.
    ProcessPendingEvents();
}

int TransceiverCommitSensors() {
    if (!Transceiver().CommitSensors)
        return -1;
    // The result is kept so that pending events can be handled before it is returned.
    const int result = Transceiver().CommitSensors(0);
    ProcessPendingEvents();
    return result;
}
