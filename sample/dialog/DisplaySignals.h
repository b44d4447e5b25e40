#pragma once

// What the graphs and the spectrum show of each channel: the display
// filters with their state, and the last seconds raw and filtered. Recording
// and the library never see these values; they get the raw ones.
#include "SampleCoding.h"
#include "SignalHistory.h"
#include "common/FilterChoice.h"

#include <array>
#include <vector>

enum class SignalKind { Raw, Filtered };

class CDisplaySignals {
public:
  static constexpr int HISTORY_SECONDS = 10;
  static constexpr size_t HISTORY_SAMPLES = size_t{HISTORY_SECONDS} * quelvo::SAMPLES_PER_FRAME;
  static constexpr double RATE_HZ = quelvo::SAMPLES_PER_FRAME;

  CDisplaySignals();

  // The filters restart on the next sample; the filtered history restarts.
  void SetChoice(const FilterChoice &choice);
  const FilterChoice &Choice() const { return m_choice; }
  bool Filtering(quelvo::Channel channel) const { return Slot(channel).filter.Active(); }

  // A new measurement: histories cleared, the filters settle on its first sample.
  void Restart();
  // `samples` of each channel did not arrive; the graphs show zeros for them.
  void Missing(int samples);
  // One frame of a channel; returns the values to show (`values` itself when
  // no filter acts), valid until the next call for that channel.
  const float *Frame(quelvo::Channel channel, const float *values, int count);

  const quelvo::dsp::SignalHistory &History(quelvo::Channel channel, SignalKind kind) const;

private:
  struct ChannelSlot {
    quelvo::dsp::ChannelFilter filter;
    quelvo::dsp::SignalHistory raw{HISTORY_SAMPLES};
    quelvo::dsp::SignalHistory filtered{HISTORY_SAMPLES};
    std::vector<float> shown;
  };
  ChannelSlot &Slot(quelvo::Channel channel) {
    return m_slots[channel == quelvo::Channel::Eeg ? 0 : 1];
  }
  const ChannelSlot &Slot(quelvo::Channel channel) const {
    return m_slots[channel == quelvo::Channel::Eeg ? 0 : 1];
  }

  FilterChoice m_choice;
  std::array<ChannelSlot, 2> m_slots;
};
