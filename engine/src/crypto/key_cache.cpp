#include "crypto/key_cache.h"

#include <algorithm>
#include <cstring>

#include "crypto/rar_crypto.h"

namespace orvelle::crypto {

struct KeyCache::Entry {
  int version = 0;  // 3 or 5
  std::array<uint8_t, 16> salt{};
  unsigned log2_count = 0;
  Rar3Key rar3;
  Rar5Keys rar5;
};

KeyCache::KeyCache(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {
  entries_.reserve(capacity_ + 1);
}

KeyCache::~KeyCache() = default;  // entries and password wipe themselves

void KeyCache::Clear() {
  entries_.clear();
  password_.Clear();
}

void KeyCache::UsePassword(std::string_view password_utf8) {
  if (password_.view() == password_utf8) return;
  entries_.clear();
  password_.Assign(password_utf8);
}

KeyCache::Entry* KeyCache::Find(int version, const uint8_t* salt, size_t salt_size, unsigned log2_count) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->version == version && it->log2_count == log2_count &&
        std::memcmp(it->salt.data(), salt, salt_size) == 0) {
      std::rotate(entries_.begin(), it, it + 1);  // most recently used first
      return &entries_.front();
    }
  }
  return nullptr;
}

KeyCache::Entry& KeyCache::Insert(Entry&& entry) {
  entries_.insert(entries_.begin(), std::move(entry));
  if (entries_.size() > capacity_) entries_.pop_back();
  return entries_.front();
}

Rar3Key KeyCache::Rar3(std::string_view password_utf8, const std::array<uint8_t, 8>& salt) {
  UsePassword(password_utf8);
  if (Entry* hit = Find(3, salt.data(), salt.size(), 0)) return hit->rar3;
  Entry entry;
  entry.version = 3;
  std::copy(salt.begin(), salt.end(), entry.salt.begin());
  entry.rar3 = DeriveRar3Key(password_utf8, salt);
  ++derivations_;
  return Insert(std::move(entry)).rar3;
}

std::optional<Rar5Keys> KeyCache::Rar5(std::string_view password_utf8, const std::array<uint8_t, 16>& salt,
                                       unsigned log2_count) {
  UsePassword(password_utf8);
  if (Entry* hit = Find(5, salt.data(), salt.size(), log2_count)) return hit->rar5;
  std::optional<Rar5Keys> keys = DeriveRar5Keys(password_utf8, salt, log2_count);
  ++derivations_;
  if (!keys) return std::nullopt;
  Entry entry;
  entry.version = 5;
  entry.salt = salt;
  entry.log2_count = log2_count;
  entry.rar5 = *keys;
  Insert(std::move(entry));
  return keys;
}

}  // namespace orvelle::crypto
