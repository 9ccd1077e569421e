// The record classes of copy tasks, script tasks and schedules, on a fresh embedded database per test.
#include "TestSupport.h"
#include "db/ScheduleRecords.h"
#include "db/Sql.h"
#include "db/TaskKind.h"
#include "db/TaskRecords.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QtTest>

namespace {

using Entries = QList<QPair<QString, int>>;

// Turns the first two columns of a model into text and number pairs, top row first, so that lists
// can be compared in the order shown. Further columns are ignored, and a model without rows gives
// an empty list.
Entries entriesOf(const QStandardItemModel* model)
{
    Entries entries;
    for (int r = 0; r < model->rowCount(); ++r)
        entries.append(
            {model->index(r, 0).data(Qt::EditRole).toString(), model->index(r, 1).data(Qt::EditRole).toInt()});
    return entries;
}

// The stored rows of one list, in the order the procedure returns them.
Entries storedList(const QString& procedure, qint64 taskId)
{
    // A failed statement gives the single pair "<failed>" and -1 instead of an empty list. A test
    // that expects no entries therefore fails when the procedure could not be run.
    Entries entries;
    QSqlQuery q;
    if (!Sql::run(q, Sql::selectProcedure(procedure, 1), {taskId}))
        return {{QStringLiteral("<failed>"), -1}};
    while (q.next())
        entries.append({Sql::rawText(q, 0), Sql::int32(q, 1)});
    return entries;
}

// Texts with quotes, semicolons, line feeds and Cyrillic letters inside.
QString awkward(const QString& base)
{
    // The suffix ends in "--", without a blank after it. With a base that starts with a visible
    // character the result has no outer blanks, so it comes back unchanged even from fields that
    // are trimmed on reading.
    return base + QStringLiteral(" 'один'; \"два\"\nтри; DROP TABLE TASKS; --");
}

// A copy task whose every field differs from the defaults; the models are owned by the test.
CopyTaskParams fullTask(QStandardItemModel* ext, QStandardItemModel* files, QStandardItemModel* dirs)
{
    CopyTaskParams t;
    t.taskname = awkward(QStringLiteral("Задание"));
    // The first entry carries a line feed from awkward, and the second is empty. Sources are
    // stored as one text split at line feeds, so these three entries come back as four: the two
    // halves of the first, the empty one and the last.
    t.sourcefilesnames
        = QStringList{awkward(QStringLiteral("/home/юзер/Документы")), QString(), QStringLiteral("/srv/данные")};
    t.destdir = awkward(QStringLiteral("/mnt/Копии"));
    t.create_add_dir = 1;
    t.name_add_dir = QStringLiteral("dd.MM.yyyy 'г'; \"x\"");
    t.docleardest = 1;
    t.notrewrite = 1;
    t.reWrite = 1;
    t.exDate = 1;
    t.ex_Date_Copy = QStringLiteral("01.02.2024");
    t.condition = 3;
    t.ext = ext;
    t.files = files;
    t.dirs = dirs;
    t.exSize = 1;
    t.condition_2 = 2;
    // 5000000000 is above 4294967295, the largest unsigned 32-bit number, so any 32-bit step on
    // the way to the column and back would change it.
    t.ex_Size_Copy = QStringLiteral("5000000000");
    t.sizeCombo = 3;
    t.do_before = 1;
    // The program, its arguments and its directory get blanks, tabs or line feeds at their ends on
    // purpose, because these fields must come back untrimmed.
    t.execute_before = QStringLiteral("  ") + awkward(QStringLiteral("/usr/bin/до")) + QStringLiteral(" ");
    t.execute_before_cmd = QStringLiteral(" -a <-dir> ; 'q' \"w\"\n ");
    t.execute_before_dir = QStringLiteral("\t/tmp/каталог ");
    t.do_after = 1;
    t.execute_after = awkward(QStringLiteral("/usr/bin/после"));
    t.execute_after_cmd = QStringLiteral("  --x;y ");
    t.execute_after_dir = QStringLiteral("/var/tmp\n");
    t.cmp_md5 = 1;
    t.noRecursive = true;
    t.index = 1;
    // The lists get 2, 1 and 3 entries with different texts, so lists swapped on the way in or out
    // would not compare equal. fillModel replaces what a model held before, which later tests rely
    // on when they change a list.
    TestSupport::fillModel(ext, {{awkward(QStringLiteral("*.тмп")), 1}, {QStringLiteral("*.bak"), 2}});
    TestSupport::fillModel(files, {{awkward(QStringLiteral("/etc/файл")), 0}});
    TestSupport::fillModel(
        dirs, {{QStringLiteral("/var/log"), 2}, {awkward(QStringLiteral("/opt/папка")), 1}, {QStringLiteral("/x"), 0}});
    return t;
}

// The list is taken by value, so the caller's own list keeps its order.
Entries reversed(Entries e)
{
    std::reverse(e.begin(), e.end());
    return e;
}

} // namespace

// Saves tasks and schedules through TaskRecords and ScheduleRecords, reads them back and compares.
// Qt Test calls init before and cleanup after every test function and every data row, so each row
// starts with an empty task table. Error texts are collected in m_error and m_listError. Where a
// case needs data that the record classes cannot write, or a statement that fails, the test
// changes the database directly through TestSupport::exec.
class TestTaskRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void copyTaskRoundTripsEveryField();
    void readTrimsAllButTheProgramFields_data();
    void readTrimsAllButTheProgramFields();
    void sourcesKeepEmptyParts_data();
    void sourcesKeepEmptyParts();
    void nullSourcesLeaveTheCallersList();
    void listsReadReversedAndSavedAsShown_data();
    void listsReadReversedAndSavedAsShown();
    void noFilterEntries();
    void sizeLimitReadAs64Bit_data();
    void sizeLimitReadAs64Bit();
    void noRecursiveReadAsBool_data();
    void noRecursiveReadAsBool();
    void missingTaskReadsEmpty();
    void updateRewritesTaskAndLists();
    void failingListRowStoresNothing_data();
    void failingListRowStoresNothing();
    void scriptAndKindRead();
    void scheduleRoundTrip();
    void scheduleReadWithoutRow();
    void replaceAllWritesEveryTask();
    void lastRunStamp();
    void passReadsWhatEachTaskReads();
    void planItems();
    void failingStatements_data();
    void failingStatements();
    void insertJoinsTheCallersTransaction();

