/*
 * Turns the outcome recorded for one copied, skipped or checked entry into user-readable text, and
 * sums outcomes per kind. The texts, the two kind tests and the totals all depend on the Kind
 * enum, so a new kind has to be considered in each of them. Nothing here touches the disk or keeps
 * state beyond the two arrays of the totals.
 */
#include "copyjob/CopyDecision.h"

QString CopyDecision::kindText(Kind kind)
{
    // There is no default label, so the compiler can warn about a kind without a text; a number
    // outside the enum gets the empty string below.
    switch (kind) {
    case Kind::New:
        return QStringLiteral("новый");
    case Kind::Newer:
        return QStringLiteral("время изменения отличается");
    case Kind::SizeDiffers:
        return QStringLiteral("размер отличается");
    case Kind::Md5Differs:
        return QStringLiteral("содержимое отличается (MD5)");
    case Kind::TypeChanged:
        return QStringLiteral("тип элемента изменился");
    case Kind::Excluded:
        return QStringLiteral("исключен");
    case Kind::Unchanged:
        return QStringLiteral("без изменений");
    case Kind::NotOverwritten:
        return QStringLiteral("есть в приемнике, не перезаписывается");
    case Kind::Removed:
        return QStringLiteral("удаляется очисткой");
    case Kind::Differs:
        return QStringLiteral("отличается от источника");
    case Kind::Missing:
        return QStringLiteral("отсутствует в копии");
    case Kind::Extra:
        return QStringLiteral("лишний в копии");
    case Kind::KeptAside:
        return QStringLiteral("прежний файл сохранен под новым именем");
    }
    return QString();
}

QString CopyDecision::causeText(Cause cause)
{
    switch (cause) {
    case Cause::None:
        return QString();
    case Cause::Filter:
        return QStringLiteral("исключен фильтром");
    case Cause::Date:
        return QStringLiteral("исключен фильтром по дате");
    case Cause::Size:
        return QStringLiteral("исключен фильтром по размеру");
    case Cause::Socket:
        return QStringLiteral("сокет пропущен");
    }
    return QString();
}

QString CopyDecision::reasonText() const
{
    // The cause is more exact than the kind, so it replaces the kind's text: Excluded with
    // Cause::Size reads "исключен фильтром по размеру", while Excluded with Cause::None stays
    // "исключен".
    if (kind == Kind::Excluded && cause != Cause::None)
        return causeText(cause);
    if (kind == Kind::KeptAside && !keptAs.isEmpty())
        return kindText(kind) + QStringLiteral(": ") + keptAs;
    return kindText(kind);
}

bool CopyDecision::isWrite(Kind kind)
{
    // Removed and KeptAside also change the destination, but they give false here because no
    // source content is written for them.
    return kind == Kind::New || kind == Kind::Newer || kind == Kind::SizeDiffers || kind == Kind::Md5Differs
        || kind == Kind::TypeChanged;
}

bool CopyDecision::isDifference(Kind kind)
{
    return kind == Kind::Differs || kind == Kind::Missing || kind == Kind::Extra;
}

void CopyDecisionTotals::add(const CopyDecision& decision)
{
    // The kind is the array index, without a range check. KeptAside is 12 and gives 13 slots, so
    // it must stay the last enumerator: one added after it would index past both arrays.
    ++counts[size_t(decision.kind)];
    bytes[size_t(decision.kind)] += decision.size;
}

void CopyDecisionTotals::add(const QVector<CopyDecision>& decisions)
{
    for (const CopyDecision& decision : decisions)
        add(decision);
}

qint64 CopyDecisionTotals::differences() const
{
    // These must stay the same three kinds as in isDifference. With 2 Differs, 1 Missing and 4
    // Unchanged the result is 3.
    return count(CopyDecision::Kind::Differs) + count(CopyDecision::Kind::Missing) + count(CopyDecision::Kind::Extra);
}
