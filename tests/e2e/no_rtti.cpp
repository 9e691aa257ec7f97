// A library built as WebKit's are: without RTTI, and without the sanitizers. It exports its own
// copies of std::shared_ptr's control-block functions, so a sanitized program that links it stands
// where the client stands with libjavascriptcoregtk (see tests/e2e/ubsan.supp).
#include <memory>

namespace {

struct Held {
  virtual ~Held() = default;
  int value = 1;
};

}  // namespace

// Releases the last strong reference of a shared object while a weak one remains: the path through
// std::_Sp_counted_base<>::_M_release_last_use_cold(). Returns 1 once the object is gone.
extern "C" int quorvale_no_rtti_release() {
  auto strong = std::make_shared<Held>();
  std::weak_ptr<Held> weak = strong;
  strong.reset();
  return weak.expired() ? 1 : 0;
}
