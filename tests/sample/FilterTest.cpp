// The display filters and the spectrum window in the dialog, against the
// simulated receiver.
#include "../recording/EdfReadBack.h"
#include "SampleFixture.h"
#include "TempDir.h"
#include "app/CommandLine.h"
#include "common/DisplayPresets.h"
#include "graph/DensityPlot.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <numeric>

using quelvo::Channel;
using quelvo::receiver::SimulatedSignal;

namespace {

// Follows the display filters from the menu, the settings and the command line to the graphs and
// the spectrum window, on a dialog fed by the simulated receiver. A test sets its filters and
// faults, measures until a frame id is reached, and then compares the graph buffers, the recording
// or the densities with what the signal must leave. Frame ids start at 0 and a frame is one second
// of 128 samples, so frame n begins at sample n * 128. The choice here, shared by the bench tests,
// is a 50 Hz notch, 1 to 40 Hz for the EEG and 20 Hz upwards for the EMG, an upper edge of 0
// meaning none.
const FilterChoice BENCH_CHOICE{50, {1, 40}, {20, 0}};

// A separator has no text and gives an empty string, so comparing these lists also fixes where the
// separators stand.
QStringList ActionTexts(const QList<QAction *> &actions) {
  QStringList texts;
  for (const QAction *action : actions)
    texts << action->text();
  return texts;
}

bool Checked(const CQuelvoDlg &dialog, int command) {
  return (dialog.GetMenuState(command) & CTemplateDialog::MF_CHECKED) != 0;
}

// The samples a graph holds of the frames received so far.
std::vector<float> Shown(CRealTimeGraph &graph, int frames) {
  // The graph fills its buffer from the front, so 8 frames are the first 1024 samples. The minimum
  // keeps the copy inside the buffer once more frames have come than it holds; 128L gives both
  // arguments of std::min the same type.
  const std::vector<float> &buffer = graph.Buffer();
  return {buffer.begin(),
          buffer.begin() + std::min(frames * 128L, static_cast<long>(buffer.size()))};
}

// The mean of the values from `from` on.
template <class Values> double Mean(const Values &values, long from = 0) {
  // An index past the last value must not be passed: an empty range divides zero by zero, and the
  // NaN then fails the caller's comparison.
  const auto begin = values.begin() + from;
  return std::accumulate(begin, values.end(), 0.0) / static_cast<double>(values.end() - begin);
}

// Where second `n` of a graph's values begins.
constexpr long Second(long n) { return n * 128; }

class Filters : public SampleTest {
protected:
  explicit Filters(SimulatedSignal signal = SimulatedSignal::Rhythms) : SampleTest(true, signal) {}
  // Returns once the frame with this id has been handled, so at least lastId + 1 frames are in.
  // More may have come by then, which is why callers ask LastMsgId again. On a timeout the ASSERT
  // leaves only this helper; the test is marked failed but its body runs on.
  void MeasureFrames(int lastId) {
    StartMeasuring();
    ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= lastId; }, std::chrono::seconds(20)));
  }
  // The dialog keeps its filter choice in QSettings. Without clearing them the next dialog would
  // start filtered, and the test that expects a first run with all filters off would fail.
  void TearDown() override { QSettings().clear(); }
};

// The tests on this signal count on an EEG offset of 150 uV, an EMG offset of 300 uV, strong 50 Hz
// hum and 10 Hz alpha of about 20 uV.
class BenchFilters : public Filters {
protected:
  BenchFilters() : Filters(SimulatedSignal::Bench) {}
};

} // namespace

