#include "Startup.h"

#include "app/AppPaths.h"
#include "app/InstallationCopy.h"
#include "app/QtTranslation.h"
#include "db/DatabaseStartUp.h"
#include "db/EmbeddedFirebird.h"
#include "db/MachineRecords.h"
#include "db/ScheduleRecords.h"
#include "db/Sql.h"
#include "job/TimeText.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlQuery>

namespace {

StartupMessage box(StartupMessage::Kind kind, bool overWindow, const QString& title, const QString& text)
{
    StartupMessage m;
    m.kind = kind;
    m.overWindow = overWindow;
    m.title = title;
    m.text = text;
    return m;
}

StartupMessage consoleLine(const QString& text)
{
    return box(StartupMessage::Kind::ConsoleLine, false, QString(), text);
}

} // namespace

Startup::Startup(const Clock& clock)
    : m_clock(clock)
    , m_dataFolder(AppPaths::computeProgramDataFolder())
    , m_db(m_dataFolder)
{
}

Startup::~Startup() = default;

Startup::PreloadTarget Startup::preloadTarget(const QString& dataFolder)
{
    const QString path = dataFolder + QStringLiteral("/setup.ini");
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return {};
    const std::unique_ptr<QSettings> settings = SettingsFile::open(path);
    if (settings->status() != QSettings::NoError)
        return {};
    const ConnectionSettings connection = DatabaseLink::readSettings(*settings);
    if (!connection.host.isEmpty())
        return {};
    const QString database = DatabaseLink::driverDatabaseName(connection, dataFolder);
    // A missing file is the window's to create or report, after the settings file has been checked.
    if (database.isEmpty() || !QFileInfo(database).isFile())
        return {};
    return {database, connection.userName};
}

void Startup::preloadEngine(EnginePreload& preload)
{
    const QString dataFolder = AppPaths::computeProgramDataFolder();
    const PreloadTarget target = preloadTarget(dataFolder);
    if (target.path.isEmpty() || !EmbeddedFirebird::prepare(dataFolder))
        return;
    QSqlError space;
    if (DatabaseLink::engineHasRoom(target.path, &space))
        preload.start(target.path, target.user);
}

