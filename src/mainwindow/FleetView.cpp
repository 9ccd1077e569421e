/*
 * Keeps the task table in step with the other computers on a shared database. attach wires the
 * view into the window and starts the timer, and each tick runs refresh, which reads machines,
 * claims and progress in turn and passes the results to the task model. A failed read ends that
 * round through report, and the next tick tries again. The filter works apart from this: it only
 * switches the table view and stores the choice in the settings.
 */
#include "FleetView.h"

#include "core/EngineCore.h"
#include "core/TaskTableModel.h"
#include "db/MachineRecords.h"
#include "db/TaskProgressRecords.h"
#include "desktop/Dialogs.h"
#include "job/RunState.h"
#include "mainwindow/TaskTableView.h"
#include "mainwindow/new_scheduller.h"

#include <QComboBox>
#include <QSettings>
#include <QToolBar>

namespace {

const QString thisValue = QStringLiteral("this");
const QString allValue = QStringLiteral("all");

} // namespace

FleetView::FleetView(TaskTableModel& tasks, TaskTableView* table, int claimExpirySeconds, QObject* parent)
    : QObject(parent)
    , m_tasks(tasks)
    , m_table(table)
    , m_claimExpiry(claimExpirySeconds)
{
    // Other computers store a running job's percent at most once a second; reading faster shows nothing new.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &FleetView::refresh);
}

FleetView* FleetView::attach(new_scheduller* window)
{
    // Callers must expect null here: on an unshared database nothing is created.
    if (!MachineRecords::isShared())
        return nullptr;
    EngineCore& core = window->core();
    TaskTableModel& tasks = core.tasks();
    const ProgramSettings& program = window->programSettings();
    // Must come before the first refresh, which compares each claim's machine with this name to
    // tell foreign runs from its own.
    tasks.setThisMachine(program.machine_name);
    auto* fleet = new FleetView(tasks, window->taskTable(), program.claim_expiry_seconds, window);
    connect(fleet, &FleetView::consoleLine, window, &new_scheduller::WriteLnConsole);
    // The first reading is made at once, so the machine column already has its values when it is
    // switched on, provided the reading succeeds.
    fleet->refresh();
    tasks.setMachineColumn(true);
    fleet->makeFilter(window, window->settings());
    if (auto* toolBar = window->findChild<QToolBar*>(QStringLiteral("toolBar"))) {
        toolBar->addSeparator();
        // makeFilter has to run first, as it creates the combo box.
        toolBar->addWidget(fleet->m_filter);
    }
    core.setForeignRunQuestion([window](qint64 taskId, const QString& machine) {
        return confirmRunHere(window, window->core().tasks().nameOf(taskId), machine);
    });
    fleet->m_timer.start();
    return fleet;
}

void FleetView::makeFilter(QWidget* parent, QSettings* settings)
{
    m_filter = new QComboBox(parent);
    m_filter->setObjectName(QStringLiteral("machineFilter"));
    m_filter->addItems({thisMachineText(), allMachinesText()});
    m_filter->setToolTip(filterToolTip());
    const bool only = settings && readOnlyThisMachine(*settings);
    m_filter->setCurrentIndex(only ? 0 : 1);
    // Applied directly because the signal is connected only below. That order also keeps the
    // restored choice from being written back to the settings at start.
    m_table->setOnlyThisMachine(only);
    connect(m_filter, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, settings](int index) {
        // Index 0 is this computer and 1 is all of them, in the order the items were added;
        // changing that order breaks this test and both setCurrentIndex calls.
        m_table->setOnlyThisMachine(index == 0);
        if (settings) {
            settings->setValue(QStringLiteral("MainSetup/") + settingsKey(), index == 0 ? thisValue : allValue);
            settings->sync();
        }
    });
}

void FleetView::setOnlyThisMachine(bool only)
{
    // With a combo box, its change signal updates the table and the settings. Before makeFilter
    // has run there is only the table to set.
    if (m_filter)
        m_filter->setCurrentIndex(only ? 0 : 1);
    else
        m_table->setOnlyThisMachine(only);
}

