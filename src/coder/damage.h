// The one reaction to a coded stream that the packer cannot have written.
#ifndef ZELK_CODER_DAMAGE_H
#define ZELK_CODER_DAMAGE_H

#include <zelk.h>

namespace zelk {

[[noreturn]] inline void ThrowDamaged() {
  throw Failure(FailureKind::kDamagedArchive, "\nDamaged archive", kStatusFatal);
}

}  // namespace zelk

#endif
