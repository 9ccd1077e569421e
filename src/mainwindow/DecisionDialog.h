#pragma once

#include "copyjob/CopyDecision.h"
#include "copyjob/CopyJobOptions.h"

#include <QDialog>

#include <memory>

class Clock;
class DecisionFilter;
class DecisionListModel;
class DecisionRun;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeView;
class RunnerRecords;
struct ProgramSettings;

// The preview of a copy task (what a run would copy, replace, leave and remove) or the check of its backup (what
// differs, is missing or is extra), streaming into a list that filters by kind and by path, with a stop button.
class DecisionDialog : public QDialog
{
    Q_OBJECT

public:
    // `settings` and `clock` (null: the system clock) must outlive the dialog; the records are its own.
    DecisionDialog(CopyPurpose purpose, std::unique_ptr<RunnerRecords> records, const ProgramSettings& settings,
                   const Clock* clock, QWidget* parent = nullptr);
    ~DecisionDialog() override;

    // Starts the job for the task; false with the error when it cannot be read.
    bool start(qint64 taskId, const QString& taskName, QString* error);
    bool isRunning() const;

    DecisionListModel* model() const { return m_model; }
    DecisionFilter* filter() const { return m_filter; }
    // The summary of counts and sizes as shown.
    QString summaryText() const;
    // The end of the run as shown: done, stopped, equal or differing.
    QString resultText() const;

signals:
    void runEnded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void takeBatch(const QVector<CopyDecision>& batch);
    void showSummary();
    void ended();
    void chooseKinds(int index);

    CopyPurpose m_purpose;
    std::unique_ptr<RunnerRecords> m_records;
    std::unique_ptr<DecisionRun> m_run;
    DecisionListModel* m_model;
    DecisionFilter* m_filter;
    QLabel* m_summary;
    QLabel* m_result;
    QProgressBar* m_progress;
    QComboBox* m_kinds;
    QLineEdit* m_text;
    QTreeView* m_list;
    QPlainTextEdit* m_log = nullptr;
    QPushButton* m_stop;
    QPushButton* m_close;
};
