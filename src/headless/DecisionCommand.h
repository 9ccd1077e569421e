#pragma once

#include "copyjob/CopyJobOptions.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class DecisionRun;
class DatabaseRunnerRecords;
class EngineCore;

// `rendal --preview` and `rendal --verify`: one copy task's decisions printed as they come, a line each, then the
// counts per kind. Nothing is written and no status or log is stored.
class DecisionCommand : public QObject
{
    Q_OBJECT

public:
    using Output = std::function<void(const QString&)>;

    DecisionCommand(EngineCore& core, CopyPurpose purpose, Output output, Output errors, QObject* parent = nullptr);
    ~DecisionCommand() override;

    // Checks the named task and starts; false with the message (exit code 2) when it is unknown, ambiguous or no
    // copy task, and with `failed` set (exit code 1) when its record cannot be read.
    bool start(const QString& name, QString* error, bool* failed);
    // A termination signal: the job stops; the exit code names the signal.
    void interrupt(int signalNumber);

    // A decision as one line: its reason, its size, the source and the destination, separated by tabs.
    static QString lineOf(const struct CopyDecision& decision);

signals:
    // Preview: 0, or 1 when the job reported errors. Verify: 0 when the backup equals the sources, 1 when it does not
    // or when the job reported errors.
    void finished(int exitCode);

private:
    void ended();

    EngineCore& m_core;
    CopyPurpose m_purpose;
    Output m_output;
    Output m_errors;
    std::unique_ptr<DatabaseRunnerRecords> m_records;
    std::unique_ptr<DecisionRun> m_run;
    QString m_name;
    int m_signal = 0;
};
