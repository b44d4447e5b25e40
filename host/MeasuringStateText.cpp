#include "MeasuringStateText.h"

namespace quelvo {

const char *MeasuringStateText(int state) {
  // The texts stay whole on one line each, so that they can be found by grep.
  // clang-format off
  static const char *const TEXTS[MEASURING_STATE_TEXTS] = {
      "正常に受信しています",
      "送信機バッテリーが残りわずかです",
      "無線通信エラーが発生しています",
      "ノイズエラーが発生しています",
      "送信機からデータを受信できていません",
      "データを受信できていません",
  };
  // clang-format on
  return state >= 0 && state < MEASURING_STATE_TEXTS ? TEXTS[state] : "";
}

} // namespace quelvo
