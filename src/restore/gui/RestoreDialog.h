#pragma once

#include "copyjob/CopyDecision.h"
#include "restore/RestoreVersions.h"

#include <QDialog>
#include <QVector>

#include <memory>

class Clock;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSortFilterProxyModel;
class QToolButton;
class QTreeView;
class RestoreRun;
class RunnerRecords;
class VersionTreeModel;
struct ProgramSettings;

// The restore of one copy task's backup: the version (the destination or one of its dated sub-folders, with dates
// and run results), its tree with sizes and times, a search by name and check boxes; a new folder (the default) or
// the original place, where a differing file is kept under a new name unless the user chose to overwrite. The
// restore runs as a job with progress that can be stopped; the dialog stays open until it ends.
class RestoreDialog : public QDialog
{
    Q_OBJECT

public:
    RestoreDialog(std::unique_ptr<RunnerRecords> records, const ProgramSettings& settings, const Clock& clock,
                  QWidget* parent = nullptr);
    ~RestoreDialog() override;

    // Reads the task and its versions; false with the reason when it has none to show.
    bool load(qint64 taskId, const QString& taskName, QString* error);

    // The parts a test drives, by the names the user sees.
    QComboBox* versionBox() const { return m_versions; }
    QTreeView* tree() const { return m_tree; }
    VersionTreeModel* treeModel() const { return m_model.get(); }
    QLineEdit* searchField() const { return m_search; }
    QRadioButton* newFolderButton() const { return m_intoFolder; }
    QRadioButton* originalPlaceButton() const { return m_toOriginal; }
    QLineEdit* folderField() const { return m_folder; }
    QCheckBox* overwriteBox() const { return m_overwrite; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* stopButton() const { return m_stop; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* statusLabel() const { return m_status; }
    QListWidget* logList() const { return m_log; }
    bool isRestoring() const;

public slots:
    void startRestore();
    void stopRestore();
    void reject() override;

private:
    void showVersion(int index);
    void search(const QString& text);
    void pickFolder();
    void updateState();
    void addDecisions(const QVector<CopyDecision>& batch);
    void restoreEnded(bool clean, const QString& storeError);
    QString suffixNote() const;

    std::unique_ptr<RunnerRecords> m_records;
    const ProgramSettings& m_settings;
    const Clock& m_clock;
    std::unique_ptr<VersionTreeModel> m_model;
    QSortFilterProxyModel* m_proxy = nullptr;
    std::unique_ptr<RestoreRun> m_run;
    QVector<RestoreVersion> m_versionList;
    qint64 m_taskId = 0;
    bool m_datedFolders = false;
    QComboBox* m_versions = nullptr;
    QLineEdit* m_search = nullptr;
    QTreeView* m_tree = nullptr;
    QRadioButton* m_intoFolder = nullptr;
    QRadioButton* m_toOriginal = nullptr;
    QLineEdit* m_folder = nullptr;
    QToolButton* m_browse = nullptr;
    QCheckBox* m_overwrite = nullptr;
    QLabel* m_suffix = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QListWidget* m_log = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_close = nullptr;
};
