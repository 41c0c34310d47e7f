/*
 * Implements the ClientCallbacks methods that pass volume names, processed data and password
 * requests between the engine and either the client's callback or the older procedures. Text goes
 * to the client in fixed-size zero-filled buffers (1024 elements for names, 512 for passwords).
 * Replies are read only up to the first zero, after the last element has been forced to zero, so
 * an unterminated reply cannot run past the buffer. Passwords are cut by LimitedPassword, and the
 * buffers that held them are wiped after use. RequirePassword asks the client at most once per
 * object, which password_asked_ tracks.
 */
#include "session/client_callbacks.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "crypto/password_text.h"
#include "format/text_convert.h"

namespace orvelle::engine {
namespace {

constexpr size_t kNameBufferSize = 1024;
constexpr size_t kPasswordBufferSize = 512;

// Zero-filled buffers that always keep a terminating zero at their end, whatever the client wrote.
std::vector<wchar_t> WideBuffer(const std::string& utf8, size_t size) {
  std::vector<wchar_t> buffer(size, L'\0');
  const std::wstring wide = Utf8ToWide(utf8);
  // At most size - 1 characters are copied, so the last element stays zero. With size 1024 and a
  // 2000-character name, 1023 characters go to the client.
  std::copy_n(wide.begin(), std::min(wide.size(), size - 1), buffer.begin());
  return buffer;
}

std::vector<char> NarrowBuffer(const std::string& text, size_t size) {
  std::vector<char> buffer(size, '\0');
  std::copy_n(text.begin(), std::min(text.size(), size - 1), buffer.begin());
  return buffer;
}

std::string FromWide(std::vector<wchar_t>& buffer) {
  // The last element is zeroed before the scan for the terminator, so a client that filled the
  // whole buffer still yields at most size - 1 characters.
  buffer.back() = L'\0';
  return WideToUtf8(std::wstring(buffer.data()));
}

std::string FromNarrow(std::vector<char>& buffer) {
  buffer.back() = '\0';
  return std::string(buffer.data());
}

template <typename Buffer>
void WipeBuffer(Buffer& buffer) {
  // The byte count is the element count times the element size, so wide buffers are wiped in full
  // and not just their first bytes.
  crypto::SecureWipe(buffer.data(), buffer.size() * sizeof(buffer[0]));
}

// The password cut to at most kMaxPasswordCharacters characters, never inside one.
crypto::SecretString LimitedPassword(crypto::SecretString password) {
  const std::string_view text = password.view();
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Any byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character. Cutting at the
    // start byte of character 128 keeps exactly 127 characters. With 128 two-byte characters, that
    // start byte sits at i = 254, so the first 254 bytes are kept.
    const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts_character && ++characters > ClientCallbacks::kMaxPasswordCharacters) {
      return crypto::SecretString(text.substr(0, i));
    }
  }
  return password;
}

// Text up to the first zero of a zero-filled client buffer whose last element is kept zero.
template <typename Char>
std::basic_string_view<Char> BufferText(std::vector<Char>& buffer) {
  buffer.back() = Char{0};
  return std::basic_string_view<Char>(buffer.data());
}

}  // namespace

void ClientCallbacks::SetPassword(const char* password) {
  // The old password is cleared first, so a null pointer leaves the object with no password at
  // all.
  password_.Clear();
  if (password != nullptr) password_ = LimitedPassword(crypto::PasswordUtf8(std::string_view(password)));
}

