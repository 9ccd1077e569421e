#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>

#include <array>

// What the copy job decided, or would decide, for one entry: the same walk, filters and rules serve a copy, a dry run
// that writes nothing, a check of the backup against its sources and a restore.
struct CopyDecision
{
    enum class Kind
    {
        // Not at the destination: copied.
        New,
        // At the destination with another modification time (or rewritten by the task's rule): replaced.
        Newer,
        // At the destination with another size: replaced.
        SizeDiffers,
        // At the destination with other content by MD5: replaced.
        Md5Differs,
        // Something of another kind (a folder, a link) has the name at the destination: replaced.
        TypeChanged,
        // Left out by the task's rules; `cause` says which.
        Excluded,
        // Equal at the destination: left alone (its mode, owner or attributes may still be brought up to date).
        Unchanged,
        // At the destination, and the task never overwrites: left alone.
        NotOverwritten,
        // At the destination but not produced by this run: the clearing removes it.
        Removed,
        // The check of a backup: the copy's content differs from the source's.
        Differs,
        // The check of a backup: the source's copy is not at the destination.
        Missing,
        // The check of a backup: at the destination, but no source produces it.
        Extra,
        // A restore: the file in the way was kept under a new name before the restored one took its place.
        KeptAside
    };
    static constexpr int kindCount = int(Kind::KeptAside) + 1;

    enum class Cause
    {
        None,
        // The extension, file and folder lists.
        Filter,
        Date,
        Size,
        // A socket, which no copy can bring back.
        Socket
    };

    QString source;
    QString destination;
    // Of the source's entry; of the destination's entry for Removed and Extra.
    qint64 size = 0;
    Kind kind = Kind::New;
    Cause cause = Cause::None;
    // For KeptAside: the name the entry in the way was given.
    QString keptAs;

    // The reason in the words the user reads: "новый", "размер отличается", "исключен фильтром", ...
    QString reasonText() const;
    static QString kindText(Kind kind);
    static QString causeText(Cause cause);
    // New, Newer, SizeDiffers, Md5Differs, TypeChanged: the run writes the file.
    static bool isWrite(Kind kind);
    // Differs, Missing, Extra: the backup does not equal its sources.
    static bool isDifference(Kind kind);
};

// Counts and sizes per kind of decision, summed as they come.
struct CopyDecisionTotals
{
    std::array<qint64, CopyDecision::kindCount> counts{};
    std::array<qint64, CopyDecision::kindCount> bytes{};

    void add(const CopyDecision& decision);
    void add(const QVector<CopyDecision>& decisions);
    qint64 count(CopyDecision::Kind kind) const { return counts[size_t(kind)]; }
    qint64 size(CopyDecision::Kind kind) const { return bytes[size_t(kind)]; }
    // Differs + Missing + Extra.
    qint64 differences() const;
};

Q_DECLARE_METATYPE(CopyDecision)
Q_DECLARE_METATYPE(QVector<CopyDecision>)
Q_DECLARE_METATYPE(CopyDecisionTotals)
