#pragma once
// For tests that nothing reaches an object once it has gone: a queued
// redraw or refresh, or a listener's report, aimed at its address. The test
// builds the object in storage a Vacated keeps; vacate() ends the object's
// life, as deleting it would, and builds a witness at the same address: a
// subclass of the object's class that adds no data, whose overrides only
// count what reaches them. A late call then lands in the witness and is
// counted, so the test fails on it with or without AddressSanitizer, and
// never depends on what the allocator has left in freed memory.
//
// vacate()'s arguments go to the witness's constructor, so that it can be
// dressed as the departed object was (the picture it showed, say) and a
// late call goes as far as it would have. They are copied before the
// object's life ends, so they may be read from it.
//
// The test reaches the witness through the pointer its construction gave,
// never through the departed object's: only the faulty late call does that,
// and that is what the witness is there to count.
//
// Main thread only, as the objects it watches are.

#include <cstddef>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace testsupport {

template <class Object, class Witness>
class Vacated {
    static_assert(std::is_base_of_v<Object, Witness>);
    static_assert(sizeof(Witness) == sizeof(Object) && alignof(Witness) == alignof(Object),
                  "the witness lies exactly where the object lay");

public:
    Vacated() = default;
    Vacated(const Vacated&) = delete;
    Vacated& operator=(const Vacated&) = delete;
    ~Vacated() {
        if (object_) std::destroy_at(object_);
        if (witness_) std::destroy_at(witness_);
    }

    template <class... Args>
    Object* make(Args&&... args) {
        object_ = ::new (static_cast<void*>(storage_)) Object(std::forward<Args>(args)...);
        return object_;
    }

    // Ends the object's life, as deleting it would, and puts the witness,
    // made from args, where it was.
    template <class... Args>
    Witness& vacate(Args&&... args) {
        std::tuple<std::decay_t<Args>...> kept(std::forward<Args>(args)...);
        std::destroy_at(object_);
        object_ = nullptr;
        witness_ = std::apply(
            [this](auto&&... made) {
                return ::new (static_cast<void*>(storage_)) Witness(std::forward<decltype(made)>(made)...);
            },
            std::move(kept));
        return *witness_;
    }

private:
    alignas(Object) std::byte storage_[sizeof(Object)];
    Object* object_ = nullptr;
    Witness* witness_ = nullptr;
};

}  // namespace testsupport
