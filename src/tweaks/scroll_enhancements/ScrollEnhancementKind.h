#pragma once

namespace velmo {

// The two tweaks that share the scroll-wheel tap.
enum class ScrollEnhancementKind { smoothScrolling, reverseScroll };

}  // namespace velmo
