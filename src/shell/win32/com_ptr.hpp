// Owning COM pointers and event handlers made from functions: no naked AddRef or Release in the
// web view layer.
#pragma once

#include "shell/callback_barrier.hpp"

#include <unknwn.h>

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

namespace desktop::win32 {

template <class T>
class ComPtr {
public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : m_pointer(other.m_pointer) {
    if (m_pointer) m_pointer->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(m_pointer, other.m_pointer);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes a new reference to an object someone else holds (event arguments, callback results).
  static ComPtr ref(T* pointer) {
    ComPtr result;
    result.m_pointer = pointer;
    if (pointer) pointer->AddRef();
    return result;
  }

  T* get() const { return m_pointer; }
  T* operator->() const { return m_pointer; }
  explicit operator bool() const { return m_pointer != nullptr; }
  // For functions that hand out a new reference through an out parameter.
  T** put() {
    reset();
    return &m_pointer;
  }
  void reset() {
    if (m_pointer) std::exchange(m_pointer, nullptr)->Release();
  }

  // The same object under another interface, or an empty pointer.
  template <class U>
  ComPtr<U> as(REFIID iid) const {
    ComPtr<U> result;
    if (m_pointer) m_pointer->QueryInterface(iid, reinterpret_cast<void**>(result.put()));
    return result;
  }

private:
  T* m_pointer = nullptr;
};

// A COM event or completion handler whose Invoke calls a function, through the callback barrier: a
// function that throws answers E_UNEXPECTED to the web view, which goes on.
template <class Interface, class... Args>
class Handler final : public Interface {
public:
  Handler(REFIID iid, std::function<HRESULT(Args...)> function) : m_iid(iid), m_function(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, m_iid)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return guarded("web view callback", E_UNEXPECTED, [&] { return m_function(args...); });
  }

private:
  IID m_iid;
  std::function<HRESULT(Args...)> m_function;
  std::atomic<ULONG> m_references{1};
};

// A new handler, owned by the returned pointer (the web view takes its own reference).
template <class Interface, class... Args>
ComPtr<Interface> make_handler(REFIID iid, std::type_identity_t<std::function<HRESULT(Args...)>> function) {
  ComPtr<Interface> handler;
  *handler.put() = new Handler<Interface, Args...>(iid, std::move(function));
  return handler;
}

} // namespace desktop::win32
