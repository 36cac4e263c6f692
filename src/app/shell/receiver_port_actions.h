#pragma once

#include <string>
#include <vector>

#include "core/intake/data_buffer_manager.h"
#include "core/runtime/diagnostics.h"
#include "link/receiver_link.h"

namespace velk {

// The operator's port commands as the host carries them out on the pipeline's thread; the Home
// screen only asks for them (PipelineCommands) and shows what comes back.

// "scan ports": relists the ports and returns those whose USB product string is the receiver's,
// in scan order, each once.
std::vector<std::string> scanReceiverPorts(ReceiverLink& link, DiagnosticOutput& diagnostics);

// "Connect": connects to `name` when it is the receiver and not yet held open; otherwise prints
// "ELSEE".
void connectReceiverPort(ReceiverLink& link, const std::string& name,
                         DiagnosticOutput& diagnostics);

// "Close port": prints "close", empties the pipeline's receive buffer, disconnects.
void closeReceiverPort(DataBufferManager& receiveBuffer, ReceiverLink& link,
                       DiagnosticOutput& diagnostics);

}  // namespace velk
