/*
 * Tests the script page of add_my_task together with the Highlighter and Editor classes it uses.
 * Some tests build an Editor or a Highlighter alone and look at colours in the text layout or in
 * grabbed pixels; the others work the dialog, feed it file names through RecordingDialogs and
 * check files, signals and boxes. Each test has its own temporary data folder, switched through
 * AppPaths before the dialog is built and put back afterwards. Debug runs hold up the test until
 * the script ends, so a timer has to be started first to drive or close the debugger meanwhile.
 */
#include "RecordingDialogs.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "app/AppPaths.h"
#include "editor/Editor.h"
#include "editor/Highlighter.h"
#include "editor/add_my_task.h"
#include "job/Contrast.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScriptEngine>
#include <QScriptEngineDebugger>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The colour the highlighter gave the character at `pos` of block `blockNumber`; invalid when none.
QColor colourAt(QTextDocument& doc, int blockNumber, int pos)
{
    // Reads the formats that the highlighter lays over the block's layout; the text's own
    // character formats are not looked at. A range includes its start but not its end, so start 4
    // and length 3 cover 4, 5 and 6. The first matching range with a foreground decides.
    const QTextBlock block = doc.findBlockByNumber(blockNumber);
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (pos >= range.start && pos < range.start + range.length
            && range.format.hasProperty(QTextFormat::ForegroundBrush))
            return range.format.foreground().color();
    }
    return QColor();
}

const QColor yellow(Qt::darkYellow);
const QColor green(Qt::darkGreen);

} // namespace

class TestScriptPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void highlighterColours_data();
    void highlighterColours();
    void blockCommentOverFourParagraphs();
    void editorMarginBandAndNumbers();
    void editorColoursFollowThePalette_data();
    void editorColoursFollowThePalette();
    void lineNumbersFollowScrolling();
    void scriptFilesInBothCodes_data();
    void scriptFilesInBothCodes();
    void existingFileIsLeftUnchanged();
    void missingScriptsFolderFailsWithTheSystemsText();
    void loadingSetsTheTitle();
    void savingTheTaskSendsEveryField_data();
    void savingTheTaskSendsEveryField();
    void savingWithoutScriptIsRefused();
    void debugRunActsForReal();
    void debugRunErrorGivesItsBox();
    void endlessDebugRunEndsOnClosing_data();
    void endlessDebugRunEndsOnClosing();

private:
    template <typename T> T* child(const char* name) const
    {
        T* w = m_editor->findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    // The path ends with a slash, and init does not create the folder. Tests that need it call
    // mkpath, and missingScriptsFolderFailsWithTheSystemsText relies on its absence.
    QString scripts() const { return m_tmp->path() + QStringLiteral("/Scripts/"); }
    // Continues the debugger each time it stops, until the run ends.
    void continueDebugger();

    std::unique_ptr<RecordingDialogs> m_dialogs;
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<add_my_task> m_editor;
    // The data folder is one setting for the whole process, so the value found before the test is
    // kept here and put back in cleanup; otherwise the setting would go on naming a deleted
    // temporary folder.
    QString m_oldDataFolder;
};

void TestScriptPage::init()
{
    m_dialogs = std::make_unique<RecordingDialogs>();
    m_clock = std::make_unique<TestClock>(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_oldDataFolder = AppPaths::programDataFolder();
    AppPaths::setProgramDataFolder(m_tmp->path());
    m_editor = std::make_unique<add_my_task>(nullptr, m_clock.get());
    m_editor->showPage(add_my_task::ScriptPage);
}

void TestScriptPage::cleanup()
{
    // The editor is destroyed while the temporary folder is still set and present. The folder goes
    // last, because QTemporaryDir deletes it with all its files.
    m_editor.reset();
    AppPaths::setProgramDataFolder(m_oldDataFolder);
    m_dialogs.reset();
    m_tmp.reset();
}

// The position counts characters from 0, and an invalid QColor means that no colour is expected.
// The rows also fix where the keyword rules stop: else is coloured alone on a line or before a
// brace, but not at the end of a line after other text, and a word right after a tab stays plain.
void TestScriptPage::highlighterColours_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("only else") << QStringLiteral("else") << 0 << yellow;
    QTest::newRow("else ends a line") << QStringLiteral("} else") << 2 << QColor();
    QTest::newRow("else before a brace") << QStringLiteral("} else {") << 2 << yellow;
    QTest::newRow("after a tab") << QStringLiteral("\tvar x = 1;") << 1 << QColor();
    QTest::newRow("engine at the start") << QStringLiteral("engine.copyFile(a, b);") << 0 << yellow;
    QTest::newRow("copyFile before its bracket") << QStringLiteral("engine.copyFile(a, b);") << 7 << yellow;
    QTest::newRow("word inside a name") << QStringLiteral("format(x)") << 0 << QColor();
    QTest::newRow("keyword in a string") << QStringLiteral("x = \"if (a)\";") << 5 << green;
    QTest::newRow("quote itself") << QStringLiteral("x = \"if (a)\";") << 4 << QColor();
    QTest::newRow("unpaired quote") << QStringLiteral("x = \"abc") << 6 << QColor();
    // Position 18 is the r of var, past the end of the string. It is expected green because two
    // slashes start a line comment even within quotes, and that comment runs to the end of the
    // line.
    QTest::newRow("slashes in a string") << QStringLiteral("s = \"http://a\"; var y") << 18 << green;
    QTest::newRow("line comment") << QStringLiteral("x(); // if (a)") << 8 << green;
    QTest::newRow("before the comment") << QStringLiteral("x(); // if (a)") << 0 << QColor();
}

