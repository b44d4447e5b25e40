/*
 * Runs the samples of both channels through their display filters and keeps a raw and a filtered
 * history. Frame and Missing push equal counts to both histories, so the two stay aligned until
 * SetChoice clears the filtered one.
 */
#include "dialog/DisplaySignals.h"

using quelvo::Channel;

CDisplaySignals::CDisplaySignals() { SetChoice({}); }

void CDisplaySignals::SetChoice(const FilterChoice &choice) {
  m_choice = choice;
  Slot(Channel::Eeg).filter.Configure(ToFilterSettings(choice.eeg, choice.notchHz), RATE_HZ);
  Slot(Channel::Emg).filter.Configure(ToFilterSettings(choice.emg, choice.notchHz), RATE_HZ);
  for (ChannelSlot &slot : m_slots)
    slot.filtered.Clear();
}

void CDisplaySignals::Restart() {
  for (ChannelSlot &slot : m_slots) {
    slot.filter.Restart();
    slot.raw.Clear();
    slot.filtered.Clear();
  }
}

void CDisplaySignals::Missing(int samples) {
  if (samples <= 0)
    return;
  const std::vector<float> zeros(static_cast<size_t>(samples), 0.0f);
  for (ChannelSlot &slot : m_slots) {
    slot.filter.Skip(samples);
    // Pushed as not received: the zeros hold their place in time without passing for measured
    // data.
    slot.raw.Push(zeros.data(), zeros.size(), false);
    slot.filtered.Push(zeros.data(), zeros.size(), false);
  }
}

const float *CDisplaySignals::Frame(Channel channel, const float *values, int count) {
  ChannelSlot &slot = Slot(channel);
  if (count <= 0)
    return values;
  const auto n = static_cast<size_t>(count);
  slot.raw.Push(values, n, true);
  if (!slot.filter.Active()) {
    // Without a filter the input goes into the filtered history too, so a reader of that kind
    // still finds data.
    slot.filtered.Push(values, n, true);
    return values;
  }
  slot.shown.resize(n);
  slot.filter.Process(values, slot.shown.data(), count);
  slot.filtered.Push(slot.shown.data(), n, true);
  return slot.shown.data();
}

const quelvo::dsp::SignalHistory &CDisplaySignals::History(Channel channel, SignalKind kind) const {
  const ChannelSlot &slot = Slot(channel);
  return kind == SignalKind::Raw ? slot.raw : slot.filtered;
}
