/*
 * Gives scripts read-only access to folders and file facts, converts dates to and from text, and
 * reads environment variables. Importing runs initialize(), which hangs the helper functions on
 * `qt.core` and, through installCore(), puts the `QDir` and `QFileInfo` constructors on the global
 * object. An object made by either constructor carries nothing but its path text; the prototype's
 * native functions read that text from `this` and build a fresh Qt object on each call. No C++
 * state is therefore kept between calls, and a script sees the disk as it is at that moment.
 */
#include "QtCoreExtension.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QScriptContext>
#include <QScriptEngine>

namespace {

// The folder filters a script may pass to QDir.entryList; "." and ".." are never listed.
constexpr int allowedDirFilters = QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive;

// Works only through the `this` of the script call. An object that no constructor here has filled
// has no internal data and yields an empty path.
QString pathOf(QScriptContext* context)
{
    return context->thisObject().data().toString();
}

// Both constructors work with and without `new`; the path is kept as the object's internal data.
QScriptValue construct(QScriptContext* context, QScriptEngine* engine, const QString& defaultPath)
{
    QScriptValue object = context->isCalledAsConstructor() ? context->thisObject() : engine->newObject();
    // A plain call such as `QDir("x")` has no new object as `this`, so one is created above and
    // given the prototype that `new` would have set; without it the object would have no methods.
    if (!context->isCalledAsConstructor())
        object.setPrototype(context->callee().property(QStringLiteral("prototype")));
    const QScriptValue argument = context->argument(0);
    // Only a missing or undefined argument takes the default; anything else is converted to text.
    object.setData(argument.isUndefined() ? QScriptValue(defaultPath) : QScriptValue(argument.toString()));
    return object;
}

// Accepts an array or one text: `["*.txt", "*.log"]` and `"*.txt;*.log"` give the same two masks.
// Empty parts between semicolons are dropped, but spaces are kept and array elements are not
// split. Undefined and null give an empty list, which leaves names unfiltered.
QStringList nameFilters(const QScriptValue& value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    if (value.isArray()) {
        QStringList filters;
        const int length = value.property(QStringLiteral("length")).toInt32();
        for (int i = 0; i < length; ++i)
            filters.append(value.property(static_cast<quint32>(i)).toString());
        return filters;
    }
    return value.toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

QScriptValue dirConstruct(QScriptContext* context, QScriptEngine* engine)
{
    return construct(context, engine, QStringLiteral("."));
}

QScriptValue dirPath(QScriptContext* context, QScriptEngine*)
{
    return pathOf(context);
}

QScriptValue dirAbsolutePath(QScriptContext* context, QScriptEngine*)
{
    return QDir(pathOf(context)).absolutePath();
}

QScriptValue dirExists(QScriptContext* context, QScriptEngine*)
{
    return QFileInfo(pathOf(context)).isDir();
}

// Answers bare names, not paths, as a script array sorted by name. Without a second argument
// hidden entries are left out; with one, bits outside allowedDirFilters are masked away before the
// call.
QScriptValue dirEntryList(QScriptContext* context, QScriptEngine* engine)
{
    int filters = QDir::Dirs | QDir::Files;
    if (context->argumentCount() > 1 && !context->argument(1).isUndefined())
        filters = context->argument(1).toInt32() & allowedDirFilters;
    const QDir dir(pathOf(context));
    const QStringList names
        = dir.entryList(nameFilters(context->argument(0)), QDir::Filters(filters) | QDir::NoDotAndDotDot, QDir::Name);
    return engine->toScriptValue(names);
}

QScriptValue fileInfoConstruct(QScriptContext* context, QScriptEngine* engine)
{
    return construct(context, engine, QString());
}

QFileInfo infoOf(QScriptContext* context)
{
    return QFileInfo(pathOf(context));
}

// QFileInfo::exists() follows a link and is false when its target is gone. The second test makes
// such a link count as existing, although isDir and isFile both answer false for it.
QScriptValue fileExists(QScriptContext* context, QScriptEngine*)
{
    const QFileInfo info = infoOf(context);
    return info.exists() || info.isSymLink();
}

QScriptValue fileIsDir(QScriptContext* context, QScriptEngine*)
{
    return infoOf(context).isDir();
}

QScriptValue fileIsFile(QScriptContext* context, QScriptEngine*)
{
    return infoOf(context).isFile();
}

QScriptValue fileIsSymLink(QScriptContext* context, QScriptEngine*)
{
    return infoOf(context).isSymLink();
}

// Script numbers are doubles, so sizes are exact up to 2^53 bytes.
QScriptValue fileSize(QScriptContext* context, QScriptEngine*)
{
    return static_cast<double>(infoOf(context).size());
}

// A missing file, or a link without its target, gives an invalid Date whose getTime() is NaN.
QScriptValue fileLastModified(QScriptContext* context, QScriptEngine* engine)
{
    const QFileInfo info = infoOf(context);
    return engine->newDate(info.exists() ? info.lastModified() : QDateTime());
}

QScriptValue fileName(QScriptContext* context, QScriptEngine*)
{
    return infoOf(context).fileName();
}

QScriptValue fileSuffix(QScriptContext* context, QScriptEngine*)
{
    return infoOf(context).suffix();
}

QScriptValue fileAbsoluteFilePath(QScriptContext* context, QScriptEngine*)
{
    return infoOf(context).absoluteFilePath();
}

// Answers the folder that contains the entry: `/a/b.txt` gives `/a`, whereas absolutePath on a
// QDir object gives the folder itself.
QScriptValue fileAbsolutePath(QScriptContext* context, QScriptEngine*)
{
    return infoOf(context).absolutePath();
}

// Throws a script TypeError for a value that isn't a Date; the error value must be returned for
// the engine to pass it on.
QScriptValue formatDateTime(QScriptContext* context, QScriptEngine*)
{
    const QScriptValue date = context->argument(0);
    if (!date.isDate())
        return context->throwError(QScriptContext::TypeError,
                                   QStringLiteral("formatDateTime: the first argument must be a Date"));
    return date.toDateTime().toString(context->argument(1).toString());
}

// Text that doesn't match the format gives an invalid Date instead of an exception, so a script
// has to test getTime() for NaN.
QScriptValue parseDateTime(QScriptContext* context, QScriptEngine* engine)
{
    const QDateTime value = QDateTime::fromString(context->argument(0).toString(), context->argument(1).toString());
    return engine->newDate(value);
}

QScriptValue environmentVariable(QScriptContext* context, QScriptEngine*)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString name = context->argument(0).toString();
    // Tests for presence, not content: a variable that is set but empty is returned as empty text.
    // The fallback comes back unconverted, so it may be of any script type.
    if (!environment.contains(name))
        return context->argumentCount() > 1 ? context->argument(1) : QScriptValue(QString());
    return environment.value(name);
}

// Fills a new object with copies, so a script that assigns to its properties doesn't change the
// process's environment.
QScriptValue environment(QScriptContext*, QScriptEngine* engine)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QScriptValue object = engine->newObject();
    const QStringList names = environment.keys();
    for (const QString& name : names)
        object.setProperty(name, environment.value(name));
    return object;
}

