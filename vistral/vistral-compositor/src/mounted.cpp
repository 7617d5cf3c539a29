#include "vistral_compositor/mounted.hpp"

namespace vistral_compositor {

ViewRare& MountedNode::rare_mut() {
  if (!rare_ || rare_.use_count() > 1) {
    rare_ = std::make_shared<ViewRare>(rare());
  }
  // Only this node holds the record now, so changing it touches no other node.
  return const_cast<ViewRare&>(*rare_);
}

}  // namespace vistral_compositor