TEST_F(Filters, MenuChoosesShowsAndKeeps) {
  EXPECT_EQ(ActionTexts(dialog->MenuBar()->actions()),
            (QStringList{"ファイル", "表示", "フィルタ", "通信", "ヘルプ"}));
  QMenu *menu = dialog->MenuBar()->actions()[2]->menu();
  EXPECT_EQ(ActionTexts(menu->actions()),
            (QStringList{"ハムフィルタ", "脳波の帯域", "筋電の帯域", "", "スペクトル..."}));
  EXPECT_EQ(ActionTexts(menu->actions()[1]->menu()->actions()),
            (QStringList{"なし", "0.5 Hz ハイパス", "0.5–40 Hz", "1–40 Hz", "1–30 Hz",
                         "0.3–35 Hz (AASM)"}));
  EXPECT_EQ(ActionTexts(menu->actions()[2]->menu()->actions()),
            (QStringList{"なし", "10 Hz ハイパス", "10–60 Hz", "20–60 Hz"}));
  // First run: all off, nothing above the graphs.
  EXPECT_EQ(dialog->Filters(), FilterChoice{});
  // Check marks are renewed only when the menu is used, so this call has to come before the states
  // are read, here and after the commands below.
  dialog->OnMenuSelect();
  EXPECT_TRUE(Checked(*dialog, NOTCH_PRESETS[0].command));
  EXPECT_TRUE(Checked(*dialog, EEG_BAND_PRESETS[0].command));
  EXPECT_TRUE(dialog->GraphEeg().Note().isEmpty());

  dialog->MenuCommand(NOTCH_PRESETS[1].command)->trigger();
  dialog->MenuCommand(EEG_BAND_PRESETS[3].command)->trigger();
  dialog->MenuCommand(EMG_BAND_PRESETS[1].command)->trigger();
  // The presets are taken by their place in the tables, and this line pins what those places mean.
  // The EMG's upper edge of 0 is also why its note below has no LP part.
  EXPECT_EQ(dialog->Filters(), (FilterChoice{50, {1, 40}, {10, 0}}));
  dialog->OnMenuSelect();
  EXPECT_TRUE(Checked(*dialog, NOTCH_PRESETS[1].command));
  EXPECT_FALSE(Checked(*dialog, NOTCH_PRESETS[0].command));
  EXPECT_TRUE(Checked(*dialog, EEG_BAND_PRESETS[3].command));
  EXPECT_TRUE(Checked(*dialog, EMG_BAND_PRESETS[1].command));
  EXPECT_EQ(dialog->GraphEeg().Note(), "HP 1 Hz · LP 40 Hz · ノッチ 50 Hz");
  EXPECT_EQ(dialog->GraphEmg().Note(), "HP 10 Hz · ノッチ 50 Hz");

  // The next run starts with them; the command line goes over them.
  CQuelvoDlg next;
  // Only the EEG band is given here. The empty optionals leave the stored notch of 50 Hz and the
  // EMG band of 10 Hz upwards in force. The options have to be set before OnInitDialog, after
  // which the merged choice is read.
  next.SetStartOptions({std::nullopt, FilterBand{0.5, 0}, std::nullopt}, false);
  next.OnInitDialog();
  EXPECT_EQ(next.Filters(), (FilterChoice{50, {0.5, 0}, {10, 0}}));
  QSettings settings;
  // The menu had stored 1-40, so finding 0.5-0 shows that a band from the command line is stored
  // as well, not just used for one run.
  EXPECT_EQ(settings.value("DisplayFilters/eegBand").toString(), "0.5-0");
  EXPECT_EQ(settings.value("DisplayFilters/notch").toString(), "50");
}

