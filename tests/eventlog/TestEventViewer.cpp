// The event viewer's remembered geometry in size_err.dat of a fresh data folder.
#include "TestSupport.h"
#include "eventlog/LogLineView.h"
#include "eventlog/LogLines.h"
#include "eventlog/get_my_status.h"
#include "job/RunSummary.h"

#include <QCheckBox>

#include <QListWidget>
#include <QScrollBar>

#include <QDir>
#include <QRandomGenerator>
#include <QtTest>

// QtTest calls init and cleanup around each data row, not just around each slot, so a row starts
// with a new data folder and no size_err.dat of the row before. A slot ending in _data fills the
// table for the slot of the same name, which takes the columns up by name with QFETCH.
class TestEventViewer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void geometryFile_data();
    void geometryFile();
    void logLinesAsMeasuredOneByOne();
    void failureLinesOfTheJobsAreMarked_data();
    void failureLinesOfTheJobsAreMarked();

private:
    // Lives for one data row: init replaces it and cleanup drops it.
    std::unique_ptr<TestSupport::DataHome> m_home;
};

void TestEventViewer::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    QVERIFY(m_home->isValid());
    // mkpath also returns true for a folder that is already there. geometryFile writes its changed
    // files straight into this folder.
    QVERIFY(QDir().mkpath(m_home->dataFolder()));
}

void TestEventViewer::cleanup()
{
    m_home.reset();
}

// The file column says what geometryFile does to the saved file, the size column what a new viewer
// must come up with. Only "trailing" leaves a geometry that can be used, so it alone expects 480 x
// 260. A string that geometryFile has no branch for would be handled like "trailing".
void TestEventViewer::geometryFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    const QSize form(651, 371);
    const QSize saved(480, 260);
    QTest::newRow("missing") << QStringLiteral("missing") << form;
    QTest::newRow("empty") << QStringLiteral("empty") << form;
    QTest::newRow("length zero") << QStringLiteral("zero") << form;
    // Qt would make a dialog of one pixel from the part that can be read.
    QTest::newRow("length beyond the end") << QStringLiteral("short") << form;
    QTest::newRow("saved, with bytes after it") << QStringLiteral("trailing") << saved;
    QTest::newRow("random bytes") << QStringLiteral("random") << form;
    QTest::newRow("the saved length, random bytes in it") << QStringLiteral("random geometry") << form;
}

// A first viewer saves a real geometry, the file is then changed as the row says, and a second
// viewer must have the expected size as soon as it is constructed, without show().
void TestEventViewer::geometryFile()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    const QString path = m_home->dataFolder() + QStringLiteral("/size_err.dat");
    QByteArray geometry;
    {
        // The block ends this viewer before the file is changed, so it cannot write over the
        // change. The file is read while the viewer still exists, so close() must have saved it,
        // not the destructor.
        get_my_status viewer;
        QCOMPARE(viewer.size(), QSize(651, 371));
        viewer.show();
        viewer.resize(480, 260);
        viewer.close();
        // The file starts with one byte for the length and the geometry follows. That byte is cut
        // off here so that the branches below can put their own in front.
        geometry = TestSupport::readFile(path).mid(1);
    }
    // With hardly any geometry saved, the changed files would differ little from an empty one and
    // their rows would prove nothing.
    QVERIFY(geometry.size() > 10);
    // For "short" the length byte claims more than there is: with a geometry of 66 bytes it says
    // 106, and 20 bytes follow. The sum has to stay below 256 to fit into the one byte.
    if (file == QLatin1String("missing"))
        QVERIFY(QFile::remove(path));
    else if (file == QLatin1String("empty"))
        QVERIFY(TestSupport::writeFile(path, QByteArray()));
    else if (file == QLatin1String("zero"))
        QVERIFY(TestSupport::writeFile(path, QByteArray(1, '\0') + geometry));
    else if (file.startsWith(QLatin1String("random"))) {
        // The first argument is the length of the row's string, 6 for "random" and 15 for "random
        // geometry", so a row passes the same value on every run. In the second case the length
        // byte is then set right, so only the content behind it is unusable.
        QByteArray bytes = TestSupport::randomBytes(quint32(file.size()), geometry.size() + 200);
        if (file == QLatin1String("random geometry"))
            bytes[0] = char(geometry.size());
        QVERIFY(TestSupport::writeFile(path, bytes));
    } else if (file == QLatin1String("short"))
        QVERIFY(TestSupport::writeFile(path, QByteArray(1, char(geometry.size() + 40)) + geometry.left(20)));
    else
        QVERIFY(TestSupport::writeFile(path, QByteArray(1, char(geometry.size())) + geometry + "rest of the file"));
    get_my_status again;
    QCOMPARE(again.size(), size);
}

