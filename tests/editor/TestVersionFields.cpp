// The copy page's version rules under the dated sub-folder: the fields and their captions, open only with that
// sub-folder, loaded for the task being edited and sent with each save, stored through the window for an edited and
// a new task, and the preview of the versions the rules as they stand would keep and remove.
#include "RecordingDialogs.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "db/VersionRecords.h"
#include "editor/VersionPreview.h"
#include "editor/add_my_task.h"
#include "mainwindow/TaskTableView.h"
#include "mainwindow/new_scheduller.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

// Drives the copy page in two ways. Most tests work on a bare add_my_task editor that init()
// rebuilds: its page reads rules and version records from in-memory maps through injected reader
// functions, and what it emits on save is collected as strings in m_sent, so no database takes
// part. The last two tests drop that editor and go through new_scheduller and its own editor
// against a database, checking the outcome with VersionRecords::readRules. Dialogs are recorded in
// m_dialogs rather than answered, and several tests clear that list before a click so that its
// first entry belongs to that click.
Q_DECLARE_METATYPE(VersionPolicy)

namespace {

// The arguments follow the order used throughout the tests: link, last, daily, weekly, monthly.
// The strings in m_sent list the values in the same order after the task's id.
VersionPolicy rules(bool link, int last, int daily, int weekly, int monthly)
{
    VersionPolicy p;
    p.link_versions = link;
    p.keep_last = last;
    p.keep_daily = daily;
    p.keep_weekly = weekly;
    p.keep_monthly = monthly;
    return p;
}

// Object names of the four spin boxes, in the order of the count arguments of rules(), so index 0
// is keep_last and index 3 is keep_monthly. With "_label" appended they also name the captions.
// The captions array and show() rely on this order.
const char* const countNames[] = {"keep_last", "keep_daily", "keep_weekly", "keep_monthly"};

// The dated folders of the preview's destination, oldest first, and what lies beside them that is no version.
const QStringList versionFolders{QStringLiteral("30.11.2026"), QStringLiteral("15.12.2026"),
                                 QStringLiteral("16.12.2026"), QStringLiteral("17.12.2026"),
                                 QStringLiteral("18.12.2026"), QStringLiteral("19.12.2026"),
                                 QStringLiteral("20.12.2026"), QStringLiteral("21.12.2026")};

// Keeps the order of the entries, so comparing the result with an expected list checks the sorting
// as well as the membership.
QStringList names(const QVector<VersionPreview::Entry>& entries)
{
    QStringList list;
    for (const VersionPreview::Entry& e : entries)
        list << e.name;
    return list;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function, and around each data row of the
// data-driven ones, so no row sees the maps, dialogs or folders of the one before.
class TestVersionFields : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fieldsUnderTheDatedSubFolder();
    void openOnlyWithTheDatedSubFolder();
    void zeroSaysWhatItMeans();
    void loadedAndSentWithTheSave_data();
    void loadedAndSentWithTheSave();
    void previewLists_data();
    void previewLists();
    void previewBoxThroughThePage();
    void previewOfANewTaskAndOfNoVersions();
    void storedThroughTheWindowAndLoadedAgain();
    void newTaskGetsItsRulesThroughTheWindow();

private:
    // Ends the run with qFatal on a missing widget, because QVERIFY returns without a value and
    // cannot be used in a function that returns one. The search starts at m_editor, so this
    // helper, count(), show() and fillMinimal() must not be called once a test has reset m_editor.
    template <typename T> T* child(const char* name) const
    {
        T* w = m_editor->findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    QSpinBox* count(int i) const { return child<QSpinBox>(countNames[i]); }
    void show(const VersionPolicy& p);
    // Sources and destination of a task that passes every check.
    void fillMinimal();
    // The destination with every version folder, a folder and a file of other names, and a link named as a version.
    QString makeDestination();

    std::unique_ptr<RecordingDialogs> m_dialogs;
    // The editor holds a raw pointer to this clock, so the clock has to outlive m_editor.
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<add_my_task> m_editor;
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Backs the rules reader by task id. An id that is absent yields a default VersionPolicy and
    // still counts as a successful read, which is how a task without rules looks.
    QMap<qint64, VersionPolicy> m_rules;
    QMap<qint64, QVector<StoredVersion>> m_versions;
    // Ids for which both readers fail, the one for rules and the one for version records. The maps
    // may still hold data for such an id; it is not handed out.
    QSet<qint64> m_unreadable;
    // What the page sent, as "<id> <link> <last> <daily> <weekly> <monthly>".
    QStringList m_sent;
};

void TestVersionFields::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    // Relative paths resolve against the build directory from here on. A failure in initTestCase()
    // makes Qt Test skip the test functions.
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

void TestVersionFields::init()
{
    m_dialogs = std::make_unique<RecordingDialogs>();
    // The fixed time is the day after the newest version folder, 21.12.2026, so the results do not
    // depend on the day the tests run.
    m_clock = std::make_unique<TestClock>(QDateTime(QDate(2026, 12, 22), QTime(10, 0)));
    m_editor = std::make_unique<add_my_task>(nullptr, m_clock.get());
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_rules.clear();
    m_versions.clear();
    m_unreadable.clear();
    m_sent.clear();
    CopyTaskPage* page = m_editor->copyPage();
    // The readers look into the maps when they are called, not when they are installed, so a test
    // can fill m_rules, m_versions or m_unreadable at any point before the page reads.
    page->setVersionRulesReader([this](qint64 taskId, VersionPolicy* policy, QString* error) {
        // On failure only the error is set and the policy is left untouched, so the page has to
        // cope without any rules from the reader.
        if (m_unreadable.contains(taskId)) {
            *error = QStringLiteral("no procedure");
            return false;
        }
        *policy = m_rules.value(taskId);
        return true;
    });
    page->setVersionsReader([this](qint64 taskId, QVector<StoredVersion>* versions, QString* error) {
        if (m_unreadable.contains(taskId)) {
            *error = QStringLiteral("Ошибка выборки данных (Хранимая процедура GET_TASK_VERSIONS)");
            return false;
        }
        *versions = m_versions.value(taskId);
        return true;
    });
    connect(page, &CopyTaskPage::versionsToStore, this, [this](qint64 taskId, const VersionPolicy& p) {
        // The bool is written as 1 or 0. For example, task 12 with rules(false, 3, 0, 4, 9999)
        // becomes "12 0 3 0 4 9999".
        m_sent << QStringLiteral("%1 %2 %3 %4 %5 %6")
                      .arg(taskId)
                      .arg(p.link_versions)
                      .arg(p.keep_last)
                      .arg(p.keep_daily)
                      .arg(p.keep_weekly)
                      .arg(p.keep_monthly);
    });
}

void TestVersionFields::cleanup()
{
    // The editor goes before the clock it points to. In the tests through the window it is already
    // null here, and resetting it again does nothing.
    m_editor.reset();
    m_clock.reset();
    m_dialogs.reset();
    m_tmp.reset();
}

// Enters the values through the widgets, as a user would, without touching m_rules. A QSpinBox
// clamps to its range, so a count above VersionRecords::maxCount would not arrive as given.
void TestVersionFields::show(const VersionPolicy& p)
{
    child<QCheckBox>("link_versions")->setChecked(p.link_versions);
    count(0)->setValue(p.keep_last);
    count(1)->setValue(p.keep_daily);
    count(2)->setValue(p.keep_weekly);
    count(3)->setValue(p.keep_monthly);
}

// Only enters paths; neither /src nor /dst is created here. The dated sub-folder is left alone, so
// tests that need the version fields open tick create_add_dir themselves.
void TestVersionFields::fillMinimal()
{
    child<QLineEdit>("task_name")->setText(QStringLiteral("Задание"));
    child<QListWidget>("list_files_and_dirs")->addItem(m_tmp->path() + QStringLiteral("/src"));
    child<QLineEdit>("dest_Edit")->setText(m_tmp->path() + QStringLiteral("/dst"));
    m_editor->showPage(add_my_task::CopyPage);
}

// Returns the path without a trailing slash. Exactly the eight names in versionFolders may count
// as versions; "1.12.2026" is a decoy because its day has one digit where dd needs two.
QString TestVersionFields::makeDestination()
{
    const QString dest = m_tmp->path() + QStringLiteral("/dst");
    for (const QString& name : versionFolders + QStringList{QStringLiteral("старое"), QStringLiteral("1.12.2026")})
        QDir().mkpath(dest + QLatin1Char('/') + name);
    // The name is a valid date but belongs to a plain file, so a check of the name alone would
    // count a ninth version.
    TestSupport::writeFile(dest + QStringLiteral("/22.12.2026"), "a file");
    // The link leads to a real version folder and has a later date than any of them. If it were
    // followed, it would add a version and take the newest slot from 21.12.2026.
    QFile::link(dest + QStringLiteral("/20.12.2026"), dest + QStringLiteral("/23.12.2026"));
    return dest;
}

void TestVersionFields::fieldsUnderTheDatedSubFolder()
{
    m_editor->showPage(add_my_task::CopyPage);
    m_editor->show();
    // The vertical positions compared below are only meaningful once the window has been shown and
    // its layout has placed the widgets.
    QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
    auto* box = child<QGroupBox>("groupBox_5");
    // The search starts at the group box instead of the editor, so it also proves that the field
    // lies inside that box. The spin boxes, labels and preview button are looked up the same way.
    auto* link = box->findChild<QCheckBox*>(QStringLiteral("link_versions"));
    QVERIFY(link);
    QCOMPARE(link->text(), QStringLiteral("Неизменённые файлы — ссылки на предыдущую версию"));
    QVERIFY(!link->toolTip().isEmpty());
    const char* captions[] = {"Хранить последних версий", "по одной в день, дней", "по одной в неделю, недель",
                              "по одной в месяц, месяцев"};
    for (int i = 0; i < 4; ++i) {
        auto* spin = box->findChild<QSpinBox*>(QLatin1String(countNames[i]));
        QVERIFY(spin);
        auto* label = box->findChild<QLabel*>(QLatin1String(countNames[i]) + QStringLiteral("_label"));
        QVERIFY(label);
        QCOMPARE(label->text(), QString::fromUtf8(captions[i]));
        QCOMPARE(label->buddy(), spin);
        QCOMPARE(spin->minimum(), 0);
        QCOMPARE(spin->maximum(), VersionRecords::maxCount);
        QVERIFY(spin->toolTip().contains(QStringLiteral("0 — правило не действует")));
        // Below the dated sub-folder's row, above the clearing.
        QVERIFY(spin->mapTo(box, QPoint()).y() > child<QCheckBox>("create_add_dir")->mapTo(box, QPoint()).y());
        // Both positions are mapped into the group box, so the comparison holds even when the
        // widgets have different direct parents.
        QVERIFY(spin->mapTo(box, QPoint()).y() < child<QCheckBox>("clearDest")->mapTo(box, QPoint()).y());
    }
    auto* preview = box->findChild<QPushButton*>(QStringLiteral("versions_preview"));
    QVERIFY(preview);
    QCOMPARE(preview->text(), QStringLiteral("Какие версии останутся…"));
    QVERIFY(!preview->toolTip().isEmpty());
    // A new task keeps every version.
    QCOMPARE(m_editor->copyPage()->shownVersions(), VersionPolicy());
}

void TestVersionFields::openOnlyWithTheDatedSubFolder()
{
    // Gathers ten widgets: the link switch, the preview button, and four spin boxes with their
    // captions.
    const auto fields = [this] {
        QList<QWidget*> all{child<QCheckBox>("link_versions"), child<QPushButton>("versions_preview")};
        // The temporary byte array with the label's name lives until the end of the full
        // expression, so the pointer passed to child() stays valid during the lookup.
        for (int i = 0; i < 4; ++i)
            all << count(i) << child<QLabel>(QByteArray(QByteArray(countNames[i]) + "_label").constData());
        return all;
    };
    // True only when each widget is in the requested state. allEnabled(false) therefore means that
    // every one is disabled, which is stricter than "not all are enabled".
    const auto allEnabled = [&](bool on) {
        for (QWidget* w : fields()) {
            if (w->isEnabled() != on)
                return false;
        }
        return true;
    };
    QVERIFY(allEnabled(false));
    child<QCheckBox>("create_add_dir")->setChecked(true);
    QVERIFY(allEnabled(true));
    child<QCheckBox>("create_add_dir")->setChecked(false);
    QVERIFY(allEnabled(false));
    // Rules that could not be read stay closed with the sub-folder too, and a reset opens them for a new task.
    m_unreadable << 5;
    // The box is ticked before the load, so the fields are open at that moment and the failed read
    // has to close them again.
    child<QCheckBox>("create_add_dir")->setChecked(true);
    m_editor->copyPage()->loadVersions(5);
    QVERIFY(allEnabled(false));
    QVERIFY(!m_editor->copyPage()->versionsRead());
    m_editor->resetForm();
    // Ticking the box after the reset leaves a remembered read failure as the only thing that
    // could still keep the fields closed.
    child<QCheckBox>("create_add_dir")->setChecked(true);
    QVERIFY(allEnabled(true));
}

void TestVersionFields::zeroSaysWhatItMeans()
{
    for (int i = 0; i < 4; ++i) {
        // QSpinBox shows its special text in place of the number while the value equals the
        // minimum, here 0. That is why text() returns words for 0 and digits for 7.
        QCOMPARE(count(i)->specialValueText(), QStringLiteral("без ограничения"));
        QCOMPARE(count(i)->text(), QStringLiteral("без ограничения"));
    }
    // Once one rule holds, a 0 elsewhere only says that its own rule is not used.
    count(1)->setValue(7);
    QCOMPARE(count(0)->text(), QStringLiteral("не действует"));
    QCOMPARE(count(3)->text(), QStringLiteral("не действует"));
    QCOMPARE(count(1)->text(), QStringLiteral("7"));
    // Setting the last active rule back to 0 has to restore the wording in the other fields too,
    // although their own values never changed.
    count(1)->setValue(0);
    QCOMPARE(count(0)->text(), QStringLiteral("без ограничения"));
    // The link switch is no rule of what is kept.
    child<QCheckBox>("link_versions")->setChecked(true);
    QCOMPARE(count(2)->text(), QStringLiteral("без ограничения"));
}

void TestVersionFields::loadedAndSentWithTheSave_data()
{
    // "stored" is what the reader holds for the task, "readable" decides whether the reader
    // succeeds, "changed" is typed into the form before saving, and "sent" is the expected content
    // of m_sent. The column types must match those in QFETCH exactly.
    QTest::addColumn<qint64>("taskId");
    QTest::addColumn<VersionPolicy>("stored");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<VersionPolicy>("changed");
    QTest::addColumn<QStringList>("sent");
    // Changes a value in each direction: the link switch goes off, daily drops from 7 to 0 and
    // monthly rises from 12 to 9999, while last and weekly stay and must still be sent.
    QTest::newRow("an edited task") << qint64(12) << rules(true, 3, 7, 4, 12) << true << rules(false, 3, 0, 4, 9999)
                                    << QStringList{QStringLiteral("12 0 3 0 4 9999")};
    QTest::newRow("a task without rules") << qint64(13) << VersionPolicy() << true << rules(true, 1, 0, 0, 0)
                                          << QStringList{QStringLiteral("13 1 1 0 0 0")};
    // Rules that could not be read are not stored over, whatever the fields show.
    QTest::newRow("rules unreadable") << qint64(14) << rules(true, 3, 0, 0, 0) << false << rules(true, 2, 0, 0, 0)
                                      << QStringList();
    // A new task sends no TaskId: the window gives its rules to the task its add stored.
    QTest::newRow("a new task") << qint64(0) << VersionPolicy() << true << rules(false, 0, 30, 0, 0)
                                << QStringList{QStringLiteral("0 0 0 30 0 0")};
}

void TestVersionFields::loadedAndSentWithTheSave()
{
    QFETCH(qint64, taskId);
    QFETCH(VersionPolicy, stored);
    QFETCH(bool, readable);
    QFETCH(VersionPolicy, changed);
    QFETCH(QStringList, sent);
    // Stored even for the unreadable row, so that rules(true, 3, 0, 0, 0) exist but must not
    // appear: the form is expected to show the default policy there.
    m_rules.insert(taskId, stored);
    if (!readable)
        m_unreadable << taskId;
    // A task shown before leaves nothing behind.
    m_rules.insert(99, rules(true, 8, 8, 8, 8));
    m_editor->copyPage()->loadVersions(99);
    m_editor->resetForm();
    fillMinimal();
    child<QCheckBox>("create_add_dir")->setChecked(true);
    // Id 0 stands for a new task, which neither enters edit mode nor loads anything. Its default
    // rules must come from the reset alone, after task 99 had filled all four counts with 8.
    if (taskId > 0) {
        m_editor->setEditMode(true);
        m_editor->setEditedTaskId(taskId);
        m_editor->copyPage()->loadVersions(taskId);
    }
    QCOMPARE(m_editor->copyPage()->shownVersions(), readable ? stored : VersionPolicy());
    show(changed);
    // Loading and changing fields must not send anything; only the click on save may.
    QVERIFY(m_sent.isEmpty());
    // Each signal appends a word as it arrives, so the list shows the order of emission. Both the
    // edit and the add signal write "task", which lets one expectation serve edited and new tasks.
    QStringList order;
    connect(m_editor.get(), &add_my_task::edit_and_update, this, [&order] { order << QStringLiteral("task"); });
    connect(m_editor.get(), &add_my_task::add_and_update, this, [&order] { order << QStringLiteral("task"); });
    connect(m_editor->copyPage(), &CopyTaskPage::versionsToStore, this, [&order] { order << QStringLiteral("rules"); });
    child<QPushButton>("save_Button")->click();
    QCOMPARE(m_sent, sent);
    // The rules go after the task they belong to, before the box that says it was saved.
    const QStringList taskOnly{QStringLiteral("task")};
    // With unreadable rules the task itself is still saved, so "task" arrives without "rules".
    QCOMPARE(order, sent.isEmpty() ? taskOnly : taskOnly + QStringList{QStringLiteral("rules")});
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("Сохранение данных"));
}

void TestVersionFields::previewLists_data()
{
    QTest::addColumn<VersionPolicy>("policy");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("removed");
    // The preview lists versions newest first, so the oldest-first constant is reversed once and
    // the expected lists are built from it.
    const QStringList newestFirst{versionFolders.crbegin(), versionFolders.crend()};
    const QStringList failed{QStringLiteral("19.12.2026")};
    // Builds the expected removals: every version folder, newest first, minus the names given.
    // Each row passes its kept names, so the two lists together cover all eight folders.
    const auto all = [&](std::initializer_list<const char*> except) {
        QStringList rest = newestFirst;
        for (const char* name : except)
            rest.removeOne(QLatin1String(name));
        return rest;
    };
    QTest::newRow("no rules keep every version") << VersionPolicy() << failed << newestFirst << QStringList();
    QTest::newRow("linking alone keeps them too") << rules(true, 0, 0, 0, 0) << failed << newestFirst << QStringList();
    // 17 December has no record: it fills no slot and no rule removes it.
    const QString unknown = QStringLiteral("17.12.2026");
    QTest::newRow("the newest two") << rules(false, 2, 0, 0, 0) << failed
                                    << QStringList{QStringLiteral("21.12.2026"), QStringLiteral("20.12.2026"), unknown}
                                    << all({"21.12.2026", "20.12.2026", "17.12.2026"});
    // 19 December failed: it fills no day.
    QTest::newRow("one a day for three days") << rules(false, 0, 3, 0, 0) << failed
                                              << QStringList{QStringLiteral("21.12.2026"), QStringLiteral("20.12.2026"),
                                                             QStringLiteral("18.12.2026"), unknown}
                                              << all({"21.12.2026", "20.12.2026", "18.12.2026", "17.12.2026"});
    // 21.12.2026 is a Monday, so it stands alone in its week. The 20th is the Sunday that ends the
    // week before and is the newest there, so it takes the second slot and the 18th, 16th and 15th
    // go.
    QTest::newRow("one a week for two weeks")
        << rules(false, 0, 0, 2, 0) << failed
        << QStringList{QStringLiteral("21.12.2026"), QStringLiteral("20.12.2026"), unknown}
        << all({"21.12.2026", "20.12.2026", "17.12.2026"});
    // December's slot goes to the 21st and November's to 30.11.2026. The unrecorded 17th sits
    // between them because kept versions are sorted by date, not by the reason they stay.
    QTest::newRow("one a month for two months")
        << rules(false, 0, 0, 0, 2) << failed
        << QStringList{QStringLiteral("21.12.2026"), unknown, QStringLiteral("30.11.2026")}
        << all({"21.12.2026", "17.12.2026", "30.11.2026"});
    // The newest clean version stays whatever the rules say; a newer failed one goes.
    QTest::newRow("the newest run failed")
        << rules(false, 1, 0, 0, 0) << QStringList{QStringLiteral("21.12.2026"), QStringLiteral("19.12.2026")}
        << QStringList{QStringLiteral("20.12.2026"), unknown} << all({"20.12.2026", "17.12.2026"});
}

void TestVersionFields::previewLists()
{
    QFETCH(VersionPolicy, policy);
    QFETCH(QStringList, failed);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, removed);
    const QString dest = makeDestination();
    QVector<StoredVersion> recorded;
    // Every record carries the same time, 1 December. The daily, weekly and monthly rows can only
    // come out as expected if the preview dates a version by its folder name and not by this
    // value.
    const QDateTime when(QDate(2026, 12, 1), QTime(0, 0));
    for (const QString& name : versionFolders) {
        if (name != QLatin1String("17.12.2026"))
            recorded.append({name, when, !failed.contains(name)});
    }
    // Records of folders that are gone from the disk list nothing.
    recorded.append({QStringLiteral("01.01.2026"), when, true});
    VersionPreview preview;
    QString error;
    // The format string decides which folder names count as versions, so it must match the way the
    // names in versionFolders are written.
    QVERIFY2(preview.read(dest, QStringLiteral("dd.MM.yyyy"), policy, recorded, &error), qPrintable(error));
    QCOMPARE(names(preview.kept()), kept);
    QCOMPARE(names(preview.removed()), removed);
    // What the records know of each.
    for (const VersionPreview::Entry& e : preview.kept() + preview.removed()) {
        const VersionPreview::Result expected = e.name == QLatin1String("17.12.2026") ? VersionPreview::Result::Unknown
            : failed.contains(e.name)                                                 ? VersionPreview::Result::Failed
                                                                                      : VersionPreview::Result::Clean;
        // The enum values are compared as integers so that a mismatch prints numbers.
        QCOMPARE(int(e.result), int(expected));
    }
}