private:
    // A new object is made for every call, so a setting made on one, such as
    // setInCallersTransaction, does not reach the next. A test that needs such a setting must keep
    // its own object.
    TaskRecords records() { return TaskRecords(); }
    ScheduleRecords schedules() { return ScheduleRecords(); }
    // The stored script, or "<failed>" when the read failed.
    QString scriptOf(qint64 id)
    {
        QString script;
        // A task that does not exist gives an empty text here and not "<failed>", because the read
        // itself succeeds.
        return records().readScript(id, script, &m_error) ? script : QStringLiteral("<failed>");
    }
    qint64 insertScript(const QString& name, const QString& text);

    std::unique_ptr<QTemporaryDir> m_dir;
    // What the last failing operation reported; a successful one leaves both as they were.
    QString m_error;
    // Receives the driver's report when a statement for one of the lists fails. When the statement
    // for the task record itself fails, it stays empty and only m_error is filled.
    QString m_listError;
};

void TestTaskRecords::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
}

void TestTaskRecords::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString path = m_dir->path() + QStringLiteral("/RUZU.FDB");
    const QString error = TestSupport::createDatabase(path);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(TestSupport::openDefault(path));
    // Qt Test runs all test functions on the same object, so a text left by one failing case would
    // still be here in the next. Tests that expect both to be empty depend on this.
    m_error.clear();
    m_listError.clear();
}

void TestTaskRecords::cleanup()
{
    // The database file lies in the temporary directory, so the connection must be closed before
    // the directory is deleted.
    TestSupport::closeDefault();
    m_dir.reset();
}

qint64 TestTaskRecords::insertScript(const QString& name, const QString& text)
{
    // The 2 is the task kind: readTaskKind reports such a task as Script, and readCopyTask returns
    // the number in index.
    return records().insertScript(name, text, 2, &m_error);
}

void TestTaskRecords::copyTaskRoundTripsEveryField()
{
    QStandardItemModel ext, files, dirs;
    // The parameters hold only pointers to the three models, so the models must be declared before
    // them and stay alive until the last save.
    const CopyTaskParams in = fullTask(&ext, &files, &dirs);
    const qint64 id = records().insertCopyTask(in, &m_error, &m_listError);
    QVERIFY(id > 0);

    // Reading gets its own models, because it empties the ones it is given. With the models of the
    // saved task, the entries to compare against would be lost.
    QStandardItemModel e2, f2, d2;
    CopyTaskParams out;
    out.ext = &e2;
    out.files = &f2;
    out.dirs = &d2;
    QVERIFY(records().readCopyTask(id, out, &m_error));
    QCOMPARE(out.taskname, in.taskname);
    // Joining and splitting at the line feed repeats what storage does to the list. The three
    // saved entries become four here, since the first one contains a line feed itself.
    QCOMPARE(out.sourcefilesnames, in.sourcefilesnames.join(QLatin1Char('\n')).split(QLatin1Char('\n')));
    QCOMPARE(out.destdir, in.destdir);
    QCOMPARE(out.create_add_dir, 1);
    QCOMPARE(out.name_add_dir, in.name_add_dir);
    QCOMPARE(out.docleardest, 1);
    QCOMPARE(out.notrewrite, 1);
    QCOMPARE(out.reWrite, 1);
    QCOMPARE(out.exDate, 1);
    QCOMPARE(out.ex_Date_Copy, in.ex_Date_Copy);
    QCOMPARE(out.condition, 3);
    QCOMPARE(out.exSize, 1);
    QCOMPARE(out.condition_2, 2);
    QCOMPARE(out.ex_Size_Copy, QStringLiteral("5000000000"));
    QCOMPARE(out.sizeCombo, 3);
    QCOMPARE(out.do_before, 1);
    QCOMPARE(out.execute_before, in.execute_before);
    QCOMPARE(out.execute_before_cmd, in.execute_before_cmd);
    QCOMPARE(out.execute_before_dir, in.execute_before_dir);
    QCOMPARE(out.do_after, 1);
    QCOMPARE(out.execute_after, in.execute_after);
    QCOMPARE(out.execute_after_cmd, in.execute_after_cmd);
    QCOMPARE(out.execute_after_dir, in.execute_after_dir);
    QCOMPARE(out.cmp_md5, 1);
    QCOMPARE(out.noRecursive, true);
    QCOMPARE(out.index, 1);
    // The stored order is the order of saving, and readCopyTask returns it backwards. The two
    // extensions saved as "*.тмп…", "*.bak" are thus expected as "*.bak", "*.тмп…".
    QCOMPARE(entriesOf(&e2), reversed(entriesOf(&ext)));
    QCOMPARE(entriesOf(&f2), reversed(entriesOf(&files)));
    QCOMPARE(entriesOf(&d2), reversed(entriesOf(&dirs)));
    QCOMPARE(e2.columnCount(), 2);
    QCOMPARE(records().readTaskKind(id, &m_error), TaskKind::Copy);
    QCOMPARE(m_error, QString());
    QCOMPARE(m_listError, QString());
}

void TestTaskRecords::readTrimsAllButTheProgramFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("trimmed");
    for (const char* f : {"taskname", "destdir", "name_add_dir", "ex_Date_Copy"})
        QTest::newRow(f) << QString::fromLatin1(f) << true;
    // These six fields come back exactly as saved, outer blanks included, while the four above
    // lose them.
    for (const char* f : {"execute_before", "execute_before_cmd", "execute_before_dir", "execute_after",
                          "execute_after_cmd", "execute_after_dir"})
        QTest::newRow(f) << QString::fromLatin1(f) << false;
}

void TestTaskRecords::readTrimsAllButTheProgramFields()
{
    QFETCH(QString, field);
    QFETCH(bool, trimmed);
    // The ends hold spaces, a tab and a line feed, so removing only spaces would not pass as
    // trimmed. A trimmed field reads "значение; 'x'", with the blank inside kept.
    const QString stored = QStringLiteral("  \tзначение; 'x'\n ");
    CopyTaskParams in;
    // This array, names and read below must list the fields in the same order, because one index
    // picks the entry from all three. A new field has to be added to each at the same place.
    QString* const fields[] = {&in.taskname,           &in.destdir,        &in.name_add_dir,
                               &in.ex_Date_Copy,       &in.execute_before, &in.execute_before_cmd,
                               &in.execute_before_dir, &in.execute_after,  &in.execute_after_cmd,
                               &in.execute_after_dir};
    const QStringList names{QStringLiteral("taskname"),           QStringLiteral("destdir"),
                            QStringLiteral("name_add_dir"),       QStringLiteral("ex_Date_Copy"),
                            QStringLiteral("execute_before"),     QStringLiteral("execute_before_cmd"),
                            QStringLiteral("execute_before_dir"), QStringLiteral("execute_after"),
                            QStringLiteral("execute_after_cmd"),  QStringLiteral("execute_after_dir")};
    const int which = names.indexOf(field);
    // indexOf gives -1 for a name that is not in the list, which would address memory before the
    // array.
    QVERIFY(which >= 0);
    *fields[which] = stored;
    const qint64 id = records().insertCopyTask(in, &m_error, &m_listError);
    QVERIFY(id > 0);

    CopyTaskParams out;
    QString* const read[] = {&out.taskname,           &out.destdir,        &out.name_add_dir,
                             &out.ex_Date_Copy,       &out.execute_before, &out.execute_before_cmd,
                             &out.execute_before_dir, &out.execute_after,  &out.execute_after_cmd,
                             &out.execute_after_dir};
    QVERIFY(records().readCopyTask(id, out, &m_error));
    QCOMPARE(*read[which], trimmed ? stored.trimmed() : stored);
}

