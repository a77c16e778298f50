// Message boxes captioned with the program title unless a caption is named.
#pragma once

#include <QString>
#include <QWidget>

namespace fw {

// Button sets and icons (MB_ values) and the answers (ID values).
inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbOkCancel = 0x1;
inline constexpr unsigned kMbYesNo = 0x4;
inline constexpr unsigned kMbIconStop = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbIconExclamation = 0x30;
inline constexpr unsigned kMbIconInformation = 0x40;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Shows `text` modally and returns the button chosen. An empty caption
// means the program title.
int MessageBox(QWidget* parent, const QString& text, unsigned type = kMbOk,
               const QString& caption = QString());

}  // namespace fw
