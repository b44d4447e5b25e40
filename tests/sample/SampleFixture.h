/*
 * Builds a running main dialog before each test and takes it down afterwards. The port directory
 * and the box hook are set before the dialog is constructed, so its start-up already meets them.
 * Tests then send commands and wait in WaitUntil, which runs the event loop on their own thread.
 */
#pragma once

// The main dialog on the offscreen platform, with the real SDK talking to the
// simulated receiver, and the message boxes recorded.
#include "QuelvoSerialSDK.h"
#include "SimulatorOptions.h"
#include "app/MessageTexts.h"
#include "common/MessageBox.h"
#include "dialog/QuelvoDlg.h"
#include "simulator/ReceiverSimulator.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

struct ShownBox {
  QString caption, text;
  MessageBox::Icon icon;
};

// Runs the event loop until `done` holds or the time is up.
inline bool WaitUntil(const std::function<bool()> &done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // The time is looked at only after done() has failed, so even a zero timeout tests the
    // condition once.
    if (std::chrono::steady_clock::now() > until)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline void Pump(std::chrono::milliseconds time) {
  // The condition never holds, so the whole time is used up and the false result means nothing.
  WaitUntil([] { return false; }, time);
}

class SampleTest : public ::testing::Test {
protected:
  explicit SampleTest(
      bool withReceiver = true,
      quelvo::receiver::SimulatedSignal signal = quelvo::receiver::SimulatedSignal::Rhythms,
      double framesPerSecond = 4.0) {
    if (withReceiver) {
      auto options = quelvo::test::SimulatorOptions(framesPerSecond);
      options.signal = signal;
      sim = std::make_unique<quelvo::receiver::ReceiverSimulator>(options);
      setenv("QUELVO_COM_DIR", sim->ComDir().c_str(), 1);
      sim->Start();
    } else {
      setenv("QUELVO_COM_DIR", "/nonexistent/quelvo-ports", 1);
    }
    MessageBox::SetHook([this](const QString &caption, const QString &text, MessageBox::Icon icon) {
      boxes.push_back({caption, text, icon});
    });
    dialog = std::make_unique<CQuelvoDlg>();
    dialog->resize(1100, 800);
    dialog->OnInitDialog();
    dialog->show();
    QCoreApplication::processEvents();
  }
  ~SampleTest() override {
    // The measurement stops while the dialog still exists. The hook captures this, so it is
    // cleared here, but only after the dialog has gone. The simulator is a member and outlives
    // both steps.
    QVW_Stop();
    dialog.reset();
    MessageBox::SetHook(nullptr);
    unsetenv("QUELVO_COM_DIR");
  }

  // Start button to the first frames on the graphs.
  void StartMeasuring() {
    dialog->SendCommand(IDC_BTN_START);
    // A failed assertion leaves only this helper, and the calling test runs on.
    ASSERT_TRUE(WaitUntil([&] { return dialog->GetUiState() == UI_STATE_MEASURING; }))
        << "boxes: " << boxes.size();
  }
  std::vector<QString> Texts() const {
    std::vector<QString> texts;
    for (const auto &box : boxes)
      texts.push_back(box.text);
    return texts;
  }

  std::unique_ptr<quelvo::receiver::ReceiverSimulator> sim;
  std::unique_ptr<CQuelvoDlg> dialog;
  std::vector<ShownBox> boxes;
};