void TestTaskRecords::sourcesKeepEmptyParts_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("readBack");
    // Empty entries between others count: joined, this list is "/a", an empty line and "/c", and
    // splitting must not skip the empty part.
    const QStringList middle{QStringLiteral("/a"), QString(), QStringLiteral("/c")};
    QTest::newRow("empty middle source") << middle << middle;
    QTest::newRow("two empty in the middle")
        << QStringList{QStringLiteral("/a"), QString(), QString(), QStringLiteral("/d")}
        << QStringList{QStringLiteral("/a"), QString(), QString(), QStringLiteral("/d")};
    QTest::newRow("one source") << QStringList{QStringLiteral("/один")} << QStringList{QStringLiteral("/один")};
    QTest::newRow("awkward texts") << QStringList{QStringLiteral("/x 'q'; \"w\""), QStringLiteral("/Ёлка")}
                                   << QStringList{QStringLiteral("/x 'q'; \"w\""), QStringLiteral("/Ёлка")};
    // The sources are stored as one text with a line feed between entries.
    QTest::newRow("line feed inside an entry")
        << QStringList{QStringLiteral("/a\n/b")} << QStringList{QStringLiteral("/a"), QStringLiteral("/b")};
    // Joined, the text starts with two blanks and ends with two. They are dropped on reading, so
    // outer blanks of the first and last source do not survive, unlike empty entries in the
    // middle.
    QTest::newRow("blanks around the whole text") << QStringList{QStringLiteral("  /a"), QStringLiteral("/b  ")}
                                                  << QStringList{QStringLiteral("/a"), QStringLiteral("/b")};
}

void TestTaskRecords::sourcesKeepEmptyParts()
{
    QFETCH(QStringList, sources);
    QFETCH(QStringList, readBack);
    CopyTaskParams in;
    in.sourcefilesnames = sources;
    const qint64 id = records().insertCopyTask(in, &m_error, &m_listError);
    QVERIFY(id > 0);
    CopyTaskParams out;
    QVERIFY(records().readCopyTask(id, out, &m_error));
    QCOMPARE(out.sourcefilesnames, readBack);
}

void TestTaskRecords::nullSourcesLeaveTheCallersList()
{
    CopyTaskParams in;
    in.sourcefilesnames = QStringList{QStringLiteral("/stored")};
    const qint64 id = records().insertCopyTask(in, &m_error, &m_listError);
    QVERIFY(id > 0);
    QCOMPARE(TestSupport::exec(QStringLiteral("UPDATE TASKS SET SOURCES = NULL WHERE ID = %1").arg(id)), QString());
    CopyTaskParams out;
    // A NULL column leaves the caller's list alone instead of clearing it. Code that uses one
    // parameter object for several reads would therefore keep the sources of the task read before.
    out.sourcefilesnames = QStringList{QStringLiteral("/callers"), QStringLiteral("/list")};
    QVERIFY(records().readCopyTask(id, out, &m_error));
    QCOMPARE(out.sourcefilesnames, (QStringList{QStringLiteral("/callers"), QStringLiteral("/list")}));
}

void TestTaskRecords::listsReadReversedAndSavedAsShown_data()
{
    QTest::addColumn<int>("kind");
    // The data column has type int, so the enum value is converted here. The test uses the number
    // as an array index.
    QTest::newRow("ext") << int(TaskRecords::ListKind::Extensions);
    QTest::newRow("files") << int(TaskRecords::ListKind::Files);
    QTest::newRow("dirs") << int(TaskRecords::ListKind::Dirs);
}

void TestTaskRecords::listsReadReversedAndSavedAsShown()
{
    QFETCH(int, kind);
    // The index is the ListKind value, so the procedures here and the models below must follow the
    // enum: 0 extensions, 1 files, 2 directories.
    const QString get[] = {QStringLiteral("GET_EXT"), QStringLiteral("GET_FILES"), QStringLiteral("GET_DIRS")};
    const Entries xyz{{QStringLiteral("x"), 0}, {QStringLiteral("y"), 1}, {QStringLiteral("z"), 2}};
    const Entries zyx = reversed(xyz);

    QStandardItemModel models[3];
    TestSupport::fillModel(&models[kind], xyz);
    CopyTaskParams in;
    in.ext = &models[0];
    in.files = &models[1];
    in.dirs = &models[2];
    const qint64 id = records().insertCopyTask(in, &m_error, &m_listError);
    QVERIFY(id > 0);
    // The procedure returns the entries in the order they were saved, x, y, z. The reversal seen
    // below therefore comes from readCopyTask and not from storage.
    QCOMPARE(storedList(get[kind], id), xyz);

    QStandardItemModel read[3];
    CopyTaskParams out;
    out.ext = &read[0];
    out.files = &read[1];
    out.dirs = &read[2];
    QVERIFY(records().readCopyTask(id, out, &m_error));
    QCOMPARE(entriesOf(&read[kind]), zyx);
    // Only one list was filled, so an entry that shows up in another one was stored or read under
    // the wrong kind.
    for (int other = 0; other < 3; ++other) {
        if (other != kind)
            QCOMPARE(read[other].rowCount(), 0);
    }

    // Saving what was read, as a copy does, stores the shown order.
    const qint64 copy = records().insertCopyTask(out, &m_error, &m_listError);
    // The copy is stored as z, y, x. Since reading reverses again, a read of the copy would show
    // x, y, z: each round of reading and saving turns the order around.
    QVERIFY(copy > 0);
    QCOMPARE(storedList(get[kind], copy), zyx);
}

void TestTaskRecords::noFilterEntries()
{
    QStandardItemModel ext, files, dirs;
    CopyTaskParams in;
    in.ext = &ext;
    in.files = &files;
    in.dirs = &dirs;
    // Models without rows are valid input and store no entries. The check with the procedures
    // looks at storage directly, without the reader.
    const qint64 id = records().insertCopyTask(in, &m_error, &m_listError);
    QVERIFY(id > 0);
    for (const QString& p : {QStringLiteral("GET_EXT"), QStringLiteral("GET_FILES"), QStringLiteral("GET_DIRS")})
        QCOMPARE(storedList(p, id), Entries());

    // Holders that still carry rows are emptied.
    QStandardItemModel e2, f2, d2;
    TestSupport::fillModel(&e2, {{QStringLiteral("old"), 1}});
    TestSupport::fillModel(&f2, {{QStringLiteral("old"), 1}});
    // Five columns instead of two, so the test also sees that reading resets the column count and
    // does not merely remove the rows.
    f2.setColumnCount(5);
    TestSupport::fillModel(&d2, {{QStringLiteral("old"), 1}});
    CopyTaskParams out;
    out.ext = &e2;
    out.files = &f2;
    out.dirs = &d2;
    QVERIFY(records().readCopyTask(id, out, &m_error));
    for (QStandardItemModel* m : {&e2, &f2, &d2}) {
        QCOMPARE(m->rowCount(), 0);
        QCOMPARE(m->columnCount(), 2);
    }
}

