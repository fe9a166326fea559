// Storage of the program-wide values.
#include "app/globals.h"

namespace hazewright {

QString AppCompany;
QString AppProduct;
QString AppCaption;
QString AppVersion;
QString DataFolder;
QString SaveFolder;

}  // namespace hazewright
