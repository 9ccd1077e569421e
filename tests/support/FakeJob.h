#pragma once

#include "scheduler/TaskJob.h"

#include <QStringList>

// A job as the main window sees it, without a thread: its TaskId, whether it runs and its lines.
class FakeJob : public TaskJob
{
public:
    FakeJob(qint64 id, bool running, QStringList lines = {})
        : m_id(id)
        , m_running(running)
        , m_lines(std::move(lines))
    {
    }
    qint64 taskId() const override { return m_id; }
    bool isThreadRunning() const override { return m_running; }
    QStringList logLines() const override
    {
        ++asked;
        return m_lines;
    }
    // How often the window asked for the lines.
    mutable int asked = 0;

private:
    qint64 m_id;
    bool m_running;
    QStringList m_lines;
};