void TestTaskRecords::sizeLimitReadAs64Bit_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("beyond 32 bits") << QStringLiteral("5000000000") << QStringLiteral("5000000000");
    // This is 2 to the power of 63 minus 1, the upper end of a signed 64-bit number. One more
    // would no longer fit.
    QTest::newRow("largest 64-bit") << QStringLiteral("9223372036854775807") << QStringLiteral("9223372036854775807");
    // The text passes through a number on its way, so its spelling is not kept: "007" becomes "7".
    QTest::newRow("leading zeros") << QStringLiteral("007") << QStringLiteral("7");
    // An empty limit comes back as "0", so after a read an empty limit and a limit of 0 look the
    // same.
    QTest::newRow("empty") << QString() << QStringLiteral("0");
}

void TestTaskRecords::sizeLimitReadAs64Bit()
{
    QFETCH(QString, stored);
    QFETCH(QString, readBack);
    CopyTaskParams in;
    in.ex_Size_Copy = stored;
    const qint64 id = records().insertCopyTask(in, &m_error, &m_listError);
    QVERIFY(id > 0);
    CopyTaskParams out;
    QVERIFY(records().readCopyTask(id, out, &m_error));
    QCOMPARE(out.ex_Size_Copy, readBack);
}

void TestTaskRecords::noRecursiveReadAsBool_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("readBack");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("1") << 1 << true;
    QTest::newRow("other than 0") << 7 << true;
}

void TestTaskRecords::noRecursiveReadAsBool()
{
    QFETCH(int, column);
    QFETCH(bool, readBack);
    CopyTaskParams in;
    // Both the saved flag and the one in out start as the opposite of the expected value. The test
    // can therefore pass only if the direct update reached the column and the read took it from
    // there.
    in.noRecursive = !readBack;
    const qint64 id = records().insertCopyTask(in, &m_error, &m_listError);
    QVERIFY(id > 0);
    // The column is set by SQL because a bool cannot carry the 7. Any number other than 0 must
    // read as true.
    QCOMPARE(TestSupport::exec(QStringLiteral("UPDATE TASKS SET NORECURSIVE = %1 WHERE ID = %2").arg(column).arg(id)),
             QString());
    CopyTaskParams out;
    out.noRecursive = !readBack;
    QVERIFY(records().readCopyTask(id, out, &m_error));
    QCOMPARE(out.noRecursive, readBack);
}

void TestTaskRecords::missingTaskReadsEmpty()
{
    QStandardItemModel ext;
    TestSupport::fillModel(&ext, {{QStringLiteral("old"), 2}});
    CopyTaskParams out;
    out.taskname = QStringLiteral("before");
    out.sourcefilesnames = QStringList{QStringLiteral("/kept")};
    out.create_add_dir = 1;
    out.noRecursive = true;
    out.execute_after = QStringLiteral("x");
    out.ext = &ext;
    // No row with this id exists in the new database, and that is not an error: the read returns
    // true, sets fields to empty or 0, empties the list and leaves the sources alone. A caller
    // that must tell a missing task from an empty one can ask readTaskKind, which answers None.
    QVERIFY(records().readCopyTask(424242, out, &m_error));
    QCOMPARE(out.taskname, QString());
    QCOMPARE(out.sourcefilesnames, QStringList{QStringLiteral("/kept")});
    QCOMPARE(out.create_add_dir, 0);
    QCOMPARE(out.noRecursive, false);
    QCOMPARE(out.execute_after, QString());
    QCOMPARE(ext.rowCount(), 0);
    QCOMPARE(records().readTaskKind(424242, &m_error), TaskKind::None);
    QCOMPARE(scriptOf(424242), QString());
    QCOMPARE(m_error, QString());
}

void TestTaskRecords::updateRewritesTaskAndLists()
{
    QStandardItemModel ext, files, dirs;
    CopyTaskParams task = fullTask(&ext, &files, &dirs);
    const qint64 id = records().insertCopyTask(task, &m_error, &m_listError);
    // A second task with the same content. If the update or its clearing of lists were not limited
    // to one id, the change would show here.
    const qint64 other = records().insertCopyTask(task, &m_error, &m_listError);
    QVERIFY(id > 0 && other > 0);

    task.taskname = QStringLiteral("Новое имя; 'x'");
    task.noRecursive = false;
    task.ex_Size_Copy = QStringLiteral("12");
    TestSupport::fillModel(&ext, {{QStringLiteral("*.new"), 2}});
    // An empty model must remove the stored entries, so saving replaces a list and does not add to
    // it.
    TestSupport::fillModel(&files, {});
    QVERIFY(records().updateCopyTask(id, task, &m_error, &m_listError));

    CopyTaskParams out;
    QVERIFY(records().readCopyTask(id, out, &m_error));
    QCOMPARE(out.taskname, task.taskname);
    QCOMPARE(out.noRecursive, false);
    QCOMPARE(out.ex_Size_Copy, QStringLiteral("12"));
    QCOMPARE(storedList(QStringLiteral("GET_EXT"), id), (Entries{{QStringLiteral("*.new"), 2}}));
    QCOMPARE(storedList(QStringLiteral("GET_FILES"), id), Entries());
    // The directories were not changed, yet they are saved again with the rest. Three entries
    // before and the same three after show that this does not double them.
    QCOMPARE(storedList(QStringLiteral("GET_DIRS"), id), entriesOf(&dirs));
    // The other task's lists are not touched.
    QCOMPARE(storedList(QStringLiteral("GET_EXT"), other).size(), 2);
    QCOMPARE(storedList(QStringLiteral("GET_FILES"), other).size(), 1);
}

void TestTaskRecords::failingListRowStoresNothing_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<int>("failingList"); // 0 ext, 1 files, 2 dirs
    QTest::addColumn<QString>("tooLong");
    // 9000 characters are well above the 4096 bytes that the column holds.
    const QString far(9000, QLatin1Char('x'));
    QTest::newRow("new task, first list") << false << 0 << far;
    QTest::newRow("new task, last list") << false << 2 << far;
    QTest::newRow("edited task, first list") << true << 0 << far;
    QTest::newRow("edited task, middle list") << true << 1 << far;
    QTest::newRow("edited task, last list") << true << 2 << far;
    // Fewer characters than the column's 4096 bytes, but more bytes in UTF-8.
    QTest::newRow("edited task, one byte too many") << true << 1 << QString(2048, QChar(0x0436)) + QLatin1Char('x');
}

