#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// What a user picked in a version's tree: an entry by its path relative to the version ("" is the whole version).
struct RestoreSelection
{
    QString relative;
    bool folder = false;
};

// The entries of a version to restore, each with the folder the copy job puts it into, as ThreadCopy takes them: a
// folder's content goes into its target, a file goes into its target folder.
struct RestorePlan
{
    QStringList sources;
    QStringList targets;
    // The original path each source stands for (the target for a folder, the file's own path for a file).
    QStringList originals;
    // Entries of the version that belong to no source of the task, relative to the version; they are left out.
    QStringList unmapped;

    bool isEmpty() const { return sources.isEmpty(); }

    // Into `folder`, which then holds the version's layout: each entry at its path relative to the version.
    static RestorePlan intoFolder(const QString& version, const QVector<RestoreSelection>& selections,
                                  const QString& folder);

    // Back to where the task's `taskSources` came from. With `addDirs` (the option that gives each source folder a
    // sub-folder of its own name, and a single file the sub-folder of its parent's name) each entry belongs to the
    // source whose sub-folder holds it. Without it the sources were merged into the version: an entry goes back to
    // the source that holds it now, the last one when several do (the copy walks the sources in order, so a later
    // source's file is the one the version kept); an entry that no source holds goes to the source in which most of
    // its path exists, the first on a tie. A picked folder that several sources hold is split into its entries, so
    // that each goes to its own source.
    static RestorePlan toOriginal(const QString& version, const QVector<RestoreSelection>& selections,
                                  const QStringList& taskSources, bool addDirs);
};
