// The C procedures this host hands a module (the record's callbacks, the handle suite, the
// descriptor read and write suites) and the one session they serve. Inside the host side
// only; a caller drives a module through HostSession.
#pragma once

namespace hostside {

class HostSession;

namespace callbacks {

// Points the record's callbacks and the session's suite tables at this host's procedures.
void install(HostSession& s);
// Makes `s` the session the procedures serve for one ENTRYPOINT call; std::logic_error
// while another session's call is running.
void enter(HostSession& s);
// Ends that; nothing when `s` is not the session served.
void leave(HostSession& s);
// Drops the readers and writers a start call left open.
void dropTokens();

}  // namespace callbacks
}  // namespace hostside
