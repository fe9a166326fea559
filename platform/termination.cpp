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

// A pipe whose ends are closed across exec (so programs we start hold no copy) and never block
// (a full pipe drops a byte rather than stall the handler). Flags are set one call at a time, as
// not every system can create the pipe with them.
bool OpenWakePipe(int fds[2]) {
  if (::pipe(fds) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    const int status = ::fcntl(fds[i], F_GETFL);
    if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0 || status < 0 ||
        ::fcntl(fds[i], F_SETFL, status | O_NONBLOCK) != 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return false;
    }
  }
  return true;
}

}  // namespace

void OnTerminationRequest(QObject* context, std::function<void()> request) {
  int fds[2];
  if (!OpenWakePipe(fds)) return;  // signals keep their default action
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
