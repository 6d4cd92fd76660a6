// The stack of a walk over a tree: its first entries live inside the walk
// itself, and only a walk that goes deeper moves them to the heap. Walking a
// small tree, as the evaluator does once for every element of an array or
// every repetition of a range, then buys no memory. Entries are plain records
// copied bitwise; a reference to the top is good until the next push.
#pragma once
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

template <class T, size_t N = 32> class WalkStack {
    static_assert(std::is_trivially_copyable_v<T>, "entries are copied bitwise");

  public:
    WalkStack() = default;
    WalkStack(const WalkStack &) = delete;
    WalkStack &operator=(const WalkStack &) = delete;

    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    T &back() { return data_[count_ - 1]; }
    void pop_back() { count_--; }
    void push_back(const T &t) {
        if (count_ == room_) grow();
        data_[count_++] = t;
    }

  private:
    void grow() {
        size_t room = room_ * 2;
        std::unique_ptr<T[]> bigger(new T[room]);
        std::memcpy(static_cast<void *>(bigger.get()), data_, count_ * sizeof(T));
        heap_ = std::move(bigger);
        data_ = heap_.get();
        room_ = room;
    }

    T local_[N];
    std::unique_ptr<T[]> heap_;
    T *data_ = local_;
    size_t count_ = 0;
    size_t room_ = N;
};
