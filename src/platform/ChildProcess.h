#pragma once

#include <QProcess>

// A QProcess whose program inherits none of our open files beyond its standard channels.
class ChildProcess : public QProcess
{
    Q_OBJECT

public:
    explicit ChildProcess(QObject* parent = nullptr);

protected:
    void setupChildProcess() override;

private:
    int m_descriptorLimit;
};