TEST(SampleCommandLine, ReadsFiltersAndRefusesBadValues) {
  struct Good {
    QStringList arguments;
    FilterOverrides filters;
    bool spectrum;
  };
  // An empty optional means the option was not given, whereas 0 or an empty FilterBand means it
  // was switched off. The two must stay apart, or "off" could not override a stored filter.
  for (const Good &c : std::vector<Good>{
           {{}, {}, false},
           {{"--notch", "50", "--spectrum"}, {50, {}, {}}, true},
           {{"--notch=off", "--eeg-band=1-40"}, {0, FilterBand{1, 40}, {}}, false},
           {{"--emg-band", "20-0", "--eeg-band", "off"},
            {{}, FilterBand{}, FilterBand{20, 0}},
            false},
           {{"--eeg-band", "0-30"}, {{}, FilterBand{0, 30}, {}}, false},
       }) {
    QString error;
    const auto options = ParseSampleOptions(c.arguments, &error);
    ASSERT_TRUE(options.has_value())
        << c.arguments.join(' ').toStdString() << ": " << error.toStdString();
    EXPECT_EQ(options->filters.notchHz, c.filters.notchHz);
    EXPECT_EQ(options->filters.eeg, c.filters.eeg);
    EXPECT_EQ(options->filters.emg, c.filters.emg);
    EXPECT_EQ(options->spectrum, c.spectrum);
  }
  for (const QStringList &bad : std::vector<QStringList>{{"--notch", "55"},
                                                         {"--eeg-band", "40-1"},
                                                         {"--eeg-band", "1-100"},
                                                         {"--emg-band", "x-3"},
                                                         {"--eeg-band", "1"},
                                                         {"--emg-band"},
                                                         {"--bogus"},
                                                         {"--spectrum=yes"},
                                                         {"--eeg-band", "0.01-0"}}) {
    QString error;
    EXPECT_FALSE(ParseSampleOptions(bad, &error).has_value()) << bad.join(' ').toStdString();
    // The message has to name the option at fault; cutting at "=" turns "--spectrum=yes" into
    // "--spectrum".
    EXPECT_TRUE(error.contains(bad[0].section('=', 0, 0))) << error.toStdString();
  }
  // Before any window: no display needed to be told.
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // With no display and no platform named, a program that set up its windows before reading its
  // arguments would fail in Qt, without the exit code and the usage text expected below.
  environment.remove("DISPLAY");
  environment.remove("QT_QPA_PLATFORM");
  program.setProcessEnvironment(environment);
  const std::pair<QStringList, const char *> refused[] = {
      {{"--eeg-band", "40-1"}, "low edge must lie below"},
      {{"--bogus"}, "unknown argument '--bogus'"},
      {{"-style", "fusion", "-bogus"}, "unknown argument '-bogus'"}};
  for (const auto &[arguments, why] : refused) {
    program.start(QUELVO_SAMPLE_PATH, arguments);
    ASSERT_TRUE(program.waitForFinished(20000));
    // An exit code has a meaning only after a normal exit, so a crash is ruled out first.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << why;
    EXPECT_EQ(program.exitCode(), 2) << why;
    const QByteArray said = program.readAllStandardError();
    EXPECT_TRUE(said.contains(why)) << said.toStdString();
    EXPECT_TRUE(said.contains("Usage: QuelvoSample")) << said.toStdString();
  }
  // Qt's own options still reach Qt.
  QString error;
  // The last argument lets Qt's own options through, both as two words and joined with "=",
  // without hiding the program's options among them.
  EXPECT_TRUE(ParseSampleOptions({"-platform", "offscreen", "--notch", "50", "--style=fusion"},
                                 &error, true))
      << error.toStdString();
  // Other words are recordings to open, a Qt option's value none of them.
  const auto files = ParseSampleOptions(
      {"-platform", "offscreen", "night.edf", "--notch", "50", "b.bdf"}, &error, true);
  ASSERT_TRUE(files) << error.toStdString();
  EXPECT_EQ(files->recordings, QStringList({"night.edf", "b.bdf"}));
}

TEST_F(Filters, WithFiltersOffTheGraphsPaintTheRawFramesPixelForPixel) {
  MeasureFrames(3);
  // Measuring is ended before the picture is taken, so that no frame can arrive between the grab
  // and the replay and LastMsgId stays put.
  dialog->RequestStop();
  ASSERT_TRUE(WaitUntil([&] { return dialog->GetUiState() == UI_STATE_IDLE; }));
  for (CRealTimeGraph *graph : {&dialog->GraphEeg(), &dialog->GraphEmg()}) {
    const QImage shown = graph->grab().toImage();
    // The same frames straight into the graph, as they came from the receiver.
    graph->ClearData();
    graph->SetMarkerPos(0.0, 1);
    // The replay starts at id 0 and keeps the order of arrival. A single frame left out would
    // shift the curve and the pictures would differ.
    for (int id = 0; id <= dialog->LastMsgId(); ++id) {
      const auto frame = sim->Frame(static_cast<uint16_t>(id));
      ASSERT_TRUE(frame.has_value());
      std::vector<float> raw;
      for (uint16_t code : graph == &dialog->GraphEeg() ? frame->content.eeg : frame->content.emg)
        raw.push_back(quelvo::RawToLibraryMicrovolts(
            graph == &dialog->GraphEeg() ? Channel::Eeg : Channel::Emg, code));
      graph->SetData(raw.data(), static_cast<int>(raw.size()));
    }
    EXPECT_EQ(graph->grab().toImage(), shown);
  }
}

