/*
 * Note windows that enter one shared list when built and leave it through forget() when their
 * close is accepted, when closeOldest() pushes them out, or at the latest when they are destroyed.
 * Appending keeps the list in order of age.
 */
#include "my_stiker.h"

#include <QCloseEvent>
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
    // Centred: 150 - 120 leaves a margin of 30 on each side.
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
    // Answers a copy, so a caller may close notes while going through it.
    return registry();
}

void my_stiker::closeOldest(int keep)
{
    // A negative `keep` counts as 0.
    while (registry().size() > qMax(keep, 0)) {
        my_stiker* oldest = registry().first();
        // Forgotten first: its deletion is deferred, and a note that refused to close must not loop here.
        oldest->forget();
        oldest->close();
    }
}

void my_stiker::closeEvent(QCloseEvent* event)
{
    QLabel::closeEvent(event);
    // A refused close leaves the note listed as open.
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
