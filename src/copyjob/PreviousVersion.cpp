/*
 * Maps a folder of the new version to the same place in the earlier one, holding the way there as
 * a chain: destination, version, then one folder per entry of m_names. The returned pointer
 * belongs to the chain, so a later call for another folder may destroy it.
 */
#include "copyjob/PreviousVersion.h"

#include "platform/DestinationFolder.h"
#include "platform/NativePath.h"

PreviousVersion::PreviousVersion(const QString& destination, const QString& name, const QString& newVersion)
    : m_destination(destination)
    , m_name(name)
    , m_newVersion(newVersion)
{
}

PreviousVersion::~PreviousVersion() = default;

DestinationFolder* PreviousVersion::counterpart(const QString& folder)
{
    if (m_asked && folder == m_lastAsked)
        return m_lastAnswer;
    m_asked = true;
    m_lastAsked = folder;
    m_lastAnswer = nullptr;
    QStringList names;
    if (folder != m_newVersion) {
        // The separator ends the prefix, so that "/d/021" is not taken for a folder inside
        // "/d/02".
        const QString prefix = m_newVersion + NativePath::separator();
        if (!folder.startsWith(prefix))
            return nullptr;
        names = folder.mid(prefix.size()).split(NativePath::separator(), Qt::SkipEmptyParts);
    }
    if (m_chain.empty()) {
        m_chain.push_back(std::make_unique<DestinationFolder>(m_destination));
        m_chain.push_back(std::make_unique<DestinationFolder>(m_chain.back().get(), m_name));
    }
    // The folders the last answer shares with this one stay open.
    int same = 0;
    while (same < names.size() && same < m_names.size() && names.at(same) == m_names.at(same))
        ++same;
    // Going from a/b to a/c, same is 1: b is dropped and c is added under the a already held.
    while (m_names.size() > same) {
        m_chain.pop_back();
        m_names.removeLast();
    }
    for (int i = same; i < names.size(); ++i) {
        m_chain.push_back(std::make_unique<DestinationFolder>(m_chain.back().get(), names.at(i)));
        m_names.append(names.at(i));
    }
    DestinationFolder* answer = m_chain.back().get();
    m_lastAnswer = answer->openExisting() ? answer : nullptr;
    return m_lastAnswer;
}
