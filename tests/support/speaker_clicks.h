// Counts the speaker's clicks while it lives: the key source's port hooks are
// replaced by a counter (the speaker port reads as idle) and put back when it
// goes. A click is nine writes to the speaker port.
#pragma once
#include "aids/key_source.h"

namespace qtest {

class SpeakerClicks {
  public:
    SpeakerClicks() : saved_(key_source_machine) {
        count() = 0;
        key_source_machine.port_in = [](int) { return 0; };
        key_source_machine.port_out = [](int, int) { count()++; };
    }
    ~SpeakerClicks() { key_source_machine = saved_; }
    SpeakerClicks(const SpeakerClicks &) = delete;
    SpeakerClicks &operator=(const SpeakerClicks &) = delete;

    int writes() const { return count(); }
    int clicks() const { return count() / 9; }
    void reset() { count() = 0; }

  private:
    static int &count() {
        static int n = 0;
        return n;
    }
    KeySourceMachine saved_;
};

} // namespace qtest
