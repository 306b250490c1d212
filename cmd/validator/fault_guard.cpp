#include "cmd/validator/fault_guard.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>
#include <typeinfo>
#include <vector>

#include "pkg/log/log.h"

namespace vd::cmd {
namespace {

std::thread::id guarded_thread;
std::terminate_handler previous_handler = nullptr;

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// The fault's value: an exception's message, else its type.
std::string describe(std::exception_ptr fault) {
  if (!fault) return "terminate called without an active exception";
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type == nullptr ? "unknown exception" : "exception of type " + demangle(type->name());
  }
}

std::string stackTrace();

// With libstdc++, an exception that no handler catches reaches std::terminate() before
// any unwinding, so the stack seen here is still the one of the throw.
[[noreturn]] void onTerminate() {
  if (std::this_thread::get_id() != guarded_thread) {
    if (previous_handler != nullptr) previous_handler();
    std::abort();
  }
  log::Error("PANIC: {}", describe(std::current_exception()));
  log::Error("Stack trace:\n{}", log::Verbatim{stackTrace()});
  std::_Exit(2);
}

// "module(mangled+0x1f) [0x4005d0]" with the name demangled, as far as it has one.
std::string frameText(const char* symbol) {
  std::string text(symbol);
  size_t open = text.find('(');
  size_t plus = text.find('+', open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return text;
  std::string name = text.substr(open + 1, plus - open - 1);
  return text.substr(0, open + 1) + demangle(name.c_str()) + text.substr(plus);
}

// The active frames, innermost first, without those of the guard and of the unwinder:
// the trace starts at the function that threw, when the fault is an exception.
std::string stackTrace() {
  void* frames[128];
  int count = backtrace(frames, 128);
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count),
                                                       &std::free);
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    lines.push_back(symbols ? frameText(symbols.get()[i]) : fmt::format("{}", frames[i]));
  }
  size_t first = 2;  // stackTrace() and onTerminate()
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("(__cxa_throw+") != std::string::npos) first = i + 1;
  }
  std::string trace;
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) trace += '\n';
    trace += fmt::format("#{} {}", i - first, lines[i]);
  }
  return trace;
}

}  // namespace

void ArmFaultGuard() {
  guarded_thread = std::this_thread::get_id();
  previous_handler = std::set_terminate(onTerminate);
}

}  // namespace vd::cmd