void TestTaskRecords::failingListRowStoresNothing()
{
    QFETCH(bool, editing);
    QFETCH(int, failingList);
    QFETCH(QString, tooLong);
    QStandardItemModel ext, files, dirs;
    CopyTaskParams task = fullTask(&ext, &files, &dirs);
    // This first save is needed in both modes. An edit needs a stored task to work on, and a
    // failed new task must leave this one as the only row.
    const qint64 id = records().insertCopyTask(task, &m_error, &m_listError);
    QVERIFY(id > 0);
    const Entries oldExt = storedList(QStringLiteral("GET_EXT"), id);
    const Entries oldFiles = storedList(QStringLiteral("GET_FILES"), id);
    const Entries oldDirs = storedList(QStringLiteral("GET_DIRS"), id);
    const QString oldName = task.taskname;
    const QString oldDestination = task.destdir;

    // An entry longer than the column holds fails in the middle of its list.
    QStandardItemModel* failing = failingList == 0 ? &ext : failingList == 1 ? &files : &dirs;
    // The bad entry stands between two good ones. The first is accepted before the failure, so it
    // shows whether work already done is undone.
    TestSupport::fillModel(failing, {{QStringLiteral("/ok"), 1}, {tooLong, 0}, {QStringLiteral("/after"), 2}});
    // A second list and two fields of the record change as well. If the save were not undone as a
    // whole, one of these changes would remain stored.
    TestSupport::fillModel(failingList == 0 ? &files : &ext, {{QStringLiteral("/new"), 0}});
    task.taskname = QStringLiteral("Новое имя");
    task.destdir = QStringLiteral("/новый");

    if (editing) {
        // The general message names the procedure of the task record although a list row failed.
        // The actual cause is in m_listError, so both texts are needed to understand such a
        // failure.
        QVERIFY(!records().updateCopyTask(id, task, &m_error, &m_listError));
        QCOMPARE(m_error, QStringLiteral("Ошибка обновления данных (Хранимая процедура UPDATE_DATA). "));
    } else {
        // A failed insert returns -1 in place of an id.
        QCOMPARE(records().insertCopyTask(task, &m_error, &m_listError), qint64(-1));
        QCOMPARE(m_error, QStringLiteral("Ошибка добавления данных. (Хранимая процедура INSERT_NEW_RECORD)"));
    }
    // The failing row's driver report, with the driver's text after the prefix.
    QVERIFY2(m_listError.startsWith(QStringLiteral("Ошибка выполнения запроса. "))
                 && m_listError.size() > QStringLiteral("Ошибка выполнения запроса. ").size(),
             qPrintable(m_listError));

    // Nothing of the failed save is stored: no new task, the old record and its lists as they were.
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM TASKS")) && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    // clear releases the finished select before the next statement runs on the same connection.
    q.clear();
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM TASK_LIST_ITEMS")) && q.next());
    // fullTask stores 2, 1 and 3 list entries, so 6 rows are expected. A row left over from the
    // failed save would raise the number, even if it belonged to no task.
    QCOMPARE(q.value(0).toInt(), oldExt.size() + oldFiles.size() + oldDirs.size());
    q.clear();
    CopyTaskParams out;
    QVERIFY(records().readCopyTask(id, out, &m_error));
    QCOMPARE(out.taskname, oldName);
    QCOMPARE(out.destdir, oldDestination);
    QCOMPARE(storedList(QStringLiteral("GET_EXT"), id), oldExt);
    QCOMPARE(storedList(QStringLiteral("GET_FILES"), id), oldFiles);
    QCOMPARE(storedList(QStringLiteral("GET_DIRS"), id), oldDirs);

    // The connection is usable afterwards: the same save without the bad entry goes through whole.
    TestSupport::fillModel(failing, {{QStringLiteral("/ok"), 1}});
    // A successful save does not clear the texts, so the reports of the failure above would still
    // be here.
    m_error.clear();
    m_listError.clear();
    QVERIFY(records().updateCopyTask(id, task, &m_error, &m_listError));
    QCOMPARE(m_error, QString());
    QCOMPARE(m_listError, QString());
    QVERIFY(records().readCopyTask(id, out, &m_error));
    QCOMPARE(out.taskname, QStringLiteral("Новое имя"));
    QCOMPARE(storedList(failingList == 0       ? QStringLiteral("GET_EXT")
                            : failingList == 1 ? QStringLiteral("GET_FILES")
                                               : QStringLiteral("GET_DIRS"),
                        id),
             (Entries{{QStringLiteral("/ok"), 1}}));
}

void TestTaskRecords::scriptAndKindRead()
{
    // The outer blanks are lost on reading, but quotes, semicolons, the blank line and the comment
    // inside must survive.
    const QString script = QStringLiteral("  engine.output('Привет; \"мир\"');\n\n// конец; DROP TABLE TASKS\n  ");
    const qint64 id = insertScript(awkward(QStringLiteral("Скрипт")), script);
    QVERIFY(id > 0);
    QCOMPARE(records().readTaskKind(id, &m_error), TaskKind::Script);
    QCOMPARE(scriptOf(id), script.trimmed());
    QVERIFY(records().updateScript(id, QStringLiteral("Другой"), awkward(QStringLiteral("quit();")), 2, &m_error));
    QCOMPARE(scriptOf(id), awkward(QStringLiteral("quit();")));
    CopyTaskParams out;
    // readCopyTask also accepts the id of a script task and gives its name and kind, here 2 in
    // index.
    QVERIFY(records().readCopyTask(id, out, &m_error));
    QCOMPARE(out.taskname, QStringLiteral("Другой"));
    QCOMPARE(out.index, 2);
}

void TestTaskRecords::scheduleRoundTrip()
{
    const qint64 id = records().insertCopyTask(CopyTaskParams(), &m_error, &m_listError);
    // The values follow the order of the struct's members, with the task id first. A member added
    // or moved in the struct shifts the meaning of all values after it. The mixed ones and zeros
    // help to reveal members that are read from a wrong column.
    ScheduleParams in{id,
                      1,
                      4,
                      1,
                      0,
                      1,
                      0,
                      1,
                      0,
                      1,
                      1,
                      0,
                      0,
                      1,
                      0,
                      0,
                      1,
                      0,
                      0,
                      1,
                      0,
                      1,
                      10080,
                      QStringLiteral("31.12.2026"),
                      QStringLiteral("23:59")};
    QVERIFY(schedules().write(in, &m_error));
    ScheduleParams out;
    // read leaves index alone, so this value must survive. The caller sets it if it needs the task
    // id there. scheduleValues leaves index out, which is why the two schedules can still be
    // compared.
    out.index = 77;
    QVERIFY(schedules().read(id, out, &m_error));
    QCOMPARE(out.index, qint64(77));
    QCOMPARE(ScheduleRecords::scheduleValues(out), ScheduleRecords::scheduleValues(in));
}

