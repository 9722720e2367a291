#pragma once
#include <QCoroTask>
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
        Other,     // a transport this probe cannot open (autolaunch, systemd, ...)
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
QCoro::Task<BusProbe> probeSessionBus(SessionBusEndpoint endpoint, std::chrono::milliseconds timeout);

}  // namespace mivelo
