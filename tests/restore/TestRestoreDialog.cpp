// The restore dialog over a real database and a real backup: its versions, its tree and search, the choice of where
// to restore, and a restore it runs and reports.
#include "RecordingDialogs.h"
#include "RestoreFixture.h"
#include "TestSupport.h"

#include "app/ProgramSettings.h"
#include "db/CopyTaskParams.h"
#include "db/TaskRecords.h"
#include "db/VersionRecords.h"
#include "platform/Clock.h"
#include "restore/VersionTreeModel.h"
#include "restore/gui/RestoreDialog.h"
#include "scheduler/DatabaseRunnerRecords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

using RestoreFixture::put;

// Drives a real RestoreDialog through its widgets, over an embedded database and files in a
// temporary folder. init() gives each test a new folder, runtime directory and database; addTask()
// records a copy task, the test lays out that task's backup by hand under dst, and dialog() loads
// a dialog for it. The tests then set widgets as a user would and read the outcome from labels,
// the tree, the disk and the stored log. cleanup() closes the database before the folder that
// holds it is deleted.
class TestRestoreDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void versionsAndTheirPlaces();
    void searchCheckAndRestoreIntoAFolder();

private:
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    qint64 addTask(bool dated);
    // Answers null when the dialog could not be loaded, so callers check the pointer first.
    std::unique_ptr<RestoreDialog> dialog(qint64 taskId);

    // path() dereferences this, so paths can be built only between init() and cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    ProgramSettings m_settings;
    // Not handed to the dialog; the restore test reads its shown list at the end and expects it to
    // be empty.
    RecordingDialogs m_dialogs;
};

void TestRestoreDialog::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
}

