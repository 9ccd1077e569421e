#include "copyjob/ProgramLauncher.h"

#include "platform/Clock.h"

#include "platform/DetachedProcess.h"
#include "platform/NativePath.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

ProgramLauncher::ProgramLauncher(const QString& destination, const Clock& clock,
                                 const std::atomic_bool* stop, JobReporting reporting)
    : m_destination(destination)
    , m_clock(clock)
    , m_stop(stop)
    , m_reporting(std::move(reporting))
{
}

QString ProgramLauncher::expandMacros(const QString& text) const
{
    static const QString macros[] = {QStringLiteral("<-dir>"), QStringLiteral("<-date>"), QStringLiteral("<-time>")};
    QString result = text;
    for (int m = 0; m < 3; ++m) {
        int at = result.indexOf(macros[m]);
        while (at >= 0) {
            // Date and time are read anew for every occurrence.
            const QString value = m == 0 ? m_destination
                : m == 1                 ? m_clock.currentDateTime().date().toString(QStringLiteral("dd.MM.yyyy"))
                                         : m_clock.currentDateTime().time().toString(QStringLiteral("hh_mm_ss"));
            result.replace(at, macros[m].size(), value);
            at = result.indexOf(macros[m], at + value.size());
        }
    }
    return result;
}

bool ProgramLauncher::run(Moment moment, ExternalProgram* command, bool wait, bool detailedLog) const
{
    const bool before = moment == Moment::Before;
    if (!command->enabled)
        return true;
    const QString program = command->program;
    if (program.isEmpty())
        return true;
    QString& parameters = command->parameters;
    QString& folder = command->folder;
    if (folder.isEmpty()) {
        // A bare program name is found in PATH, and its own folder is the one that holds it there.
        const QString located
            = program.contains(NativePath::separator()) ? program : QStandardPaths::findExecutable(program);
        folder = QFileInfo(located.isEmpty() ? program : located).absolutePath();
    } else {
        folder = expandMacros(folder);
    }
    // The text is split before the macros are replaced, so that a destination with blanks stays one argument;
    // an empty text passes no argument at all.
    QStringList arguments;
    if (!parameters.isEmpty()) {
        arguments = parameters.split(QLatin1Char(' '));
        for (QString& argument : arguments)
            argument = expandMacros(argument);
    }
    parameters = arguments.join(QLatin1Char(' '));
    if (detailedLog)
        m_reporting.writeLog(QStringLiteral("Запуск внешнего приложения ") + program
                             + QStringLiteral(". Параметры командной строки: ") + parameters
                             + QStringLiteral(", каталог ") + folder);
    const DetachedProcess::Mode mode = wait ? DetachedProcess::Mode::Waitable : DetachedProcess::Mode::Forget;
    qint64 processId = 0;
    if (!DetachedProcess::start(program, arguments, folder, mode, &processId)) {
        m_reporting.reportFailure((before ? QStringLiteral(". Невозможно запустить до копирования задачу ")
                                          : QStringLiteral(". Невозможно запустить после копирования задачу "))
                                  + program);
        return true;
    }
    if (!wait)
        return true;
    DetachedProcess::End end = DetachedProcess::End::Exited;
    if (!DetachedProcess::waitForEnd(processId, m_stop, &end)) {
        m_reporting.reportFailure(QStringLiteral(". Невозможно получить хендл запущенного процесса ") + program);
        return false;
    }
    // A stop ends the wait, not the program: the rest of the run finds the stop flag set.
    if (end == DetachedProcess::End::NotWaitedFor)
        m_reporting.writeTaskLine(QStringLiteral(". Ожидание завершения прервано остановом, задача продолжает работу ")
                                  + program);
    return true;
}
