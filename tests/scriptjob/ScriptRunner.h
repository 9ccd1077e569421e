#pragma once

#include "TestSupport.h"

#include "scriptjob/ThreadScript.h"

#include <QByteArray>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class Clock;

// Runs one script through a real ThreadScript and keeps what its signals delivered to the GUI thread.
class ScriptRunner : public QObject
{
    Q_OBJECT

public:
    // `clock`, when given, must outlive the runner.
    explicit ScriptRunner(const Clock* clock = nullptr);
    ~ScriptRunner() override;

    ThreadScript& job() { return *m_job; }
    void start(const QString& script);
    // Runs the GUI thread's events until thread_stopped arrived; false when it did not come in time.
    bool waitForEnd(int timeoutMs = 120000);
    // Runs events until the console has a line equal to `line`.
    bool waitForConsole(const QString& line, int timeoutMs = 60000);
    // Starts, waits for the end and answers whether it came.
    bool run(const QString& script);

    QStringList log;
    QStringList console;
    QStringList written;
    QStringList messages;
    QVector<QPair<QString, bool>> statuses;
    int clears = 0;
    int logsSent = 0;
    bool stopped = false;

private:
    std::unique_ptr<ThreadScript> m_job;
};

namespace ScriptFixture {

// A script string literal holding `text`.
QString js(const QString& text);
// The console lines of a script that ran without errors; otherwise its log, or a line saying it hung.
QStringList consoleOf(const QString& script);
using TestSupport::readFile;
using TestSupport::writeFile;
// A file of `size` bytes whose blocks are all reserved (fallocate) but never written: made at once, yet copied
// byte for byte, since it has no holes to pass over. False where the file system cannot reserve them.
bool makeAllocatedFile(const QString& path, qint64 size);
// Sets the modification time to `days` days before now.
bool makeOlder(const QString& path, int days);
// Names below `folder`, relative, sorted, folders with a trailing "/", hidden entries included.
QStringList treeOf(const QString& folder);

} // namespace ScriptFixture
