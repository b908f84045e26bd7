#pragma once
// A callable borrowed for the length of one call: an object pointer and a thunk that calls it.
// Nothing is copied, so the callable must outlive the reference: pass one straight into a call,
// never keep one.

#include <memory>
#include <type_traits>
#include <utility>

namespace tarnik::web {

template <class Signature> class CallRef;

template <class Result, class... Args> class CallRef<Result(Args...)> {
  public:
    // Implicit, so that a call site hands its lambda straight to the function taking a CallRef.
    template <class Callable>
        requires(!std::is_same_v<std::remove_cvref_t<Callable>, CallRef> &&
                 std::is_invocable_r_v<Result, Callable&, Args...>)
    CallRef(Callable&& callable) noexcept
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_([](void* object, Args&&... args) -> Result {
              return (*static_cast<std::remove_reference_t<Callable>*>(object))(
                  std::forward<Args>(args)...);
          }) {}

    Result operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

  private:
    void* object_;
    Result (*call_)(void*, Args&&...);
};

} // namespace tarnik::web
