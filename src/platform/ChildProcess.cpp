/*
 * Starts programs with the parent's descriptors closed, up to a limit read beforehand.
 */
#include "platform/ChildProcess.h"

#include "platform/InheritedDescriptors.h"

ChildProcess::ChildProcess(QObject* parent)
    : QProcess(parent)
    , m_descriptorLimit(InheritedDescriptors::limit())
{
}

void ChildProcess::setupChildProcess()
{
    // Runs in the child between fork and exec, so the limit was already taken in the constructor.
    InheritedDescriptors::closeOnExec(m_descriptorLimit);
}
