#include "my_stiker.h"

#include <QTextEdit>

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
}

my_stiker::~my_stiker()
{
    delete m_text;
}

void my_stiker::setMessage(const QString& text)
{
    m_text->setPlainText(text);
}

QString my_stiker::message() const
{
    return m_text->toPlainText();
}
