// Recording and replaying the filter's settings through the host's scripting descriptor.
// Every value travels as text, whatever the key.
#pragma once

#include "host/HostApi.h"

class PluginContext;

// Overlays the context's settings with the recorded values and may set its result (the
// host's answer when the reader is closed). Answers nonzero when the dialog is wanted.
int readScriptParameters(PluginContext& context);
// Replaces the host's descriptor with one holding the current settings.
void writeScriptParameters(PluginContext& context);

bool descriptorProcsAvailable(const ps::PIDescriptorParameters* parameters);
bool handleProcsAvailable(const ps::HandleProcs* procs);
// Through the host's handle suite when it has one, otherwise through the platform.
void disposeHostHandle(const ps::HandleProcs* procs, ps::Handle handle);