void TestVersionFields::previewBoxThroughThePage()
{
    const QString dest = makeDestination();
    const QDateTime when(QDate(2026, 12, 1), QTime(0, 0));
    QVector<StoredVersion> recorded;
    for (const QString& name : versionFolders) {
        if (name != QLatin1String("17.12.2026"))
            recorded.append({name, when, name != QLatin1String("19.12.2026")});
    }
    m_versions.insert(21, recorded);
    m_rules.insert(21, rules(true, 1, 0, 0, 0));
    fillMinimal();
    child<QCheckBox>("create_add_dir")->setChecked(true);
    // Loading alone ties the page to task 21: edit mode is not switched on, yet the preview uses
    // that task's records.
    m_editor->copyPage()->loadVersions(21);
    // The rules as they stand in the form, not as stored; the destination as the job makes it, without its slash.
    count(0)->setValue(2);
    // Two rules now work together. keep_last 2 holds the 21st and 20th, keep_monthly 2 holds the
    // 21st and 30.11.2026, and the 17th stays for lack of a record. That makes four kept, and the
    // 19th, 18th, 16th and 15th are removed.
    count(3)->setValue(2);
    // The added slash must not show up in the dialog, whose expected text uses dest as
    // makeDestination() returned it.
    child<QLineEdit>("dest_Edit")->setText(dest + QStringLiteral("/"));
    child<QPushButton>("versions_preview")->click();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.first().kind, QStringLiteral("information"));
    QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("Какие версии останутся"));
    QVERIFY(m_dialogs->shown.first().hadParent);
    QCOMPARE(m_dialogs->shown.first().text,
             QStringLiteral("Каталог приемника: ") + dest
                 + QStringLiteral("\n"
                                  "Версий: 8, останутся: 4, будут удалены: 4.\n"
                                  "\n"
                                  "Останутся:\n"
                                  "21.12.2026\n"
                                  "20.12.2026\n"
                                  "17.12.2026 — нет записи о запуске, не удаляется\n"
                                  "30.11.2026\n"
                                  "\n"
                                  "Будут удалены:\n"
                                  "19.12.2026 — запуск завершился с ошибками\n"
                                  "18.12.2026\n"
                                  "16.12.2026\n"
                                  "15.12.2026"));
    // Nothing was removed or stored by it.
    for (const QString& name : versionFolders)
        QVERIFY(QFileInfo(dest + QLatin1Char('/') + name).isDir());
    QVERIFY(m_sent.isEmpty());

    // A format of its own finds only its own folders; the records' failure is said instead.
    m_dialogs->shown.clear();
    child<QLineEdit>("additional_dir")->setText(QStringLiteral("yyyy-MM-dd"));
    // The records of task 21 use dotted names, so this folder has none and is kept as unknown even
    // though the 20th itself was recorded.
    QVERIFY(QDir().mkpath(dest + QStringLiteral("/2026-12-20")));
    child<QPushButton>("versions_preview")->click();
    QVERIFY2(m_dialogs->shown.first().text.endsWith(QStringLiteral("Версий: 1, останутся: 1, будут удалены: 0.\n\n"
                                                                   "Останутся:\n"
                                                                   "2026-12-20 — нет записи о запуске, не удаляется")),
             qPrintable(m_dialogs->shown.first().text));
    // Made unreadable only after the rules were loaded, so the failure reaches the preview through
    // the records reader, which is called anew on the click.
    m_unreadable << 21;
    m_dialogs->shown.clear();
    child<QPushButton>("versions_preview")->click();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("Внимание!"));
    QCOMPARE(m_dialogs->shown.first().text,
             QStringLiteral("Ошибка выборки данных (Хранимая процедура GET_TASK_VERSIONS)"));
}

