// The task editor on the small screens people use: its minimum and the size it opens at fit the screen's free
// area, and on every page Save and Cancel stay in view while the pages scroll. Run at QT_SCALE_FACTOR=1.5 as well.
#include "RecordingDialogs.h"
#include "editor/add_my_task.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

// What a screen keeps for itself beside the editor: a panel and the editor's title bar.
const QSize panelAndTitleBar(0, 48 + 32);

struct View
{
    int page;
    int tab;
    QList<const char*> buttons;
    // A widget at the bottom of the page, to be reached by scrolling.
    const char* last;
};

} // namespace

class TestEditorFits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fitsTheScreen_data();
    void fitsTheScreen();

private:
    template <typename T> T* child(const char* name) const
    {
        T* w = m_editor->findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    // Whether `w` is shown whole inside the dialog and inside every scroll area's visible part around it.
    bool inView(QWidget* w) const;

    std::unique_ptr<RecordingDialogs> m_dialogs;
    std::unique_ptr<add_my_task> m_editor;
};

void TestEditorFits::init()
{
    m_dialogs = std::make_unique<RecordingDialogs>();
    m_editor = std::make_unique<add_my_task>();
}

void TestEditorFits::cleanup()
{
    m_editor.reset();
    m_dialogs.reset();
}

bool TestEditorFits::inView(QWidget* w) const
{
    if (!w->isVisibleTo(m_editor.get()))
        return false;
    const QRect inDialog(w->mapTo(m_editor.get(), QPoint(0, 0)), w->size());
    if (!m_editor->rect().contains(inDialog))
        return false;
    for (QWidget* p = w->parentWidget(); p && p != m_editor.get(); p = p->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(p);
        if (!area)
            continue;
        const QRect visible(area->viewport()->mapTo(m_editor.get(), QPoint(0, 0)), area->viewport()->size());
        if (!visible.contains(inDialog))
            return false;
    }
    return true;
}

void TestEditorFits::fitsTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<double>("scale");
    QTest::newRow("1366x768 at 100 %") << QSize(1366, 768) << 1.0;
    QTest::newRow("1920x1080 at 150 %") << QSize(1920, 1080) << 1.5;
}

void TestEditorFits::fitsTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(double, scale);
    const QSize available = QSize(qRound(screen.width() / scale), qRound(screen.height() / scale)) - panelAndTitleBar;
    m_editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
    const QSize minimum = m_editor->minimumSizeHint();
    QVERIFY2(minimum.width() <= available.width() && minimum.height() <= available.height(),
             qPrintable(QStringLiteral("minimum %1x%2").arg(minimum.width()).arg(minimum.height())));
    const QSize opened = m_editor->fittedSize(available);
    QVERIFY(opened.width() <= available.width() && opened.height() <= available.height());
    // Where the screen holds more than the pages need, nothing is cut off their full size.
    QCOMPARE(opened.boundedTo(m_editor->sizeHint()), opened);

    const QList<View> views = {
        {add_my_task::ChoicePage, 0, {"nextButton", "cancelButton_1"}, "radioButton_2"},
        {add_my_task::CopyPage, 0, {"backButton_1", "save_Button", "cancelButton_2"}, "cmp_md5"},
        {add_my_task::CopyPage, 1, {"backButton_1", "save_Button", "cancelButton_2"}, "reWrite"},
        {add_my_task::ScriptPage, 0, {"backButton_2", "save_Button_2", "cancelButton_3"}, "task_name_2"},
        {add_my_task::PlanPage, 0, {"save_Button_3", "cancelButton_4"}, "enable_scheduler"},
        {add_my_task::SettingsPage, 0, {"save_Button_4", "cancelButton_5"}, "copy_empty_dir"},
    };
    // At the size it opens at on that screen, and squeezed to its minimum.
    for (const QSize& size : {opened, minimum}) {
        m_editor->resize(size);
        for (const View& view : views) {
            m_editor->showPage(view.page);
            child<QTabWidget>("tabWidget")->setCurrentIndex(view.tab);
            QApplication::processEvents();
            const QString where = QStringLiteral("%1x%2 page %3 tab %4")
                                      .arg(m_editor->width())
                                      .arg(m_editor->height())
                                      .arg(view.page)
                                      .arg(view.tab);
            QVERIFY2(m_editor->size() == size, qPrintable(where));
            for (const char* name : view.buttons) {
                auto* button = child<QPushButton>(name);
                QVERIFY2(inView(button), qPrintable(where + QLatin1Char(' ') + QLatin1String(name)));
                QVERIFY2(button->height() >= button->sizeHint().height(), name);
            }
            // The bottom of the page is reached by scrolling where it does not fit.
            QWidget* last = child<QWidget>(view.last);
            for (QWidget* p = last->parentWidget(); p; p = p->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(p)) {
                    area->ensureWidgetVisible(last, 0, 0);
                    break;
                }
            }
            QApplication::processEvents();
            QVERIFY2(inView(last), qPrintable(where + QLatin1Char(' ') + QLatin1String(view.last)));
        }
    }
}

QTEST_MAIN(TestEditorFits)
#include "TestEditorFits.moc"
