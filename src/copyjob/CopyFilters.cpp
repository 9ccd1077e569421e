/*
 * Decides from a path, a date or a size whether a file or folder is left out of the copy. The
 * setters store the lists and the raw rule numbers, and each question is answered from them
 * separately; nothing here combines the answers. File and folder rows are compared with the path
 * as case-sensitive text in native separators, while masks see only the file name. Only the
 * exclusion of files also asks the disk about a folder row.
 */
#include "copyjob/CopyFilters.h"

#include "platform/NativePath.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <limits>

namespace {

QString fileNamePart(const QString& path)
{
    // Without a separator lastIndexOf gives -1, so mid(0) returns the whole text.
    return path.mid(path.lastIndexOf(NativePath::separator()) + 1);
}

// The folder `folder` holds `path` (or is it, with `itself`), compared as texts at a separator.
bool holds(const QString& folder, const QString& path, bool itself)
{
    if (!path.startsWith(folder))
        return false;
    if (path.size() == folder.size())
        return itself;
    // The prefix alone is not enough: "/data/ab" starts with "/data/a", but its character at index
    // 7 is 'b', so it lies outside. For this test `folder` has to come without a trailing
    // separator.
    return path.at(folder.size()) == NativePath::separator();
}

} // namespace

qint64 CopyFilters::unitBytes(SizeUnit unit)
{
    switch (unit) {
    case SizeUnit::Kilobytes:
        return 1024;
    case SizeUnit::Megabytes:
        return 1048576;
    case SizeUnit::Gigabytes:
        return 1073741824;
    // A stored unit outside the enum leaves the limit counted in bytes.
    default:
        return 1;
    }
}

void CopyFilters::setTables(const FilterTable& ext, const FilterTable& files, const FilterTable& dirs)
{
    m_ext = ext;
    m_files = files;
    m_dirs = dirs;
}

void CopyFilters::setDateRule(int rule, const QString& text)
{
    m_dateRule = rule;
    m_dateText = text;
}

void CopyFilters::setSizeRule(int rule, qint64 limit, int unit)
{
    m_sizeRule = rule;
    m_sizeLimit = limit;
    m_sizeUnit = unit;
}

bool CopyFilters::matchesNameOrPath(const QString& path, const FilterTable& ext, const FilterTable& files, int mark)
{
    // Asked for every file of a tree; most tasks have no rows, and the texts below cost more than the answer.
    if (ext.isEmpty() && files.isEmpty())
        return false;
    const QString name = NativePath::validText(fileNamePart(path));
    for (const FilterTable::Row& row : ext.rows()) {
        if (row.mark == mark && row.wildcard.match(name).hasMatch())
            return true;
    }
    const QString native = QDir::toNativeSeparators(path);
    for (const FilterTable::Row& row : files.rows()) {
        if (row.mark == mark && native == row.text)
            return true;
    }
    return false;
}

bool CopyFilters::isExcluded(const QString& path, const FilterTable& ext, const FilterTable& files,
                             const FilterTable& dirs)
{
    if (matchesNameOrPath(path, ext, files, FilterTable::Exclude))
        return true;
    if (dirs.isEmpty())
        return false;
    const QString native = QDir::toNativeSeparators(path);
    for (const FilterTable::Row& row : dirs.rows()) {
        // The disk is asked last, only for a row whose mark and text already fit. A row whose
        // folder does not exist excludes nothing.
        if (row.mark == FilterTable::Exclude && holds(row.text, native, true) && QFileInfo(row.text).isDir())
            return true;
    }
    return false;
}

bool CopyFilters::isIncluded(const QString& path, const FilterTable& ext, const FilterTable& files,
                             const FilterTable& dirs)
{
    if (matchesNameOrPath(path, ext, files, FilterTable::CopyOnly))
        return true;
    if (!dirs.isEmpty()) {
        const QString native = QDir::toNativeSeparators(path);
        for (const FilterTable::Row& row : dirs.rows()) {
            // A path equal to the row's folder does not count here, only what lies below it.
            if (row.mark == FilterTable::CopyOnly && holds(row.text, native, false))
                return true;
        }
    }
    // No row matched, so one CopyOnly row in any list is enough to leave the file out: with the
    // single mask *.txt, a.doc is not included.
    return !ext.hasMark(FilterTable::CopyOnly) && !files.hasMark(FilterTable::CopyOnly)
        && !dirs.hasMark(FilterTable::CopyOnly);
}

// Matches the row's folder itself and everything below it, by text alone; unlike isExcluded, it
// does not check that the folder exists.
bool CopyFilters::isFolderMatched(const QString& path, int mark) const
{
    const QString native = QDir::toNativeSeparators(path);
    for (const FilterTable::Row& row : m_dirs.rows()) {
        if (row.mark == mark && holds(row.text, native, true))
            return true;
    }
    return false;
}

bool CopyFilters::isFolderExcluded(const QString& path) const
{
    return isFolderMatched(path, FilterTable::Exclude);
}

bool CopyFilters::isFolderIncluded(const QString& path) const
{
    // With the single CopyOnly row /a/b, the folders /a/b and /a/b/c are included, but the parent
    // /a is not.
    return isFolderMatched(path, FilterTable::CopyOnly) || !m_dirs.hasMark(FilterTable::CopyOnly);
}

bool CopyFilters::isSkippedByDate(const QDateTime& modified, const QDate& today, bool* invalidDate) const
{
    // The time of day is dropped, so the rules compare whole calendar days.
    const QDate fileDate = modified.date();
    const DateRule rule = DateRule(m_dateRule);
    switch (rule) {
    case DateRule::OlderThanDate:
    case DateRule::NewerThanDate:
    case DateRule::OnDate: {
        const QDate limit = QDate::fromString(m_dateText, QStringLiteral("dd.MM.yyyy"));
        // The flag is only ever set, never cleared, so the caller has to start it at false.
        if (!limit.isValid()) {
            *invalidDate = true;
            return true;
        }
        if (rule == DateRule::OlderThanDate)
            return fileDate < limit;
        if (rule == DateRule::NewerThanDate)
            return fileDate > limit;
        return fileDate == limit;
    }
    case DateRule::OlderThanDays: {
        // Negative for a file from the past: modified on 1 March and asked on 11 March gives -10,
        // which a limit of 9 skips and a limit of 10 keeps. Files dated today or later are kept
        // whatever the limit.
        const qint64 days = today.daysTo(fileDate);
        bool ok = false;
        qint64 limit = m_dateText.toLongLong(&ok, 10);
        // Text that is not a whole number counts as 0 days, which skips every file dated before
        // today.
        if (!ok)
            limit = 0;
        return days < 0 && -days > limit;
    }
    }
    return false;
}

bool CopyFilters::isSkippedBySize(qint64 size) const
{
    // The limit in bytes: 5 with Megabytes becomes 5242880, and Equal then matches only a file of
    // exactly that size.
    qint64 limit = 0;
    // A limit beyond 64 bits means "larger than any file", not a wrapped negative number.
    if (__builtin_mul_overflow(m_sizeLimit, unitBytes(SizeUnit(m_sizeUnit)), &limit))
        limit = m_sizeLimit < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    switch (SizeRule(m_sizeRule)) {
    case SizeRule::Smaller:
        return size < limit;
    case SizeRule::Larger:
        return size > limit;
    case SizeRule::Equal:
        return size == limit;
    }
    return false;
}
