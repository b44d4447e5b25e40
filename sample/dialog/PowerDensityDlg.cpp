/*
 * Estimates spectra from the histories of a CDisplaySignals and shows them as curves with a text
 * summary below. Refresh does the work: it recomputes the shown channels, stores the results,
 * hands the curves to the plot and lets ShowSummary write the text from the stored values. A click
 * on an input button saves the choice and runs Refresh again. The dialog holds a reference to the
 * signals, which must outlive it.
 */
#include "dialog/PowerDensityDlg.h"

#include "graph/DensityPlot.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>

#include <iterator>

using quelvo::Channel;
using quelvo::SAMPLES_PER_FRAME;

namespace {

// Two seconds give a resolution of 0.5 Hz, the lower edge of the δ band. Labels and messages below
// state this length in words and have to change with it.
constexpr int SEGMENT_SAMPLES = 2 * SAMPLES_PER_FRAME; // 2 s windows
const QColor EEG_COLOR(0, 90, 200);
const QColor EMG_COLOR(200, 60, 0);

} // namespace

CPowerDensityDlg::CPowerDensityDlg(const CDisplaySignals &displayed, QWidget *parent)
    : QDialog(parent), m_signals(displayed), m_welch(SEGMENT_SAMPLES, CDisplaySignals::RATE_HZ),
      m_plot(new CDensityPlot(this)), m_raw(new QRadioButton("生データ", this)),
      m_filtered(new QRadioButton("フィルタ後", this)), m_summary(new QLabel(this)) {
  setWindowTitle("スペクトル");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setModal(false);
  auto *inputs = new QButtonGroup(this);
  inputs->addButton(m_raw);
  inputs->addButton(m_filtered);
  auto *top = new QHBoxLayout;
  top->addWidget(new QLabel("入力:", this));
  top->addWidget(m_raw);
  top->addWidget(m_filtered);
  top->addStretch();
  top->addWidget(new QLabel("直近10秒 (2秒ハン窓, 50%重複)", this));
  m_summary->setObjectName("summary");
  m_summary->setTextFormat(Qt::PlainText);
  // Fixed room for the lines (the EEG's bands two a line, the EMG's RMS): a
  // new text each frame repaints the label alone instead of laying out the
  // window again.
  m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // Four bands, two a line, take 2 lines, and the EMG line makes 3: (4 + 1) / 2 + 1.
  constexpr int LINES = (std::size(EEG_BANDS) + 1) / 2 + 1;
  m_summary->setFixedHeight(LINES * m_summary->fontMetrics().lineSpacing() + 4);
  m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_plot, 1);
  layout->addWidget(m_summary);
  SetInput(QSettings().value("Spectrum/input").toString() == "filtered" ? SignalKind::Filtered
                                                                        : SignalKind::Raw);
  connect(inputs, &QButtonGroup::buttonClicked, this, [this] {
    QSettings().setValue("Spectrum/input", Input() == SignalKind::Filtered ? "filtered" : "raw");
    // The click does not tell which channels are shown, so the flags of the last Refresh are used.
    Refresh(m_eegShown, m_emgShown);
  });
  resize(640, 480);
}

CPowerDensityDlg::~CPowerDensityDlg() = default;

SignalKind CPowerDensityDlg::Input() const {
  return m_filtered->isChecked() ? SignalKind::Filtered : SignalKind::Raw;
}

// setChecked does not emit buttonClicked, so a call from code neither saves the choice nor
// recomputes; the new input shows with the next Refresh.
void CPowerDensityDlg::SetInput(SignalKind kind) {
  (kind == SignalKind::Filtered ? m_filtered : m_raw)->setChecked(true);
}

std::optional<quelvo::dsp::Spectrum> CPowerDensityDlg::Estimate(Channel channel) const {
  std::vector<double> values;
  std::vector<uint8_t> received;
  m_signals.History(channel, Input()).Latest(CDisplaySignals::HISTORY_SAMPLES, values, received);
  quelvo::dsp::Spectrum spectrum = m_welch.Estimate(values, received);
  // Without one usable window there is no estimate, and an empty result keeps that apart from a
  // spectrum of zeros.
  if (spectrum.segments == 0)
    return std::nullopt;
  return spectrum;
}

void CPowerDensityDlg::Refresh(bool eegShown, bool emgShown) {
  m_eegShown = eegShown;
  m_emgShown = emgShown;
  m_eeg = eegShown ? Estimate(Channel::Eeg) : std::nullopt;
  m_emg = emgShown ? Estimate(Channel::Emg) : std::nullopt;
  m_emgRms.reset();
  if (emgShown) {
    std::vector<double> values;
    std::vector<uint8_t> received;
    m_signals.History(Channel::Emg, Input()).Latest(SAMPLES_PER_FRAME, values, received);
    // Shortly after a restart the history holds less than a second; no RMS is given then.
    if (values.size() == static_cast<size_t>(SAMPLES_PER_FRAME))
      m_emgRms = quelvo::dsp::AcRms(values, received);
  }
  std::vector<CDensityPlot::Curve> curves;
  if (m_eeg)
    curves.push_back({"脳波", EEG_COLOR, m_eeg->binHz, m_eeg->density});
  if (m_emg)
    curves.push_back({"筋電", EMG_COLOR, m_emg->binHz, m_emg->density});
  m_plot->SetCurves(std::move(curves), "[uV²/Hz]");
  ShowSummary();
}

QString CPowerDensityDlg::SummaryText() const { return m_summary->text(); }

void CPowerDensityDlg::ShowSummary() {
  QStringList lines;
  if (m_eeg) {
    // The four bands adjoin from 0.5 to 30 Hz, the range of `total`, so their shares add up to
    // about 100 %.
    const double total = BandPower(*m_eeg, EEG_TOTAL_LOW_HZ, EEG_TOTAL_HIGH_HZ);
    QStringList bands;
    for (const EegBand &band : EEG_BANDS) {
      const double power = BandPower(*m_eeg, band.lowHz, band.highHz);
      // A band of 20 uV² in a total of 80 reads 25.0 %. A total of 0, as from a flat signal, reads
      // 0.0 % instead of dividing by zero.
      bands << QString("%1 %2–%3 Hz: %4 uV² (%5 %)")
                   .arg(QString::fromUtf8(band.name))
                   .arg(band.lowHz)
                   .arg(band.highHz)
                   .arg(power, 0, 'f', 1)
                   .arg(total > 0 ? 100 * power / total : 0.0, 0, 'f', 1);
    }
    // Two bands a line: all four side by side were wider than the window.
    for (qsizetype i = 0; i < bands.size(); i += 2)
      lines << (i == 0 ? "脳波  " : "        ") + bands.mid(i, 2).join("   ");
  } else if (m_eegShown) {
    lines << "脳波  データ不足 (欠損のない2秒が必要です)";
  }
  // This line depends on the RMS alone, which needs one second of data and not two, so it can show
  // a value before the EMG has a spectrum.
  if (m_emgShown)
    lines << (m_emgRms ? QString("筋電  RMS (直近1秒): %1 uV").arg(*m_emgRms, 0, 'f', 1)
                       : QString("筋電  RMS (直近1秒): —"));
  m_summary->setText(lines.join("\n"));
}