void FleetView::refresh()
{
    QString error;
    qint64 edits = 0;
    if (!MachineRecords::readEdits(&edits, &error))
        return report(error);
    // The machines are read again only when the counter differs. It starts at -1, so a first
    // reading of 0 already counts as a change.
    if (edits != m_edits) {
        QHash<qint64, QString> machines;
        if (!MachineRecords::readTaskMachines(machines, &edits, &error))
            return report(error);
        m_tasks.setMachines(machines);
        // Stored only after the machines were read: if that read fails, the old counter stays and
        // the next tick tries again.
        m_edits = edits;
    }
    QVector<TaskClaim> claims;
    if (!MachineRecords::readClaims(m_claimExpiry, claims, &error))
        return report(error);
    QHash<qint64, QString> elsewhere;
    for (const TaskClaim& claim : claims) {
        // Expired claims and those of this computer are left out; what remains is a run going on
        // somewhere else.
        if (claim.live && !MachineRecords::sameMachine(claim.machine, m_tasks.thisMachine()))
            elsewhere.insert(claim.taskId, claim.machine);
    }
    // The runs that ended since the last reading are read once more, for the status their computer left.
    QVector<qint64> taskIds;
    for (auto it = elsewhere.cbegin(); it != elsewhere.cend(); ++it)
        taskIds.append(it.key());
    // For example, if 3 and 5 were running elsewhere and now only 5 is, both are read: 5 for its
    // percent, 3 for its final status.
    for (qint64 taskId : m_tasks.tasksRunningElsewhere()) {
        if (!elsewhere.contains(taskId))
            taskIds.append(taskId);
    }
    QHash<qint64, TaskProgress> progress;
    if (!TaskProgressRecords::read(taskIds, progress, &error))
        return report(error);
    // Reached only when every read succeeded, so the same failure is told again if it returns
    // after a good round.
    m_lastError.clear();
    for (qint64 taskId : taskIds) {
        // A task without a progress record gets a default one rather than an error.
        const TaskProgress shown = progress.value(taskId);
        const QString machine = elsewhere.value(taskId);
        QString status = shown.status;
        // A claim is taken before the status is written: the task runs already.
        const RunState state = RunStates::fromText(status);
        // A task that still carries the finished status of its last run is shown as running while
        // claimed, but one running with errors keeps that text. An ended run has no machine here
        // and shows its stored status as it is.
        if (!machine.isEmpty() && state != RunState::Running && state != RunState::RunningWithErrors)
            status = RunStates::text(RunState::Running);
        // An empty machine tells the model that the task no longer runs elsewhere.
        m_tasks.setRunningElsewhere(taskId, machine, status, shown.percent);
    }
}

void FleetView::report(const QString& error)
{
    // The connection check says when the database is away; a reading repeats its failure only when it changes.
    if (error == m_lastError)
        return;
    m_lastError = error;
    emit consoleLine(error);
}

QString FleetView::thisMachineText()
{
    return QStringLiteral("Этот компьютер");
}

QString FleetView::allMachinesText()
{
    return QStringLiteral("Все компьютеры");
}

QString FleetView::filterToolTip()
{
    return QStringLiteral("Показать задания этого компьютера и задания без компьютера или задания всех компьютеров");
}

QString FleetView::runHereQuestion(const QString& taskName, const QString& machine)
{
    return QStringLiteral("Задание «") + taskName + QStringLiteral("» закреплено за компьютером «") + machine
        + QStringLiteral("». Выполнить его на этом компьютере ?");
}

bool FleetView::confirmRunHere(QWidget* parent, const QString& taskName, const QString& machine)
{
    // The answer is the position of the chosen button, so "run here" must stay first; any other
    // result means no.
    return Dialogs::instance().choose(parent, QStringLiteral("Выполнение задания"), runHereQuestion(taskName, machine),
                                      {QStringLiteral("Выполнить здесь"), QStringLiteral("Отмена")})
        == 0;
}

QString FleetView::settingsKey()
{
    return QStringLiteral("machine_filter");
}

bool FleetView::readOnlyThisMachine(QSettings& settings)
{
    // A missing or unknown value shows all computers.
    return settings.value(QStringLiteral("MainSetup/") + settingsKey(), allValue).toString() == thisValue;
}
