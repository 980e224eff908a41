// A rowset's cache of answers keyed by column number. Column numbers are small
// and mostly consecutive, so the answers sit in an open-addressing table whose
// slot is the number itself, masked to the table's size: a lookup of a known
// column is one index and one comparison. Any other number still works, by
// probing the following slots. The first table may be part of the cache
// (`FirstSlots` of them), so that a cache asked about a few columns on every
// rowset allocates nothing for them; a larger one, or the first of a cache
// without them, is allocated.
#ifndef VESKDBACCESS_VESKDBANUMBERCACHE_H_
#define VESKDBACCESS_VESKDBANUMBERCACHE_H_

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

template <class Value, std::size_t FirstSlots = 0>
class CVeskDBANumberCache {
    static_assert((FirstSlots & (FirstSlots - 1)) == 0, "a power of two, or none");

  public:
    // The answer kept for `number`, or null.
    const Value* Find(unsigned long number) const {
        if (m_used == 0) return nullptr;
        const Slot* slots = Slots();
        const std::size_t mask = SlotCount() - 1;
        for (std::size_t index = number & mask;; index = (index + 1) & mask) {
            const Slot& slot = slots[index];
            if (!slot.used) return nullptr;
            if (slot.number == number) return &slot.value;
        }
    }

    // Keeps `value` for `number`; an answer already kept stays as it is.
    void Add(unsigned long number, const Value& value) {
        if (Find(number) != nullptr) return;
        // At most half the slots are used, so every probe meets a free one.
        if ((m_used + 1) * 2 > SlotCount()) Grow();
        Place(number, value);
    }

  private:
    struct Slot {
        unsigned long number = 0;
        bool used = false;
        Value value{};
    };

    static constexpr std::size_t kFirstAllocatedSlots = 16;  // a power of two

    const Slot* Slots() const { return m_grown.empty() ? m_first.data() : m_grown.data(); }
    Slot* Slots() { return m_grown.empty() ? m_first.data() : m_grown.data(); }
    std::size_t SlotCount() const { return m_grown.empty() ? m_first.size() : m_grown.size(); }

    void Place(unsigned long number, Value value) {
        Slot* slots = Slots();
        const std::size_t mask = SlotCount() - 1;
        std::size_t index = number & mask;
        while (slots[index].used) index = (index + 1) & mask;
        Slot& slot = slots[index];
        slot.number = number;
        slot.used = true;
        slot.value = std::move(value);
        ++m_used;
    }

    void Grow() {
        std::vector<Slot> larger(FirstSlots == 0 && m_grown.empty() ? kFirstAllocatedSlots
                                                                    : SlotCount() * 2);
        Slot* old = Slots();
        const std::size_t oldCount = SlotCount();
        larger.swap(m_grown);
        m_used = 0;
        // `larger` now holds the previous heap table, if there was one.
        for (std::size_t i = 0; i < oldCount; ++i) {
            if (old[i].used) Place(old[i].number, std::move(old[i].value));
        }
    }

    std::array<Slot, FirstSlots> m_first;
    std::vector<Slot> m_grown;  // empty, or a power of two of slots past m_first's
    std::size_t m_used = 0;
};

#endif  // VESKDBACCESS_VESKDBANUMBERCACHE_H_