// A QListWidget measures each item by itself, so it is the reference for the positions, heights
// and scroll range of a LogLineView with the same lines.
void TestEventViewer::logLinesAsMeasuredOneByOne()
{
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("Копирование /home/user/Документы/%1.odt в /mnt/backup/Документы").arg(i);
    // The widest line stands in the middle, so a width taken from the first or the last line would
    // be too small.
    lines[137] += QStringLiteral("/очень/длинный/путь/к/файлу/WWW/шире/всех/прочих/строк/журнала");
    // An empty line must still take up a row, as high as the reference makes it.
    lines[200] = QString();
    LogLineView shown;
    QListWidget reference;
    for (QAbstractItemView* list :
         {static_cast<QAbstractItemView*>(&shown), static_cast<QAbstractItemView*>(&reference)}) {
        // Both lists need the same size and must be on screen, or their row rectangles and scroll
        // ranges could not be compared.
        list->resize(400, 300);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list));
    }
    // A line of an earlier filling: if show added to it instead of replacing it, the count below
    // would be 301.
    shown.setLines({QStringLiteral("из прошлого открытия")});
    LogLines::show(&shown, lines);
    reference.addItems(lines);
    // Item views put off their layout to the event loop, so pending events are handled before
    // positions and ranges are read.
    QCoreApplication::processEvents();

    QCOMPARE(shown.count(), lines.size());
    for (int i : {0, 137, 200, 299})
        QCOMPARE(shown.rowText(i), lines.at(i));
    // Every item where measuring each one puts it, and as high.
    for (int i = 0; i < lines.size(); ++i) {
        // A row's top follows from the heights above it, so one wrong height would shift the rows
        // after it too. Widths are left to the scroll range below.
        const QRect a = shown.visualRect(shown.model()->index(i, 0));
        const QRect b = reference.visualRect(reference.model()->index(i, 0));
        QCOMPARE(a.top(), b.top());
        QCOMPARE(a.height(), b.height());
    }
    // The end of the longest line can be scrolled to, with hardly any room beyond it.
    const int needed = reference.horizontalScrollBar()->maximum();
    // If the reference had nothing to scroll, the two bounds below would say nothing about the
    // longest line.
    QVERIFY(needed > 0);
    QVERIFY2(shown.horizontalScrollBar()->maximum() >= needed,
             qPrintable(QStringLiteral("%1 < %2").arg(shown.horizontalScrollBar()->maximum()).arg(needed)));
    // The room allowed is a twentieth of the range and 4 pixels: for a range of 1000 the maximum
    // may reach 1054.
    QVERIFY2(shown.horizontalScrollBar()->maximum() <= needed + needed / 20 + 4,
             qPrintable(QString::number(shown.horizontalScrollBar()->maximum())));

    // The next log's lines are measured anew.
    LogLines::show(&shown, {QStringLiteral("а"), QStringLiteral("б")});
    QCoreApplication::processEvents();
    QCOMPARE(shown.count(), 2);
    // A width kept from the 300 lines would leave a range above zero here.
    QCOMPARE(shown.horizontalScrollBar()->maximum(), 0);
}

