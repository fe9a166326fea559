// The process-wide marker that says "a copy of the program is running".
#pragma once

#include <QByteArray>

namespace hazewright {

inline constexpr char kSingleInstanceName[] = "QUORVEL_Hazewright";

// Binds an abstract-namespace Unix socket to name and keeps it open for the life of the process.
// Returns the socket, or -1 when the name is taken or no socket could be made; a second copy of
// the program is not refused, so callers need not look at the result.
int HoldSingleInstanceMarker(const QByteArray& name = kSingleInstanceName);

}  // namespace hazewright
