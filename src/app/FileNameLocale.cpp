/*
 * Moves a process that runs in a plain C or POSIX locale to UTF-8 file names, first in its own
 * LC_CTYPE and then in the environment its child programs inherit.
 */
#include "FileNameLocale.h"

#include <QByteArray>
#include <QtGlobal>

#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace FileNameLocale {

namespace {

const char* const Utf8C = "C.UTF-8";

bool codesetIsUtf8()
{
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

} // namespace

bool isPlainC()
{
    // A null second argument only queries the locale and changes nothing.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (!current || codesetIsUtf8())
        return false;
    return std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0;
}

bool useUtf8FileNames()
{
    if (!isPlainC())
        return codesetIsUtf8();
    // Null means the system does not have this locale; the process and the environment then stay
    // as they were.
    if (!std::setlocale(LC_CTYPE, Utf8C))
        return false;
    // The programs started later take their locale from the environment; LC_ALL, when set, outranks LC_CTYPE.
    if (!qEnvironmentVariableIsEmpty("LC_ALL"))
        qputenv("LC_ALL", Utf8C);
    else
        qputenv("LC_CTYPE", Utf8C);
    return codesetIsUtf8();
}

} // namespace FileNameLocale
