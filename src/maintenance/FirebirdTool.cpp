/*
 * Runs one tool to its end with all three standard streams on the null device, and folds the
 * outcome into one number: -2 when it did not start, -1 when it crashed, otherwise its exit code.
 */
#include "FirebirdTool.h"

#include <QProcess>
#include <QProcessEnvironment>

FirebirdTool::FirebirdTool(const QString& program, const QString& userName, const QString& password)
    : m_program(program)
    , m_userName(userName)
    , m_password(password)
{
}

int FirebirdTool::run(const QStringList& arguments) const
{
    QProcess process;
    // The child gets exactly this set, so it starts from the program's own environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ISC_USER"), m_userName);
    environment.insert(QStringLiteral("ISC_PASSWORD"), m_password);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // What the tools have to say goes into the log file named with -y; the rest is not kept.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(m_program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return -2;
    // Waits without a time limit, as a large database may take long.
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}
