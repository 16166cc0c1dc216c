#include "app/record.h"

namespace app {

ApplicationRecord Application;

}  // namespace app
