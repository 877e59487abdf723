#pragma once
#include <QtGlobal>

namespace platform {

// What a room remembers while the program runs lives in one object of the room's own state
// type, and the room's free functions reach it here. Building one makes it current; destroying
// it makes the one built before it current again, so a test can nest a fresh one inside another.
template <class State>
class CurrentState {
public:
    CurrentState(const CurrentState&) = delete;
    CurrentState& operator=(const CurrentState&) = delete;

    // Using a room before its state is built is a fault of the program, never of its input.
    static State& current()
    {
        if (!current_)
            qFatal("%s used before its state was built", State::kRoom);
        return static_cast<State&>(*current_);
    }

protected:
    CurrentState() : previous_(current_) { current_ = this; }
    ~CurrentState()
    {
        Q_ASSERT(current_ == this);
        current_ = previous_;
    }

private:
    CurrentState* previous_;
    static inline CurrentState* current_ = nullptr;
};

}  // namespace platform
