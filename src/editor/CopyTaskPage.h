#pragma once

#include "copyjob/VersionPolicy.h"
#include "db/CopyTaskParams.h"
#include "db/VersionRecords.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class Clock;
class QListWidgetItem;
class QStandardItemModel;
class QWidget;

namespace Ui {
class add_task;
}

// The task editor's copy task: its two tabs, what is copied and where with the rules of its dated versions, the
// conditions, the commands before and after, and the list of filters. The version rules are no field of the add and
// edit signals: a save sends them by a signal of their own, which the window stores.
class CopyTaskPage : public QObject
{
    Q_OBJECT

public:
    // Filter entries keep their kind ("ext", "file" or "dir") and their mark (0, 1 exclude, 2 copy only).
    static constexpr int KindRole = Qt::UserRole;
    static constexpr int MarkRole = Qt::UserRole + 1;

    // Works on the widgets of the copy page of `form`, already set up on `dialog`.
    CopyTaskPage(QWidget* dialog, Ui::add_task& form, const Clock& clock);
    ~CopyTaskPage() override;

    // Empties every field, the version rules of a new task among them; the last folder stays.
    void reset();
    void showTab(int index);
    // Fills the widgets from a record read from the database: the sources in their order, the date operand by its
    // rule, and the three filter lists, each entry put at the top of the list.
    void load(const CopyTaskParams& task);
    // Every field as the page shows it. The filter models are the page's own, kept until the next read so that a
    // receiver of the record may read them later.
    CopyTaskParams read();
    // What a save sends: the fields, once the name is filled in from the first source when empty and the refusals
    // and the question beyond the empty fields have let it through; false when the save stops, having said why.
    bool readForSave(CopyTaskParams* task);
    // Says that the task was added or updated, and warns when the destination is emptied before each copy; first
    // sends the version rules that readForSave took.
    void reportSaved(bool editMode);
    QString lastFolder() const { return m_lastFolder; }

    // Read a task's version rules and the versions its runs made; the program's records unless a test gives its own.
    using VersionRulesReader = std::function<bool(qint64 taskId, VersionPolicy* policy, QString* error)>;
    using VersionsReader = std::function<bool(qint64 taskId, QVector<StoredVersion>* versions, QString* error)>;
    void setVersionRulesReader(VersionRulesReader reader) { m_readRules = std::move(reader); }
    void setVersionsReader(VersionsReader reader) { m_readVersions = std::move(reader); }
    // Shows the stored version rules of the task being edited. A failed read closes the fields without a box of its
    // own, so that no rules but the task's own are stored over them.
    void loadVersions(qint64 taskId);
    // The rules as the fields show them.
    VersionPolicy shownVersions() const;
    // A new task was stored under `taskId`: the following saves send its rules as that task's.
    void setVersionsTaskId(qint64 taskId) { m_versionsTaskId = taskId; }
    // False after a failed read: a save then sends no rules.
    bool versionsRead() const { return m_versionsRead; }
    // Lists the versions of the task's pattern under its destination with those that the rules as they stand would
    // keep and remove, in a box; nothing is stored or removed.
    void previewVersions();

    // The page's slots, which the dialog forwards to.
    void showSourceMenu();
    void addSourceFiles();
    void addSourceFolder();
    void deleteSources();
    void editSource(QListWidgetItem* item);
    void pickDestination();
    void addMask();
    void addFilterFiles();
    void addFilterFolder();
    void deleteFilters();
    void editFilter(QListWidgetItem* item);
    // Gives the selected filter entries the mark of the two boxes.
    void markSelectedFilters();
    // Shows the mark of the filter entry in `row` in the two boxes.
    void showFilterMark(int row);
    void includeChanged(int state);
    void excludeChanged(int state);
    void notRewriteChanged(int state);
    void reWriteChanged(int state);
    void showBeforeMenu();
    void showAfterMenu();
    void pickBefore();
    void pickAfter();
    void dateRuleChanged(int index);

signals:
    // The fields were filled from a task's records, so that they now hold what the task holds.
    void fieldsLoaded();
    // Sent by a save once the task is stored, before the save is reported, with the rules as they stood when the
    // fields were read: `taskId` of the task loaded by loadVersions, 0 for a new task, whose rules go to the task
    // that the add stored.
    void versionsToStore(qint64 taskId, const VersionPolicy& policy);

private:
    // Inserts a filter entry, makes it current and the only selected row.
    void addFilterEntry(const QString& text, const QString& kind);
    void buildFilterModels();
    // The fields with the filter models as they were last built.
    CopyTaskParams fields() const;
    QStringList sources() const;
    // The refusals and the question of a save beyond the empty fields. The masks: every marked mask of the filter
    // list must be a wildcard pattern.
    bool sizeLimitFits(const QString& taskname);
    bool masksValid(const QString& taskname);
    bool nestingAccepted(const QString& taskname, const QStringList& sources, const QString& destdir);
    // What the copy job will take as its destination: absolute, and with the dated sub-folder when asked.
    QString effectiveDestination(const QString& destdir) const;
    // The destination as the copy job makes it absolute, without the dated sub-folder.
    QString absoluteDestination(const QString& destdir) const;
    QString addDirFormat() const;
    // The rule fields are open only with the dated sub-folder, and only when the task's rules could be read.
    void updateVersionFields();
    // What a spin box at 0 says: no limit while every rule is 0, else that its rule is not used.
    void updateNoRuleTexts();

    QWidget* m_dialog;
    Ui::add_task& m_ui;
    const Clock& m_clock;
    QString m_lastFolder;
    std::unique_ptr<QStandardItemModel> m_ext;
    std::unique_ptr<QStandardItemModel> m_files;
    std::unique_ptr<QStandardItemModel> m_dirs;
    VersionRulesReader m_readRules;
    VersionsReader m_readVersions;
    // The task whose rules the fields show; 0 for a new task.
    qint64 m_versionsTaskId = 0;
    bool m_versionsRead = true;
    // The rules a save read, sent once it is reported.
    bool m_versionsToSend = false;
    qint64 m_sentVersionsTaskId = 0;
    VersionPolicy m_sentVersions;
};
