#include "VersionPreview.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <algorithm>

bool VersionPreview::read(const QString& destination, const QString& format, const VersionPolicy& policy,
                          const QVector<StoredVersion>& recorded, QString* error)
{
    m_destination = destination;
    m_prunes = policy.prunes();
    m_kept.clear();
    m_removed.clear();
    const QFileInfo root(destination);
    if (!root.exists())
        return true;
    QDir folder(destination);
    if (!root.isDir() || !folder.isReadable()) {
        if (error)
            *error = QStringLiteral("Каталог приемника ") + destination + QStringLiteral(" не удалось прочитать");
        return false;
    }
    QHash<QString, bool> clean;
    for (const StoredVersion& version : recorded)
        clean.insert(version.folder, version.clean);
    QVector<VersionFolder> versions;
    QVector<Entry> entries;
    const QStringList names
        = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        const QDateTime made = Retention::madeAt(name, format);
        if (!made.isValid())
            continue;
        const auto found = clean.constFind(name);
        const Result result = found == clean.constEnd() ? Result::Unknown : *found ? Result::Clean : Result::Failed;
        versions.append({name, made, result == Result::Clean, result != Result::Unknown});
        entries.append({name, made, result});
    }
    const QSet<QString> keep = Retention::kept(versions, policy);
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.made > b.made; });
    for (const Entry& entry : qAsConst(entries))
        (keep.contains(entry.name) ? m_kept : m_removed).append(entry);
    return true;
}

namespace {

QString line(const VersionPreview::Entry& entry)
{
    switch (entry.result) {
    case VersionPreview::Result::Clean:
        return entry.name;
    case VersionPreview::Result::Failed:
        return entry.name + QStringLiteral(" — запуск завершился с ошибками");
    case VersionPreview::Result::Unknown:
        break;
    }
    return entry.name + QStringLiteral(" — нет записи о запуске, не удаляется");
}

} // namespace

QString VersionPreview::text() const
{
    QStringList lines{QStringLiteral("Каталог приемника: ") + m_destination};
    const int total = m_kept.size() + m_removed.size();
    if (total == 0) {
        lines << QStringLiteral("Версий этого задания в каталоге нет.");
        return lines.join(QLatin1Char('\n'));
    }
    if (!m_prunes)
        lines << QStringLiteral("Правила хранения не заданы: остаются все версии.");
    lines << QStringLiteral("Версий: %1, останутся: %2, будут удалены: %3.")
                 .arg(total)
                 .arg(m_kept.size())
                 .arg(m_removed.size());
    if (!m_kept.isEmpty()) {
        lines << QString() << QStringLiteral("Останутся:");
        for (const Entry& entry : m_kept)
            lines << line(entry);
    }
    if (!m_removed.isEmpty()) {
        lines << QString() << QStringLiteral("Будут удалены:");
        for (const Entry& entry : m_removed)
            lines << line(entry);
    }
    return lines.join(QLatin1Char('\n'));
}