void TestScriptPage::highlighterColours()
{
    QFETCH(QString, line);
    QFETCH(int, pos);
    QFETCH(QColor, colour);
    QTextDocument doc;
    // Declared after doc, so it is destroyed before the document it colours.
    Highlighter highlighter(&doc);
    doc.setPlainText(line);
    // A highlighter set on a document colours it first from the event loop; this test has none running.
    highlighter.rehighlight();
    QCOMPARE(colourAt(doc, 0, pos), colour);
}

void TestScriptPage::blockCommentOverFourParagraphs()
{
    // The dialog's own editor and highlighter, which colour every change at once.
    QTextDocument& doc = *m_editor->scriptEditor()->document();
    QCOMPARE(m_editor->highlighter()->document(), &doc);
    // A paragraph's user state tells the next one whether a comment is still open. The comment
    // starts at position 5 of the first paragraph, and its closing mark takes positions 5 and 6 of
    // the fourth, so 6 is still green there and 9 is plain.
    m_editor->scriptEditor()->setPlainText(QStringLiteral("a(); /* one\ntwo\nthree\nfour */ b();\nif (x)"));
    QCOMPARE(colourAt(doc, 0, 0), QColor());
    QCOMPARE(colourAt(doc, 0, 6), green);
    QCOMPARE(colourAt(doc, 1, 0), green);
    QCOMPARE(colourAt(doc, 2, 4), green);
    QCOMPARE(colourAt(doc, 3, 6), green);
    QCOMPARE(colourAt(doc, 3, 9), QColor());
    QCOMPARE(doc.findBlockByNumber(2).userState(), int(Highlighter::InComment));
    QCOMPARE(doc.findBlockByNumber(3).userState(), 0);
    QCOMPARE(colourAt(doc, 4, 0), yellow);

    // Removing the closing mark re-colours the paragraphs after it.
    QTextCursor cursor(doc.findBlockByNumber(3));
    // Selects the two characters of the closing mark, at positions 5 and 6 of the fourth
    // paragraph. Without them the state of this paragraph changes from 0 to InComment, which makes
    // the highlighter go on to the next one although its text was not edited.
    cursor.setPosition(doc.findBlockByNumber(3).position() + 5);
    cursor.setPosition(doc.findBlockByNumber(3).position() + 7, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    QCOMPARE(doc.findBlockByNumber(3).text(), QStringLiteral("four  b();"));
    QCOMPARE(colourAt(doc, 3, 8), green);
    QCOMPARE(colourAt(doc, 4, 0), green);
    QCOMPARE(doc.findBlockByNumber(4).userState(), int(Highlighter::InComment));
}

void TestScriptPage::editorMarginBandAndNumbers()
{
    Editor editor;
    editor.resize(300, 200);
    editor.setPlainText(QStringLiteral("a\nb\nc"));
    QTextCursor cursor(editor.document()->findBlockByNumber(1));
    editor.setTextCursor(cursor);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // grab() draws the editor in its own coordinates, while cursorRect() answers in those of the
    // viewport; hence the shift by the viewport's position below. Reading pixels at widget
    // coordinates also relies on one image pixel per widget pixel.
    const QImage image = editor.grab().toImage();
    const int left = editor.frameWidth();
    // The margin colour at the left, away from the numbers.
    QCOMPARE(QColor(image.pixel(left + 2, image.height() - 5)), Editor::marginColor(editor.palette()));
    // The band under the second line, across the viewport, and plain white under the third.
    const QRect line2 = editor.cursorRect().translated(editor.viewport()->pos());
    // Five pixels inside the right edge is well beyond the one-letter text, so this pixel shows
    // the background alone.
    const QPoint inBand(editor.viewport()->x() + editor.viewport()->width() - 5, line2.center().y());
    QCOMPARE(QColor(image.pixel(inBand)), Editor::currentLineColor(editor.palette()));
    const QRect line3
        = editor.cursorRect(QTextCursor(editor.document()->findBlockByNumber(2))).translated(editor.viewport()->pos());
    QVERIFY(QColor(image.pixel(inBand.x(), line3.center().y())) != Editor::currentLineColor(editor.palette()));
    // A number is drawn in the margin on the first line's height: some pixel there is not the margin colour.
    bool drawn = false;
    // Looks through the full margin width over the rows of line2 and stops at the first pixel that
    // differs. Which pixels a digit covers depends on the font, so no fixed point is tested.
    for (int x = left; x < left + Editor::MarginWidth && !drawn; ++x) {
        for (int y = line2.top(); y <= line2.bottom() && !drawn; ++y)
            drawn = QColor(image.pixel(x, y)) != Editor::marginColor(editor.palette());
    }
    QVERIFY(drawn);
    // Moving the cursor moves the band.
    editor.setTextCursor(QTextCursor(editor.document()->findBlockByNumber(2)));
    const QImage after = editor.grab().toImage();
    QCOMPARE(QColor(after.pixel(inBand.x(), line3.center().y())), Editor::currentLineColor(editor.palette()));
    // The old place must lose the band; repainting only the new line would leave two.
    QVERIFY(QColor(after.pixel(inBand)) != Editor::currentLineColor(editor.palette()));
}

void TestScriptPage::lineNumbersFollowScrolling()
{
    Editor editor;
    editor.resize(300, 120);
    QStringList lines;
    // Two hundred lines are far more than 120 pixels of height can show, so the first and last
    // lines are not in view together and the scroll bar has a range to move through.
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("x%1").arg(i);
    editor.setPlainText(lines.join(QLatin1Char('\n')));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    const int left = editor.frameWidth();
    // Cuts out the margin alone, so that the changed text beside it cannot make the images differ.
    auto marginOf = [&](const QImage& image) {
        return image.copy(left, editor.viewport()->y(), Editor::MarginWidth - 3, editor.viewport()->height());
    };
    const QImage top = marginOf(editor.grab().toImage());
    editor.verticalScrollBar()->setValue(editor.verticalScrollBar()->maximum());
    QApplication::processEvents();
    const QImage bottom = marginOf(editor.grab().toImage());
    // Three-digit numbers at the end are not the one-digit numbers of the top.
    QVERIFY(top != bottom);
    editor.verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    QCOMPARE(marginOf(editor.grab().toImage()), top);
}

void TestScriptPage::scriptFilesInBothCodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The Cyrillic word makes the encodings differ: its 6 letters take 6 bytes in CP1251 and 12 in
    // UTF-8. With ASCII text alone the first two rows would hold the same bytes.
    const QString text = QStringLiteral("engine.writeLn(\"Привет\");\n");
    QTest::newRow("cp1251") << QTextCodec::codecForName("Windows-1251")->fromUnicode(text);
    QTest::newRow("utf-8") << text.toUtf8();
    QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    // Saved by editors that write UTF-16: the codecs write the byte order mark first.
    QTest::newRow("utf-16 little-endian with mark") << QTextCodec::codecForName("UTF-16LE")->fromUnicode(text);
    QTest::newRow("utf-16 big-endian with mark") << QTextCodec::codecForName("UTF-16BE")->fromUnicode(text);
}