void TestEventViewer::failureLinesOfTheJobsAreMarked_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("marked");
    // Failures as the copy job reports them, "Задание <name>" and the report.
    const QString task = QStringLiteral("Задание Ночная");
    // These texts begin with what follows the task's name, since the loop below puts task in
    // front. One begins with a blank and no dot, so the mark cannot hang on the dot.
    const QStringList copyFailures{
        QStringLiteral(". Невозможно прочитать /дом/закрытый.txt Отказано в доступе"),
        QStringLiteral(". Невозможно создать /копия/a.txt Нет места на устройстве"),
        QStringLiteral(". Невозможно удалить /копия/старый.txt Операция не позволена"),
        QStringLiteral(". Невозможно установить время /копия/a.txt"),
        QStringLiteral(". Невозможно установить атрибуты /копия"),
        QStringLiteral(". Невозможно открыть /дом/список.txt"),
        QStringLiteral(". Невозможно переименовать /копия/папка/a.txt"),
        QStringLiteral(". Невозможно запустить до копирования задачу /usr/bin/нет"),
        QStringLiteral(". Файл несуществует /дом/пропавший.txt"),
        QStringLiteral(". Каталог или файл не существует /дом/нет"),
        QStringLiteral(". Ошибка записи. Сбойный файл удален: /копия/a.txt Ошибка ввода-вывода"),
        QStringLiteral(". Ошибка записи (нет свободного места на диске). Сбойный файл удален: /копия/b.txt"),
        QStringLiteral(" Ошибка открытия: /дом/закрытый Отказано в доступе"),
        QStringLiteral(". Версия копии не найдена: /копия/2026-01-01_00-00-00"),
        QStringLiteral(". Неверное имя версии: вчера"),
        QStringLiteral(". Неверная дата в фильтре"),
        QStringLiteral(". Каталог приемника не задан"),
        QStringLiteral(". Имена файлов для копирования не заданы"),
        QStringLiteral(". В приемнике нет ни одной версии копии: /копия"),
        QStringLiteral(". Маска \"[\" не является шаблоном имени файла"),
        QStringLiteral(". Ссылка в приемнике не используется: /копия/ссылка"),
        QStringLiteral(". Адресатом каталогов источника или приемника задан его же подкаталог /дом/копия"),
        QStringLiteral(". Очистка каталога приемника отменена, источник пуст /дом"),
        QStringLiteral(". Очистка каталога приемника отменена, источник не существует /дом"),
        QStringLiteral(". Очистка каталога приемника отменена: не скопировано ни одного файла"),
        QStringLiteral(". Файл приемника = Файлу источника !!!"),
        QStringLiteral(". Каталог приемника = Каталогу источника"),
        QStringLiteral(". Выбрана очистка системного диска C:! Задание остановлена! "),
        QStringLiteral(". Завершено с ошибками"),
    };
    for (const QString& failure : copyFailures)
        QTest::newRow(qPrintable(QStringLiteral("copy") + failure.left(40))) << task + failure << true;
    // Failures as the script job and its wrapper report them.
    const QStringList scriptFailures{
        QStringLiteral("Ошибка выполнения скрипта: ReferenceError: Can't find variable: x 3"),
        QStringLiteral("Ошибка загрузки плагина qtscript_core.dll"),
        QStringLiteral("Невозможно прочитать /дом/закрытый Отказано в доступе"),
        QStringLiteral("Невозможно установить аттрибуты /копия/a.txt"),
        QStringLiteral("Источник не найден ! /дом/нет.txt"),
        QStringLiteral("Каталог источника не существует /дом/нет"),
        QStringLiteral("Ошибка удаления /копия/a.txt"),
        QStringLiteral("Ошибка запуска процесса /usr/bin/нет"),
        QStringLiteral("Невозможно выполнить /usr/bin/нет"),
    };
    // No task name is put before these, so a failure must also be known when it begins the line.
    for (const QString& failure : scriptFailures)
        QTest::newRow(qPrintable(QStringLiteral("script ") + failure.left(40))) << failure << true;
    // Lines that tell of no failure.
    const QStringList clean{
        task + QStringLiteral(". Завершено без ошибок"),
        task + QStringLiteral(" Начало работы: 02.03.2026 08:00:00"),
        task + QStringLiteral(". Завершено: 02.03.2026 08:01:05"),
        QStringLiteral("Скопировано файлов: 1 204 (3,1 ГБ), заменено: 17, пропущено: 18 790, ошибок: 0"),
        QStringLiteral("Копирование /дом/отчёт.odt в /копия"),
        task + QStringLiteral(". Очистка каталога приемника отменена: задание остановлено"),
        task + QStringLiteral(". Задание остановлено"),
        task + QStringLiteral(". Тип элемента изменился, заменен в приемнике: /копия/a"),
        task + QStringLiteral(". Сокет пропущен: /дом/сокет"),
        QStringLiteral("Жесткая ссылка /копия/b на /копия/a"),
        QStringLiteral("Обновление атрибутов /дом/a в /копия"),
        QStringLiteral("Начало работы скрипта в 02.03.2026 08:00:00"),
        QStringLiteral("Скрипт принудительно остановлен"),
        QString(),
    };
    // Several of these come close to a failure: "ошибок: 0" and "без ошибок" hold the word for
    // errors, and one cancelled cleaning differs from a failure above only after the colon.
    // Looking for single words would mark them wrongly.
    for (const QString& line : clean)
        QTest::newRow(qPrintable(QStringLiteral("clean ") + line.left(40))) << line << false;
}

void TestEventViewer::failureLinesOfTheJobsAreMarked()
{
    QFETCH(QString, line);
    QFETCH(bool, marked);
    QCOMPARE(RunSummary::isErrorLine(line), marked);
    // Through the viewer, as the window fills it with a log that holds the line among others.
    get_my_status viewer;
    const QStringList lines{QStringLiteral("Копирование /дом/a в /копия"), line, QStringLiteral("Копирование /дом/b")};
    // Connected before show(), because the viewer sends viewLog while it opens and the three lines
    // are expected right after.
    connect(&viewer, &get_my_status::viewLog, &viewer,
            [&viewer, &lines](qint64) { LogLines::show(viewer.messageList(), lines); });
    viewer.show();
    const LogLineView* list = viewer.messageList();
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->model()->index(1, 0).data(LogLines::errorRole).toBool(), marked);
    // Two truth values are compared, so a clean line fails the test if it has this red, just as a
    // failure does without it.
    QCOMPARE(list->model()->index(1, 0).data(Qt::ForegroundRole).value<QColor>() == QColor(170, 0, 0), marked);
    QVERIFY(!list->model()->index(0, 0).data(LogLines::errorRole).toBool());
    viewer.errorsOnly()->setChecked(true);
    QCOMPARE(list->shownLines(), marked ? QStringList{line} : QStringList());
}

QTEST_MAIN(TestEventViewer)
#include "TestEventViewer.moc"
