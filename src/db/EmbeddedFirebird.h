#pragma once

#include <QString>

// Firebird's embedded engine locks a database file to one process in its default mode, which would
// keep gbak and gfix away while the program is connected. This prepares a private Firebird root
// running the shared (SuperClassic) mode, with a lock folder of the user's own, and selects it for
// the process before its first connection. The client library reads the same root in server mode, for its
// connection timeout.
class EmbeddedFirebird
{
public:
    // Creates <folder>/firebird with its configuration and lock folder and points the FIREBIRD and
    // FIREBIRD_LOCK variables at it. Only the first successful call of a process selects the root,
    // since the client library reads it once. Answers false with a reason when it cannot be prepared.
    static bool prepare(const QString& folder, QString* error = nullptr);
    static QString rootFolder(const QString& folder);
    // The lock folder of the root this process selected, empty before the first successful preparation.
    static QString selectedLockFolder();
    // Seconds the client waits for a server to answer a new connection (ConnectionTimeout of firebird.conf).
    static int connectionTimeoutSeconds();
    // Pages of the database each attachment keeps in memory (DefaultDbCachePages of firebird.conf).
    static int cachePages();
    // The system's Firebird installation whose plug-ins the private root uses.
    static QString systemRoot();
};
