/*
 * Gathers console posts from any thread in one locked queue and emits them, in order, on the
 * relay's thread. The first post into an idle queue schedules a delivery; later ones only append.
 * Signals are emitted outside the lock, so a receiver may post again without a deadlock.
 */
#include "scheduler/ConsoleRelay.h"

#include <QMutexLocker>

#include <algorithm>

ConsoleRelay::ConsoleRelay(QObject* parent)
    : QObject(parent)
{
}

void ConsoleRelay::postLine(const QString& text)
{
    post(text, Kind::Line);
}

void ConsoleRelay::postText(const QString& text)
{
    post(text, Kind::Text);
}

void ConsoleRelay::postClear()
{
    post(QString(), Kind::Clear);
}

void ConsoleRelay::post(const QString& text, Kind kind)
{
    bool arm = false;
    {
        QMutexLocker lock(&m_lock);
        m_posted.append({text, kind});
        arm = !m_armed;
        m_armed = true;
    }
    if (arm)
        QMetaObject::invokeMethod(this, &ConsoleRelay::deliverSome, Qt::QueuedConnection);
}

void ConsoleRelay::flush()
{
    // A delivery already queued may still arrive afterwards; it finds an empty queue and emits
    // nothing.
    deliver(-1);
}

void ConsoleRelay::deliverSome()
{
    deliver(textsPerRound);
}

void ConsoleRelay::deliver(int most)
{
    QVector<Posted> batch;
    bool more = false;
    {
        QMutexLocker lock(&m_lock);
        // With 45000 texts waiting, three rounds take 20000, 20000 and 5000; only the last
        // disarms.
        if (most < 0 || m_posted.size() <= most) {
            batch.swap(m_posted);
            m_armed = false;
        } else {
            batch = m_posted.mid(0, most);
            m_posted.remove(0, most);
            more = true;
        }
    }
    // The delivery for the rest is posted before these are handed on, so that it stays armed meanwhile.
    if (more)
        QMetaObject::invokeMethod(this, &ConsoleRelay::deliverSome, Qt::QueuedConnection);
    for (const Posted& posted : qAsConst(batch)) {
        switch (posted.kind) {
        case Kind::Line:
            emit line(posted.text);
            break;
        case Kind::Text:
            emit text(posted.text);
            break;
        case Kind::Clear:
            emit cleared();
            break;
        }
    }
}