void TestVersionFields::previewOfANewTaskAndOfNoVersions()
{
    const QString dest = makeDestination();
    fillMinimal();
    child<QCheckBox>("create_add_dir")->setChecked(true);
    // A new task has no records of the folders it finds: the rules remove none of them.
    count(0)->setValue(3);
    child<QLineEdit>("dest_Edit")->setText(dest);
    child<QPushButton>("versions_preview")->click();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QVERIFY2(m_dialogs->shown.first().text.contains(QStringLiteral("Версий: 8, останутся: 8, будут удалены: 0.")),
             qPrintable(m_dialogs->shown.first().text));
    // A destination that does not exist yet, and one without versions.
    for (const QString& empty :
         QStringList{m_tmp->path() + QStringLiteral("/нет"), m_tmp->path() + QStringLiteral("/src")}) {
        // Creates the empty /src and leaves the other path absent. Both must give the same
        // message, so a missing destination is not treated as an error.
        QDir().mkpath(m_tmp->path() + QStringLiteral("/src"));
        m_dialogs->shown.clear();
        child<QLineEdit>("dest_Edit")->setText(empty);
        count(0)->setValue(0);
        child<QPushButton>("versions_preview")->click();
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown.first().text,
                 QStringLiteral("Каталог приемника: ") + empty
                     + QStringLiteral("\nВерсий этого задания в каталоге нет."));
    }
    m_dialogs->shown.clear();
    // No destination at all is a case apart from a missing folder and gets its own message.
    child<QLineEdit>("dest_Edit")->clear();
    child<QPushButton>("versions_preview")->click();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.first().text, QStringLiteral("Каталог приемника не задан."));
}

