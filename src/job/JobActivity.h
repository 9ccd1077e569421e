#pragma once

#include <QMetaType>
#include <QString>

// Where a running job is: a copy job's current file with its files and bytes done, or a script job's last console
// line. The relay that carries it adds the speed over the last seconds and the time left.
struct JobActivity
{
    qint64 taskId = 0;
    QString currentFile;
    qint64 filesDone = 0;
    // -1 while the total is not known.
    qint64 filesTotal = -1;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    // Filled by the relay: -1 while too little is known.
    qint64 bytesPerSecond = -1;
    qint64 secondsLeft = -1;
    QString consoleLine;

    bool isCopy() const { return consoleLine.isEmpty(); }
};

Q_DECLARE_METATYPE(JobActivity)

// Takes a job's activity from the job's own thread; it keeps the latest and hands it on at its own pace.
class ActivitySink
{
public:
    virtual ~ActivitySink() = default;
    virtual void postActivity(const JobActivity& activity) = 0;
};
