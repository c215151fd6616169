// What the window logic needs from the main window: texts and states of its controls by id, the
// progress bar, the title and message boxes. The Qt window implements it; tests use a recording
// one. Workers call it from their own threads, so an implementation hands every call to the
// thread that owns the window (and waits where a call returns something).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kr::ui {

// Controls of the main window.
inline constexpr int kNetworkVersionEdit = 100;  // the network version or the fetch status
inline constexpr int kPackagePathEdit = 101;     // path of the local package file
inline constexpr int kProgressGroup = 102;       // group box whose caption shows progress texts
inline constexpr int kProgressBar = 103;
inline constexpr int kOpenButton = 104;
inline constexpr int kConfigureButton = 105;
inline constexpr int kUpdateButton = 106;
inline constexpr int kNoticeText = 107;
inline constexpr int kGpsOnlyCheck = 108;

enum class MessageIcon { kNone, kError, kWarning, kInformation, kQuestion };
enum class MessageButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };
enum class MessageAnswer { kOk, kCancel, kYes, kNo };

// The captions of message-box buttons, whatever the system's language.
inline constexpr char16_t kOkCaption[] = u"確定";
inline constexpr char16_t kCancelCaption[] = u"取消";
inline constexpr char16_t kYesCaption[] = u"是";
inline constexpr char16_t kNoCaption[] = u"否";

class MainView {
 public:
  virtual ~MainView() = default;

  // The text of an edit or static control, or the caption of a button or group box.
  virtual void setText(int control, std::u16string_view text) = 0;
  virtual std::u16string text(int control) = 0;
  virtual void setEnabled(int control, bool enabled) = 0;
  // The state of a check box (108 asks for the GPS-only run).
  virtual void setChecked(int control, bool checked) = 0;
  virtual bool isChecked(int control) = 0;
  virtual void setVisible(int control, bool visible) = 0;
  virtual void setTitle(std::u16string_view title) = 0;

  virtual void setProgressRange(int minimum, int maximum) = 0;
  virtual void setProgressPosition(int position) = 0;

  // Runs `task` on the thread that owns the window, after what it is doing now (a posted
  // message); a view without a thread of its own runs it at once.
  virtual void post(std::function<void()> task) = 0;

  // Blocks until the user answers. The buttons carry the captions above.
  virtual MessageAnswer messageBox(std::u16string_view text, std::u16string_view caption, MessageIcon icon,
                                   MessageButtons buttons) = 0;
};

}  // namespace kr::ui