void TestVersionFields::storedThroughTheWindowAndLoadedAgain()
{
    // Declared before the window so that it is destroyed after it: the data folder outlives
    // everything the window has open in it.
    TestSupport::DataHome home;
    QVERIFY(TestSupport::installAppData(home.dataFolder()));
    // The window brings its own editor. From here on widgets are found through that editor, since
    // child() and count() would search the one dropped here.
    m_editor.reset();
    auto window = std::make_unique<new_scheduller>();
    // With the timer stopped, no tick can run between the steps of the test.
    window->interfaceTimer()->stop();
    const qint64 first = TestSupport::addCopyTask(QStringLiteral("А-первое"));
    const qint64 second = TestSupport::addCopyTask(QStringLiteral("Б-второе"));
    QVERIFY(first > 0 && second > 0);
    QString error;
    QVERIFY2(VersionRecords::writeRules(second, rules(false, 4, 0, 0, 6), &error), qPrintable(error));
    // The tasks were added straight to the database after the window was built, so the table has
    // to be filled before rowOf() can find them.
    QVERIFY(window->fillTaskTable());
    TaskTableView* table = window->taskTable();
    // The edit below acts on the table's current row. Rules were written for the second task only,
    // so opening the wrong row would show.
    table->setCurrentCell(table->taskModel()->rowOf(second), 1);
    window->edittsk();
    add_my_task* editor = window->taskEditor();
    QVERIFY(editor->isVisible());
    const auto spin = [editor](int i) { return editor->findChild<QSpinBox*>(QLatin1String(countNames[i])); };
    QCOMPARE(spin(0)->value(), 4);
    QCOMPARE(spin(3)->value(), 6);
    QCOMPARE(editor->copyPage()->shownVersions(), rules(false, 4, 0, 0, 6));

    editor->findChild<QCheckBox*>(QStringLiteral("create_add_dir"))->setChecked(true);
    editor->findChild<QCheckBox*>(QStringLiteral("link_versions"))->setChecked(true);
    // From 4, 0, 0, 6 the form goes to 4, 14, 0, 0 with linking on. The untouched keep_last must
    // survive the save along with the changes.
    spin(1)->setValue(14);
    spin(3)->setValue(0);
    editor->findChild<QPushButton*>(QStringLiteral("save_Button"))->click();
    VersionPolicy stored;
    QVERIFY2(VersionRecords::readRules(second, &stored, &error), qPrintable(error));
    QCOMPARE(stored, rules(true, 4, 14, 0, 0));
    QVERIFY2(VersionRecords::readRules(first, &stored, &error), qPrintable(error));
    QCOMPARE(stored, VersionPolicy());
    // The saved rules come back when the editor opens on the task again, and another task shows its own.
    editor->close();
    table->setCurrentCell(table->taskModel()->rowOf(first), 1);
    window->edittsk();
    QCOMPARE(editor->copyPage()->shownVersions(), VersionPolicy());
    editor->close();
    table->setCurrentCell(table->taskModel()->rowOf(second), 1);
    window->edittsk();
    QCOMPARE(editor->copyPage()->shownVersions(), rules(true, 4, 14, 0, 0));
    // The rule fields are open only with the dated sub-folder, so this also shows that its tick
    // was saved and loaded with the task.
    QVERIFY(spin(1)->isEnabled());
    editor->close();
}