void TestTaskRecords::scheduleReadWithoutRow()
{
    // No member starts at 0 or empty, so a member that the read forgets to reset is found by the
    // comparison.
    ScheduleParams out{5,
                       1,
                       2,
                       1,
                       1,
                       1,
                       1,
                       1,
                       1,
                       1,
                       1,
                       1,
                       1,
                       1,
                       1,
                       1,
                       1,
                       1,
                       1,
                       1,
                       1,
                       1,
                       60,
                       QStringLiteral("01.01.2020"),
                       QStringLiteral("10:00")};
    // A missing row counts as success and gives a zeroed schedule. A statement that fails leaves
    // the caller's values as they were, as failingStatements checks.
    QVERIFY(schedules().read(999999, out, &m_error));
    ScheduleParams zero;
    zero.index = 5;
    QCOMPARE(ScheduleRecords::scheduleValues(out), ScheduleRecords::scheduleValues(zero));
    QCOMPARE(m_error, QString());
}

void TestTaskRecords::replaceAllWritesEveryTask()
{
    const qint64 a = records().insertCopyTask(CopyTaskParams(), &m_error, &m_listError);
    const qint64 b = insertScript(QStringLiteral("b"), QStringLiteral("x"));
    // The index of -5 belongs to no task. replaceAll does not go by it: the copy task and the
    // script task both get this schedule.
    ScheduleParams all{-5,
                       1,
                       1,
                       0,
                       0,
                       0,
                       0,
                       0,
                       1,
                       1,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       1,
                       1,
                       15,
                       QStringLiteral("01.01.2027"),
                       QStringLiteral("08:30")};
    QVERIFY(schedules().replaceAll(all, &m_error));
    for (qint64 id : {a, b}) {
        ScheduleParams out;
        QVERIFY(schedules().read(id, out, &m_error));
        QCOMPARE(ScheduleRecords::scheduleValues(out), ScheduleRecords::scheduleValues(all));
    }
}

void TestTaskRecords::lastRunStamp()
{
    const qint64 a = records().insertCopyTask(CopyTaskParams(), &m_error, &m_listError);
    const qint64 b = records().insertCopyTask(CopyTaskParams(), &m_error, &m_listError);
    auto lastRun = [](qint64 id) {
        QSqlQuery q;
        Sql::run(q, Sql::selectProcedure(QStringLiteral("GET_SCHEDULER_DATA"), 1), {id});
        // Columns count from 0, so 24 is the twenty-fifth. If the statement fails or has no row,
        // the result is an empty text, which then differs from the expected stamp.
        return q.first() ? Sql::text(q, 24) : QString();
    };
    // An id of -1 stamps all tasks. It has to come before the stamp for the second task, which it
    // would otherwise overwrite. The first task keeping this time shows that the second call
    // touched one task alone.
    QVERIFY(schedules().stampLastRun(-1, QDateTime(QDate(2026, 2, 1), QTime(3, 4, 5)), &m_error));
    QVERIFY(schedules().stampLastRun(b, QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)), &m_error));
    // Day, month, year, hour, minute and second are joined by colons and padded with zeros: 1
    // February 2026 at 3:04:05 gives "01:02:2026:03:04:05".
    QCOMPARE(lastRun(a), QStringLiteral("01:02:2026:03:04:05"));
    QCOMPARE(lastRun(b), QStringLiteral("31:12:2026:23:59:58"));
}

// The one read of a scheduler pass answers for every task what its own two reads answer.
void TestTaskRecords::passReadsWhatEachTaskReads()
{
    // The four tasks cover different states: one without a schedule of its own, a script, one with
    // schedule and last run, and one whose kind number has no name.
    const qint64 plain = records().insertCopyTask(CopyTaskParams(), &m_error, &m_listError);
    const qint64 script = insertScript(QStringLiteral("Сценарий"), QStringLiteral("x"));
    const qint64 scheduled = records().insertCopyTask(CopyTaskParams(), &m_error, &m_listError);
    const qint64 oddKind = records().insertCopyTask(CopyTaskParams(), &m_error, &m_listError);
    ScheduleParams s;
    s.index = scheduled;
    s.enable_scheduler = 1;
    s.repeat_type = 2;
    s.day_3 = 1;
    s.month_12 = 1;
    s.repeat_min = 90;
    s.start_date = QStringLiteral("31.12.2026");
    s.start_time = QStringLiteral("23:59");
    QVERIFY(schedules().write(s, &m_error));
    // The struct is used again, so the script's schedule matches the other one except for
    // repeat_type, 4 instead of 2. Rows mixed up between tasks would show in that value.
    s.index = script;
    s.repeat_type = 4;
    QVERIFY(schedules().write(s, &m_error));
    QVERIFY(schedules().stampLastRun(scheduled, QDateTime(QDate(2026, 12, 21), QTime(3, 0, 1)), &m_error));
    // The column holds text, so it can contain something that is not a stamp. Such a text must
    // give an invalid date and time without making the read fail.
    QCOMPARE(TestSupport::exec(QStringLiteral("UPDATE TASKS SET LAST_RUN = 'вчера' WHERE ID = %1").arg(script)),
             QString());
    // A kind number without a name is passed on as 7. It is neither turned into None nor treated
    // as an error.
    QCOMPARE(TestSupport::exec(QStringLiteral("UPDATE TASKS SET TASK_TYPE = 7 WHERE ID = %1").arg(oddKind)),
             QString());

    QHash<qint64, PassRecord> pass;
    QVERIFY(schedules().readPass(pass, &m_error));
    QCOMPARE(pass.size(), 4);
    for (qint64 id : {plain, script, scheduled, oddKind}) {
        // This check must come before the access below, because operator[] adds a default record
        // for an unknown key and the comparison would then run on that.
        QVERIFY(pass.contains(id));
        const PassRecord& record = pass[id];
        ScheduleParams own;
        QDateTime ownLastRun;
        // This form of read also returns the last run, which readPass delivers in the same record.
        QVERIFY(schedules().read(id, own, &ownLastRun, &m_error));
        QCOMPARE(record.kind, records().readTaskKind(id, &m_error));
        QCOMPARE(record.schedule.index, id);
        QCOMPARE(ScheduleRecords::scheduleValues(record.schedule), ScheduleRecords::scheduleValues(own));
        QCOMPARE(record.lastRun, ownLastRun);
    }
    // The comparisons above would also pass if both ways of reading were wrong in the same manner.
    // These fixed values rule that out.
    QCOMPARE(pass[script].kind, TaskKind::Script);
    QCOMPARE(int(pass[oddKind].kind), 7);
    QCOMPARE(pass[scheduled].lastRun, QDateTime(QDate(2026, 12, 21), QTime(3, 0, 1)));
    QVERIFY(!pass[script].lastRun.isValid());
    QCOMPARE(pass[script].schedule.repeat_type, 4);
    QCOMPARE(m_error, QString());
}

