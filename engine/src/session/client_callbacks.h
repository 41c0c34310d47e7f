// The client's callback and the obsolete procedures, and the password the client set or gave.
#ifndef ORVELLE_ENGINE_CLIENT_CALLBACKS_H
#define ORVELLE_ENGINE_CLIENT_CALLBACKS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "crypto/secret.h"
#include "unrar_api.h"

namespace orvelle::engine {

class ClientCallbacks {
 public:
  ClientCallbacks() = default;
  // Longer passwords are cut to this many characters, as the archiver does; it also bounds the cost
  // of the RAR 3.x-4.x key derivation, which grows with the password's length.
  static constexpr size_t kMaxPasswordCharacters = 127;

  ~ClientCallbacks() = default;  // the password wipes itself
  ClientCallbacks(const ClientCallbacks&) = delete;
  ClientCallbacks& operator=(const ClientCallbacks&) = delete;

  void SetCallback(UNRARCALLBACK callback, LPARAM user_data) {
    callback_ = callback;
    user_data_ = user_data;
  }
  void SetChangeVolProc(CHANGEVOLPROC proc) { change_volume_proc_ = proc; }
  void SetProcessDataProc(PROCESSDATAPROC proc) { process_data_proc_ = proc; }
  void SetPassword(const char* password);
  bool HasCallback() const { return callback_ != nullptr; }

  // A volume cannot be found: asks for it (message 3, then 0 when the name came back unchanged).
  // Returns false when the client stops or cannot be asked; otherwise *path is the name to try.
  bool AskForVolume(std::string* path);
  // After a move to path: message 3 then 0 with P2 = 1. False when the client stops.
  bool NotifyVolume(const std::string& path);
  // After each block of processed data. False when the client stops.
  bool ReportData(const uint8_t* data, size_t size);
  // The password (UTF-8) for encrypted data or headers: the one set, or asked for once per handle
  // (message 4, then message 2 when that left it empty); ERAR_MISSING_PASSWORD when there is none. The
  // view stays valid until the password changes or the handle closes; copy it nowhere that is not wiped.
  Result<std::string_view> RequirePassword();

 private:
  int Call(UINT message, LPARAM p1, LPARAM p2) const {
    return callback_ == nullptr ? 0 : callback_(message, user_data_, p1, p2);
  }

  UNRARCALLBACK callback_ = nullptr;
  LPARAM user_data_ = 0;
  CHANGEVOLPROC change_volume_proc_ = nullptr;
  PROCESSDATAPROC process_data_proc_ = nullptr;
  crypto::SecretString password_;  // UTF-8
  bool password_asked_ = false;
};

}  // namespace orvelle::engine

#endif
