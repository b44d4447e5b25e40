#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

namespace quelvo {

// A receiver text that hosts read without a lock while a parser replaces it.
// A new text is written into a slot that no reader has seen and then
// published, so a reader never sees a text half-written. Equal texts share a
// slot; a slot is written again only after SLOTS - 1 further distinct texts,
// so a pointer handed out stays valid for the life of the object and keeps
// its text until then.
template <size_t N> class PublishedText {
public:
  static constexpr size_t SLOTS = 1024;

  PublishedText() { m_current.store(m_slots[0].data(), std::memory_order_relaxed); }
  PublishedText(const PublishedText &) = delete;
  PublishedText &operator=(const PublishedText &) = delete;

  const char *Get() const { return m_current.load(std::memory_order_acquire); }
  operator const char *() const { return Get(); }

  // Applies `edit` to a copy of the current text and publishes the result,
  // NUL-terminated within N bytes. Writers must be serialised.
  template <class Edit> void Update(Edit &&edit) {
    std::array<char, N> text;
    std::memcpy(text.data(), Get(), N);
    edit(text.data());
    text[N - 1] = '\0';
    for (size_t i = 0; i < m_used; ++i) {
      if (m_slots[i] == text) {
        m_current.store(m_slots[i].data(), std::memory_order_release);
        return;
      }
    }
    if (m_used < SLOTS)
      ++m_used;
    m_next = (m_next + 1) % SLOTS;
    m_slots[m_next] = text;
    m_current.store(m_slots[m_next].data(), std::memory_order_release);
  }

private:
  std::array<std::array<char, N>, SLOTS> m_slots{};
  std::atomic<const char *> m_current{nullptr};
  size_t m_used = 1; // slot 0 holds the empty text
  size_t m_next = 0;
};

} // namespace quelvo
