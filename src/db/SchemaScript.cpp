/*
 * Cuts a script into single statements in one pass over its characters, and loads the built-in
 * schema text that can be fed to it. The scanner handles comments first, then quoted parts, then
 * the terminator, so a terminator inside a comment or a quoted text does not split a statement.
 * What remains collects in `current` until the terminator, which SET TERM can change on the way.
 */
#include "SchemaScript.h"

#include <QFile>
#include <QRegularExpression>

#include <mutex>

// A static library's resources are not registered by themselves; this one holds the schema.
static void registerSchemaResource()
{
    // The macro declares a function of the global namespace, so it cannot be used inside a
    // namespace; this wrapper has to stay outside.
    Q_INIT_RESOURCE(db);
}

namespace {

void takeStatement(QString statement, QStringList& out)
{
    statement = statement.trimmed();
    if (statement.isEmpty())
        return;
    if (statement.compare(QLatin1String("COMMIT"), Qt::CaseInsensitive) == 0
        || statement.compare(QLatin1String("COMMIT WORK"), Qt::CaseInsensitive) == 0)
        return;
    out.append(statement);
}

} // namespace

QStringList SchemaScript::statements(const QString& script)
{
    static const QRegularExpression setTerm(QStringLiteral("^\\s*SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    QString terminator = QStringLiteral(";");
    QString current;
    const int n = script.size();
    int i = 0;
    while (i < n) {
        const QChar c = script.at(i);
        if (c == QLatin1Char('/') && i + 1 < n && script.at(i + 1) == QLatin1Char('*')) {
            const int end = script.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            current += QLatin1Char(' ');
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && script.at(i + 1) == QLatin1Char('-')) {
            const int end = script.indexOf(QLatin1Char('\n'), i);
            // Stops on the line break, not after it, so the break is copied and separates the two
            // lines.
            i = end < 0 ? n : end;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Quoted texts and names are copied whole; a doubled quote stays inside.
            int j = i + 1;
            while (j < n) {
                if (script.at(j) == c) {
                    if (j + 1 < n && script.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // For an unclosed quote `j` ends at `n`: qMin keeps the copy within the script, and
            // `i` = n + 1 ends the loop.
            current += script.midRef(i, qMin(j + 1, n) - i);
            i = j + 1;
            continue;
        }
        if (script.midRef(i, terminator.size()) == terminator) {
            i += terminator.size();
            const auto match = setTerm.match(current);
            // After "SET TERM ^ ;" the terminator is "^", so the semicolons of a procedure body
            // stay inside its statement until "SET TERM ; ^" switches back. The command itself is
            // not put out.
            if (match.hasMatch())
                terminator = match.captured(1); // "SET TERM ^ ;" ends with the old terminator
            else
                takeStatement(current, out);
            current.clear();
            continue;
        }
        current += c;
        ++i;
    }
    // A last statement may lack its terminator.
    takeStatement(current, out);
    return out;
}

QString SchemaScript::taskDatabaseSchema()
{
    static std::once_flag once;
    std::call_once(once, registerSchemaResource);
    QFile file(QStringLiteral(":/db/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}
