// A rowset's cache of answers keyed by column number. Column numbers are small
// and mostly consecutive, so the answers sit in an open-addressing table whose
// slot is the number itself, masked to the table's size: a lookup of a known
// column is one index and one comparison. Any other number still works, by
// probing the following slots.
#ifndef VESKDBACCESS_VESKDBANUMBERCACHE_H_
#define VESKDBACCESS_VESKDBANUMBERCACHE_H_

#include <cstddef>
#include <utility>
#include <vector>

template <class Value>
class CVeskDBANumberCache {
  public:
    // The answer kept for `number`, or null.
    const Value* Find(unsigned long number) const {
        if (m_slots.empty()) return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t index = number & mask;; index = (index + 1) & mask) {
            const Slot& slot = m_slots[index];
            if (!slot.used) return nullptr;
            if (slot.number == number) return &slot.value;
        }
    }

    // Keeps `value` for `number`; an answer already kept stays as it is.
    void Add(unsigned long number, const Value& value) {
        if (Find(number) != nullptr) return;
        // At most half the slots are used, so every probe meets a free one.
        if ((m_used + 1) * 2 > m_slots.size()) Grow();
        Place(number, value);
    }

  private:
    struct Slot {
        unsigned long number = 0;
        bool used = false;
        Value value{};
    };

    static constexpr std::size_t kInitialSlots = 16;  // a power of two

    void Place(unsigned long number, Value value) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t index = number & mask;
        while (m_slots[index].used) index = (index + 1) & mask;
        Slot& slot = m_slots[index];
        slot.number = number;
        slot.used = true;
        slot.value = std::move(value);
        ++m_used;
    }

    void Grow() {
        std::vector<Slot> old(m_slots.empty() ? kInitialSlots : m_slots.size() * 2);
        old.swap(m_slots);
        m_used = 0;
        for (Slot& slot : old) {
            if (slot.used) Place(slot.number, std::move(slot.value));
        }
    }

    std::vector<Slot> m_slots;  // empty, or a power of two of them
    std::size_t m_used = 0;
};

#endif  // VESKDBACCESS_VESKDBANUMBERCACHE_H_
