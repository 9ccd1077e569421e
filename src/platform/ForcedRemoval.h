#pragma once

#include <QString>

// Removal of one entry that is not a folder, the way `rm -f` does it: unlink first, and only when that fails
// for lack of rights (EACCES, EPERM) the owner is given write and search access to the folder that holds the
// entry and the unlink is tried once more; the folder's bits are put back afterwards. The bits of the entry
// itself never decide an unlink on Linux, so they are left alone. errno holds the final failure only.
class ForcedRemoval
{
public:
    static bool removeFile(const QString& path);
};
