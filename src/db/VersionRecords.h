#pragma once

#include "copyjob/VersionPolicy.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// One dated folder a run of a task wrote into, as the records keep it.
struct StoredVersion
{
    QString folder;
    // When the run it holds ended.
    QDateTime madeAt;
    // That run ended "Завершено без ошибок".
    bool clean = false;
};

// The tables TASK_VERSION_RULES and TASK_VERSIONS through their procedures: how a copy task with a dated sub-folder
// keeps its versions, and the versions its runs made. A failing operation answers false with the text that reports
// it; a task that is gone stores nothing.
namespace VersionRecords {

// The largest count of versions, days, weeks or months a rule takes, in the editor as in the task file.
constexpr int maxCount = 9999;
// The longest folder name the records keep, which is the longest name a folder can have.
constexpr int maxFolderName = 255;

// SET_VERSION_RULES.
bool writeRules(qint64 taskId, const VersionPolicy& policy, QString* error);
// GET_VERSION_RULES: every version kept for a task without a row.
bool readRules(qint64 taskId, VersionPolicy* policy, QString* error);
// STORE_TASK_VERSION: a run that did not end clean never takes the clean mark from a folder a clean run wrote. An
// empty name, or one longer than a folder name can be, is no folder the rules could find, and stores nothing.
bool storeVersion(qint64 taskId, const QString& folder, const QDateTime& madeAt, bool clean, QString* error);
// GET_TASK_VERSIONS, oldest first.
bool readVersions(qint64 taskId, QVector<StoredVersion>* versions, QString* error);
// The names of the clean ones among `versions`.
QStringList cleanNames(const QVector<StoredVersion>& versions);
// The folders whose runs are stored as not clean.
QStringList failedNames(const QVector<StoredVersion>& versions);

} // namespace VersionRecords
