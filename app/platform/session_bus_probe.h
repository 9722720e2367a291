// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

namespace mivelo {

// Where the session bus listens, as the D-Bus library would find it.
struct SessionBusEndpoint {
    enum class Kind {
        None,      // no session bus configured
        Path,      // a socket file
        Abstract,  // a socket in the abstract namespace
        Tcp,
        Other,  // a transport this probe cannot open (autolaunch, systemd, ...)
    };
    Kind kind = Kind::None;
    QString name;  // socket path or abstract name, or the TCP host
    quint16 port = 0;

    bool operator==(const SessionBusEndpoint&) const = default;
};

// Reads a bus address ("unix:path=/run/user/1000/bus;tcp:host=...,port=..."). Takes the first entry
// this probe can open; with no usable entry, Other. An empty address means the runtime folder's
// "bus" socket when it exists (runtimeDir), else None.
SessionBusEndpoint sessionBusEndpoint(const QString& address, const QString& runtimeDir);

// Every entry of a bus address, in the order the D-Bus library tries them, Other for those this
// probe cannot open. An empty address gives the runtime folder's "bus" socket when it exists.
QList<SessionBusEndpoint> sessionBusEndpoints(const QString& address, const QString& runtimeDir);

// The endpoint of this process's environment (DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR).
SessionBusEndpoint sessionBusEndpointFromEnvironment();

enum class BusProbe {
    Answers,  // the bus spoke within the deadline
    Silent,   // it accepted the connection and said nothing in time
    Absent,   // nothing to connect to
    Unknown,  // a transport that cannot be probed: only a real client can tell
};

// Opens a connection to the bus and starts the authentication handshake without blocking the
// calling thread; the bus answers when it sends any line back within `timeout`. A session bus that
// accepts connections and never answers blocks the D-Bus library's own handshake for ever, so
// callers check here first.
QCoro::Task<BusProbe> probeSessionBus(SessionBusEndpoint endpoint,
                                      std::chrono::milliseconds timeout);

// The entries in turn, as the D-Bus library goes through them: the first that takes a connection
// decides; an entry that cannot be probed is passed over, as one the library may fail on; Unknown
// only when nothing could be probed. One deadline for all.
QCoro::Task<BusProbe> probeSessionBus(QList<SessionBusEndpoint> endpoints,
                                      std::chrono::milliseconds timeout);

// Under X11 the toolkit reaches the session bus on the UI thread as soon as the first widget
// changes (its accessibility bridge), and a bus that accepts connections and never answers then
// holds the program before its window for ever. Called before the application object exists:
// when the bus the D-Bus library would take stays silent past `deadline`, D-Bus is left out of
// this run (the variable unset, or pointed at nothing when the runtime folder's socket would be
// taken instead), with a warning in the log, and the keychain is not asked for the rest of the run.
// Returns whether it was left out. Turns an event loop of its own, on a short-lived application
// object when none exists yet.
bool leaveOutSilentSessionBus(std::chrono::milliseconds deadline);

// Whether leaveOutSilentSessionBus() left the bus out of this run: the keychain behind it is out of
// reach, not missing, and a store sealed with its key is not to be taken for lost.
bool sessionBusLeftOut();

}  // namespace mivelo
