#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class EngineCore;
class DatabaseRunnerRecords;
class RestoreRun;

// `rendal --restore ЗАДАНИЕ --to КАТАЛОГ [--version ПОДКАТАЛОГ]`: the whole of one version of a copy task's backup
// restored into a folder by the copy job, its log printed and stored in the task's event log. Without --version a
// task with dated sub-folders restores its newest one, any other task its destination. The exit code is that of
// --run (see CommandLine).
class RestoreCommand : public QObject
{
    Q_OBJECT

public:
    using Output = std::function<void(const QString&)>;

    RestoreCommand(EngineCore& core, Output output, Output errors, QObject* parent = nullptr);
    ~RestoreCommand() override;

    // Checks the task and the version and starts the restore; false with the message when nothing was started.
    bool start(const QString& task, const QString& folder, const QString& version, QString* error);
    // A termination signal: the restore stops, keeping what it has written; the exit code names the signal.
    void interrupt(int signalNumber);

signals:
    void finished(int exitCode);

private:
    void ended(bool clean, const QString& storeError);

    EngineCore& m_core;
    Output m_output;
    Output m_errors;
    std::unique_ptr<DatabaseRunnerRecords> m_records;
    std::unique_ptr<RestoreRun> m_run;
    int m_signal = 0;
};
