#pragma once

// An EDF+D or BDF+D file: its data records lie on the time line where their
// time-keeping annotations put them, with gaps between. EDFlib refuses these
// files, so they are read here, whole, from the format's own description.
#include "ClockTime.h"
#include "EdfFile.h"
#include "EdfLayout.h"

#include <string>
#include <utility>
#include <vector>

namespace quelvo::sleep {

class DiscontinuousEdf : public SignalLabels<DiscontinuousEdf> {
public:
  // Whether the file's header says EDF+D or BDF+D.
  static bool Is(const std::string &path);
  // Reads the header and every record's place and annotations. Throws
  // SleepError naming the file and what is wrong with it.
  explicit DiscontinuousEdf(const std::string &path);

  // Signals other than the annotations, as EdfFile counts them.
  int Signals() const { return static_cast<int>(m_data.size()); }
  CivilTime Start() const { return m_start; }
  const std::vector<EdfAnnotation> &Annotations() const { return m_annotations; }
  std::string Label(int signal) const { return Raw(signal).label; }
  double Rate(int signal) const;
  // A signal's samples in its physical unit on the file's time line from its
  // start: NaN where no record lies.
  std::vector<float> ReadSignal(int signal) const;
  // The stretches no record covers, in seconds from the start [from, to).
  const std::vector<std::pair<double, double>> &Gaps() const { return m_gaps; }

private:
  const EdfLayout::Signal &Raw(int signal) const {
    return m_layout.signals[m_data[static_cast<size_t>(signal)]];
  }

  EdfLayout m_layout;
  std::vector<size_t> m_data; // the data signals in the layout
  CivilTime m_start;
  std::vector<double> m_onsets; // per record, seconds from the start
  std::vector<EdfAnnotation> m_annotations;
  std::vector<std::pair<double, double>> m_gaps;
};

} // namespace quelvo::sleep
