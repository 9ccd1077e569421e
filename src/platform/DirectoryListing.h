#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <atomic>

// One pass over a folder's entries (opendir/readdir), in the order the system gives them, without "."
// and "..", hidden entries included. A symbolic link to a folder counts as a folder and keeps its link bit,
// so that callers can list it as a sub-folder and still refuse to follow it where that matters.
class DirectoryListing
{
public:
    struct Entry
    {
        QString name;
        bool isFolder = false;
        bool isSymLink = false;
        // A regular file (not a link, FIFO, socket or device); what a tree copy hands to the file copy.
        bool isRegularFile = false;
        // Only filled when sizes were asked for; 0 for folders and for links to folders.
        qint64 size = 0;
    };

    enum class Sizes
    {
        Skip,
        Read
    };

    // Reads the folder; the walk ends early, with what it has, once `stop` is set.
    static DirectoryListing read(const QString& folder, const std::atomic_bool* stop = nullptr,
                                 Sizes sizes = Sizes::Skip);

    // False when the folder could not be opened or the walk broke off with an error.
    bool isComplete() const { return m_errorText.isEmpty(); }
    bool opened() const { return m_opened; }
    // strerror of the failure, empty when nothing failed.
    QString errorText() const { return m_errorText; }
    const QVector<Entry>& entries() const { return m_entries; }
    QStringList fileNames() const;
    QStringList folderNames() const;

private:
    bool m_opened = false;
    QString m_errorText;
    QVector<Entry> m_entries;
};