// The length is only the function's script-visible `length` property. It doesn't enforce an
// argument count, and the functions see omitted arguments as undefined.
void addFunction(QScriptEngine* engine, QScriptValue& object, const char* name,
                 QScriptEngine::FunctionSignature function, int length)
{
    object.setProperty(QLatin1String(name), engine->newFunction(function, length));
}

QScriptValue makeClass(QScriptEngine* engine, QScriptEngine::FunctionSignature constructor,
                       const QVector<QPair<const char*, QScriptEngine::FunctionSignature>>& methods)
{
    QScriptValue prototype = engine->newObject();
    for (const auto& method : methods)
        addFunction(engine, prototype, method.first, method.second, 0);
    // This overload also stores the prototype as the function's `prototype` property, which
    // construct() reads for calls without `new`.
    QScriptValue ctor = engine->newFunction(constructor, prototype, 1);
    return ctor;
}

void installCore(QScriptEngine* engine, QScriptValue& core)
{
    QScriptValue global = engine->globalObject();
    QScriptValue dir = makeClass(
        engine, dirConstruct,
        {{"path", dirPath}, {"absolutePath", dirAbsolutePath}, {"exists", dirExists}, {"entryList", dirEntryList}});
    // The flags sit on the constructor, so a script writes `QDir.Files | QDir.Hidden`. They are
    // the same five that allowedDirFilters lets through; a flag added here alone would be masked
    // out by dirEntryList().
    dir.setProperty(QStringLiteral("Dirs"), int(QDir::Dirs));
    dir.setProperty(QStringLiteral("Files"), int(QDir::Files));
    dir.setProperty(QStringLiteral("Hidden"), int(QDir::Hidden));
    dir.setProperty(QStringLiteral("System"), int(QDir::System));
    dir.setProperty(QStringLiteral("CaseSensitive"), int(QDir::CaseSensitive));
    global.setProperty(QStringLiteral("QDir"), dir);
    const QScriptValue fileInfo = makeClass(engine, fileInfoConstruct,
                                            {{"exists", fileExists},
                                             {"isDir", fileIsDir},
                                             {"isFile", fileIsFile},
                                             {"isSymLink", fileIsSymLink},
                                             {"size", fileSize},
                                             {"lastModified", fileLastModified},
                                             {"fileName", fileName},
                                             {"suffix", fileSuffix},
                                             {"absoluteFilePath", fileAbsoluteFilePath},
                                             {"absolutePath", fileAbsolutePath}});
    global.setProperty(QStringLiteral("QFileInfo"), fileInfo);
    addFunction(engine, core, "formatDateTime", formatDateTime, 2);
    addFunction(engine, core, "parseDateTime", parseDateTime, 2);
    addFunction(engine, core, "environmentVariable", environmentVariable, 2);
    addFunction(engine, core, "environment", environment, 0);
}

} // namespace

QStringList QtCoreExtension::keys() const
{
    return {QStringLiteral("qt"), QStringLiteral("qt.core")};
}

void QtCoreExtension::initialize(const QString& key, QScriptEngine* engine)
{
    QScriptValue global = engine->globalObject();
    QScriptValue qt = global.property(QStringLiteral("qt"));
    // An existing `qt` object is kept, since replacing it would drop whatever already hangs on it.
    if (!qt.isObject()) {
        qt = engine->newObject();
        global.setProperty(QStringLiteral("qt"), qt);
    }
    if (key != QLatin1String("qt.core"))
        return;
    QScriptValue core = engine->newObject();
    // Attaching before filling works because a QScriptValue refers to its object: what
    // installCore() adds shows up under `qt.core`.
    qt.setProperty(QStringLiteral("core"), core);
    installCore(engine, core);
}
