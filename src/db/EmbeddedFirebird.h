#pragma once

#include <QString>

// Firebird's embedded engine locks a database file to one process in its default mode, which would
// keep gbak and gfix away while the program is connected. This prepares a private Firebird root
// running the shared (SuperClassic) mode, with a lock folder of the user's own, and selects it for
// the process before its first connection.
class EmbeddedFirebird
{
public:
    // Creates <folder>/firebird with its configuration and lock folder and points the FIREBIRD and
    // FIREBIRD_LOCK variables at it. Only the first successful call of a process selects the root,
    // since the client library reads it once. Answers false with a reason when it cannot be prepared.
    static bool prepare(const QString& folder, QString* error = nullptr);
    static QString rootFolder(const QString& folder);
    // The system's Firebird installation whose plug-ins the private root uses.
    static QString systemRoot();
};
