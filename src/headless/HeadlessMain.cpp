#include "headless/HeadlessMain.h"

#include "app/ProgramVersion.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "core/EngineCore.h"
#include "db/ScheduleRecords.h"
#include "headless/CommandLine.h"
#include "headless/ConsoleOutput.h"
#include "headless/DecisionCommand.h"
#include "headless/HeadlessStartup.h"
#include "headless/RestoreCommand.h"
#include "headless/RunCommand.h"
#include "headless/SchedulerService.h"
#include "headless/TaskFileCommand.h"
#include "headless/TaskListing.h"
#include "platform/Clock.h"
#include "platform/PowerEvents.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace HeadlessMain {

namespace {

// Runs the event loop until the command finishes, answering its exit code; a termination request, also one that
// came before the loop ran, interrupts it the way each command stops its jobs.
template <typename Command> int untilFinished(Command& command, TerminationSignals& termination)
{
    const auto interrupt = [&command] { command.interrupt(TerminationSignals::lastSignal()); };
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &command, interrupt);
    if (termination.wasRequested())
        QMetaObject::invokeMethod(&command, interrupt, Qt::QueuedConnection);
    QObject::connect(&command, &Command::finished, &command, [](int code) { QCoreApplication::exit(code); });
    return QCoreApplication::exec();
}

int list(EngineCore& core)
{
    QHash<qint64, PassRecord> records;
    QString error;
    if (!core.scheduleRecords().readPass(records, &error)) {
        ConsoleOutput::toError(error);
        return CommandLine::exitFailure;
    }
    for (const QString& line : TaskListing::lines(core.tasks(), records))
        ConsoleOutput::toOutput(line);
    return CommandLine::exitSuccess;
}

int run(const CommandLine& line, TerminationSignals& termination)
{
    EngineCore core(Clock::system());
    if (!HeadlessStartup::open(core, &ConsoleOutput::toError))
        return CommandLine::exitFailure;
    termination.claim();
    RunCommand command(core, &ConsoleOutput::toOutput, &ConsoleOutput::toError);
    QString error;
    if (!command.start(line.tasks, &error)) {
        ConsoleOutput::toError(error);
        return CommandLine::exitBadInput;
    }
    return untilFinished(command, termination);
}

// --preview and --verify: one copy task's decisions, nothing written.
int decide(const CommandLine& line, TerminationSignals& termination)
{
    EngineCore core(Clock::system());
    if (!HeadlessStartup::open(core, &ConsoleOutput::toError))
        return CommandLine::exitFailure;
    termination.claim();
    DecisionCommand command(core,
                            line.action == CommandLine::Action::Verify ? CopyPurpose::Verify : CopyPurpose::Preview,
                            &ConsoleOutput::toOutput, &ConsoleOutput::toError);
    QString error;
    bool failed = false;
    if (!command.start(line.tasks.value(0), &error, &failed)) {
        ConsoleOutput::toError(error);
        return failed ? CommandLine::exitFailure : CommandLine::exitBadInput;
    }
    return untilFinished(command, termination);
}

// --restore: one version of a copy task's backup into a folder.
int restore(const CommandLine& line, TerminationSignals& termination)
{
    EngineCore core(Clock::system());
    if (!HeadlessStartup::open(core, &ConsoleOutput::toError))
        return CommandLine::exitFailure;
    termination.claim();
    RestoreCommand command(core, &ConsoleOutput::toOutput, &ConsoleOutput::toError);
    QString error;
    if (!command.start(line.tasks.value(0), line.target, line.version, &error)) {
        ConsoleOutput::toError(error);
        return CommandLine::exitBadInput;
    }
    return untilFinished(command, termination);
}

