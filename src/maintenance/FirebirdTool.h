#pragma once

#include <QString>
#include <QStringList>

// Starts one of the database tools (gbak, gfix) and waits until it ends. The user name and the password go to
// the tool through its environment (ISC_USER, ISC_PASSWORD), never onto its command line, which every user of
// the machine can read.
class FirebirdTool
{
public:
    FirebirdTool(const QString& program, const QString& userName, const QString& password);

    // The tool's exit code, or a negative value when it could not be started or crashed. The tool reads no
    // input: a backup file that ends too early makes gbak ask for the next volume, which would wait for ever.
    int run(const QStringList& arguments) const;

    const QString& program() const { return m_program; }

private:
    QString m_program;
    QString m_userName;
    QString m_password;
};
