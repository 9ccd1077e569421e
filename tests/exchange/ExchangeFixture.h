#pragma once

#include "exchange/ExchangedTask.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>

namespace ExchangeFixture {

// Every field of a task as "name=value" lines, so that two tasks compare field by field.
QStringList describe(const ExchangedTask& task);

// A copy task whose every field differs from the defaults, with "&", "<" and Cyrillic letters in its texts.
ExchangedTask fullCopyTask(const QString& name);
ExchangedTask scriptTask(const QString& name, const QString& script);

// The file TaskFile writes for `tasks`; "<write failed: …>" when it refuses them.
QByteArray written(const QVector<ExchangedTask>& tasks);
// Reads a task file held in memory.
bool readBytes(const QByteArray& bytes, QVector<ExchangedTask>& tasks, QString* error);

// A task file of the given elements: they go inside TASKS, after the XML declaration.
QByteArray document(const QByteArray& tasks);

// Malformed or refused task files: (row name, content, a part of the expected description).
struct BadFile
{
    const char* name;
    QByteArray content;
    QString description;
};
QList<BadFile> badFiles(const QByteArray& goodFile, const QString& outsideFile);

} // namespace ExchangeFixture
