#pragma once

#include "db/CopyTaskParams.h"

#include <QObject>
#include <QString>

#include <memory>

class Clock;
class QListWidgetItem;
class QStandardItemModel;
class QWidget;

namespace Ui {
class add_task;
}

// The task editor's copy task: its two tabs, what is copied and where, the conditions, the commands before and
// after, and the list of filters.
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

    // Empties every field; the last folder stays.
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
    // Says that the task was added or updated, and warns when the destination is emptied before each copy.
    void reportSaved(bool editMode);
    QString lastFolder() const { return m_lastFolder; }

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

    QWidget* m_dialog;
    Ui::add_task& m_ui;
    const Clock& m_clock;
    QString m_lastFolder;
    std::unique_ptr<QStandardItemModel> m_ext;
    std::unique_ptr<QStandardItemModel> m_files;
    std::unique_ptr<QStandardItemModel> m_dirs;
};
