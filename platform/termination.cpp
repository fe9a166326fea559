// SIGTERM and SIGINT turned into an event-loop call through a pipe (the self-pipe pattern: a
// signal handler may only write to a descriptor).
#include "platform/termination.h"

#include <QObject>
#include <QSocketNotifier>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace hazewright {

#if !defined(_WIN32)
namespace {

int wakeWrite = -1;

extern "C" void OnTerminationSignal(int) {
  // Once only: from here the default action applies, so a second signal ends the process.
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
}

}  // namespace

void OnTerminationRequest(QObject* context, std::function<void()> request) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // signals keep their default action
  wakeWrite = fds[1];
  auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context,
                   [notifier, fd = fds[0], request = std::move(request)] {
                     char byte = 0;
                     while (::read(fd, &byte, 1) > 0) {
                     }
                     notifier->setEnabled(false);
                     request();
                   });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

#else

void OnTerminationRequest(QObject*, std::function<void()>) {
  // Windows ends a windowed program with WM_CLOSE / WM_ENDSESSION, which close the window anyway.
}

#endif

}  // namespace hazewright
