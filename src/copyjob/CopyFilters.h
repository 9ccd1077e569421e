#pragma once

#include "copyjob/FilterTable.h"

#include <QDate>
#include <QString>

// What the copy job leaves out: the three filter lists (masks, files, folders) with their marks, the date rule
// and the size rule. Pure decisions on paths, dates and sizes, so that they are tested without a job.
class CopyFilters
{
public:
    // The task's "condition": how a file's modification date is compared with the rule's text.
    enum class DateRule
    {
        OlderThanDate = 0, // skipped when modified before the date
        NewerThanDate = 1, // skipped when modified after the date
        OnDate = 2, // skipped when modified on the date
        OlderThanDays = 3 // skipped when older than the number of days
    };
    // The task's "condition_2": how a file's size is compared with the limit.
    enum class SizeRule
    {
        Smaller = 0, // skipped when smaller than the limit
        Larger = 1, // skipped when larger than the limit
        Equal = 2 // skipped when of the limit's size
    };
    // The task's "sizeCombo": the unit of the size limit.
    enum class SizeUnit
    {
        Bytes = 0,
        Kilobytes = 1,
        Megabytes = 2,
        Gigabytes = 3
    };

    static qint64 unitBytes(SizeUnit unit);

    void setTables(const FilterTable& ext, const FilterTable& files, const FilterTable& dirs);
    // The stored numbers of the rules are taken as they come; one outside the enum decides nothing.
    void setDateRule(int rule, const QString& text);
    void setSizeRule(int rule, qint64 limit, int unit);

    const FilterTable& ext() const { return m_ext; }
    const FilterTable& files() const { return m_files; }
    const FilterTable& dirs() const { return m_dirs; }

    // A file path against the three lists: excluded by any row marked Exclude; included by a row marked CopyOnly,
    // or by every file when no list has such a row.
    static bool isExcluded(const QString& path, const FilterTable& ext, const FilterTable& files,
                           const FilterTable& dirs);
    static bool isIncluded(const QString& path, const FilterTable& ext, const FilterTable& files,
                           const FilterTable& dirs);
    bool isExcluded(const QString& path) const { return isExcluded(path, m_ext, m_files, m_dirs); }
    bool isIncluded(const QString& path) const { return isIncluded(path, m_ext, m_files, m_dirs); }
    // A folder against the folder list alone, for the empty folders the tree copy creates.
    bool isFolderExcluded(const QString& path) const;
    bool isFolderIncluded(const QString& path) const;

    // True when the date rule skips a file modified at `modified`; an unreadable date in the rule skips it too
    // and sets *invalidDate. `today` counts the days of OlderThanDays.
    bool isSkippedByDate(const QDateTime& modified, const QDate& today, bool* invalidDate) const;
    bool isSkippedBySize(qint64 size) const;

private:
    // A row of the mask list matching the file name, or a row of the file list equal to the path, with `mark`.
    static bool matchesNameOrPath(const QString& path, const FilterTable& ext, const FilterTable& files, int mark);
    bool isFolderMatched(const QString& path, int mark) const;

    FilterTable m_ext;
    FilterTable m_files;
    FilterTable m_dirs;
    int m_dateRule = int(DateRule::OlderThanDate);
    QString m_dateText;
    int m_sizeRule = int(SizeRule::Smaller);
    qint64 m_sizeLimit = 0;
    int m_sizeUnit = int(SizeUnit::Bytes);
};