void TestRestoreDialog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path(QStringLiteral("runtime"))));
    // The XDG rules ask for a runtime directory open to its owner alone, so the mode is set before
    // the variable points there.
    QVERIFY(QFile::setPermissions(path(QStringLiteral("runtime")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", path(QStringLiteral("runtime")).toLocal8Bit());
    const QString db = path(QStringLiteral("DIALOG.FDB"));
    const QString error = TestSupport::createDatabase(db);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(TestSupport::openDefault(db));
}

void TestRestoreDialog::cleanup()
{
    // The database file lies in the temporary folder, so it is closed before the folder goes.
    TestSupport::closeDefault();
    m_dir.reset();
}

qint64 TestRestoreDialog::addTask(bool dated)
{
    // The task holds plain pointers to these local models, so they have to live until
    // insertCopyTask() has returned.
    QStandardItemModel ext, files, dirs;
    CopyTaskParams task;
    task.taskname = QStringLiteral("Фото");
    task.sourcefilesnames = QStringList{path(QStringLiteral("src"))};
    task.destdir = path(QStringLiteral("dst"));
    // The flag and the pattern go together: a dated task gets 1 and "yyyy-MM-dd", which matches
    // folders such as 2024-03-01; an undated one gets 0 and no pattern.
    task.create_add_dir = dated ? 1 : 0;
    task.name_add_dir = dated ? QStringLiteral("yyyy-MM-dd") : QString();
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    QString error;
    // The error text is dropped here; a test notices a failed insert by checking that the id is
    // above zero.
    return TaskRecords().insertCopyTask(task, &error);
}

std::unique_ptr<RestoreDialog> TestRestoreDialog::dialog(qint64 taskId)
{
    auto shown
        = std::make_unique<RestoreDialog>(std::make_unique<DatabaseRunnerRecords>(), m_settings, Clock::system());
    QString error;
    // The reason for a failed load goes to the test output, since the caller sees only a null
    // pointer.
    if (!shown->load(taskId, QStringLiteral("Фото"), &error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    return shown;
}

void TestRestoreDialog::versionsAndTheirPlaces()
{
    const qint64 id = addTask(true);
    QVERIFY(id > 0);
    // No backup job runs in this test: two folders whose names fit the task's pattern are enough
    // to be offered as versions.
    QVERIFY(put(path(QStringLiteral("dst/2024-03-01/a.txt")), "старый"));
    QVERIFY(put(path(QStringLiteral("dst/2024-03-02/a.txt")), "новый"));
    QString error;
    // Only the second version gets a record, and its result is false, which is where the date and
    // "Завершено с ошибками" in the label below come from.
    QVERIFY(VersionRecords::storeVersion(id, QStringLiteral("2024-03-02"), QDateTime(QDate(2024, 3, 2), QTime(9, 0)),
                                         false, &error));
    const auto shown = dialog(id);
    QVERIFY(shown);
    QCOMPARE(shown->windowTitle(), QStringLiteral("Восстановление из копии: Фото"));
    QComboBox* versions = shown->versionBox();
    // Two dated folders and the whole destination, which takes index 0.
    QCOMPARE(versions->count(), 3);
    // The newest version comes first, with its date and the result of its run.
    QCOMPARE(versions->currentIndex(), 1);
    QCOMPARE(versions->currentText(), QStringLiteral("2024-03-02 — 02.03.2024 09:00:00 (Завершено с ошибками)"));
    QVERIFY(versions->itemText(0).startsWith(QStringLiteral("Каталог приемника целиком")));
    QVERIFY(shown->newFolderButton()->isChecked());
    QVERIFY(shown->originalPlaceButton()->isEnabled());
    QVERIFY(shown->statusLabel()->text().isEmpty());
    // The suffix a kept file gets is named before the restore.
    QVERIFY(shown->findChildren<QLabel*>().size() > 0);
    // Any label may carry the text, so all are searched. The sought part ends before the time
    // stamp, which follows the system clock here and can't be known beforehand.
    bool named = false;
    for (QLabel* label : shown->findChildren<QLabel*>())
        named = named || label->text().contains(QStringLiteral("«имя.до-восстановления-"));
    QVERIFY(named);
    // The whole destination of dated sub-folders has no one original place.
    versions->setCurrentIndex(0);
    QVERIFY(!shown->originalPlaceButton()->isEnabled());
    // The tree follows the chosen version: at the destination itself the rows are the two dated
    // folders.
    QCOMPARE(shown->treeModel()->rowCount(), 2);
    // Nothing checked, no folder: nothing to start.
    QVERIFY(!shown->startButton()->isEnabled());
    QVERIFY(!shown->stopButton()->isEnabled());
}

void TestRestoreDialog::searchCheckAndRestoreIntoAFolder()
{
    // An undated task keeps its files directly in dst, so the box below offers that one version
    // only.
    const qint64 id = addTask(false);
    QVERIFY(id > 0);
    QVERIFY(put(path(QStringLiteral("dst/отпуск/море.jpg")), "синее", 1500000000));
    QVERIFY(put(path(QStringLiteral("dst/отпуск/горы.jpg")), "высокие", 1500000000));
    QVERIFY(put(path(QStringLiteral("dst/дом.jpg")), "уютный", 1500000000));
    const auto shown = dialog(id);
    QVERIFY(shown);
    QCOMPARE(shown->versionBox()->count(), 1);
    QTreeView* tree = shown->tree();
    // The folder "отпуск" and the file "дом.jpg"; the two pictures count under their folder.
    QCOMPARE(tree->model()->rowCount(), 2);
    // The search finds a name in a folder not opened yet.
    shown->searchField()->setText(QStringLiteral("МОРЕ"));
    // Upper-case "МОРЕ" matches "море.jpg", so case is ignored. The folder stays as the parent of
    // the match, and "дом.jpg" drops out.
    QCOMPARE(tree->model()->rowCount(), 1);
    const QModelIndex folder = tree->model()->index(0, 0);
    // Inside the folder "горы.jpg" is filtered out as well, so row 0 is the match.
    QCOMPARE(tree->model()->rowCount(folder), 1);
    const QModelIndex found = tree->model()->index(0, 0, folder);
    QCOMPARE(found.data(VersionTreeModel::RelativePathRole).toString(), QStringLiteral("отпуск/море.jpg"));
    // Set through the view's own model, because the index came from it.
    QVERIFY(tree->model()->setData(found, Qt::Checked, Qt::CheckStateRole));
    // Clearing the search must keep the check made while it was active; the restore below depends
    // on it.
    shown->searchField()->clear();
    QCOMPARE(tree->model()->rowCount(), 2);

    // A checked file is not enough to start: a target folder is needed too. It need not exist yet,
    // as "назад" is made by the restore.
    QVERIFY(!shown->startButton()->isEnabled());
    shown->folderField()->setText(path(QStringLiteral("назад")));
    QVERIFY(shown->startButton()->isEnabled());
    QTest::mouseClick(shown->startButton(), Qt::LeftButton);
    // The macro keeps processing events while it waits, so the dialog can take in the progress and
    // the end of the restore.
    QTRY_VERIFY_WITH_TIMEOUT(!shown->isRestoring(), 60000);
    QVERIFY2(shown->statusLabel()->text().startsWith(QStringLiteral("Восстановление завершено без ошибок")),
             qPrintable(shown->statusLabel()->text()));
    QCOMPARE(shown->progressBar()->value(), 100);
    // The folder is listed as an entry of its own. "горы.jpg" and "дом.jpg" are absent because
    // only the one file was checked.
    QCOMPARE(RestoreFixture::treeOf(path(QStringLiteral("назад"))).keys(),
             (QStringList{QStringLiteral("отпуск"), QStringLiteral("отпуск/море.jpg")}));
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("назад/отпуск/море.jpg"))), QByteArray("синее"));
    QVERIFY(shown->logList()->count() >= 1);
    QVERIFY(m_dialogs.shown.isEmpty());
    QVERIFY(TestSupport::storedLog(id).startsWith(QStringLiteral("Восстановление из копии: Задание «Фото»")));
}

// The dialog is made of widgets, so this test needs the full application object and not the one
// without a GUI.
QTEST_MAIN(TestRestoreDialog)
#include "TestRestoreDialog.moc"