void TestScriptPage::scriptFilesInBothCodes()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(QDir().mkpath(scripts()));
    const QString working = QDir::currentPath();
    QFile file(scripts() + QStringLiteral("in.js"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // The path queued here is what the next file dialog returns, so it must be queued before
    // load_script opens one.
    m_dialogs->picks.enqueue({file.fileName()});
    m_editor->load_script();
    QCOMPARE(m_editor->scriptEditor()->toPlainText(), QStringLiteral("engine.writeLn(\"Привет\");\n"));

    // Saved again as CP1251, and as UTF-8 when a character has no CP1251 form.
    m_dialogs->texts.enqueue(QStringLiteral("out"));
    m_editor->create_new_script_file();
    QFile out(scripts() + QStringLiteral("out.js"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    // Whatever encoding was read, the file is written as CP1251 when the text fits. The name was
    // given as "out", so the page adds .js itself.
    QCOMPARE(out.readAll(),
             QTextCodec::codecForName("Windows-1251")->fromUnicode(QStringLiteral("engine.writeLn(\"Привет\");\n")));
    out.close();
    QCOMPARE(m_dialogs->shown.last().text, QStringLiteral("Файл сохранен !"));
    m_editor->scriptEditor()->setPlainText(QStringLiteral("// 日本 Привет"));
    m_dialogs->picks.enqueue({out.fileName()});
    m_editor->rewrite_exists_script_file();
    QVERIFY(out.open(QIODevice::ReadOnly));
    // The two ideographs have no CP1251 form, so the whole text goes out as UTF-8, the Cyrillic
    // part included, and without a byte order mark. Loading it again must still recognise the
    // encoding.
    QCOMPARE(out.readAll(), QStringLiteral("// 日本 Привет").toUtf8());
    out.close();
    m_dialogs->picks.enqueue({out.fileName()});
    m_editor->load_script();
    QCOMPARE(m_editor->scriptEditor()->toPlainText(), QStringLiteral("// 日本 Привет"));
    QCOMPARE(QDir::currentPath(), working);
}

void TestScriptPage::existingFileIsLeftUnchanged()
{
    QVERIFY(QDir().mkpath(scripts()));
    QFile file(scripts() + QStringLiteral("old.js"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    m_editor->scriptEditor()->setPlainText(QStringLiteral("new text"));
    // The name "old" leads to old.js, the file just written. The text in the editor differs from
    // its content, so reading "keep" afterwards shows that nothing was overwritten.
    m_dialogs->texts.enqueue(QStringLiteral("old"));
    m_editor->create_new_script_file();
    QCOMPARE(m_dialogs->shown.last().kind, QStringLiteral("warning"));
    QCOMPARE(m_dialogs->shown.last().title, QStringLiteral("Внимание !"));
    QCOMPARE(m_dialogs->shown.last().text, QStringLiteral("Файл уже существует !"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep"));
}

void TestScriptPage::missingScriptsFolderFailsWithTheSystemsText()
{
    m_editor->scriptEditor()->setPlainText(QStringLiteral("x"));
    m_dialogs->texts.enqueue(QStringLiteral("new"));
    m_editor->create_new_script_file();
    QCOMPARE(m_dialogs->shown.last().kind, QStringLiteral("warning"));
    QCOMPARE(m_dialogs->shown.last().title, QStringLiteral("Ошибка сохранения скрипта"));
    // The system's wording can differ between platforms and languages, so only its presence is
    // checked. The failed save must not have created the folder on the way either.
    QVERIFY(!m_dialogs->shown.last().text.isEmpty());
    QVERIFY(!QFileInfo::exists(scripts()));
    // The input box said where the file would go.
    QCOMPARE(m_dialogs->inputLabels.last(), QStringLiteral("Будет сохранено в: ") + scripts());
}

void TestScriptPage::loadingSetsTheTitle()
{
    QVERIFY(QDir().mkpath(scripts()));
    const QString path = scripts() + QStringLiteral("a.js");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("var a = 1;");
    file.close();
    child<QLineEdit>("task_name_2")->setText(QStringLiteral("Имя"));
    m_dialogs->picks.enqueue({path});
    m_editor->load_script();
    QCOMPARE(child<QGroupBox>("groupBox_6")->title(), QStringLiteral("Редактор ") + path);
    QCOMPARE(child<QLineEdit>("task_name_2")->text(), QStringLiteral("Имя"));
    // The recorded text of a file dialog has parts separated by |, and the first is the folder it
    // opened in.
    QCOMPARE(m_dialogs->shownOf(QStringLiteral("file")).first().text.section(QLatin1Char('|'), 0, 0), scripts());
    m_editor->resetForm();
    QCOMPARE(child<QGroupBox>("groupBox_6")->title(), QStringLiteral("Редактор"));
    QVERIFY(m_editor->scriptEditor()->toPlainText().isEmpty());
}

void TestScriptPage::savingTheTaskSendsEveryField_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sentName");
    QTest::newRow("new") << false << QStringLiteral("Моё") << QStringLiteral("Моё");
    QTest::newRow("new without name") << false << QString() << QStringLiteral("Новый скрипт");
    QTest::newRow("edited") << true << QStringLiteral("Старое") << QStringLiteral("Старое");
}

// The id 41 is set in both modes but is sent only when editing; a new task is announced without an
// id. An empty name in the new mode is replaced by a default one.
void TestScriptPage::savingTheTaskSendsEveryField()
{
    QFETCH(bool, edit);
    QFETCH(QString, name);
    QFETCH(QString, sentName);
    m_editor->setEditMode(edit);
    m_editor->setEditedTaskId(41);
    m_editor->loadScript(name, QStringLiteral("engine.writeLn(1);"));
    QSignalSpy added(m_editor.get(), &add_my_task::add_script);
    QSignalSpy edited(m_editor.get(), &add_my_task::edit_script);
    child<QPushButton>("save_Button_2")->click();
    if (edit) {
        QCOMPARE(added.count(), 0);
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.first(), (QVariantList{qint64(41), sentName, QStringLiteral("engine.writeLn(1);"), 2}));
        QCOMPARE(m_dialogs->shown.last().text, QStringLiteral("Задача обновлена !"));
    } else {
        QCOMPARE(edited.count(), 0);
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.first(), (QVariantList{sentName, QStringLiteral("engine.writeLn(1);"), 2}));
        QCOMPARE(m_dialogs->shown.last().text,
                 QStringLiteral("Новый скрипт добавлен ! Для включения выполнения настройте планировщик."));
    }
    QCOMPARE(m_dialogs->shown.last().title, QStringLiteral("Сохранение данных"));
}

void TestScriptPage::savingWithoutScriptIsRefused()
{
    m_editor->loadScript(QStringLiteral("Имя"), QString());
    QSignalSpy added(m_editor.get(), &add_my_task::add_script);
    child<QPushButton>("save_Button_2")->click();
    QCOMPARE(added.count(), 0);
    QCOMPARE(m_dialogs->shown.last().title, QStringLiteral("Внимание!"));
    QCOMPARE(m_dialogs->shown.last().text, QStringLiteral("Заполнены не все поля - имя задания, скрипт."));
    // Writing blocked: nothing is said and nothing sent.
    connect(m_editor.get(), &add_my_task::query_disable_write, this, [this] { m_editor->setWriteBlocked(true); });
    // Name and script are both present now, so the block is the only reason left to refuse. The
    // box from the first half is still recorded, which is why the number of boxes is compared with
    // its earlier value and not with zero.
    m_editor->loadScript(QStringLiteral("Имя"), QStringLiteral("x"));
    const int boxes = m_dialogs->shown.size();
    child<QPushButton>("save_Button_2")->click();
    QCOMPARE(added.count(), 0);
    QCOMPARE(m_dialogs->shown.size(), boxes);
}

void TestScriptPage::continueDebugger()
{
    // debug_script returns only after the run, so the timer does its work from the event loop that
    // turns meanwhile. Outside a run debugger() is null and a tick does nothing. The timer belongs
    // to the editor and keeps ticking, so it serves a second run in the same test as well.
    auto* timer = new QTimer(m_editor.get());
    connect(timer, &QTimer::timeout, this, [this] {
        if (QScriptEngineDebugger* debugger = m_editor->debugger())
            debugger->action(QScriptEngineDebugger::ContinueAction)->trigger();
    });
    timer->start(20);
}

void TestScriptPage::debugRunActsForReal()
{
    const QString target = m_tmp->path() + QStringLiteral("/tree/out.txt");
    QVERIFY(QDir().mkpath(m_tmp->path() + QStringLiteral("/tree")));
    // The path goes into a script string without escaping, which works because Qt writes paths
    // with forward slashes.
    m_editor->scriptEditor()->setPlainText(QStringLiteral("engine.quit();\nengine.writeToFile(\"") + target
                                           + QStringLiteral("\", \"first\");\n"));
    continueDebugger();
    m_editor->debug_script();
    QVERIFY(!m_editor->debugger());
    // The quit() of the first run does not keep the second from acting.
    m_editor->scriptEditor()->setPlainText(QStringLiteral("engine.writeToFile(\"") + target
                                           + QStringLiteral("\", \"second\");\n"));
    m_editor->debug_script();
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("second"));
    QVERIFY(m_dialogs->shownOf(QStringLiteral("information")).size() <= 1);
}

void TestScriptPage::debugRunErrorGivesItsBox()
{
    m_editor->scriptEditor()->setPlainText(QStringLiteral("var a = 1;\nnoSuchFunction();\n"));
    continueDebugger();
    m_editor->debug_script();
    const QList<RecordingDialogs::Shown> boxes = m_dialogs->shownOf(QStringLiteral("information"));
    QVERIFY(!boxes.isEmpty());
    QCOMPARE(boxes.last().title, QStringLiteral("Внимание !"));
    // Only the beginning is compared, since the rest of the message is worded by the script
    // engine.
    QVERIFY2(boxes.last().text.startsWith(QStringLiteral("Ошибка выполнения скрипта:\nReferenceError")),
             qPrintable(boxes.last().text));
    QVERIFY(boxes.last().text.contains(QStringLiteral("noSuchFunction")));
    QVERIFY(!boxes.last().hadParent);
}

void TestScriptPage::endlessDebugRunEndsOnClosing_data()
{
    QTest::addColumn<bool>("debuggerWindow");
    QTest::newRow("dialog closed") << false;
    QTest::newRow("debugger window closed") << true;
}

void TestScriptPage::endlessDebugRunEndsOnClosing()
{
    QFETCH(bool, debuggerWindow);
    m_editor->show();
    m_editor->scriptEditor()->setPlainText(QStringLiteral("var n = 0;\nwhile (true) { ++n; }\n"));
    // Continue from the first statement, then close once the loop runs.
    int ticks = 0;
    auto* timer = new QTimer(m_editor.get());
    connect(timer, &QTimer::timeout, this, [&] {
        QScriptEngineDebugger* debugger = m_editor->debugger();
        if (!debugger)
            return;
        if (++ticks == 1)
            debugger->action(QScriptEngineDebugger::ContinueAction)->trigger();
        else if (ticks == 5) {
            if (debuggerWindow)
                debugger->standardWindow()->close();
            else
                m_editor->close();
        }
    });
    timer->start(20);
    m_editor->debug_script();
    // The timer belongs to the editor and would outlive this function, while its lambda holds
    // references to ticks and debuggerWindow; it has to stop before they go.
    timer->stop();
    QVERIFY(ticks >= 5);
    QVERIFY(!m_editor->debugger());
    // The loop has no end of its own, so these checks show that it was broken off: the engine is
    // no longer evaluating, and n above 0 tells that the loop did run before.
    QVERIFY(!m_editor->debugEngine()->isEvaluating());
    QVERIFY(m_editor->debugEngine()->globalObject().property(QStringLiteral("n")).toInt32() > 0);
}

void TestScriptPage::editorColoursFollowThePalette_data()
{
    QTest::addColumn<QPalette>("palette");
    // The factory hands over ownership of the style, so this pointer deletes it once the palette
    // has been copied into the row.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QTest::newRow("the style's own") << fusion->standardPalette();
    QTest::newRow("dark") << TestSupport::darkPalette();
}

void TestScriptPage::editorColoursFollowThePalette()
{
    QFETCH(QPalette, palette);
    Editor editor;
    editor.setPalette(palette);
    editor.resize(300, 200);
    editor.setPlainText(QStringLiteral("a\nb\nc"));
    editor.setTextCursor(QTextCursor(editor.document()->findBlockByNumber(1)));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    const QColor margin = Editor::marginColor(palette);
    const QColor band = Editor::currentLineColor(palette);
    // The band stands out from the base, and the text and the numbers read at 4.5:1 on their colours.
    QVERIFY(band != palette.color(QPalette::Base));
    QVERIFY(Contrast::ratio(palette.color(QPalette::Text), band) >= Contrast::minimumRatio);
    QVERIFY(Contrast::ratio(Editor::numberColor(palette), margin) >= Contrast::minimumRatio);
    // And they are what is drawn.
    const QImage image = editor.grab().toImage();
    // The same two spots as in editorMarginBandAndNumbers: low in the margin, below the last
    // number, and at the right end of the second line, away from its text.
    QCOMPARE(QColor(image.pixel(editor.frameWidth() + 2, image.height() - 5)), margin);
    const QRect line2 = editor.cursorRect().translated(editor.viewport()->pos());
    QCOMPARE(QColor(image.pixel(editor.viewport()->x() + editor.viewport()->width() - 5, line2.center().y())), band);
}

QTEST_MAIN(TestScriptPage)
#include "TestScriptPage.moc"
