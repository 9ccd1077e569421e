#pragma once

#include <QString>
#include <QStringList>

// Builds source trees of every kind of entry for the copyDir tests and compares a copy with its source entry by
// entry, links never followed.
namespace TreeMirror {

// Applies `items` below `base`, one step each ("<op> <path> [arguments]", paths relative to `base`):
//   f P [text]   a file (its path as content when no text is given), folders above it made
//   d P          a folder and those above it
//   l P TARGET   a symbolic link with the target text TARGET
//   h P FILE     a second name of FILE
//   p P          a named pipe           s P   a socket          n P   a character device (1, 3)
//   z P          a 64 MiB file with holes and 4 KiB of data in its middle
//   m P OCTAL    the mode bits, given after every other step so that a read-only folder refuses nothing
//   x P NAME V   an extended attribute  X P NAME   its removal
//   a P SPEC     setfacl -m SPEC        A P   setfacl -b
//   o P          owner nobody, group nogroup
//   c P          the file capability cap_net_raw+ep
//   r P          removal, whatever P is, links not followed
// False with the failed step in *error.
bool apply(const QString& base, const QStringList& items, QString* error);
// Gives every entry below `folder`, links themselves, a modification time of its own in the past, so that a copy
// equals its source in time only when the time was copied.
bool stampTimes(const QString& folder);
// What differs between `source` and `copy`: names, kinds, link targets, content, holes, device numbers, mode,
// owner and group (as root), extended attributes, modification times and which names share a file. Sockets must
// have no copy. `withTop` compares the properties of the two top folders too.
QStringList differences(const QString& source, const QString& copy, bool withTop);

} // namespace TreeMirror