void Startup::prepareDataFolder()
{
    AppPaths::setProgramDataFolder(m_dataFolder);
    QDir().mkpath(m_dataFolder);
    QFile::setPermissions(m_dataFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QList<StartupMessage> Startup::restoreInstallation()
{
    const QList<StartupMessage> shown = restoreMissingFiles();
    // Only after the restore: Qt drops a library path that does not exist yet, and a translation that could not be
    // loaded, so that the scripts and Qt's own texts of a first start would otherwise wait for the next start.
    QCoreApplication::addLibraryPath(m_dataFolder + QStringLiteral("/plugins/"));
    QtTranslation::install(m_dataFolder);
    return shown;
}

QList<StartupMessage> Startup::restoreMissingFiles()
{
    QList<StartupMessage> shown;
    const QString missing = InstallationCopy::firstMissing(m_dataFolder);
    if (missing.isEmpty())
        return shown;
    const QString title = QStringLiteral("Внимание!");
    const QString source = AppPaths::installationCopy();
    if (source.isEmpty()) {
        // Nothing to restore from: saying that a restore was made would only ask for a restart in vain.
        shown.append(box(StartupMessage::Kind::Warning, true, title,
                         QStringLiteral("В каталоге ") + m_dataFolder
                             + QStringLiteral(" не были обнаружены все файлы программы (нет ") + m_dataFolder + missing
                             + QStringLiteral("). Резервная копия программы app_data не найдена: "
                                              "переустановите программу.")));
        return shown;
    }
    InstallationCopy::restore(source, m_dataFolder, [&shown, &title](const QString& target) {
        shown.append(box(StartupMessage::Kind::Warning, true, title, QStringLiteral("Невозможно создать ") + target));
    });
    shown.append(box(StartupMessage::Kind::Warning, true, title,
                     QStringLiteral("В каталоге ") + m_dataFolder
                         + QStringLiteral(" не были обнаружены все файлы программы. Произведено восстановление с "
                                          "резервной копии. ПЕРЕЗАПУСТИТЕ ПРОГРАММУ В СЕАНСЕ ПОЛЬЗОВАТЕЛЯ !")));
    return shown;
}

QList<StartupMessage> Startup::openSettings()
{
    const QString path = m_dataFolder + QStringLiteral("/setup.ini");
    const QFileInfo info(path);
    m_settings = SettingsFile::open(path);
    QString problem;
    if (info.exists() && (!info.isFile() || !info.isReadable())) {
        problem = QStringLiteral("Файл настроек ") + path + QStringLiteral(" недоступен для чтения.");
    } else if (m_settings->status() == QSettings::FormatError) {
        // The next write rewrites the file from what could be parsed, so the original is kept aside.
        const QString keep = path + QStringLiteral(".damaged");
        QFile::remove(keep);
        QFile::copy(path, keep);
        SettingsFile::restrictToOwner(keep);
        problem = QStringLiteral("Файл настроек ") + path + QStringLiteral(" повреждён. Его копия сохранена в ") + keep
            + QLatin1Char('.');
    } else if (m_settings->childGroups().isEmpty()) {
        problem = QStringLiteral("Файл настроек ") + path + QStringLiteral(" пустой или не найден.");
    }
    QList<StartupMessage> shown;
    if (!problem.isEmpty())
        shown.append(box(StartupMessage::Kind::Information, false, QStringLiteral("Внимание !"), problem));
    return shown;
}

QString Startup::configureDatabase()
{
    m_db.configure(*m_settings);
    m_warmUp.start(m_db);
    return DatabaseLink::title(DatabaseLink::startTitlePrefix(), m_db.settings());
}

QList<StartupMessage> Startup::openDatabase()
{
    // The engine is loaded by the background attachment first; the own attachment and the schema check then
    // run while the background reads the list.
    m_warmUp.waitAttached();
    const DatabaseStartUp::Report report = DatabaseStartUp::open(m_db);
    // The own attachment is made (or has failed), so the early one has nothing left to keep loaded.
    if (m_preload)
        m_preload->release();
    TaskListContent read;
    const bool listed = m_warmUp.takeTaskList(read);
    // Its detach takes a few milliseconds of its own; the thread is joined at the start stamp.
    m_warmUp.release();
    // A list read before the schema was made or changed, or beside a failed open, is not shown.
    m_firstTaskListReady = listed && report.opened && !report.box && report.consoleLines.isEmpty();
    if (m_firstTaskListReady)
        m_firstTaskList = std::move(read);
    QList<StartupMessage> shown;
    for (const QString& line : report.consoleLines)
        shown.append(consoleLine(line));
    if (report.box)
        shown.append(box(StartupMessage::Kind::Information, false, report.boxTitle, report.boxText));
    return shown;
}

bool Startup::takeFirstTaskList(TaskListContent& content)
{
    if (!m_firstTaskListReady)
        return false;
    m_firstTaskListReady = false;
    content = std::move(m_firstTaskList);
    m_firstTaskList = TaskListContent();
    return true;
}

QList<StartupMessage> Startup::stampLastRuns(ScheduleRecords& records)
{
    m_warmUp.finish();
    m_startStamped = true;
    QList<StartupMessage> shown;
    QString error;
    if (!stampStartedTasks(records, &error))
        shown.append(consoleLine(error));
    else
        sweepStampedRows();
    SettingsFile::writeLastRun(*m_settings, m_clock.currentDateTime());
    settingsWritten();
    return shown;
}

bool Startup::stampStartedTasks(ScheduleRecords& records, QString* error)
{
    const QDateTime now = m_clock.currentDateTime();
    if (!MachineRecords::isShared())
        return records.stampLastRun(-1, now, error);
    // On a shared database the other computers' tasks keep their own last runs, which their intervals count from.
    const QString procedure = QStringLiteral("SET_MACHINE_LAST_RUN_TIME");
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(procedure, 2),
                  {readProgramSettings().machine_name, now.toString(QLatin1String(TimeText::LastRunFormat))}))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("обновления данных"), procedure) + QLatin1Char('.'));
    query.clear();
    return true;
}

void Startup::sweepStampedRows()
{
    // The stamp leaves an older version behind for every row; a read of every row now, while no other transaction
    // needs them, lets the engine remove them at once instead of in the next start's first read of the task list.
    QSqlQuery query;
    if (query.exec(QStringLiteral("SELECT COUNT(*) FROM TASKS")))
        query.next();
    query.clear();
}

void Startup::stampCommonRun(const QDateTime& when)
{
    SettingsFile::writeLastRun(*m_settings, when);
    settingsWritten();
}

ProgramSettings Startup::readProgramSettings() const
{
    return SettingsFile::read(*m_settings);
}

void Startup::saveProgramSettings(const SaveSetupValues& values)
{
    SettingsFile::write(*m_settings, values);
    settingsWritten();
}

void Startup::savePowerSetup(const PowerSetupValues& values)
{
    SettingsFile::writePowerSetup(*m_settings, values);
    settingsWritten();
}

int Startup::headerWidth(int column) const
{
    return SettingsFile::headerWidth(*m_settings, column);
}

void Startup::saveHeaderWidths(int width1, int width2)
{
    SettingsFile::writeHeaderWidths(*m_settings, width1, width2);
    settingsWritten();
}

void Startup::settingsWritten()
{
    // Not only a file made now: one from an older installation, or copied in by the user, may be readable by
    // others, and it holds the database password.
    SettingsFile::restrictToOwner(m_settings->fileName());
}
