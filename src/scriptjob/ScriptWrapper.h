#pragma once

#include <QDateTime>
#include <QObject>
#include <QPair>
#include <QRegularExpression>
#include <QScriptable>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include "platform/FileReplacement.h"
#include "platform/NativeFileSystem.h"

#include <array>
#include <atomic>

class Clock;
class DestinationFolder;
class TreeWalkGuard;

// The host object a script reaches as the global `engine`. Every public slot is a script function; the
// slots run on the thread that evaluates the script and answer a text, empty on success, instead of throwing.
class ScriptWrapper : public QObject, protected QScriptable
{
    Q_OBJECT

public:
    static constexpr qint64 chunkSize = 65536;

    ScriptWrapper();
    ~ScriptWrapper() override;

    // A stop request of the job: sets the stop flag like quit() and also ends a pause in progress.
    void requestStop();
    // Clears what quit() and requestStop() set; the job calls it when its run begins.
    void resetStopFlag();
    bool isStopFlagSet() const { return m_stop.load(); }
    // The clock of the clearing's file age and of pauses; null gives back the system clock. Not owned; set it
    // before the script runs.
    void setClock(const Clock* clock);

public slots:
    void writeLn(QString text);
    void write(QString text);
    void clearConsole();
    void showMessage(QString text);
    QDateTime getFileDateTime(QString path);
    bool writeToFile(QString path, QString text);
    QString copyFile(QString source, QString target);
    QString copyDir(QString sourceFolder, QString targetFolder, QString Filters);
    QString clearDir(QString folder, QString Filters, QString Age);
    QString deleteFile(QString fileName);
    QString executeFile(QString filename, QString app_arg, QString app_dir, bool wait);
    QString runFile(QString filename, QString app_arg, QString app_dir, bool wait);
    QString getLocation(QString name);
    qint64 GetDiskFreeSp(QString Disk);
    qint64 GetDirSize(QString dir);
    void quit();
    void pause(int milliseconds);

signals:
    void WriteLnConsole(QString text);
    void WriteConsole(QString text);
    void showMyMessage(QString text);
    void clearMyConsole();

private:
    // A pause cut short by a stop request ends the evaluation right there, so that the script's next
    // statements do not run as if the pause had passed.
    void abortIfInterrupted();

    static QVector<QRegularExpression> splitMasks(const QString& filters);
    static bool matchesMasks(const QString& name, const QVector<QRegularExpression>& masks);
    static QString withoutTrailingSeparators(QString path);
    static QStringList programArguments(const QString& app_arg);
    static QString workingFolder(const QString& filename, const QString& app_dir);
    // What executeFile and runFile answer before starting anything: a stop request, then a missing name; empty
    // when the start may go on.
    QString startRefusal(const QString& filename) const;
    bool forcedRemove(const QString& path);
    // The file copy of copyFile and copyDir into a folder of a destination tree; `newFile` tells how a file that is
    // not there yet is written.
    QString copyInto(const QString& source, DestinationFolder& folder, FileReplacement::NewFile newFile);
    void treeCopy(const QString& source, DestinationFolder& target, const QVector<QRegularExpression>& masks,
                  QString* result, TreeWalkGuard* walk);
    void treeClear(const QString& folder, const QVector<QRegularExpression>& masks, int age, bool allAges,
                   QString* result);

    std::array<char, chunkSize> m_buffer{};
    const Clock* m_clock;
    std::atomic_bool m_stop{false};
    // Set by a stop request only, never by quit(): from then on no host call changes anything.
    std::atomic_bool m_interrupted{false};
};
