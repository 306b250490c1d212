#ifndef VD_CMD_VALIDATOR_FAULT_GUARD_H_
#define VD_CMD_VALIDATOR_FAULT_GUARD_H_

namespace vd::cmd {

// Arms the guard for faults on the calling thread (the process's main thread): an
// exception that leaves main() uncaught, or anything else that ends in std::terminate()
// on this thread, writes the ERROR lines "PANIC: <what>" and "Stack trace:\n<frames>"
// (the frames active where the exception was thrown) and ends the process with status 2,
// without clean-up. On other threads std::terminate() keeps its default behaviour. Call
// once, first thing in main().
void ArmFaultGuard();

}  // namespace vd::cmd

#endif  // VD_CMD_VALIDATOR_FAULT_GUARD_H_