TEST_F(BenchFilters, OffsetAndHumGoAlphaStaysAndTheRecordingKeepsRawValues) {
  // Chosen before measuring starts, so the very first sample already passes through the filters.
  dialog->SetFilterChoice(BENCH_CHOICE);
  StartMeasuring();
  quelvo::test::TempDir dir;
  const std::string path = dir.Path("raw.edf");
  ASSERT_TRUE(dialog->StartRecording(QString::fromStdString(path), false));
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= 7; }, std::chrono::seconds(20)));
  // The recording is ended before the file is read back, so that ReadEdf sees it complete.
  dialog->StopRecording();
  const int frames = dialog->LastMsgId() + 1;

  const std::vector<float> eeg = Shown(dialog->GraphEeg(), frames);
  const std::vector<float> emg = Shown(dialog->GraphEmg(), frames);
  // From the first sample on: centred, only the alpha of 20 uV left.
  const auto [low, high] = std::minmax_element(eeg.begin(), eeg.end());
  EXPECT_GT(*low, -40);
  EXPECT_LT(*high, 40);
  // The first two seconds are left out to give the high-pass time to settle. After them less than
  // 1 uV of the 150 uV offset may remain.
  EXPECT_LT(std::abs(Mean(eeg, Second(2))), 1);
  EXPECT_LT(std::abs(Mean(emg)), 5) << "the EMG's 300 uV offset is gone";

  const auto back = quelvo::test::ReadEdf(path);
  ASSERT_EQ(back.error, 0);
  ASSERT_GE(back.records, 2);
  const double eegMean = Mean(back.eegUv);
  const double emgMean = Mean(back.emgUv);
  // Had the filtered values been written to the file, both means would lie near zero instead of at
  // the signal's offsets.
  EXPECT_NEAR(eegMean, 150, 5);
  EXPECT_NEAR(emgMean, 300, 10);
}

TEST_F(BenchFilters, SpectrumShowsAlphaAndHumRawAndTheNotchFiltered) {
  dialog->SetFilterChoice(BENCH_CHOICE);
  dialog->MenuCommand(CMD_SPECTRUM)->trigger();
  ASSERT_NE(dialog->Spectrum(), nullptr);
  EXPECT_TRUE(dialog->Spectrum()->isVisible());
  EXPECT_EQ(dialog->Spectrum()->windowTitle(), "スペクトル");
  EXPECT_FALSE(dialog->Spectrum()->isModal());
  MeasureFrames(10);
  CPowerDensityDlg &spectrum = *dialog->Spectrum();
  spectrum.SetInput(SignalKind::Raw);
  // The two flags say which graphs are shown, EEG first. A refresh is asked for by hand here, so
  // the result does not hang on the window's own timing.
  spectrum.Refresh(true, true);
  ASSERT_TRUE(spectrum.EegSpectrum().has_value());
  // A copy, because the refresh with the filtered input replaces the spectrum it came from. Bin k
  // lies at k * 0.5 Hz: bin 20 is 10 Hz, bin 40 is 20 Hz and bin 100 is 50 Hz.
  const std::vector<double> raw = spectrum.EegSpectrum()->density; // bins of 0.5 Hz
  // The search skips bin 0, where the offset would show, but the distance is still counted from
  // the beginning and so is the bin number.
  EXPECT_EQ(std::max_element(raw.begin() + 1, raw.end()) - raw.begin(), 100) << "50 Hz";
  EXPECT_GT(raw[20], 100 * raw[40]) << "10 Hz stands out";
  EXPECT_EQ(spectrum.Plot().Curves().size(), 2u);

  spectrum.SetInput(SignalKind::Filtered);
  spectrum.Refresh(true, true);
  const auto &filtered = spectrum.EegSpectrum()->density;
  // Densities are powers, so 40 dB is a factor of 10^(40/10), or 1e-4.
  EXPECT_LT(filtered[100], raw[100] * 1e-4) << "at least 40 dB less hum";
  // 10 Hz lies well within the 1 to 40 Hz band, so filtering may change it by no more than 5 %.
  EXPECT_NEAR(filtered[20], raw[20], raw[20] * 0.05);
  const QString summary = spectrum.SummaryText();
  EXPECT_TRUE(summary.contains("α 8–13 Hz: ")) << summary.toStdString();
  EXPECT_TRUE(summary.contains("筋電  RMS (直近1秒): ")) << summary.toStdString();
  // Every line fits the window at its first size, and the room below the
  // plot holds them all.
  const QStringList lines = summary.split('\n');
  for (const QString &line : lines)
    EXPECT_LT(spectrum.fontMetrics().horizontalAdvance(line), spectrum.width())
        << line.toStdString();
  EXPECT_EQ(lines.size(), 3);
  const auto *label = spectrum.findChild<QLabel *>("summary");
  ASSERT_NE(label, nullptr);
  EXPECT_GE(label->height(), lines.size() * label->fontMetrics().lineSpacing());
  ASSERT_TRUE(spectrum.EmgRms().has_value());
  EXPECT_GT(*spectrum.EmgRms(), 1);
  // A hidden graph leaves the spectrum.
  spectrum.Refresh(true, false);
  EXPECT_FALSE(spectrum.EmgSpectrum().has_value());
  EXPECT_EQ(spectrum.Plot().Curves().size(), 1u);
}

