#pragma once

#include <QString>

#include <functional>

// How a part of the copy job reports, through the job's own functions, so that its lines and error statuses
// come in the job's log in the order they always had. An unset callback drops what it is given.
struct JobReporting
{
    // A line as it is.
    std::function<void(const QString& line)> log;
    // "Задание <name>" + suffix.
    std::function<void(const QString& suffix)> taskLine;
    // The error status first, then the task line.
    std::function<void(const QString& suffix)> failure;
    // The task line first, then the error status.
    std::function<void(const QString& suffix)> failureAfterLine;

    void writeLog(const QString& line) const { call(log, line); }
    void writeTaskLine(const QString& suffix) const { call(taskLine, suffix); }
    void reportFailure(const QString& suffix) const { call(failure, suffix); }
    void reportFailureAfterLine(const QString& suffix) const { call(failureAfterLine, suffix); }

private:
    static void call(const std::function<void(const QString&)>& callback, const QString& text)
    {
        if (callback)
            callback(text);
    }
};
