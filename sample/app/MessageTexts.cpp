#include "app/MessageTexts.h"

#include "MeasuringStateText.h"

// The receiving-status texts are the ones recordings annotate.
const std::array<QString, 6> STATUS_TEXT_TABLE = [] {
  std::array<QString, 6> texts;
  for (size_t i = 0; i < texts.size(); ++i)
    texts[i] = QString::fromUtf8(quelvo::MeasuringStateText(static_cast<int>(i)));
  return texts;
}();

// The texts stay whole on one line each, so that they can be found by grep.
// clang-format off
// Entries 9, 14 and 15 are never shown by this program; they keep their
// places so that the later entries keep their numbers. Entries 12 and 13 tell
// of a recording that could not be created or written.
const std::array<QString, 18> ERROR_MESSAGE_TABLE = {
    "選択できるCOMポートがみつかりませんでした。",
    "受信機との通信に失敗しました。\r\n通信設定が適切か、\r\nまた、受信機の電源が入っているか確認してください。",
    "受信機との通信に失敗しました。\r\n受信機の状態を確認してください。\r\nスタンドアロンモードですでに計測開始している可能性があります。",
    "通信中の機器はTK-5ではありませんので、計測できません。",
    "Slumbrixでオンライン計測は実行できません。",
    "計測開始に失敗しました。\r\n送信機の電源が入っているか確認してください。",
    "受信機メモリ情報の取得に失敗しました。\r\nメモリカードが正常に挿入されているか確認してください。",
    "受信機メモリ情報の取得に失敗しました。\r\nメモリカードからデータを読み込めません。\r\nメモリカードの状態を確認してください。",
    "受信機メモリ情報の取得に失敗しました。\r\n受信機の状態を確認してください。",
    "サンプリングエラーが発生しました。",
    "サンプリングデータの取得に失敗しました。",
    "計測停止に失敗しました。",
    "保存ファイルの作成に失敗しました。\r\n保存先フォルダが存在しないか、\r\n書き込み禁止になっている可能性があります。",
    "ファイルへのデータ保存に失敗しました。",
    "睡眠解析結果CSVファイルの出力に失敗しました。",
    "睡眠検知結果の出力に失敗しました。",
    "時間情報の取得に失敗しました。日時を確認して下さい。",
    "送信機のリセットを検知したため計測を終了します。",
};
// clang-format on
