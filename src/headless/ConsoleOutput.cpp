/*
 * Writes text in the locale's 8-bit encoding to one of the two standard streams and flushes it
 * immediately; the line functions only append a line feed.
 */
#include "headless/ConsoleOutput.h"

#include <cstdio>

namespace ConsoleOutput {

void textTo(bool error, const QString& text)
{
    FILE* stream = error ? stderr : stdout;
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void toOutput(const QString& line)
{
    textTo(false, line + QLatin1Char('\n'));
}

void toError(const QString& line)
{
    textTo(true, line + QLatin1Char('\n'));
}

} // namespace ConsoleOutput
