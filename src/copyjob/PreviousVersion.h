#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class DestinationFolder;

// The newest earlier version of a task with dated sub-folders, whose files the unchanged files of the new version
// become second names of. Its folders are opened as the walk of the new version reaches theirs: the destination by
// its path, as the user gave it, and every folder below it by name inside its parent, never through a link, so that
// only a file that lies in the earlier version itself is ever linked to.
class PreviousVersion
{
public:
    // The version `name` under `destination`, for the new version whose folder is `newVersion` (a path).
    PreviousVersion(const QString& destination, const QString& name, const QString& newVersion);
    ~PreviousVersion();
    PreviousVersion(const PreviousVersion&) = delete;
    PreviousVersion& operator=(const PreviousVersion&) = delete;

    const QString& name() const { return m_name; }
    // The open folder of this version at the place of `folder`, a folder of the new version given by its path; null
    // when this version has none there (or `folder` lies outside the new version).
    DestinationFolder* counterpart(const QString& folder);

    // Whether a probe of the new version's file system was made, and whether links are refused there: the run then
    // copies every file without trying again.
    bool probed() const { return m_probed; }
    void setProbed() { m_probed = true; }
    bool linksRefused() const { return m_refused; }
    void refuseLinks() { m_refused = true; }

private:
    QString m_destination;
    QString m_name;
    QString m_newVersion;
    // The folders from the destination down, m_names naming those below the version itself.
    std::vector<std::unique_ptr<DestinationFolder>> m_chain;
    QStringList m_names;
    // The folder asked for last and its answer: a walk asks for the same folder for every file of a level.
    QString m_lastAsked;
    DestinationFolder* m_lastAnswer = nullptr;
    bool m_asked = false;
    bool m_probed = false;
    bool m_refused = false;
};
