// The About box, the version block and the message tables.
#include "app/AboutDlg.h"
#include "app/MessageTexts.h"
#include "app/QuelvoApp.h"
#include "app/VersionInfo.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// Checks the version strings stamped into the program, the About box that shows them, the message
// tables and Qt's Japanese texts. The tests compare the strings of the running binary first, then
// those of files that have no matching block, and feed the About box once from the program and
// once from an empty VersionStrings. Only the last test changes state shared by the process, a
// translator, and it takes that out again.
TEST(VersionBlock, StampedIntoTheProgram) {
  VersionStrings v;
  GetVersionStrings(v);
  EXPECT_EQ(v.ProductName, "QuelvoScope");
  EXPECT_EQ(v.ProductVersion, "2.0.0.0");
  EXPECT_EQ(v.FileVersion, "2.0.0.0");
  EXPECT_FALSE(v.LegalCopyright.isEmpty());
  EXPECT_FALSE(v.CompanyName.isEmpty());
  EXPECT_TRUE(v.Comments.isEmpty());
}

TEST(VersionBlock, OtherLanguageOrNoBlockGivesEmptyStrings) {
  // A copy of this program whose block is filed under 040904B0 instead.
  QFile self(QCoreApplication::applicationFilePath());
  ASSERT_TRUE(self.open(QIODevice::ReadOnly));
  QByteArray bytes = self.readAll();
  const QByteArray key = QByteArray("\\StringFileInfo\\") + VERSION_BLOCK_KEY;
  int replaced = 0;
  // The prefix is 16 characters long, so at + 16 is where the key begins. Eight bytes replace
  // eight, which keeps the size and the offsets in the binary as they were.
  for (qsizetype at = bytes.indexOf(key); at >= 0; at = bytes.indexOf(key, at + 1), ++replaced)
    bytes.replace(at + 16, 8, "040904B0");
  // With no hit the copy would still hold the block under its own key, and the loop below would
  // test nothing.
  ASSERT_GT(replaced, 0);
  QTemporaryDir dir;
  QFile copy(dir.filePath("other-language"));
  ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
  copy.write(bytes);
  copy.close();

  // Three ways to have no block: one filed under another key, a different program, and a path that
  // does not exist.
  for (const QString &path : {copy.fileName(), QString("/bin/true"), QString("/nonexistent")}) {
    SCOPED_TRACE(path.toStdString());
    VersionStrings v;
    ReadVersionStrings(path, v);
    EXPECT_TRUE(v.ProductName.isEmpty());
    EXPECT_TRUE(v.ProductVersion.isEmpty());
    EXPECT_TRUE(v.CompanyName.isEmpty());
  }
}

TEST(AboutBox, Texts) {
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), "QuelvoScope");
  EXPECT_EQ(about.Text(IDC_PRODUCT_NAME), "Product Name : QuelvoScope");
  EXPECT_EQ(about.Text(IDC_PRODUCT_VERSION), "Product Version : 2.0.0.0");
  EXPECT_EQ(about.Text(IDC_FILE_VERSION), "File Version : 2.0.0.0");
  VersionStrings v;
  GetVersionStrings(v);
  EXPECT_EQ(about.Text(IDC_COPYRIGHT), v.LegalCopyright);
  EXPECT_EQ(about.Text(IDC_COMPANY), v.CompanyName);
  about.SendCommand(IDOK);
  EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST(AboutBox, MissingBlockShowsEmptyValues) {
  CAboutDlg about(VersionStrings{}, nullptr);
  EXPECT_EQ(about.Text(IDC_PRODUCT_NAME), "Product Name : ");
  EXPECT_EQ(about.Text(IDC_PRODUCT_VERSION), "Product Version : ");
  EXPECT_EQ(about.Text(IDC_FILE_VERSION), "File Version : ");
  EXPECT_EQ(about.Text(IDC_COPYRIGHT), "");
  EXPECT_EQ(about.Text(IDC_COMPANY), "");
}

TEST(MessageTables, Texts) {
  EXPECT_EQ(STATUS_TEXT_TABLE[STATUS_RECEIVING_NORMALLY], "正常に受信しています");
  EXPECT_EQ(STATUS_TEXT_TABLE[STATUS_NO_DATA], "データを受信できていません");
  EXPECT_EQ(ERROR_MESSAGE_TABLE.size(), 18u);
  EXPECT_EQ(ERROR_MESSAGE_TABLE[MSG_RECEIVER_COMM_FAILED].split("\r\n"),
            (QStringList{"受信機との通信に失敗しました。", "通信設定が適切か、",
                         "また、受信機の電源が入っているか確認してください。"}));
  EXPECT_EQ(ERROR_MESSAGE_TABLE[MSG_TIME_INFO_FAILED],
            "時間情報の取得に失敗しました。日時を確認して下さい。");
  EXPECT_EQ(ERROR_MESSAGE_TABLE[MSG_TRANSMITTER_RESET],
            "送信機のリセットを検知したため計測を終了します。");
  EXPECT_EQ(ERROR_MESSAGE_TABLE[MSG_SAVE_FILE_CREATE_FAILED].count("\r\n"), 2);
  for (const QString &text : ERROR_MESSAGE_TABLE) {
    EXPECT_FALSE(text.endsWith("\n"));
    // Each CR LF also counts as one LF, so equal counts rule out a bare LF: "a\r\nb\nc" would give
    // 2 against 1.
    EXPECT_EQ(text.count("\n"), text.count("\r\n")); // every break is CR LF
  }
}

} // namespace

TEST(QtTexts, QtsOwnDialogsSpeakJapanese) {
  QTranslator *translator = InstallJapaneseQtTexts();
  ASSERT_NE(translator, nullptr) << "Qt's Japanese catalogue (qt6-translations-l10n)";
  // Made after the translator is installed, since the buttons get their texts when they are
  // created.
  QDialogButtonBox buttons(QDialogButtonBox::Yes | QDialogButtonBox::No);
  // Only the start is compared, which leaves room for a mnemonic after the word.
  EXPECT_TRUE(buttons.button(QDialogButtonBox::Yes)->text().startsWith("はい"))
      << buttons.button(QDialogButtonBox::Yes)->text().toStdString();
  EXPECT_TRUE(buttons.button(QDialogButtonBox::No)->text().startsWith("いいえ"));
  // A translator serves the whole application, so leaving it in would change the texts that later
  // tests see.
  QCoreApplication::removeTranslator(translator);
  delete translator;
}