void TestVersionFields::newTaskGetsItsRulesThroughTheWindow()
{
    TestSupport::DataHome home;
    QVERIFY(TestSupport::installAppData(home.dataFolder()));
    m_editor.reset();
    auto window = std::make_unique<new_scheduller>();
    window->interfaceTimer()->stop();
    const qint64 existing = TestSupport::addCopyTask(QStringLiteral("Прежнее"));
    QVERIFY(existing > 0);
    QVERIFY(window->fillTaskTable());
    TaskTableView* table = window->taskTable();
    // An existing task is made current on purpose: if the window gave the new task's rules to the
    // selected row, they would land on this one and the check below would find them.
    table->setCurrentCell(table->taskModel()->rowOf(existing), 1);
    // Enters only the link switch, keep_last and keep_weekly. The policies passed in must leave
    // daily and monthly at 0, or the stored rules would not equal them.
    const auto addWith = [&](const QString& name, const VersionPolicy& p) {
        window->addtsk();
        add_my_task* editor = window->taskEditor();
        editor->showPage(add_my_task::CopyPage);
        editor->findChild<QLineEdit*>(QStringLiteral("task_name"))->setText(name);
        editor->findChild<QListWidget*>(QStringLiteral("list_files_and_dirs"))->addItem(QStringLiteral("/a"));
        editor->findChild<QLineEdit*>(QStringLiteral("dest_Edit"))->setText(QStringLiteral("/b"));
        editor->findChild<QCheckBox*>(QStringLiteral("create_add_dir"))->setChecked(true);
        editor->findChild<QCheckBox*>(QStringLiteral("link_versions"))->setChecked(p.link_versions);
        editor->findChild<QSpinBox*>(QStringLiteral("keep_last"))->setValue(p.keep_last);
        editor->findChild<QSpinBox*>(QStringLiteral("keep_weekly"))->setValue(p.keep_weekly);
        editor->findChild<QPushButton*>(QStringLiteral("save_Button"))->click();
        editor->close();
    };
    addWith(QStringLiteral("Новое"), rules(true, 5, 0, 3, 0));
    QCOMPARE(window->taskTable()->rowCount(), 2);
    // Stays -1 if no second task turns up, which then fails the comparison with the existing id.
    qint64 added = -1;
    for (int row = 0; row < table->taskModel()->rowCount(); ++row) {
        if (table->taskModel()->taskIdAt(row) != existing)
            added = table->taskModel()->taskIdAt(row);
    }
    QVERIFY(added > existing);
    QString error;
    VersionPolicy stored;
    QVERIFY2(VersionRecords::readRules(added, &stored, &error), qPrintable(error));
    QCOMPARE(stored, rules(true, 5, 0, 3, 0));
    QVERIFY2(VersionRecords::readRules(existing, &stored, &error), qPrintable(error));
    QCOMPARE(stored, VersionPolicy());

    // An add the database refuses stores no task, and its rules go to no other task.
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE INSERT_NEW_RECORD")), QString());
    table->setCurrentCell(table->taskModel()->rowOf(existing), 1);
    addWith(QStringLiteral("Отказ"), rules(false, 2, 0, 0, 0));
    QCOMPARE(window->taskTable()->rowCount(), 2);
    // Both tasks are read back, since the refused rules could wrongly reach either the selected
    // task or the one added last.
    for (qint64 id : {existing, added}) {
        VersionPolicy unchanged;
        QVERIFY2(VersionRecords::readRules(id, &unchanged, &error), qPrintable(error));
        QCOMPARE(unchanged, id == existing ? VersionPolicy() : rules(true, 5, 0, 3, 0));
    }
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestVersionFields)
#include "TestVersionFields.moc"