int service(TerminationSignals& termination)
{
    // The service claims the socket before it opens anything, so that a second scheduler never starts beside a
    // window or another service.
    SingleInstance instance(SingleInstance::Role::Service);
    bool answered = false;
    QString instanceError;
    if (!instance.claim(&answered, &instanceError)) {
        if (instanceError.isEmpty()) {
            ConsoleOutput::toError(
                instance.runningRole() == SingleInstance::Role::Service
                    ? QStringLiteral("Служба Rendal уже запущена: второй планировщик не запускается")
                    : QStringLiteral("Rendal уже запущен с окном, и планированием заданий занимается оно: служба не "
                                     "запущена. Закройте окно программы, чтобы запустить службу"));
            return CommandLine::exitBadInput;
        }
        // Without the socket the service still works; only a window started later would not find it.
        ConsoleOutput::toError(instanceError);
    }
    // Sleep, wake and battery from the system bus; without one the service runs as if on mains and never asleep. It
    // outlives the service's core, which follows it.
    PowerEvents power(QDBusConnection::systemBus());
    SchedulerService scheduler(Clock::system(), &instance);
    QObject::connect(&scheduler, &SchedulerService::journalLine, &ConsoleOutput::toError);
    if (!scheduler.open())
        return CommandLine::exitFailure;
    scheduler.core().attachPower(&power);
    termination.claim();
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &scheduler, &SchedulerService::stop);
    QObject::connect(&scheduler, &SchedulerService::finished, &scheduler,
                     [](int code) { QCoreApplication::exit(code); });
    scheduler.start();
    if (termination.wasRequested())
        QMetaObject::invokeMethod(&scheduler, &SchedulerService::stop, Qt::QueuedConnection);
    return QCoreApplication::exec();
}

// The commands that do their work at once, beside a window or a service, on the same database.
int atOnce(const CommandLine& line, TerminationSignals& termination)
{
    EngineCore core(Clock::system());
    if (!HeadlessStartup::open(core, &ConsoleOutput::toError))
        return CommandLine::exitFailure;
    termination.claim();
    switch (line.action) {
    case CommandLine::Action::List:
        return list(core);
    case CommandLine::Action::Import:
        return TaskFileCommand::importFile(core, line.file, &ConsoleOutput::toOutput, &ConsoleOutput::toError);
    case CommandLine::Action::Export:
        return TaskFileCommand::exportFile(core, line.file, line.tasks, &ConsoleOutput::toOutput,
                                           &ConsoleOutput::toError);
    default:
        return CommandLine::exitBadInput;
    }
}

// Started by cron, or over ssh, without the session's variables, a command still has to meet the socket and the task
// locks of the user's window and service, which live in the session's runtime folder.
void findRuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QByteArray folder = "/run/user/" + QByteArray::number(::getuid());
    struct stat st;
    if (::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0)
        qputenv("XDG_RUNTIME_DIR", folder);
}

} // namespace

int run(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine line = CommandLine::parse(arguments);
    switch (line.action) {
    case CommandLine::Action::Invalid:
        ConsoleOutput::toError(QStringLiteral("rendal: ") + line.error);
        ConsoleOutput::toError(QStringLiteral("Справка: rendal --help"));
        return CommandLine::exitBadInput;
    case CommandLine::Action::Help:
        ConsoleOutput::textTo(false, CommandLine::helpText());
        return CommandLine::exitSuccess;
    case CommandLine::Action::Version:
        ConsoleOutput::toOutput(QStringLiteral("Rendal ") + ProgramVersion::text());
        return CommandLine::exitSuccess;
    default:
        break;
    }

    findRuntimeFolder();
    QCoreApplication app(argc, argv);
    int code = CommandLine::exitSuccess;
    bool beforeClaim = false;
    {
        TerminationSignals termination;
        if (line.action == CommandLine::Action::Run)
            code = run(line, termination);
        else if (line.action == CommandLine::Action::Preview || line.action == CommandLine::Action::Verify)
            code = decide(line, termination);
        else if (line.action == CommandLine::Action::Restore)
            code = restore(line, termination);
        else if (line.action == CommandLine::Action::Service)
            code = service(termination);
        else
            code = atOnce(line, termination);
        beforeClaim = termination.receivedBeforeClaim();
    }
    // An engine that shut itself down on a signal during the start-up has unloaded its code, and the exit handlers
    // it registered would crash the program on its way out (see main).
    if (beforeClaim) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

} // namespace HeadlessMain
