#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

// The total size of the files below a folder, read without building a name or an entry object per file: the
// count before a copy meets every file of the tree once more, and on small files it costs as much as the copy's
// own checks. Files and other non-folder entries count with their size; links count 0, since a copy makes them
// anew as links, and are never entered.
class TreeSize
{
public:
    // Called for a folder that cannot be opened or whose listing breaks off; such a folder counts 0.
    using FailureReport = std::function<void(const QString& folder, const QString& errorText)>;

    // `folder` must be a folder; with `recursive` off only its own files count. The walk ends early, with what
    // it has, once `stop` is set. `entries`, when given, gets the number of entries that are no folder (files,
    // links and the rest), which a copy meets one by one.
    static qint64 ofFolder(const QString& folder, bool recursive, const std::atomic_bool& stop,
                           const FailureReport& report, qint64* entries = nullptr);
};
