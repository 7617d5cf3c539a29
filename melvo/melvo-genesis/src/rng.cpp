/*
 * Reports a pick from an empty list as fatal.
 */
#include "melvo_genesis/rng.hpp"

#include <base/fatal.hpp>

namespace melvo_genesis::rng::detail {

void empty_pick() { base::fatal("melvo_genesis::rng: pick from an empty list"); }

}  // namespace melvo_genesis::rng::detail
