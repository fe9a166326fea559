// A polite end for the window program: SIGTERM (the desktop session ending, `kill`) and SIGINT
// (Ctrl-C in the terminal that started it) are handed to the window's thread as a request to
// close, so a run in progress finishes its image first.
#pragma once

#include <functional>

class QObject;

namespace hazewright {

// From now on the first SIGTERM or SIGINT calls request() on context's thread, from its event
// loop; a second one ends the process at once, as if nothing had been installed. Call once.
void OnTerminationRequest(QObject* context, std::function<void()> request);

}  // namespace hazewright