bool ClientCallbacks::AskForVolume(std::string* path) {
  if (callback_ != nullptr) {
    std::vector<wchar_t> wide = WideBuffer(*path, kNameBufferSize);
    // A reply of -1 stops. A different, non-empty name in the wide buffer is taken at once.
    // Otherwise the narrow message is tried, and any non-empty reply to it is taken even when it
    // is unchanged.
    if (Call(UCM_CHANGEVOLUMEW, reinterpret_cast<LPARAM>(wide.data()), RAR_VOL_ASK) == -1) return false;
    const std::string from_wide = FromWide(wide);
    if (!from_wide.empty() && from_wide != *path) {
      *path = from_wide;
      return true;
    }
    std::vector<char> narrow = NarrowBuffer(*path, kNameBufferSize);
    if (Call(UCM_CHANGEVOLUME, reinterpret_cast<LPARAM>(narrow.data()), RAR_VOL_ASK) == -1) return false;
    const std::string from_narrow = FromNarrow(narrow);
    if (!from_narrow.empty()) *path = from_narrow;
    return true;
  }
  // Without a callback, the old procedure is asked, and its 0 means stop. With neither, false is
  // returned, because nobody can be asked.
  if (change_volume_proc_ != nullptr) {
    std::vector<char> narrow = NarrowBuffer(*path, kNameBufferSize);
    if (change_volume_proc_(narrow.data(), RAR_VOL_ASK) == 0) return false;
    const std::string from_narrow = FromNarrow(narrow);
    if (!from_narrow.empty()) *path = from_narrow;
    return true;
  }
  return false;
}

bool ClientCallbacks::NotifyVolume(const std::string& path) {
  // Unlike AskForVolume, both the wide and narrow messages are sent, and the old procedure is told
  // as well when it is set.
  if (callback_ != nullptr) {
    std::vector<wchar_t> wide = WideBuffer(path, kNameBufferSize);
    if (Call(UCM_CHANGEVOLUMEW, reinterpret_cast<LPARAM>(wide.data()), RAR_VOL_NOTIFY) == -1) return false;
    std::vector<char> narrow = NarrowBuffer(path, kNameBufferSize);
    if (Call(UCM_CHANGEVOLUME, reinterpret_cast<LPARAM>(narrow.data()), RAR_VOL_NOTIFY) == -1) return false;
  }
  if (change_volume_proc_ != nullptr) {
    std::vector<char> narrow = NarrowBuffer(path, kNameBufferSize);
    if (change_volume_proc_(narrow.data(), RAR_VOL_NOTIFY) == 0) return false;
  }
  return true;
}

bool ClientCallbacks::ReportData(const uint8_t* data, size_t size) {
  // Both the callback and the procedure take the size as an int-sized value, so the reported count
  // is clamped to INT_MAX.
  const auto clamped = static_cast<LPARAM>(std::min<size_t>(size, INT_MAX));
  // Call returns 0 when no callback is set, so in that case only the procedure can stop the work.
  if (Call(UCM_PROCESSDATA, reinterpret_cast<LPARAM>(data), clamped) == -1) return false;
  if (process_data_proc_ != nullptr &&
      process_data_proc_(const_cast<unsigned char*>(data), static_cast<int>(clamped)) == 0) {
    return false;
  }
  return true;
}

Result<std::string_view> ClientCallbacks::RequirePassword() {
  // The client is asked only when no password is set and it has not been asked before. Later calls
  // with an empty password go straight to ERAR_MISSING_PASSWORD.
  if (password_.empty() && !password_asked_) {
    password_asked_ = true;
    if (callback_ != nullptr) {
      std::vector<wchar_t> wide(kPasswordBufferSize, L'\0');
      if (Call(UCM_NEEDPASSWORDW, reinterpret_cast<LPARAM>(wide.data()), static_cast<LPARAM>(wide.size())) != -1) {
        password_ = LimitedPassword(crypto::PasswordUtf8(BufferText(wide)));
        // The narrow message is tried only when the wide reply, after cutting, was empty. A -1
        // reply to the wide message skips it.
        if (password_.empty()) {
          std::vector<char> narrow(kPasswordBufferSize, '\0');
          if (Call(UCM_NEEDPASSWORD, reinterpret_cast<LPARAM>(narrow.data()), static_cast<LPARAM>(narrow.size())) != -1) {
            password_ = LimitedPassword(crypto::PasswordUtf8(BufferText(narrow)));
          }
          WipeBuffer(narrow);
        }
      }
      // The buffers are wiped whether or not their text was taken, since they may hold a typed
      // password.
      WipeBuffer(wide);
    }
  }
  if (password_.empty()) return Status(ERAR_MISSING_PASSWORD);
  return password_.view();
}

}  // namespace orvelle::engine
