#pragma once
// For tests that nothing reaches an object once it has gone. A test class T
// that derives from LeavesATwin<T> keeps the storage of each of its objects
// when one is deleted: a new T, its twin, is made in that storage at once,
// so a callback that still reaches the departed object's address lands on a
// live object of the same class instead of freed memory. The twin's
// overrides call heard() instead of doing their work, and the test checks
// that callsAfterDeparture() stayed 0: a late callback then fails the test
// with or without a memory checker, and never depends on what the allocator
// has put in freed memory.
//
// T provides `static T* makeTwin(void* storage)`, which makes the twin with
// `::new (storage) T(...)` (and may dress it as the departed object was, so
// that a late callback goes as far as it would have). bury() destroys the
// twins and gives their storage back; call it at the end of the test and in
// its cleanup.
//
// Main thread only, as the objects it watches are.

#include <cstddef>
#include <new>
#include <vector>

namespace testsupport {

template <class T>
class LeavesATwin {
public:
    // Not inlined, so that the compiler pairs the two with each other and not
    // with the global ones they use.
    [[gnu::noinline]] static void* operator new(std::size_t size) { return ::operator new(size); }
    // Runs after T's destructor, with the departed object's storage.
    [[gnu::noinline]] static void operator delete(void* storage) {
        making() = true;
        T* twin = T::makeTwin(storage);
        making() = false;
        twins().push_back(twin);
    }

    // Whether this object is a twin, made where one of its kind has gone.
    bool isTwin() const { return twin_; }
    // Called by a twin's override: something reached the departed object.
    void heard() const { ++calls(); }

    static int callsAfterDeparture() { return calls(); }
    static std::size_t twinCount() { return twins().size(); }

    static void bury() {
        for (T* twin : twins()) {
            twin->~T();
            ::operator delete(static_cast<void*>(twin));
        }
        twins().clear();
        calls() = 0;
    }

protected:
    LeavesATwin() = default;
    ~LeavesATwin() = default;

private:
    static bool& making() {
        static bool flag = false;
        return flag;
    }
    static int& calls() {
        static int count = 0;
        return count;
    }
    static std::vector<T*>& twins() {
        static std::vector<T*> made;
        return made;
    }

    const bool twin_ = making();
};

}  // namespace testsupport