TEST_F(BenchFilters, AMissingSecondIsBridgedNotRungThrough) {
  // Set before measuring starts, so that frame 4 is lost for certain. It leaves samples 512 to 639
  // of the buffer without data.
  sim->ChangeFaults([](quelvo::receiver::Faults &faults) { faults.drop.insert(4); });
  dialog->SetFilterChoice(BENCH_CHOICE);
  MeasureFrames(9);
  const std::vector<float> eeg = Shown(dialog->GraphEeg(), dialog->LastMsgId() + 1);
  // The missing second shows zeros, as with no filter.
  EXPECT_TRUE(std::all_of(eeg.begin() + Second(4), eeg.begin() + Second(5),
                          [](float v) { return v == 0; }));
  // The filter went on from a line across the gap: no step of 150 uV rings
  // through, and two seconds on only the alpha is left.
  const auto after = std::minmax_element(eeg.begin() + Second(5), eeg.end());
  EXPECT_GT(*after.first, -150);
  EXPECT_LT(*after.second, 150);
  // Frames up to id 9 have come, so at least three seconds, from sample 896 on, are judged against
  // the narrow limit.
  const auto settled = std::minmax_element(eeg.begin() + Second(7), eeg.end());
  EXPECT_GT(*settled.first, -40);
  EXPECT_LT(*settled.second, 40);
}

// A damaged frame (a bad checksum, delivered as 0 uV) is no signal: the
// display filters bridge it and the spectrum leaves it out, as for a frame
// that never came; the frames around it stay.
TEST_F(Filters, ADamagedFrameIsShownAndAnalysedAsMissing) {
  sim->ChangeFaults([](quelvo::receiver::Faults &f) { f.badChecksumEvery = 4; }); // 3, 7, ...
  StartMeasuring();
  ASSERT_TRUE(WaitUntil([&] { return dialog->LastMsgId() >= 5; }, std::chrono::seconds(10)));
  const int shown = dialog->LastMsgId() + 1;
  std::vector<double> values;
  std::vector<uint8_t> received;
  // Latest fills one flag for each sample beside the values: 1 where a frame was received, 0 where
  // it is missing.
  dialog->Signals()
      .History(Channel::Eeg, SignalKind::Raw)
      .Latest(CDisplaySignals::HISTORY_SAMPLES, values, received);
  // The history reaches back ten seconds at most: 6 frames shown give 768 flags, 12 would still
  // give 1280.
  ASSERT_EQ(received.size(), static_cast<size_t>(std::min(shown, 10)) * 128);
  const auto missing = std::count(received.begin(), received.end(), 0);
  // The whole-number division counts the damaged frames: 6 shown contain only id 3, which makes
  // 128 flags; 8 shown contain ids 3 and 7, which makes 256.
  EXPECT_EQ(missing, 128 * (shown / 4)) << shown << " frames shown";
  EXPECT_GT(std::count(received.begin(), received.end(), 1), 0);
}
