#include "CopyJobFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardItemModel>

#include <fcntl.h>

namespace CopyJobFixture {

namespace {

void fill(QStandardItemModel& model, const QVector<FilterRow>& rows, const QString& list)
{
    model.setColumnCount(2);
    for (const FilterRow& r : rows) {
        if (r.list != list)
            continue;
        const int row = model.rowCount();
        model.insertRow(row);
        model.setData(model.index(row, 0), r.text);
        model.setData(model.index(row, 1), r.mark);
    }
}

} // namespace

void configure(ThreadCopy& job, const JobOptions& o)
{
    QStandardItemModel ext;
    QStandardItemModel files;
    QStandardItemModel dirs;
    fill(ext, o.filters, QStringLiteral("ext"));
    fill(files, o.filters, QStringLiteral("files"));
    fill(dirs, o.filters, QStringLiteral("dirs"));
    job.setTaskParams(o.taskname, {}, QString(), o.taskId, false, QString(), false, o.notrewrite, o.reWrite, o.exDate,
                      o.ex_Date_Copy, o.condition, &ext, &files, &dirs, o.exSize, o.condition_2, o.ex_Size_Copy,
                      o.sizeCombo, false, QString(), QString(), QString(), false, QString(), QString(), QString(),
                      o.cmp_md5, o.ext_log, o.viewMessages, false, false, false, false);
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

bool setTimes(const QString& path, const timespec& access, const timespec& modification)
{
    const timespec times[2] = {access, modification};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

bool statOf(const QString& path, struct stat* st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

QStringList entriesOf(const QString& folder)
{
    QStringList names
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    return names;
}

QStringList runProbeAsNobody(const QStringList& arguments, bool* ran)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList args{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                     QStringLiteral("--clear-groups"), QStringLiteral(RENDAL_COPYJOB_PROBE)};
    args += arguments;
    probe.start(QStringLiteral("setpriv"), args);
    const bool finished = probe.waitForStarted(10000) && probe.waitForFinished(60000);
    if (ran)
        *ran = finished && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void openPathForOthers(const QString& path)
{
    QString p = QFileInfo(path).absoluteFilePath();
    while (!p.isEmpty() && p != QLatin1String("/")) {
        struct stat st;
        if (::stat(QFile::encodeName(p).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            ::chmod(QFile::encodeName(p).constData(), (st.st_mode & 07777) | 0755);
        p = QFileInfo(p).path();
    }
}

} // namespace CopyJobFixture
