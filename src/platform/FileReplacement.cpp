#include "platform/FileReplacement.h"

#include "platform/DestinationFolder.h"
#include "platform/EntryMetadata.h"
#include "platform/ReplacementBatch.h"
#include "platform/SystemError.h"

#include <cerrno>

FileReplacement::FileReplacement(DestinationFolder& folder, const QString& fileName, bool replacing, NewFile newFile)
    : m_folder(folder)
    , m_fileName(fileName)
    , m_replacing(replacing)
    , m_newFile(newFile)
{
}

bool FileReplacement::create()
{
    if (!m_replacing && m_newFile == NewFile::InPlace) {
        m_output = m_folder.createNew(m_fileName);
        if (m_output.isOpen()) {
            m_inPlace = true;
            m_tempName = m_fileName;
            return true;
        }
        if (errno != EEXIST)
            return false;
        // Made by someone else since the caller looked: now there is a copy to protect.
        m_replacing = true;
    }
    m_output = m_folder.createTemporary(m_fileName, &m_tempName);
    return m_output.isOpen();
}

ContentTransfer::Result FileReplacement::transfer(NativeFile& source, char* buffer, qint64 bufferSize,
                                                  const std::atomic_bool& stop,
                                                  const ContentTransfer::Progress& progress)
{
    return ContentTransfer::run(source, m_output, buffer, bufferSize, stop, progress);
}

FileReplacement::Commit FileReplacement::commit(NativeFile& source)
{
    Commit result;
    const NativeFile::Info& info = source.info();
    NativeFileSystem::Status wanted;
    wanted.isRegularFile = true;
    wanted.permissions = info.permissions;
    wanted.owner = info.owner;
    wanted.group = info.group;
    // Read from the open source, one call for a file without any; one that cannot be read has none to give.
    EntryMetadata::Attributes attributes;
    if (!EntryMetadata::readAttributes(source.descriptor(), &attributes))
        attributes.clear();
    // A file made in a folder with a default access list inherits it, which its source may not have.
    EntryMetadata::Attributes inherited;
    const bool inherits
        = m_folder.hasDefaultAccessList() && EntryMetadata::readAttributes(m_output.descriptor(), &inherited);
    result.unkept = EntryMetadata::apply(m_output.descriptor(), false, wanted, attributes,
                                         inherits ? &inherited : nullptr, &result.permissionsSet);
    // The times go last: a file written in place carries the source's time only once it is complete.
    result.timesSet = m_output.setTimes(info.accessTime, info.modificationTime);
    // Only a file with other names needs to be found again as the copy of them all.
    struct stat made;
    if (info.linkCount > 1 && m_output.status(&made)) {
        result.device = made.st_dev;
        result.inode = made.st_ino;
    }
    source.close();
    // A replacement must be on the disk before it takes the old copy's place, or a crash right after the rename
    // could leave neither; a new file has no old copy to lose.
    const bool deferred = m_batch && m_replacing && !m_inPlace;
    if ((m_replacing && !deferred && !m_output.syncData()) || !m_output.close()) {
        result.failure = Failure::Write;
        result.errorText = SystemError::text();
        m_output.close();
        return result;
    }
    if (deferred) {
        m_batch->add(m_folder, m_tempName, m_fileName);
        m_renameDeferred = true;
        return result;
    }
    if (!m_inPlace && !m_folder.replace(m_tempName, m_fileName)) {
        result.failure = Failure::Rename;
        result.errorText = SystemError::text();
    }
    return result;
}

bool FileReplacement::discard()
{
    m_output.close();
    return m_folder.removeEntry(m_tempName);
}

QString FileReplacement::folderPath() const
{
    return m_folder.path();
}
