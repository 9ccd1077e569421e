#pragma once

#include "platform/NativeFileSystem.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// What a restore needs of an entry besides its content: mode, owner and group, extended attributes (POSIX ACLs and
// file capabilities among them, which Linux keeps as attributes) and times, read from a source and given to its
// copy, shared by the copy job and the script host. Every call names the entry through a path the kernel resolves:
// an open descriptor's "/proc/self/fd/N" (the very entry that was opened, whatever happens to its name) or a
// descriptor and a name inside it, so that nothing is ever reached through a link planted in a destination.
class EntryMetadata
{
public:
    struct Attribute
    {
        QByteArray name;
        QByteArray value;
        bool operator==(const Attribute& other) const { return name == other.name && value == other.value; }
    };
    using Attributes = QVector<Attribute>;

    // The properties a destination may be unable to keep; one line per run names each that failed.
    enum Property : unsigned
    {
        OwnerAndGroup = 1u << 0,
        ExtendedAttributes = 1u << 1,
        AccessLists = 1u << 2,
        Capabilities = 1u << 3,
        SymbolicLinks = 1u << 4,
        HardLinks = 1u << 5,
        DeviceFiles = 1u << 6,
        Times = 1u << 7
    };
    // The Russian name of a property for the log line.
    static QString propertyText(Property property);
    // The properties in `set`, in the order of the enumeration.
    static QVector<Property> propertiesOf(unsigned set);

    // "/proc/self/fd/N" and "/proc/self/fd/N/name".
    static QByteArray descriptorPath(int fd);
    static QByteArray entryPath(int folderFd, const QByteArray& name);

    // The extended attributes of the entry at `path` (a link itself when `followLink` is false), sorted by name.
    // An entry on a file system without attributes has none. False with errno set when they cannot be read.
    static bool readAttributes(const QByteArray& path, bool followLink, Attributes* attributes);
    static bool readAttributes(int fd, Attributes* attributes);
    // The raw name list (listxattr) into `buffer`; answers its length, 0 for none, -1 when it does not fit or
    // cannot be read (the caller then reads the attributes in full).
    static int listNames(const QByteArray& path, char* buffer, int capacity);

    // True when the process may give files away (root, or CAP_CHOWN), which decides whether owners are kept and
    // compared; an ordinary user can still give a file a group of its own.
    static bool mayChangeOwner();
    static bool isOwnGroup(uint gid);
    // The owner and group a copy should carry that the process can set, or -1 where it keeps what the copy got.
    static void wantedOwner(const NativeFileSystem::Status& source, int* uid, int* gid);
    // The copy differs from the source in mode, or in owner or group where the process may set them.
    static bool modeOrOwnerDiffers(const NativeFileSystem::Status& source, const NativeFileSystem::Status& copy);

    // Gives an entry open as `fd` (open for reading or writing, or O_PATH when `pathOnly`) the source's attributes,
    // owner, group and mode, in the order that keeps each: attributes while the file is still writable, the owner
    // before the mode (a change of owner clears set-user-ID bits), file capabilities after both (a change of owner
    // clears them). `current` holds the attributes the entry has, which are removed when the source lacks them;
    // null for a new entry. Answers the properties that could not be kept.
    // `modeSet`, when given, tells whether the mode could be set.
    static unsigned apply(int fd, bool pathOnly, const NativeFileSystem::Status& source, const Attributes& attributes,
                          const Attributes* current, bool* modeSet = nullptr);
    // The times of the entry open as `fd` (O_PATH allowed); false with errno set.
    static bool setTimes(int fd, const timespec& access, const timespec& modification);
    // Owner and times of a symbolic link `name` in the folder open as `folderFd`; links have no mode of their own
    // and ordinary users cannot give them attributes. Answers the properties that could not be kept.
    static unsigned applyToLink(int folderFd, const QByteArray& name, const NativeFileSystem::Status& source);

private:
    static unsigned applyAttributes(int fd, bool pathOnly, const Attributes& attributes, const Attributes* current,
                                    bool capabilities);
};
