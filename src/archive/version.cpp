#include <zelk.h>

namespace zelk {

const char* Version() { return ZELK_VERSION_STRING; }

}  // namespace zelk
