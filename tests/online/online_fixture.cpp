// Environment overrides for the online tests.
#include "tests/online/online_fixture.h"

#include <QtGlobal>

namespace hazewright {

ScopedEnv::ScopedEnv(const char* name, std::optional<QByteArray> value) : name_(name) {
  if (qEnvironmentVariableIsSet(name)) previous_ = qgetenv(name);
  if (value) {
    qputenv(name, *value);
  } else {
    qunsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    qputenv(name_, *previous_);
  } else {
    qunsetenv(name_);
  }
}

ScopedConfigHome::ScopedConfigHome() : env_("XDG_CONFIG_HOME", dir_.path().toLocal8Bit()) {}

}  // namespace hazewright
