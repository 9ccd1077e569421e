/*
 * Turns entries picked in a stored version into parallel lists of what to copy, which folder to
 * copy it into and the full path it ends up at. One entry point rebuilds the picked relative paths
 * below a chosen folder by string work alone. The other first maps each task source to its place
 * in the version, then walks every selection through a planner that checks the disk, splits
 * folders shared by several sources and notes entries that no source covers. Its answer therefore
 * depends on what exists at the time of the call.
 */
#include "restore/RestorePlan.h"

#include "copyjob/ThreadCopy.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString joined(const QString& folder, const QString& relative)
{
    // Joining an empty relative path would leave a trailing slash, and a folder of "/" already
    // brings its own separator.
    if (relative.isEmpty())
        return folder;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + relative;
    return folder + QLatin1Char('/') + relative;
}

QString parentOf(const QString& relative)
{
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relative.left(slash);
}

QString withoutTrailingSlash(QString path)
{
    // The size check keeps "/" itself from becoming an empty path.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// A link counts as there even when it leads nowhere: a restore must not take its place for a missing entry.
bool present(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isFolder(const QString& path)
{
    // A link to a folder is no folder here, so the planner handles it as a single entry and never
    // descends through it.
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

// Where one source of the task lies in a version: a folder source under `prefix` (the version itself without
// sub-folders), a file source exactly at `prefix`.
struct Mount
{
    QString prefix;
    QString original;
    bool file = false;

    bool covers(const QString& relative) const
    {
        if (file)
            return relative == prefix;
        // The added slash keeps prefix "docs" from covering "docs2/a".
        return prefix.isEmpty() || relative == prefix || relative.startsWith(prefix + QLatin1Char('/'));
    }
    // Lies strictly inside `relative`, so that a folder picked there holds (part of) this source.
    bool below(const QString& relative) const
    {
        if (prefix.isEmpty())
            return false;
        return relative.isEmpty() || prefix.startsWith(relative + QLatin1Char('/'));
    }
    // Expects a path that covers() accepted. With prefix "docs" and original "/home/docs",
    // "docs/a.txt" leaves "/a.txt" and gives "/home/docs/a.txt".
    QString originalOf(const QString& relative) const
    {
        if (file)
            return original;
        // Below the version's own top there is no separator after the prefix.
        const QString rest = prefix.isEmpty() ? (relative.isEmpty() ? QString() : QLatin1Char('/') + relative)
                                              : relative.mid(prefix.size());
        if (rest.isEmpty())
            return original;
        // An original of "/" would otherwise yield a path starting with two slashes.
        return original == QLatin1String("/") ? rest : original + rest;
    }
};

// Keeps the order of the task's sources, which choose() relies on to break ties.
QVector<Mount> mountsOf(const QString& version, const QStringList& taskSources, bool addDirs)
{
    QVector<Mount> mounts;
    for (const QString& raw : taskSources) {
        const QString source = withoutTrailingSlash(raw);
        if (source.isEmpty())
            continue;
        const QFileInfo info(source);
        const QString fileName = info.fileName();
        const QString parentName = ThreadCopy::addDirName(info.absolutePath());
        const QString filePrefix = addDirs ? parentName + QLatin1Char('/') + fileName : fileName;
        // A source that is gone is taken for what the version holds in its place.
        bool file = false;
        if (present(source))
            file = !isFolder(source);
        else
            file = !fileName.isEmpty() && present(joined(version, filePrefix)) && !isFolder(joined(version, filePrefix))
                && !(addDirs && present(joined(version, ThreadCopy::addDirName(source))));
        Mount mount;
        mount.original = source;
        mount.file = file;
        mount.prefix = file ? filePrefix : (addDirs ? ThreadCopy::addDirName(source) : QString());
        mounts.append(mount);
    }
    return mounts;
}

// How much of `path` exists: the count of its leading components that are there.
int existingDepth(const QString& path)
{
    QString probe = path;
    int depth = probe.count(QLatin1Char('/'));
    // With only "/a" present, "/a/b/c" starts at depth 3 and goes up twice, giving 1. The root
    // alone counts 0.
    while (!probe.isEmpty() && probe != QLatin1String("/")) {
        if (present(probe))
            return depth;
        probe = parentOf(probe);
        --depth;
    }
    return 0;
}

class Planner
{
public:
    Planner(const QString& version, QVector<Mount> mounts, RestorePlan* plan)
        : m_version(version)
        , m_mounts(std::move(mounts))
        , m_plan(plan)
    {
    }

    void place(const QString& relative, bool folder)
    {
        // These pointers lead into m_mounts, which must not change while place() runs, recursion
        // included.
        QVector<const Mount*> covering;
        bool inner = false;
        for (const Mount& mount : m_mounts) {
            if (mount.covers(relative))
                covering.append(&mount);
            else if (mount.below(relative))
                inner = true;
        }
        // A folder is split when a source starts further inside it or when several originals of it
        // exist, since one target could not serve all its children.
        if (folder && (inner || heldByMany(covering, relative))) {
            const QDir dir(joined(m_version, relative));
            const QStringList names
                = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            // An empty folder that some source covers goes on below and is planned as a folder of
            // its own; an uncovered one adds nothing.
            if (!names.isEmpty() || covering.isEmpty()) {
                for (const QString& name : names) {
                    const QString child = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
                    place(child, isFolder(joined(m_version, child)));
                }
                return;
            }
        }
        if (covering.isEmpty()) {
            if (!relative.isEmpty())
                m_plan->unmapped.append(relative);
            return;
        }
        const Mount* mount = choose(covering, relative);
        const QString original = mount->originalOf(relative);
        m_plan->sources.append(joined(m_version, relative));
        // The target is the folder that receives the content: a folder's own original path, but
        // the parent for a file. The three lists must grow together, as an index ties them.
        m_plan->targets.append(folder ? original : QFileInfo(original).absolutePath());
        m_plan->originals.append(original);
    }

private:
    bool heldByMany(const QVector<const Mount*>& covering, const QString& relative) const
    {
        int holding = 0;
        for (const Mount* mount : covering) {
            if (present(mount->originalOf(relative)))
                ++holding;
        }
        return holding > 1;
    }

    // Needs at least one covering mount, because the fallback starts from the first.
    const Mount* choose(const QVector<const Mount*>& covering, const QString& relative) const
    {
        // A file the task names is its own entry, whatever the merged folders hold beside it.
        for (const Mount* mount : covering) {
            if (mount->file)
                return mount;
        }
        // Among originals that still exist, the source listed last wins.
        for (int i = covering.size() - 1; i >= 0; --i) {
            if (present(covering.at(i)->originalOf(relative)))
                return covering.at(i);
        }
        // With no original left, the one whose path survives deepest is taken: an existing
        // "/home/u/docs" (3) beats "/mnt" (1). Equal depths keep the earlier source.
        const Mount* best = covering.first();
        int bestDepth = existingDepth(best->originalOf(relative));
        for (const Mount* mount : covering) {
            const int depth = existingDepth(mount->originalOf(relative));
            if (depth > bestDepth) {
                best = mount;
                bestDepth = depth;
            }
        }
        return best;
    }

    QString m_version;
    QVector<Mount> m_mounts;
    // Not owned; the plan must outlive the planner.
    RestorePlan* m_plan;
};

} // namespace

RestorePlan RestorePlan::intoFolder(const QString& version, const QVector<RestoreSelection>& selections,
                                    const QString& folder)
{
    RestorePlan plan;
    const QString root = withoutTrailingSlash(version);
    const QString target = withoutTrailingSlash(folder);
    for (const RestoreSelection& selection : selections) {
        plan.sources.append(joined(root, selection.relative));
        const QString placed = joined(target, selection.relative);
        // For file "a/b.txt" and folder "/out" the target is "/out/a" and the original
        // "/out/a/b.txt".
        plan.targets.append(selection.folder ? placed : joined(target, parentOf(selection.relative)));
        plan.originals.append(placed);
    }
    return plan;
}

RestorePlan RestorePlan::toOriginal(const QString& version, const QVector<RestoreSelection>& selections,
                                    const QStringList& taskSources, bool addDirs)
{
    RestorePlan plan;
    const QString root = withoutTrailingSlash(version);
    // The planner writes straight into the local plan, and both it and the mounts use the same
    // trimmed root.
    Planner planner(root, mountsOf(root, taskSources, addDirs), &plan);
    for (const RestoreSelection& selection : selections)
        planner.place(selection.relative, selection.folder);
    return plan;
}
