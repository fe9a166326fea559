// A program that starts the update check against the host in argv[1] and quits when a line
// arrives on standard input: the test's stand-in for a user closing the app mid-check.
#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "online/check.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 2) return 2;
  hazewright::TCheckerInputs inputs =
      hazewright::TCheckerInputs::ForThisProgram("QUORVEL - Hazewright", "2.1");
  inputs.Host = QString::fromLocal8Bit(argv[1]);
  hazewright::TChecker::Start(hazewright::ProcessUpdateCheck(), std::move(inputs));
  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &application, &QApplication::quit);
  std::puts("started");
  std::fflush(stdout);
  return application.exec();
}
