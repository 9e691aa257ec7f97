// An adopt-only, move-only owner of one GObject reference.
#pragma once

#include <glib-object.h>

#include <utility>

namespace desktop::gtk {

// Holds one GObject reference and gives it back with g_object_unref when it is destroyed, reset or
// assigned over. `adopt` takes over a reference the caller already has, while `ref` adds one of
// its own. A move leaves the source null, so each reference is released once.
template <class T> class GObjectPtr {
public:
  GObjectPtr() = default;
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  static GObjectPtr ref(T* object) { return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }
  GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  T* get() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  void reset() {
    // The member is null before the unref runs, so code the release triggers finds this pointer
    // empty.
    if (m_object) g_object_unref(std::exchange(m_object, nullptr));
  }

private:
  explicit GObjectPtr(T* object) : m_object(object) {}
  T* m_object = nullptr;
};

} // namespace desktop::gtk
