/*
 * Converts file names between the bytes Linux uses and QString without losing names that are not
 * valid UTF-8. decoded() turns each byte outside a well-formed sequence into a lone low surrogate,
 * and encoded() turns that back into the same byte. validText() works in one direction only, so
 * its result may no longer name the file. Relative paths are completed from the current folder,
 * whose name goes through decoded() as well.
 */
#include "platform/NativePath.h"

#include <QDir>
#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// An escape is 0xDC00 plus a byte from 0x80 to 0xFF; smaller bytes are valid by themselves and
// never need one.
constexpr ushort firstEscape = 0xDC80;
constexpr ushort lastEscape = 0xDCFF;

bool isEscape(ushort unit)
{
    return unit >= firstEscape && unit <= lastEscape;
}

bool isContinuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `bytes` (the ranges of the Unicode standard, so no overlong
// form, no surrogate and nothing above U+10FFFF), 0 when there is none; `codePoint` gets its value.
int sequenceAt(const uchar* bytes, const uchar* end, uint* codePoint)
{
    // The caller must have at least one byte left before `end`.
    const uchar b0 = bytes[0];
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    }
    int length = 0;
    // Limits for the second byte, narrowed below for four lead bytes. E0 80 80, an overlong form,
    // is refused because 80 is below A0.
    uchar low = 0x80;
    uchar high = 0xBF;
    uint value = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        value = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0;
        else if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90;
        else if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, so that a sequence cut off at the end is not read past it.
    if (end - bytes < length || bytes[1] < low || bytes[1] > high)
        return 0;
    // Each further byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as 0x20AC.
    for (int i = 1; i < length; ++i) {
        if (!isContinuation(bytes[i]))
            return 0;
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    *codePoint = value;
    return length;
}

void appendUtf8(QByteArray& out, uint codePoint)
{
    if (codePoint < 0x80) {
        out.append(char(codePoint));
    } else if (codePoint < 0x800) {
        // U+0416 gives 0xC0 | 0x10 and 0x80 | 0x16, the bytes D0 96.
        out.append(char(0xC0 | (codePoint >> 6)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.append(char(0xE0 | (codePoint >> 12)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else {
        out.append(char(0xF0 | (codePoint >> 18)));
        out.append(char(0x80 | ((codePoint >> 12) & 0x3F)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    }
}

bool hasSurrogate(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSurrogate())
            return true;
    }
    return false;
}

QString currentFolder()
{
    QByteArray buffer(4096, Qt::Uninitialized);
    for (;;) {
        if (::getcwd(buffer.data(), size_t(buffer.size())))
            return NativePath::decoded(buffer.constData());
        // ERANGE means the buffer is too small, so it is doubled, from 4096 to 8192 and so on; any
        // other failure falls back on Qt.
        if (errno != ERANGE)
            return QDir::currentPath();
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

QString NativePath::extendedLengthPath(const QString& path)
{
    // On Linux Qt returns the path unchanged here.
    return QDir::toNativeSeparators(path);
}

QByteArray NativePath::encoded(const QString& path)
{
    // Names without a surrogate are plain UTF-8, for which Qt's own encoder is the fastest.
    if (!hasSurrogate(path))
        return path.toUtf8();
    QByteArray out;
    // Three bytes for each unit always suffice: a single unit needs at most three, and a pair of
    // two units needs four.
    out.reserve(path.size() * 3);
    const int size = path.size();
    for (int i = 0; i < size; ++i) {
        // A pair has to be recognised before an escape, because its low half may lie in the same
        // range: D83D DC80 is the one character U+1F480, not an escaped byte 80.
        const QChar c = path.at(i);
        if (!c.isSurrogate()) {
            appendUtf8(out, c.unicode());
        } else if (c.isHighSurrogate() && i + 1 < size && path.at(i + 1).isLowSurrogate()) {
            appendUtf8(out, QChar::surrogateToUcs4(c, path.at(i + 1)));
            ++i;
        } else if (isEscape(c.unicode())) {
            out.append(char(c.unicode() & 0xFF));
        } else {
            // Any other lone surrogate stands for no byte and becomes U+FFFD, which cannot be
            // turned back.
            appendUtf8(out, QChar::ReplacementCharacter);
        }
    }
    return out;
}

QString NativePath::decoded(const char* name)
{
    // Null is taken as an empty name. The raw data is not copied, so `name` has to stay valid
    // during the call.
    return decoded(QByteArray::fromRawData(name, name ? int(std::strlen(name)) : 0));
}

QString NativePath::decoded(const QByteArray& name)
{
    const uchar* bytes = reinterpret_cast<const uchar*>(name.constData());
    const uchar* const end = bytes + name.size();
    // Most names of a tree are ASCII, which needs no decoding at all.
    if (std::all_of(bytes, end, [](uchar b) { return b < 0x80; }))
        return QString::fromLatin1(name);
    QVarLengthArray<ushort, 256> units;
    units.reserve(name.size());
    while (bytes < end) {
        uint codePoint = 0;
        const int length = sequenceAt(bytes, end, &codePoint);
        if (length == 0) {
            // Just one byte is escaped and decoding resumes with the next, so 61 FF 62 becomes
            // 0061 DCFF 0062.
            units.append(ushort(0xDC00 | *bytes));
            ++bytes;
            continue;
        }
        if (QChar::requiresSurrogates(codePoint)) {
            units.append(QChar::highSurrogate(codePoint));
            units.append(QChar::lowSurrogate(codePoint));
        } else {
            units.append(ushort(codePoint));
        }
        bytes += length;
    }
    return QString(reinterpret_cast<const QChar*>(units.constData()), units.size());
}

QString NativePath::validText(const QString& text)
{
    if (!hasSurrogate(text))
        return text;
    QString result = text;
    const int size = result.size();
    // Whole pairs are stepped over and kept. A lone surrogate is replaced one for one, so the
    // length and the positions of the text do not change.
    for (int i = 0; i < size; ++i) {
        const QChar c = result.at(i);
        if (c.isHighSurrogate() && i + 1 < size && result.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            result[i] = QChar::ReplacementCharacter;
    }
    return result;
}

QString NativePath::absolutePath(const QString& path)
{
    // cleanPath works on the text alone: "/a/link/../b" becomes "/a/b" even where the link leads
    // elsewhere.
    if (path.startsWith(separator()))
        return QDir::cleanPath(path);
    // An empty path gives the current folder itself, since cleanPath drops the closing separator.
    return QDir::cleanPath(currentFolder() + separator() + path);
}
