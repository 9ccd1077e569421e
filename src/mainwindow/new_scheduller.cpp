#include "new_scheduller.h"

#include "ui_new_scheduller.h"

#include "TaskTable.h"
#include "WaitSplash.h"
#include "app/AppPaths.h"
#include "app/Dialogs.h"
#include "app/InstallationCopy.h"
#include "app/Resources.h"
#include "app/WindowStateFile.h"
#include "db/Sql.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopWidget>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QSqlQuery>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>

new_scheduller::new_scheduller(QWidget* parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::new_schedullerClass>())
    , m_dataFolder(AppPaths::computeProgramDataFolder())
    , m_db(m_dataFolder)
{
    initRendalResources();
    m_ui->setupUi(this);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    connect(m_ui->tableWidget->horizontalHeader(), &QHeaderView::sectionResized, this,
            &new_scheduller::resize_header);

    AppPaths::setProgramDataFolder(m_dataFolder);
    QDir().mkpath(m_dataFolder);
    QFile::setPermissions(m_dataFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCoreApplication::addLibraryPath(m_dataFolder + QStringLiteral("/plugins/"));

    restoreInstallation();
    restoreLayout();

    m_runNowMode = false;
    m_defaultsRestored = false;
    m_headerWidth1 = 0;
    m_headerWidth2 = 0;

    openSettings();
    configureDatabase();
    openDatabase();

    m_headerWidth1 = SettingsFile::headerWidth(*m_settings, 1);
    m_headerWidth2 = SettingsFile::headerWidth(*m_settings, 2);

    fillTaskTable();
    if (m_ui->tableWidget->rowCount() > 0)
        m_ui->tableWidget->setCurrentCell(0, 1);

    {
        QSqlQuery stamp;
        if (!Sql::run(stamp, Sql::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"), 2),
                      {qint64(-1), QDateTime::currentDateTime().toString(QLatin1String(SettingsFile::LastRunFormat))}))
            WriteLnConsole(Sql::procedureError(QStringLiteral("обновления данных"), QStringLiteral("SET_LAST_RUN_TIME"))
                           + QLatin1Char('.'));
    }
    stampCommonLastRun();
    get_setup();

    m_schedulerTimer = std::make_unique<QTimer>();
    m_interfaceTimer = std::make_unique<QTimer>();
    connect(m_interfaceTimer.get(), &QTimer::timeout, this, &new_scheduller::update_interface);
    if (m_program.autostart_planner)
        m_schedulerTimer->start(5000);
    m_interfaceTimer->start(700);
}

new_scheduller::~new_scheduller()
{
    if (m_interfaceTimer)
        m_interfaceTimer->stop();
    if (m_schedulerTimer)
        m_schedulerTimer->stop();
    m_db.closeAndRemove();
}

QTableWidget* new_scheduller::taskTable() const
{
    return m_ui->tableWidget;
}

QTextBrowser* new_scheduller::console() const
{
    return m_ui->Outtext;
}

bool new_scheduller::startsHidden() const
{
    return m_program.doHide && QSystemTrayIcon::isSystemTrayAvailable();
}

void new_scheduller::restoreInstallation()
{
    if (InstallationCopy::firstMissing(m_dataFolder).isEmpty())
        return;
    InstallationCopy::restore(AppPaths::installationCopy(), m_dataFolder, [this](const QString& target) {
        Dialogs::instance().warning(this, QStringLiteral("Внимание!"), QStringLiteral("Невозможно создать ") + target);
    });
    Dialogs::instance().warning(this, QStringLiteral("Внимание!"),
                                QStringLiteral("В каталоге ") + m_dataFolder
                                    + QStringLiteral(" не были обнаружены все файлы программы. Произведено "
                                                     "восстановление с резервной копии. ПЕРАЗАПУСТИТЕ ПРОГРАММУ В "
                                                     "СЕАНСЕ ПОЛЬЗОВАТЕЛЯ !"));
}

void new_scheduller::restoreLayout()
{
    const QString path = m_dataFolder + QStringLiteral("/size.dat");
    const WindowStateFile::Content saved = WindowStateFile::read(path);
    if (!saved.opened) {
        m_ui->dockWidgetContents_2->setMaximumHeight(170);
        const QRect available = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                                 : QRect();
        QRect frame = frameGeometry();
        frame.moveCenter(available.center());
        move(frame.topLeft());
        return;
    }
    if (!saved.hasLength)
        return;
    if (!saved.complete) {
        // A cut-off file would restore a mangled geometry; the designer layout is the safer choice.
        WriteLnConsole(QStringLiteral("Файл ") + path
                       + QStringLiteral(" повреждён: расположение окон не восстановлено."));
        return;
    }
    restoreGeometry(saved.geometry);
    restoreState(saved.state);
}

void new_scheduller::openSettings()
{
    const QString path = m_dataFolder + QStringLiteral("/setup.ini");
    const QFileInfo info(path);
    m_settingsExisted = info.exists();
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
    if (!problem.isEmpty())
        Dialogs::instance().information(nullptr, QStringLiteral("Внимание !"), problem);
}

void new_scheduller::configureDatabase()
{
    m_db.configure(*m_settings);
    setWindowTitle(DatabaseLink::title(DatabaseLink::startTitlePrefix(), m_db.settings()));
}

void new_scheduller::openDatabase()
{
    const QString created = m_db.createEmbeddedDatabaseIfMissing();
    if (!created.isEmpty())
        WriteLnConsole(created);
    if (!m_db.open()) {
        const QSqlError error = m_db.lastError();
        Dialogs::instance().information(nullptr, error.driverText(), error.databaseText());
    }
}

bool new_scheduller::fillTaskTable()
{
    return TaskTable::fill(m_ui->tableWidget, m_headerWidth1, m_headerWidth2,
                           [this](const QString& line) { WriteLnConsole(line); });
}

void new_scheduller::update_fase()
{
    fillTaskTable();
}

void new_scheduller::checkConnection()
{
    if (DatabaseLink::probe())
        return;
    m_db.closeAndRemove();
    QThread::msleep(100);
    m_db.configure(*m_settings);
    setWindowTitle(DatabaseLink::title(DatabaseLink::rebuiltTitlePrefix(), m_db.settings()));
    QThread::msleep(100);
    if (m_db.open()) {
        fillTaskTable();
    } else {
        const QSqlError error = m_db.lastError();
        WriteLnConsole(error.driverText() + QLatin1Char(' ') + error.databaseText());
    }
    if (DatabaseLink::probe())
        WriteLnConsole(QStringLiteral("Восстановлена связь с БД на ")
                       + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH.mm.ss")));
}

void new_scheduller::update_interface()
{
    checkConnection();
    static const char* const lockedActions[] = {"add_action",    "copy_action",    "edit_action",  "del_action",
                                                "plan_action",   "setup_action",   "clear_action", "backup_action",
                                                "restore_action", "export_action", "import_action"};
    // The job lists arrive with the task runner; until then no job can exist.
    const bool jobsExist = false;
    if (!jobsExist)
        m_runNowMode = false;
    for (const char* name : lockedActions) {
        if (auto* action = findChild<QAction*>(QLatin1String(name)))
            action->setEnabled(!jobsExist);
    }
}

void new_scheduller::get_setup()
{
    m_program = SettingsFile::read(*m_settings);
}

void new_scheduller::save_setup(int autostart_planner, int concurrent_execution, int ext_log, int viewMessages,
                                int currentIndex, int Monday_1, int Tuesday_1, int Wednesday_1, int Thursday_1,
                                int Friday_1, int Saturday_1, int Sunday_1, int month_1_1, int month_1_2,
                                int month_1_3, int month_1_4, int month_1_5, int month_1_6, int month_1_7,
                                int month_1_8, int month_1_9, int month_1_10, int month_1_11, int month_1_12,
                                int repeat_min_2, QString dateEdit_2, QString timeEdit_2, int clear_log,
                                int stream_waiting, int copy_empty_dir, int do_limited_threds,
                                int count_limited_threads, int do_add_dir, int doHide)
{
    SaveSetupValues v;
    v.autostart_planner = autostart_planner;
    v.concurrent_execution = concurrent_execution;
    v.ext_log = ext_log;
    v.viewMessages = viewMessages;
    v.currentIndex = currentIndex;
    const int days[7] = {Monday_1, Tuesday_1, Wednesday_1, Thursday_1, Friday_1, Saturday_1, Sunday_1};
    const int months[12] = {month_1_1, month_1_2, month_1_3, month_1_4,  month_1_5,  month_1_6,
                            month_1_7, month_1_8, month_1_9, month_1_10, month_1_11, month_1_12};
    std::copy(std::begin(days), std::end(days), v.days);
    std::copy(std::begin(months), std::end(months), v.months);
    v.repeat_min_2 = repeat_min_2;
    v.dateEdit_2 = dateEdit_2;
    v.timeEdit_2 = timeEdit_2;
    v.clear_log = clear_log;
    v.stream_waiting = stream_waiting;
    v.copy_empty_dir = copy_empty_dir;
    v.do_limited_threds = do_limited_threds;
    v.count_limited_threads = count_limited_threads;
    v.do_add_dir = do_add_dir;
    v.doHide = doHide;
    SettingsFile::write(*m_settings, v);
    syncedSettings();
    get_setup();
}

void new_scheduller::stampCommonLastRun()
{
    SettingsFile::writeLastRun(*m_settings, QDateTime::currentDateTime());
    syncedSettings();
}

void new_scheduller::syncedSettings()
{
    // A settings file the program has just created holds the connection password: owner only.
    if (!m_settingsExisted && QFileInfo::exists(m_settings->fileName())) {
        SettingsFile::restrictToOwner(m_settings->fileName());
        m_settingsExisted = true;
    }
}

void new_scheduller::resize_header(int logicalIndex, int oldSize, int newSize)
{
    Q_UNUSED(oldSize)
    if (logicalIndex == 1)
        m_headerWidth1 = newSize;
    else if (logicalIndex == 2)
        m_headerWidth2 = newSize;
}

void new_scheduller::eraseDat()
{
    SettingsFile::writeHeaderWidths(*m_settings, 0, 0);
    syncedSettings();
    QFile::remove(m_dataFolder + QStringLiteral("/size.dat"));
    QFile::remove(m_dataFolder + QStringLiteral("/size_err.dat"));
    Dialogs::instance().information(this, QStringLiteral("ОК"),
                                    QStringLiteral("Настройки по умолчанию восстановлены. Перезапустите программу."));
    m_defaultsRestored = true;
}

void new_scheduller::shutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    WaitSplash splash(this);
    m_interfaceTimer->stop();
    const QByteArray geometry = saveGeometry();
    const QByteArray state = saveState(0);
    if (!m_defaultsRestored) {
        const QString error = WindowStateFile::write(m_dataFolder + QStringLiteral("/size.dat"), geometry, state);
        if (!error.isEmpty())
            Dialogs::instance().warning(this, QStringLiteral("Ошибка"), error);
        SettingsFile::writeHeaderWidths(*m_settings, m_headerWidth1, m_headerWidth2);
        syncedSettings();
    }
    QCoreApplication::quit();
}

void new_scheduller::close_app()
{
    shutDown();
}

void new_scheduller::closeEvent(QCloseEvent* event)
{
    shutDown();
    event->accept();
}

void new_scheduller::WriteLnConsole(const QString& text)
{
    m_ui->Outtext->insertPlainText(text + QLatin1Char('\n'));
    m_ui->Outtext->moveCursor(QTextCursor::End);
}

void new_scheduller::WriteConsole(const QString& text)
{
    m_ui->Outtext->insertPlainText(text);
    m_ui->Outtext->moveCursor(QTextCursor::End);
}

void new_scheduller::clearMyConsole()
{
    m_ui->Outtext->clear();
}