void TestTaskRecords::planItems()
{
    CopyTaskParams t;
    // Two tasks share this name, so the plan must list them separately by id. The outer blanks are
    // gone in the result.
    t.taskname = QStringLiteral("  одно имя  ");
    const qint64 a = records().insertCopyTask(t, &m_error, &m_listError);
    const qint64 b = records().insertCopyTask(t, &m_error, &m_listError);
    const qint64 c = insertScript(QStringLiteral("Сценарий"), QStringLiteral("x"));
    QVector<PlanItem> items;
    QVERIFY(schedules().planItems(items, &m_error));
    // The count is checked on the vector, because a map would hide an id that was returned twice.
    QCOMPARE(items.size(), 3);
    QMap<qint64, QString> byId;
    for (const PlanItem& i : items)
        byId.insert(i.taskId, i.name);
    QCOMPARE(byId.value(a), QStringLiteral("одно имя"));
    QCOMPARE(byId.value(b), QStringLiteral("одно имя"));
    QCOMPARE(byId.value(c), QStringLiteral("Сценарий"));
}

void TestTaskRecords::failingStatements_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("listError"); // the start of a failing list statement's report, or empty
    // The messages differ only in their ends, and those ends are compared exactly: some have a
    // full stop, some a full stop and a blank, some neither.
    const QString sel = QStringLiteral("Ошибка выборки данных (Хранимая процедура ");
    const QString upd = QStringLiteral("Ошибка обновления данных (Хранимая процедура ");
    QTest::newRow("GET_DATA") << QStringLiteral("GET_DATA") << sel + QStringLiteral("GET_DATA)") << QString();
    QTest::newRow("GET_EXT") << QStringLiteral("GET_EXT") << sel + QStringLiteral("GET_EXT)") << QString();
    QTest::newRow("GET_FILES") << QStringLiteral("GET_FILES") << sel + QStringLiteral("GET_FILES)") << QString();
    QTest::newRow("GET_DIRS") << QStringLiteral("GET_DIRS") << sel + QStringLiteral("GET_DIRS)") << QString();
    QTest::newRow("GET_TASK_TYPE") << QStringLiteral("GET_TASK_TYPE") << sel + QStringLiteral("GET_TASK_TYPE)")
                                   << QString();
    QTest::newRow("GET_SCRIPT") << QStringLiteral("GET_SCRIPT") << sel + QStringLiteral("GET_SCRIPT)") << QString();
    QTest::newRow("GET_SCHEDULER_DATA") << QStringLiteral("GET_SCHEDULER_DATA")
                                        << sel + QStringLiteral("GET_SCHEDULER_DATA)") << QString();
    QTest::newRow("SET_LAST_RUN_TIME") << QStringLiteral("SET_LAST_RUN_TIME")
                                       << upd + QStringLiteral("SET_LAST_RUN_TIME).") << QString();
    // A failing list statement makes the whole edit fail, so the general message names UPDATE_DATA
    // and the driver's report goes into the second text.
    QTest::newRow("ADD_FILES") << QStringLiteral("ADD_FILES") << upd + QStringLiteral("UPDATE_DATA). ")
                               << QStringLiteral("Ошибка выполнения запроса. ");
    QTest::newRow("INSERT_NEW_RECORD") << QStringLiteral(
        "INSERT_NEW_RECORD") << QStringLiteral("Ошибка добавления данных. (Хранимая процедура INSERT_NEW_RECORD)")
                                       << QString();
    QTest::newRow("UPDATE_DATA") << QStringLiteral("UPDATE_DATA") << upd + QStringLiteral("UPDATE_DATA). ")
                                 << QString();
    QTest::newRow("INSERT_NEW_SCRIPT") << QStringLiteral("INSERT_NEW_SCRIPT")
                                       << upd + QStringLiteral("INSERT_NEW_SCRIPT).") << QString();
    QTest::newRow("EDIT_SCRIPT") << QStringLiteral("EDIT_SCRIPT") << upd + QStringLiteral("EDIT_SCRIPT).") << QString();
    QTest::newRow("SETUP_SCHEDULER") << QStringLiteral("SETUP_SCHEDULER") << upd + QStringLiteral("SETUP_SCHEDULER).")
                                     << QString();
    QTest::newRow("REPLACE_ALL_PARAM") << QStringLiteral("REPLACE_ALL_PARAM")
                                       << upd + QStringLiteral("REPLACE_ALL_PARAM).") << QString();
    QTest::newRow("GET_PLAN_ITEM") << QStringLiteral("GET_PLAN_ITEM") << sel + QStringLiteral("GET_PLAN_ITEM)")
                                   << QString();
}

