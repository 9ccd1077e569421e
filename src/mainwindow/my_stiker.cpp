/*
 * Shows script messages as small windows and keeps a shared list of them, oldest first, to limit
 * how many stay open. The constructor adds a note to the list; forget takes it out on an accepted
 * close, in closeOldest or in the destructor, and may run several times for one note without harm.
 * showSomewhere creates, places and shows a note before it trims the list.
 */
#include "my_stiker.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>
#include <QTextEdit>

namespace {

// Notes live on the GUI thread only.
QList<my_stiker*>& registry()
{
    static QList<my_stiker*> notes;
    return notes;
}

} // namespace

my_stiker::my_stiker(QWidget* parent)
    : QLabel(parent)
    , m_text(new QTextEdit(this))
{
    setWindowFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Сообщение"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(300, 300);
    m_text->resize(240, 240);
    m_text->move(150 - m_text->width() / 2, 150 - m_text->height() / 2);
    registry().append(this);
}

my_stiker::~my_stiker()
{
    forget();
    delete m_text;
}

QList<my_stiker*> my_stiker::openNotes()
{
    return registry();
}

void my_stiker::closeOldest(int keep)
{
    // A negative `keep` counts as 0 and closes all notes.
    while (registry().size() > qMax(keep, 0)) {
        my_stiker* oldest = registry().first();
        // Forgotten first: its deletion is deferred, and a note that refused to close must not loop here.
        oldest->forget();
        oldest->close();
    }
}

my_stiker* my_stiker::showSomewhere(const QString& text, quint32 seed, int keep)
{
    auto* note = new my_stiker;
    note->setMessage(text);
    const QRect available
        = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 0, 0);
    QRandomGenerator random(seed);
    // With 1920 pixels available and a note 300 wide the span is 1620, so x falls between 0 and
    // 1619. A span of zero or less gives 0, which also avoids a division by zero.
    const int spanX = available.width() - note->width();
    const int spanY = available.height() - note->height();
    note->move(spanX > 0 ? static_cast<int>(random.generate() % static_cast<quint32>(spanX)) : 0,
               spanY > 0 ? static_cast<int>(random.generate() % static_cast<quint32>(spanY)) : 0);
    note->setMessage(text);
    note->show();
    closeOldest(keep);
    return note;
}

void my_stiker::closeEvent(QCloseEvent* event)
{
    QLabel::closeEvent(event);
    if (event->isAccepted())
        forget();
}

void my_stiker::forget()
{
    registry().removeAll(this);
}

void my_stiker::setMessage(const QString& text)
{
    m_text->setPlainText(text);
}

QString my_stiker::message() const
{
    return m_text->toPlainText();
}
