#pragma once

// File names on Linux are UTF-8 bytes. Under the "C" or "POSIX" locale (LC_ALL=C, a bare service
// environment) the Firebird client converts a database path from the locale's ASCII character set and
// refuses every path with a Cyrillic letter, and so do the database tools the program starts.
namespace FileNameLocale {

// Whether the character type locale is C or POSIX and its character set is not UTF-8.
bool isPlainC();

// Switches the character type of a plain C locale to "C.UTF-8", for this process and for the programs it
// starts; everything else of the locale (messages, numbers, sorting) stays as the user set it. Any other
// locale is left alone. Call after the application object has taken the locale from the environment and
// before the first database connection. Answers whether the character set is UTF-8 afterwards.
bool useUtf8FileNames();

} // namespace FileNameLocale