void TestTaskRecords::failingStatements()
{
    QFETCH(QString, procedure);
    QFETCH(QString, error);
    QFETCH(QString, listError);
    QStandardItemModel ext, files, dirs;
    TestSupport::fillModel(&ext, {{QStringLiteral("*.e"), 1}});
    TestSupport::fillModel(&dirs, {{QStringLiteral("/d"), 2}});
    CopyTaskParams task;
    task.taskname = QStringLiteral("t");
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    // The task is saved while all procedures still exist. Dropping one first would break this
    // preparation instead of the call under test.
    const qint64 id = records().insertCopyTask(task, &m_error, &m_listError);
    QVERIFY(id > 0);
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE ") + procedure), QString());

    QStandardItemModel e2, f2, d2;
    CopyTaskParams out;
    out.taskname = QStringLiteral("unchanged");
    out.ext = &e2;
    out.files = &f2;
    out.dirs = &d2;
    // The old entry shows that planItems empties the vector even when its statement fails.
    QVector<PlanItem> items{{1, QStringLiteral("old")}};
    ScheduleParams schedule;
    schedule.repeat_min = 33;
    // The files are added to the model after the save, so the stored file list is empty. An edit
    // that fails must leave it so.
    TestSupport::fillModel(&files, {{QStringLiteral("/f1"), 0}, {QStringLiteral("/f2"), 1}});

    bool failed = false;
    if (procedure == QLatin1String("GET_DATA")) {
        failed = !records().readCopyTask(id, out, &m_error);
        // The record is read first and nothing is copied when that fails, so the name set before
        // the call remains.
        QCOMPARE(out.taskname, QStringLiteral("unchanged"));
    } else if (procedure.startsWith(QLatin1String("GET_")) && procedure.size() <= 9) {
        // The length separates the list procedures from the others: GET_EXT, GET_DIRS and
        // GET_FILES have 7, 8 and 9 characters, while GET_SCRIPT already has 10. GET_DATA has 8 as
        // well, so its branch must stand before this one.
        failed = !records().readCopyTask(id, out, &m_error);
        // The record is filled before its lists are read. A false result can therefore leave new
        // fields in out together with missing lists, and a caller must not use them as a complete
        // task.
        QCOMPARE(out.taskname, QStringLiteral("t"));
        // The lists after the failing one are not read.
        if (procedure != QLatin1String("GET_DIRS"))
            QCOMPARE(d2.rowCount(), 0);
        if (procedure == QLatin1String("GET_DIRS"))
            QCOMPARE(e2.rowCount(), 1);
    } else if (procedure == QLatin1String("GET_TASK_TYPE")) {
        // Unreadable stands for a failed read, None for a task that does not exist. The two must
        // stay apart.
        failed = records().readTaskKind(id, &m_error) == TaskKind::Unreadable;
    } else if (procedure == QLatin1String("GET_SCRIPT")) {
        failed = scriptOf(id) == QStringLiteral("<failed>");
    } else if (procedure == QLatin1String("GET_SCHEDULER_DATA")) {
        failed = !schedules().read(id, schedule, &m_error);
        // A failed read must not zero the schedule, as it does for a missing row.
        QCOMPARE(schedule.repeat_min, 33);
    } else if (procedure == QLatin1String("SET_LAST_RUN_TIME")) {
        failed = !schedules().stampLastRun(id, QDateTime::currentDateTime(), &m_error);
    } else if (procedure == QLatin1String("ADD_FILES")) {
        // The clear of the file list fails, so the whole edit is undone: record and lists stay as they were.
        TestSupport::fillModel(&ext, {{QStringLiteral("*.changed"), 2}});
        task.taskname = QStringLiteral("changed");
        failed = !records().updateCopyTask(id, task, &m_error, &m_listError);
        QCOMPARE(storedList(QStringLiteral("GET_EXT"), id), (Entries{{QStringLiteral("*.e"), 1}}));
        QCOMPARE(storedList(QStringLiteral("GET_DIRS"), id), (Entries{{QStringLiteral("/d"), 2}}));
        CopyTaskParams stored;
        // Only the procedure that writes the files is gone. Reading still works, so the stored
        // record can be checked after the failed edit.
        QVERIFY(records().readCopyTask(id, stored, &m_error));
        QCOMPARE(stored.taskname, QStringLiteral("t"));
    } else if (procedure == QLatin1String("INSERT_NEW_RECORD")) {
        failed = records().insertCopyTask(task, &m_error, &m_listError) == -1;
    } else if (procedure == QLatin1String("UPDATE_DATA")) {
        failed = !records().updateCopyTask(id, task, &m_error, &m_listError);
        // The lists stay as they were.
        QCOMPARE(storedList(QStringLiteral("GET_FILES"), id), Entries());
    } else if (procedure == QLatin1String("INSERT_NEW_SCRIPT")) {
        failed = records().insertScript(QStringLiteral("s"), QStringLiteral("x"), 2, &m_error) == -1;
    } else if (procedure == QLatin1String("EDIT_SCRIPT")) {
        failed = !records().updateScript(id, QStringLiteral("s"), QStringLiteral("x"), 2, &m_error);
    } else if (procedure == QLatin1String("SETUP_SCHEDULER")) {
        schedule.index = id;
        failed = !schedules().write(schedule, &m_error);
    } else if (procedure == QLatin1String("REPLACE_ALL_PARAM")) {
        failed = !schedules().replaceAll(schedule, &m_error);
    } else if (procedure == QLatin1String("GET_PLAN_ITEM")) {
        failed = !schedules().planItems(items, &m_error);
        // In contrast to the schedule and the record above, the old content does not survive a
        // failure here.
        QVERIFY(items.isEmpty());
    }
    // failed starts as false, so a data row whose procedure has no branch above ends here instead
    // of passing without a check.
    QVERIFY(failed);
    // The branches may read successfully after the failure. This works because a successful call
    // leaves the error text as it was.
    QCOMPARE(m_error, error);
    if (listError.isEmpty()) {
        QCOMPARE(m_listError, QString());
    } else {
        // The driver's text follows.
        QVERIFY2(m_listError.startsWith(listError) && m_listError.size() > listError.size(), qPrintable(m_listError));
    }
}

void TestTaskRecords::insertJoinsTheCallersTransaction()
{
    // This is the default connection, the one init opened and the record classes use. A
    // transaction on another connection would not include their statements.
    QSqlDatabase db = QSqlDatabase::database();
    QStandardItemModel ext;
    TestSupport::fillModel(&ext, {{QStringLiteral("*.e"), 1}});
    CopyTaskParams task;
    task.taskname = QStringLiteral("t");
    task.ext = &ext;
    TaskRecords joined;
    // A named object is needed, since records() makes a new one without this setting. With it,
    // insertCopyTask leaves the start and end of the transaction to the caller.
    joined.setInCallersTransaction(true);
    // Stored tasks and list entries together.
    auto count = [] {
        QSqlQuery q;
        // RDB$DATABASE is Firebird's system table with a single row, so the sum of both counts
        // comes back as one number. A failure gives -1 and cannot be taken for an empty database.
        return q.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM TASKS) + (SELECT COUNT(*) FROM TASK_LIST_ITEMS) "
                                     "FROM RDB$DATABASE"))
                && q.first()
            ? Sql::int32(q, 0)
            : -1;
    };

    QVERIFY(db.transaction());
    // If the insert ended the transaction itself, this task would be committed and the rollback
    // below could no longer remove it. The second insert shows that the transaction is still open
    // after the first.
    QVERIFY(joined.insertCopyTask(task, &m_error) > 0);
    QVERIFY(joined.insertCopyTask(task, &m_error) > 0);
    // Still the caller's to end: its rollback takes both tasks and their entries.
    QVERIFY(db.rollback());
    QCOMPARE(count(), 0);

    QVERIFY(db.transaction());
    const qint64 id = joined.insertCopyTask(task, &m_error);
    QVERIFY(id > 0);
    QVERIFY(db.commit());
    // One task and its one extension entry make 2. The two tasks rolled back before would have
    // added 4 more.
    QCOMPARE(count(), 2);
    CopyTaskParams back;
    // The read uses an ordinary object without the setting, after the commit, so it sees what is
    // really stored.
    QVERIFY(records().readCopyTask(id, back, &m_error));
    QCOMPARE(back.taskname, QStringLiteral("t"));
}

QTEST_MAIN(TestTaskRecords)
#include "TestTaskRecords.moc"
