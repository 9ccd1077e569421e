#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A FIFO that a copy task reads with `cat` as its program after the copy: the run waits there until the test lets
// it go, so that a fault can be made while the run is surely in progress, and the test knows when a run got there.
class FaultGate
{
public:
    explicit FaultGate(const QString& path)
        : m_path(path)
    {
        const QByteArray name = QFile::encodeName(path);
        m_valid = ::mkfifo(name.constData(), 0666) == 0 && ::chmod(name.constData(), 0666) == 0;
    }
    // A test that failed half-way leaves the program running: it is ended first, so that it starts no run any more,
    // and a run left waiting is let go, so that no `cat` outlives the test.
    ~FaultGate()
    {
        if (m_program && m_program->state() != QProcess::NotRunning) {
            m_program->kill();
            m_program->waitForFinished();
        }
        release();
        drain();
    }
    FaultGate(const FaultGate&) = delete;
    FaultGate& operator=(const FaultGate&) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_path; }

    // Waits until a run has opened the FIFO for reading, that is until it reached its program after the copy;
    // false when the program ended or the time ran out first.
    bool waitForArrival(QProcess& program, int timeoutMs = 60000)
    {
        m_program = &program;
        release();
        const QByteArray name = QFile::encodeName(m_path);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            // Without a reader a non-blocking open for writing fails with ENXIO.
            m_fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (m_fd >= 0)
                return true;
            if (errno != ENXIO || program.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(20);
        }
        return false;
    }

    // Lets the waiting run go on (its `cat` reads the end of the FIFO) and waits until that reader has gone, so that
    // the next arrival is another run's.
    void release()
    {
        if (m_fd < 0)
            return;
        ::close(m_fd);
        m_fd = -1;
        drain();
    }

private:
    // Opens and closes the FIFO until no reader is left: each close ends a waiting `cat`.
    void drain()
    {
        if (!m_valid)
            return;
        const QByteArray name = QFile::encodeName(m_path);
        for (int waited = 0; waited < 30000; waited += 10) {
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return;
            ::close(fd);
            QTest::qWait(10);
        }
    }

    QString m_path;
    bool m_valid = false;
    int m_fd = -1;
    QProcess* m_program = nullptr;
};
