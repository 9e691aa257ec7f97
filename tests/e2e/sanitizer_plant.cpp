// A stand-in client for the sanitized end-to-end run's own test (sanitizer_reports.test.js): it makes
// one sanitizer report on purpose and ends, ignoring the arguments after the first.
//   ubsan    a downcast to a type the object is not (UndefinedBehaviorSanitizer, written to stderr)
//   asan     a read past the end of a heap block (AddressSanitizer, written to its log_path; ends
//            the process)
//   no-rtti  the last strong reference of a shared object of a library built without RTTI goes,
//            as JavaScriptCore's do (the vptr report that tests/e2e/ubsan.supp exempts)
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" int quorvale_no_rtti_release();

namespace {

struct Base {
  virtual ~Base() = default;
  virtual int kind() const { return 0; }
};

struct Derived : Base {
  int kind() const override { return 1; }
  int extra() const { return 2; }
};

// Instantiates, and so exports in place of the library's, the control-block functions of
// std::shared_ptr that the library calls.
int releaseOwn() {
  auto strong = std::make_shared<Base>();
  std::weak_ptr<Base> weak = strong;
  strong.reset();
  return weak.expired() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  int result = releaseOwn();
  if (std::strcmp(mode, "ubsan") == 0) {
    Base base;
    auto* wrong = static_cast<Derived*>(&base);
    result += wrong->extra();
  } else if (std::strcmp(mode, "asan") == 0) {
    auto* block = new char[8]();
    volatile char* past = block;
    result += past[8];
    delete[] block;
  } else if (std::strcmp(mode, "no-rtti") == 0) {
    result += quorvale_no_rtti_release();
  } else {
    std::fprintf(stderr, "usage: %s ubsan|asan|no-rtti\n", argv[0]);
    return 2;
  }
  std::printf("%d\n", result);
  return 0;
}
